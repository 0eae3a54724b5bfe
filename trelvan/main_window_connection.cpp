// Registration, device sessions and login; the status views; connect, web-session and
// keep-alive.

#include "trelvan/main_window.h"

#include "i18n/catalogue.h"
#include "platform/prompter.h"
#include "trelvan/config/preferences_actions.h"
#include "trelvan/config/preferences_dialog.h"
#include "trelvan/controls/trv_progress.h"
#include "trelvan/controls/vl_btn.h"
#include "trelvan/controls/vl_pan.h"
#include "trelvan/main_texts.h"
#include "trelvan/service/machine_description.h"
#include "trelvan/service/http_thread.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenu>
#include <QMovie>
#include <QTimer>


namespace {
using trelvan::kCR;
}

// ---- Worker plumbing ----

TMyThread* TTrvW::newWorker(int kind) {
    auto* worker = new TMyThread();
    worker->kind = TRequestKind(kind);
    worker->url = baseUrl + QString::fromUtf16(trelvan::kCommandEndpoint);
    worker->waitLimitMs = workerWaitLimitMs;
    worker->proxyUser = prefsW_ ? prefsW_->proxy_user->text() : QString();
    worker->proxyPassword = prefsW_ ? prefsW_->proxy_password->text() : QString();
    wireWorker(worker);
    return worker;
}

void TTrvW::startWorker(TMyThread* worker) {
    processEventsOnce();
    worker->start();
}

// ---- Start operations ----

void TTrvW::_registerApp() {
    _status_connecting();
    deviceId = QString::fromUtf8(machine::deviceId(configDir_));
    TMyThread* w = newWorker(rkRegister);
    commandWorker = w;
    w->deviceId = deviceId;
    w->user = prefsW_->_getUsername();
    w->password = prefsW_->_getPassword();
    w->machineId = QString::fromUtf8(machine::machineId(configDir_));
    w->computerName = QString::fromUtf8(machine::_getCN());
    w->clientTag = QStringLiteral("WIN_") + trelvan::programBuild();
    connect(w, &TMyThread::completed, this, &TTrvW::ThreadRegisterTerminated);
    startWorker(w);
}

void TTrvW::_initSession1() {
    if (uploadReauth) _setLblInfo(i18n::tr(frmtest::conectando));
    else _status_connecting();
    TMyThread* w = newWorker(rkSession1);
    commandWorker = w;
    w->deviceId = deviceId;
    connect(w, &TMyThread::completed, this, &TTrvW::ThreadSession1Terminated);
    startWorker(w);
}

void TTrvW::_initSession2() {
    if (uploadReauth) _setLblInfo(i18n::tr(frmtest::preparando));
    else _status_connecting();
    TMyThread* w = newWorker(rkSession2);
    commandWorker = w;
    w->deviceId = deviceId;
    w->sessionValue = sessionValue;
    w->machineId = QString::fromUtf8(machine::machineId(configDir_));
    w->cookies = sessionCookies;
    connect(w, &TMyThread::completed, this, &TTrvW::ThreadSession2Terminated);
    startWorker(w);
}

void TTrvW::_login() {
    if (uploadReauth) _setLblInfo(i18n::tr(frmtest::conectando));
    else _status_connecting();
    TMyThread* w = newWorker(rkLogin);
    commandWorker = w;
    w->user = prefsW_->_getUsername();
    w->password = prefsW_->_getPassword();
    connect(w, &TMyThread::completed, this, &TTrvW::ThreadLoginTerminated);
    startWorker(w);
}

// ---- Completion handlers ----

void TTrvW::accountMessage(const QString& text) {
    platform::Prompter::instance().message(QString::fromUtf16(trelvan::kApplicationName), text,
                                           platform::Icon::Information);
}

void TTrvW::connectionFailed(const QString& messagePrefix, const QString& logKind,
                             const QString& logText) {
    accountMessage(messagePrefix + i18n::tr(frmtest::no_se_pudo_realizar_el_registro_de_la_aplicacion) + kCR +
                   i18n::tr(frmtest::por_favor_compruebe_su_email_y_contrasena_o_intentelo_mas_tarde));
    _log(logKind, logText);
    sessionOpen = false;
    _status_wait4reconnect();
    commandWorker = nullptr;
    noteAttention(AttentionCause::Link);
}

