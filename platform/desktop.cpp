#include "desktop.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace platform {
namespace {
Browser* g_browser = nullptr;
ProcessLauncher* g_launcher = nullptr;
}  // namespace

Browser& Browser::instance() {
    static SystemBrowser system;
    return g_browser ? *g_browser : system;
}
void Browser::setInstance(Browser* browser) { g_browser = browser; }

ProcessLauncher& ProcessLauncher::instance() {
    static SystemLauncher system;
    return g_launcher ? *g_launcher : system;
}
void ProcessLauncher::setInstance(ProcessLauncher* launcher) { g_launcher = launcher; }

bool SystemBrowser::openUrl(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

bool SystemLauncher::startDetached(const QString& program, const QStringList& args) {
    return QProcess::startDetached(program, args);
}

}  // namespace platform
