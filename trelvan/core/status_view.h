#pragma once
// The status views of the main window: for each view, what its controls show. The window has
// one function that applies a look to its controls; the views are rows of this table.

namespace trelvan {

enum class StatusView { Connecting, Connected, Wait4Reconnect, Uploading, UserCanceled, NoAccount };

// A text of the footer line or of the connection light's hint, by name; Keep leaves the text
// the previous view set, Empty clears (and so hides) the footer line.
enum class StatusText {
    Keep,
    Empty,
    ConnectingToService,
    ConnectedToService,
    NoConnection,
    ConnectError,
    Cancelled
};

struct StatusLook {
    bool connected = false;       // the window counts as connected (uploads may start)
    bool forgetsAccount = false;  // first clears the upload folder ids and accountReady
    bool welcome = false;         // noAcc, lblBienvenido, lblConfigurar shown
    bool dropTarget = false;      // TrvProgress1 shown
    bool dropTargetIdle =
        false;              // TrvProgress1 back to its idle look, captioned with the chosen folder
    bool lightLit = false;  // lightConn
    bool lightShown = false;
    StatusText lightHint = StatusText::Keep;
    bool activity = false;                 // GifAnim1 shown and its animation running
    bool connectButton = false;            // btnConnect, lblConnect shown
    bool prefsButton = false;              // btnPrefs shown
    bool openEnabled = false;              // btnOpen enabled
    bool optionButtons = false;            // btnOpcs, btnSsn shown, when the account is ready
    StatusText footer = StatusText::Keep;  // lblInfo
    bool cancelButton = false;             // btnCancel shown
};

StatusLook statusLook(StatusView view);

}  // namespace trelvan
