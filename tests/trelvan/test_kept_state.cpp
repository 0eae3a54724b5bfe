// What the program keeps on disk whatever the timing: closing before the stored state is read,
// the queue file while the restore question is open and while restored lines are queued again,
// writes that fail on a full disk, and the window state a hidden window leaves behind.
#include <signal.h>
#include <sys/resource.h>

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <functional>

#include "i18n/catalogue.h"
#include "service_fixture.h"
#include "trelvan/config/credential_cipher.h"
#include "trelvan/core/queue_file.h"
#include "trelvan/main_texts.h"

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString writeFile(const QString& path, const QByteArray& data = "data") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

// A scripted prompter that lets a test look around while a box is open, as a real modal box
// lets the program handle its events meanwhile.
class WatchingPrompter : public platform::ScriptedPrompter {
public:
    std::function<void(const platform::Prompt&)> onAsk;
    platform::Answer ask(const platform::Prompt& prompt) override {
        if (onAsk) onAsk(prompt);
        return ScriptedPrompter::ask(prompt);
    }
};

// Files may not grow beyond `bytes` while it lives: every write past it fails, the first one
// that crosses it is cut short (the kernel's limit on file size, no privileges needed).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

const QByteArray kStoredConfig =
    "[config]\r\nv=0\r\np=0\r\nm=ana@velmora.test\r\nprxusr=proxy-ana\r\nlf=17\r\nfsel=17\r\n";
}  // namespace

