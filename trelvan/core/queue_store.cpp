#include "trelvan/core/queue_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace trelvan {

namespace {

constexpr qsizetype kRecordHead = 6;  // kind letter, 4 CRC digits, a space

quint16 recordCrc(char kind, QByteArrayView path) {
    QByteArray bytes;
    bytes.reserve(path.size() + 1);
    bytes += kind;
    bytes += path;
    return qChecksum(bytes, Qt::ChecksumIso3309);
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The journal's bytes; empty when it is missing. Anything else that keeps it from being read is
// an error: its records might be needed.
bool readJournal(const QString& fileName, QByteArray* bytes, QString* error) {
    QFile file(fileName);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.size() > kMaxQueueFileBytes) {
        *error = QStringLiteral("journal too large (%1 bytes)").arg(file.size());
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

QString queueJournalPath(const QString& configDir) {
    return QDir(configDir).filePath(kQueueJournalName.toString());
}

bool storablePath(const QString& path) {
    return !path.isEmpty() && !path.contains(u'\n') && !path.contains(u'\r');
}

QByteArray encodeJournalRecord(JournalKind kind, const QString& path) {
    const QByteArray utf8 = path.toUtf8();
    const char letter = char(kind);
    QByteArray record;
    record.reserve(utf8.size() + kRecordHead + 1);
    record += letter;
    record += QByteArray::number(recordCrc(letter, utf8), 16).rightJustified(4, '0');
    record += ' ';
    record += utf8;
    record += '\n';
    return record;
}

JournalReplay replayJournal(const QStringList& base, QByteArrayView journal) {
    JournalReplay out;
    // An ordered list with holes and an index, so that each record costs O(1).
    QList<QString> entries = base;
    QHash<QString, qsizetype> index;
    index.reserve(base.size());
    for (qsizetype i = 0; i < entries.size(); ++i) index.insert(entries[i], i);
    qsizetype pos = 0;
    while (pos < journal.size()) {
        const qsizetype end = journal.indexOf('\n', pos);
        if (end < 0) {  // a torn last record
            ++out.badRecords;
            break;
        }
        const QByteArrayView line = journal.sliced(pos, end - pos);
        pos = end + 1;
        out.goodBytes = pos;
        bool ok = line.size() > kRecordHead && line[kRecordHead - 1] == ' ' &&
                  (line[0] == char(JournalKind::Waiting) || line[0] == char(JournalKind::Finished));
        const QByteArrayView pathBytes = ok ? line.sliced(kRecordHead) : QByteArrayView();
        if (ok) {
            const quint16 crc = line.sliced(1, 4).toByteArray().toUShort(&ok, 16);
            ok = ok && crc == recordCrc(line[0], pathBytes) && !pathBytes.contains('\r') &&
                 !pathBytes.contains('\0');
        }
        QString path;
        if (ok) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            path = utf8.decode(pathBytes);
            ok = !utf8.hasError();
        }
        if (!ok) {
            ++out.badRecords;
            continue;
        }
        ++out.records;
        if (line[0] == char(JournalKind::Waiting)) {
            if (index.contains(path)) continue;
            index.insert(path, entries.size());
            entries.append(path);
        } else if (const auto it = index.constFind(path); it != index.cend()) {
            entries[*it] = QString();
            index.erase(it);
        }
    }
    out.paths.reserve(index.size());
    for (QString& path : entries)
        if (!path.isEmpty()) out.paths.append(std::move(path));
    return out;
}

QStringList readStoredQueue(const QString& configDir) {
    const QueueFileRead file = readQueueFile(queueFilePath(configDir));
    QByteArray journal;
    QString error;
    readJournal(queueJournalPath(configDir), &journal, &error);
    return replayJournal(file.paths, journal).paths;
}

// Syncs the journal's finished-file records off the caller's thread, at most once a second:
// requests made meanwhile are served by the next sync.
class QueueStore::Syncer {
public:
    static constexpr std::chrono::milliseconds kSyncDelay{1000};

    Syncer() : thread_([this] { run(); }) {}
    ~Syncer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    // Syncs fd soon. The caller keeps fd open until detach().
    void request(int fd) {
        {
            std::lock_guard lock(mutex_);
            fd_ = fd;
            wanted_ = true;
        }
        wake_.notify_one();
    }
    // Waits for a running sync, forgets the descriptor (the caller closes it).
    void detach() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return !busy_; });
        wanted_ = false;
        fd_ = -1;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || wanted_; });
            // The records of a second go to the disk together: a sync for every file would
            // make the next record's write wait for the disk (its page is being written back).
            wake_.wait_for(lock, kSyncDelay, [this] { return stop_; });
            if (wanted_ && fd_ >= 0) {
                wanted_ = false;
                busy_ = true;
                const int fd = fd_;
                lock.unlock();
                ::fdatasync(fd);
                lock.lock();
                busy_ = false;
                done_.notify_all();
            }
            if (stop_) return;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    int fd_ = -1;
    bool wanted_ = false, busy_ = false, stop_ = false;
    std::thread thread_;
};

