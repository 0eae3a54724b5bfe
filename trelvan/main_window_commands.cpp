// Commands, the dispatcher of their answers, and the steps that follow an answer.

#include "i18n/catalogue.h"
#include "platform/desktop.h"
#include "platform/prompter.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"
#include "trelvan/service/http_thread.h"

void TTrvW::_sendCommand(const QString& code, const QString& body) {
    if (!state_.sessionOpen) return;
    TMyThread* w = newWorker(rkCommand);
    state_.commandWorker.hold(w,
                              [this](TMyThread& done) { return ThreadCommandTerminated(&done); });
    w->command = code;
    w->commandBody = body;
    w->cookies = state_.sessionCookies;
    startWorker(w);
}

service::WorkerSlot::Then TTrvW::ThreadCommandTerminated(TMyThread* w) {
    processEventsOnce();
    const QString command = w->command;
    // The code comes from the service's start answer: in a message box, only its beginning.
    const QString shownCommand = trelvan::shownServiceText(command);
    auto failure = [&](const QString& text, const QString& logText) {
        platform::Prompter::instance().message(QString::fromUtf16(trelvan::kApplicationName), text,
                                               platform::Icon::Information);
        _log(trelvan::kLogCommand, logText);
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
