/*
 * Maps one finished request to the step that follows it, keeping no state and sending nothing
 * itself. Openings return from the first switch, so only commands reach the status, refusal and
 * command-kind checks below it. Without a waiting upload or a web request, accepted answers lead
 * from a start command through the folder list and the connect command to ConnectionReady.
 */
#include "trelvan/core/connection_step.h"

namespace trelvan {

ConnectionStep nextConnectionStep(const ConnectionState& state, ConnectionRequest request,
                                  int status, const ServiceAnswer& answer, QStringView command) {
    using Step = ConnectionStep;
    // The openings: a refusal and a failed request are handled alike.
    const bool accepted = answer.succeeded(status);
    switch (request) {
        case ConnectionRequest::Register:
            return accepted ? Step::OpenSession1 : Step::OpeningRefused;
        case ConnectionRequest::Session1:
            return accepted ? Step::OpenSession2 : Step::OpeningRefused;
        case ConnectionRequest::Session2:
            if (!accepted) return Step::OpeningRefused;
            // Unlike a login, this opening still owes its start command after the waiting upload
            // is resumed.
            return state.uploadReauth ? Step::ResumeUploadThenStartDevice : Step::SendStartDevice;
        case ConnectionRequest::Login:
            if (!accepted) return Step::OpeningRefused;
            return state.uploadReauth ? Step::ResumeUpload : Step::SendStartLogin;
        case ConnectionRequest::Command:
            break;
    }
    // The commands: a failed request and a refusal are told apart.
    if (status != 200) return Step::CommandFailed;
    // Status is already known to be 200: a 500 whose body says "0" has ended as CommandFailed.
    if (answer.e() != u"0") return Step::CommandRefused;
    switch (classifyCommand(command, state.codes)) {
        case CommandKind::StartLogin:
        case CommandKind::StartDevice:
            return state.webSessionRequested ? Step::SendWebSession : Step::SendFolderList;
        case CommandKind::FolderList:
            return Step::SendConnect;
        case CommandKind::Connect:
            return Step::ConnectionReady;
        case CommandKind::WebSession:
            return Step::OpenWebAddress;
        case CommandKind::Ping:
        case CommandKind::Unknown:
            break;
    }
    return Step::Done;
}

}  // namespace trelvan
