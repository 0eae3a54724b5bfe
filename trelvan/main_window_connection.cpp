// Registration, device sessions and login; the status views; connect, web-session and
// keep-alive.

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QTimer>

#include "i18n/catalogue.h"
#include "platform/prompter.h"
#include "trelvan/config/preferences_actions.h"
#include "trelvan/config/preferences_dialog.h"
#include "trelvan/controls/trv_progress.h"
#include "trelvan/controls/vl_btn.h"
#include "trelvan/controls/vl_pan.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"
#include "trelvan/service/http_thread.h"
#include "trelvan/service/machine_description.h"

namespace {
using trelvan::kCR;

// The prefix tells the opening steps apart in an otherwise identical box: ThreadRegisterTerminated
// passes none, the two session handlers pass "[S1] " and "[S2] ".
QString registrationMessage(const QString& prefix) {
    return prefix + i18n::tr(frmtest::no_se_pudo_realizar_el_registro_de_la_aplicacion) + kCR +
           i18n::tr(frmtest::por_favor_compruebe_su_email_y_contrasena_o_intentelo_mas_tarde);
}
}  // namespace

// ---- Worker plumbing ----

TMyThread* TTrvW::newWorker(int kind) {
    // The worker comes back wired but not started. Callers put it in state_.commandWorker with
    // hold() and fill in the fields of their request before starting it, so its completion handler
    // is in place when it ends.
    auto* worker = new TMyThread();
    worker->kind = TRequestKind(kind);
    worker->url = state_.baseUrl + QString::fromUtf16(trelvan::kCommandEndpoint);
    worker->waitLimitMs = state_.workerWaitLimitMs;
    // The proxy credentials are what the preferences fields hold at this moment, copied here so
    // that the worker has no need to touch widgets. Without a preferences window both are empty.
    worker->proxyUser = prefsW_ ? prefsW_->proxy_user->text() : QString();
    worker->proxyPassword = prefsW_ ? prefsW_->proxy_password->text() : QString();
    wireWorker(worker);
    return worker;
}

void TTrvW::startWorker(TMyThread* worker) {
    // Pending window messages run while the slot already holds this worker, so a keep-alive tick
    // or a web-session click handled here finds commandWorker busy and sends nothing of its own.
    processEventsOnce();
    worker->start();
}

// ---- Start operations ----

// A session opening ends the session before it: what was made for that one is not sent.
void TTrvW::endSession() {
    // The flag stops new commands at the top of _sendCommand; the number catches those already
    // under way. A command that noted session 4 before its window messages ran finds 5 afterwards,
    // and a late failure of one already sent is logged without a box. _initSession2 does not come
    // through here, as it continues the opening that _initSession1 began.
    state_.sessionOpen = false;
    ++sessionNumber_;
}

namespace {
QString serialFaultText(machine::SerialFault fault, int error) {
    switch (fault) {
        case machine::SerialFault::DiskFull:
            return i18n::tr(frmtest::causa_disco_lleno);
        case machine::SerialFault::ReadOnly:
            return i18n::tr(frmtest::causa_solo_lectura);
        case machine::SerialFault::NoPermission:
            return i18n::tr(frmtest::causa_sin_permiso);
        case machine::SerialFault::NotPrivate:
            return i18n::tr(frmtest::causa_no_privada);
        case machine::SerialFault::None:
        case machine::SerialFault::Other:
            break;
    }
    // None and Other end here, where the system's error number is all there is to tell; the named
    // faults above leave the number out.
    return i18n::tr(frmtest::causa_error_del_sistema).arg(error);
}
}  // namespace

QString TTrvW::serialFilePath() const {
    return QDir(configDir_).filePath(QString::fromLatin1(machine::kSerialFileName));
}

