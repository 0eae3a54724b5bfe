/*
 * Gives callers one browser and one process launcher: instance() returns the object set by
 * setInstance(), or else a system one built on first use, which passes the work to Qt. Setting
 * nullptr brings the system one back.
 */
#include "desktop.h"

#include <QDesktopServices>
#include <QProcess>
#include <QTextDocument>
#include <QUrl>

namespace platform {

QString plainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}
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

int SystemLauncher::run(const QString& program, const QStringList& args, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A program that reads its standard input gets end of file at once instead of waiting for
    // input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    // The -1 means no time limit, so the calling thread is held until the program ends.
    const bool started = process.waitForStarted(-1);
    if (started) process.waitForFinished(-1);
    if (output) {
        *output = QString::fromLocal8Bit(process.readAll());
        // What a crashed program printed is kept, and the reason follows on a line of its own.
        if (!started || process.exitStatus() != QProcess::NormalExit) {
            if (!output->isEmpty() && !output->endsWith(u'\n')) *output += u'\n';
            *output += process.errorString();
        }
    }
    if (!started || process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
}

}  // namespace platform
