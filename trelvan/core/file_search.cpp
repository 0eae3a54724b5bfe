#include "trelvan/core/file_search.h"

#include <QFile>
#include <QRegularExpression>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>
#include <vector>

namespace trelvan {

namespace {

constexpr qsizetype kProgressStep = 512;

// One directory read into memory: its subdirectories and its regular files.
struct DirFrame {
    QByteArray nativePath;  // ends with '/'
    QString path;           // ends with '/'
    std::vector<QByteArray> subdirs;
    std::vector<std::pair<QByteArray, qint64>> files;
    size_t nextSubdir = 0;
};

class Walker {
public:
    Walker(bool recursive, const QRegularExpression* mask, const TFileSearch::Control& control,
           QStringList& results, QList<qint64>& sizes)
        : recursive_(recursive), mask_(mask), control_(control), results_(results), sizes_(sizes) {}

    bool run(const QString& rootPath) {
        std::vector<DirFrame> stack;
        DirFrame root;
        root.path = rootPath;
        root.nativePath = QFile::encodeName(rootPath);
        if (readDir(root, /*followLink=*/true)) stack.push_back(std::move(root));
        while (!stack.empty()) {
            if (cancelled()) return false;
            DirFrame& top = stack.back();
            if (top.nextSubdir < top.subdirs.size()) {
                const QByteArray& name = top.subdirs[top.nextSubdir++];
                DirFrame child;
                child.nativePath = top.nativePath + name + '/';
                child.path = top.path + QFile::decodeName(name) + u'/';
                if (readDir(child, /*followLink=*/false)) stack.push_back(std::move(child));
                continue;
            }
            for (const auto& [name, size] : top.files) {
                const QString fileName = QFile::decodeName(name);
                if (mask_ && !mask_->match(fileName).hasMatch()) continue;
                results_.append(top.path + fileName);
                sizes_.append(size);
                if (results_.size() % kProgressStep == 0) {
                    if (control_.progress) control_.progress(results_.size());
                    if (cancelled()) return false;
                }
            }
            stack.pop_back();
        }
        return !cancelled();
    }

private:
    bool cancelled() const { return control_.cancel && control_.cancel->load(); }

    bool readDir(DirFrame& frame, bool followLink) {
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
        const int fd = ::open(frame.nativePath.constData(), flags);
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
            const QByteArray name(entry->d_name);
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN || type == DT_REG || type == DT_LNK) {
                struct stat es {};
                if (::fstatat(fd, entry->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (S_ISLNK(es.st_mode)) {
                    // A link counts only when it names a regular file; never entered as a folder.
                    if (::fstatat(fd, entry->d_name, &es, 0) != 0 || !S_ISREG(es.st_mode))
                        continue;
                    frame.files.emplace_back(name, qint64(es.st_size));
                } else if (S_ISREG(es.st_mode)) {
                    frame.files.emplace_back(name, qint64(es.st_size));
                } else if (S_ISDIR(es.st_mode) && recursive_) {
                    frame.subdirs.push_back(name);
                }
            } else if (type == DT_DIR && recursive_) {
                frame.subdirs.push_back(name);
            }
        }
        ::closedir(dir);
        return true;
    }

    bool recursive_;
    const QRegularExpression* mask_;
    const TFileSearch::Control& control_;
    QStringList& results_;
    QList<qint64>& sizes_;
    std::set<std::pair<dev_t, ino_t>> visited_;
};

bool matchesEverything(const QString& mask) {
    return mask == u"*.*" || mask == u"*";
}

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
            re = QRegularExpression(
                QRegularExpression::wildcardToRegularExpression(
                    mask, QRegularExpression::UnanchoredWildcardConversion),
                QRegularExpression::CaseInsensitiveOption);
            re.setPattern(u"\\A(?:" + re.pattern() + u")\\z");
        }
        Walker walker(recursive, matchesEverything(mask) ? nullptr : &re, control, results, sizes);
        if (!walker.run(rootPath)) return false;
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
