#pragma once
// The printer's pool folder: which of the PDFs found there join the queue, in which order, and
// when to look again. The print queue's post-processing step hands each PDF over as it is
// printed; what it could not hand over (trelvan was closed, the hand-over failed) is found here,
// at every completed connection and whenever the folder changes.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace trelvan {

// One directory entry of the pool folder as the system reports it (links are not followed).
struct PoolEntry {
    QString name;
    bool regularFile = false;  // false for folders, links, sockets...
    qint64 size = 0;
    qint64 modifiedMs = 0;  // last modification, milliseconds since the epoch
};

// A PDF younger than this may still be written by the print system or be on its way through
// the post-processing step's hand-over: it waits until it has settled.
inline constexpr qint64 kPoolSettleMs = 10000;

struct PoolScan {
    QStringList ready;      // full paths to queue, oldest first (then by name)
    qint64 recheckMs = -1;  // when a younger PDF settles (milliseconds from now), -1 for none
};

// `dir` is the pool folder ending in '/', `known` the full paths already queued or waiting for
// the queue, `nowMs` the present time. A PDF is a regular, non-empty, visible file whose name
// ends in ".pdf" (any case); nothing else in the folder is touched.
PoolScan scanPool(const QString& dir, const QList<PoolEntry>& entries, const QSet<QString>& known,
                  qint64 nowMs);

// The pool folder's entries, read without following links; an unreadable or missing folder
// gives none.
QList<PoolEntry> readPoolEntries(const QString& dir);

// The names of the files picked up, as the user is told them ("Carta.pdf, Factura.pdf").
QString pickedUpNames(const QStringList& paths);

}  // namespace trelvan
