#include "trelvan/core/file_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <liburing.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "trelvan/core/name_order.h"

namespace trelvan {

namespace {

constexpr qsizetype kProgressStep = 512;

// A directory the walk has listed.
struct DirRecord {
    QByteArray nativePath;  // ends with '/'
    QString path;           // ends with '/'
    bool root = false;
};

// Up to kSizeChunk files of one directory, in name order. The walk fills the names; a helper
// reads the sizes and makes the entries.
struct Chunk {
    const DirRecord* dir = nullptr;
    std::string names;             // native names, each ended by '\0'
    std::vector<uint32_t> starts;  // where each name begins in `names`
    std::vector<bool> links;       // the file is a symbolic link: counts only if it names a file
    qsizetype listed = 0;          // names listed; set when the chunk goes to the helpers
    // Where the chunk's entries begin in the search's result (its files in search order), once
    // the walk is over.
    qsizetype offset = 0;
    // The helper writes the entry of the i-th name to slots[i]: in the search's result when the
    // chunk's place in it was known before a helper took the chunk, else in `entries`. A name
    // that is not (or no longer) a regular file leaves its slot empty (null path).
    Tfile* slots = nullptr;
    QList<Tfile> entries;
    qsizetype made = 0;  // slots filled

    qsizetype size() const { return qsizetype(starts.size()); }
};

// Chunks listed by the walk and waiting for their sizes. The walk adds, the helpers (and at the
// end the walking thread too) take.
class WorkQueue {
public:
    void push(Chunk* chunk) {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(chunk);
        }
        ready_.notify_one();
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }
    // Every chunk no helper has taken yet is to write its entries straight into `result`, at
    // its offset.
    void placeWaiting(Tfile* result) {
        std::lock_guard lock(mutex_);
        for (size_t i = next_; i < pending_.size(); ++i)
            pending_[i]->slots = result + pending_[i]->offset;
    }
    // The next chunk; nullptr once the walk is over and nothing is left.
    Chunk* take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return next_ < pending_.size() || closed_; });
        return next_ < pending_.size() ? pending_[next_++] : nullptr;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Chunk*> pending_;
    size_t next_ = 0;
    bool closed_ = false;
};

// Identity (type, size, device, inode, modification time) of `name` in the directory `fd`, a
// final link not followed; false when it cannot be read. Only those are asked for, so the file
// system need not fill in anything else.
FileIdentity identityOf(const struct statx& stx) {
    FileIdentity id;
    id.device = quint64(makedev(stx.stx_dev_major, stx.stx_dev_minor));
    id.inode = quint64(stx.stx_ino);
    id.size = qint64(stx.stx_size);
    id.modifiedNs = qint64(stx.stx_mtime.tv_sec) * 1000000000 + qint64(stx.stx_mtime.tv_nsec);
    id.regular = S_ISREG(stx.stx_mode);
    return id;
}
constexpr unsigned kIdentityMask = STATX_TYPE | STATX_SIZE | STATX_INO | STATX_MTIME;

bool identityAt(int fd, const char* name, FileIdentity* identity) {
    static std::atomic_bool noStatx{false};
    if (!noStatx.load(std::memory_order_relaxed)) {
        struct statx stx {};
        if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kIdentityMask, &stx) == 0) {
            *identity = identityOf(stx);
            return true;
        }
        if (errno != ENOSYS) return false;
        noStatx = true;  // a kernel or sandbox without statx: the classic call does the same
    }
    struct stat st {};
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    *identity = FileIdentity::of(st);
    return true;
}

// Where a directory intake may follow a link: the dropped tree, by its path as given and as
// the system resolves it. A link is taken only when it is this user's own and names a regular
// file inside the tree; the entry is then that file, under its path in the tree (the upload
// never follows a link). Links to anything outside the tree, and links other users made (in a
// shared folder anyone may plant one to a file only the dropping user can read), are skipped.
struct LinkScope {
    QString rootPath;     // as given, ends with '/'
    QByteArray rootReal;  // resolved, ends with '/'
    std::atomic<qsizetype> taken{0};
};

