// The updater's decisions after a download (vlx/update_flow.h) and the restart of trelvan after
// an installation (vlx/trelvan_restart.h).

#include <fcntl.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "platform/desktop.h"
#include "tests/vlx/file_lock.h"
#include "trelvan/core/instance_channel.h"
#include "vlx/trelvan_restart.h"
#include "vlx/update_flow.h"
#include "vlx/vlx_texts.h"

using vlx::AttemptEnd;
// Lets the enum travel through the data tables as a QVariant; it has to stand at global scope,
// before the first addColumn with this type.
Q_DECLARE_METATYPE(AttemptEnd)

namespace {
// Records the starts; the "QQQ" start ends the running trelvan (its instance lock is given back)
// after a while, unless told that it hangs.
class ClosingLauncher : public platform::RecordingLauncher {
public:
    // Keeps a reference, so the channel must outlive the launcher; restart() declares the channel
    // first for that reason.
    explicit ClosingLauncher(trelvan::InstanceChannel& running) : running_(running) {}
    bool startDetached(const QString& program, const QStringList& args) override {
        RecordingLauncher::startDetached(program, args);
        // The whole argument list must match, so the later start without arguments stops nothing.
        // The 300 ms delay keeps the lock held for a while after the request, which makes the
        // restart really wait.
        if (args == QStringList{"QQQ"} && !hangs)
            QTimer::singleShot(300, [this] { running_.stop(); });
        return result;
    }
    // When set, the close request is recorded but the lock stays held.
    bool hangs = false;

private:
    trelvan::InstanceChannel& running_;
};
}  // namespace

