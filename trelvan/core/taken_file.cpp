/*
 * Turns stat results into plain records and compares them at the open and at the end of a
 * transfer. Device and inode alone decide whether two records are one file. Size and time count
 * only at the end, between two readings of the open file.
 */
#include "trelvan/core/taken_file.h"

#include <QFile>

namespace trelvan {

FileIdentity FileIdentity::of(const struct stat& st) {
    FileIdentity id;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    id.regular = S_ISREG(st.st_mode);
    return id;
}

FileIdentity FileIdentity::ofPath(const QString& path) {
    // A failed lstat gives the same default record as an empty path, so known() is false for both.
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return of(st);
}

FileCheck checkAtOpen(const FileIdentity& taken, const FileIdentity& opened) {
    if (!opened.regular) return FileCheck::NotRegular;
    if (taken.known() && !taken.sameFile(opened)) return FileCheck::Replaced;
    return FileCheck::Same;
}

FileCheck checkAtEnd(const FileIdentity& opened, const FileIdentity& now,
                     const FileIdentity& named) {
    if (!now.sameFile(opened)) return FileCheck::Replaced;  // cannot happen to an open file
    // Tested before the name, so a file both rewritten and replaced gives Changed.
    if (now.size != opened.size || now.modifiedNs != opened.modifiedNs) return FileCheck::Changed;
    if (!named.sameFile(opened)) return FileCheck::Replaced;
    if (!named.regular) return FileCheck::NotRegular;
    return FileCheck::Same;
}

bool offeredAgain(FileCheck check) { return check == FileCheck::Changed; }

}  // namespace trelvan