// No private serial, no link: the device would be known by a description every local user can
// compute. The link is given up (nothing was registered with that identity) and the user told
// why.
void TTrvW::refuseDeviceIdentity(const QString& text) {
    // "0" stands for no link. Being one character long, it fails the size() >= 2 test in
    // btnConnectClick and _startConnection, so later attempts go to the login or to the no-account
    // view instead of a device session.
    state_.deviceId = QStringLiteral("0");
    state_.deviceLinked = false;
    iniProps_.setValue(trelvan::ConfigKey::DeviceId, state_.deviceId);
    _savePrefs();
    accountMessage(text);
    _log(trelvan::kLogRegistration, text);
    state_.sessionOpen = false;
    _status_wait4reconnect();
    noteAttention(AttentionCause::Link);
}

// The serial has to be on disk before anything is sent, since both later session requests read it
// back and compare it. When it cannot be kept, the method ends before the connecting view and
// before a worker exists.
void TTrvW::_registerApp() {
    endSession();
    const machine::KeptSerial kept = machine::keepSerial(configDir_);
    if (!kept.ok()) {
        refuseDeviceIdentity(
            i18n::tr(frmtest::identificador_privado_no_guardado)
                .arg(serialFilePath(), serialFaultText(machine::serialFault(kept), kept.error)));
        return;
    }
    _status_connecting();
    // The id changes in memory only. ThreadRegisterTerminated writes it to the settings once the
    // service accepts, or writes "0" when it refuses.
    state_.deviceId = QString::fromLatin1(kept.serial);
    TMyThread* w = newWorker(rkRegister);
    state_.commandWorker.hold(w,
                              [this](TMyThread& done) { return ThreadRegisterTerminated(&done); });
    w->deviceId = state_.deviceId;
    w->user = prefsW_->_getUsername();
    w->password = prefsW_->_getPassword();
    // The machine id is computed from the kept serial, and _initSession2 computes it again from
    // the same bytes, so the service receives matching values at registration and at each later
    // session.
    w->machineId = QString::fromUtf8(machine::machineId(kept.serial));
    w->computerName = QString::fromUtf8(machine::_getCN());
    w->clientTag = QStringLiteral("WIN_") + trelvan::programBuild();
    startWorker(w);
}

// The serial of the link, when it is still the one the device was registered with; else the
// link is given up and the user asked to link again (a new serial would be another device, and
// no serial at all no private identity).
std::optional<QByteArray> TTrvW::linkedSerial() {
    const machine::KeptSerial kept = machine::readKeptSerial(configDir_);
    // _registerApp built deviceId from the serial with fromLatin1, so toLatin1 gives the original
    // bytes back and the comparison is exact. A missing file, an unreadable one and a different
    // serial all end in the same refusal.
    if (kept.ok() && kept.serial == state_.deviceId.toLatin1()) return kept.serial;
    refuseDeviceIdentity(i18n::tr(frmtest::vinculo_perdido).arg(serialFilePath()));
    return std::nullopt;
}

// First half of a device session: its answer brings the cookies and the value that _initSession2
// sends on. The old session ends before the serial is checked, so a lost link also leaves no
// session open.
void TTrvW::_initSession1() {
    endSession();
    if (!linkedSerial()) return;
    // With uploadReauth set, only the footer text changes. The full connecting view would also
    // reset connected_ and the visible controls, though this opening serves an upload or a
    // web-session click.
    if (state_.uploadReauth)
        _setLblInfo(i18n::tr(frmtest::conectando));
    else
        _status_connecting();
    TMyThread* w = newWorker(rkSession1);
    state_.commandWorker.hold(w,
                              [this](TMyThread& done) { return ThreadSession1Terminated(&done); });
    // No cookie jar is assigned, so the request does not carry the shared one.
    // ThreadSession1Terminated copies the worker's jar over it only after acceptance; a refusal
    // leaves the shared jar unchanged.
    w->deviceId = state_.deviceId;
    startWorker(w);
}

