#include "trelvan/service/http_post.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "net/curl_session.h"
#include "trelvan/service/session_cookies.h"

namespace service {

bool MemoryBody::rewind() {
    pos_ = 0;
    return true;
}

qint64 MemoryBody::read(char* buffer, qint64 max) {
    const qint64 n = std::min(max, bytes_.size() - pos_);
    memcpy(buffer, bytes_.constData() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

UploadFileBody::~UploadFileBody() {
    if (fd_ >= 0) ::close(fd_);
}

bool UploadFileBody::open(const QString& path, const trelvan::FileIdentity& taken) {
    if (fd_ >= 0) ::close(fd_);
    path_ = path;
    pos_ = 0;
    opened_ = {};
    check_ = trelvan::FileCheck::Same;
    // Without blocking: a path that has become a named pipe must not hold the worker in open().
    fd_ = ::open(QFile::encodeName(path).constData(),
                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
        // A link in the place of the file taken in is not followed.
        if (errno == ELOOP) check_ = trelvan::FileCheck::NotRegular;
        return false;
    }
    struct stat st {};
    if (fstat(fd_, &st) == 0) {
        opened_ = trelvan::FileIdentity::of(st);
        check_ = trelvan::checkAtOpen(taken, opened_);
    }
    if (!opened_.known() || check_ != trelvan::FileCheck::Same) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

bool UploadFileBody::rewind() {
    if (fd_ < 0 || check_ != trelvan::FileCheck::Same) return false;
    pos_ = 0;
    return true;
}

bool UploadFileBody::stillTheFileTaken() {
    struct stat st {};
    const trelvan::FileIdentity now =
        fstat(fd_, &st) == 0 ? trelvan::FileIdentity::of(st) : trelvan::FileIdentity{};
    check_ = trelvan::checkAtEnd(opened_, now, trelvan::FileIdentity::ofPath(path_));
    return check_ == trelvan::FileCheck::Same;
}

qint64 UploadFileBody::read(char* buffer, qint64 max) {
    const qint64 headEnd = envelope_.head.size();
    const qint64 fileEnd = headEnd + opened_.size;
    qint64 written = 0;
    while (written < max) {
        char* out = buffer + written;
        const qint64 room = max - written;
        if (pos_ < headEnd) {
            const qint64 n = std::min(room, headEnd - pos_);
            memcpy(out, envelope_.head.constData() + pos_, static_cast<size_t>(n));
            pos_ += n;
            written += n;
        } else if (pos_ < fileEnd) {
            if (fd_ < 0) return -1;
            const qint64 want = std::min(room, fileEnd - pos_);
            const ssize_t n = ::pread(fd_, out, static_cast<size_t>(want), pos_ - headEnd);
            if (n < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (n == 0) {  // the file became shorter than announced
                check_ = trelvan::FileCheck::Changed;
                return -1;
            }
            pos_ += n;
            written += n;
            break;  // one file block per call; the tail follows in the next one
        } else {
            const qint64 tailPos = pos_ - fileEnd;
            // Before the first byte after the file: the file sent must still be the one taken
            // in, as it was when it was opened.
            if (tailPos == 0 && written == 0 && !stillTheFileTaken()) return -1;
            if (tailPos == 0 && written > 0) break;
            const qint64 n = std::min(room, qint64(envelope_.tail.size()) - tailPos);
            if (n <= 0) break;
            memcpy(out, envelope_.tail.constData() + tailPos, static_cast<size_t>(n));
            pos_ += n;
            written += n;
        }
    }
    return written;
}

QByteArray trimCredential(const QByteArray& value) {
    qsizetype begin = 0, end = value.size();
    while (begin < end && static_cast<unsigned char>(value[begin]) < 33) ++begin;
    while (end > begin && static_cast<unsigned char>(value[end - 1]) < 33) --end;
    return value.mid(begin, end - begin);
}

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
    CURL* curl = nullptr;
    BodySource* body = nullptr;
    TransferControl* control = nullptr;
    const ProgressFn* progress = nullptr;
    std::chrono::milliseconds interval{250};
    Clock::time_point lastReport{};
    qint64 reported = 0;
    bool readPaused = false;
    bool allPaused = false;
    bool bodyFault = false;
    bool answerTooLarge = false;
    qint64 maxAnswer = 0;
    QByteArray answer;

    void report(qint64 sent, bool force) {
        if (!progress || !*progress || sent == reported) return;
        const auto now = Clock::now();
        if (!force && now - lastReport < interval) return;
        lastReport = now;
        const qint64 delta = sent - reported;
        reported = sent;
        (*progress)(delta, sent);
    }
};

size_t readBody(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (t->control->cancel.load()) return CURL_READFUNC_ABORT;
    if (t->control->pause.load()) {
        t->readPaused = true;
        return CURL_READFUNC_PAUSE;
    }
    const qint64 n = t->body->read(buffer, static_cast<qint64>(size * count));
    if (n < 0) {
        t->bodyFault = true;
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(n);
}

// A request that went out on a kept connection the service had closed meanwhile is sent again
// on a new one; its body then starts over.
int seekBody(void* user, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(user);
    if (offset != 0 || origin != SEEK_SET || !t->body->rewind()) return CURL_SEEKFUNC_CANTSEEK;
    t->reported = 0;
    return CURL_SEEKFUNC_OK;
}

size_t writeAnswer(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const qint64 n = static_cast<qint64>(size * count);
    // An answer beyond the limit ends the transfer (curl takes a short count as a failure):
    // an endless or outsized body must not grow the program without bound.
    if (t->answer.size() + n > t->maxAnswer) {
        t->answerTooLarge = true;
        return 0;
    }
    t->answer.append(data, static_cast<qsizetype>(n));
    return size * count;
}

int transferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (t->control->cancel.load()) return 1;
    // Pausing both directions keeps curl's low-speed check quiet for as long as the pause
    // lasts; the read callback alone only stops the sending side.
    const bool wantPause = t->control->pause.load();
    if (wantPause && !t->allPaused) {
        t->allPaused = true;
        curl_easy_pause(t->curl, CURLPAUSE_ALL);
    } else if (!wantPause && (t->allPaused || t->readPaused)) {
        t->allPaused = false;
        t->readPaused = false;
        curl_easy_pause(t->curl, CURLPAUSE_CONT);
    }
    t->report(ulnow, ulnow == t->body->size());
    return 0;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void append(const char* line) { list = curl_slist_append(list, line); }
};

// The workers' sessions: successive requests (from successive workers) reuse the
// connection, and the TLS session, of the previous ones.
net::SessionPool& workerSessions() {
    static net::SessionPool pool;
    return pool;
}

}  // namespace

NoAnswerCause noAnswerCause(int curlCode, long osErrno) {
    switch (CURLcode(curlCode)) {
        case CURLE_OK:
            return NoAnswerCause::None;
        case CURLE_COULDNT_CONNECT:
            return osErrno == ECONNREFUSED ? NoAnswerCause::Refused : NoAnswerCause::Unreachable;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return NoAnswerCause::NameNotFound;
        case CURLE_OPERATION_TIMEDOUT:
            return NoAnswerCause::TimedOut;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED:
            return NoAnswerCause::Tls;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return NoAnswerCause::Cut;
        default:
            return NoAnswerCause::Other;
    }
}

PostResult performPost(const PostRequest& request, TransferControl& control,
                       const ProgressFn& progress, int progressIntervalMs) {
    PostResult result;
    if (control.cancel.load()) {
        result.outcome = PostResult::Cancelled;
        return result;
    }
    net::SessionPool::Lease lease = workerSessions().take();
    if (!lease || !request.body) {
        result.error = QStringLiteral("HTTP client could not be created");
        result.cause = NoAnswerCause::Other;
        return result;
    }
    net::Session& session = *lease;
    const long openedBefore = session.connectionsOpened();
    Transfer t;
    t.curl = session.handle();
    t.body = request.body;
    t.control = &control;
    t.progress = &progress;
    t.interval = std::chrono::milliseconds(progressIntervalMs);
    t.lastReport = Clock::now();
    t.maxAnswer = request.maxAnswerBytes;

    // Each wait on the server is limited; the transfer as a whole is not. The proxy comes from
    // the environment (http_proxy, https_proxy, no_proxy) as libcurl reads it; the credentials
    // from the preferences.
    const qint64 waitMs = std::max<qint64>(request.waitLimitMs, 1000);
    net::SessionOptions options;
    options.userAgent = userAgent;
    options.proxy = net::ProxyUse::Environment;
    options.connectTimeoutMs = waitMs;
    options.stallSeconds = static_cast<long>((waitMs + 999) / 1000);
    session.prepare(request.url, options);

    CURL* c = session.handle();
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, seekBody);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeAnswer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, transferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_EXPECT_100_TIMEOUT_MS, expectContinueWaitMs);
    // libcurl's own 64 KiB, as curl sends: with 512 KiB, uploads of large files to the reference
    // service took up to twice as long for the same processor time (bench/upload_bench).
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 64L * 1024);