bool takeLink(int fd, const DirRecord& dir, const char* name, LinkScope& scope, Tfile& entry) {
    struct stat linkStat {};
    if (scope.rootReal.isEmpty() || ::fstatat(fd, name, &linkStat, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(linkStat.st_mode) || linkStat.st_uid != ::geteuid())
        return false;
    const QByteArray linkPath = dir.nativePath + name;
    char* real = ::realpath(linkPath.constData(), nullptr);
    if (!real) return false;
    const QByteArray target(real);
    ::free(real);
    struct stat st {};
    if (!target.startsWith(scope.rootReal) || ::lstat(target.constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    entry.path = scope.rootPath + QString::fromUtf8(target.mid(scope.rootReal.size()));
    entry.name = Tfile::nameOf(entry.path);
    entry.size = qint64(st.st_size);
    entry.identity = FileIdentity::of(st);
    ++scope.taken;
    return true;
}

// Asks the kernel for the types and sizes of a whole chunk's files in one go, through an
// io_uring of this thread: one system call for up to kSizeChunk files instead of one each (the
// entry and return of a system call are a large part of a small file's cost, above all on a
// virtual machine). Where io_uring is missing, refused (a sandbox, a disabled setting) or cannot
// run statx, usable() is false and the files are asked for one at a time.
class BatchStat {
public:
    BatchStat() {
        // Only this thread uses the ring, and it collects the answers itself when it waits for
        // them (no interruption of the thread for each one); kernels before 6.1 know neither
        // setting and get a plain ring.
        const unsigned entries = unsigned(TFileSearch::kSizeChunk);
        if (io_uring_queue_init(entries, &ring_,
                                IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN) != 0 &&
            io_uring_queue_init(entries, &ring_, 0) != 0)
            return;
        io_uring_probe* probe = io_uring_get_probe_ring(&ring_);
        usable_ = probe && io_uring_opcode_supported(probe, IORING_OP_STATX);
        if (probe) io_uring_free_probe(probe);
        if (!usable_) io_uring_queue_exit(&ring_);
    }
    ~BatchStat() {
        if (usable_) io_uring_queue_exit(&ring_);
    }
    BatchStat(const BatchStat&) = delete;
    BatchStat& operator=(const BatchStat&) = delete;

    bool usable() const { return usable_; }

    // Reads the chunk's files in the directory `fd`; afterwards ok(i), mode(i) and size(i) tell
    // about the i-th. False when the ring failed: then it is given up and nothing was read.
    bool read(int fd, const Chunk& chunk) {
        const auto count = size_t(chunk.listed);
        if (buffers_.size() < count) buffers_.resize(count);
        results_.assign(count, -EIO);
        for (size_t i = 0; i < count; ++i) {
            io_uring_sqe* sqe = io_uring_get_sqe(&ring_);  // the ring holds a whole chunk
            io_uring_prep_statx(sqe, fd, chunk.names.data() + chunk.starts[i],
                                AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kIdentityMask,
                                &buffers_[i]);
            io_uring_sqe_set_data64(sqe, i);
        }
        size_t done = 0;
        while (done < count) {
            // Submits what is still queued and waits for every answer outstanding.
            int r = io_uring_submit_and_wait(&ring_, unsigned(count - done));
            if (r < 0 && r != -EINTR && r != -EAGAIN && r != -EBUSY) return giveUp();
            io_uring_cqe* cqe = nullptr;
            unsigned head = 0;
            unsigned seen = 0;
            io_uring_for_each_cqe(&ring_, head, cqe) {
                if (cqe->user_data < count) results_[size_t(cqe->user_data)] = cqe->res;
                ++seen;
            }
            io_uring_cq_advance(&ring_, seen);
            done += seen;
        }
        return true;
    }
    bool ok(size_t i) const { return results_[i] == 0; }
    FileIdentity identity(size_t i) const { return identityOf(buffers_[i]); }

private:
    bool giveUp() {
        // Requests still in flight may yet write their answers: their buffers are left to them.
        (void)new std::vector<struct statx>(std::move(buffers_));
        buffers_.clear();
        io_uring_queue_exit(&ring_);
        usable_ = false;
        return false;
    }

    io_uring ring_{};
    bool usable_ = false;
    std::vector<struct statx> buffers_;
    std::vector<int> results_;
};

// The sizes of a chunk's files, read relative to their directory, and their entries.
// `batch` is null where the sizes are read one file at a time.
void readSizes(Chunk& chunk, const QString& folder, const SearchControl& control, BatchStat* batch,
               LinkScope& links) {
    if (control.cancel && control.cancel->load()) return;
    const DirRecord& dir = *chunk.dir;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (dir.root ? 0 : O_NOFOLLOW);
    const int fd = ::open(dir.nativePath.constData(), flags);
    if (fd < 0) return;  // vanished meanwhile: its files are left out
    if (!chunk.slots) {
        chunk.entries.resize(chunk.listed);
        chunk.slots = chunk.entries.data();
    }
    const bool batched = batch && batch->usable() && batch->read(fd, chunk);
    for (qsizetype i = 0; i < chunk.listed; ++i) {
        const char* native = chunk.names.data() + chunk.starts[size_t(i)];
        Tfile& entry = chunk.slots[i];
        if (chunk.links[size_t(i)]) {
            if (takeLink(fd, dir, native, links, entry)) {
                entry.folder = folder;
                ++chunk.made;
            }
            continue;
        }
        FileIdentity identity;
        if (batched) {
            if (!batch->ok(size_t(i))) continue;  // gone meanwhile
            identity = batch->identity(size_t(i));
        } else if (!identityAt(fd, native, &identity)) {
            continue;
        }
        if (!identity.regular) continue;  // not (or no longer) a regular file
        // File names are UTF-8 here (bytes that are not come out as U+FFFD, as QFile would
        // decode them).
        entry.name = QString::fromUtf8(native);
        entry.path = dir.path + entry.name;
        entry.folder = folder;
        entry.size = identity.size;
        entry.identity = identity;
        ++chunk.made;
    }
    ::close(fd);
    // The names are no longer needed; a large tree would keep them all until the end.
    std::string().swap(chunk.names);
    std::vector<uint32_t>().swap(chunk.starts);
    std::vector<bool>().swap(chunk.links);
}

struct DirFrame {
    DirRecord* record;
    std::vector<Chunk*> chunks;
    std::vector<QByteArray> subdirs;
    size_t nextSubdir = 0;
};

// Walks the tree (names and types only, as the directory listing gives them), hands every chunk
// of files to the work queue as soon as it is listed, and returns the chunks in the order their
// files are due.
class Walker {
public:
    Walker(bool recursive, const QRegularExpression* mask, const SearchControl& control,
           std::deque<DirRecord>& records, std::deque<Chunk>& chunks, WorkQueue& queue)
        : recursive_(recursive),
          mask_(mask),
          control_(control),
          records_(records),
          chunks_(chunks),
          queue_(queue) {}

    bool run(const QString& rootPath, std::vector<Chunk*>& due) {
        std::vector<DirFrame> stack;
        if (DirRecord* root = listDir(QFile::encodeName(rootPath), rootPath, true))
            stack.push_back({root, std::move(listed_), std::move(subdirs_)});
        while (!stack.empty()) {
            if (cancelled()) return false;
            DirFrame& top = stack.back();
            if (top.nextSubdir < top.subdirs.size()) {
                const QByteArray& name = top.subdirs[top.nextSubdir++];
                DirRecord* child =
                    listDir(top.record->nativePath + name + '/',
                            top.record->path + QString::fromUtf8(name) + u'/', false);
                if (child) stack.push_back({child, std::move(listed_), std::move(subdirs_)});
                continue;
            }
            due.insert(due.end(), top.chunks.begin(), top.chunks.end());
            stack.pop_back();
        }
        return !cancelled();
    }

private:
    bool cancelled() const { return control_.cancel && control_.cancel->load(); }

    // A file of the directory being listed; it goes to a chunk once the whole directory is
    // listed and put in name order (listFiles).
    void addFile(const DirRecord&, const char* nativeName, bool link) {
        QString shown = QString::fromUtf8(nativeName);
        if (mask_ && !mask_->match(shown).hasMatch()) return;
        fileNames_.emplace_back(nativeName);
        shownNames_.push_back(std::move(shown));
        fileLinks_.push_back(link);
    }

    // The files of the directory listed last go to the chunks in the order a file manager shows
    // them; its subdirectories are searched in that order too.
    void listFiles(const DirRecord& dir) {
        for (size_t i : order_.order(fileNames_, shownNames_))
            addToChunk(dir, fileNames_[i].constData(), fileLinks_[i]);
        fileNames_.clear();
        shownNames_.clear();
        fileLinks_.clear();
        handOver();
        std::vector<QByteArray> subdirs;
        subdirs.reserve(subdirs_.size());
        for (size_t i : order_.order(subdirs_)) subdirs.push_back(std::move(subdirs_[i]));
        subdirs_ = std::move(subdirs);
    }

    void addToChunk(const DirRecord& dir, const char* nativeName, bool link) {
        if (!current_) {
            current_ = &chunks_.emplace_back();
            current_->dir = &dir;
        }
        current_->starts.push_back(uint32_t(current_->names.size()));
        current_->names.append(nativeName);
        current_->names.push_back('\0');
        current_->links.push_back(link);
        if (current_->size() == TFileSearch::kSizeChunk) handOver();
        if (++found_ % kProgressStep == 0 && control_.progress) control_.progress(found_);
    }

    // The chunk being filled goes to the helpers.
    void handOver() {
        if (!current_) return;
        current_->listed = current_->size();
        listed_.push_back(current_);
        queue_.push(current_);
        current_ = nullptr;
    }

    // Lists one directory: its files go into chunks (listed_, each queued for the helpers as
    // soon as it is full), its subdirectories into subdirs_. nullptr when it cannot be read or
    // was seen before.
    DirRecord* listDir(QByteArray nativePath, QString path, bool root) {
        subdirs_.clear();
        listed_.clear();
        // Only the root may be reached through a link; below it no link is entered.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root ? 0 : O_NOFOLLOW);
        const int fd = ::open(nativePath.constData(), flags);
        if (fd < 0) return nullptr;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !visited_.insert({st.st_dev, st.st_ino}).second) {
            ::close(fd);
            return nullptr;
        }
        DIR* listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            return nullptr;
        }
        DirRecord& dir = records_.emplace_back();
        dir.nativePath = std::move(nativePath);
        dir.path = std::move(path);
        dir.root = root;
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] == '.') continue;
            switch (entry->d_type) {
                case DT_DIR:
                    if (recursive_) subdirs_.emplace_back(entry->d_name);
                    break;
                case DT_REG:
                    addFile(dir, entry->d_name, false);
                    break;
                case DT_LNK:
                    addFile(dir, entry->d_name, true);
                    break;
                case DT_UNKNOWN: {  // file systems that do not give the type in the listing
                    struct stat es {};
                    if (::fstatat(fd, entry->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) break;
                    if (S_ISDIR(es.st_mode) && recursive_) subdirs_.emplace_back(entry->d_name);
                    if (S_ISREG(es.st_mode)) addFile(dir, entry->d_name, false);
                    if (S_ISLNK(es.st_mode)) addFile(dir, entry->d_name, true);
                    break;
                }
                default:  // devices, sockets, pipes
                    break;
            }
        }
        ::closedir(listing);
        listFiles(dir);
        return &dir;
    }

    bool recursive_;
    const QRegularExpression* mask_;
    const SearchControl& control_;
    std::deque<DirRecord>& records_;
    std::deque<Chunk>& chunks_;
    WorkQueue& queue_;
    Chunk* current_ = nullptr;
    std::vector<Chunk*> listed_;  // chunks of the directory listed last
    std::vector<QByteArray> subdirs_;
    // The files of the directory being listed, waiting to be put in name order.
    std::vector<QByteArray> fileNames_;
    std::vector<QString> shownNames_;
    std::vector<bool> fileLinks_;
    NameOrder order_;
    qsizetype found_ = 0;
    std::set<std::pair<dev_t, ino_t>> visited_;
};

