#include "trelvan/config/preferences_help_fetch.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include "net/curl_session.h"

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

HelpTextFetch::~HelpTextFetch() = default;  // the task aborts the request and waits

void HelpTextFetch::setTimeouts(int connectSeconds, int totalSeconds) {
    connectTimeout_ = connectSeconds;
    totalTimeout_ = totalSeconds;
}

void HelpTextFetch::start(const QUrl& url) {
    const QByteArray address = url.toEncoded();
    // No proxy, not even from the environment; no redirects; certificates as for the service's
    // requests (the standard variables, read here, else the system's store).
    net::SessionOptions options;
    options.proxy = net::ProxyUse::Never;
    options.redirects = net::Redirects::Refuse;
    options.connectTimeoutMs = qint64(connectTimeout_) * 1000;
    options.totalTimeoutMs = qint64(totalTimeout_) * 1000;
    options.authorities = net::CertificateAuthorities::fromEnvironment();
    // A request still running is aborted and its outcome dropped by the task.
    request_.start(
        [address, options](const platform::BackgroundTask::Run& run) {
            Transfer t;
            t.abort = &run.stopFlag();
            Outcome outcome;
            CURLcode rc = CURLE_FAILED_INIT;
            net::Session session;
            if (session.isValid()) {
                session.prepare(address, options);
                CURL* curl = session.handle();
                curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBodyBytes));
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
                curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
                curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
                curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
                curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
                curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
                curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
                rc = session.perform();
                outcome.status = int(session.responseCode());
            }
            if (t.oversized || rc == CURLE_FILESIZE_EXCEEDED)
                outcome.reason = QStringLiteral("answer larger than %1 bytes").arg(maxBodyBytes);
            else if (rc != CURLE_OK)
                outcome.reason = QString::fromUtf8(curl_easy_strerror(rc));
            if (outcome.reason.isEmpty()) outcome.text = helpTextFromBody(t.body, t.contentType);
            return outcome;
        },
        [this](const Outcome& outcome) {
            if (outcome.reason.isEmpty())
                Q_EMIT completed(outcome.status, outcome.text);
            else
                Q_EMIT failed(outcome.reason);
        });
}

}  // namespace prefs
