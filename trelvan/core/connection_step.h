#pragma once
// The next step of the connection after each answer: the session openings (registration,
// device session steps 1 and 2, login) and the commands. The main window's completion
// handlers ask this, apply what the answer means, and take the step once the command slot is
// empty.

#include <QStringView>

#include "trelvan/core/service_answer.h"

namespace trelvan {

enum class ConnectionRequest { Register, Session1, Session2, Login, Command };

// What the window knows besides the answer.
struct ConnectionState {
    bool uploadReauth = false;  // the opening was asked for by an upload or the web-session button
    bool webSessionRequested = false;  // the user asked for the web application
    CommandCodes codes;                // what a command's code is compared with
};

enum class ConnectionStep {
    OpeningRefused,  // an opening failed or was refused: message, reconnect view, nothing follows
    CommandFailed,   // a command got a status other than 200: message, nothing follows
    CommandRefused,  // a command's "e" is not "0": message, nothing follows
    OpenSession1,    // registration accepted: device session step 1
    OpenSession2,    // step 1 accepted: step 2
    ResumeUploadThenStartDevice,  // step 2 accepted for a waiting upload: the upload, and 001b
    SendStartDevice,              // step 2 accepted: 001b
    ResumeUpload,                 // login accepted for a waiting upload: the upload alone
    SendStartLogin,               // login accepted: 001a
    SendWebSession,               // a start command answered while the web application is asked for
    SendFolderList,               // a start command answered: the folder list
    SendConnect,                  // the folder list answered: the connect command
    ConnectionReady,  // the connect command answered: connected view, queue restore, waiting paths
    OpenWebAddress,   // the web-session command answered: open its address
    Done,             // the ping or an unknown command answered: nothing follows
};

// `status` and `answer` are the worker's result code and parsed body; `command` is the code a
// command was sent with (compared as classifyCommand does).
ConnectionStep nextConnectionStep(const ConnectionState& state, ConnectionRequest request,
                                  int status, const ServiceAnswer& answer,
                                  QStringView command = {});

}  // namespace trelvan
