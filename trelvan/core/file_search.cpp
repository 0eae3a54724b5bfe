#include "trelvan/core/file_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <set>
#include <utility>
#include <vector>

namespace trelvan {

namespace {

constexpr qsizetype kProgressStep = 512;
// Below this many files the sizes are read on the searching thread alone.
constexpr size_t kParallelStatThreshold = 2000;

struct FileRecord {
    QByteArray nativeName;
    QString name;
    bool link = false;  // a symbolic link: counts only when it names a regular file
    qint64 size = -1;   // -1: not (or no longer) a regular file, left out
};

// A directory whose files are due, in search order (after its subdirectories).
struct DirRecord {
    QByteArray nativePath;  // ends with '/'
    QString path;           // ends with '/'
    bool root = false;
    std::vector<FileRecord> files;
};

struct DirFrame {
    DirRecord record;
    std::vector<QByteArray> subdirs;
    size_t nextSubdir = 0;
};

// First pass: walks the tree (names and types only, as the directory listing gives them) and
// returns the directories in the order their files are due.
class Walker {
public:
    Walker(bool recursive, const QRegularExpression* mask, const SearchControl& control)
        : recursive_(recursive), mask_(mask), control_(control) {}

    bool run(const QString& rootPath, std::vector<DirRecord>& out) {
        std::vector<DirFrame> stack;
        DirFrame root;
        root.record.path = rootPath;
        root.record.nativePath = QFile::encodeName(rootPath);
        root.record.root = true;
        if (readDir(root)) stack.push_back(std::move(root));
        while (!stack.empty()) {
            if (cancelled()) return false;
            DirFrame& top = stack.back();
            if (top.nextSubdir < top.subdirs.size()) {
                const QByteArray& name = top.subdirs[top.nextSubdir++];
                DirFrame child;
                child.record.nativePath = top.record.nativePath + name + '/';
                child.record.path = top.record.path + QFile::decodeName(name) + u'/';
                if (readDir(child)) stack.push_back(std::move(child));
                continue;
            }
            if (!top.record.files.empty()) out.push_back(std::move(top.record));
            stack.pop_back();
        }
        return !cancelled();
    }

private:
    bool cancelled() const { return control_.cancel && control_.cancel->load(); }

    void addFile(DirFrame& frame, const char* nativeName, bool link, qint64 size) {
        QString name = QFile::decodeName(nativeName);
        if (mask_ && !mask_->match(name).hasMatch()) return;
        frame.record.files.push_back({QByteArray(nativeName), std::move(name), link, size});
        if (++found_ % kProgressStep == 0 && control_.progress) control_.progress(found_);
    }

    bool readDir(DirFrame& frame) {
        // Only the root may be reached through a link; below it no link is entered.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (frame.record.root ? 0 : O_NOFOLLOW);
        const int fd = ::open(frame.record.nativePath.constData(), flags);
        if (fd < 0) return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !visited_.insert({st.st_dev, st.st_ino}).second) {
            ::close(fd);
            return false;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return false;
        }
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            switch (entry->d_type) {
                case DT_DIR:
                    if (recursive_) frame.subdirs.emplace_back(entry->d_name);
                    break;
                case DT_REG:
                    addFile(frame, entry->d_name, false, -1);
                    break;
                case DT_LNK:
                    addFile(frame, entry->d_name, true, -1);
                    break;
                case DT_UNKNOWN: {  // file systems that do not give the type in the listing
                    struct stat es {};
                    if (::fstatat(fd, entry->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) break;
                    if (S_ISDIR(es.st_mode) && recursive_)
                        frame.subdirs.emplace_back(entry->d_name);
                    if (S_ISREG(es.st_mode)) addFile(frame, entry->d_name, false, -1);
                    if (S_ISLNK(es.st_mode)) addFile(frame, entry->d_name, true, -1);
                    break;
                }
                default:  // devices, sockets, pipes
                    break;
            }
        }
        ::closedir(dir);
        return true;
    }

    bool recursive_;
    const QRegularExpression* mask_;
    const SearchControl& control_;
    qsizetype found_ = 0;
    std::set<std::pair<dev_t, ino_t>> visited_;
};

// Second pass: the size of every file, read relative to its directory. Large trees share the
// work among a few threads (directories are taken in turn, so the order is not affected).
bool readSizes(std::vector<DirRecord>& dirs, const SearchControl& control) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < dirs.size(); i = next++) {
            if (control.cancel && control.cancel->load()) return;
            DirRecord& dir = dirs[i];
            const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (dir.root ? 0 : O_NOFOLLOW);
            const int fd = ::open(dir.nativePath.constData(), flags);
            if (fd < 0) continue;  // vanished meanwhile: its files are left out
            for (FileRecord& file : dir.files) {
                struct stat st {};
                if (::fstatat(fd, file.nativeName.constData(), &st,
                              file.link ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode))
                    file.size = qint64(st.st_size);
            }
            ::close(fd);
        }
    };
    size_t files = 0;
    for (const DirRecord& dir : dirs) files += dir.files.size();
    const unsigned helpers =
        files < kParallelStatThreshold
            ? 0
            : std::min(3u, std::max(1u, std::thread::hardware_concurrency()) - 1);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    return !(control.cancel && control.cancel->load());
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
    for (const QString& mask : std::as_const(masks)) {
        QRegularExpression re;
        if (!matchesEverything(mask)) {
            re = QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                        mask, QRegularExpression::UnanchoredWildcardConversion),
                                    QRegularExpression::CaseInsensitiveOption);
            re.setPattern(u"\\A(?:" + re.pattern() + u")\\z");
        }
        std::vector<DirRecord> dirs;
        Walker walker(recursive, matchesEverything(mask) ? nullptr : &re, control);
        if (!walker.run(rootPath, dirs) || !readSizes(dirs, control)) return false;
        for (const DirRecord& dir : dirs) {
            for (const FileRecord& file : dir.files) {
                if (file.size < 0) continue;
                results.append(dir.path + file.name);
                sizes.append(file.size);
            }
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
    const QString folder = folderNameOf(dir);
    QList<Tfile> entries;
    entries.reserve(search.count());
    for (qsizetype i = 0; i < search.count(); ++i)
        entries.append(Tfile(search.result(i), search.size(i), folder));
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
