#include "trelvan/core/file_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelvan {

namespace {

constexpr qsizetype kProgressStep = 512;

// A directory whose files are due, in search order (after its subdirectories). The walk fills
// the names; a helper reads the sizes and makes the results.
struct DirRecord {
    QByteArray nativePath;  // ends with '/'
    QString path;           // ends with '/'
    bool root = false;
    std::string names;            // native names of the files, each ended by '\0'
    std::vector<uint32_t> starts; // where each name begins in `names`
    std::vector<bool> links;      // the file is a symbolic link: counts only if it names a file
    // Made by the helper: the regular files only, in listing order.
    QStringList results;
    QStringList resultNames;
    QList<qint64> sizes;
};

// Directories listed by the walk and waiting for their sizes. The walk adds, the helpers (and at
// the end the walking thread too) take.
class WorkQueue {
public:
    void push(DirRecord* dir) {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(dir);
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
    // The next directory; nullptr once the walk is over and nothing is left.
    DirRecord* take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return next_ < pending_.size() || closed_; });
        return next_ < pending_.size() ? pending_[next_++] : nullptr;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<DirRecord*> pending_;
    size_t next_ = 0;
    bool closed_ = false;
};

// The sizes of a directory's files, read relative to the directory, and their result paths.
void readSizes(DirRecord& dir, const SearchControl& control) {
    if (control.cancel && control.cancel->load()) return;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (dir.root ? 0 : O_NOFOLLOW);
    const int fd = ::open(dir.nativePath.constData(), flags);
    if (fd < 0) return;  // vanished meanwhile: its files are left out
    const size_t n = dir.starts.size();
    dir.results.reserve(qsizetype(n));
    dir.resultNames.reserve(qsizetype(n));
    dir.sizes.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i) {
        const char* native = dir.names.data() + dir.starts[i];
        struct stat st {};
        if (::fstatat(fd, native, &st, dir.links[i] ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;  // gone, or not (or no longer) a regular file
        QString name = QFile::decodeName(native);
        dir.results.append(dir.path + name);
        dir.resultNames.append(std::move(name));
        dir.sizes.append(qint64(st.st_size));
    }
    ::close(fd);
}

struct DirFrame {
    DirRecord* record;
    std::vector<QByteArray> subdirs;
    size_t nextSubdir = 0;
};

// Walks the tree (names and types only, as the directory listing gives them), hands every
// directory with files to the work queue as soon as it is listed, and returns the directories
// in the order their files are due.
class Walker {
public:
    Walker(bool recursive, const QRegularExpression* mask, const SearchControl& control,
           std::deque<DirRecord>& records, WorkQueue& queue)
        : recursive_(recursive), mask_(mask), control_(control), records_(records), queue_(queue) {}

    bool run(const QString& rootPath, std::vector<DirRecord*>& due) {
        std::vector<DirFrame> stack;
        if (DirRecord* root = listDir(QFile::encodeName(rootPath), rootPath, true))
            stack.push_back({root, std::move(subdirs_)});
        while (!stack.empty()) {
            if (cancelled()) return false;
            DirFrame& top = stack.back();
            if (top.nextSubdir < top.subdirs.size()) {
                const QByteArray& name = top.subdirs[top.nextSubdir++];
                DirRecord* child = listDir(top.record->nativePath + name + '/',
                                           top.record->path + QFile::decodeName(name) + u'/', false);
                if (child) stack.push_back({child, std::move(subdirs_)});
                continue;
            }
            if (!top.record->starts.empty()) due.push_back(top.record);
            stack.pop_back();
        }
        return !cancelled();
    }

private:
    bool cancelled() const { return control_.cancel && control_.cancel->load(); }

    void addFile(DirRecord& dir, const char* nativeName, bool link) {
        if (mask_ && !mask_->match(QFile::decodeName(nativeName)).hasMatch()) return;
        dir.starts.push_back(uint32_t(dir.names.size()));
        dir.names.append(nativeName);
        dir.names.push_back('\0');
        dir.links.push_back(link);
        if (++found_ % kProgressStep == 0 && control_.progress) control_.progress(found_);
    }

    // Lists one directory: its files go into a new record (queued for the helpers when there
    // are any), its subdirectories into subdirs_. nullptr when it cannot be read or was seen.
    DirRecord* listDir(QByteArray nativePath, QString path, bool root) {
        subdirs_.clear();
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
        if (!dir.starts.empty()) queue_.push(&dir);
        return &dir;
    }

    bool recursive_;
    const QRegularExpression* mask_;
    const SearchControl& control_;
    std::deque<DirRecord>& records_;
    WorkQueue& queue_;
    std::vector<QByteArray> subdirs_;
    qsizetype found_ = 0;
    std::set<std::pair<dev_t, ino_t>> visited_;
};

// Runs the walk on this thread while helpers read sizes; this thread helps once the walk is
// over. Returns the directories in search order, their results made; false when cancelled.
bool searchTree(const QString& rootPath, bool recursive, const QRegularExpression* mask,
                const SearchControl& control, std::deque<DirRecord>& records,
                std::vector<DirRecord*>& due) {
    WorkQueue queue;
    auto help = [&queue, &control] {
        while (DirRecord* dir = queue.take()) readSizes(*dir, control);
    };
    const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) threads.emplace_back(help);
    Walker walker(recursive, mask, control, records, queue);
    const bool walked = walker.run(rootPath, due);
    queue.close();
    help();
    for (std::thread& t : threads) t.join();
    return walked && !(control.cancel && control.cancel->load());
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
    results.clear();
    sizes.clear();
    names.clear();
    for (const QString& mask : std::as_const(masks)) {
        QRegularExpression re;
        if (!matchesEverything(mask)) {
            re = QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                        mask, QRegularExpression::UnanchoredWildcardConversion),
                                    QRegularExpression::CaseInsensitiveOption);
            re.setPattern(u"\\A(?:" + re.pattern() + u")\\z");
        }
        std::deque<DirRecord> records;
        std::vector<DirRecord*> due;
        if (!searchTree(rootPath, recursive, matchesEverything(mask) ? nullptr : &re, control,
                        records, due))
            return false;
        qsizetype total = results.size();
        for (const DirRecord* dir : due) total += dir->results.size();
        results.reserve(total);
        names.reserve(total);
        sizes.reserve(total);
        for (const DirRecord* dir : due) {
            results.append(dir->results);
            names.append(dir->resultNames);
            sizes.append(dir->sizes);
        }
    }
    if (control.progress) control.progress(results.size());
    return true;
}

