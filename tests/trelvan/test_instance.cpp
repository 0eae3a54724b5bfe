// A second start hands its arguments to the running trelvan: real processes of the built
// program (offscreen, a private HOME) against the reference service.
#include "service_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

    // A start from the desktop's menu carries the launcher's token: the running program's
    // window comes back and is activated. A start with neither token nor files changes nothing.
    void launcherTokenBringsTheWindowBack() {
        ServiceFixture fx;
        fx.linkAndClose();
        const QString dump = fx.home.filePath("windows.json");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DESKTOP_STARTUP_ID");
        env.remove("XDG_ACTIVATION_TOKEN");
        QProcessEnvironment primaryEnv = env;
        primaryEnv.insert("QT_PLUGIN_PATH", VELMORA_TEST_PLUGIN_DIR);
        primaryEnv.insert("QT_QPA_GENERIC_PLUGINS", "velmorawidgetdump");
        primaryEnv.insert("VELMORA_WIDGET_DUMP", dump);
        QProcess primary;
        primary.setProcessEnvironment(primaryEnv);
        primary.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        primary.start(QStringLiteral(VELMORA_BIN_DIR) + "/trelvan", {});
        const auto mainWindow = [&] {
            QFile f(dump);
            if (!f.open(QIODevice::ReadOnly)) return QJsonObject();
            for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array())
                if (v.toObject().value("name") == "TrvW") return v.toObject();
            return QJsonObject();
        };
        const auto later = [&](const QString& token) {
            QProcessEnvironment e = env;
            if (!token.isEmpty()) e.insert("DESKTOP_STARTUP_ID", token);
            QProcess p;
            p.setProcessEnvironment(e);
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QStringLiteral(VELMORA_BIN_DIR) + "/trelvan", {});
            QVERIFY2(p.waitForFinished(15000), "a second start kept running");
            QCOMPARE(p.exitCode(), 0);
        };
        QVERIFY(QTest::qWaitFor([&] { return mainWindow().value("shown").toBool(); }, 15000));
        QTest::qWait(1500);  // connected by now
        {
            QFile cmd(dump + ".cmd");
            QVERIFY(cmd.open(QIODevice::WriteOnly));
            cmd.write("minimize TrvW\n");
        }
        QVERIFY(QTest::qWaitFor([&] { return mainWindow().value("minimized").toBool(); }, 10000));
        later({});
        QTest::qWait(1000);  // several dumps later
        QVERIFY(mainWindow().value("minimized").toBool());
        later("menu-launch-42_TIME1234");
        QVERIFY(QTest::qWaitFor([&] {
            const QJsonObject w = mainWindow();
            return !w.value("minimized").toBool() && w.value("shown").toBool() && w.value("active").toBool();
        }, 10000));
        QVERIFY(fx.files().isEmpty());  // the token is no file
        secondStart({"QQQ"});
        QVERIFY(primary.waitForFinished(15000));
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
