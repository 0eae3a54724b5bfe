#pragma once
// The file the intake took in, and whether the file an upload reads is still that file.
//
// The intake records what each queued path named when it was taken: device, inode, size,
// modification time and whether it was a regular file. The upload opens the path without
// following a final link and compares the open file with that record, and at the end of the
// transfer compares the open file (and what the path names by then) with what it opened. A file
// swapped for another one (a link planted in a shared folder, a file moved over it) is never
// sent; a file rewritten while it was being sent is never stored half old, half new.

#include <sys/stat.h>

#include <QString>
#include <QtGlobal>

namespace trelvan {

struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;  // modification time, nanoseconds since the epoch
    bool regular = false;

    // False for an entry made without looking at the file (nothing to compare with).
    bool known() const { return device != 0 || inode != 0; }
    bool sameFile(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }

    static FileIdentity of(const struct stat& st);
    // What `path` names, the final link not followed (a link is not a regular file); an
    // unknown identity when it names nothing.
    static FileIdentity ofPath(const QString& path);
};

enum class FileCheck {
    Same,        // the file taken in, unchanged
    NotRegular,  // the path names a link, a directory, a device, a pipe...
    Replaced,    // another file than the one taken in
    Changed,     // the file itself was written while it was sent
};

// At the open: `taken` is the intake's record (unknown: any regular file will do), `opened`
// the open file's.
FileCheck checkAtOpen(const FileIdentity& taken, const FileIdentity& opened);
// At the end of the transfer: `opened` as read at the open, `now` the open file read again,
// `named` what the path names by now (not following a final link).
FileCheck checkAtEnd(const FileIdentity& opened, const FileIdentity& now,
                     const FileIdentity& named);
// Whether an upload that failed the check is offered again: a file that changed while it was
// sent may be whole by the next try; another file in its place never becomes the one taken in.
bool offeredAgain(FileCheck check);

}  // namespace trelvan
