#include "paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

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

namespace {
// A runtime folder must be a folder of this user that nobody else can write to; one that
// others can only read or enter (made by an older version under a loose umask) is tightened.
// The last component is not followed, so a link planted in its place is refused.
bool usableRuntimeDir(const QString& dir) {
    const int fd =
        ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                    (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
                    ((st.st_mode & 077) == 0 || ::fchmod(fd, st.st_mode & 0700) == 0);
    ::close(fd);
    return ok;
}
}  // namespace

QString runtimeDir() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty()) {
        if (usableRuntimeDir(xdg)) return xdg;
        qWarning("XDG_RUNTIME_DIR %s is not a private folder of this user: not used",
                 qUtf8Printable(xdg));
    } else {
        // A process started outside the desktop session (cron, a print job's post-processing
        // step, su) often has no XDG_RUNTIME_DIR; the user's runtime folder is still
        // /run/user/<uid>, and that is where the programs of the desktop session keep their
        // sockets and locks.
        const QString own = u"/run/user/" + QString::number(::geteuid());
        if (usableRuntimeDir(own)) return own;
    }
    const QString dir = QDir::tempPath() + u"/velmora-" + QString::number(::geteuid());
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    if (usableRuntimeDir(dir)) return dir;
    qWarning("%s belongs to another user or is open to others: no runtime folder",
             qUtf8Printable(dir));
    return {};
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
