// What the program keeps on disk whatever the timing: closing before the stored state is read,
// the queue file while the restore question is open and while restored lines are queued again,
// writes that fail on a full disk, and the window state a hidden window leaves behind.
#include <signal.h>
#include <sys/resource.h>

#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <functional>

#include "i18n/catalogue.h"
#include "service_fixture.h"
#include "trelvan/config/credential_cipher.h"
#include "trelvan/core/queue_file.h"
#include "trelvan/core/queue_store.h"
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

    // Restore answered Yes: each restored line stays stored until its file has arrived and
    // leaves the stored queue that moment, also while a later line's message box is open (a
    // crash or a close there sends nothing twice); a line the intake refuses leaves once refused.
    void restoreRemovesEachLineOnceStored() {
        WatchingPrompter prompter;
        ServiceFixture fx;
        fx.linkAndClose();
        platform::Prompter::setInstance(&prompter);
        const QString a = writeFile(fx.home.filePath("a.txt")),
                      b = writeFile(fx.home.filePath("b.txt"));
        const QString gone = fx.home.filePath("gone.txt");
        const QString queueFile = trelvan::queueFilePath(fx.configDir());
        QVERIFY(trelvan::writeQueueFile(queueFile, {a, gone, b}).ok);
        QStringList duringTheBox;
        prompter.onAsk = [&](const platform::Prompt& p) {
            if (!p.text.endsWith(gone)) return;  // the "file not available" box of gone.txt
            // a.txt is uploaded meanwhile.
            QVERIFY(QTest::qWaitFor([&] { return fx.files().size() == 1; }, 20000));
            QTest::qWait(100);
            duringTheBox = trelvan::readStoredQueue(fx.configDir());
        };
        prompter.setNextAnswer(platform::Answer::Yes);
        fx.create();
        QVERIFY(fx.waitConnected());
        QCOMPARE(duringTheBox, QStringList({gone, b}));
        QVERIFY(QTest::qWaitFor([&] { return fx.files().size() == 2; }, 30000));
        QTRY_COMPARE(trelvan::readStoredQueue(fx.configDir()), QStringList());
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
        // The handed-over file was recorded in the journal when it was taken: it is offered at
        // the next start although the queue file could not be rewritten.
        QStringList expected = QStringList(entries) << "trelvan.qj";
        expected.sort();
        QCOMPARE(QDir(fx.configDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), expected);
        QCOMPARE(trelvan::readStoredQueue(fx.configDir()),
                 QStringList({"/home/ana/a.pdf", fx.home.filePath("new.pdf")}));
        const QString log = fx.log();
        QVERIFY2(
            log.contains(QString::fromUtf8("ERROR: no se pudo guardar ") + fx.configFile() + " ("),
            qPrintable(log));
        QVERIFY2(log.contains(QString::fromUtf8("ERROR: no se pudo guardar ") + queueFile + " ("),
                 qPrintable(log));
        QVERIFY(log.contains(QString::fromUtf8("se conserva el archivo anterior.")));
    }

    // A queue that cannot be saved (a full tmpfs under the data folder) is shown at once: a box
    // and the tray's attention look. Writing is retried; once there is room again the list is
    // whole on disk. A close while it still fails names the files that could not be kept.
    void fullDiskIsShownRetriedAndNamedAtTheClose() {
        TrelvanFixture fx;
        fx.writeConfig(kStoredConfig);
        const QString dir = fx.configDir();
        const QString saved = fx.home.filePath("saved");
        QVERIFY(QDir().rename(dir, saved));
        QVERIFY(QDir().mkpath(dir));
        if (QProcess::execute("mount",
                              {"-t", "tmpfs", "-o", "size=128k,mode=0700", "tmpfs", dir}) != 0)
            QSKIP("no tmpfs can be mounted here (needs root)");
        const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {"-l", dir}); });
        QVERIFY(QFile::copy(saved + "/trelvan.dat", dir + "trelvan.dat"));
        TTrvW* w = fx.create();
        const auto fill = [&] {
            QFile filler(dir + "filler");
            if (!filler.open(QIODevice::Append)) return false;
            while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
            }
            return true;
        };
        QVERIFY(fill());
        fx.prompter.clear();
        const QString first = writeFile(fx.home.filePath("primero.pdf"));
        w->uInstanceOtherInstance({first});
        const QString problem = i18n::tr(frmtest::no_se_pudo_guardar_la_lista_de_pendientes)
                                    .arg(trelvan::queueFilePath(dir), QString());
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QVERIFY2(fx.prompter.prompts().first().text.startsWith(problem),
                 qPrintable(fx.prompter.prompts().first().text));
        QCOMPARE(w->trayLook(), TTrvW::TrayLook::Attention);
        QCOMPARE(w->trayStateText(), i18n::tr(frmtest::atencion_lista_no_guardada));
        // One box a failure, not one a file.
        w->uInstanceOtherInstance({writeFile(fx.home.filePath("segundo.pdf"))});
        QCOMPARE(fx.prompter.prompts().size(), 1);

        // Room again: the retry writes the whole list.
        QVERIFY(QFile::remove(dir + "filler"));
        QTRY_COMPARE_WITH_TIMEOUT(trelvan::readStoredQueue(dir),
                                  QStringList({first, fx.home.filePath("segundo.pdf")}), 10000);
        QTRY_VERIFY(w->trayLook() != TTrvW::TrayLook::Attention);

        // Full again, and closed while it fails: the close names what is lost.
        QVERIFY(fill());
        const QString third = writeFile(fx.home.filePath("tercero.pdf"));
        w->uInstanceOtherInstance({third});
        fx.prompter.clear();
        w->_closeAllApp();
        QCOMPARE(fx.prompter.prompts().size(), 1);
        const QString text = fx.prompter.prompts().first().text;
        QVERIFY2(text.contains(third) && !text.contains(first), qPrintable(text));
        QVERIFY(fx.log().contains(third));
    }

    // A name that the queue file cannot hold (a line break) is refused when it is taken, with
    // a message naming it; the rest of the list is taken.
    void nameWithALineBreakIsRefusedAtIntake() {
        TrelvanFixture fx;
        fx.writeConfig(kStoredConfig);
        TTrvW* w = fx.create();
        fx.prompter.clear();
        const QString odd = writeFile(fx.home.filePath("acta\n2024.pdf"));
        const QString plain = writeFile(fx.home.filePath("acta 2024.pdf"));
        w->uInstanceOtherInstance({odd, plain});
        QCOMPARE(fx.prompter.prompts().size(), 1);
        const QString text = fx.prompter.prompts().first().text;
        QVERIFY2(text.startsWith(i18n::tr(frmtest::nombre_con_salto_de_linea)) &&
                     text.contains(fx.home.filePath("acta\\n2024.pdf")),
                 qPrintable(text));
        QCOMPARE(trvwState(w).pendingArgs, QStringList{plain});
        QCOMPARE(trelvan::readStoredQueue(fx.configDir()), QStringList{plain});
        // The same from a drop.
        fx.prompter.clear();
        w->FormDropFiles({odd});
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QVERIFY(w->queue().isEmpty());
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