void TTrvW::_initSession2() {
    // The serial is read again instead of being carried over from the first half, so a file
    // removed or changed between the two requests is noticed before the second one goes out.
    const std::optional<QByteArray> serial = linkedSerial();
    if (!serial) return;
    if (state_.uploadReauth)
        _setLblInfo(i18n::tr(frmtest::preparando));
    else
        _status_connecting();
    TMyThread* w = newWorker(rkSession2);
    state_.commandWorker.hold(w,
                              [this](TMyThread& done) { return ThreadSession2Terminated(&done); });
    w->deviceId = state_.deviceId;
    // This is the "v" of the first session answer. ThreadSession1Terminated must have stored it,
    // and its cookies, before this step runs.
    w->sessionValue = state_.sessionValue;
    w->machineId = QString::fromUtf8(machine::machineId(*serial));
    // The worker gets the shared jar itself, not a copy, so cookies set by this answer land in it
    // directly.
    w->cookies = state_.sessionCookies;
    startWorker(w);
}

// Opens a session with the account's e-mail and password alone: no serial is read and no device id
// is sent, so it also works without a link.
void TTrvW::_login() {
    endSession();
    if (state_.uploadReauth)
        _setLblInfo(i18n::tr(frmtest::conectando));
    else
        _status_connecting();
    TMyThread* w = newWorker(rkLogin);
    state_.commandWorker.hold(w, [this](TMyThread& done) { return ThreadLoginTerminated(&done); });
    w->user = prefsW_->_getUsername();
    w->password = prefsW_->_getPassword();
    startWorker(w);
}

// ---- Completion handlers ----

// A handler decides with the core, applies what the answer means while the command slot still
// holds its worker, and hands back the step that follows, taken once the slot is empty.
trelvan::ConnectionStep TTrvW::connectionStep(trelvan::ConnectionRequest request,
                                              const TMyThread& worker,
                                              const trelvan::ServiceAnswer& answer) const {
    // Only these three fields of state_ take part in the decision. A handler may therefore clear
    // sessionOpen before calling this without changing the result, and as the method is const,
    // applying the answer is left to the handler.
    const trelvan::ConnectionState state{state_.uploadReauth, state_.webSessionRequested,
                                         state_.codes};
    return trelvan::nextConnectionStep(state, request, worker.resultCode, answer, worker.command);
}

service::WorkerSlot::Then TTrvW::nextStep(trelvan::ConnectionStep step, const QString& webAddress) {
    // The function runs after the handler has returned and its worker has left the slot, so step
    // and address are captured by value. A handler that returns {} instead ends the chain there.
    return [this, step, webAddress] { takeConnectionStep(step, webAddress); };
}

void TTrvW::accountMessage(const QString& text) {
    platform::Prompter::instance().message(QString::fromUtf16(trelvan::kApplicationName), text,
                                           platform::Icon::Information);
}

QString TTrvW::causeLine(const trelvan::FailureCause& cause, const QString& url) const {
    using Cause = trelvan::FailureCause;
    using Transport = service::NoAnswerCause;
    // Stays empty for a service or file error that came without text, which makes the whole result
    // empty.
    QString text;
    switch (cause.kind) {
        case Cause::None:
            return {};
        case Cause::ServiceText:
        case Cause::FileError:
            text = cause.text;
            break;
        // Only a request without an answer names the address it was sent to; the other kinds bring
        // their own finished text and ignore url.
        case Cause::NoAnswer: {
            const QString address = trelvan::serviceAddress(url);
            switch (cause.transport) {
                case Transport::Refused:
                    text = i18n::tr(frmtest::causa_conexion_rehusada).arg(address);
                    break;
                case Transport::Unreachable:
                    text = i18n::tr(frmtest::causa_red_inaccesible).arg(address);
                    break;
                case Transport::NameNotFound:
                    text = i18n::tr(frmtest::causa_nombre_desconocido).arg(address);
                    break;
                case Transport::TimedOut:
                    text = i18n::tr(frmtest::causa_sin_respuesta_a_tiempo).arg(address);
                    break;
                case Transport::Tls:
                    text = i18n::tr(frmtest::causa_conexion_segura).arg(address);
                    break;
                case Transport::Cut:
                    text = i18n::tr(frmtest::causa_conexion_cortada).arg(address);
                    break;
                // A missing answer whose transport cause is unknown still gets a line, the general
                // one with the address.
                case Transport::None:
                case Transport::Other:
                    text = i18n::tr(frmtest::causa_sin_respuesta).arg(address);
                    break;
            }
            break;
        }
    }
    // The label is added last and only to a text, so it cannot stand alone in a box.
    return text.isEmpty() ? QString() : i18n::tr(frmtest::causa) + text;
}

