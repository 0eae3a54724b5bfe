#pragma once
// The upload queue: the files waiting to be sent, head first. `theQ` holds the entries and
// `theQPaths` their paths in the same order; a hash of the paths answers the duplicate test
// without scanning, so a queue of 100,000 entries stays fast. Paths are compared as the file
// system compares them: exact text ("Factura.pdf" and "factura.pdf" are two files). The queue is
// also the list model the main window's grid shows (one row per entry, same order).

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "trelvan/core/taken_file.h"

namespace trelvan {

// One queued file.
struct Tfile {
    Tfile() = default;
    Tfile(const QString& path, qint64 size, const QString& folder = {});

    QString path;     // full path as received by the intake
    QString name;     // the part after the last '/'
    QString folder;   // name of the dropped directory it came from; empty for single files
    qint64 size = 0;  // bytes, when it was queued
    // What the path named when it was taken in; the upload sends only that file. Not kept in
    // the queue file: a restored entry is what the restore's intake sees.
    FileIdentity identity;

    static QString nameOf(const QString& path);
};

}  // namespace trelvan

// Entries move as plain bytes when a list of them grows.
Q_DECLARE_TYPEINFO(trelvan::Tfile, Q_RELOCATABLE_TYPE);

namespace trelvan {

class UploadQueue : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::DisplayRole,       // the entry's name (first line of a row)
        SizeTextRole = Qt::UserRole + 1,  // size text (second line of a row)
        SizeRole,                         // qint64
        PathRole,
        FolderRole,
    };

    explicit UploadQueue(QObject* parent = nullptr);

    // Turns a byte count into the row's size text; the main window sets formatSize here.
    // Default: the decimal byte count.
    void setSizeFormatter(std::function<QString(qint64)> formatter);

    // Queues the entry unless its path is already queued: true when added.
    bool add(const Tfile& entry);
    // Queues several entries in order with one model insertion; returns those refused as
    // duplicates (of the queue or of an earlier entry of the same list), in order.
    QList<Tfile> addAll(QList<Tfile> entries);
    // Removes the head; false when the queue is empty.
    bool removeHead();
    // Empties the queue.
    void clear();

    bool contains(const QString& path) const;
    bool isEmpty() const { return theQ_.isEmpty(); }
    qsizetype count() const { return theQ_.size(); }
    const Tfile& head() const { return theQ_.first(); }
    const Tfile& at(qsizetype i) const { return theQ_.at(i); }
    const QList<Tfile>& theQ() const { return theQ_; }
    const QStringList& theQPaths() const { return theQPaths_; }
    // Sum of the queued entries' sizes.
    qint64 totalBytes() const { return totalBytes_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    // Entries were added or removed (the queue file should be written again).
    void changed();

private:
    QList<Tfile> theQ_;
    QStringList theQPaths_;
    QSet<QString> index_;  // paths of the queue
    qint64 totalBytes_ = 0;
    std::function<QString(qint64)> sizeText_;
};

}  // namespace trelvan
