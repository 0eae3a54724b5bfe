#pragma once
// Launch tokens: what a launcher (menu, dock) gives a program it starts so that the program's
// window may take the focus: XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID (startup
// notification) on X11.

#include <QString>

class QWidget;

namespace platform {

// The token this process was started with; empty when none.
QString launchToken();

// Shows, raises and activates window on behalf of the launch that carried token. On X11 the
// window gets the launch's startup id (_NET_STARTUP_ID), is activated with the launch's time
// and the launcher's busy feedback is ended ("remove" message); on Wayland the token is left
// where Qt's window activation looks for it.
void activateWithToken(QWidget* window, const QString& token);

}  // namespace platform
