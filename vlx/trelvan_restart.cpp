/*
 * Replaces a running program with its new build by watching the single-instance lock from the
 * event loop. start() either launches the new build directly or sends the close request and starts
 * poll_; check() then looks at the lock every 100 ms until it is free or the limit is over. Both
 * paths end in one finished() signal, which can come before start() returns.
 */
#include "vlx/trelvan_restart.h"

#include <QCoreApplication>
#include <QDir>

#include "platform/desktop.h"
#include "trelvan/core/instance_channel.h"

namespace vlx {

TrelvanRestart::TrelvanRestart(const QString& program, const QString& runtimeDir, QObject* parent)
    : QObject(parent), program_(program), runtimeDir_(runtimeDir) {
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, &TrelvanRestart::check);
}

bool TrelvanRestart::trelvanRunning(const QString& runtimeDir) {
    // The lock is taken only for the look and given back at once.
    trelvan::InstanceChannel probe(runtimeDir);
    const bool running = probe.claim() == trelvan::InstanceChannel::Role::Secondary;
    probe.stop();
    return running;
}

void TrelvanRestart::start() {
    if (!trelvanRunning(runtimeDir_)) {
        startNew();
        return;
    }
    // The new build's second start hands "QQQ" to the running one, which closes.
    if (!platform::ProcessLauncher::instance().startDetached(program_, {QStringLiteral("QQQ")})) {
        Q_EMIT finished(false);
        return;
    }
    waited_.start();
    poll_.start();
}

void TrelvanRestart::check() {
    if (!trelvanRunning(runtimeDir_)) {
        // Stopped before finished() goes out, so active() is already false when a receiver closes
        // its window.
        poll_.stop();
        startNew();
    } else if (waited_.elapsed() >= closeLimitMs_) {
        poll_.stop();
        Q_EMIT finished(false);
    }
}

void TrelvanRestart::startNew() {
    Q_EMIT finished(platform::ProcessLauncher::instance().startDetached(program_, {}));
}

QString trelvanProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("trelvan"));
}

}  // namespace vlx
