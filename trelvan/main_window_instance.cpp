// A second start of the program and the command line.

#include "trelvan/main_window.h"

#include "platform/window_activation.h"
#include "trelvan/core/launch_token.h"

void TTrvW::uInstanceOtherInstance(const QStringList& parameters) {
    windowRestored = false;
    // A start from the desktop's menu or dock carries the launcher's token: the user asked for
    // the program, so its window comes back and takes the focus. Without one (and without
    // files) a later start has no visible effect.
    QStringList files = parameters;
    const QString token = trelvan::launchtoken::take(files);
    if (!token.isEmpty() && !closing_) {
        _restoreApp();
        platform::activateWithToken(this, token);
        Q_EMIT activatedByLauncher(token);
    }
    if (files.isEmpty()) return;
    argList = files;
    _checkCommandLineParamenters();
}

void TTrvW::_checkCommandLineParams(const QStringList& programArgs) {
    if (programArgs.isEmpty()) return;
    argList = programArgs;
    _checkCommandLineParamenters();
}

void TTrvW::_checkCommandLineParamenters() {
    if (!argList.isEmpty() && argList.first() == u"QQQ") {
        _closeAllApp();
        return;
    }
    if ((windowState() & Qt::WindowMinimized) && !windowRestored) _restoreApp();
    if (isVisible()) {
        raise();
        activateWindow();
    }
    if (sessionOpen) {
        const QStringList paths = argList;
        for (const QString& path : paths) {
            if (!path.isEmpty()) _uploadDraggedFile(path);
        }
    } else {
        argsPending = true;
    }
}
