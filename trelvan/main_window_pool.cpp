// The printer's pool folder: PDFs that reached it without a hand-over (printed while trelvan was
// closed, or a hand-over that failed) join the queue like any other file.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QTimer>

#include "i18n/catalogue.h"
#include "platform/paths.h"
#include "trelvan/core/pool_scan.h"
#include "trelvan/main_texts.h"
#include "trelvan/main_window.h"

namespace {
// The pool folder, or while it does not exist yet the nearest folder above it inside the
// application-data folder: its change shows the pool folder's arrival.
QString watchedPoolFolder(const QString& pool) {
    const QString top = QDir::cleanPath(platform::appDataDir());
    QString dir = QDir::cleanPath(pool);
    while (!QFileInfo(dir).isDir()) {
        if (dir == top || dir.size() <= top.size()) return {};
        dir = QFileInfo(dir).path();
    }
    return dir;
}
}  // namespace

void TTrvW::scanPoolFolder() {
    if (closing_ || !connected_ || !state_.accountReady || state_.poolScanning) return;
    const QString dir = poolDir();
    if (!state_.poolWatcher) {
        state_.poolWatcher = new QFileSystemWatcher(this);
        connect(state_.poolWatcher, &QFileSystemWatcher::directoryChanged, this,
                &TTrvW::scanPoolFolder);
        state_.poolRecheck = new QTimer(this);
        state_.poolRecheck->setSingleShot(true);
        connect(state_.poolRecheck, &QTimer::timeout, this, &TTrvW::scanPoolFolder);
    }
    const QString watched = watchedPoolFolder(dir);
    const QStringList before = state_.poolWatcher->directories();
    if (before != QStringList{watched}) {
        if (!before.isEmpty()) state_.poolWatcher->removePaths(before);
        if (!watched.isEmpty()) state_.poolWatcher->addPath(watched);
    }

    QSet<QString> known(theQ_->theQPaths().cbegin(), theQ_->theQPaths().cend());
    for (const QString& path : state_.pendingArgs) known.insert(path);
    const trelvan::PoolScan scan = trelvan::scanPool(dir, trelvan::readPoolEntries(dir), known,
                                                     QDateTime::currentMSecsSinceEpoch());
    if (scan.recheckMs >= 0) state_.poolRecheck->start(int(scan.recheckMs) + 100);
    // PDFs that were still young at the start are named when they settle.
    const bool atStart = !state_.poolLookedAt;
    if (scan.recheckMs < 0) state_.poolLookedAt = true;
    if (scan.ready.isEmpty()) return;

    // What was printed while trelvan was closed is named once, at the start.
    if (atStart) {
        const QString text = i18n::tr(frmtest::documentos_impresos_recogidos)
                                 .arg(trelvan::pickedUpNames(scan.ready));
        _log(trelvan::kLogQueue, text);
        _showTrayBalloon(i18n::tr(frmtest::documentos_impresos), text);
    }
    state_.poolScanning = true;
    for (const QString& path : scan.ready) {
        if (closing_ || !connected_) break;  // the rest stays in the pool for the next look
        _uploadDraggedFile(path);
    }
    state_.poolScanning = false;
}