QueueStore::QueueStore(const QString& configDir)
    : queueFile_(queueFilePath(configDir)), journalFile_(queueJournalPath(configDir)) {}

QueueStore::~QueueStore() {
    if (syncer_) syncer_->detach();
    syncer_.reset();
    if (fd_ >= 0) {
        ::fdatasync(fd_);
        ::close(fd_);
    }
}

QueueStore::Opened QueueStore::open() {
    Opened opened;
    opened.file = readQueueFile(queueFile_);
    // A queue file that an older version made readable by others is tightened.
    if (opened.file.status != QueueFileRead::Missing)
        QFile::setPermissions(queueFile_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray journal;
    const bool journalRead = readJournal(journalFile_, &journal, &opened.error);
    const JournalReplay replay = replayJournal(opened.file.paths, journal);
    opened.badRecords = replay.badRecords;
    entries_ = replay.paths;
    index_.clear();
    index_.reserve(entries_.size());
    for (qsizetype i = 0; i < entries_.size(); ++i) index_.insert(entries_[i], i);
    live_ = entries_.size();
    journalBytes_ = replay.goodBytes;
    journalRecords_ = replay.records + replay.badRecords;
    if (!journalRead) {
        // The journal is kept as it is for a later start: nothing is written this run.
        failing_ = true;
        journalUnreadable_ = opened.error;
        return opened;
    }
    if (!journal.isEmpty()) {
        const Write written = compact();
        if (!written.ok) opened.error = written.error;
    }
    queueFileCurrent_ = journalBytes_ == 0 && opened.file.status == QueueFileRead::Ok;
    return opened;
}

bool QueueStore::openJournal(QString* error) {
    if (fd_ >= 0) return true;
    const QByteArray name = QFile::encodeName(journalFile_);
    fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        *error = systemError();
        return false;
    }
    ::fchmod(fd_, 0600);  // a journal made readable by others is tightened
    // A torn record at the end is cut off, so that the next one starts on a line of its own.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 ||
        (st.st_size != journalBytes_ && ::ftruncate(fd_, journalBytes_) != 0) ||
        ::lseek(fd_, journalBytes_, SEEK_SET) < 0) {
        *error = systemError();
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (!syncer_) syncer_ = std::make_unique<Syncer>();
    return true;
}

bool QueueStore::appendRecords(const QByteArray& bytes, bool syncNow, QString* error) {
    if (!openJournal(error)) return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = n < 0 ? systemError() : QStringLiteral("short write");
            break;
        }
        done += n;
    }
    if (done == bytes.size() && (!syncNow || ::fdatasync(fd_) == 0 || errno == EINVAL)) {
        journalBytes_ += bytes.size();
        queueFileCurrent_ = false;
        if (!syncNow) syncer_->request(fd_);
        return true;
    }
    if (error->isEmpty()) *error = systemError();
    // Whatever part reached the file is cut off again; where even that fails the descriptor is
    // dropped, and the next opening cuts it.
    if (::ftruncate(fd_, journalBytes_) != 0 || ::lseek(fd_, journalBytes_, SEEK_SET) < 0) {
        syncer_->detach();
        ::close(fd_);
        fd_ = -1;
    }
    return false;
}

