// A real trelvan process (offscreen, a private HOME) killed with SIGKILL at random moments of a
// 50-file upload run. After every kill the configuration file is whole and the queue file lists
// exactly the files that have not arrived; the run then continues to the end.
//
// A file that the service had stored just before the kill may still be listed: the program had
// not removed it from its queue yet. So the check is
//     waiting ⊆ listed ⊆ waiting ∪ {at most two files that have arrived}
// (the last one finished, if the queue file had not followed its removal yet, and the one in
// flight, when its whole body had reached the service, which stores it after the kill).
// The restore question at the next start is a modal box nobody can answer here, so each restart
// gets the remaining files on its command line (after the queue file has been removed).
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include "service_fixture.h"
#include "trelvan/config/config_store.h"
#include "trelvan/config/ini_file.h"
#include "trelvan/core/queue_file.h"

class TestCrashSafety : public QObject {
    Q_OBJECT

    static constexpr int kFiles = 50;
    static constexpr int kKills = 14;

    static std::unique_ptr<QProcess> start(const QStringList& args) {
        return ServiceFixture::startTrelvan(args);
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
            QFile::remove(queueFile);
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
            const trelvan::QueueFileRead read = trelvan::readQueueFile(queueFile);
            qInfo("kill %d after %d ms: %d arrived, %d waiting, queue file %s with %d", kills,
                  delay, int(done.size()), int(waiting.size()),
                  read.status == trelvan::QueueFileRead::Missing ? "missing" : "present",
                  int(read.paths.size()));
            if (read.status == trelvan::QueueFileRead::Missing) {
                // Killed before the connection took the command line into the queue: nothing was
                // handed over yet, and nothing may have been uploaded in this run.
                QCOMPARE(waiting, remaining);
                continue;
            }
            ++queuedKills;
            QCOMPARE(read.status, trelvan::QueueFileRead::Ok);
            const QSet<QString> listed(read.paths.cbegin(), read.paths.cend());
            QCOMPARE(int(listed.size()), int(read.paths.size()));
            for (const QString& path : std::as_const(waiting))
                QVERIFY2(listed.contains(path), qPrintable("lost from the queue: " + path));
            QStringList extra;
            for (const QString& path : std::as_const(read.paths))
                if (!waiting.contains(path)) extra << path;
            // At most the file whose removal the queue file had not taken yet (it follows the
            // queue within 200 ms) and the one in flight whose body the service already had.
            QVERIFY2(extra.size() <= 2, qPrintable(extra.join(", ")));
            for (const QString& path : std::as_const(extra))
                QVERIFY2(done.contains(QFileInfo(path).fileName()),
                         qPrintable("listed but unknown: " + path));
            // The queue file drives the restart, without what has arrived.
            remaining.clear();
            for (const QString& path : std::as_const(read.paths))
                if (!done.contains(QFileInfo(path).fileName())) remaining << path;
        }
        QVERIFY2(queuedKills >= 3, "too few kills met a running upload");

        // The last start runs to the end.
        QFile::remove(queueFile);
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
    }

    // A long batch uploading at full speed (small files, no held-back answers), where the queue
    // file takes finished files out in groups: killed in its middle, the file still lists every
    // file that has not arrived, and besides them only files that have: at most the group not
    // written yet (1/64 of what remains, or, where files finish faster than that, those finished
    // since the last write, which comes at least 200 ms after the one before), the one just
    // finished and the one in flight. A restart with the listed files completes the batch with
    // nothing stored twice.
    void killedInTheMiddleOfALongBatch() {
        constexpr int kLong = 3000;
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
        const QString queueFile = trelvan::queueFilePath(fx.configDir());
        QFile::remove(queueFile);
        auto p = start(all);
        // Killed once a good part has arrived, while most of the batch still waits. The arrivals
        // are counted along the way: those of the last removal interval before the kill.
        QElapsedTimer clock;
        clock.start();
        QList<QPair<qint64, int>> counts;  // (ms, files arrived)
        QVERIFY(QTest::qWaitFor(
            [&] {
                counts.append({clock.elapsed(), int(arrived(fx).size())});
                return counts.last().second >= kLong / 5;
            },
            300000));
        ::kill(pid_t(p->processId()), SIGKILL);
        const qint64 killedAt = clock.elapsed();
        QVERIFY(p->waitForFinished(10000));
        QTest::qWait(800);  // the upload in flight may still be stored

        int lines = 0;
        const QSet<QString> done = arrived(fx, &lines);
        QCOMPARE(lines, int(done.size()));
        QStringList waiting;
        for (const QString& path : std::as_const(all))
            if (!done.contains(QFileInfo(path).fileName())) waiting << path;
        QVERIFY2(waiting.size() > kLong / 4, "the batch ended before the kill");
        const trelvan::QueueFileRead read = trelvan::readQueueFile(queueFile);
        QCOMPARE(read.status, trelvan::QueueFileRead::Ok);
        const QSet<QString> listed(read.paths.cbegin(), read.paths.cend());
        QCOMPARE(int(listed.size()), int(read.paths.size()));
        for (const QString& path : std::as_const(waiting))
            QVERIFY2(listed.contains(path), qPrintable("lost from the queue: " + path));
        QStringList extra;
        for (const QString& path : std::as_const(read.paths))
            if (done.contains(QFileInfo(path).fileName())) extra << path;
        qInfo("killed with %d arrived, %d waiting; the queue file lists %d (%d of them arrived)",
              int(done.size()), int(waiting.size()), int(read.paths.size()), int(extra.size()));
        // Arrived within the removal interval (200 ms) before the kill, with room for the write
        // itself and for this loop's own pace.
        int before = 0;
        for (const auto& [at, count] : std::as_const(counts))
            if (at <= killedAt - 400) before = count;
        const int lately = int(done.size()) - before;
        QVERIFY2(extra.size() <= std::max<qsizetype>(read.paths.size() / 64, lately) + 3,
                 qPrintable(QString("%1 arrived and still listed, %2 in the last 400 ms")
                                .arg(extra.size())
                                .arg(lately)));
        // The arrived ones still listed are the oldest of the listed files: the queue's order.
        for (int i = 0; i < extra.size(); ++i) QCOMPARE(read.paths.at(i), extra.at(i));

        // The restart with what the file lists: the files already stored are sent again (as
        // a restored queue would); every file is there in the end.
        QFile::remove(queueFile);
        auto last = start(read.paths);
        QVERIFY(QTest::qWaitFor([&] { return fx.files().size() >= kLong + extra.size(); }, 300000));
        auto closer = start({"QQQ"});
        QVERIFY(closer->waitForFinished(15000));
        QVERIFY(last->waitForFinished(15000));
        QCOMPARE(arrived(fx).size(), kLong);
        QCOMPARE(trelvan::readQueueFile(queueFile).paths, QStringList());
    }
};

QTEST_MAIN(TestCrashSafety)
#include "test_crash_safety.moc"