class TestKeptState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // A write past the file-size limit raises SIGXFSZ, which would end the test.
        ::signal(SIGXFSZ, SIG_IGN);
    }

    // Closed before the first show has read the store into the windows (as while the update
    // question is open): the defaults of the windows must not replace the stored values, and
    // the last run's queue file stays for the restore question.
    void closingBeforeTheStoreIsReadChangesNoFile_data() {
        QTest::addColumn<QString>("closer");
        QTest::newRow("close request handed over") << "QQQ";
        QTest::newRow("tray menu, answered Yes") << "tray";
        QTest::newRow("window closed by the system") << "window";
    }
    void closingBeforeTheStoreIsReadChangesNoFile() {
        QFETCH(QString, closer);
        TrelvanFixture fx;
        fx.writeConfig(kStoredConfig + "prxpss=" + trelvan::EncryptText("proxy-secret").toLatin1() +
                       "\r\n");
        const QString queueFile = trelvan::queueFilePath(fx.configDir());
        QVERIFY(trelvan::writeQueueFile(queueFile, {"/home/ana/a.pdf", "/home/ana/b.pdf"}).ok);
        const QByteArray config = fx.readConfig(), queue = readAll(queueFile);
        TTrvW* w = fx.create(false);
        QSignalSpy closed(w, &TTrvW::closeRequested);
        if (closer == "QQQ") {
            w->uInstanceOtherInstance({"QQQ"});
        } else if (closer == "tray") {
            fx.prompter.setNextAnswer(platform::Answer::Yes);
            w->mnuCloseClick();
        } else {
            w->close();
        }
        QCOMPARE(closed.count(), 1);
        w->FormShow();  // the first show that would have followed does nothing now
        QCOMPARE(fx.readConfig(), config);
        QCOMPARE(readAll(queueFile), queue);
    }

    // Restore answered Yes: while the restored lines are handed to the intake one by one (its
    // message boxes let the queue file be written), the file keeps every one of them, so a
    // crash at that moment loses none. Afterwards the file follows the queue.
    void restoreKeepsEveryLineUntilAllAreQueued() {
        WatchingPrompter prompter;
        ServiceFixture fx;
        fx.linkAndClose();
        platform::Prompter::setInstance(&prompter);
        const QString a = writeFile(fx.home.filePath("a.txt")),
                      b = writeFile(fx.home.filePath("b.txt"));
        const QString gone = fx.home.filePath("gone.txt");
        const QString queueFile = trelvan::queueFilePath(fx.configDir());
        QVERIFY(trelvan::writeQueueFile(queueFile, {a, gone, b}).ok);
        // The uploads are held back, so a.txt is still queued when the restore ends.
        QVERIFY(fx.server.setFault(
            {{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 3000}, {"count", 10}}));
        QStringList duringTheRestore;
        prompter.onAsk = [&](const platform::Prompt& p) {
            if (!p.text.endsWith(gone)) return;  // the "file not available" box of gone.txt
            QTest::qWait(300);
            duringTheRestore = trelvan::readQueueFile(queueFile).paths;
        };
        prompter.setNextAnswer(platform::Answer::Yes);
        fx.create();
        QVERIFY(fx.waitConnected());
        QCOMPARE(duringTheRestore, QStringList({a, gone, b}));
        QTRY_COMPARE(trelvan::readQueueFile(queueFile).paths, QStringList({a, b}));
        QVERIFY(QTest::qWaitFor([&] { return fx.files().size() == 2; }, 30000));
        QTRY_COMPARE(trelvan::readQueueFile(queueFile).paths, QStringList());
    }

    // Restore answered No: the file is left as it was; the next close writes the queue of that
    // moment.
    void restoreAnsweredNoLeavesTheFileUntilTheClose() {
        ServiceFixture fx;
        fx.linkAndClose();
        const QString queueFile = trelvan::queueFilePath(fx.configDir());
        const QString a = writeFile(fx.home.filePath("a.txt"));
        QVERIFY(trelvan::writeQueueFile(queueFile, {a, "/home/ana/b.pdf"}).ok);
        const QByteArray before = readAll(queueFile);
        fx.prompter.setNextAnswer(platform::Answer::No);
        fx.create();
        QVERIFY(fx.waitConnected());
        QVERIFY(trvwState(fx.w()).queueRestored);
        QTest::qWait(500);
        QCOMPARE(readAll(queueFile), before);
        QVERIFY(fx.w()->queue().isEmpty());
        fx.w()->_closeAllApp();
        QCOMPARE(readAll(queueFile), QByteArray());
        QVERIFY(fx.files().isEmpty());
    }

    // A write that fails (nothing fits, or only part of it) keeps the old file, leaves no
    // temporary file behind and says so in the activity log, in the user's language.
    void failedWritesKeepTheOldFiles_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("nothing fits") << 0;
        QTest::newRow("short write") << 24;
    }
    void failedWritesKeepTheOldFiles() {
        QFETCH(int, limit);
        TrelvanFixture fx;
        fx.writeConfig(kStoredConfig);
        const QString queueFile = trelvan::queueFilePath(fx.configDir());
        QVERIFY(trelvan::writeQueueFile(queueFile, {"/home/ana/a.pdf"}).ok);
        const QByteArray config = fx.readConfig(), queue = readAll(queueFile);
        TTrvW* w = fx.create();
        const QStringList entries =
            QDir(fx.configDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // Not linked: no connection, so a handed-over file waits and the close must add it.
        w->uInstanceOtherInstance({writeFile(fx.home.filePath("new.pdf"))});
        QVERIFY(trvwState(w).argsPending);
        {
            FileSizeLimit full{rlim_t(limit)};
            w->_closeAllApp();
        }
        QCOMPARE(fx.readConfig(), config);
        QCOMPARE(readAll(queueFile), queue);
        QCOMPARE(QDir(fx.configDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
        const QString log = fx.log();
        QVERIFY2(
            log.contains(QString::fromUtf8("ERROR: no se pudo guardar ") + fx.configFile() + " ("),
            qPrintable(log));
        QVERIFY2(log.contains(QString::fromUtf8("ERROR: no se pudo guardar ") + queueFile + " ("),
                 qPrintable(log));
        QVERIFY(log.contains(QString::fromUtf8("se conserva el archivo anterior.")));
    }

    // The same on a real full file system: a tmpfs filled to the last byte under the running
    // program, closed by a second start.
    void fullDiskKeepsTheOldFiles() {
        if (QStandardPaths::findExecutable("unshare").isEmpty() ||
            QProcess::execute("unshare", {"-rm", "true"}) != 0)
            QSKIP(
                "no private mount namespace here (failedWritesKeepTheOldFiles covers the writes)");
        TrelvanFixture fx;
        fx.writeConfig(kStoredConfig);
        QDir().mkpath(fx.configDir() + "_nv");
        const QString queueFile = trelvan::queueFilePath(fx.configDir());
        QVERIFY(trelvan::writeQueueFile(queueFile, {"/home/ana/a.pdf"}).ok);
        const QByteArray config = fx.readConfig(), queue = readAll(queueFile);
        const QString out = fx.home.filePath("out");
        QDir().mkpath(out);
        // Inside its own mount namespace: the configuration folder becomes a small tmpfs holding
        // the same files, filled up; trelvan runs there; what is left is copied out at the end.
        const QString script = R"sh(
set -e
dir=$1 bin=$2 out=$3
cp -a "$dir/." "$out/before"
mount -t tmpfs -o size=256k tmpfs "$dir"
cp -a "$out/before/." "$dir/"
dd if=/dev/zero of="$dir/filler" bs=4k 2>/dev/null || true
dd if=/dev/zero of="$dir/filler2" bs=1 2>/dev/null || true
QT_QPA_PLATFORM=offscreen "$bin" &
echo started > "$out/started"
wait $! || true
ls -A "$dir" > "$out/listing"
cp "$dir/trelvan.dat" "$dir/trelvan.q" "$out/"
)sh";
        QDir().mkpath(out + "/before");
        QProcess ns;
        ns.setProcessChannelMode(QProcess::ForwardedChannels);
        ns.start("unshare", {"-rm", "sh", "-c", script, "sh", fx.configDir(),
                             QStringLiteral(VELMORA_BIN_DIR) + "/trelvan", out});
        QVERIFY(ns.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(out + "/started"); }, 15000));
        QTest::qWait(1500);  // the program is up and has read its files
        auto handover = ServiceFixture::startTrelvan({writeFile(fx.home.filePath("new.pdf"))});
        QVERIFY(handover->waitForFinished(15000));
        QTest::qWait(300);
        auto closer = ServiceFixture::startTrelvan({"QQQ"});
        QVERIFY(closer->waitForFinished(15000));
        QVERIFY(ns.waitForFinished(20000));
        QCOMPARE(ns.exitCode(), 0);
        QCOMPARE(readAll(out + "/trelvan.dat"), config);
        QCOMPARE(readAll(out + "/trelvan.q"), queue);
        // No temporary file was left on the full disk.
        QStringList listing =
            QString::fromUtf8(readAll(out + "/listing")).split('\n', Qt::SkipEmptyParts);
        listing.sort();
        QCOMPARE(listing, QStringList({"_nv", "filler", "filler2", "trelvan.dat", "trelvan.q"}));
    }

    // Without a tray the close button minimises instead of hiding; that is stored as a hidden
    // window (normal), so the next start shows the window. A window minimised by the system
    // still starts minimised.
    void windowStateAfterHidingWithoutTray_data() {
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<bool>("startsMinimized");
        QTest::newRow("close button") << true << false;
        QTest::newRow("minimised by the system") << false << true;
    }
    void windowStateAfterHidingWithoutTray() {
        QFETCH(bool, byButton);
        QFETCH(bool, startsMinimized);
        struct NoTray {
            NoTray() { TTrvW::setTrayAvailableOverride(false); }
            ~NoTray() { TTrvW::setTrayAvailableOverride(std::nullopt); }
        } noTray;
        TrelvanFixture fx;
        fx.writeConfig("[config]\r\nv=0\r\n");
        TTrvW* w = fx.create();
        w->show();
        if (byButton) {
            w->_minimizeApp();
        } else {
            w->setWindowState(Qt::WindowMinimized);
            w->_savePrefs();
        }
        QVERIFY(w->windowState() & Qt::WindowMinimized);
        QVERIFY(fx.readConfig().contains(startsMinimized ? "\r\nmn=-1\r\n" : "\r\nmn=0\r\n"));
        fx.windows.reset();
        w = fx.create();
        QCOMPARE(bool(w->windowState() & Qt::WindowMinimized), startsMinimized);
    }
};

QTEST_MAIN(TestKeptState)
#include "test_kept_state.moc"
