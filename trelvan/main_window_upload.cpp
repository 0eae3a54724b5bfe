// Upload execution and completion, the cancel button and the pool-folder clean-up.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "i18n/catalogue.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "trelvan/controls/format_size.h"
#include "trelvan/controls/trv_progress.h"
#include "trelvan/core/upload_outcome.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"
#include "trelvan/service/http_thread.h"

namespace {
using trelvan::kCR;

void plainMessage(const QString& text) {
    platform::Prompter::instance().message(QString::fromUtf16(trelvan::kApplicationName), text);
}
}  // namespace

QString TTrvW::poolDir() {
    return QDir::cleanPath(platform::appDataDir() + QStringLiteral("/Velmora/Trelvan/pool")) + u'/';
}

void TTrvW::_startUpload(bool reauth) {
    if (state_.uploadWorker || state_.uploadWaitingAuth || !connected_) return;
    if (theQ_->isEmpty()) {
        _status_connected();
        return;
    }
    // A batch opens a fresh session first. So does a retry after a refused or failed upload:
    // the session may be what failed (a restarted service, a session that timed out), and
    // sending the file with it again would fail the same way for ever.
    if ((reauth && !state_.uploadReauth) || retryNeedsSession_) {
        if (!state_.commandWorker) {
            retryNeedsSession_ = false;
            state_.uploadReauth = true;
            state_.uploadWaitingAuth = true;
            if (state_.deviceLinked)
                _initSession1();
            else
                _login();
            return;
        }
        if (retryNeedsSession_) {
            // The session opening needs the command slot: it follows the running command.
            retryAfterCommand();
            return;
        }
    }
    state_.uploadReauth = false;
    const trelvan::Tfile& head = theQ_->head();
    QString folderId = state_.lf;
    if (!head.folder.isEmpty() && !state_.dirFolders.value(head.folder).isEmpty())
        folderId = state_.dirFolders.value(head.folder);
    _log(trelvan::kLogUpload, i18n::tr(frmtest::subir_archivo) + head.path + QStringLiteral(" [") +
                                  trelvan::formatSize(head.size) + u']');
    state_.currentName = trelvan::Tfile::nameOf(head.path);
    QString path = head.path;
    if (path.startsWith(u'"')) {
        path.remove(0, 1);
        if (path.endsWith(u'"')) path.chop(1);
    }
    TMyThread* w = newWorker(rkUpload);
    w->url = state_.baseUrl + QString::fromUtf16(trelvan::kUploadEndpoint);
    w->fileName = path;
    w->takenFile = head.identity;
    w->folderId = folderId;
    w->cookies = state_.sessionCookies;
    state_.uploadWorker.hold(w, [this](TMyThread& done) { return ThreadUploadTerminated(&done); });
    connect(w, &TMyThread::bytesProgress, this,
            [this](qint64 sent, qint64) { uploadBytesSent(sent); });
    if (!uploadClock_.isValid()) uploadClock_.start();
    if (!detailTimer_) {
        detailTimer_ = new QTimer(this);
        detailTimer_->setInterval(1000);
        connect(detailTimer_, &QTimer::timeout, this, &TTrvW::uploadDetailTick);
    }
    detailTimer_->start();
    uploadMeter_.fileStarted(head.size, theQ_->count() - 1, 0, uploadClock_.elapsed());
    processEventsOnce();
    // The transfer starts before the window shows it: what the worker reports reaches the
    // window through its event queue, so after the lines below in any case, and a small file
    // no longer waits for the window's own work.
    w->start();
    uploadFailing_ = false;
    _status_uploading();
    showUploadDetail();
    ui_.PingTimer->start();
}