void TTrvW::ThreadRegisterTerminated(TMyThread* w) {
    processEventsOnce();
    sessionOpen = false;
    const auto answer = trelvan::ServiceAnswer::parse(w->responseBody.toUtf8());
    if (answer.succeeded(w->resultCode)) {
        sessionOpen = true;
        commandWorker = nullptr;
        _log(trelvan::kLogRegistration, i18n::tr(frmtest::registrado_aplicacion));
        iniProps_.setValue(trelvan::ConfigKey::DeviceId, deviceId);
        _savePrefs();
        _initSession1();
        return;
    }
    iniProps_.setValue(trelvan::ConfigKey::DeviceId, QStringLiteral("0"));
    _savePrefs();
    connectionFailed(QString(), trelvan::kLogRegistration,
                     QStringLiteral("ERROR register credentials. ") + answer.m());
}

void TTrvW::ThreadSession1Terminated(TMyThread* w) {
    processEventsOnce();
    sessionOpen = false;
    const auto answer = trelvan::ServiceAnswer::parse(w->responseBody.toUtf8());
    if (answer.succeeded(w->resultCode)) {
        sessionCookies->replace(w->cookies->snapshot());
        sessionValue = answer.text(u"v");
        commandWorker = nullptr;
        _log(trelvan::kLogSession1, QStringLiteral("Registrando aplicación. "));
        _initSession2();
        return;
    }
    connectionFailed(QStringLiteral("[S1] "), trelvan::kLogSession1,
                     QStringLiteral("ERROR register credentials. ") + answer.m());
}

void TTrvW::ThreadSession2Terminated(TMyThread* w) {
    processEventsOnce();
    sessionOpen = false;
    const auto answer = trelvan::ServiceAnswer::parse(w->responseBody.toUtf8());
    if (answer.succeeded(w->resultCode)) {
        if (w->cookies != sessionCookies) sessionCookies->replace(w->cookies->snapshot());
        sessionValue = answer.text(u"v");
        sessionOpen = true;
        deviceLinked = true;
        commandWorker = nullptr;
        _log(trelvan::kLogSession2, i18n::tr(frmtest::aplicacion_registrada));
        retryNeedsSession_ = false;  // a retry waiting for a fresh session has it now
        if (uploadReauth) {
            uploadWaitingAuth = false;
            _startUpload(false);
        }
        _sendCommand(trelvan::kStartDeviceCode.toString());
        return;
    }
    connectionFailed(QStringLiteral("[S2] "), trelvan::kLogSession2,
                     QStringLiteral("ERROR register credentials. ") + answer.m());
}

void TTrvW::ThreadLoginTerminated(TMyThread* w) {
    processEventsOnce();
    sessionOpen = false;
    const auto answer = trelvan::ServiceAnswer::parse(w->responseBody.toUtf8());
    if (answer.succeeded(w->resultCode)) {
        sessionCookies->replace(w->cookies->snapshot());
        sessionOpen = true;
        commandWorker = nullptr;
        _log(trelvan::kLogLogin,
             QStringLiteral("Login [") + prefsW_->_getUsername() + QStringLiteral("] OK."));
        retryNeedsSession_ = false;  // a retry waiting for a fresh session has it now
        if (uploadReauth) {
            uploadWaitingAuth = false;
            _startUpload(false);
        } else {
            _sendCommand(trelvan::kStartLoginCode.toString());
        }
        return;
    }
    accountMessage(i18n::tr(frmtest::no_se_pudo_realizar_la_conexion_a_velmora) + kCR +
                   i18n::tr(frmtest::por_favor_compruebe_su_email_y_contrasena_o_intentelo_mas_tarde));
    _log(trelvan::kLogLogin, QStringLiteral("ERROR login credentials.") + answer.e());
    sessionOpen = false;
    _status_wait4reconnect();
    commandWorker = nullptr;
}

// ---- Status views ----

namespace {
void setShown(std::initializer_list<QWidget*> widgets, bool shown) {
    for (QWidget* w : widgets) w->setVisible(shown);
}
}  // namespace

void TTrvW::_status_connecting() {
    connected_ = false;
    setShown({noAcc, lblBienvenido, lblConfigurar, TrvProgress1}, false);
    lightConn->setActive(false);
    lightConn->show();
    GifAnim1->show();
    gifMovie->start();
    setShown({btnConnect, lblConnect, btnPrefs}, false);
    btnOpen->setEnabled(false);
    setShown({btnOpcs, btnSsn}, false);
    _setLblInfo(i18n::tr(frmtest::conectando_con_velmora));
    btnCancel->hide();
    _updateTrayState();
}

void TTrvW::_status_connected() {
    connected_ = true;
    setShown({noAcc, lblBienvenido, lblConfigurar}, false);
    TrvProgress1->setFolderCaption(folderPath(selectedFolderItem));
    TrvProgress1->setIdle(true);
    TrvProgress1->show();
    lightConn->setActive(true);
    lightConn->show();
    lightConn->setToolTip(i18n::tr(frmtest::conectado_a_velmora));
    GifAnim1->hide();
    gifMovie->stop();
    setShown({btnConnect, lblConnect}, false);
    btnPrefs->show();
    btnOpen->setEnabled(true);
    _setBtnOpcsVisible(accountReady);
    btnCancel->hide();
    _updateTrayState();
}

