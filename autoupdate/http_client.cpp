/*
 * Performs one HTTP GET at a time over a reused session and passes the body to a sink in blocks.
 * The libcurl callbacks run inside perform() and note in a Transfer why they stopped it.
 * Afterwards get() turns those notes, the curl result and the status into either a byte count or
 * an UpdateError. The in-memory variant is the same transfer with a sink that appends to a byte
 * array.
 */
#include "autoupdate/http_client.h"

#include <QUrl>

#include "autoupdate/autoupdate_texts.h"
#include "autoupdate/update_error.h"
#include "net/curl_session.h"

namespace autoupdate {
namespace {

// Lives on the stack of one get() call; its pointers are borrowed and need to hold only until
// perform() returns.
struct Transfer {
    const BodySink* sink = nullptr;
    const ProgressCallback* onProgress = nullptr;
    const std::atomic<bool>* abortFlag = nullptr;
    CURL* curl = nullptr;
    qint64 received = 0;
    // Starting at -1 lets the first report through even when it is for 0 bytes.
    qint64 lastReported = -1;
    long badStatus = 0;  // a status that is not success, seen before the body
    bool sinkFailed = false;
    bool aborted = false;
};

bool okStatus(long status) { return status == 200 || status == 302; }

// Remembers the abort in the Transfer, so get() still reports it if the flag is cleared
// afterwards.
bool abortRequested(Transfer* t) {
    if (t->abortFlag && t->abortFlag->load()) t->aborted = true;
    return t->aborted;
}

// Returning fewer bytes than were offered makes libcurl end the transfer with a write error. The
// fields set before each return 0 tell get() the real cause.
size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (abortRequested(t)) return 0;
    // The status is looked up only until the first bytes have been accepted, as it cannot change
    // later within the same body.
    if (t->received == 0 && t->badStatus == 0) {
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        if (!okStatus(status)) {
            t->badStatus = status;  // the body of an error page never reaches the sink
            return 0;
        }
    }
    if (!(*t->sink)(data, bytes)) {
        t->sinkFailed = true;
        return 0;
    }
    t->received += qint64(bytes);
    return bytes;
}

int onTransferInfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (abortRequested(t)) return 1;
    // libcurl calls this repeatedly even when nothing has arrived, so an unchanged count is not
    // reported again. With no known length, 5000 bytes are reported as 5000 of 5000.
    if (t->onProgress && *t->onProgress && t->badStatus == 0 && t->lastReported != dlnow) {
        t->lastReported = dlnow;
        (*t->onProgress)(qint64(dlnow), dltotal > 0 ? qint64(dltotal) : qint64(dlnow));
    }
    // Asked a second time because the progress callback may itself have requested the abort.
    return abortRequested(t) ? 1 : 0;
}

}  // namespace

HttpClient::HttpClient() : session_(std::make_unique<net::Session>()) {}

HttpClient::~HttpClient() = default;

QByteArray HttpClient::get(const QString& url, const std::atomic<bool>* abortFlag,
                           qint64 maxBytes) {
    QByteArray body;
    const BodySink sink = [&](const char* data, size_t size) {
        // A body of exactly maxBytes is still accepted. The first block that would exceed it is
        // refused whole, and get() raises a write error instead of returning a cut document.
        if (body.size() + qint64(size) > maxBytes) return false;
        body.append(data, qsizetype(size));
        return true;
    };
    get(url, sink, ProgressCallback(), abortFlag);
    return body;
}

qint64 HttpClient::get(const QString& url, const BodySink& sink, const ProgressCallback& onProgress,
                       const std::atomic<bool>* abortFlag) {
    net::Session& session = *session_;
    if (!session.isValid())
        throw UpdateError(UpdateError::internetKind(),
                          i18n::tr(autoupdate::texts::capa_http_no_disponible));

    Transfer t;
    t.sink = &sink;
    t.onProgress = &onProgress;
    t.abortFlag = abortFlag;
    t.curl = session.handle();
    const QByteArray address = url.toUtf8();

    net::SessionOptions options;
    options.userAgent = userAgent();
    options.proxy = net::ProxyUse::Never;
    options.redirects = net::Redirects::FollowKeepingSecurity;
    options.maxRedirects = 5;
    options.connectTimeoutMs = 30000;
    options.stallSeconds = 60;  // a transfer silent for a minute fails
    options.authorities = caFile_.isEmpty() ? net::CertificateAuthorities::fromEnvironment()
                                            : net::CertificateAuthorities::onlyFrom(caFile_);
    session.prepare(address, options);
    // Looks at the starting address, not at a redirect target; the error handling below needs it
    // to recognise a refused step down from https.
    const bool secure = QUrl(url).scheme().compare(u"https", Qt::CaseInsensitive) == 0;

    CURL* c = session.handle();
    // The handle outlives each request, so the callbacks must be pointed at this call's Transfer
    // every time; the previous one no longer exists.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // Received in blocks of 100 KiB, as curl's own program does: with libcurl's 16 KiB an
    // installer took six times as many reads (bench/update_bench).
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 100L * 1024);

    const CURLcode rc = session.perform();
    const long status = session.responseCode();

    // The causes noted by the callbacks are tested before rc, because a callback that stops the
    // transfer also leaves an error in rc and would otherwise be shown as a failed connection.
    if (t.aborted) throw UpdateError(UpdateError::abortKind(), QStringLiteral("Operation aborted"));
    // The second half covers answers without a body, such as an empty 404, for which onWrite()
    // never runs.
    if (t.badStatus != 0 || (rc == CURLE_OK && !okStatus(status))) {
        const long shown = t.badStatus != 0 ? t.badStatus : status;
        throw UpdateError(UpdateError::internetKind(),
                          i18n::tr(autoupdate::texts::estado_http).arg(shown).arg(url));
    }
    if (t.sinkFailed)
        throw UpdateError(UpdateError::writeKind(),
                          i18n::tr(autoupdate::texts::contenido_no_guardado).arg(url));
    // From an https address, an unsupported protocol is taken as a redirect to a scheme that may
    // not be followed.
    if (rc == CURLE_UNSUPPORTED_PROTOCOL && secure)
        throw UpdateError(UpdateError::internetKind(),
                          i18n::tr(autoupdate::texts::redireccion_insegura).arg(url));
    if (rc != CURLE_OK) {
        const QString reason = session.errorText(rc);
        throw UpdateError(UpdateError::internetKind(),
                          i18n::tr(autoupdate::texts::conexion_fallida).arg(reason, url));
    }
    // Counts the bytes the sink accepted, so 0 means a successful answer with an empty body.
    return t.received;
}

}  // namespace autoupdate
