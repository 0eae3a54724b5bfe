/*
 * Holds the waiting files in a list, with a parallel path list, a hash set of paths and a running
 * byte total that must all change together. Entries join at the end and leave from the front, one
 * at a time or through a full clear. Each of these changes is wrapped in the model's begin and end
 * calls, and changed() follows once the members agree again, so its receivers read a consistent
 * queue.
 */
#include "trelvan/core/upload_queue.h"

namespace trelvan {

Tfile::Tfile(const QString& path_, qint64 size_, const QString& folder_)
    : path(path_), name(nameOf(path_)), folder(folder_), size(size_) {}

QString Tfile::nameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

UploadQueue::UploadQueue(QObject* parent)
    : QAbstractListModel(parent), sizeText_([](qint64 n) { return QString::number(n); }) {}

void UploadQueue::setSizeFormatter(std::function<QString(qint64)> formatter) {
    sizeText_ = std::move(formatter);
    // The text is computed on request, so views must be told to ask for every row again; an empty
    // queue has no valid index to announce.
    if (!theQ_.isEmpty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SizeTextRole});
}

bool UploadQueue::contains(const QString& path) const { return index_.contains(path); }

bool UploadQueue::add(const Tfile& entry) {
    if (contains(entry.path)) return false;
    const int row = rowCount();
    // Views must hear of the new row before theQ_ grows, because rowCount() reads its size
    // directly.
    beginInsertRows({}, row, row);
    theQPaths_.append(entry.path);
    theQ_.append(entry);
    index_.insert(entry.path);
    totalBytes_ += entry.size;
    endInsertRows();
    Q_EMIT changed();
    return true;
}

QList<Tfile> UploadQueue::addAll(QList<Tfile> entries) {
    // The index and theQPaths are not visible through the model, so both are filled in one
    // pass before the rows are announced. The list is only read, so a caller's list is shared,
    // not copied, unless some entries are refused.
    index_.reserve(index_.size() + entries.size());
    theQPaths_.reserve(theQPaths_.size() + entries.size());
    QList<qsizetype> refusedAt;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString& path = std::as_const(entries)[i].path;
        // A set that did not grow already held the path, so one hash lookup both tests and
        // inserts. With B queued, the list A, B, A leaves refusedAt as 1, 2 and adds only A.
        const qsizetype before = index_.size();
        index_.insert(path);
        if (index_.size() == before)
            refusedAt.append(i);
        else
            theQPaths_.append(path);
    }
    QList<Tfile> refused;
    if (!refusedAt.isEmpty()) {
        QList<Tfile> kept;
        kept.reserve(entries.size() - refusedAt.size());
        // refusedAt is in ascending order, so a single cursor splits the list in one pass and both
        // halves keep their order.
        qsizetype next = 0;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (next < refusedAt.size() && refusedAt[next] == i) {
                refused.append(std::as_const(entries)[i]);
                ++next;
            } else {
                kept.append(std::as_const(entries)[i]);
            }
        }
        entries = std::move(kept);
    }
    if (entries.isEmpty()) return refused;
    const int first = rowCount();
    // Summed before the list is moved into theQ_, which would leave nothing to read.
    for (const Tfile& t : std::as_const(entries)) totalBytes_ += t.size;
    beginInsertRows({}, first, first + int(entries.size()) - 1);
    if (theQ_.isEmpty()) {
        theQ_ = std::move(entries);
    } else {
        theQ_.append(std::as_const(entries));
    }
    endInsertRows();
    Q_EMIT changed();
    return refused;
}

bool UploadQueue::removeHead() {
    if (theQ_.isEmpty()) return false;
    beginRemoveRows({}, 0, 0);
    // theQPaths keeps the same order as theQ, so the head's path is its first element.
    index_.remove(theQ_.first().path);
    // The path and size of the head must be read before removeFirst destroys it.
    totalBytes_ -= theQ_.first().size;
    theQ_.removeFirst();
    theQPaths_.removeFirst();
    endRemoveRows();
    Q_EMIT changed();
    return true;
}

void UploadQueue::clear() {
    // Clearing an empty queue neither resets the views nor emits changed().
    if (theQ_.isEmpty()) return;
    beginResetModel();
    theQ_.clear();
    theQPaths_.clear();
    index_.clear();
    totalBytes_ = 0;
    endResetModel();
    Q_EMIT changed();
}

int UploadQueue::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(theQ_.size());
}

QVariant UploadQueue::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= theQ_.size() || index.column() != 0) return {};
    const Tfile& entry = theQ_.at(index.row());
    switch (role) {
        case NameRole:
            return entry.name;
        case SizeTextRole:
            return sizeText_ ? sizeText_(entry.size) : QString();
        case SizeRole:
            return entry.size;
        case PathRole:
            return entry.path;
        case FolderRole:
            return entry.folder;
        case Qt::ToolTipRole:  // the full name of a row shortened on screen
            return entry.name;
        case Qt::AccessibleTextRole:  // what a screen reader says for the row
            return sizeText_ ? entry.name + QStringLiteral(", ") + sizeText_(entry.size)
                             : entry.name;
        default:
            return {};
    }
}

QHash<int, QByteArray> UploadQueue::roleNames() const {
    return {{NameRole, "name"},
            {SizeTextRole, "sizeText"},
            {SizeRole, "size"},
            {PathRole, "path"},
            {FolderRole, "folder"}};
}

}  // namespace trelvan
