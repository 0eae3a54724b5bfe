#include "trelvan/config/preferences_help_fetch.h"

#include <curl/curl.h>

#include <QMetaObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <mutex>

namespace prefs {
namespace {

struct Transfer {
    QByteArray body;
    QByteArray contentType;
    bool oversized = false;
    const std::atomic<bool>* abort = nullptr;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (qsizetype(n) > HelpTextFetch::maxBodyBytes - t->body.size()) {
        t->oversized = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t->body.append(data, qsizetype(n));
    return n;
}

size_t readHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // A new status line (e.g. after "100 Continue") starts a new set of headers.
    if (line.startsWith("HTTP/")) t->contentType.clear();
    if (line.size() > 13 && line.first(13).toLower() == "content-type:")
        t->contentType = line.mid(13).trimmed();
    return size * count;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->abort->load() ? 1 : 0;
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

QString helpTextFromBody(const QByteArray& body, const QByteArray& contentType) {
    static const QRegularExpression charsetRe(QStringLiteral(R"(charset\s*=\s*"?([\w.:-]+))"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString charset = QStringLiteral("UTF-8");
    const auto m = charsetRe.match(QString::fromLatin1(contentType));
    if (m.hasMatch()) charset = m.captured(1);
    QStringDecoder decoder(charset.toUtf8().constData());
    if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

HelpTextFetch::HelpTextFetch(QObject* parent) : QObject(parent) {}

HelpTextFetch::~HelpTextFetch() { stop(); }

void HelpTextFetch::setTimeouts(int connectSeconds, int totalSeconds) {
    connectTimeout_ = connectSeconds;
    totalTimeout_ = totalSeconds;
}

void HelpTextFetch::stop() {
    if (!worker_.joinable()) return;
    abort_ = true;
    worker_.join();
    abort_ = false;
}

void HelpTextFetch::start(const QUrl& url) {
    stop();
    initCurlOnce();
    const quint64 generation = ++generation_;
    finished_ = false;
    const QByteArray address = url.toEncoded();
    const long connectTimeout = connectTimeout_;
    const long totalTimeout = totalTimeout_;
    // The worker only posts its outcome to this object; the destructor joins the worker before
    // the object goes away, and ~QObject drops an outcome that was posted but not yet delivered.
    QByteArray caBundle = qgetenv("CURL_CA_BUNDLE");
    if (caBundle.isEmpty()) caBundle = qgetenv("SSL_CERT_FILE");
    const QByteArray caDir = qgetenv("SSL_CERT_DIR");
    worker_ = std::thread([this, address, connectTimeout, totalTimeout, generation, caBundle, caDir] {
        Transfer t;
        t.abort = &abort_;
        long status = 0;
        CURLcode rc = CURLE_FAILED_INIT;
        if (CURL* curl = curl_easy_init()) {
            curl_easy_setopt(curl, CURLOPT_URL, address.constData());
            curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxy, not even from the environment
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            // Certificates as for the service's requests (standard variables, else the system).
            if (!caBundle.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.constData());
            if (!caDir.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAPATH, caDir.constData());
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeout);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT, totalTimeout);
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBodyBytes));
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
            curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
            curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
            rc = curl_easy_perform(curl);
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_cleanup(curl);
        }
        finished_ = true;
        if (abort_) return;
        QString reason;
        if (t.oversized || rc == CURLE_FILESIZE_EXCEEDED)
            reason = QStringLiteral("answer larger than %1 bytes").arg(maxBodyBytes);
        else if (rc != CURLE_OK)
            reason = QString::fromUtf8(curl_easy_strerror(rc));
        const QString text = reason.isEmpty() ? helpTextFromBody(t.body, t.contentType) : QString();
        QMetaObject::invokeMethod(
            this,
            [this, generation, status, reason, text] {
                if (generation != generation_) return;  // a later start replaced this request
                if (reason.isEmpty())
                    Q_EMIT completed(int(status), text);
                else
                    Q_EMIT failed(reason);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace prefs
