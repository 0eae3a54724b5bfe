// A second start of the program and the command line.

#include "trelvan/main_window.h"

void TTrvW::uInstanceOtherInstance(const QStringList& parameters) {
    windowRestored = false;
    if (parameters.isEmpty()) return;
    argList = parameters;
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