    const QByteArray proxyUser = trimCredential(request.proxyUser);
    const QByteArray proxyPassword = trimCredential(request.proxyPassword);
    if (!proxyUser.isEmpty()) curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
    if (!proxyPassword.isEmpty())
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword.constData());

    const QByteArray contentType = "Content-Type: " + request.contentType;
    HeaderList headers;
    headers.append(contentType.constData());
    headers.append("Expect: 100-continue");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);

    // The whole jar goes with the request, whatever path or Secure flag the service gave a
    // cookie: every request of a session goes to the one service (curl's own cookie engine
    // would hold such cookies back, and the service would refuse the upload).
    const QByteArray cookieHeader =
        request.cookiesIn ? cookieHeaderValue(*request.cookiesIn, qint64(std::time(nullptr)))
                          : QByteArray();
    if (!cookieHeader.isEmpty()) curl_easy_setopt(c, CURLOPT_COOKIE, cookieHeader.constData());

    const CURLcode code = session.perform();
    result.connectionsOpened = int(session.connectionsOpened() - openedBefore);
    if (control.cancel.load()) {
        result.outcome = PostResult::Cancelled;
        return result;
    }
    if (code != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
        result.cause = t.bodyFault || t.answerTooLarge ? NoAnswerCause::Other
                                                       : noAnswerCause(int(code), osErrno);
        result.error =
            t.bodyFault ? QStringLiteral("request body could not be read")
            : t.answerTooLarge
                ? QStringLiteral("answer larger than %1 bytes").arg(request.maxAnswerBytes)
                : session.errorText(code);
        return result;
    }
    result.outcome = PostResult::Answered;
    result.status = static_cast<int>(session.responseCode());
    result.body = std::move(t.answer);
    if (request.cookiesOut) {
        // The cookies that were sent, updated by the answer's Set-Cookie headers.
        QList<QByteArray> setCookies;
        curl_header* header = nullptr;
        for (size_t i = 0;
             curl_easy_header(c, "Set-Cookie", i, CURLH_HEADER, -1, &header) == CURLHE_OK; ++i) {
            setCookies.append(QByteArray(header->value));
            if (i + 1 >= header->amount) break;
        }
        result.cookies = applySetCookies(
            request.cookiesIn.value_or(QList<QByteArray>()), setCookies,
            QUrl(QString::fromUtf8(request.url)).host().toUtf8(), qint64(std::time(nullptr)));
    }
    // A clean exchange leaves its connection open for the next request: answered, its whole
    // body sent (a service may answer before it has read all of it) and not ended paused.
    // Anything else (a failure, a cancel, a half-sent body, a pause) closes the session with its
    // connection, so nothing of this request can reach the next one.
    curl_off_t sent = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &sent);
    if (!t.allPaused && !t.readPaused && sent == request.body->size()) lease.keep();
    return result;
}

}  // namespace service