// Common end of the four opening handlers when the service refuses or does not answer: tell the
// user, log, drop the session and whatever waited for it, then show the matching view. The cause
// of a transport failure is added to the box only, not to the log text.
void TTrvW::connectionFailed(const TMyThread& worker, const QString& message,
                             const QString& logKind, const QString& logText) {
    const trelvan::OpeningFailureReport report =
        trelvan::openingFailureReport(worker.noAnswerCause);
    QString text = message;
    if (report.causeLine)
        text += kCR +
                causeLine({trelvan::FailureCause::NoAnswer, worker.noAnswerCause, {}}, worker.url);
    accountMessage(text);
    _log(logKind, logText);
    // From here _sendCommand returns at once, so keep-alive ticks send nothing until another
    // opening succeeds.
    state_.sessionOpen = false;
    // Nothing waits for this opening any more: the upload it was for starts once a connection
    // completes.
    state_.uploadReauth = false;
    state_.uploadWaitingAuth = false;
    unreachable_ = report.unreachable;
    applyStatusView(report.unreachable ? trelvan::StatusView::Unreachable
                                       : trelvan::StatusView::Wait4Reconnect);
    // A login is left out because it sends no device id: its refusal says nothing about the link.
    if (report.accountAttention && worker.kind != rkLogin) noteAttention(AttentionCause::Link);
}

service::WorkerSlot::Then TTrvW::ThreadRegisterTerminated(TMyThread* w) {
    processEventsOnce();
    state_.sessionOpen = false;
    const auto answer = trelvan::ServiceAnswer::parse(w->responseBody.toUtf8());
    const trelvan::ConnectionStep step =
        connectionStep(trelvan::ConnectionRequest::Register, *w, answer);
    if (step != trelvan::ConnectionStep::OpeningRefused) {
        // The session must count as open before the next step is handed back: if that step sends a
        // command, _sendCommand would return without sending it.
        state_.sessionOpen = true;
        _log(trelvan::kLogRegistration, i18n::tr(frmtest::registrado_aplicacion));
        iniProps_.setValue(trelvan::ConfigKey::DeviceId, state_.deviceId);
        _savePrefs();
        return nextStep(step);
    }
    // Replaces any id stored earlier, so a refused registration does not leave a link in the
    // settings.
    iniProps_.setValue(trelvan::ConfigKey::DeviceId, QStringLiteral("0"));
    _savePrefs();
    connectionFailed(*w, registrationMessage(QString()), trelvan::kLogRegistration,
                     QStringLiteral("ERROR register credentials. ") + answer.m());
    return {};
}

service::WorkerSlot::Then TTrvW::ThreadSession1Terminated(TMyThread* w) {
    processEventsOnce();
    // Stays false even on success, since the first half alone opens nothing;
    // ThreadSession2Terminated sets it.
    state_.sessionOpen = false;
    const auto answer = trelvan::ServiceAnswer::parse(w->responseBody.toUtf8());
    const trelvan::ConnectionStep step =
        connectionStep(trelvan::ConnectionRequest::Session1, *w, answer);
    if (step != trelvan::ConnectionStep::OpeningRefused) {
        // The jar's contents are replaced, not the pointer, so workers that share sessionCookies
        // go on using the same jar.
        state_.sessionCookies->replace(w->cookies->snapshot());
        state_.sessionValue = answer.text(u"v");
        _log(trelvan::kLogSession1, QStringLiteral("Registrando aplicación. "));
        return nextStep(step);
    }
    connectionFailed(*w, registrationMessage(QStringLiteral("[S1] ")), trelvan::kLogSession1,
                     QStringLiteral("ERROR register credentials. ") + answer.m());
    return {};
}

