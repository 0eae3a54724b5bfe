#pragma once
// The queue file "trelvan.q": one path per line in queue order, every line (also the last) ended
// by CR LF, UTF-8 without byte-order mark, no header; an empty queue is an empty file. Reading
// splits at CR LF, CR or LF; a final line break adds no empty line.
//
// The file is written atomically (temporary file + rename) every time the queue changes, not
// only at a normal close, so a crash or a power cut loses no waiting file and never leaves a
// half-written queue file behind.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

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
// Replaces the file atomically; on failure the earlier file stays as it was.
QueueFileWrite writeQueueFile(const QString& fileName, const QStringList& paths);

// Writes the queue file shortly after each change of the queue (changes that come close
// together are written once) and on request (the closing sequence calls saveNow()).
class QueueFileSaver : public QObject {
    Q_OBJECT
public:
    QueueFileSaver(UploadQueue* queue, const QString& fileName, QObject* parent = nullptr);
    ~QueueFileSaver() override;

    void setDelay(int milliseconds) { timer_.setInterval(milliseconds); }
    // Writes the queue now (a pending delayed write is done by this one).
    QueueFileWrite saveNow();
    bool pending() const { return timer_.isActive(); }
    const QString& fileName() const { return fileName_; }

Q_SIGNALS:
    // A write failed or had to leave paths out; the message is for the activity log.
    void saveProblem(const QString& message);

private:
    QPointer<UploadQueue> queue_;
    QString fileName_;
    QTimer timer_;
};

}  // namespace trelvan
