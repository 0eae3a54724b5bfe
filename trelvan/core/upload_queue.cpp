#include "trelvan/core/upload_queue.h"

namespace trelvan {

Tfile::Tfile(const QString& path_, qint64 size_, const QString& folder_)
    : path(path_), name(nameOf(path_)), folder(folder_), size(size_) {}

QString Tfile::nameOf(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

UploadQueue::UploadQueue(QObject* parent)
    : QAbstractListModel(parent), sizeText_([](qint64 n) { return QString::number(n); }) {}

void UploadQueue::setSizeFormatter(std::function<QString(qint64)> formatter) {
    sizeText_ = std::move(formatter);
    if (!theQ_.isEmpty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SizeTextRole});
}

bool UploadQueue::contains(const QString& path) const { return index_.contains(key(path)); }

bool UploadQueue::add(const Tfile& entry) {
    if (contains(entry.path)) return false;
    const int row = rowCount();
    beginInsertRows({}, row, row);
    theQPaths_.append(entry.path);
    theQ_.append(entry);
    index_.insert(key(entry.path));
    endInsertRows();
    Q_EMIT changed();
    return true;
}

QList<Tfile> UploadQueue::addAll(const QList<Tfile>& entries) {
    QList<Tfile> accepted;
    QList<Tfile> refused;
    QSet<QString> batch;
    for (const Tfile& entry : entries) {
        const QString k = key(entry.path);
        if (index_.contains(k) || batch.contains(k)) {
            refused.append(entry);
            continue;
        }
        batch.insert(k);
        accepted.append(entry);
    }
    if (accepted.isEmpty()) return refused;
    const int first = rowCount();
    beginInsertRows({}, first, first + int(accepted.size()) - 1);
    theQ_.reserve(theQ_.size() + accepted.size());
    theQPaths_.reserve(theQPaths_.size() + accepted.size());
    for (const Tfile& entry : std::as_const(accepted)) {
        theQPaths_.append(entry.path);
        theQ_.append(entry);
    }
    index_.unite(batch);
    endInsertRows();
    Q_EMIT changed();
    return refused;
}

bool UploadQueue::removeHead() {
    if (theQ_.isEmpty()) return false;
    beginRemoveRows({}, 0, 0);
    // theQPaths keeps the same order as theQ, so the head's path is its first element.
    index_.remove(key(theQ_.first().path));
    theQ_.removeFirst();
    theQPaths_.removeFirst();
    endRemoveRows();
    Q_EMIT changed();
    return true;
}

void UploadQueue::clear() {
    if (theQ_.isEmpty()) return;
    beginResetModel();
    theQ_.clear();
    theQPaths_.clear();
    index_.clear();
    endResetModel();
    Q_EMIT changed();
}

int UploadQueue::rowCount(const QModelIndex& parent) const {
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
