/*
 * Decides the steps around an installation from plain values: an AttemptEnd selects the window's
 * look and the files to delete, and the lock state with the elapsed time selects waiting or
 * installing. Only packageManagerBusy() touches the system; it turns lock file paths into device
 * and inode numbers and leaves the matching to lockHeld(). No state is kept between calls.
 */
#include "vlx/update_flow.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QFile>

#include "vlx/vlx_texts.h"

namespace vlx {

WindowLook lookAfter(AttemptEnd end) {
    switch (end) {
        case AttemptEnd::Cancelled:
            return {};
        case AttemptEnd::NoNewerVersion:
            // The two false values are withBuild and updateEnabled: no build number follows the
            // text and no new attempt is offered.
            return {&texts::no_hay_actualizaciones_disponibles, false, false};
        case AttemptEnd::DownloadFailed:
            return {&texts::descarga_fallida};
        case AttemptEnd::Refused:
            return {&texts::version_rechazada};
        case AttemptEnd::InstallFailed:
            return {&texts::instalacion_fallida};
        case AttemptEnd::Installed:
        case AttemptEnd::InstallerStarted:
            break;  // the window closes
    }
    return {};
}

AfterInstall afterInstall(bool package, bool documentAsksRestart) {
    Q_UNUSED(documentAsksRestart);  // a package replaces the running program either way
    return package ? AfterInstall::RestartTrelvan : AfterInstall::LeaveTrelvan;
}

QStringList downloadsToRemove(const QStringList& files, const QString& current, AttemptEnd end) {
    switch (end) {
        case AttemptEnd::Installed:
            return files;
        case AttemptEnd::InstallerStarted: {
            QStringList earlier = files;
            earlier.removeAll(current);
            return earlier;
        }
        case AttemptEnd::NoNewerVersion:
            return {};  // nothing was downloaded
        case AttemptEnd::Cancelled:
        case AttemptEnd::DownloadFailed:
        case AttemptEnd::Refused:
        case AttemptEnd::InstallFailed:
            break;
    }
    // The membership test keeps out a name that has no file yet, as when the download failed
    // before writing anything.
    return files.contains(current) ? QStringList{current} : QStringList{};
}

LockWait lockWaitStep(bool locksHeld, qint64 waitedMs, qint64 limitMs) {
    // Reaching the limit ends the wait: with limitMs 1000, 999 ms still waits and 1000 installs,
    // held locks or not.
    return locksHeld && waitedMs < limitMs ? LockWait::Wait : LockWait::Install;
}

bool lockHeld(const QByteArray& lockTable, const QList<FileIdentity>& files) {
    // "1: POSIX  ADVISORY  WRITE 1234 fe:00:408225 0 EOF": the device in hexadecimal major and
    // minor, the inode in decimal. "1: -> POSIX ..." is a process waiting for that lock.
    for (const QByteArray& line : lockTable.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) == "->") continue;
        const QList<QByteArray> id = fields.at(5).split(':');
        if (id.size() != 3) continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        // With fe:00:408225 this gives major 254, minor 0 and inode 408225; a part that does not
        // parse leaves its flag false and the line is passed over.
        const FileIdentity locked{id.at(0).toUInt(&ok1, 16), id.at(1).toUInt(&ok2, 16),
                                  id.at(2).toULongLong(&ok3, 10)};
        if (ok1 && ok2 && ok3 && files.contains(locked)) return true;
    }
    return false;
}

QStringList packageManagerLocks() {
    return {QStringLiteral("/var/lib/dpkg/lock-frontend"), QStringLiteral("/var/lib/dpkg/lock"),
            QStringLiteral("/var/cache/apt/archives/lock")};
}

bool packageManagerBusy(const QStringList& lockFiles) {
    QList<FileIdentity> files;
    for (const QString& path : lockFiles) {
        struct stat st;
        // stat needs no read permission on the lock file itself, so an ordinary user can identify
        // root's files.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            files.append({::major(st.st_dev), ::minor(st.st_dev), quint64(st.st_ino)});
    }
    if (files.isEmpty()) return false;
    QFile table(QStringLiteral("/proc/locks"));
    // /proc files report no size: read to the end.
    if (!table.open(QIODevice::ReadOnly)) return false;
    return lockHeld(table.readAll(), files);
}

}  // namespace vlx
