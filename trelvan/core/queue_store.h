#pragma once
// What the program has taken and not yet finished, kept on disk so that no crash loses it or sends
// it twice: the queue file "trelvan.q" (see queue_file.h) plus an append-only journal beside it,
// "trelvan.qj", which records every change since the queue file was last written.
//
// Journal records, one a line, appended in order:
//     W<crc> <path>\n   the path waits (taken: queued, or handed over and not queued yet)
//     F<crc> <path>\n   the path no longer waits (uploaded, cancelled, refused by the intake)
// <crc> is the CRC-16 (ISO 3309, qChecksum) of the kind letter and the path's UTF-8 bytes, as 4
// lower-case hexadecimal digits. A record that does not end in a line feed or whose CRC does not
// match (a write torn by a crash or a power cut, a damaged sector) is skipped; the others count.
// The file is private (0600) like the queue file.
//
// The paths offered at a start are the queue file's lines with the journal applied: a W record
// adds its path at the end unless it is listed, an F record takes it out. Applying the journal
// again to its own result changes nothing but order, so a crash between the writing of the queue
// file and the emptying of the journal (the compaction) loses nothing either.
//
// Durability: a waiting path is written and synced to the disk before add() returns, so a sender
// can be told its files were taken. A finished path is written at once (a killed process leaves
// it on disk) and synced by a background thread within a second (a power cut in between may
// offer a file that was stored once more, never lose one), so the upload of the next file never
// waits for the disk. The queue file is rewritten (compacted) when the journal has grown as
// large as the list, at the start and at the close: each record costs O(1), the rewrite O(n)
// once per n records.
//
// When a write fails (a full disk, a read-only folder), the list stays whole in memory, every
// later change tries a full rewrite instead of a journal record until one succeeds, and
// unsaved() names the paths taken since that exist nowhere on disk.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "trelvan/core/queue_file.h"

namespace trelvan {

inline constexpr QStringView kQueueJournalName = u"trelvan.qj";

// <configDir>/trelvan.qj
QString queueJournalPath(const QString& configDir);

enum class JournalKind : char { Waiting = 'W', Finished = 'F' };

// One record's bytes.
QByteArray encodeJournalRecord(JournalKind kind, const QString& path);

struct JournalReplay {
    QStringList paths;        // base with the records applied
    int records = 0;          // records applied
    int badRecords = 0;       // records skipped (torn or damaged)
    qsizetype goodBytes = 0;  // bytes up to the end of the last complete line
};
// Applies the journal's bytes to the queue file's lines.
JournalReplay replayJournal(const QStringList& base, QByteArrayView journal);

// The paths a start would offer: the queue file's lines with the journal applied (read only;
// tests and tools read the stored queue this way).
QStringList readStoredQueue(const QString& configDir);

// Whether a path can be stored: a line of the queue file or of the journal cannot hold a line
// break.
bool storablePath(const QString& path);

class QueueStore {
public:
    // Records a file holds at least before the list is rewritten.
    static constexpr qsizetype kMinCompaction = 4096;

    explicit QueueStore(const QString& configDir);
    ~QueueStore();
    QueueStore(const QueueStore&) = delete;
    QueueStore& operator=(const QueueStore&) = delete;

    struct Opened {
        QueueFileRead file;  // the queue file as read
        int badRecords = 0;  // journal records skipped
        QString error;       // the journal or the rewrite could not be read or written
    };
    // Reads the queue file and the journal and, when the journal held records, rewrites the
    // queue file with the result and empties the journal.
    Opened open();

    struct Write {
        bool ok = true;
        QString error;           // the system's text when !ok
        QStringList unwritable;  // paths refused because they hold a line break
    };
    enum class OnFailure { Keep, Forget };
    // Appends the paths not yet listed (synced before it returns). When that fails they stay
    // listed in memory (Keep: unsaved(), written by a later rewrite) or are taken out again
    // (Forget: a hand-over that is refused).
    Write add(const QStringList& paths, OnFailure onFailure = OnFailure::Keep);
    // Takes the listed ones of these paths out (written at once, synced in the background).
    Write remove(const QStringList& paths);
    // Rewrites the queue file with the list and empties the journal.
    Write compact();
    // Compaction is due (the program does it once the current event has been handled).
    bool compactionDue() const { return journalRecords_ >= std::max(kMinCompaction, live_); }
    // The closing sequence: rewrites the queue file, removes the journal once the queue file
    // holds everything, and stops recording (later add/remove calls change nothing).
    Write close();

    QStringList lines() const;
    qsizetype count() const { return live_; }
    bool contains(const QString& path) const { return index_.contains(path); }
    // A write failed and the disk does not hold the whole list.
    bool failing() const { return failing_; }
    // Paths taken since the failure that the disk does not hold, in order.
    QStringList unsaved() const;
    const QString& queueFile() const { return queueFile_; }
    const QString& journalFile() const { return journalFile_; }

private:
    bool appendRecords(const QByteArray& bytes, bool syncNow, QString* error);
    bool record(const QByteArray& records, qsizetype count, bool syncNow, QString* error);
    bool openJournal(QString* error);
    void dropEntry(const QString& path);

    QString queueFile_, journalFile_;
    int fd_ = -1;
    qsizetype journalBytes_ = 0;  // the journal's length up to its last complete record
    qsizetype journalRecords_ = 0;
    QList<QString> entries_;  // in order; an empty string where a path was taken out
    QHash<QString, qsizetype> index_;
    qsizetype live_ = 0;
    bool failing_ = false;
    bool closed_ = false;
    bool queueFileCurrent_ = false;  // the queue file lists exactly the list (no journal)
    QString journalUnreadable_;      // why the journal could not be read at the start
    QSet<QString> unsaved_;
    class Syncer;
    std::unique_ptr<Syncer> syncer_;
};

}  // namespace trelvan
