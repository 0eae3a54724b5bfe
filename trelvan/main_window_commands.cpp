// Commands, the dispatcher of their answers, and the steps that follow an answer.

#include "i18n/catalogue.h"
#include "platform/desktop.h"
#include "platform/prompter.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"
#include "trelvan/service/http_thread.h"

namespace {
using trelvan::kCR;
}

void TTrvW::_sendCommand(const QString& code, const QString& body) {
    if (!state_.sessionOpen) return;
    // Pending window messages run before the command goes out; among them may be a failed
    // upload whose retry ends this session (and opens the next one in the command slot).
    const quint64 session = sessionNumber_;
    const bool slotBusy = bool(state_.commandWorker);
    processEventsOnce();
    if (trelvan::commandSend(state_.sessionOpen, session, sessionNumber_,
                             !slotBusy && state_.commandWorker) == trelvan::CommandSend::Drop) {
        _log(trelvan::kLogCommand, QStringLiteral("Command ") + code +
                                       QStringLiteral(" not sent: its session has ended."));
        return;
    }
    TMyThread* w = newWorker(rkCommand);
    state_.commandWorker.hold(
        w, [this, session](TMyThread& done) { return ThreadCommandTerminated(&done, session); });
    w->command = code;
    w->commandBody = body;
    w->cookies = state_.sessionCookies;
    w->start();
}

service::WorkerSlot::Then TTrvW::ThreadCommandTerminated(TMyThread* w, quint64 session) {
    processEventsOnce();
    const QString command = w->command;
    // The code comes from the service's start answer: in a message box, only its beginning.
    const QString shownCommand = trelvan::shownServiceText(command);
    // One box at a time: the keep-alive fails at every tick while the service is away, and a
    // command of a session that has ended since is no news to the user.
    auto failure = [&](const QString& text, const QString& logText) {
        _log(trelvan::kLogCommand, logText);
        const bool keepAlive =
            trelvan::classifyCommand(command, state_.codes) == trelvan::CommandKind::Ping;
        if (trelvan::commandFailureReport(commandBoxOpen_, session != sessionNumber_,
                                          keepAlive && keepAliveFailureShown_) !=
            trelvan::CommandFailureReport::Box)
            return;
        if (keepAlive) keepAliveFailureShown_ = true;
        commandBoxOpen_ = true;
        const QString cause =
            w->noAnswerCause == service::NoAnswerCause::None
                ? QString()
                : kCR + causeLine({trelvan::FailureCause::NoAnswer, w->noAnswerCause, {}}, w->url);
        platform::Prompter::instance().message(QString::fromUtf16(trelvan::kApplicationName),
                                               text + cause, platform::Icon::Information);
        commandBoxOpen_ = false;
    };
    const auto answer = trelvan::ServiceAnswer::parse(w->responseBody.toUtf8());
    const trelvan::ConnectionStep step =
        connectionStep(trelvan::ConnectionRequest::Command, *w, answer);
    if (step == trelvan::ConnectionStep::CommandFailed) {
        const QString status = QString::number(w->resultCode);
        failure(QStringLiteral("Error [") + status + QStringLiteral("]. ") +
                    i18n::tr(frmtest::no_se_pudo_procesar_el_comando_indicado) + u' ' +
                    shownCommand,
                QStringLiteral("ERROR [") + status + QStringLiteral("] Command: ") + command);
        return {};
    }
    if (step == trelvan::ConnectionStep::CommandRefused) {
        failure(QStringLiteral("[C] ") +
                    i18n::tr(frmtest::no_se_pudo_procesar_el_comando_indicado) + u' ' +
                    shownCommand,
                QStringLiteral("ERROR Command. ") + answer.m());
        return {};
    }
    keepAliveFailureShown_ = false;  // the service answers again
    // The command worker updated the shared jar itself.
    if (w->cookies && w->cookies != state_.sessionCookies)
        state_.sessionCookies->replace(w->cookies->snapshot());

    switch (step) {
        case trelvan::ConnectionStep::SendWebSession:
        case trelvan::ConnectionStep::SendFolderList:
            state_.codes = trelvan::extractCommandCodes(command, answer);
            if (step == trelvan::ConnectionStep::SendFolderList)
                _log(trelvan::kLogCommand, command == trelvan::kStartLoginCode
                                               ? QStringLiteral("Command PR OK. ")
                                               : QStringLiteral("Command PR1b OK. "));
            break;
        case trelvan::ConnectionStep::SendConnect:
            state_.folderVL = answer.object().value(u"VL").toArray();
            state_.folderTS = answer.object().value(u"TS").toArray();
            state_.folderPI = answer.object().value(u"PI").toObject();
            _processFolders();
            break;
        default:
            break;
    }
    return nextStep(
        step, step == trelvan::ConnectionStep::OpenWebAddress ? answer.text(u"url") : QString());
}

