#include "autoupdate/http_client.h"

#include <curl/curl.h>

#include <QUrl>
#include <mutex>

#include "autoupdate/autoupdate_texts.h"
#include "autoupdate/update_error.h"

namespace autoupdate {
namespace {

struct Transfer {
    const BodySink* sink = nullptr;
    const ProgressCallback* onProgress = nullptr;
    const std::atomic<bool>* abortFlag = nullptr;
    CURL* curl = nullptr;
    qint64 received = 0;
    qint64 lastReported = -1;
    long badStatus = 0;  // a status that is not success, seen before the body
    bool sinkFailed = false;
    bool aborted = false;
};

bool okStatus(long status) { return status == 200 || status == 302; }

bool abortRequested(Transfer* t) {
    if (t->abortFlag && t->abortFlag->load()) t->aborted = true;
    return t->aborted;
}

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (abortRequested(t)) return 0;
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
    if (t->onProgress && *t->onProgress && t->badStatus == 0 && t->lastReported != dlnow) {
        t->lastReported = dlnow;
        (*t->onProgress)(qint64(dlnow), dltotal > 0 ? qint64(dltotal) : qint64(dlnow));
    }
    return abortRequested(t) ? 1 : 0;
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpClient::HttpClient() {
    globalInit();
    curl_ = curl_easy_init();
}

HttpClient::~HttpClient() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

QByteArray HttpClient::get(const QString& url, const std::atomic<bool>* abortFlag,
                           qint64 maxBytes) {
    QByteArray body;
    const BodySink sink = [&](const char* data, size_t size) {
        if (body.size() + qint64(size) > maxBytes) return false;
        body.append(data, qsizetype(size));
        return true;
    };
    get(url, sink, ProgressCallback(), abortFlag);
    return body;
}

qint64 HttpClient::get(const QString& url, const BodySink& sink, const ProgressCallback& onProgress,
                       const std::atomic<bool>* abortFlag) {
    CURL* c = static_cast<CURL*>(curl_);
    if (!c)
        throw UpdateError(UpdateError::internetKind(),
                          i18n::tr(autoupdate::texts::capa_http_no_disponible));
    curl_easy_reset(c);

    Transfer t;
    t.sink = &sink;
    t.onProgress = &onProgress;
    t.abortFlag = abortFlag;
    t.curl = c;
    char errorText[CURL_ERROR_SIZE] = {0};
    const QByteArray address = url.toUtf8();

    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent().constData());
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // never a proxy, whatever the environment says
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A secure address stays secure: its redirects may only lead to https.
    const bool secure = QUrl(url).scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);  // a transfer silent for a minute fails
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Certificates: the system's store, or what the standard variables name (a company's or the
    // demo's own authority), as for the service's requests.
    QByteArray caBundle = qgetenv("CURL_CA_BUNDLE");
    if (caBundle.isEmpty()) caBundle = qgetenv("SSL_CERT_FILE");
    if (!caBundle.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, caBundle.constData());
    const QByteArray caDir = qgetenv("SSL_CERT_DIR");
    if (!caDir.isEmpty()) curl_easy_setopt(c, CURLOPT_CAPATH, caDir.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    if (!caFile_.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile_.constData());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }

    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

    if (t.aborted) throw UpdateError(UpdateError::abortKind(), QStringLiteral("Operation aborted"));
    if (t.badStatus != 0 || (rc == CURLE_OK && !okStatus(status))) {
        const long shown = t.badStatus != 0 ? t.badStatus : status;
        throw UpdateError(UpdateError::internetKind(),
                          i18n::tr(autoupdate::texts::estado_http).arg(shown).arg(url));
    }
    if (t.sinkFailed)
        throw UpdateError(UpdateError::writeKind(),
                          i18n::tr(autoupdate::texts::contenido_no_guardado).arg(url));
    if (rc == CURLE_UNSUPPORTED_PROTOCOL && secure)
        throw UpdateError(UpdateError::internetKind(),
                          i18n::tr(autoupdate::texts::redireccion_insegura).arg(url));
    if (rc != CURLE_OK) {
        const QString reason =
            errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(rc));
        throw UpdateError(
            UpdateError::internetKind(),
            i18n::tr(autoupdate::texts::conexion_fallida).arg(reason, url));
    }
    return t.received;
}

}  // namespace autoupdate