service::WorkerSlot::Then TTrvW::ThreadUploadTerminated(TMyThread* w) {
    ui_.PingTimer->stop();
    keepAliveFailureShown_ = false;
    processEventsOnce();
    const int status = w->resultCode;
    const QString body = w->responseBody;
    // No bytes flow from here on; the file keeps its number until it leaves the queue.
    uploadMeter_.fileStopped();
    using Outcome = trelvan::UploadOutcome;
    Outcome outcome = trelvan::uploadOutcome(status, body, w->noAnswerCause);
    const QString path = theQ_->isEmpty() ? state_.currentName : theQ_->head().path;
    // A file that was not the one taken in, or changed while it was sent, is named as such.
    const bool fileChecked = w->fileCheck != trelvan::FileCheck::Same;
    if (fileChecked) {
        outcome.cause.kind = trelvan::FailureCause::FileError;
        outcome.cause.text =
            i18n::tr(trelvan::offeredAgain(w->fileCheck) ? frmtest::archivo_cambiado_al_subirlo
                                                         : frmtest::archivo_sustituido)
                .arg(w->fileName);
    }

    bool failureTail = false;
    switch (outcome.kind) {
        case Outcome::Success:
            uploadMeter_.fileEnded();
            if (attentionCause_ == AttentionCause::Upload) noteAttention(AttentionCause::None);
            _status_connected();
            _setLblInfo(i18n::tr(frmtest::archivado) + state_.currentName);
            _log(trelvan::kLogUpload, i18n::tr(frmtest::ok_archivo_subido) + state_.currentName);
            // One balloon for the run, once nothing more follows.
            uploadRun_.archived(state_.currentName, state_.selectedFolderItem
                                                        ? state_.selectedFolderItem->text()
                                                        : QString());
            _theQ_delete(0);
            deletePoolFile(w->fileName, w->sentFile);
            break;
        case Outcome::Cancellation:
            uploadMeter_.fileEnded();
            _log(trelvan::kLogUpload,
                 i18n::tr(frmtest::cancelar_subiendo_archivo) + state_.currentName);
            _status_usercanceled();
            _theQ_delete(0);
            break;
        case Outcome::Refusal:
        case Outcome::Failure:
            failureTail = true;
            break;
    }
    if (failureTail) {
        // The files archived before this one had their run; the tray shows the failure at once.
        endUploadRun();
        uploadFailing_ = true;
        noteAttention(AttentionCause::Upload);
        const QString cause = causeLine(outcome.cause, w->url);
        const QString fileLine = i18n::tr(frmtest::archivo_nombre) + state_.currentName;
        _log(trelvan::kLogUpload,
             QStringLiteral("ERROR ") + QString::number(status) +
                 i18n::tr(frmtest::subiendo_archivo) + path +
                 (cause.isEmpty() ? QString() : QStringLiteral(" - ") + cause));
        if (outcome.kind == Outcome::Refusal)
            plainMessage(i18n::tr(frmtest::error_el_archivo_no_ha_podido_ser_subido_a_velmora) +
                         kCR + fileLine + (cause.isEmpty() ? QString() : kCR + cause));
        else
            plainMessage(QStringLiteral("ERROR ") + QString::number(status) + QStringLiteral(": ") +
                         i18n::tr(frmtest::el_archivo) + QStringLiteral(": ") + state_.currentName +
                         (cause.isEmpty() ? QString() : kCR + cause) + kCR +
                         i18n::tr(frmtest::no_ha_podido_ser_subido_a_velmora));
        _status_uploading();
        _log(trelvan::kLogUpload, i18n::tr(frmtest::error_archivo_no_subido) + state_.currentName);
        // Trying again (the default) keeps the file. A close while the question is open (a
        // signal, a "QQQ" start) leaves it unanswered: the file stays queued for the next run.
        QString question =
            i18n::tr(frmtest::desea_volver_a_intentar_subir_el_archivo) + kCR + fileLine;
        if (!cause.isEmpty()) question += kCR + cause;
        // Another file in the place of the one taken in is never offered again.
        const bool notOffered = fileChecked && !trelvan::offeredAgain(w->fileCheck);
        if ((notOffered || platform::Prompter::instance().question(
                               i18n::tr(frmtest::error), question, platform::Answer::Yes) !=
                               platform::Answer::Yes) &&
            !closing_) {
            uploadMeter_.fileEnded();
            _theQ_delete(0);
            _setLblInfo(i18n::tr(frmtest::error) + QStringLiteral(": ") + state_.currentName);
        } else {
            // The retry opens a fresh session: the session may be what failed (a restarted
            // service, a session that timed out). What was made for this one is not sent.
            retryNeedsSession_ = true;
            endSession();
        }
        uploadFailing_ = false;
        _updateTrayState();
    }
    // Once the slot is empty: the next file, the same one again, or the whole queue dropped.
    return [this] {
        if (closing_) return;
        if (state_.cancelAll) {
            state_.cancelAll = false;
            retryNeedsSession_ = false;
            _theQ_deleteAll();
            _status_usercanceled();
        } else {
            _startUpload(false);
        }
        // Nothing more follows at once: the run is over.
        if (!state_.uploadWorker && !state_.uploadWaitingAuth) endUploadRun();
    };
}

