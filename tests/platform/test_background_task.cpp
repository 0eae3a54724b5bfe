#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/background_task.h"

using platform::BackgroundTask;

namespace {

// Work that runs until it is asked to stop, posting a progress call on the way.
QString untilStopped(const BackgroundTask::Run& run, int* progressSeen) {
    run.post([progressSeen] { ++*progressSeen; });
    while (!run.stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return QStringLiteral("ended early");
}

}  // namespace

class TestBackgroundTask : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcomeArrivesOnTheOwnersThread() {
        QObject owner;
        BackgroundTask task(&owner);
        std::thread::id workThread, deliveredOn;
        int delivered = 0;
        task.start(
            [&](const BackgroundTask::Run&) {
                workThread = std::this_thread::get_id();
                return 41 + 1;
            },
            [&](int value) {
                deliveredOn = std::this_thread::get_id();
                delivered = value;
            });
        QVERIFY(task.isRunning());
        QTRY_COMPARE(delivered, 42);
        QVERIFY(workThread != std::this_thread::get_id());
        QVERIFY(deliveredOn == std::this_thread::get_id());
        QVERIFY(!task.isRunning());

        bool voidDone = false;
        task.start([](const BackgroundTask::Run&) {}, [&] { voidDone = true; });
        QTRY_VERIFY(voidDone);
    }

    // A task that ends before its owner (a check made for one moment) takes its undelivered
    // outcome and progress with it: nothing runs later on a task that is gone.
    void taskEndsBeforeItsOwner() {
        QObject owner;
        bool delivered = false;
        bool progressed = false;
        {
            BackgroundTask task(&owner);
            std::atomic<bool> posted{false};
            task.start(
                [&](const BackgroundTask::Run& run) {
                    run.post([&] { progressed = true; });
                    run.postLatest([&] { progressed = true; });
                    posted = true;
                    return 1;
                },
                [&](int) { delivered = true; });
            // No event is handled here: the calls and the outcome wait in the queue.
            while (!posted.load()) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            QVERIFY(!delivered && !progressed);
        }
        QTest::qWait(100);
        QVERIFY(!delivered);
        QVERIFY(!progressed);
    }

    // An early end asked for still reports; a stop or a new start drops the old run's outcome and
    // its progress calls that had not been delivered.
    void stopsAndReplacements() {
        QObject owner;
        BackgroundTask task(&owner);
        int progress = 0;
        QString outcome;
        task.start([&](const BackgroundTask::Run& run) { return untilStopped(run, &progress); },
                   [&](QString text) { outcome = text; });
        task.requestStop();
        QTRY_COMPARE(outcome, QStringLiteral("ended early"));
        QCOMPARE(progress, 1);

        progress = 0;
        outcome.clear();
        task.start([&](const BackgroundTask::Run& run) { return untilStopped(run, &progress); },
                   [&](QString text) { outcome = text; });
        task.stop();  // before the owner's thread has handled anything the run posted
        QVERIFY(!task.isRunning());
        QCoreApplication::processEvents();
        QTest::qWait(20);
        QCOMPARE(outcome, QString());
        QCOMPARE(progress, 0);

        QStringList outcomes;
        task.start([&](const BackgroundTask::Run& run) { return untilStopped(run, &progress); },
                   [&](QString text) { outcomes << QStringLiteral("first ") + text; });
        task.start([](const BackgroundTask::Run&) { return QStringLiteral("second"); },
                   [&](QString text) { outcomes << text; });
        QTRY_COMPARE(outcomes, QStringList{QStringLiteral("second")});
        QTest::qWait(20);
        QCOMPARE(outcomes, QStringList{QStringLiteral("second")});
    }

    // postLatest keeps one call waiting, with the newest report, and delivers it before the
    // outcome; a replaced run's waiting report is dropped without swallowing the new run's.
    void latestReports() {
        QObject owner;
        BackgroundTask task(&owner);
        QStringList seen;
        std::atomic<bool> posted{false};
        // The owner's thread handles nothing until every report has been posted.
        task.start(
            [&](const BackgroundTask::Run& run) {
                for (int i = 1; i <= 1000; ++i)
                    run.postLatest([&seen, i] { seen << QString::number(i); });
                posted = true;
                return QStringLiteral("done");
            },
            [&](QString text) { seen << text; });
        while (!posted.load()) QThread::msleep(1);
        QTRY_VERIFY(!task.isRunning());
        QCOMPARE(seen, (QStringList{QStringLiteral("1000"), QStringLiteral("done")}));

        // A plain post is never replaced; the newest report is delivered where the first waiting
        // one was queued.
        seen.clear();
        posted = false;
        task.start(
            [&](const BackgroundTask::Run& run) {
                run.postLatest([&seen] { seen << QStringLiteral("a"); });
                run.post([&seen] { seen << QStringLiteral("plain"); });
                run.postLatest([&seen] { seen << QStringLiteral("b"); });
                run.postLatest([&seen] { seen << QStringLiteral("c"); });
                posted = true;
            },
            [&] { seen << QStringLiteral("done"); });
        while (!posted.load()) QThread::msleep(1);
        QTRY_VERIFY(!task.isRunning());
        QCOMPARE(seen, (QStringList{"c", "plain", "done"}));

        // The first run's report is still queued when the second run starts and reports.
        seen.clear();
        posted = false;
        task.start(
            [&](const BackgroundTask::Run& run) {
                run.postLatest([&seen] { seen << QStringLiteral("stale"); });
                posted = true;
                while (!run.stopRequested()) QThread::msleep(1);
            },
            [&] { seen << QStringLiteral("stale outcome"); });
        while (!posted.load()) QThread::msleep(1);
        posted = false;
        task.start(
            [&](const BackgroundTask::Run& run) {
                run.postLatest([&seen] { seen << QStringLiteral("new report"); });
                posted = true;
                return 2;
            },
            [&](int n) { seen << QString::number(n); });
        while (!posted.load()) QThread::msleep(1);
        QTRY_VERIFY(!task.isRunning());
        QCOMPARE(seen, (QStringList{QStringLiteral("new report"), QStringLiteral("2")}));
    }

    // The owner goes away while the work runs: the work is stopped and waited for, nothing is
    // delivered to the destroyed owner.
    void ownerDestroyedWhileRunning() {
        struct Owner : QObject {
            BackgroundTask task{this};
        };
        auto owner = std::make_unique<Owner>();
        std::atomic<bool> workEnded{false};
        bool delivered = false;
        owner->task.start(
            [&](const BackgroundTask::Run& run) {
                while (!run.stopRequested()) QThread::msleep(1);
                workEnded = true;
                return 0;
            },
            [&](int) { delivered = true; });
        owner.reset();
        QVERIFY(workEnded.load());
        QCoreApplication::processEvents();
        QVERIFY(!delivered);
    }
};

QTEST_GUILESS_MAIN(TestBackgroundTask)
#include "test_background_task.moc"
