// A second start hands its arguments to the running trelvan: real processes of the built
// program (offscreen, a private HOME) against the reference service.
#include <signal.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "service_fixture.h"
#include "trelvan/config/credential_cipher.h"
#include "trelvan/config/ini_file.h"
#include "trelvan/core/queue_file.h"
#include "trelvan/core/queue_store.h"
#include "trelvan/main_texts.h"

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

    static QString writeFile(ServiceFixture& fx, const QString& name,
                             const QByteArray& data = "data") {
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
    // A start of the built program in a Spanish locale with changes to the test's environment,
    // its standard error kept apart.
    static std::unique_ptr<QProcess> startWith(const QStringList& args,
                                               const QHash<QString, QString>& set,
                                               const QStringList& unset = {}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) env.remove(name);
        env.insert("LANG", "es_ES.UTF-8");
        for (const QString& name : unset) env.remove(name);
        for (auto it = set.cbegin(); it != set.cend(); ++it) env.insert(it.key(), it.value());
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(VELMORA_BIN_DIR) + "/trelvan", args);
        p->waitForStarted();
        return p;
    }
    // Without any display: a terminal over SSH, a script, a print job's post-processing step.
    static const QStringList& displayVariables() {
        static const QStringList names{"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                                       "XDG_SESSION_ID"};
        return names;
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
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QJsonObject w = mainWindow();
                return !w.value("minimized").toBool() && w.value("shown").toBool() &&
                       w.value("active").toBool();
            },
            10000));
        QVERIFY(fx.files().isEmpty());  // the token is no file

        // A close request from a terminal that still holds a launcher's token closes the
        // program where it lives: the window is not restored first, so the stored state stays
        // minimised and the next start begins in the tray again.
        {
            QFile cmd(dump + ".cmd");
            QVERIFY(cmd.open(QIODevice::WriteOnly));
            cmd.write("minimize TrvW\n");
        }
        QVERIFY(QTest::qWaitFor([&] { return mainWindow().value("minimized").toBool(); }, 10000));
        QProcessEnvironment stale = env;
        stale.insert("DESKTOP_STARTUP_ID", "terminal-from-menu_TIME99");
        stale.insert("XDG_ACTIVATION_TOKEN", "terminal-from-menu");
        QProcess close;
        close.setProcessEnvironment(stale);
        close.start(QStringLiteral(VELMORA_BIN_DIR) + "/trelvan", {"QQQ"});
        QVERIFY(close.waitForFinished(15000));
        QVERIFY(primary.waitForFinished(15000));
        const QByteArray config = fx.readConfig();
        QVERIFY2(config.contains("TrvW_WindowState=wsMinimized\r\n"), config.constData());
        QVERIFY2(config.contains("\r\nmn=-1\r\n"), config.constData());
    }

    // Lists handed over while the device session is held back wait together: each is added to
    // those already waiting, in order, a path named twice once.
    void listsHandedOverBeforeTheConnectionAllArrive() {
        ServiceFixture fx;
        fx.linkAndClose();
        QVERIFY(fx.server.setFault(
            {{"path", "/es/GQ2.ashx"}, {"mode", "stall"}, {"ms", 4000}, {"command", "O28"}}));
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
        QVERIFY(fx.server.setFault(
            {{"path", "/es/GQ2.ashx"}, {"mode", "stall"}, {"ms", 8000}, {"command", "O28"}}));
        auto primary = start({});
        QTest::qWait(800);
        const QString a = writeFile(fx, "a.txt"), b = writeFile(fx, "b.txt"),
                      c = writeFile(fx, "c.txt");
        secondStart({a, b});
        secondStart({b, c, old});
        secondStart({"QQQ"});
        QVERIFY(primary->waitForFinished(15000));
        QCOMPARE(trelvan::readStoredQueue(fx.configDir()), QStringList({old, a, b, c}));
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
        QCOMPARE(QSet<QString>(arrived.cbegin(), arrived.cend()),
                 QSet<QString>({"old.txt", "a.txt", "b.txt", "c.txt"}));
    }

    // "QQQ" while the update question is open (it comes once the web host has answered, after
    // the stored state was read): the run ends as any close does. The configuration keeps every
    // value (only the random fillers "g" and "x" are new, as at every save) and the last run's
    // queue file, whose files were not offered yet, is not touched.
    void closeRequestDuringTheUpdateQuestionKeepsTheStoredState() {
        ServiceFixture fx;
        fx.linkAndClose();
        trelvan::IniFile ini;
        QVERIFY(ini.load(fx.configFile()));
        ini.setValue("config", "v", "-1");
        ini.setValue("config", "prxusr", "proxy-ana");
        ini.setValue("config", "prxpss", trelvan::EncryptText("proxy-secret"));
        ini.setValue("config", "lf", "17");
        ini.setValue("config", "fsel", "17");
        QVERIFY(ini.save(fx.configFile()));
        const QString queueFile = trelvan::queueFilePath(fx.configDir());
        QVERIFY(trelvan::writeQueueFile(queueFile, {writeFile(fx, "left.txt")}).ok);
        const QByteArray queue = readAll(queueFile);
        // A newer build, so the update question is asked.
        QVERIFY(fx.server.setFault(
            {{"path", "/plugins/es/trelvan/versioninfo.html"},
             {"mode", "nonjson"},
             {"body",
              "<?xml version=\"1.0\"?><versioninfo><stable value=\"130\"/></versioninfo>"}}));
        auto primary = start({});
        QVERIFY(QTest::qWaitFor(
            [&] { return fx.server.standardError().contains("versioninfo.html"); }, 15000));
        QTest::qWait(800);  // the question is open now
        QCOMPARE(primary->state(), QProcess::Running);
        secondStart({"QQQ"});
        QVERIFY(primary->waitForFinished(15000));
        trelvan::IniFile after;
        QVERIFY(after.load(fx.configFile()));
        for (const char* key : {"v", "u", "wu", "m", "p", "t", "lf", "fsel", "prxusr", "prxpss"})
            QCOMPARE(after.value("config", key), ini.value("config", key));
        QCOMPARE(trelvan::DecryptText(after.value("config", "prxpss")), QString("proxy-secret"));
        QCOMPARE(after.value("config", "g").size(), 99);
        QCOMPARE(readAll(queueFile), queue);
    }

    // A web host that does not answer the start-up update check (held at the service) holds
    // nothing else: the program connects, takes a second start's file and uploads it meanwhile;
    // the check ends when the host answers.
    void stalledWebHostHoldsNothingAtStart() {
        ServiceFixture fx;
        fx.linkAndClose();
        trelvan::IniFile ini;
        QVERIFY(ini.load(fx.configFile()));
        ini.setValue("config", "v", "-1");
        QVERIFY(ini.save(fx.configFile()));
        QVERIFY(fx.server.setFault(
            {{"path", "/plugins/es/trelvan/versioninfo.html"}, {"mode", "hold"}, {"ms", 120000}}));
        auto primary = start({});
        QVERIFY(QTest::qWaitFor(
            [&] {
                return fx.server.standardError().contains(
                    "held GET /plugins/es/trelvan/versioninfo.html");
            },
            15000));
        const QString file = writeFile(fx, "durante la comprobación.txt", "handed over");
        secondStart({file});
        QVERIFY(waitFiles(fx, 1));
        QCOMPARE(names(fx), QStringList{"durante la comprobación.txt"});
        QCOMPARE(primary->state(), QProcess::Running);
        QVERIFY(fx.server.clearFaults());  // the held check is answered now
        secondStart({"QQQ"});
        QVERIFY(primary->waitForFinished(15000));
        QCOMPARE(primary->exitStatus(), QProcess::NormalExit);
    }

    // A named pipe handed over by a second start is refused by the running program, which goes on
    // serving: the next second starts are taken, nothing is lost. (The pipe used to hold the
    // program in open() for good; the next start then gave up silently and its files were lost.)
    void handedOverPipeDoesNotStopTheProgram() {
        ServiceFixture fx;
        fx.linkAndClose();
        auto primary = start({});
        QTest::qWait(1500);
        const QString fifo = fx.home.filePath("tuberia.pdf");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        secondStart({fifo});
        // The pipe's "Error archivo" box is open now (nobody answers it here); a list handed over
        // meanwhile waits behind it, and a close request is still taken.
        const QString after = writeFile(fx, "despues.txt", "after");
        secondStart({after});
        QTest::qWait(1000);
        secondStart({"QQQ"});
        QVERIFY(primary->waitForFinished(15000));
        QCOMPARE(primary->exitStatus(), QProcess::NormalExit);
        QVERIFY(fx.files().isEmpty());
        // The file that waited is kept for the next run.
        QVERIFY(trelvan::readStoredQueue(fx.configDir()).contains(after));
    }

    // Paths are made absolute where they are taken and stored at once: the first start's own
    // relative argument (in ~/Facturas) and a relative hand-over (from ~/Otra) survive a kill -9
    // before the connection completes; the next run, started elsewhere, where a file of the
    // same name exists, uploads the intended files, byte-identical.
    void takenPathsSurviveAKillBeforeTheConnection() {
        ServiceFixture fx;
        fx.linkAndClose();
        const QString factura = writeFile(fx, "Facturas/factura.pdf", "la factura buena");
        const QString nota = writeFile(fx, "Otra/nota.pdf", "la nota buena");
        writeFile(fx, "factura.pdf", "otra factura");  // where the next run starts
        writeFile(fx, "nota.pdf", "otra nota");
        QVERIFY(fx.server.setFault(
            {{"path", "/es/GQ2.ashx"}, {"mode", "stall"}, {"ms", 20000}, {"command", "O28"}}));
        auto primary = start({"factura.pdf"}, fx.home.filePath("Facturas"));
        QVERIFY(QTest::qWaitFor(
            [&] { return trelvan::readStoredQueue(fx.configDir()) == QStringList{factura}; },
            15000));
        secondStart({"nota.pdf"}, fx.home.filePath("Otra"));
        // The sender has exited 0: the path is on disk now, whatever happens to the program.
        QCOMPARE(trelvan::readStoredQueue(fx.configDir()), QStringList({factura, nota}));
        ::kill(pid_t(primary->processId()), SIGKILL);
        QVERIFY(primary->waitForFinished(10000));
        QVERIFY(fx.files().isEmpty());

        QVERIFY(fx.server.clearFaults());
        QDir::setCurrent(fx.home.path());
        fx.prompter.setNextAnswer(platform::Answer::Yes);
        fx.create();
        QVERIFY(waitFiles(fx, 2));
        QStringList stored = fx.files();
        stored.sort();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].split('\t').value(3), ServiceFixture::sha256("la factura buena"));
        QCOMPARE(stored[1].split('\t').value(3), ServiceFixture::sha256("la nota buena"));
        QTRY_COMPARE(trelvan::readStoredQueue(fx.configDir()), QStringList());
    }

    // One program per data folder: a start with another runtime folder (another
    // XDG_RUNTIME_DIR; none, with another TMPDIR) finds the running program through the data
    // folder and hands its file over; nothing runs twice on the same files.
    void secondStartWithAnotherRuntimeFolder() {
        ServiceFixture fx;
        fx.linkAndClose();
        auto primary = start({});
        QTest::qWait(1500);
        QTemporaryDir runtime, tmp;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        const QList<QPair<QHash<QString, QString>, QStringList>> starts{
            {{{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", runtime.path()}}, {}},
            {{{"QT_QPA_PLATFORM", "offscreen"}, {"TMPDIR", tmp.path()}}, {"XDG_RUNTIME_DIR"}},
        };
        QStringList sent;
        for (const auto& [set, unset] : starts) {
            sent << QString("otra carpeta %1.pdf").arg(sent.size());
            auto second = startWith({writeFile(fx, sent.last(), "x")}, set, unset);
            QVERIFY(second->waitForFinished(15000));
            QVERIFY2(second->exitCode() == 0, second->readAllStandardError().constData());
        }
        QVERIFY(waitFiles(fx, 2));
        QCOMPARE(names(fx), sent);
        QCOMPARE(primary->state(), QProcess::Running);
        secondStart({"QQQ"});
        QVERIFY(primary->waitForFinished(15000));
    }

    // A running program that does not take the hand-over (here: stopped): the second start says
    // so on standard error, naming the files, and ends with a failure code.
    void failedHandOverIsReported() {
        ServiceFixture fx;
        fx.linkAndClose();
        auto primary = start({});
        QTest::qWait(1500);
        const QString file = writeFile(fx, "sin entregar.pdf", "x");
        ::kill(pid_t(primary->processId()), SIGSTOP);
        auto second = startWith({file}, {{"QT_QPA_PLATFORM", "offscreen"}});
        const bool ended = second->waitForFinished(20000);
        ::kill(pid_t(primary->processId()), SIGCONT);
        QVERIFY2(ended, "the second start kept waiting");
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 1);
        // Reported as not delivered, so never taken: the program, running again, drops the
        // withdrawn list.
        QTest::qWait(1500);
        QVERIFY(!trelvan::readStoredQueue(fx.configDir()).contains(file));
        QVERIFY(fx.files().isEmpty());
        const QString err = QString::fromUtf8(second->readAllStandardError());
        QVERIFY2(
            err.contains(
                QString::fromUtf8(
                    "No se pudo entregar la lista de archivos al Trelvan que está en marcha:\n") +
                file + "\n"),
            qPrintable(err));
        secondStart({"QQQ"});
        QVERIFY(primary->waitForFinished(15000));
    }

    // Second starts without any display and from other sessions (no DISPLAY, WAYLAND_DISPLAY or
    // QT_QPA_PLATFORM; another session id or none) find the user's running program and hand their
    // files over with Qt Core alone; so does a close request. Without a running program such a
    // start cannot open one: it says so and ends with a failure code instead of aborting.
    void startsWithoutDisplay() {
        ServiceFixture fx;
        fx.linkAndClose();
        auto primary = startWith({}, {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_SESSION_ID", "2"}});
        QTest::qWait(1500);
        const QList<QHash<QString, QString>> others{{{"XDG_SESSION_ID", "c7"}},  // over SSH
                                                    {}};  // a script or a print job
        QStringList sent;
        for (const auto& env : others) {
            sent << QString("sin pantalla %1.pdf").arg(sent.size());
            auto second = startWith({writeFile(fx, sent.last(), "x")}, env, displayVariables());
            QVERIFY(second->waitForFinished(15000));
            QVERIFY2(second->exitStatus() == QProcess::NormalExit && second->exitCode() == 0,
                     second->readAllStandardError().constData());
        }
        QVERIFY(waitFiles(fx, 2));
        QCOMPARE(names(fx), sent);
        auto closer = startWith({"QQQ"}, {}, displayVariables());
        QVERIFY(closer->waitForFinished(15000));
        QCOMPARE(closer->exitCode(), 0);
        QVERIFY(primary->waitForFinished(15000));
        QCOMPARE(primary->exitStatus(), QProcess::NormalExit);

        const QString file = writeFile(fx, "nadie.pdf", "x");
        auto alone = startWith({file}, {}, displayVariables());
        QVERIFY(alone->waitForFinished(15000));
        QCOMPARE(alone->exitStatus(), QProcess::NormalExit);
        QCOMPARE(alone->exitCode(), 1);
        const QString err = QString::fromUtf8(alone->readAllStandardError());
        QVERIFY2(err.contains(QString::fromUtf8(
                     "Trelvan no está en marcha y no puede abrirse sin una pantalla")) &&
                     err.contains(file),
                 qPrintable(err));
    }

    // The requests to end that come as signals (a service manager, the end of the desktop
    // session: SIGTERM and then SIGHUP, a closed terminal, Ctrl+C) run the closing sequence once:
    // the window's placement is saved, the queue of that moment stays in the queue file, and the
    // program ends normally. Also while a failed upload's message box is open: the unanswered
    // retry question does not drop the file.
    void endSignalsRunTheClosingSequence_data() {
        QTest::addColumn<QList<int>>("signalNumbers");
        QTest::addColumn<bool>("uploadFails");
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << false;
        QTest::newRow("SIGHUP") << QList<int>{SIGHUP} << false;
        QTest::newRow("SIGINT") << QList<int>{SIGINT} << false;
        QTest::newRow("end of the session: SIGTERM, SIGHUP")
            << QList<int>{SIGTERM, SIGHUP} << false;
        QTest::newRow("SIGTERM at a failed upload's message") << QList<int>{SIGTERM} << true;
    }
    void endSignalsRunTheClosingSequence() {
        QFETCH(QList<int>, signalNumbers);
        QFETCH(bool, uploadFails);
        ServiceFixture fx;
        fx.linkAndClose();
        // Without the window's placement, which only the closing sequence writes.
        QByteArray config = fx.readConfig();
        QVERIFY(config.contains("TrvW_Left="));
        QByteArrayList kept;
        for (const QByteArray& line : config.split('\n'))
            if (!line.startsWith("TrvW_")) kept << line;
        fx.writeConfig(kept.join('\n'));
        if (uploadFails)
            QVERIFY(fx.server.setFault(
                {{"path", "/es/up4.ashx"}, {"mode", "status"}, {"status", 503}}));
        else
            QVERIFY(
                fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 30000}}));
        const QStringList files{writeFile(fx, "a.pdf", "a"), writeFile(fx, "b.pdf", "b")};
        auto p = start(files);
        const QString queueFile = trelvan::queueFilePath(fx.configDir());
        QVERIFY(QTest::qWaitFor([&] { return trelvan::readStoredQueue(fx.configDir()) == files; },
                                20000));
        if (uploadFails)
            QVERIFY(QTest::qWaitFor(
                [&] { return fx.server.standardError().contains("POST /es/up4.ashx 503"); },
                20000));
        QTest::qWait(500);  // the first upload is under way, or its message box open
        for (int number : signalNumbers) ::kill(pid_t(p->processId()), number);
        QVERIFY(p->waitForFinished(15000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        trelvan::IniFile ini;
        QVERIFY(ini.load(fx.configFile()));
        for (const char* key : {"TrvW_Left", "TrvW_Top", "TrvW_WindowState"})
            QVERIFY2(ini.contains("config", key), key);
        QVERIFY(ini.value("config", "t").size() >= 2);
        QCOMPARE(trelvan::readStoredQueue(fx.configDir()), files);
    }

    // An end signal before the queue file has been taken up (the connection is not complete, or
    // its restore question is still open) leaves the previous run's queue in the file for the
    // next start instead of writing the still empty queue over it.
    void endSignalKeepsThePreviousQueue_data() {
        QTest::addColumn<bool>("connecting");
        QTest::newRow("before the connection") << true;
        QTest::newRow("at the restore question") << false;
    }
    void endSignalKeepsThePreviousQueue() {
        QFETCH(bool, connecting);
        ServiceFixture fx;
        fx.linkAndClose();
        const QStringList files{writeFile(fx, "r1.pdf", "a"), writeFile(fx, "r2.pdf", "b")};
        const QString queueFile = trelvan::queueFilePath(fx.configDir());
        QVERIFY(trelvan::writeQueueFile(queueFile, files).ok);
        if (connecting)
            QVERIFY(fx.server.setFault(
                {{"path", "/es/GQ2.ashx"}, {"mode", "stall"}, {"ms", 20000}, {"command", "O28"}}));
        auto p = start({});
        // The question comes once the connection is complete: session steps 1 and 2, the start
        // command, the folder list and the connect command have been answered.
        if (!connecting)
            QVERIFY(QTest::qWaitFor(
                [&] { return fx.server.standardError().count("POST /es/GQ2.ashx 200") >= 5; },
                20000));
        QTest::qWait(1500);
        ::kill(pid_t(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(15000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(trelvan::readStoredQueue(fx.configDir()), files);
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
