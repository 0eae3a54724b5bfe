// A real trelvan process (offscreen, a private HOME) killed with SIGKILL at random moments of a
// 50-file upload run. After every kill the configuration file is whole and the queue file lists
// exactly the files that have not arrived; the run then continues to the end.
//
// Every finished file is recorded at once (the queue's journal), so the only file that may still
// be listed after it arrived is the one in flight, whose whole body had reached the service
// (which stores it after the kill). So the check is
//     waiting ⊆ listed ⊆ waiting ∪ {at most one file that has arrived}
// where "listed" is what the next start would offer (the queue file with its journal applied).
// The restore question at the next start is a modal box nobody can answer here, so each restart
// gets the remaining files on its command line (after the stored queue has been removed).
#include <signal.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include "service_fixture.h"
#include "trelvan/config/config_store.h"
#include "trelvan/config/ini_file.h"
#include "trelvan/core/queue_file.h"
#include "trelvan/core/queue_store.h"

class TestCrashSafety : public QObject {
    Q_OBJECT

    static constexpr int kFiles = 50;
    static constexpr int kKills = 14;

    static std::unique_ptr<QProcess> start(const QStringList& args) {
        return ServiceFixture::startTrelvan(args);
    }

    static void clearStoredQueue(ServiceFixture& fx) {
        QFile::remove(trelvan::queueFilePath(fx.configDir()));
        QFile::remove(trelvan::queueJournalPath(fx.configDir()));
    }

