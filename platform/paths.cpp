#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {
QString withSlash(QString dir) {
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}
}  // namespace

QString localAppDataDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString appDataDir() {
    const QString env = qEnvironmentVariable("APPDATA");
    if (!env.isEmpty()) return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString runtimeDir() {
    // A process started outside the desktop session (cron, a print job's post-processing step,
    // su) often has no XDG_RUNTIME_DIR; the user's runtime folder is still /run/user/<uid>, and
    // that is where the programs of the desktop session keep their sockets and locks.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray own = "/run/user/" + QByteArray::number(::geteuid());
        struct stat st {};
        if (::lstat(own.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 0777) == 0700)
            return QString::fromLocal8Bit(own);
    }
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) {
        dir = QDir::tempPath() + u"/velmora-" + QString::number(getuid());
        QDir().mkpath(dir);
    }
    return dir;
}

QString programDir() {
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty()) dir = QDir::currentPath();
    return withSlash(dir);
}

QString localizationDir() {
    const QString own = programDir() + u"localization/";
    if (QFileInfo(own).isDir()) return own;
    const QString installed =
        QDir::cleanPath(programDir() + u"../share/trelvan/localization") + u'/';
    if (QFileInfo(installed).isDir()) return installed;
    const QString libexec =
        QDir::cleanPath(programDir() + u"../../share/trelvan/localization") + u'/';
    if (QFileInfo(libexec).isDir()) return libexec;
    return own;
}

QString languageCodeFromEnglishName(const QString& englishName) {
    if (englishName == u"Spanish") return QStringLiteral("es");
    if (englishName == u"English") return QStringLiteral("en");
    return {};
}

QString detectLanguage() {
    return languageCodeFromEnglishName(QLocale::languageToString(QLocale::system().language()));
}

}  // namespace platform