// The result of a large tree is megabytes written once from start to end: where the system
// offers transparent huge pages on request, the 2 MiB pieces inside it take one page fault each
// instead of one every 4 KiB (on a virtual machine a fault costs several microseconds).
void adviseHugePages(void* begin, size_t bytes) {
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(kHugePage - 1);
    if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Runs the walk on this thread while helpers read sizes; this thread helps once the walk is
// over. The files go to `result` in search order; false when cancelled.
//
// The place of a chunk's files in the result is known only once the whole tree is walked (a
// directory's own files come after everything beneath it), but the helpers start on the first
// chunk at once. So the result is made as soon as the walk is over, and every chunk no helper
// has taken by then writes its entries straight into it; only the chunks taken earlier are moved
// over at the end. A large tree is then held once in memory, not twice, and the last helper to
// finish leaves little to do.
bool searchTree(const QString& rootPath, bool recursive, const QRegularExpression* mask,
                const QString& folder, bool batched, const SearchControl& control,
                QList<Tfile>& result) {
    WorkQueue queue;
    LinkScope links;
    links.rootPath = rootPath;
    if (char* real = ::realpath(QFile::encodeName(rootPath).constData(), nullptr)) {
        links.rootReal = QByteArray(real);
        ::free(real);
        if (!links.rootReal.endsWith('/')) links.rootReal += '/';
    }
    auto help = [&queue, &folder, batched, &control, &links] {
        // Each thread gives its entries its own copy of the folder name: the copies' reference
        // counts then change on this thread's own cache line, not on one shared by every helper.
        const QString own =
            folder.isNull() ? QString() : QString(folder.constData(), folder.size());
        std::optional<BatchStat> batch;
        while (Chunk* chunk = queue.take()) {
            if (batched && !batch) batch.emplace();  // only a thread with work makes a ring
            readSizes(*chunk, own, control, batch ? &*batch : nullptr, links);
        }
    };
    const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) threads.emplace_back(help);
    std::deque<DirRecord> records;
    std::deque<Chunk> chunks;
    std::vector<Chunk*> due;
    Walker walker(recursive, mask, control, records, chunks, queue);
    const bool walked = walker.run(rootPath, due);
    if (walked) {
        qsizetype listed = 0;
        for (Chunk* chunk : due) {
            chunk->offset = listed;
            listed += chunk->listed;
        }
        result.reserve(listed);
        adviseHugePages(result.data(), size_t(listed) * sizeof(Tfile));
        result.resize(listed);
        queue.placeWaiting(result.data());
    }
    queue.close();
    help();
    for (std::thread& t : threads) t.join();
    if (!walked || (control.cancel && control.cancel->load())) return false;
    qsizetype empty = 0;
    for (Chunk* chunk : due) {
        empty += chunk->listed - chunk->made;
        if (!chunk->entries.isEmpty())
            std::move(chunk->entries.begin(), chunk->entries.end(), result.begin() + chunk->offset);
    }
    if (empty > 0) result.removeIf([](const Tfile& t) { return t.path.isNull(); });
    if (links.taken > 0) {
        // A file reached both by its name and through a link is listed once, where first met.
        QSet<QString> seen;
        result.removeIf([&seen](const Tfile& t) {
            const qsizetype before = seen.size();
            seen.insert(t.path);
            return seen.size() == before;
        });
    }
    return true;
}

