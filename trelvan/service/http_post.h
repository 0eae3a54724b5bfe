#pragma once
// One HTTP POST through the network layer (net::Session, lent by the worker's pool so that a
// request reuses the connection of the previous one): the service client's transport settings,
// a request body streamed from a source with a known length, cookies in and out, and a transfer
// that another thread can pause, resume and cancel through atomic flags (curl itself is only
// touched by the thread that performs the transfer). GUI-free.

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

#include "net/curl_session.h"
#include "trelvan/core/taken_file.h"
#include "trelvan/service/request_bodies.h"
#include "trelvan/service/worker_result.h"

namespace service {

// libcurl's process-wide set-up and its end: one in main, kept for the life of the program.
using HttpGlobal = net::GlobalScope;

inline const char* const userAgent = "Mozilla/4.0 (compatible; TrelvanWIN)";
constexpr qint64 defaultWaitLimitMs = 180000;
// How long curl waits for the interim "100 Continue" before it sends the body anyway.
constexpr long expectContinueWaitMs = 5000;
// Largest answer body taken in; a longer one fails the request as if no answer had come. The
// service's answers are small objects; only a folder list grows with the account (100,000
// folders of long names come to some 12 MiB), so commands get the larger limit.
constexpr qint64 answerLimitBytes = 4 * 1024 * 1024;
constexpr qint64 commandAnswerLimitBytes = 32 * 1024 * 1024;

// A request body of known length, read in order.
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual qint64 size() const = 0;
    // Fills up to max bytes: the count, 0 at the end, -1 on a fault (the transfer then fails).
    virtual qint64 read(char* buffer, qint64 max) = 0;
    // Back to the first byte (the request is sent again on a new connection); false: cannot.
    virtual bool rewind() = 0;
};

class MemoryBody : public BodySource {
public:
    explicit MemoryBody(QByteArray bytes) : bytes_(std::move(bytes)) {}
    qint64 size() const override { return bytes_.size(); }
    qint64 read(char* buffer, qint64 max) override;
    bool rewind() override;

private:
    QByteArray bytes_;
    qint64 pos_ = 0;
};

// An upload body: envelope head, the file's bytes straight from the file, envelope tail. The
// file is read as the transfer needs it, so memory stays flat whatever the file's size. Only the
// file taken in is sent, whole: the path is opened without following a final link and must name
// the file the intake saw, and before the first byte after the file the open file must still
// have the size and modification time it had at the open and the path must still name it;
// otherwise the transfer fails (check() says why) and the service never gets a whole body.
class UploadFileBody : public BodySource {
public:
    UploadFileBody() = default;
    ~UploadFileBody() override;
    UploadFileBody(const UploadFileBody&) = delete;
    UploadFileBody& operator=(const UploadFileBody&) = delete;

    // Opens the file for reading (shared with other readers and writers); false when it
    // cannot be opened or is not the regular file `taken` (an unknown identity: any regular
    // file).
    bool open(const QString& path, const trelvan::FileIdentity& taken = {});
    qint64 fileSize() const { return opened_.size; }
    void setEnvelope(UploadEnvelope envelope) { envelope_ = std::move(envelope); }
    // Same while the file is (so far) the one taken in, unchanged.
    trelvan::FileCheck check() const { return check_; }
    const trelvan::FileIdentity& opened() const { return opened_; }

    qint64 size() const override { return envelope_.bodyLength(opened_.size); }
    qint64 read(char* buffer, qint64 max) override;
    bool rewind() override;

private:
    bool stillTheFileTaken();

    int fd_ = -1;
    QString path_;
    trelvan::FileIdentity opened_;
    UploadEnvelope envelope_;
    qint64 pos_ = 0;
    trelvan::FileCheck check_ = trelvan::FileCheck::Same;
};

// Set by any thread, read by the transferring one.
struct TransferControl {
    std::atomic<bool> cancel{false};
    std::atomic<bool> pause{false};
};

struct PostRequest {
    QByteArray url;
    QByteArray contentType;
    BodySource* body = nullptr;
    qint64 waitLimitMs = defaultWaitLimitMs;  // limit of each wait on the server
    QByteArray proxyUser;                     // used when the environment names a proxy
    QByteArray proxyPassword;
    std::optional<QList<QByteArray>> cookiesIn;  // the session's jar: all of it is sent
    bool cookiesOut = false;                     // give the jar back, updated by the answer
    qint64 maxAnswerBytes = answerLimitBytes;    // a longer answer is no answer
};

struct PostResult {
    enum Outcome { Answered, NoAnswer, Cancelled };
    Outcome outcome = NoAnswer;
    int status = 0;
    QByteArray body;            // as received
    QList<QByteArray> cookies;  // when cookiesOut: the cookies sent, updated by the answer
    QString error;              // transport's reason when there is no answer
    NoAnswerCause cause = NoAnswerCause::None;  // the same, as the user is told it
    int connectionsOpened = 0;  // new connections the request needed (0: it reused one)
};

// Called on the transferring thread, at most once per interval and once when the body is
// complete: bytes of the body written since the last call and in total. It must not block.
using ProgressFn = std::function<void(qint64 delta, qint64 total)>;

PostResult performPost(const PostRequest& request, TransferControl& control,
                       const ProgressFn& progress = {}, int progressIntervalMs = 250);

// The cause a transport failure is reported with: libcurl's result code and, for a failed
// connect, the system's error number.
NoAnswerCause noAnswerCause(int curlCode, long osErrno);

// A proxy credential as the preferences hold it, without leading and trailing bytes below 33.
QByteArray trimCredential(const QByteArray& value);

}  // namespace service