service::WorkerSlot::Then TTrvW::ThreadSession2Terminated(TMyThread* w) {
    processEventsOnce();
    state_.sessionOpen = false;
    const auto answer = trelvan::ServiceAnswer::parse(w->responseBody.toUtf8());
    const trelvan::ConnectionStep step =
        connectionStep(trelvan::ConnectionRequest::Session2, *w, answer);
    if (step != trelvan::ConnectionStep::OpeningRefused) {
        // _initSession2 handed over the shared jar, so normally both pointers are equal and there
        // is nothing to copy.
        if (w->cookies != state_.sessionCookies)
            state_.sessionCookies->replace(w->cookies->snapshot());
        state_.sessionValue = answer.text(u"v");
        state_.sessionOpen = true;
        // From now on btnSsnClick reopens through the device session instead of the login.
        state_.deviceLinked = true;
        _log(trelvan::kLogSession2, i18n::tr(frmtest::aplicacion_registrada));
        retryNeedsSession_ = false;  // a retry waiting for a fresh session has it now
        return nextStep(step);
    }
    connectionFailed(*w, registrationMessage(QStringLiteral("[S2] ")), trelvan::kLogSession2,
                     QStringLiteral("ERROR register credentials. ") + answer.m());
    return {};
}

service::WorkerSlot::Then TTrvW::ThreadLoginTerminated(TMyThread* w) {
    processEventsOnce();
    state_.sessionOpen = false;
    const auto answer = trelvan::ServiceAnswer::parse(w->responseBody.toUtf8());
    const trelvan::ConnectionStep step =
        connectionStep(trelvan::ConnectionRequest::Login, *w, answer);
    if (step != trelvan::ConnectionStep::OpeningRefused) {
        // _login gave the worker no shared jar, so the cookies of the new session are in the
        // worker's own and must be copied before any command uses them.
        state_.sessionCookies->replace(w->cookies->snapshot());
        state_.sessionOpen = true;
        _log(trelvan::kLogLogin,
             QStringLiteral("Login [") + prefsW_->_getUsername() + QStringLiteral("] OK."));
        retryNeedsSession_ = false;  // a retry waiting for a fresh session has it now
        return nextStep(step);
    }
    connectionFailed(
        *w,
        i18n::tr(frmtest::no_se_pudo_realizar_la_conexion_a_velmora) + kCR +
            i18n::tr(frmtest::por_favor_compruebe_su_email_y_contrasena_o_intentelo_mas_tarde),
        trelvan::kLogLogin, QStringLiteral("ERROR login credentials.") + answer.e());
    return {};
}

// ---- Status views ----

namespace {
QString statusText(trelvan::StatusText text) {
    switch (text) {
        case trelvan::StatusText::ConnectingToService:
            return i18n::tr(frmtest::conectando_con_velmora);
        case trelvan::StatusText::ConnectedToService:
            return i18n::tr(frmtest::conectado_a_velmora);
        case trelvan::StatusText::NoConnection:
            return i18n::tr(frmtest::sin_conexion);
        case trelvan::StatusText::Unreachable:
            return i18n::tr(frmtest::sin_conexion_con_velmora);
        case trelvan::StatusText::ConnectError:
            return i18n::tr(frmtest::error_al_conectar_reintentelo);
        case trelvan::StatusText::Cancelled:
            return i18n::tr(frmtest::operacion_cancelada);
        // Both give an empty string, yet they mean different things: applyStatusView tests for
        // Keep before calling here, so an empty result clears the text on screen.
        case trelvan::StatusText::Keep:
        case trelvan::StatusText::Empty:
            break;
    }
    return {};
}
}  // namespace

