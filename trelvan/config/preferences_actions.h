#pragma once
// GUI-free logic around the preferences window: the addresses it opens or fetches, and what the
// main window does when the dialog closes (TTrvW::_setUnlinkBtn and TTrvW::btnPrefsClick).

#include <QString>
#include <QUrl>

namespace prefs {

// A field's text without leading and trailing characters below code 33, as every use of the
// account and proxy fields reads it.
QString trimmedText(const QString& text);

// base + path when base is an absolute http or https address with a host; an invalid QUrl
// otherwise (nothing is opened or fetched then). The application host's base ends in "/es/"
// and takes relative paths; the web host's base has no trailing slash and takes paths that
// begin with "/".
QUrl serviceAddress(const QString& base, const QString& path);

// The marker that _setUnlinkBtn hands to TprefsW::_setBtnUnlinkActive: the computer name when
// this computer is linked, "*" when it is not.
QString unlinkMarker(bool deviceLinked, const QString& computerName);

// What the dialog hands back when it closes.
struct DialogOutcome {
    bool accepted = false;  // "Aceptar" (true), "Cancelar" (false); title bar: unchanged
    bool linked = false;    // shown as linked when it closed
    QString username;       // trimmed e-mail
    QString password;       // trimmed password
    bool savePass = true;   // "Guardar contraseña": link this computer as a device
};

enum class Connect {
    Nothing,    // leave the connection as it is
    NoAccount,  // _status_noaccount
    Register,   // _registerApp
    Login,      // _login
};

// Steps 4-9 of btnPrefsClick, in this order: deviceLinked := deviceLinked; stop unless
// savePrefs; when clearDeviceId store "0" under key t; _savePrefs; then connect.
struct CloseActions {
    bool deviceLinked = false;
    bool savePrefs = false;
    bool clearDeviceId = false;
    Connect connect = Connect::Nothing;
};

CloseActions closeActions(const DialogOutcome& outcome, bool sessionOpen);

}  // namespace prefs