void TTrvW::_status_wait4reconnect() {
    connected_ = false;
    setShown({noAcc, lblBienvenido, lblConfigurar, TrvProgress1}, false);
    lightConn->setActive(false);
    lightConn->show();
    lightConn->setToolTip(i18n::tr(frmtest::sin_conexion));
    GifAnim1->hide();
    gifMovie->stop();
    setShown({btnConnect, lblConnect, btnPrefs}, true);
    btnOpen->setEnabled(false);
    setShown({btnOpcs, btnSsn}, false);
    _setLblInfo(i18n::tr(frmtest::error_al_conectar_reintentelo));
    btnCancel->hide();
    _updateTrayState();
}

void TTrvW::_status_uploading() {
    connected_ = true;
    setShown({noAcc, lblBienvenido, lblConfigurar}, false);
    TrvProgress1->show();
    lightConn->setActive(true);
    lightConn->hide();
    GifAnim1->show();
    gifMovie->start();
    setShown({btnConnect, lblConnect, btnPrefs}, false);
    btnOpen->setEnabled(false);
    setShown({btnOpcs, btnSsn}, false);
    _setLblInfo(QString());
    btnCancel->show();
    _updateTrayState();
}

void TTrvW::_status_usercanceled() {
    _status_connected();
    _setLblInfo(i18n::tr(frmtest::operacion_cancelada));
}

void TTrvW::_status_noaccount() {
    lf.clear();
    fsel.clear();
    accountReady = false;
    _status_wait4reconnect();
    setShown({noAcc, lblBienvenido, lblConfigurar}, true);
    _setLblInfo(QString());
    setShown({btnConnect, lblConnect, btnOpcs, btnSsn}, false);
    _updateTrayState();
}

// ---- Buttons and timers ----

void TTrvW::btnConnectClick() {
    if (prefsW_->pr_savepass->isChecked() && deviceId.size() >= 2)
        _initSession1();
    else if (prefs::trimmedText(prefsW_->pr_email->text()).isEmpty())
        _status_noaccount();
    else if (prefs::trimmedText(prefsW_->pr_pass->text()).isEmpty())
        _status_noaccount();
    else
        _login();
}

void TTrvW::btnSsnClick() {
    if (uploadWorker) {
        _startOpeningSession();
        return;
    }
    if (commandWorker) return;
    webSessionRequested = true;
    if (uploadReauth) return;
    uploadReauth = true;
    if (deviceLinked) _initSession1();
    else _login();
}

void TTrvW::_startOpeningSession() {
    if (!commandWorker) _sendCommand(codes.webSessionCode);
}

void TTrvW::UploadPing() {
    if (!commandWorker) _sendCommand(codes.pingCode);
}

void TTrvW::_startConnection() {
    if (prefsW_ && prefsW_->pr_savepass->isChecked() && deviceId.size() >= 2)
        _initSession1();
    else
        _status_noaccount();
}

// Trace lines go to the debug page, log lines to the activity log, progress to the drop
// target; all arrive on the main thread, in order, before the completion.
void TTrvW::wireWorker(TMyThread* worker) {
    connect(worker, &TMyThread::showStatus, this, [this](TMyThread::TraceMemo memo, const QString& line) {
        if (!prefsW_) return;
        (memo == TMyThread::Memo1 ? prefsW_->Memo1 : prefsW_->Memo2)->appendPlainText(line);
    });
    connect(worker, &TMyThread::showError, this,
            [this](const QString& trace, const QString& tag, const QString& text) {
                if (prefsW_) prefsW_->Memo2->appendPlainText(trace);
                _log(tag, text);
            });
    connect(worker, &TMyThread::showProgress, this,
            [this](const QString& memo1Line, const QString& memo2Line, int percent) {
                if (prefsW_) {
                    prefsW_->Memo1->appendPlainText(memo1Line);
                    if (!memo2Line.isEmpty()) prefsW_->Memo2->appendPlainText(memo2Line);
                }
                if (percent >= 0) TrvProgress1->setProgress(percent);
            });
    connect(worker, &TMyThread::uploadNameReady, TrvProgress1, &TTrvProgress::setUploadName);
    connect(worker, &TMyThread::uploadSizeReady, TrvProgress1, &TTrvProgress::setUploadSize);
    connect(worker, &TMyThread::idleChanged, TrvProgress1, &TTrvProgress::setIdle);
}
