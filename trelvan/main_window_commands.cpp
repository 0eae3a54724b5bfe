// Commands and the dispatcher of their answers.

#include "trelvan/main_window.h"

#include "i18n/catalogue.h"
#include "platform/desktop.h"
#include "platform/prompter.h"
#include "trelvan/main_texts.h"
#include "trelvan/service/http_thread.h"


void TTrvW::_sendCommand(const QString& code, const QString& body) {
    if (!sessionOpen) return;
    TMyThread* w = newWorker(rkCommand);
    commandWorker = w;
    w->command = code;
    w->commandBody = body;
    w->cookies = sessionCookies;
    connect(w, &TMyThread::completed, this, &TTrvW::ThreadCommandTerminated);
    startWorker(w);
}

void TTrvW::ThreadCommandTerminated(TMyThread* w) {
    processEventsOnce();
    const QString command = w->command;
    // The code comes from the service's start answer: in a message box, only its beginning.
    const QString shownCommand = trelvan::shownServiceText(command);
    auto failure = [&](const QString& text, const QString& logText) {
        platform::Prompter::instance().message(QString::fromUtf16(trelvan::kApplicationName), text,
                                               platform::Icon::Information);
        _log(trelvan::kLogCommand, logText);
        commandWorker = nullptr;
    };
    if (w->resultCode != 200) {
        const QString status = QString::number(w->resultCode);
        failure(QStringLiteral("Error [") + status + QStringLiteral("]. ") +
                    i18n::tr(frmtest::no_se_pudo_procesar_el_comando_indicado) + u' ' + shownCommand,
                QStringLiteral("ERROR [") + status + QStringLiteral("] Command: ") + command);
        return;
    }
    const auto answer = trelvan::ServiceAnswer::parse(w->responseBody.toUtf8());
    if (answer.e() != u"0") {
        failure(QStringLiteral("[C] ") + i18n::tr(frmtest::no_se_pudo_procesar_el_comando_indicado) + u' ' +
                    shownCommand,
                QStringLiteral("ERROR Command. ") + answer.m());
        return;
    }
    // The command worker updated the shared jar itself.
    if (w->cookies && w->cookies != sessionCookies) sessionCookies->replace(w->cookies->snapshot());

    switch (trelvan::classifyCommand(command, codes)) {
        case trelvan::CommandKind::StartLogin:
        case trelvan::CommandKind::StartDevice: {
            codes = trelvan::extractCommandCodes(command, answer);
            commandWorker = nullptr;
            if (webSessionRequested) {
                webSessionRequested = false;
                uploadReauth = false;
                _startOpeningSession();
            } else {
                _log(trelvan::kLogCommand, command == trelvan::kStartLoginCode
                                              ? QStringLiteral("Command PR OK. ")
                                              : QStringLiteral("Command PR1b OK. "));
                _sendCommand(codes.folderListCode);
            }
            break;
        }
        case trelvan::CommandKind::FolderList:
            folderVL = answer.object().value(u"VL").toArray();
            folderTS = answer.object().value(u"TS").toArray();
            folderPI = answer.object().value(u"PI").toObject();
            _processFolders();
            commandWorker = nullptr;
            _sendCommand(codes.connectCode);
            break;
        case trelvan::CommandKind::Connect:
            commandWorker = nullptr;
            accountReady = true;
            _setBtnOpcsVisible(true);
            if (!uploadWorker) {
                _status_connected();
                _setLblInfo(i18n::tr(frmtest::conectado_a_velmora));
            }
            if (!queueRestored) _readQ();
            _queuePendingArgs();
            break;
        case trelvan::CommandKind::WebSession: {
            commandWorker = nullptr;
            const QString url = answer.text(u"url");
            _setLblInfo(QString());
            if (!trelvan::isWebSessionAddress(url, baseUrl)) {
                const QString text = i18n::tr(frmtest::direccion_de_sesion_web_no_valida);
                platform::Prompter::instance().message(QString::fromUtf16(trelvan::kApplicationName),
                                                       text + trelvan::kCR + url, platform::Icon::Warning);
                _log(trelvan::kLogCommand, text + u' ' + url);
                break;
            }
            platform::Browser::instance().openUrl(url);
            break;
        }
        case trelvan::CommandKind::Ping:
        case trelvan::CommandKind::Unknown:
            commandWorker = nullptr;
            break;
    }
}
