#pragma once
// The queue file "trelvan.q": one path per line in queue order, every line (also the last) ended
// by CR LF, UTF-8 without byte-order mark, no header; an empty queue is an empty file. Reading
// splits at CR LF, CR or LF; a final line break adds no empty line.
//
// The file is written atomically (temporary file + rename) whenever the queue gains files, not
// only at a normal close, so a crash or a power cut loses no waiting file and never leaves a
// half-written queue file behind; a write that fails (a full disk) leaves the earlier file.
// Files leaving the head of the queue (uploaded, cancelled) are taken out of the file in groups
// (see QueueFileSaver): after a crash the file may still list some that had already been
// stored, never one less than was waiting.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace trelvan {

class UploadQueue;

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

// Keeps the queue file in step with the queue. Every write is a whole file, whose cost grows with
// the queue, so the saver distinguishes two kinds of change:
//  - files added (or the queue cleared, or the kept lines changed: schedule()) are written after
//    the delay (0 in the program: once the current event has been handled), since a waiting file
//    must never be missing from the file;
//  - files leaving the head are written in groups: once those not yet written reach 1/64 of the
//    files that remain (so each write of the remaining lines is paid by as many removals, and a
//    short queue is written at every removal), or at the latest after the removal delay (1 s,
//    stretched to 50 times the duration of the last write, so that writing never takes more
//    than about 2% of the time) counted from the oldest removal not yet written. Removals are
//    never written sooner than the removal interval (200 ms) after the previous write: each
//    write ends with a flush to the disk, whose fixed cost would otherwise be paid for every
//    file at the end of a batch of small files.
// saveNow() (the closing sequence, and the destructor) writes whatever is pending.
class QueueFileSaver : public QObject {
    Q_OBJECT
public:
    // Removals not yet written are written once unwritten * kRemovalFraction >= remaining.
    static constexpr qsizetype kRemovalFraction = 64;
    // Whether `unwritten` removals are due for writing while `remaining` files stay queued.
    static bool removalsDue(qsizetype unwritten, qsizetype remaining) {
        return unwritten > 0 && unwritten * kRemovalFraction >= remaining;
    }

    QueueFileSaver(UploadQueue* queue, const QString& fileName, QObject* parent = nullptr);
    ~QueueFileSaver() override;

    void setDelay(int milliseconds) { timer_.setInterval(milliseconds); }
    // The longest time a removal waits for its write (before stretching; see above).
    void setRemovalDelay(int milliseconds) { removalDelay_ = milliseconds; }
    // The shortest time between a write and the next write of removals.
    void setRemovalInterval(int milliseconds) { removalInterval_ = milliseconds; }
    // Lines the file keeps besides the queue, asked for at every write: they come first, the
    // queue's paths that are not among them follow.
    void setKeptLines(std::function<QStringList()> kept) { kept_ = std::move(kept); }
    // Lines the file keeps after the queue's paths (paths handed over and not yet queued: they
    // came after what the queue holds), asked for at every write.
    void setLaterLines(std::function<QStringList()> later) { later_ = std::move(later); }
    // Asks for a write after the delay, as an addition to the queue does.
    void schedule() { timer_.start(); }
    // Writes the file now (a pending write is done by this one).
    QueueFileWrite saveNow();
    bool pending() const { return timer_.isActive() || removalTimer_.isActive(); }
    // Removals from the head that the file does not show yet.
    qsizetype unwrittenRemovals() const { return unwrittenRemovals_; }
    const QString& fileName() const { return fileName_; }

Q_SIGNALS:
    // The file could not be written (reason: the system's text); the earlier file stays.
    void saveFailed(const QString& fileName, const QString& reason);
    // A path that a line cannot carry (it holds a line break) was left out of the file.
    void pathLeftOut(const QString& path);

private:
    void headRemoved(qsizetype count);

    QPointer<UploadQueue> queue_;
    QString fileName_;
    std::function<QStringList()> kept_;
    std::function<QStringList()> later_;
    QTimer timer_;
    QTimer removalTimer_;
    int removalDelay_ = 1000;
    int removalInterval_ = 200;
    QElapsedTimer lastWrite_;
    qsizetype unwrittenRemovals_ = 0;
    qint64 lastWriteMs_ = 0;
};

}  // namespace trelvan