void TTrvW::applyStatusView(trelvan::StatusView view) {
    const trelvan::StatusLook look = trelvan::statusLook(view);
    // A view that forgets the account drops the folder data too. accountReady comes back when the
    // chain reaches ConnectionReady, after the folder answer has been processed.
    if (look.forgetsAccount) {
        state_.lf.clear();
        state_.fsel.clear();
        state_.accountReady = false;
    }
    // takeConnectionStep reads this before it starts waiting uploads, so the connected view has to
    // be applied before that test.
    connected_ = look.connected;
    for (QLabel* welcome : {ui_.noAcc, ui_.lblBienvenido, ui_.lblConfigurar})
        welcome->setVisible(look.welcome);
    if (look.dropTargetIdle) {
        ui_.TrvProgress1->setFolderCaption(folderPath(state_.selectedFolderItem));
        ui_.TrvProgress1->setIdle(true);
    }
    // A view that brings the main control back begins at it: the keyboard left it for the
    // footer's buttons while it was hidden.
    const bool mainControlBack = (ui_.TrvProgress1->isHidden() && look.dropTarget) ||
                                 (ui_.btnConnect->isHidden() && look.connectButton);
    // The visibility changes start here, which is why mainControlBack is worked out above:
    // isHidden() would otherwise describe the new view. It reports a control hidden by itself,
    // whereas isVisible() would also be false for all of them while the window is hidden. If the
    // view shows both main controls, the drop target gets the focus.
    ui_.TrvProgress1->setVisible(look.dropTarget);
    ui_.lightConn->setActive(look.lightLit);
    ui_.lightConn->setVisible(look.lightShown);
    if (look.lightHint != trelvan::StatusText::Keep)
        ui_.lightConn->setToolTip(statusText(look.lightHint));
    ui_.GifAnim1->setVisible(look.activity);
    // The animation starts at its first picture whenever it is shown. Between the files of a
    // queue it is hidden and shown again a few milliseconds later: it is held (still at its
    // first picture, mostly) rather than stopped, as a start after a stop reads the picture file
    // again.
    QMovie* movie = ui_.gifMovie;
    if (look.activity) {
        if (movie->state() == QMovie::Paused) {
            movie->jumpToFrame(0);
            movie->setPaused(false);
        } else {
            // Covers a movie not yet started and one already running; start() does nothing to the
            // latter, so applying an active view twice does not make the animation jump.
            movie->start();
        }
    } else if (movie->state() == QMovie::Running) {
        movie->setPaused(true);
    }
    ui_.btnConnect->setVisible(look.connectButton);
    ui_.lblConnect->setVisible(look.connectButton);
    if (mainControlBack)
        (look.dropTarget ? static_cast<QWidget*>(ui_.TrvProgress1)
                         : static_cast<QWidget*>(ui_.btnConnect))
            ->setFocus(Qt::OtherFocusReason);
    ui_.btnPrefs->setVisible(look.prefsButton);
    ui_.btnOpen->setEnabled(look.openEnabled);
    _setBtnOpcsVisible(look.optionButtons);  // shown only while the account is ready
    // Keep leaves the footer as it is, for instance a text set by the upload, while Empty clears
    // it.
    if (look.footer != trelvan::StatusText::Keep) _setLblInfo(statusText(look.footer));
    ui_.btnCancel->setVisible(look.cancelButton);
    if (!look.connected) fitQueueList();
    _updateTrayState();
}

void TTrvW::_status_connecting() { applyStatusView(trelvan::StatusView::Connecting); }
void TTrvW::_status_connected() { applyStatusView(trelvan::StatusView::Connected); }
void TTrvW::_status_wait4reconnect() { applyStatusView(trelvan::StatusView::Wait4Reconnect); }
void TTrvW::_status_uploading() { applyStatusView(trelvan::StatusView::Uploading); }
void TTrvW::_status_usercanceled() { applyStatusView(trelvan::StatusView::UserCanceled); }
void TTrvW::_status_noaccount() { applyStatusView(trelvan::StatusView::NoAccount); }

