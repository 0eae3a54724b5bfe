#pragma once
// Directory search for the file intake: `TFileSearch` lists the files beneath a directory in
// the intake's order, and `FileSearchRunner` runs one search off the main thread with progress
// and cancellation, so dropping a large tree never freezes the window.
//
// Order: with `recursive`, the subdirectories of a directory are searched before the
// directory's own files; both in the order a file manager shows them (NameOrder: by name,
// numbers in names compared as numbers), not in the file system's listing order, which on
// Linux follows the directory's hash and looks random to the user. Every name that begins with "."
// is skipped in both passes; on this platform those are the hidden entries. The file pass lists
// regular files only (no directories, devices, sockets or pipes).
//
// Symbolic links: a link to a directory is never entered (the directory it names may lie
// outside the dropped tree or contain the link itself). A link to a regular file is taken only
// when it belongs to the user and the file lies inside the dropped tree; its entry is then that
// file under its own path in the tree (listed once, also when the tree reaches it by its name).
// Links of other users (anyone can plant one in a shared folder), links to files outside the
// tree and dangling links are skipped. Every entry carries the identity of the file it names
// (device, inode, size, modification time), which the upload checks. Directories are also
// recognised by device and inode, so a tree that reaches the same directory twice (bind mounts) is
// not searched twice and a search always ends. The walk keeps its own stack, so depth never
// exhausts the thread's stack. The walk reads names and types; the files of each directory, once
// it is listed and put in name order, are handed at once, in chunks of at most kSizeChunk names,
// to a few helper threads that read their sizes (relative to the directory, a chunk in one system
// call where io_uring is there) and make their entries, so the walk and the size reading overlap
// and share the processor cores. The chunks are put together in search order, whichever helper
// finished first.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

#include "platform/background_task.h"
#include "trelvan/core/upload_queue.h"

namespace trelvan {

struct SearchControl {
    const std::atomic_bool* cancel = nullptr;       // polled; stops the search when set
    std::function<void(qsizetype found)> progress;  // every few hundred results, and at the end
};

class TFileSearch {
public:
    TFileSearch();

    // Files of one directory whose sizes one helper reads in a go.
    static constexpr qsizetype kSizeChunk = 512;

    bool recursive = false;
    int attributes = 32;  // archive: regular files, hidden entries excluded
    QStringList masks;    // empty: "*.*" (every name)
    QString rootPath;     // always ends with '/'
    QString folder;       // the `folder` of every entry made
    // The helpers ask for a whole chunk's sizes in one go through io_uring where the system
    // allows it; false makes them ask one file at a time, as they do where io_uring is refused.
    bool batchedSizes = true;
    // The results in search order: full path, file name (the part after the last '/'), size,
    // and `folder`.
    QList<Tfile> entries;

    // rootPath := path, with a '/' added when it lacks one.
    void setPath(const QString& path);
    // Masks from a list separated by ';' or ','. "*.*" and "*" match every name; other masks
    // use '*' and '?' and ignore letter case.
    void setMask(const QString& maskList);

    using Control = SearchControl;
    // Runs the search; false when it was cancelled (results are then incomplete).
    bool execute(const Control& control = {});

    qsizetype count() const { return entries.size(); }
    const QString& result(qsizetype i) const { return entries.at(i).path; }
    qint64 size(qsizetype i) const { return entries.at(i).size; }
    // Full paths and sizes of the results, in search order.
    QStringList results() const;
    QList<qint64> sizes() const;
};

// What the directory question shows: number of files and their total size.
struct DirSummary {
    qsizetype count = 0;
    qint64 totalSize = 0;
};
DirSummary summarize(const TFileSearch& search);

// The search of the directory intake: rootPath = dir, recursive, no masks,
// folder = folderNameOf(dir).
TFileSearch directorySearch(const QString& dir);

// The `folder` of files queued from a dropped directory: the text after its last '/', empty
// when the path ends with '/'.
QString folderNameOf(const QString& dir);

// The queue entries of a directory search, in search order: path and size of each result, and
// `folder` = folderNameOf(dir).
QList<Tfile> directoryEntries(const TFileSearch& search, const QString& dir);
// The same, taking the entries out of a search that is no longer needed (nothing is copied
// when the search was made by directorySearch(dir)).
QList<Tfile> directoryEntries(TFileSearch&& search, const QString& dir);

// Runs one TFileSearch as a platform::BackgroundTask. Signals arrive on the thread that owns the
// runner; progress keeps at most one report waiting, with the newest count.
class FileSearchRunner : public QObject {
    Q_OBJECT
public:
    explicit FileSearchRunner(QObject* parent = nullptr);
    // Cancels a running search and waits for its thread.
    ~FileSearchRunner() override;

    // Starts the search; false (and nothing started) while another one runs.
    bool start(TFileSearch search);
    // Asks the running search to stop; finished(false) follows.
    void cancel();
    bool isRunning() const { return task_.isRunning(); }
    // The search after finished(); moves it out.
    TFileSearch takeResult();

Q_SIGNALS:
    void progress(qsizetype found);
    // completed is false when the search was cancelled.
    void finished(bool completed);

private:
    TFileSearch search_;
    platform::BackgroundTask task_{this};  // last: stopped and waited for before the rest goes
};

}  // namespace trelvan
