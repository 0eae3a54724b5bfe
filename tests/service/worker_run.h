#pragma once
// Runs one TMyThread through a service::WorkerSlot and records, in order, what reached the main
// thread.

#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

#include "trelvan/service/worker_slot.h"

struct WorkerRun {
    QStringList events;  // "status:<memo>:<line>", "error:<tag>:<log>|<trace>", "progress:..",
                         // "name:..", "size:..", "idle:..", "completed"
    int resultCode = 0;
    QString responseBody;
    qint64 fileSize = 0;
    qint64 bytesSent = 0;
    std::shared_ptr<service::SessionCookies> cookies;
    bool slotHeldInHandler = false;    // the slot still held the worker while its handler ran
    bool slotEmptyAfterwards = false;  // and was empty when the handler's next step ran
    bool done = false;
    int progressCount = 0;
    int lastPercent = -1;

    QStringList eventsStartingWith(const QString& prefix) const {
        QStringList out;
        for (const QString& e : events)
            if (e.startsWith(prefix)) out << e;
        return out;
    }
};

// Starts the filled worker; whileRunning (if set) runs on the main thread once per loop turn
// until completion. Waits at most timeoutMs.
inline WorkerRun runWorker(TMyThread* w,
                           const std::function<void(TMyThread*, WorkerRun&)>& whileRunning = {},
                           int timeoutMs = 30000) {
    auto run = std::make_shared<WorkerRun>();
    QObject::connect(
        w, &TMyThread::showStatus, [run](TMyThread::TraceMemo memo, const QString& line) {
            run->events
                << QString("status:%1:%2").arg(memo == TMyThread::Memo1 ? "Memo1" : "Memo2", line);
        });
    QObject::connect(w, &TMyThread::showError,
                     [run](const QString& trace, const QString& tag, const QString& log) {
                         run->events << QString("error:%1:%2|%3").arg(tag, log, trace);
                     });
    QObject::connect(w, &TMyThread::showProgress,
                     [run](const QString& m1, const QString& m2, int p) {
                         ++run->progressCount;
                         if (p >= 0) run->lastPercent = p;
                         if (run->progressCount == 1)
                             run->events << QString("progress:%1|%2").arg(m1, m2);
                     });
    QObject::connect(w, &TMyThread::uploadNameReady,
                     [run](const QString& n) { run->events << "name:" + n; });
    QObject::connect(w, &TMyThread::uploadSizeReady,
                     [run](qint64 s) { run->events << "size:" + QString::number(s); });
    QObject::connect(w, &TMyThread::idleChanged,
                     [run](bool idle) { run->events << QString("idle:%1").arg(idle); });
    service::WorkerSlot slot;
    slot.start(w, [run, &slot](TMyThread& done) -> service::WorkerSlot::Then {
        run->events << "completed";
        run->slotHeldInHandler = slot.get() == &done;
        run->resultCode = done.resultCode;
        run->responseBody = done.responseBody;
        run->fileSize = done.fileSize;
        run->bytesSent = done.bytesSent;
        run->cookies = done.cookies;
        return [run, &slot] {
            run->slotEmptyAfterwards = slot.isEmpty();
            run->done = true;
        };
    });
    QElapsedTimer t;
    t.start();
    while (!run->done && t.elapsed() < timeoutMs) {
        if (whileRunning) whileRunning(w, *run);
        QTest::qWait(20);
    }
    return *run;
}
