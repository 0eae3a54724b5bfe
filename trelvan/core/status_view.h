#pragma once
// The status views of the main window: for each view, what its controls show. The window has
// one function that applies a look to its controls; the views are rows of this table.

namespace trelvan {

// Unreachable is the reconnect view after an opening that got no answer: as Wait4Reconnect, but
// the light says the service could not be reached.
enum class StatusView {
    Connecting,
    Connected,
    Wait4Reconnect,
    Uploading,
    UserCanceled,
    NoAccount,
    Unreachable
};

// A text of the footer line or of the connection light's hint, by name; Keep leaves the text
// the previous view set, Empty clears (and so hides) the footer line.
enum class StatusText {
    Keep,
    Empty,
    ConnectingToService,
    ConnectedToService,
    NoConnection,
    Unreachable,  // "Sin conexión con Velmora"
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

// The tray icon's look and the state its hint names.
enum class TrayLook { Connected, Uploading, Offline, Attention };
enum class TrayHint {
    UploadDetail,    // "Subiendo 2 de 6 · ..."
    FileNotSent,     // an upload failed or was refused
    AccountRefused,  // the account could not connect
    Connected,
    Unreachable,  // the service could not be reached
    NoConnection,
    NoAccount,
    QueueNotSaved,  // the list of waiting files could not be written
};
enum class Attention { None, Upload, Link, Queue };
struct TrayInputs {
    bool uploadFailing = false;  // an upload has just failed: its message or question is up
    bool uploading = false;      // an upload runs
    Attention attention = Attention::None;
    bool connected = false;
    bool unreachable = false;  // the last opening got no answer
    bool hasAccount = false;   // an account is (or was) linked in this run
};
struct TrayState {
    TrayLook look = TrayLook::Offline;
    TrayHint hint = TrayHint::NoAccount;
    friend bool operator==(const TrayState&, const TrayState&) = default;
};
// A failure shows at once, over the upload that failed; a new upload (the retry too) shows as
// uploading; a service out of reach says so; an earlier failure or a refused account still
// shows when nothing runs; a list of waiting files that could not be saved shows over being out
// of reach (it is about files on this computer).
TrayState trayState(const TrayInputs& in);

}  // namespace trelvan
