/*
 * Reads a folder into plain entries, then picks from them in memory: scanPool gets entries, known
 * paths and time as arguments, so it never touches the disk. Files still too fresh yield only the
 * shortest wait before another scan is worthwhile.
 */
#include "trelvan/core/pool_scan.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace trelvan {

PoolScan scanPool(const QString& dir, const QList<PoolEntry>& entries, const QSet<QString>& known,
                  qint64 nowMs) {
    PoolScan scan;
    QList<const PoolEntry*> settled;
    for (const PoolEntry& e : entries) {
        if (!e.regularFile || e.name.startsWith(u'.') ||
            !e.name.endsWith(u".pdf", Qt::CaseInsensitive) || e.name.size() <= 4 ||
            e.name.contains(u'/') || known.contains(dir + e.name))
            continue;
        const qint64 age = nowMs - e.modifiedMs;
        if (age < kPoolSettleMs) {
            // Still being written or handed over (a clock set back counts as just written).
            const qint64 wait = kPoolSettleMs - std::max<qint64>(age, 0);
            // The earliest to settle wins: ages of 4000 and 9000 ms give waits of 6000 and 1000,
            // so recheckMs ends at 1000.
            if (scan.recheckMs < 0 || wait < scan.recheckMs) scan.recheckMs = wait;
            continue;
        }
        // Tested after the age, so a fresh empty file still schedules a recheck and may fill up
        // meanwhile.
        if (e.size <= 0) continue;  // an empty file is no document
        settled.append(&e);
    }
    std::sort(settled.begin(), settled.end(), [](const PoolEntry* a, const PoolEntry* b) {
        return a->modifiedMs != b->modifiedMs ? a->modifiedMs < b->modifiedMs : a->name < b->name;
    });
    for (const PoolEntry* e : settled) scan.ready.append(dir + e->name);
    return scan;
}

QList<PoolEntry> readPoolEntries(const QString& dir) {
    QList<PoolEntry> entries;
    const QFileInfoList infos = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& info : infos) {
        PoolEntry e;
        e.name = info.fileName();
        // isFile() follows links and is true for a link to a PDF, hence the second test.
        e.regularFile = info.isFile() && !info.isSymLink();
        e.size = info.size();
        e.modifiedMs = info.lastModified().toMSecsSinceEpoch();
        entries.append(e);
    }
    return entries;
}

QString pickedUpNames(const QStringList& paths) {
    QStringList names;
    for (const QString& p : paths) names.append(QFileInfo(p).fileName());
    return names.join(QStringLiteral(", "));
}

}  // namespace trelvan
