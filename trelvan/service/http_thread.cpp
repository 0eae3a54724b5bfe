#include "trelvan/service/http_thread.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QThreadPool>
#include <QTime>
#include <climits>
#include <cmath>

#include "trelvan/config/log_line.h"
#include "trelvan/service/machine_description.h"
#include "trelvan/service/request_bodies.h"

namespace {

QString number(qint64 n) { return QString::number(n); }

// The background threads of the workers. A thread stays for a while after its request and takes
// the next one; there is no limit on the number running, so a held upload or a service that
// does not answer never delays another request. Never deleted: a request still running when
// the program ends is left to end with it, as a thread of its own would be.
QThreadPool& workerThreads() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("TMyThread"));
        p->setMaxThreadCount(INT_MAX);
        p->setExpiryTimeout(60 * 1000);
        return p;
    }();
    return *pool;
}

}  // namespace

TMyThread::TMyThread(QObject* parent) : QObject(parent) {}

TMyThread::~TMyThread() = default;

void TMyThread::start() {
    workerThreads().start([this] {
        run();
        // This object lives on the main thread: the relay runs there, after every signal the
        // request emitted before it.
        QMetaObject::invokeMethod(this, &TMyThread::relayCompletion, Qt::QueuedConnection);
    });
}

void TMyThread::Cancel() { control_.cancel.store(true); }

void TMyThread::pauseTransfer() { control_.pause.store(true); }
void TMyThread::resumeTransfer() { control_.pause.store(false); }

QString TMyThread::traceTime() {
    // Made once a second per worker thread, not for every progress report of every small file.
    thread_local trelvan::SecondTimeText time([](const QDateTime& when, const QLocale& locale) {
        return locale.toString(when.time(), QLocale::LongFormat);
    });
    return time.text(QLocale::system());
}

void TMyThread::relayCompletion() {
    Q_EMIT completed(this);
    deleteLater();
}

void TMyThread::run() {
    try {
        execute();
    } catch (...) {
        // The completion handler still runs with the fields as they stand.
    }
}

void TMyThread::execute() {
    if (kind == rkLogin || kind == rkSession1)
        cookies = std::make_shared<service::SessionCookies>();

    service::PostRequest request;
    request.url = url.toUtf8();
    request.waitLimitMs = waitLimitMs;
    request.proxyUser = proxyUser.toUtf8();
    request.proxyPassword = proxyPassword.toUtf8();
    request.contentType = service::jsonContentType;
    if (kind == rkCommand) request.maxAnswerBytes = service::commandAnswerLimitBytes;

    std::unique_ptr<service::BodySource> body;
    service::UploadFileBody* fileBody = nullptr;  // the upload's body, when body is one
    const QString root = machine::_getFirstDrive();
    switch (kind) {
        case rkLogin:
            body = std::make_unique<service::MemoryBody>(
                service::loginBody(user.toUtf8(), password.toUtf8()));
            break;
        case rkRegister:
            body = std::make_unique<service::MemoryBody>(service::registerBody(
                deviceId.toUtf8(), machineId.toUtf8() + machine::getDiskSuffix(root),
                computerName.toUtf8(), clientTag.toUtf8(), user.toUtf8(), password.toUtf8()));
            break;
        case rkSession1:
            body = std::make_unique<service::MemoryBody>(service::session1Body(deviceId.toUtf8()));
            break;
        case rkSession2:
            body = std::make_unique<service::MemoryBody>(service::session2Body(service::Sha256Hex(
                machineId.toUtf8() + machine::getDiskSuffix(root) + sessionValue.toUtf8())));
            break;
        case rkCommand:
            body = std::make_unique<service::MemoryBody>(
                service::commandRequestBody(command.toUtf8(), commandBody.toUtf8()));
            break;
        case rkUpload: {
            const QByteArray path = fileName.toUtf8();
            Q_EMIT uploadNameReady(QString::fromUtf8(service::uploadNamePart(path)));
            resultCode = resultFileError;
            responseBody = QStringLiteral("File error: ") + fileName;
            auto file = std::make_unique<service::UploadFileBody>();
            const bool opened = file->open(fileName, takenFile);
            fileCheck = file->check();
            if (!opened) return;
            sentFile = file->opened();
            fileBody = file.get();
            // The file is readable: a transfer that gets no answer must not read as a file error.
            resultCode = 0;
            responseBody.clear();
            fileSize = file->fileSize();
            Q_EMIT uploadSizeReady(fileSize);
            Q_EMIT idleChanged(false);
            const QByteArray boundary = service::randomUploadBoundary();
            file->setEnvelope(service::uploadEnvelope(boundary, service::newUploadGuid(), path,
                                                      folderId.toUtf8()));
            request.contentType = service::uploadContentType(boundary);
            body = std::move(file);
            break;
        }
    }
    if (!body) return;
    request.body = body.get();

    if ((kind == rkSession2 || kind == rkCommand || kind == rkUpload) && cookies)
        request.cookiesIn = cookies->snapshot();
    const bool storesCookies =
        kind == rkLogin || kind == rkSession1 || kind == rkSession2 || kind == rkCommand;
    request.cookiesOut = storesCookies && cookies;

    service::ProgressFn progress;
    if (kind == rkUpload)
        progress = [this](qint64 delta, qint64 total) { reportProgress(delta, total); };

    service::PostResult result = service::performPost(request, control_, progress);
    if (fileBody && fileBody->check() != trelvan::FileCheck::Same) {
        // The file was not the one taken in, or changed while it was sent: the transfer was
        // broken off before the service had the whole body.
        fileCheck = fileBody->check();
        resultCode = resultFileError;
        responseBody = QStringLiteral("File error: ") + fileName;
        return;
    }
    switch (result.outcome) {
        case service::PostResult::Answered:
            resultCode = result.status;
            responseBody = QString::fromUtf8(service::answerLines(result.body));
            if (request.cookiesOut) cookies->replace(result.cookies);
            emitStatus();
            break;
        case service::PostResult::Cancelled:
            resultCode = resultCancelled;
            emitError();
            break;
        case service::PostResult::NoAnswer:
            resultCode = resultNoAnswer;
            transportError = result.error;
            noAnswerCause = result.cause;
            emitError();
            break;
    }
}

