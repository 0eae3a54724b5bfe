#pragma once
// Starting trelvan with the desktop session: the package ships a desktop entry for the
// autostart folder (share/trelvan/autostart/); turning the option on copies it to
// $XDG_CONFIG_HOME/autostart/, turning it off removes that copy.

#include <QString>

namespace trelvan::autostart {

// $XDG_CONFIG_HOME/autostart/es.velmora.Trelvan.desktop.
QString entryPath();
// Whether the session will start trelvan: the entry is there and not switched off in it.
bool isOn();
// Writes or removes the entry. On failure returns false and says why in *error (the entry is
// then left as it was).
bool setOn(bool on, QString* error = nullptr);
// The entry as it is written: the shipped one (the installed copy when there is one, else the
// built-in copy); it starts this program file by its full path when "trelvan" on the PATH is
// another program or none.
QByteArray entryText();

}  // namespace trelvan::autostart