// ---- Buttons and timers ----

void TTrvW::btnConnectClick() {
    // Order of choice: a saved password with a linked device opens a device session; otherwise
    // both e-mail and password must be filled in for a login. With deviceId "0" the size is 1, so
    // a click goes on to the fields, where an entry of blanks alone counts as missing.
    if (prefsW_->pr_savepass->isChecked() && state_.deviceId.size() >= 2)
        _initSession1();
    else if (prefs::trimmedText(prefsW_->pr_email->text()).isEmpty())
        _status_noaccount();
    else if (prefs::trimmedText(prefsW_->pr_pass->text()).isEmpty())
        _status_noaccount();
    else
        _login();
}

void TTrvW::btnSsnClick() {
    // An upload is using the current session, so that session is asked for the web address;
    // opening a new one would end it under the upload.
    if (state_.uploadWorker) {
        _startOpeningSession();
        return;
    }
    if (state_.commandWorker) return;
    // Set before the test below, so that an opening already asked for learns of the click:
    // connectionStep passes the flag on, and the SendWebSession step clears it.
    state_.webSessionRequested = true;
    if (state_.uploadReauth) return;
    state_.uploadReauth = true;
    // Tests whether a device session has succeeded, not merely whether an id is stored as
    // btnConnectClick does.
    if (state_.deviceLinked)
        _initSession1();
    else
        _login();
}

void TTrvW::_startOpeningSession() {
    // The code comes from the service's start answer. With the slot busy the request is dropped,
    // not queued.
    if (!state_.commandWorker) _sendCommand(state_.codes.webSessionCode);
}

void TTrvW::UploadPing() {
    // A tick is skipped while another request holds the slot, as a second hold would compete with
    // the worker already there.
    if (!state_.commandWorker) _sendCommand(state_.codes.pingCode);
}

void TTrvW::_startConnection() {
    // Unlike btnConnectClick, this does not fall back to a login: without a saved password and a
    // linked device it shows the no-account view and leaves the next move to the user.
    if (prefsW_ && prefsW_->pr_savepass->isChecked() && state_.deviceId.size() >= 2)
        _initSession1();
    else
        _status_noaccount();
}

// Trace lines go to the debug page, log lines to the activity log, progress to the drop
// target; all arrive on the main thread, in order, before the completion.
void TTrvW::wireWorker(TMyThread* worker) {
    // Passing this as context makes Qt deliver signals emitted in the worker's thread through the
    // window's event loop; a bare lambda would run in the worker's thread and touch widgets there.
    // newWorker wires before anything starts, so no early signal is lost.
    connect(worker, &TMyThread::showStatus, this,
            [this](TMyThread::TraceMemo memo, const QString& line) {
                (memo == TMyThread::Memo1 ? trace1_ : trace2_).append(line);
            });
    connect(worker, &TMyThread::showError, this,
            [this](const QString& trace, const QString& tag, const QString& text) {
                trace2_.append(trace);
                _log(tag, text);
            });
    connect(worker, &TMyThread::showProgress, this,
            [this](const QString& memo1Line, const QString& memo2Line, int percent) {
                trace1_.append(memo1Line);
                if (!memo2Line.isEmpty()) trace2_.append(memo2Line);
                // A negative percent marks a line that carries no progress: -1 adds the trace text
                // and leaves the bar alone, while 0 sets it back to the start.
                if (percent >= 0) ui_.TrvProgress1->setProgress(percent);
            });
    // These go straight to the drop target. Workers of every kind are wired alike, so a request
    // that does not emit them leaves it untouched.
    connect(worker, &TMyThread::uploadNameReady, ui_.TrvProgress1, &TTrvProgress::setUploadName);
    connect(worker, &TMyThread::uploadSizeReady, ui_.TrvProgress1, &TTrvProgress::setUploadSize);
    connect(worker, &TMyThread::idleChanged, ui_.TrvProgress1, &TTrvProgress::setIdle);
}
