// A second start hands its arguments to the running trelvan: real processes of the built
// program (offscreen, a private HOME) against the reference service.
#include "service_fixture.h"

#include "trelvan/config/credential_cipher.h"
#include "trelvan/config/ini_file.h"
#include "trelvan/core/queue_file.h"
#include "trelvan/main_texts.h"

#include <QProcess>
#include <QSet>
#include <signal.h>

class TestInstance : public QObject {
    Q_OBJECT

    static std::unique_ptr<QProcess> start(const QStringList& args, const QString& workDir = {}) {
        return ServiceFixture::startTrelvan(args, workDir);
    }

    // Runs a second start to its end; it must not stay.
    void secondStart(const QStringList& args, const QString& workDir = {}) {
        auto p = start(args, workDir);
        QVERIFY2(p->waitForFinished(15000), "a second start kept running");
        QCOMPARE(p->exitCode(), 0);
    }

    static bool waitFiles(ServiceFixture& fx, int n, int ms = 30000) {
        return QTest::qWaitFor([&] { return fx.files().size() >= n; }, ms);
    }

    static QString writeFile(ServiceFixture& fx, const QString& name, const QByteArray& data = "data") {
        const QString path = fx.home.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    }

    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QStringList names(ServiceFixture& fx) {
        QStringList n;
        for (const QString& line : fx.files()) n << line.split('\t').value(1);
        return n;
    }

private Q_SLOTS:
    void forwardedFilesAreUploadedIntact() {
        ServiceFixture fx;
        fx.linkAndClose();
        auto primary = start({});
        QTest::qWait(1500);  // connected by now (its own device session)
        secondStart({});     // no arguments: nothing happens
        const QString odd = writeFile(fx, QString::fromUtf8("dir con espacios/añ|o.txt"), "pipe");
        const QString plain = writeFile(fx, "b.txt", "bee");
        secondStart({odd, plain});
        QVERIFY(waitFiles(fx, 2));
        QCOMPARE(names(fx), QStringList({QString::fromUtf8("añ|o.txt"), "b.txt"}));
        QCOMPARE(primary->state(), QProcess::Running);
        // A relative path names the file of the second start's working directory.
        writeFile(fx, "sub/relative.txt", "rel");
        secondStart({"relative.txt"}, fx.home.filePath("sub"));
        QVERIFY(waitFiles(fx, 3));
        QCOMPARE(names(fx).last(), QString("relative.txt"));

        // "QQQ": the running instance saves and exits; the second start exits too.
        secondStart({"QQQ"});
        QVERIFY(primary->waitForFinished(15000));
        QCOMPARE(primary->exitStatus(), QProcess::NormalExit);
        QVERIFY(fx.readConfig().contains("\r\nt="));
        QVERIFY(QFile::exists(fx.configDir() + "trelvan.q"));
    }

    // Lists handed over while the device session is held back wait together: each is added to
    // those already waiting, in order, a path named twice once.
    void listsHandedOverBeforeTheConnectionAllArrive() {
        ServiceFixture fx;
        fx.linkAndClose();
        QVERIFY(fx.server.setFault({{"path", "/es/GQ2.ashx"}, {"mode", "stall"}, {"ms", 4000}, {"command", "O28"}}));
        auto primary = start({});
        QTest::qWait(800);
        const QString shared = writeFile(fx, "shared.txt");
        secondStart({writeFile(fx, "first.txt"), shared});
        secondStart({shared, writeFile(fx, "second.txt")});
        QVERIFY(waitFiles(fx, 3));
        QTest::qWait(1500);
        QCOMPARE(names(fx), QStringList({"first.txt", "shared.txt", "second.txt"}));
        secondStart({"QQQ"});
        QVERIFY(primary->waitForFinished(15000));
    }

