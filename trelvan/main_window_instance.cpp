// A second start of the program and the command line.

#include "platform/window_activation.h"
#include "trelvan/core/launch_token.h"
#include "trelvan/core/queue_store.h"
#include "trelvan/main_window.h"

void TTrvW::uInstanceOtherInstance(const QStringList& parameters) {
    state_.windowRestored = false;
    // A start from the desktop's menu or dock carries the launcher's token: the user asked for
    // the program, so its window comes back and takes the focus. Without one (and without
    // files) a later start has no visible effect, and a close request never shows it.
    QStringList files = parameters;
    const QString token = trelvan::launchtoken::take(files);
    if (trelvan::launchtoken::bringsWindowBack(token, files) && !closing_) {
        _restoreApp();
        platform::activateWithToken(this, token);
        Q_EMIT activatedByLauncher(token);
    }
    if (files.isEmpty()) return;
    state_.argList = files;
    _checkCommandLineParamenters();
}

void TTrvW::setProgramArgs(const QStringList& args) {
    state_.programArgs = args;
    // Taken now, before anything can stop the start (the update question comes first): a crash
    // from here on leaves them offered at the next start.
    if (args.value(0) != u"QQQ") storeQueued(args);
}

bool TTrvW::recordHandedOver(const QStringList& parameters) {
    QStringList files = parameters;
    trelvan::launchtoken::take(files);
    if (files.value(0) == u"QQQ" || !queueStore_ || closing_) return true;
    // A name the store cannot hold is refused when the list is processed (with its message).
    const trelvan::QueueStore::Write written =
        queueStore_->add(files, trelvan::QueueStore::OnFailure::Forget);
    if (!written.ok) {
        queueStoreWritten(written);
        return false;
    }
    return true;
}

void TTrvW::_checkCommandLineParams(const QStringList& programArgs) {
    if (programArgs.isEmpty()) return;
    state_.argList = programArgs;
    _checkCommandLineParamenters();
}

void TTrvW::_checkCommandLineParamenters() {
    if (!state_.argList.isEmpty() && state_.argList.first() == u"QQQ") {
        _closeAllApp();
        return;
    }
    if ((windowState() & Qt::WindowMinimized) && !state_.windowRestored) _restoreApp();
    if (isVisible()) {
        raise();
        activateWindow();
    }
    // Every list joins the paths that wait already (in order, each once). The intake takes
    // files only once the connection is complete (the connect answer, which comes after the
    // session has opened): until then they wait, and a close keeps them in the queue file.
    // Each path was recorded in the queue's store when it was taken (setProgramArgs,
    // recordHandedOver); a name the store cannot hold is refused here, with its message.
    QStringList handed;
    for (const QString& path : std::as_const(state_.argList)) {
        if (!path.isEmpty()) handed << path;
    }
    handed = refuseUnstorable(handed);
    storeQueued(handed);  // already there, unless the store could not take them then
    state_.pendingArgs = trelvan::mergeQueuePaths(state_.pendingArgs, handed);
    state_.argsPending = !state_.pendingArgs.isEmpty();
    if (connected_) _queuePendingArgs();
}

void TTrvW::_queuePendingArgs() {
    // A list that arrives while a message box of this loop is open joins pendingArgs, and the
    // running loop takes it too.
    if (queueingPendingArgs_) return;
    queueingPendingArgs_ = true;
    // One path at a time, each left in the list until the intake is done with it: a close
    // from inside a message box of the intake still finds it and the rest waiting, and keeps
    // them in the queue file.
    // The loop stops where the connection is lost: the rest waits for the next one.
    while (!state_.pendingArgs.isEmpty() && !closing_ && connected_) {
        const QString path = state_.pendingArgs.first();
        _uploadDraggedFile(path);
        if (closing_) break;
        state_.pendingArgs.removeOne(path);
        // A path the intake refused (or a directory whose files it took) leaves the store; a
        // restored line of the previous run stays until the restore has offered it.
        if (!theQ_->contains(path) && !queueFileBase_.contains(path)) storeFinished({path});
    }
    queueingPendingArgs_ = false;
    state_.argsPending = !state_.pendingArgs.isEmpty();
}