// The steps that follow an answer, taken once the command slot is empty (the step may start the
// next request of the chain).
void TTrvW::takeConnectionStep(trelvan::ConnectionStep step, const QString& webAddress) {
    using Step = trelvan::ConnectionStep;
    switch (step) {
        case Step::OpenSession1:
            _initSession1();
            break;
        case Step::OpenSession2:
            _initSession2();
            break;
        case Step::ResumeUploadThenStartDevice:
            state_.uploadWaitingAuth = false;
            _startUpload(false);
            _sendCommand(trelvan::kStartDeviceCode.toString());
            break;
        case Step::SendStartDevice:
            _sendCommand(trelvan::kStartDeviceCode.toString());
            break;
        case Step::ResumeUpload:
            state_.uploadWaitingAuth = false;
            _startUpload(false);
            break;
        case Step::SendStartLogin:
            _sendCommand(trelvan::kStartLoginCode.toString());
            break;
        case Step::SendWebSession:
            state_.webSessionRequested = false;
            state_.uploadReauth = false;
            _startOpeningSession();
            break;
        case Step::SendFolderList:
            _sendCommand(state_.codes.folderListCode);
            break;
        case Step::SendConnect:
            _sendCommand(state_.codes.connectCode);
            break;
        case Step::ConnectionReady:
            state_.accountReady = true;
            _setBtnOpcsVisible(true);
            if (!state_.uploadWorker) {
                _status_connected();
                _setLblInfo(i18n::tr(frmtest::conectado_a_velmora));
            }
            if (!state_.queueRestored) _readQ();
            _queuePendingArgs();
            scanPoolFolder();
            // Files that wait go now, whichever way they came to wait (a failed upload, a lost
            // connection, a restore): the session has just been opened for them.
            if (!closing_ && connected_ &&
                trelvan::startWaitingUploadOnConnect(
                    theQ_->count(), bool(state_.uploadWorker),
                    state_.uploadWaitingAuth && bool(state_.commandWorker))) {
                state_.uploadWaitingAuth = false;
                state_.uploadReauth = false;
                retryNeedsSession_ = false;
                _startUpload(false);
            }
            break;
        case Step::OpenWebAddress: {
            const QString& url = webAddress;
            _setLblInfo(QString());
            if (!trelvan::isWebSessionAddress(url, state_.baseUrl)) {
                // The refused address comes from the service: the box shows its beginning, the
                // log a longer (still bounded) copy.
                const QString text = i18n::tr(frmtest::direccion_de_sesion_web_no_valida);
                platform::Prompter::instance().message(
                    QString::fromUtf16(trelvan::kApplicationName),
                    text + trelvan::kCR + trelvan::shownServiceText(url), platform::Icon::Warning);
                _log(trelvan::kLogCommand, text + u' ' + url);
                break;
            }
            platform::Browser::instance().openUrl(url);
            break;
        }
        case Step::OpeningRefused:
        case Step::CommandFailed:
        case Step::CommandRefused:
        case Step::Done:
            break;
    }
}