bool matchesEverything(const QString& mask) { return mask == u"*.*" || mask == u"*"; }

}  // namespace

TFileSearch::TFileSearch() : rootPath(QStringLiteral("./")) {}

void TFileSearch::setPath(const QString& path) {
    rootPath = path.endsWith(u'/') ? path : path + u'/';
}

void TFileSearch::setMask(const QString& maskList) {
    QString list = maskList;
    list.replace(u';', u',');
    masks = list.split(u',');
}

bool TFileSearch::execute(const Control& control) {
    if (masks.isEmpty()) masks = QStringList{QStringLiteral("*.*")};
    entries.clear();
    for (const QString& mask : std::as_const(masks)) {
        QRegularExpression re;
        if (!matchesEverything(mask)) {
            re = QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                        mask, QRegularExpression::UnanchoredWildcardConversion),
                                    QRegularExpression::CaseInsensitiveOption);
            re.setPattern(u"\\A(?:" + re.pattern() + u")\\z");
        }
        QList<Tfile> found;
        if (!searchTree(rootPath, recursive, matchesEverything(mask) ? nullptr : &re, folder,
                        batchedSizes, control, found))
            return false;
        if (entries.isEmpty())
            entries = std::move(found);
        else
            entries.append(std::move(found));
    }
    if (control.progress) control.progress(entries.size());
    return true;
}