    static QSet<QString> arrived(ServiceFixture& fx, int* lines = nullptr) {
        QSet<QString> names;
        const QStringList files = fx.files();
        for (const QString& line : files) names.insert(line.split('\t').value(1));
        if (lines) *lines = int(files.size());
        return names;
    }

private Q_SLOTS:
    void killedAtRandomMoments() {
        ServiceFixture fx;
        fx.linkAndClose();

        QStringList all;
        QHash<QString, QString> pathOf;  // name -> path
        for (int i = 0; i < kFiles; ++i) {
            const QString path =
                fx.home.filePath(QString("lote/f%1.bin").arg(i, 2, 10, QChar('0')));
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1500 + i, char('a' + i % 26)));
            all << path;
            pathOf.insert(QFileInfo(path).fileName(), path);
        }
        // Each upload's answer is held back, so that the run lasts and kills meet uploads.
        QVERIFY(fx.server.setFault(
            {{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 300}, {"count", 100000}}));

        const quint32 seed = qEnvironmentVariableIsSet("TRELVAN_CRASH_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("TRELVAN_CRASH_SEED"))
                                 : QRandomGenerator::global()->generate();
        qInfo("seed %u (set TRELVAN_CRASH_SEED to repeat)", seed);
        QRandomGenerator rng(seed);

        const QString queueFile = trelvan::queueFilePath(fx.configDir());
        QStringList remaining = all;
        int kills = 0, queuedKills = 0;
        while (kills < kKills && !remaining.isEmpty()) {
            clearStoredQueue(fx);
            auto p = start(remaining);
            const int delay = int(rng.bounded(1000, 3500));
            QTest::qWait(delay);
            ::kill(pid_t(p->processId()), SIGKILL);
            QVERIFY(p->waitForFinished(10000));
            QCOMPARE(p->exitStatus(), QProcess::CrashExit);
            ++kills;
            // An upload whose whole body had reached the service is still stored after the kill
            // (the held-back answer is only written then): let the service settle first.
            QTest::qWait(800);

            // The configuration file: complete and parseable, still linked.
            trelvan::IniFile ini;
            QVERIFY(ini.load(fx.configFile()));
            for (const QString& key : trelvan::ConfigStore::storedKeys())
                QVERIFY2(ini.contains("config", key),
                         qPrintable("key " + key + " missing after a kill"));
            QVERIFY(ini.value("config", "t").size() >= 2);

            // The queue file against the service.
            int lines = 0;
            const QSet<QString> done = arrived(fx, &lines);
            QCOMPARE(lines, int(done.size()));  // nothing stored twice
            QStringList waiting;
            for (const QString& path : std::as_const(remaining))
                if (!done.contains(QFileInfo(path).fileName())) waiting << path;
            const QStringList stored = trelvan::readStoredQueue(fx.configDir());
            qInfo("kill %d after %d ms: %d arrived, %d waiting, %d listed", kills, delay,
                  int(done.size()), int(waiting.size()), int(stored.size()));
            if (stored.isEmpty() && !waiting.isEmpty()) {
                // Killed before the program had taken its command line: nothing may have been
                // uploaded in this run.
                QCOMPARE(waiting, remaining);
                continue;
            }
            if (waiting.size() < remaining.size()) ++queuedKills;
            const QSet<QString> listed(stored.cbegin(), stored.cend());
            QCOMPARE(int(listed.size()), int(stored.size()));
            for (const QString& path : std::as_const(waiting))
                QVERIFY2(listed.contains(path), qPrintable("lost from the queue: " + path));
            QStringList extra;
            for (const QString& path : std::as_const(stored))
                if (!waiting.contains(path)) extra << path;
            // At most the one in flight whose body the service already had.
            QVERIFY2(extra.size() <= 1, qPrintable(extra.join(", ")));
            for (const QString& path : std::as_const(extra))
                QVERIFY2(done.contains(QFileInfo(path).fileName()),
                         qPrintable("listed but unknown: " + path));
            // The stored queue drives the restart, without what has arrived.
            remaining.clear();
            for (const QString& path : std::as_const(stored))
                if (!done.contains(QFileInfo(path).fileName())) remaining << path;
        }
        QVERIFY2(queuedKills >= 3, "too few kills met a running upload");

        // The last start runs to the end.
        clearStoredQueue(fx);
        QVERIFY(fx.server.clearFaults());
        auto last = start(remaining);
        QVERIFY(QTest::qWaitFor([&] { return arrived(fx).size() == kFiles; }, 120000));
        auto closer = start({"QQQ"});
        QVERIFY(closer->waitForFinished(15000));
        QVERIFY(last->waitForFinished(15000));
        int lines = 0;
        const QSet<QString> done = arrived(fx, &lines);
        QCOMPARE(lines, kFiles);
        QCOMPARE(done, QSet<QString>(pathOf.keyBegin(), pathOf.keyEnd()));
        QCOMPARE(trelvan::readQueueFile(queueFile).paths, QStringList());
        QVERIFY(!QFile::exists(trelvan::queueJournalPath(fx.configDir())));
    }

    // A long batch uploading at full speed (small files), killed in its middle while the service
    // holds the next upload: what the next start would offer is exactly the files that have not
    // arrived, in order (each finished file was recorded before the next one started). A restart
    // with the listed files completes the batch; at the service no file is stored twice.
    void killedInTheMiddleOfALongBatch() {
        constexpr int kLong = 2000;
        ServiceFixture fx;
        fx.linkAndClose();
        QStringList all;
        QDir().mkpath(fx.home.filePath("largo"));
        for (int i = 0; i < kLong; ++i) {
            const QString path =
                fx.home.filePath(QString("largo/l%1.bin").arg(i, 4, 10, QChar('0')));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(200 + i % 100, char('a' + i % 26)));
            all << path;
        }
        clearStoredQueue(fx);
        auto p = start(all);
        QVERIFY(QTest::qWaitFor([&] { return arrived(fx).size() >= kLong / 5; }, 300000));
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "hold"}, {"ms", 60000}}));
        QVERIFY(QTest::qWaitFor(
            [&] { return fx.server.standardError().contains("held POST /es/up4.ashx"); }, 30000));
        ::kill(pid_t(p->processId()), SIGKILL);
        QVERIFY(p->waitForFinished(10000));
        QVERIFY(fx.server.clearFaults());
        QTest::qWait(300);

        int lines = 0;
        const QSet<QString> done = arrived(fx, &lines);
        QCOMPARE(lines, int(done.size()));
        QStringList waiting;
        for (const QString& path : std::as_const(all))
            if (!done.contains(QFileInfo(path).fileName())) waiting << path;
        QVERIFY2(waiting.size() > kLong / 4, "the batch ended before the kill");
        const QStringList stored = trelvan::readStoredQueue(fx.configDir());
        const QSet<QString> listed(stored.cbegin(), stored.cend());
        QCOMPARE(int(listed.size()), int(stored.size()));
        for (const QString& path : std::as_const(waiting))
            QVERIFY2(listed.contains(path), qPrintable("lost from the queue: " + path));
        QStringList extra;
        for (const QString& path : std::as_const(stored))
            if (done.contains(QFileInfo(path).fileName())) extra << path;
        qInfo("killed with %d arrived, %d waiting; %d listed (%d of them arrived)",
              int(done.size()), int(waiting.size()), int(stored.size()), int(extra.size()));
        QVERIFY2(extra.isEmpty(), qPrintable(extra.join(", ")));
        QCOMPARE(stored, waiting);

        clearStoredQueue(fx);
        auto last = start(stored);
        QVERIFY(QTest::qWaitFor([&] { return fx.files().size() >= kLong + extra.size(); }, 300000));
        auto closer = start({"QQQ"});
        QVERIFY(closer->waitForFinished(15000));
        QVERIFY(last->waitForFinished(15000));
        QCOMPARE(arrived(fx, &lines).size(), kLong);
        QCOMPARE(lines, kLong);
        QCOMPARE(trelvan::readStoredQueue(fx.configDir()), QStringList());
    }
};

QTEST_MAIN(TestCrashSafety)
#include "test_crash_safety.moc"
