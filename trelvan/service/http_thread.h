#pragma once
// TMyThread: one request to the service, run on a background thread. The creator fills the
// fields for its kind, connects the signals and starts it; the worker builds the body, posts it
// on its own libcurl handle, captures the answer into its fields and ends. The background
// threads are kept and reused from one request to the next (a queue of small files would
// otherwise start a thread per file); a request never waits for another to free one. Every
// signal is emitted from the background thread and, as the worker object belongs to the
// creating (main) thread, reaches receivers there queued and in order: showStatus / showError /
// showProgress and the upload hand-over (uploadNameReady, uploadSizeReady, idleChanged) come
// before completed(). completed() is emitted on the main thread after the transfer has ended;
// the worker deletes itself right after its receivers have run. See service::WorkerSlot
// (worker_slot.h) for the slot that holds a running worker.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "trelvan/service/http_post.h"
#include "trelvan/service/request_kind.h"
#include "trelvan/service/session_cookies.h"
#include "trelvan/service/worker_result.h"

class TMyThread : public QObject {
    Q_OBJECT
public:
    enum TraceMemo { Memo1, Memo2 };  // debug page memos: Memo1 uploads, Memo2 the rest
    Q_ENUM(TraceMemo)

    static constexpr int resultNoAnswer = service::resultNoAnswer;
    static constexpr int resultCancelled = service::resultCancelled;
    static constexpr int resultFileError = service::resultFileError;

    explicit TMyThread(QObject* parent = nullptr);
    ~TMyThread() override;

    // Main thread, once: runs the request on a background thread.
    void start();

    // Written by the creator before start().
    TRequestKind kind = rkCommand;
    QString url;           // baseUrl + "GQ2.ashx", or baseUrl + "up4.ashx" for uploads
    QString fileName;      // uploads: full path
    QString folderId;      // uploads: target folder; empty = none
    QString user;          // z1
    QString password;      // z2
    QString sessionValue;  // v of session step 1
    QString deviceId;      // t1
    QString command;       // c
    QString commandBody;   // when not empty, sent unchanged
    QString machineId;     // machine description (without the disk suffix)
    QString computerName;  // dd
    QString clientTag;     // d1
    QString proxyUser;     // preferences' proxy credentials, used when a proxy is set
    QString proxyPassword;
    // The session's jar (session step 2, commands, uploads). Login and session step 1 start
    // a jar of their own here, which their completion handler takes over.
    std::shared_ptr<service::SessionCookies> cookies;
    qint64 waitLimitMs = service::defaultWaitLimitMs;  // limit of each wait on the service
    // Uploads: the file the intake took in at fileName; only that file is sent.
    trelvan::FileIdentity takenFile;

    // Written by the worker; read by the completion handler.
    qint64 bytesSent = 0;
    qint64 fileSize = 0;
    int resultCode = 0;
    QString responseBody;    // lines joined with CR LF after each line
    QString hookReason;      // uploads: last transport event ("HR_WriteCount")
    QString hookValue;       // uploads: its value (bytes written since the previous event)
    QString transportError;  // why no answer was obtained (diagnostics; not in any trace)
    service::NoAnswerCause noAnswerCause = service::NoAnswerCause::None;  // the same, for the user
    // Uploads: Same, or why the file was not sent (resultCode is then resultFileError).
    trelvan::FileCheck fileCheck = trelvan::FileCheck::Same;
    trelvan::FileIdentity sentFile;  // uploads: the file opened (and sent, on a success)

    // Main thread. Stops the request; it ends with resultCode 849.
    void Cancel();
    // Main thread. Holds an upload's transfer (nothing is sent, the connection stays open and
    // no time limit runs) until resumeTransfer() or Cancel().
    void pauseTransfer();
    void resumeTransfer();
    bool transferPaused() const { return control_.pause.load(); }

    // Text of T in the trace lines: the current local time in the system's long time format.
    static QString traceTime();

Q_SIGNALS:
    // ShowStatus: one trace line for Memo1 (uploads) or Memo2 (the rest).
    void showStatus(TMyThread::TraceMemo memo, const QString& line);
    // ShowError: a trace line for Memo2 and an activity-log line with its tag (not for uploads).
    void showError(const QString& traceLine, const QString& logTag, const QString& logText);
    // ShowProgress: a line for Memo1; when the file is not empty also the line for Memo2 and
    // the percentage for the drop-target control (percent < 0: leave the control as it is).
    void showProgress(const QString& memo1Line, const QString& memo2Line, int percent);
    // Upload hand-over to the drop-target control: uploadName, uploadSize, setIdle(false).
    void uploadNameReady(const QString& name);
    // Uploads: `sent` of `size` bytes of the file are on their way (with every progress report).
    void bytesProgress(qint64 sent, qint64 size);
    void uploadSizeReady(qint64 size);
    void idleChanged(bool idle);
    // Completion, on the main thread; the worker is deleted afterwards.
    void completed(TMyThread* worker);

private:
    void run();
    void execute();
    void reportProgress(qint64 delta, qint64 total);
    void emitStatus();
    void emitError();
    void relayCompletion();

    service::TransferControl control_;
};