DirSummary summarize(const TFileSearch& search) {
    DirSummary summary;
    summary.count = search.count();
    for (qint64 size : search.sizes) summary.totalSize += size;
    return summary;
}

TFileSearch directorySearch(const QString& dir) {
    TFileSearch search;
    search.setPath(dir);
    search.recursive = true;
    return search;
}

QString folderNameOf(const QString& dir) { return dir.mid(dir.lastIndexOf(u'/') + 1); }

QList<Tfile> directoryEntries(const TFileSearch& search, const QString& dir) {
    // The copy shares the search's lists; taking the texts out of it bumps reference counts only.
    return directoryEntries(TFileSearch(search), dir);
}

QList<Tfile> directoryEntries(TFileSearch&& search, const QString& dir) {
    const QString folder = folderNameOf(dir);
    QList<Tfile> entries;
    entries.reserve(search.count());
    for (qsizetype i = 0; i < search.count(); ++i) {
        Tfile& entry = entries.emplace_back();
        entry.path = std::move(search.results[i]);
        if (i < search.names.size()) entry.name = std::move(search.names[i]);
        if (entry.name.isEmpty()) entry.name = Tfile::nameOf(entry.path);
        entry.folder = folder;
        entry.size = search.sizes.at(i);
    }
    search.results.clear();
    search.names.clear();
    search.sizes.clear();
    return entries;
}

FileSearchRunner::FileSearchRunner(QObject* parent) : QObject(parent) {}

FileSearchRunner::~FileSearchRunner() {
    cancel_ = true;
    join();
}

void FileSearchRunner::join() {
    if (thread_.joinable()) thread_.join();
}

bool FileSearchRunner::start(TFileSearch search) {
    if (running_) return false;
    join();
    running_ = true;
    cancel_ = false;
    found_ = 0;
    progressPosted_ = false;
    thread_ = std::thread([this, search = std::move(search)]() mutable {
        TFileSearch::Control control;
        control.cancel = &cancel_;
        control.progress = [this](qsizetype found) {
            found_ = found;
            // One pending progress report at a time; the main thread reads the newest count.
            if (progressPosted_.exchange(true)) return;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    progressPosted_ = false;
                    if (running_) Q_EMIT progress(found_.load());
                },
                Qt::QueuedConnection);
        };
        const bool completed = search.execute(control);
        search_ = std::move(search);
        QMetaObject::invokeMethod(
            this,
            [this, completed] {
                join();
                running_ = false;
                Q_EMIT finished(completed);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void FileSearchRunner::cancel() { cancel_ = true; }

TFileSearch FileSearchRunner::takeResult() {
    if (running_) return {};
    return std::exchange(search_, TFileSearch{});
}

}  // namespace trelvan
