#pragma once
// A launcher (menu, dock) that starts the program hands it a token that lets the started program
// bring its window to the front. When the program already runs, the later start passes the
// token on over the single-instance channel as one more argument, after the file arguments.
// The later start turns every file argument into an absolute path, so an argument that begins
// with the marker can never be a file.

#include <QString>
#include <QStringList>

namespace trelvan::launchtoken {

inline constexpr QStringView kMarker = u"--activation-token=";

// The argument that carries the token.
QString marker(const QString& token);
// Takes the token arguments out of a list received from a later start; returns the last token
// (empty: none).
QString take(QStringList& arguments);
// Whether a later start brings the window back: it carries a launcher's token and is not a
// close request ("QQQ" first). A terminal started from a launcher keeps the launcher's token in
// its environment, so a close request from there carries a stale one; restoring the window just
// before closing would store the restored state and the next start would show a window that
// lived in the tray.
bool bringsWindowBack(const QString& token, const QStringList& files);

}  // namespace trelvan::launchtoken