    // Closed before the connection completes: the queue file keeps the previous run's lines and
    // gains the handed-over paths, so the next run's restore question offers all of them.
    void closedBeforeTheConnectionKeepsWhatWaits() {
        ServiceFixture fx;
        fx.linkAndClose();
        const QString queueFile = trelvan::queueFilePath(fx.configDir());
        const QString old = writeFile(fx, "old.txt");
        QVERIFY(trelvan::writeQueueFile(queueFile, {old}).ok);
        QVERIFY(fx.server.setFault({{"path", "/es/GQ2.ashx"}, {"mode", "stall"}, {"ms", 8000}, {"command", "O28"}}));
        auto primary = start({});
        QTest::qWait(800);
        const QString a = writeFile(fx, "a.txt"), b = writeFile(fx, "b.txt"), c = writeFile(fx, "c.txt");
        secondStart({a, b});
        secondStart({b, c, old});
        secondStart({"QQQ"});
        QVERIFY(primary->waitForFinished(15000));
        QCOMPARE(trelvan::readQueueFile(queueFile).paths, QStringList({old, a, b, c}));
        QVERIFY(fx.files().isEmpty());

        // The next run (in-process, so the question can be answered) offers and sends them.
        QVERIFY(fx.server.clearFaults());
        fx.prompter.clear();
        fx.prompter.setNextAnswer(platform::Answer::Yes);
        fx.create();
        QVERIFY(waitFiles(fx, 4));
        const QString asked = i18n::tr(frmtest::la_ultima_vez_que_se_cerro_trelvan_quedaron) + "4" +
                              i18n::tr(frmtest::archivos_pendientes);
        QVERIFY2(fx.messages().value(0).startsWith(asked), qPrintable(fx.messages().join(" | ")));
        const QStringList arrived = names(fx);
        QCOMPARE(QSet<QString>(arrived.cbegin(), arrived.cend()), QSet<QString>({"old.txt", "a.txt", "b.txt", "c.txt"}));
    }

    // "QQQ" while the update question is open, before the stored state was read into the
    // windows: neither the configuration nor the last run's queue file is touched.
    void closeRequestDuringTheUpdateQuestionChangesNoFile() {
        ServiceFixture fx;
        fx.linkAndClose();
        IniFile ini;
        QVERIFY(ini.load(fx.configFile()));
        ini.setValue("config", "v", "-1");
        ini.setValue("config", "prxusr", "proxy-ana");
        ini.setValue("config", "prxpss", EncryptText("proxy-secret"));
        ini.setValue("config", "lf", "17");
        ini.setValue("config", "fsel", "17");
        QVERIFY(ini.save(fx.configFile()));
        const QString queueFile = trelvan::queueFilePath(fx.configDir());
        QVERIFY(trelvan::writeQueueFile(queueFile, {writeFile(fx, "left.txt")}).ok);
        const QByteArray config = fx.readConfig(), queue = readAll(queueFile);
        // A newer build, so the update question is asked at the first show.
        QVERIFY(fx.server.setFault({{"path", "/plugins/es/trelvan/versioninfo.html"},
                                    {"mode", "nonjson"},
                                    {"body", "<?xml version=\"1.0\"?><versioninfo><stable value=\"130\"/></versioninfo>"}}));
        auto primary = start({});
        QVERIFY(QTest::qWaitFor([&] { return fx.server.standardError().contains("versioninfo.html"); }, 15000));
        QTest::qWait(800);  // the question is open now
        QCOMPARE(primary->state(), QProcess::Running);
        secondStart({"QQQ"});
        QVERIFY(primary->waitForFinished(15000));
        QCOMPARE(fx.readConfig(), config);
        QCOMPARE(readAll(queueFile), queue);
    }

    void staleSocketOfAKilledInstance() {
        ServiceFixture fx;
        fx.linkAndClose();
        auto first = start({});
        QTest::qWait(1500);
        ::kill(pid_t(first->processId()), SIGKILL);
        QVERIFY(first->waitForFinished(5000));
        // The next start becomes the primary and serves the channel.
        auto second = start({});
        QTest::qWait(1500);
        QCOMPARE(second->state(), QProcess::Running);
        secondStart({writeFile(fx, "after-kill.txt")});
        QVERIFY(waitFiles(fx, 1));
        secondStart({"QQQ"});
        QVERIFY(second->waitForFinished(15000));
    }
};

QTEST_MAIN(TestInstance)
#include "test_instance.moc"