void TTrvW::endUploadRun() {
    const std::optional<trelvan::UploadBalloon> balloon = uploadRun_.end();
    if (!balloon) return;
    QString text;
    if (balloon->count == 1) {
        text = i18n::tr(frmtest::el_archivo) + QStringLiteral(" \"") + balloon->name +
               QStringLiteral("\" ") + i18n::tr(frmtest::se_ha_subido_correctamente);
        if (!balloon->folder.isEmpty())
            text += u' ' + i18n::tr(frmtest::a_la_carpeta) + QStringLiteral(" \"") +
                    balloon->folder + u'"';
    } else if (balloon->folder.isEmpty()) {
        text = i18n::tr(frmtest::n_archivos_subidos).arg(balloon->count);
    } else {
        text = i18n::tr(frmtest::n_archivos_subidos_a_la_carpeta)
                   .arg(balloon->count)
                   .arg(balloon->folder);
    }
    _showTrayBalloon(i18n::tr(frmtest::velmora_trelvan), text);
}

void TTrvW::retryAfterCommand() {
    if (retryWaitsForCommand_ || !state_.commandWorker) return;
    retryWaitsForCommand_ = true;
    // Tried again once this command's worker is gone: its completion handler has run by then
    // (and has sent the next command of its chain, if any). Its completion signal may already
    // be queued for this thread, so a connection to it made now could miss it; its end cannot
    // be missed.
    connect(state_.commandWorker.get(), &QObject::destroyed, this, [this] {
        retryWaitsForCommand_ = false;
        if (!closing_ && !state_.uploadWorker) _startUpload(false);
    });
}

// Deletes the uploaded file from the pool folder when it came from there, and nothing else: a
// file of the same name elsewhere, or another file now at that place in the pool (a new print
// with the same name), is left alone. The folders below the application-data folder are opened
// one by one without following links (a trailing '/' would make the system follow a link in the
// last place); the pool is recognised by device and inode, and the file goes only when the folder
// reached belongs to this user and the name still names the very file that was sent.
void TTrvW::deletePoolFile(const QString& path, const trelvan::FileIdentity& sent) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    if (slash < 0 || !sent.known() || name.isEmpty() || name == u"." || name == u"..") return;
    // The application-data folder itself is resolved as the system does: it is the user's
    // own, and often a link into a dotfiles folder.
    int fd = ::open(QFile::encodeName(QDir::cleanPath(platform::appDataDir())).constData(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const char* component : {"Velmora", "Trelvan", "pool"}) {
        if (fd < 0) return;
        const int next = ::openat(fd, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return;
    const QByteArray native = QFile::encodeName(name);
    struct stat pool {
    }, folder{}, file{};
    const bool fromPool =
        ::fstat(fd, &pool) == 0 && pool.st_uid == ::geteuid() &&
        ::stat(QFile::encodeName(path.left(slash + 1)).constData(), &folder) == 0 &&
        folder.st_dev == pool.st_dev && folder.st_ino == pool.st_ino &&
        ::fstatat(fd, native.constData(), &file, AT_SYMLINK_NOFOLLOW) == 0 &&
        trelvan::FileIdentity::of(file).sameFile(sent);
    if (fromPool) ::unlinkat(fd, native.constData(), 0);
    ::close(fd);
}

void TTrvW::_cancelActualUpload() {
    if (!state_.uploadWorker) return;
    state_.uploadWorker->resumeTransfer();
    state_.uploadWorker->Cancel();
}

void TTrvW::btnCancelClick() {
    if (state_.uploadWorker) state_.uploadWorker->pauseTransfer();
    platform::Prompter& prompter = platform::Prompter::instance();
    if (theQ_->count() == 1) {
        // Every question that can drop files keeps them when the user just presses Enter.
        if (prompter.question(i18n::tr(frmtest::cancelar),
                              i18n::tr(frmtest::desea_cancelar_la_operacion_actual),
                              platform::Answer::No) == platform::Answer::Yes)
            _cancelActualUpload();
        else if (state_.uploadWorker)
            state_.uploadWorker->resumeTransfer();
        return;
    }
    const QString text = i18n::tr(frmtest::desea_cancelar_todos_los_archivos_pendientes) + kCR +
                         QStringLiteral("   - ") + i18n::tr(frmtest::si_cancelar_todos) + kCR +
                         QStringLiteral("   - ") + i18n::tr(frmtest::no_cancelar_solo_el_actual) +
                         kCR + QStringLiteral("   - ") + i18n::tr(frmtest::cancelar_no_hacer_nada);
    switch (
        prompter.questionWithCancel(i18n::tr(frmtest::cancelar), text, platform::Answer::Cancel)) {
        case platform::Answer::Yes:
            _log(trelvan::kLogUpload, i18n::tr(frmtest::cancelar_todos_los_archivos_pendientes));
            state_.cancelAll = true;
            _cancelActualUpload();
            break;
        case platform::Answer::No:
            state_.cancelAll = false;
            _cancelActualUpload();
            break;
        default:
            if (state_.uploadWorker) state_.uploadWorker->resumeTransfer();
            break;
    }
}