QStringList TFileSearch::results() const {
    QStringList paths;
    paths.reserve(entries.size());
    for (const Tfile& entry : entries) paths.append(entry.path);
    return paths;
}

QList<qint64> TFileSearch::sizes() const {
    QList<qint64> out;
    out.reserve(entries.size());
    for (const Tfile& entry : entries) out.append(entry.size);
    return out;
}

DirSummary summarize(const TFileSearch& search) {
    DirSummary summary;
    summary.count = search.count();
    for (const Tfile& entry : search.entries) summary.totalSize += entry.size;
    return summary;
}

TFileSearch directorySearch(const QString& dir) {
    TFileSearch search;
    search.setPath(dir);
    search.recursive = true;
    search.folder = folderNameOf(dir);
    return search;
}

QString folderNameOf(const QString& dir) { return dir.mid(dir.lastIndexOf(u'/') + 1); }

QList<Tfile> directoryEntries(const TFileSearch& search, const QString& dir) {
    // The copy shares the search's list; it is copied only if a folder must be put in.
    return directoryEntries(TFileSearch(search), dir);
}

QList<Tfile> directoryEntries(TFileSearch&& search, const QString& dir) {
    QList<Tfile> entries = std::move(search.entries);
    search.entries.clear();
    const QString folder = folderNameOf(dir);
    if (folder != search.folder) {
        for (Tfile& entry : entries) entry.folder = folder;
    }
    return entries;
}

FileSearchRunner::FileSearchRunner(QObject* parent) : QObject(parent) {}

FileSearchRunner::~FileSearchRunner() = default;

bool FileSearchRunner::start(TFileSearch search) {
    if (task_.isRunning()) return false;
    struct Outcome {
        bool completed = false;
        TFileSearch search;
    };
    task_.start(
        [this, search = std::move(search)](const platform::BackgroundTask::Run& run) mutable {
            TFileSearch::Control control;
            control.cancel = &run.stopFlag();
            control.progress = [this, &run](qsizetype found) {
                run.postLatest([this, found] { Q_EMIT progress(found); });
            };
            const bool completed = search.execute(control);
            return Outcome{completed, std::move(search)};
        },
        [this](Outcome outcome) {
            search_ = std::move(outcome.search);
            Q_EMIT finished(outcome.completed);
        });
    return true;
}

void FileSearchRunner::cancel() { task_.requestStop(); }

TFileSearch FileSearchRunner::takeResult() {
    if (task_.isRunning()) return {};
    return std::exchange(search_, TFileSearch{});
}

}  // namespace trelvan