QueueStore::Write QueueStore::add(const QStringList& paths, OnFailure onFailure) {
    Write result;
    if (closed_) return result;
    QByteArray records;
    QStringList added;
    for (const QString& path : paths) {
        if (!storablePath(path)) {
            if (!path.isEmpty()) result.unwritable.append(path);
            continue;
        }
        if (index_.contains(path)) continue;
        index_.insert(path, entries_.size());
        entries_.append(path);
        ++live_;
        added.append(path);
        if (!failing_) records += encodeJournalRecord(JournalKind::Waiting, path);
    }
    if (added.isEmpty()) return result;
    if (record(records, added.size(), true, &result.error)) return result;
    result.ok = false;
    for (const QString& path : std::as_const(added)) {
        if (onFailure == OnFailure::Forget)
            dropEntry(path);
        else
            unsaved_.insert(path);
    }
    return result;
}

void QueueStore::dropEntry(const QString& path) {
    const auto it = index_.constFind(path);
    entries_[*it] = QString();
    index_.erase(it);
    --live_;
    unsaved_.remove(path);
    // The holes are squeezed out once they outnumber the paths.
    if (entries_.size() > 2 * live_ + 1024) entries_ = lines();
    if (entries_.size() != live_) return;
    for (qsizetype i = 0; i < entries_.size(); ++i) index_[entries_[i]] = i;
}

QueueStore::Write QueueStore::remove(const QStringList& paths) {
    Write result;
    if (closed_) return result;
    QByteArray records;
    qsizetype count = 0;
    for (const QString& path : paths) {
        if (!index_.contains(path)) continue;
        dropEntry(path);
        ++count;
        if (!failing_) records += encodeJournalRecord(JournalKind::Finished, path);
    }
    if (count == 0) return result;
    if (record(records, count, false, &result.error)) return result;
    result.ok = false;
    return result;
}

// Appends a change's records to the journal; while writing fails, a whole rewrite stands in.
bool QueueStore::record(const QByteArray& records, qsizetype count, bool syncNow, QString* error) {
    if (!failing_) {
        if (appendRecords(records, syncNow, error)) {
            journalRecords_ += count;
            return true;
        }
        failing_ = true;
        return false;
    }
    const Write rewritten = compact();
    if (rewritten.ok) return true;
    *error = rewritten.error;
    return false;
}

QueueStore::Write QueueStore::compact() {
    Write result;
    if (!journalUnreadable_.isEmpty()) {
        result.ok = false;
        result.error = journalFile_ + QStringLiteral(": ") + journalUnreadable_;
        return result;
    }
    const QueueFileWrite written = writeQueueFile(queueFile_, lines());
    if (!written.ok) {
        result.ok = false;
        result.error = written.error;
        failing_ = true;
        return result;
    }
    // The queue file holds everything now: the journal starts again empty.
    QString error;
    if (!openJournal(&error) || ::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) {
        if (error.isEmpty()) error = systemError();
        // Its records, applied again to the new queue file, change nothing: not an error for the
        // list, but the journal cannot be used until it has been emptied.
        result.ok = false;
        result.error = error;
        failing_ = true;
        unsaved_.clear();
        return result;
    }
    journalBytes_ = 0;
    journalRecords_ = 0;
    queueFileCurrent_ = true;
    failing_ = false;
    unsaved_.clear();
    return result;
}

QueueStore::Write QueueStore::close() {
    if (closed_) return {};
    // A queue file that holds everything already is left as it is.
    const Write written = queueFileCurrent_ && !failing_ ? Write{} : compact();
    closed_ = true;
    if (syncer_) syncer_->detach();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (journalBytes_ == 0 && journalUnreadable_.isEmpty()) QFile::remove(journalFile_);
    return written;
}

QStringList QueueStore::lines() const {
    QStringList out;
    out.reserve(live_);
    for (const QString& path : entries_)
        if (!path.isEmpty()) out.append(path);
    return out;
}

QStringList QueueStore::unsaved() const {
    QStringList out;
    for (const QString& path : entries_)
        if (!path.isEmpty() && unsaved_.contains(path)) out.append(path);
    return out;
}

}  // namespace trelvan