void TMyThread::reportProgress(qint64 delta, qint64 total) {
    bytesSent = total;
    hookReason = QStringLiteral("HR_WriteCount");
    hookValue = number(delta);
    const QString memo1 = QStringLiteral("M:") + traceTime() + u'-' + hookReason + u'-' + hookValue;
    Q_EMIT bytesProgress(bytesSent, fileSize);
    if (fileSize <= 0) {
        Q_EMIT showProgress(memo1, QString(), -1);
        return;
    }
    // Halves round to even (the default rounding mode).
    const double percent = std::nearbyint(double(bytesSent) / double(fileSize) * 100.0);
    const int p = int(std::min(percent, 2147483647.0));
    Q_EMIT showProgress(memo1, QStringLiteral(">") + number(p), p);
}

void TMyThread::emitStatus() {
    const QString t = traceTime();
    const QString code = number(resultCode);
    switch (kind) {
        case rkRegister:
            Q_EMIT showStatus(Memo2, u"REG>" + t + u" - " + code + u" - ");
            break;
        case rkSession1:
            Q_EMIT showStatus(Memo2, u"SESS1>" + t + u" - " + code + u" - ");
            break;
        case rkSession2:
            Q_EMIT showStatus(Memo2, u"SESS2>" + t + u" - " + code + u" - ");
            break;
        case rkCommand:
            Q_EMIT showStatus(Memo2, u"CMD>" + t + u" - " + code + u" - ");
            break;
        case rkLogin:
            Q_EMIT showStatus(Memo2, u"LOGIN>" + t + u" - [" + user + u"] - " + code + u" - ");
            break;
        case rkUpload:
            Q_EMIT showStatus(Memo1, u"ShowStatus>" + t + u" - " + hookValue);
            break;
    }
}

void TMyThread::emitError() {
    const QString t = traceTime();
    const QString code = number(resultCode);
    switch (kind) {
        case rkRegister:
            Q_EMIT showError(u"REG_ERR>" + t + u" - " + code + u" - " + responseBody,
                             trelvan::kLogRegistration, u"Reg erróneo: " + code);
            break;
        case rkSession1:
            Q_EMIT showError(u"SESS1_ERR>" + t + u" - " + code + u" - " + responseBody,
                             trelvan::kLogSession, u"Sess1 erróneo: " + code);
            break;
        case rkSession2:
            Q_EMIT showError(u"SESS2_ERR>" + t + u" - " + code + u" - " + responseBody,
                             trelvan::kLogSession, u"Sess2 erróneo: " + code);
            break;
        case rkCommand:
            Q_EMIT showError(u"CMD_" + command + u">" + t + u" - " + code, trelvan::kLogCommand,
                             u"Command " + command + u" erróneo: " + code);
            break;
        case rkLogin:
            Q_EMIT showError(u"LOGIN_ERR>" + t + u" - " + code + u" - " + responseBody,
                             trelvan::kLogLogin, u"Login erróneo: " + code);
            break;
        case rkUpload:
            break;  // an upload's failure is reported by its completion handler alone
    }
}
