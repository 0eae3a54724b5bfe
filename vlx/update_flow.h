#pragma once
// What the updater does after a download: the window's look once an attempt has ended, whether
// trelvan is restarted, whether the package manager is waited for, which downloads go. Plain
// functions of values, no widget (table-tested in tests/vlx/test_update_flow.cpp).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "i18n/catalogue.h"

namespace vlx {

// How an attempt ("Actualizar") ended.
enum class AttemptEnd {
    Cancelled,         // the user cancelled the download or the wait for the package manager
    NoNewerVersion,    // the version question, asked again, found nothing newer
    DownloadFailed,    // the engine's error (change log, address, folder, transfer)
    Refused,           // the signature check refused the installer
    InstallFailed,     // the package manager refused or failed
    Installed,         // the package manager installed the package
    InstallerStarted,  // a program installer was started
};

// The window after an attempt that leaves it open. state: the text of Label5 that says what
// happened, followed by the newest build when withBuild; nullptr puts back "Nueva versión
// disponible: v…".
struct WindowLook {
    const i18n::Text* state = nullptr;
    bool withBuild = true;
    bool updateEnabled = true;  // "Actualizar": a new attempt downloads again
    bool progressVisible = false;
    bool downloading = false;  // "Cancelar" asks about a running download; else it closes
};
WindowLook lookAfter(AttemptEnd end);

// Whether the running trelvan is closed and the new build started after an installation. A
// package replaces the running program's files, so the new build is started whatever the
// update document's `restart` says; a program installer takes care of that itself.
enum class AfterInstall { LeaveTrelvan, RestartTrelvan };
AfterInstall afterInstall(bool package, bool documentAsksRestart);

// The downloads of the updates folder to delete once an attempt has ended. files: the file names
// in the folder; current: the name of this attempt's download. A download that is not installed
// goes at once (a new attempt downloads again); a successful installation takes the earlier
// downloads with it, and the installed package too; a started program installer keeps its file.
QStringList downloadsToRemove(const QStringList& files, const QString& current, AttemptEnd end);

// Waiting for the package manager: install when its locks are free or when the wait has lasted
// limitMs (the package manager then reports the busy lock itself).
enum class LockWait { Install, Wait };
LockWait lockWaitStep(bool locksHeld, qint64 waitedMs, qint64 limitMs);

// A file's identity as the kernel's lock table names it: device major and minor, inode.
struct FileIdentity {
    quint32 major = 0;
    quint32 minor = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
// Whether the lock table (the text of /proc/locks) lists a lock held on one of those files;
// waiting requests ("->" lines) hold nothing.
bool lockHeld(const QByteArray& lockTable, const QList<FileIdentity>& files);

// The package manager's lock files (dpkg's and apt's), which another installation holds.
QStringList packageManagerLocks();
// Whether some process holds a lock on one of those files (read from /proc/locks, which any user
// may read, while the lock files themselves are root's). A missing file holds no lock.
bool packageManagerBusy(const QStringList& lockFiles);

}  // namespace vlx
