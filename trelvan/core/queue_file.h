#pragma once
// The queue file "trelvan.q": one path per line in queue order, every line (also the last) ended
// by CR LF, UTF-8 without byte-order mark, no header; an empty queue is an empty file. Reading
// splits at CR LF, CR or LF; a final line break adds no empty line.
//
// The file is written atomically (temporary file + rename, synced), so a crash or a power cut
// never leaves a half-written queue file behind; a write that fails (a full disk) leaves the
// earlier file. Between two writes the changes go to a journal beside it (QueueStore,
// queue_store.h).

#include <QString>
#include <QStringList>

namespace trelvan {

inline constexpr QStringView kQueueFileName = u"trelvan.q";
// A queue file larger than this is refused as damaged instead of being read into memory.
inline constexpr qint64 kMaxQueueFileBytes = 256ll * 1024 * 1024;

// <configDir>/trelvan.q
QString queueFilePath(const QString& configDir);

struct QueueFileEncoding {
    QByteArray bytes;
    QStringList unwritable;  // paths holding CR or LF, which a line cannot carry; left out
};
QueueFileEncoding encodeQueueFile(const QStringList& paths);

struct QueueFileRead {
    enum Status {
        Ok,          // every line read
        Missing,     // no queue file: nothing to offer
        Unreadable,  // exists but cannot be read (permissions, a directory, I/O error)
        Damaged,     // some lines were not valid UTF-8 text (or held NUL) and were left out,
                     // or the file is larger than kMaxQueueFileBytes (then no line is read)
    };
    Status status = Missing;
    QStringList paths;  // the readable lines, in file order
    int badLines = 0;   // lines left out
    QString error;      // what went wrong, for the activity log
};
// Decodes the file's bytes; never fails, counts the lines it had to leave out.
QueueFileRead decodeQueueFile(const QByteArray& bytes);
QueueFileRead readQueueFile(const QString& fileName);

struct QueueFileWrite {
    bool ok = false;
    QStringList unwritable;  // paths left out (see QueueFileEncoding)
    QString error;
};
// Replaces the file atomically; on failure (a full disk, a short write) the earlier file stays
// as it was.
QueueFileWrite writeQueueFile(const QString& fileName, const QStringList& paths);

// The lines of `first` in order, then those of `then` that are not among them yet: every path
// once, compared as the file system compares them (the queue's own duplicate rule).
QStringList mergeQueuePaths(const QStringList& first, const QStringList& then);

}  // namespace trelvan
