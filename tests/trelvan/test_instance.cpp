// A second start hands its arguments to the running trelvan: real processes of the built
// program (offscreen, a private HOME) against the reference service.
#include "service_fixture.h"

#include <QProcess>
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

    void beforeTheConnectionOnlyTheLastListIsQueued() {
        ServiceFixture fx;
        fx.linkAndClose();
        // Hold the device session so that the forwarded lists arrive before it completes.
        QVERIFY(fx.server.setFault({{"path", "/es/GQ2.ashx"}, {"mode", "stall"}, {"ms", 4000}, {"command", "O28"}}));
        auto primary = start({});
        QTest::qWait(800);
        secondStart({writeFile(fx, "first.txt")});
        secondStart({writeFile(fx, "second.txt")});
        QVERIFY(waitFiles(fx, 1));
        QTest::qWait(1500);
        QCOMPARE(names(fx), QStringList({"second.txt"}));
        secondStart({"QQQ"});
        QVERIFY(primary->waitForFinished(15000));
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