// Most tests here put rows of data through plain decision functions. packageManagerBusy() and
// restart() work with real locks in temporary folders instead.
class TestUpdateFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // After every attempt that does not install, the window is idle: "Actualizar" downloads
    // again, "Cancelar" closes, and Label5 says what happened.
    void lookAfterAttempt_data() {
        QTest::addColumn<AttemptEnd>("end");
        QTest::addColumn<QString>("state");  // empty: "Nueva versión disponible: v…" again
        QTest::addColumn<bool>("withBuild");
        QTest::addColumn<bool>("updateEnabled");
        QTest::newRow("cancelled") << AttemptEnd::Cancelled << "" << true << true;
        QTest::newRow("download failed")
            << AttemptEnd::DownloadFailed << "vlxupdate.descarga_fallida" << true << true;
        QTest::newRow("refused") << AttemptEnd::Refused << "vlxupdate.version_rechazada" << true
                                 << true;
        QTest::newRow("install failed")
            << AttemptEnd::InstallFailed << "vlxupdate.instalacion_fallida" << true << true;
        // The one row with the update button off: there is nothing left to download.
        QTest::newRow("nothing newer any more")
            << AttemptEnd::NoNewerVersion << "vlxupdate.no_hay_actualizaciones_disponibles" << false
            << false;
    }
    void lookAfterAttempt() {
        QFETCH(AttemptEnd, end);
        QFETCH(QString, state);
        QFETCH(bool, withBuild);
        QFETCH(bool, updateEnabled);
        const vlx::WindowLook look = vlx::lookAfter(end);
        // A null state means the usual "new version" text, which the rows write as an empty
        // string.
        QCOMPARE(look.state ? QString::fromLatin1(look.state->id) : QString(), state);
        // The flag matters only together with a text, so the value in the cancelled row is not
        // compared.
        if (look.state) QCOMPARE(look.withBuild, withBuild);
        QCOMPARE(look.updateEnabled, updateEnabled);
        // These two hold for every row, so they have no column of their own.
        QVERIFY(!look.downloading);
        QVERIFY(!look.progressVisible);
    }

    void afterInstall_data() {
        QTest::addColumn<bool>("package");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("restarted");
        // The package flag alone decides: the restart value of the document changes the result in
        // neither pair of rows.
        QTest::newRow("package, document says restart=false") << true << false << true;
        QTest::newRow("package, document says restart=true") << true << true << true;
        QTest::newRow("program installer, restart=true") << false << true << false;
        QTest::newRow("program installer, restart=false") << false << false << false;
    }
    void afterInstall() {
        QFETCH(bool, package);
        QFETCH(bool, restart);
        QFETCH(bool, restarted);
        QCOMPARE(vlx::afterInstall(package, restart) == vlx::AfterInstall::RestartTrelvan,
                 restarted);
    }

    void downloadsToRemove_data() {
        QTest::addColumn<AttemptEnd>("end");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("removed");
        // Builds 128 and 129 are left from earlier attempts; 130 is the file of the attempt under
        // test.
        const QStringList folder{"trelvan_1.0.128-1_amd64.deb", "trelvan_1.0.129-1_amd64.deb",
                                 "trelvan_1.0.130-1_amd64.deb"};
        const QStringList current{"trelvan_1.0.130-1_amd64.deb"};
        QTest::newRow("installed: every download goes")
            << AttemptEnd::Installed << folder << folder;
        // The installer may still be running from its file, so 130 stays while 128 and 129 go.
        QTest::newRow("program installer started: it keeps its file")
            << AttemptEnd::InstallerStarted << folder << folder.mid(0, 2);
        // In this and the next three rows the attempt's own file goes and the older ones stay.
        QTest::newRow("refused: that file goes at once")
            << AttemptEnd::Refused << folder << current;
        QTest::newRow("install failed") << AttemptEnd::InstallFailed << folder << current;
        QTest::newRow("download failed") << AttemptEnd::DownloadFailed << folder << current;
        QTest::newRow("cancelled: the partial file") << AttemptEnd::Cancelled << folder << current;
        // The folder holds just 128 and 129 here, so the name of the attempt matches nothing and
        // the result is empty.
        QTest::newRow("failed before any file was written")
            << AttemptEnd::DownloadFailed << folder.mid(0, 2) << QStringList{};
        QTest::newRow("nothing newer: nothing was downloaded")
            << AttemptEnd::NoNewerVersion << folder << QStringList{};
    }
    void downloadsToRemove() {
        QFETCH(AttemptEnd, end);
        QFETCH(QStringList, files);
        QFETCH(QStringList, removed);
        // Works on names alone, without touching the disk; the order of the result is compared
        // too.
        QCOMPARE(vlx::downloadsToRemove(files, "trelvan_1.0.130-1_amd64.deb", end), removed);
    }

    void lockWaitStep_data() {
        QTest::addColumn<bool>("held");
        QTest::addColumn<qint64>("waited");
        QTest::addColumn<bool>("wait");
        QTest::newRow("free") << false << qint64(0) << false;
        QTest::newRow("held") << true << qint64(0) << true;
        // The limit itself no longer waits: 149999 still does, 150000 does not. A free lock ends
        // the wait whatever time has passed.
        QTest::newRow("held, almost at the limit") << true << qint64(149999) << true;
        QTest::newRow("held at the limit: apt-get reports it") << true << qint64(150000) << false;
        QTest::newRow("freed after a while") << false << qint64(90000) << false;
    }
    void lockWaitStep() {
        QFETCH(bool, held);
        QFETCH(qint64, waited);
        QFETCH(bool, wait);
        QCOMPARE(vlx::lockWaitStep(held, waited, 150000) == vlx::LockWait::Wait, wait);
    }

    void lockTable_data() {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("held");
        const QByteArray other = "1: FLOCK  ADVISORY  WRITE 812 00:19:2291 0 EOF\n";
        QTest::newRow("empty table") << QByteArray() << false;
        QTest::newRow("other files only") << other << false;
        // The match is on the second line, so the search must go on past locks on other files.
        QTest::newRow("dpkg's lock held (fcntl)")
            << other + "2: POSIX  ADVISORY  WRITE 1234 fe:00:408225 0 EOF\n"
            << true;
        // Such a lock belongs to no single process, hence the -1 in place of a process number. It
        // matches the second of the two files.
        QTest::newRow("held through an open file description")
            << QByteArray("3: OFDLCK ADVISORY  WRITE -1 fe:00:408224 0 EOF\n") << true;
        // The arrow marks a process that waits for the lock, which does not mean that the lock is
        // held.
        QTest::newRow("only a waiter listed")
            << QByteArray("4: -> POSIX  ADVISORY  WRITE 99 fe:00:408225 0 EOF\n") << false;
        // Inode numbers repeat between devices, so device and inode must both match.
        QTest::newRow("same inode, other device")
            << QByteArray("5: POSIX  ADVISORY  WRITE 1234 fe:01:408225 0 EOF\n") << false;
        QTest::newRow("broken line") << QByteArray("6: POSIX ADVISORY WRITE 1234 fe:zz\n") << false;
    }
    void lockTable() {
        QFETCH(QByteArray, table);
        QFETCH(bool, held);
        // The table writes device numbers in hexadecimal and inodes in decimal, so fe:00:408225 is
        // {0xfe, 0, 408225}.
        const QList<vlx::FileIdentity> files{{0xfe, 0, 408225}, {0xfe, 0, 408224}};
        QCOMPARE(vlx::lockHeld(table, files), held);
    }

    // The kernel's own lock table tells a held lock from a free one, for any user.
    void packageManagerBusy() {
        QTemporaryDir dir;
        const QString path = dir.filePath("lock-frontend");
        // The missing file comes first, to show that it does not end the search before the held
        // one is reached.
        const QStringList locks{dir.filePath("missing"), path};
        FileLock lock(path);
        QVERIFY(lock.held());
        // This process holds the lock itself, and fcntl locks do not conflict within one process,
        // so trying to take it would not reveal it; the kernel's table does.
        QVERIFY(vlx::packageManagerBusy(locks));
        lock.release();
        // The file is still there after release, so its mere existence must not count as busy.
        QVERIFY(!vlx::packageManagerBusy(locks));
        QVERIFY(!vlx::packageManagerBusy({dir.filePath("missing")}));
    }

    // A running trelvan is asked to close ("QQQ"), and the new build starts once it has ended;
    // none running: the new build starts at once; one that does not close: not started.
    void restart_data() {
        // Each entry in starts is the argument list of one expected start: {"QQQ"} asks the
        // running program to close, an empty list is the plain start of the new build.
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<QList<QStringList>>("starts");
        QTest::addColumn<bool>("started");
        QTest::newRow("running, closes")
            << true << false << QList<QStringList>{{"QQQ"}, {}} << true;
        QTest::newRow("none running") << false << false << QList<QStringList>{{}} << true;
        QTest::newRow("running, does not close")
            << true << true << QList<QStringList>{{"QQQ"}} << false;
    }
    void restart() {
        QFETCH(bool, running);
        QFETCH(bool, hangs);
        QFETCH(QList<QStringList>, starts);
        QFETCH(bool, started);
        QTemporaryDir runtime;
        // Owner-only access, as is required of an XDG runtime folder.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        trelvan::InstanceChannel channel(runtime.path());  // the running trelvan's lock
        if (running) QCOMPARE(channel.claim(), trelvan::InstanceChannel::Role::Primary);
        // The same look is checked both ways before the restart relies on it.
        QCOMPARE(vlx::TrelvanRestart::trelvanRunning(runtime.path()), running);
        ClosingLauncher launcher(channel);
        launcher.hangs = hangs;
        platform::ProcessLauncher::setInstance(&launcher);
        vlx::TrelvanRestart restart("/usr/bin/trelvan", runtime.path());
        // Longer than the 300 ms the launcher takes to give the lock back, and shorter than the 10
        // s wait below, so that a hanging program is given up on within the test.
        restart.setCloseLimit(2000);
        // Connected before start(), because with no program running the signal may come at once.
        QSignalSpy finished(&restart, &vlx::TrelvanRestart::finished);
        restart.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished[0][0].toBool(), started);
        QList<QStringList> got;
        for (const auto& call : launcher.calls) {
            QCOMPARE(call.program, QString("/usr/bin/trelvan"));
            got << call.args;
        }
        // Order and number both count: the close request comes first, and after a hang no second
        // start may follow.
        QCOMPARE(got, starts);
        // The look at the lock took nothing from the running program.
        if (running && hangs) QVERIFY(vlx::TrelvanRestart::trelvanRunning(runtime.path()));
        // The launcher is a local, so the registered pointer must be cleared before it goes out of
        // scope.
        platform::ProcessLauncher::setInstance(nullptr);
    }
};

// No windows are created here; a core application is enough for the timers and signals.
QTEST_GUILESS_MAIN(TestUpdateFlow)
#include "test_update_flow.moc"
