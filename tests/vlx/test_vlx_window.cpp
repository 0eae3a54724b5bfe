/*
 * Exercises the update window in process, and in two tests the built program itself, against a
 * local HTTP server holding a version document, a change log and signed installers. A typical test
 * publishes build 130, constructs the form with three arguments and a public key, clicks
 * "Actualizar" and waits for downloadSettled. It then reads the outcome from the labels, the
 * recorded prompts, the recorded process launches and the updates folder. The server, temporary
 * folder, prompter and launcher are shared by the tests, so init() must reset the recordings
 * before counts and indexes mean anything. Package tests also steer the exit status, output and
 * lock that the installation meets.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "../autoupdate/local_http_server.h"
#include "../autoupdate/minisign_tool.h"
#include "autoupdate/autoupdate_texts.h"
#include "autoupdate/autoupdater.h"
#include "i18n/catalogue.h"
#include "platform/desktop.h"
#include "platform/prompter.h"
#include "tests/support/devserver_fixture.h"
#include "tests/vlx/file_lock.h"
#include "vlx/trelvan_restart.h"
#include "vlx/update_form.h"
#include "vlx/vlx_texts.h"

using platform::Answer;

namespace {
// Returns the permission bits including setuid, setgid and sticky, so comparing with 0700 also
// proves those three are off. A failed stat gives -1, which no masked mode can equal, so a missing
// path fails the comparison instead of passing by accident.
int fileMode(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// An X server of its own (Xvfb picks a free display and reports it) and xdotool to drive it.
class XServer {
public:
    // Descriptor 1 is Xvfb's standard output, which QProcess captures, so the chosen display
    // number arrives as one line: "5" becomes ":5". If Xvfb cannot start, dies or stays silent for
    // 20 s, display stays empty and the caller has to check for that.
    XServer() {
        xvfb_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        QElapsedTimer clock;
        clock.start();
        // The state check ends the wait early when Xvfb is not installed or has exited, instead of
        // using up the whole 20 s.
        while (!xvfb_.canReadLine() && clock.elapsed() < 20000 &&
               xvfb_.state() != QProcess::NotRunning)
            xvfb_.waitForReadyRead(200);
        if (xvfb_.canReadLine()) display = ":" + QString::fromLatin1(xvfb_.readLine()).trimmed();
    }
    // Asks Xvfb to end first and kills it after 5 s, so no server outlives the test and QProcess
    // is not destroyed with a running child.
    ~XServer() {
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000)) {
            xvfb_.kill();
            xvfb_.waitForFinished(5000);
        }
    }
    // Runs xdotool on this display; its output, or empty when it failed or took too long.
    QString xdotool(const QStringList& args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The visible windows of that title once there are `count` of them (fewer after 30 s).
    QStringList waitForWindows(const QString& title, int count) const {
        QStringList found;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"})
                        .split('\n', Qt::SkipEmptyParts);
            if (found.size() >= count) break;
            // qWait, unlike a plain sleep, keeps this process's event loop turning between two
            // looks.
            QTest::qWait(200);
        }
        return found;
    }
    QString display;

private:
    QProcess xvfb_;
};

// Records the processes, and lets a test look at the moment the package manager is run.
class HookedLauncher : public platform::RecordingLauncher {
public:
    // The hook comes before the base class handles the call, so a test sees files and locks as
    // they are at the moment of installation, and launcher.calls does not yet hold this call.
    int run(const QString& program, const QStringList& args, QString* output) override {
        if (onRun) onRun();
        return RecordingLauncher::run(program, args, output);
    }
    std::function<void()> onRun;
};

// %URL% is a placeholder that must be replaced before serving. The changes, additions and fixes
// are spread over three builds so that updateLook can check both the filtering by installed build
// and the grouping by kind.
const QByteArray kChangeLog =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<versions>\n"
    " <build version=\"128\"><change>Cambio 128</change></build>\n"
    " <build version=\"129\"><change>Cambio 129</change><fix>Arreglo 129</fix></build>\n"
    " <build version=\"130\"><change>Cambio 130</change><add>Nuevo 130</add>\n"
    "  <download platform=\"WIN32\" url=\"%URL%\"/></build>\n</versions>\n";
}  // namespace

// The fixtures are members, so they outlive the forms, which are locals of the test functions.
// Each data row runs as a test of its own with init() before it, but files on the server and in
// the updates folder carry over from one row to the next.
class TestVlxWindow : public QObject {
    Q_OBJECT

    LocalHttpServer server;
    QTemporaryDir tmp;
    // This and the launcher are registered as the process-wide instances in initTestCase, which is
    // how the forms reach them without being handed either one.
    platform::ScriptedPrompter prompter;
    HookedLauncher launcher;

    // Builds the three command line arguments in their fixed order: installed build, version
    // document, change log. Tests that need other documents write the list out themselves.
    QStringList args(int installed) const {
        return {QString::number(installed), server.url("/versioninfo.html"),
                server.url("/versiondetail.html")};
    }
    QByteArray devKey() const { return devKeys().publicKey(); }
    // Serves an installer of `size` bytes (or with the given content) as /dl/NAME, signed with the
    // development key and that trusted comment (empty: unsigned).
    QString publishAs(const QString& name, qint64 size, const QString& comment,
                      int chunk = 1024 * 1024, int delayMs = 0, const QByteArray& content = {}) {
        const QString file = tmp.filePath(name);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) return {};
        if (!content.isEmpty()) f.write(content);
        QByteArray block(1024 * 1024, 'i');
        // Writes whole 1 MiB blocks and then the rest. For 300 KiB, one write of 300 KiB leaves a
        // negative remainder and the loop ends; given content starts the loop at 0, so no filler
        // is added.
        for (qint64 left = content.isEmpty() ? size : 0; left > 0; left -= block.size())
            f.write(block.constData(), qMin<qint64>(left, block.size()));
        // Closing flushes the buffered data, so the signing step and the server see the complete
        // file.
        f.close();
        // Removes the signature of an earlier file of this name, so an unsigned publication leaves
        // no old one on disk.
        QFile::remove(file + ".minisig");
        if (!comment.isEmpty() && !minisignSign(devKeys(), file, comment)) return {};
        server.serveFile("/dl/" + name, file, chunk, delayMs);
        if (!comment.isEmpty()) {
            QFile s(file + ".minisig");
            s.open(QIODevice::ReadOnly);
            server.serve("/dl/" + name + ".minisig", s.readAll());
        } else {
            // Without this, a signature served by an earlier test would still be found, and the
            // unsigned case would fail as a mismatch instead of a missing signature.
            server.remove("/dl/" + name + ".minisig");
        }
        return file;
    }
    // Newest build 130, as the service publishes it.
    QString publish(qint64 size, int chunk = 1024 * 1024, int delayMs = 0, bool sign = true) {
        return publishAs("setup130.bin", size,
                         sign ? "velmora build 130 file setup130.bin" : QString(), chunk, delayMs);
    }
    // Points the change log's installer address of build 130 at /dl/<name>.
    void listInstaller(const QString& name) {
        server.serve("/versiondetail.html",
                     QByteArray(kChangeLog).replace("%URL%", server.url("/dl/" + name).toUtf8()));
    }
    // Build 130 published as a signed Debian package; its path in the updates folder.
    QString publishPackage() {
        const QString name = "trelvan_1.0.130-1_amd64.deb";
        if (publishAs(name, 200 * 1024, "velmora build 130 file " + name, 64 * 1024).isEmpty())
            return {};
        listInstaller(name);
        return updatesDir() + "/" + name;
    }
    // Composed by hand from the data folder instead of asking the form, so the tests also pin down
    // where downloads are stored.
    QString installerIn() const { return updatesDir() + "/setup130.bin"; }
    QString updatesDir() const { return dataHome() + "/Velmora tools/_nv"; }
    // Regular files alone, sorted by name. A folder that does not exist gives an empty list, the
    // same as an empty folder.
    QStringList downloads() const { return QDir(updatesDir()).entryList(QDir::Files); }
    // The window once an attempt has ended without installing: idle, saying what happened;
    // "Actualizar" tries again, "Cancelar" closes.
    static void verifyCleanLook(const TForm1& form, const QString& state) {
        QCOMPARE(form.Label5->text(), state);
        QVERIFY(form.Label5->isVisible());
        QVERIFY(!form.downloading());
        QVERIFY(form.btnOK->isEnabled());
        QVERIFY(form.ProgressBar1->isHidden());
        QCOMPARE(form.barLabel->text(), QString());
    }
    QString dataHome() const { return tmp.filePath("data"); }

private Q_SLOTS:
    // The environment has to be set before the first form is built, so that its folders land
    // inside the temporary directory and not in the home of whoever runs the tests.
    void initTestCase() {
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        // No trelvan runs here: after an installation the new build is started at once.
        QDir().mkpath(tmp.filePath("run"));
        // The runtime directory specification asks for access by the owner alone, and Qt checks
        // the permissions of this folder, so they are set explicitly instead of being left to the
        // umask.
        QFile::setPermissions(tmp.filePath("run"), QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", tmp.filePath("run").toUtf8());
        platform::Prompter::setInstance(&prompter);
        platform::ProcessLauncher::setInstance(&launcher);
        server.serve("/versioninfo.html", "<stable value=\"130\"/>");
        server.serve(
            "/versiondetail.html",
            QByteArray(kChangeLog).replace("%URL%", server.url("/dl/setup130.bin").toUtf8()));
    }
    // Tests count prompts and launches from zero, so both records are emptied here. The exit
    // status and output go back to a successful run, because the package tests change them.
    void init() {
        prompter.clear();
        launcher.calls.clear();
        launcher.result = true;
        launcher.runStatus = 0;
        launcher.runOutput.clear();
        // The hooks capture locals of a test function by reference; one left installed would write
        // to variables that no longer exist.
        launcher.onRun = nullptr;
        listInstaller("setup130.bin");
    }

    // The program itself: anything but three arguments (the first a number) ends silently.
    void programArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("two") << QStringList{"129", "http://127.0.0.1:1/a"};
        QTest::newRow("four") << QStringList{"129", "http://127.0.0.1:1/a", "http://127.0.0.1:1/b",
                                             "x"};
        QTest::newRow("build not a number")
            << QStringList{"abc", "http://127.0.0.1:1/a", "http://127.0.0.1:1/b"};
    }
    // Nothing may appear on either output stream and the exit code must be 0. A program that
    // opened its window instead would still be running after 10 s and fail at the wait.
    void programArguments() {
        QFETCH(QStringList, arguments);
        QProcess p;
        p.start(QString(VELMORA_BIN_DIR) + "/vlx", arguments);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(p.readAllStandardOutput() + p.readAllStandardError(), QByteArray());
    }

    void updatesDirectory_data() {
        QTest::addColumn<QString>("appData");
        QTest::addColumn<QString>("dir");
        QTest::newRow("plain") << "/home/ana/.local/share"
                               << "/home/ana/.local/share/Velmora tools/_nv";
        // This row also ends in a slash, which must not turn into a double one in front of the
        // appended folder, and "vlx" inside "vlxuser" must come through unchanged.
        QTest::newRow("vlx in the user name stays")
            << "/home/vlxuser/.local/share/"
            << "/home/vlxuser/.local/share/Velmora tools/_nv";
    }
    void updatesDirectory() {
        QFETCH(QString, appData);
        QFETCH(QString, dir);
        QCOMPARE(TForm1::updatesDirFor(appData), dir);
    }

    // A version document that cannot be fetched must look the same as being up to date: no error
    // message, just the text that there are no updates.
    void noUpdateLook_data() {
        QTest::addColumn<int>("installed");
        QTest::addColumn<QString>("versionInfo");
        QTest::newRow("installed is newest") << 130 << server.url("/versioninfo.html");
        QTest::newRow("version document missing") << 128 << server.url("/missing.html");
    }
    void noUpdateLook() {
        QFETCH(int, installed);
        QFETCH(QString, versionInfo);
        TForm1 form({QString::number(installed), versionInfo, server.url("/versiondetail.html")},
                    devKey());
        form.show();
        QCOMPARE(form.Label3->text(),
                 QString::fromUtf8("No hay disponibles nuevas actualizaciones.\r\n"));
        QVERIFY(form.Label5->isHidden());
        QVERIFY(form.Bevel1->isHidden());
        QVERIFY(form.ProgressBar1->isHidden());
        QVERIFY(!form.btnOK->isEnabled());
        QVERIFY(form.Label4->text().endsWith("v" + QString::number(installed)));
        QVERIFY(QFileInfo(form.updatesDir()).isDir());
        QCOMPARE(form.updatesDir(), dataHome() + "/Velmora tools/_nv");
        // The folder holds installers that are about to be run, so other users must have no access
        // to it, not even to list it.
        QCOMPARE(fileMode(form.updatesDir()), 0700);
        form.btnCancel->click();  // closes at once, without a question
        QVERIFY(!form.isVisible());
        QVERIFY(prompter.prompts().isEmpty());
    }

    // With build 128 installed, the entries of 129 and 130 are listed and those of 128 are left
    // out. They are grouped by kind, not by build: both changes first, then the addition of 130,
    // then the fix of 129.
    void updateLook() {
        TForm1 form(args(128), devKey());
        QCOMPARE(form.size(), QSize(448, 270));
        QCOMPARE(form.windowTitle(), QString("Velmora tools"));
        QCOMPARE(form.Label4->text(), QString::fromUtf8("La versión actual instalada es: v128"));
        QCOMPARE(form.Label5->text(), QString::fromUtf8("Nueva versión disponible: v130"));
        QCOMPARE(form.Label3->text(),
                 QString("Cambio 129\r\nCambio 130\r\nNuevo 130\r\nArreglo 129\r\n"));
        // The form is never shown here, so isVisible() would be false for every child. isHidden()
        // tells whether the widget itself was hidden and works before show().
        QVERIFY(!form.Label5->isHidden());
        QVERIFY(form.ProgressBar1->isHidden());
        QVERIFY(form.btnOK->isEnabled());
        QCOMPARE(form.btnOK->text(), QString("Actualizar"));
        QCOMPARE(form.btnCancel->text(), QString("Cancelar"));
    }

    // Percentages are cut, not rounded: 4,999,999,999 of 5,000,000,000 is 99.99 and more, yet
    // reads 99, so 100 appears only when the transfer is complete. The leading space belongs to
    // the label. A total of 0 gives an empty label instead of a division by zero.
    void percentages_data() {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("label");
        QTest::newRow("45 of 100") << qint64(45) << qint64(100) << " 45%";
        QTest::newRow("start") << qint64(0) << qint64(50'000'000) << " 0%";
        QTest::newRow("end") << qint64(50'000'000) << qint64(50'000'000) << " 100%";
        QTest::newRow("no total") << qint64(0) << qint64(0) << "";
        // Both numbers are beyond a signed 32-bit integer, whose maximum is 2,147,483,647;
        // narrowing them anywhere on the way would spoil the 50%.
        QTest::newRow("past 2 GiB") << qint64(2'147'483'649) << qint64(4'294'967'296) << " 50%";
        QTest::newRow("past 4 GiB") << qint64(4'999'999'999) << qint64(5'000'000'000) << " 99%";
        // 2^62 fits a qint64 but not the int range of a QProgressBar, so the bar has to work on a
        // reduced scale. That is why the test checks the bar's range and value and not just the
        // label.
        QTest::newRow("huge") << qint64(1) << (qint64(1) << 62) << " 0%";
    }
    void percentages() {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, label);
        TForm1 form(args(128), devKey());
        form.btnOK->click();  // downloading look; the transfer itself is cancelled below
        // Calls the handler directly with the row's numbers, so no server has to deliver files of
        // several gigabytes.
        form.progressHandler(received, total);
        QCOMPARE(form.barLabel->text(), label);
        QVERIFY(form.ProgressBar1->maximum() >= 0);
        QVERIFY(form.ProgressBar1->value() >= 0 &&
                form.ProgressBar1->value() <= form.ProgressBar1->maximum());
        // The answer must be set before the click, because click() runs the handler, question
        // included, before it returns.
        prompter.setNextAnswer(Answer::Yes);
        form.btnCancel->click();
    }

    // Update end to end: the percentages rise to 100, the signature passes, the installer starts.
    void downloadVerifyAndStart() {
        const qint64 size = 50 * 1024 * 1024;
        QVERIFY(!publish(size, 512 * 1024, 4).isEmpty());
        TForm1 form(args(128), devKey());
        form.show();
        QSignalSpy settled(&form, &TForm1::downloadSettled);
        form.btnOK->click();
        QVERIFY(form.downloading());
        QCOMPARE(form.Label5->text(), QString::fromUtf8("Descargando versión: 130"));
        QVERIFY(!form.btnOK->isEnabled());
        QVERIFY(form.ProgressBar1->isVisible());
        QList<int> seen;
        QElapsedTimer clock;
        clock.start();
        // Runs the event loop in slices of at most 5 ms and reads the label after each. Waiting on
        // the signal spy instead would show just the final state and miss the values in between.
        while (settled.isEmpty() && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const QString text = form.barLabel->text();
            if (text.isEmpty()) continue;
            QVERIFY2(QRegularExpression("^ \\d{1,3}%$").match(text).hasMatch(), qPrintable(text));
            // Strips the leading space and the percent sign: " 45%" becomes "45%", then "45", then
            // 45. Only changed values are recorded, so the strict comparison below fails as soon
            // as the percentage falls back.
            const int pct = text.mid(1).chopped(1).toInt();
            if (seen.isEmpty() || seen.last() != pct) seen << pct;
        }
        // Also catches the loop running out of its 60 s, since the spy would then still be empty.
        QCOMPARE(settled.size(), 1);
        QVERIFY2(seen.size() >= 3, qPrintable(QString::number(seen.size())));
        for (int i = 1; i < seen.size(); ++i) QVERIFY(seen[i] > seen[i - 1]);
        QVERIFY(seen.first() >= 0);
        QCOMPARE(seen.last(), 100);

        QCOMPARE(prompter.prompts().size(), 1);
        QCOMPARE(prompter.prompts()[0].text,
                 QString::fromUtf8("Actualización descargada correctamente.\r\nSe procederá a la "
                                   "reinstalación de Velmora Trelvan."));
        QCOMPARE(launcher.calls.size(), 1);
        QCOMPARE(launcher.calls[0].program, installerIn());
        QCOMPARE(launcher.calls[0].args, QStringList{"_velmprinter"});
        QCOMPARE(QFileInfo(installerIn()).size(), size);
        // The installer is started as a program, so the download needs the execute bit, and it is
        // closed to everyone but its owner.
        QCOMPARE(fileMode(installerIn()), 0700);
        QVERIFY(!form.isVisible());
    }

    // Nothing runs unless the publisher's signature checks out and names this build and file.
    void refusedInstaller_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("why");
        const QString badSignature = QString::fromUtf8("La firma del instalador no es válida.");
        const QString otherInstaller =
            QString::fromUtf8("El instalador firmado es de otra versión o de otro archivo.");
        QTest::newRow("tampered installer") << "tamper" << badSignature;
        QTest::newRow("missing signature") << "unsigned" << badSignature;
        QTest::newRow("another publisher") << "otherkey" << badSignature;
        QTest::newRow("foreign trusted comment") << "foreign" << otherInstaller;
        QTest::newRow("signature names another file") << "otherfile" << otherInstaller;
        // Build 120 differs from the announced 999 and is also older than the installed 129. The
        // row expects the second reason, so the comparison with the installed build has to be made
        // before the one with the announced build.
        QTest::newRow("older installer replayed as build 999")
            << "replay"
            << QString::fromUtf8("La versión firmada no es más reciente que la instalada.");
    }
    // The fault name selects how the installer is published, altered or checked; the click and the
    // expected outcome after it are the same for each row.
    void refusedInstaller() {
        QFETCH(QString, fault);
        QFETCH(QString, why);
        QStringList arguments = args(129);
        QString file;
        if (fault == "replay") {
            // A hostile web host announces build 999, whose download is the genuine, signed
            // installer of build 120.
            file = publishAs("setup120.bin", 300 * 1024, "velmora build 120 file setup120.bin");
            server.serve("/replay/versioninfo.html", "<stable value=\"999\"/>");
            server.serve("/replay/versiondetail.html",
                         "<build version=\"999\"><change>Todo nuevo</change><download "
                         "platform=\"LINUX\" url=\"" +
                             server.url("/dl/setup120.bin").toUtf8() + "\"/></build>");
            arguments = QStringList{"129", server.url("/replay/versioninfo.html"),
                                    server.url("/replay/versiondetail.html")};
        } else if (fault == "foreign" || fault == "otherfile") {
            file = publishAs("setup130.bin", 300 * 1024,
                             fault == "foreign" ? "velmora test installer"
                                                : "velmora build 130 file setup130-full.bin",
                             64 * 1024);
        } else {
            file = publish(300 * 1024, 64 * 1024, 0, fault != "unsigned");
        }
        QVERIFY(!file.isEmpty());
        // Overwrites one byte after signing, keeping the length, so a check of the size alone
        // would not notice. Leaving the block closes the file and flushes the byte before the
        // download starts.
        if (fault == "tamper") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(1000);
            f.write("X");
        }
        QByteArray key = devKey();
        // The installer stays correctly signed by the development key; it is the form that gets
        // the public half of a different pair.
        if (fault == "otherkey") key = makeMinisignKeys(tmp.path(), "other").publicKey();
        TForm1 form(arguments, key);
        form.show();
        // The spy is connected before the click so that it counts the attempt from its start.
        QSignalSpy settled(&form, &TForm1::downloadSettled);
        form.btnOK->click();
        QVERIFY(settled.wait(30000));
        QCOMPARE(launcher.calls.size(), 0);
        QCOMPARE(prompter.prompts().size(), 1);
        QCOMPARE(prompter.prompts()[0].text,
                 QString::fromUtf8("La actualización no se puede descargar:\r\n") + why);
        QCOMPARE(prompter.prompts()[0].icon, platform::Icon::Error);
        QVERIFY(form.isVisible());
        // The label names the announced build, so the replay row shows 999 and not the 120 found
        // in the signed comment.
        const QString build = fault == "replay" ? "999" : "130";
        verifyCleanLook(form, QString::fromUtf8("Versión rechazada: ") + build);
        QCOMPARE(downloads(), QStringList());  // the refused file is gone at once
    }

    // A tampered installer is refused; the good one that follows installs from the same window.
    void tamperedThenGoodInSameWindow() {
        const QString file = publish(300 * 1024, 64 * 1024);
        QVERIFY(!file.isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(4000);
        f.write("X");
        // Unlike in refusedInstaller, this QFile lives until the end of the test, so it is closed
        // by hand; otherwise the changed byte could still be in the buffer while the file is
        // served.
        f.close();
        TForm1 form(args(129), devKey());
        form.show();
        QSignalSpy settled(&form, &TForm1::downloadSettled);
        form.btnOK->click();
        QVERIFY(settled.wait(30000));
        QCOMPARE(prompter.prompts().size(), 1);
        QCOMPARE(prompter.prompts()[0].icon, platform::Icon::Error);
        verifyCleanLook(form, QString::fromUtf8("Versión rechazada: 130"));
        QVERIFY(!QFile::exists(installerIn()));
        QCOMPARE(launcher.calls.size(), 0);

        // Writes and signs the file afresh under the same address. The same form must fetch it
        // again, with nothing remembered from the refused attempt.
        QVERIFY(!publish(300 * 1024, 64 * 1024).isEmpty());  // the publisher's file again
        form.btnOK->click();
        QCOMPARE(form.Label5->text(), QString::fromUtf8("Descargando versión: 130"));
        QVERIFY(settled.wait(30000));
        QCOMPARE(prompter.prompts().size(), 2);
        QCOMPARE(prompter.prompts()[1].icon, platform::Icon::None);  // downloaded, not refused
        QCOMPARE(launcher.calls.size(), 1);
        QCOMPARE(launcher.calls[0].program, installerIn());
        QCOMPARE(QFileInfo(installerIn()).size(), qint64(300 * 1024));
        QVERIFY(!form.isVisible());
    }

    void downloadErrorLeavesCleanWindow() {
        server.remove("/dl/setup130.bin");
        TForm1 form(args(129), devKey());
        form.show();
        QSignalSpy settled(&form, &TForm1::downloadSettled);
        form.btnOK->click();
        QVERIFY(settled.wait(30000));
        QCOMPARE(prompter.prompts().size(), 1);
        // Compares the start alone, since the test does not fix what follows the HTTP status in
        // the message.
        QVERIFY(prompter.prompts()[0].text.startsWith(
            QString::fromUtf8("La actualización no se puede "
                              "descargar:\r\nEInternetException:Estado HTTP 404 al descargar")));
        verifyCleanLook(form, QString::fromUtf8("No se pudo descargar la versión: 130"));
        QCOMPARE(downloads(), QStringList());
        // "Cancelar" closes without asking about a download that is not running.
        QSignalSpy finished(&form, &TForm1::finished);
        form.btnCancel->click();
        QCOMPARE(prompter.prompts().size(), 1);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!form.isVisible());
    }

    // Covers both answers on one running transfer and then a new attempt. 16 MiB in 64 KiB pieces
    // is 256 pieces at 10 ms each, which leaves time for both questions before the download could
    // end by itself.
    void cancelNoThenYes() {
        QVERIFY(!publish(16 * 1024 * 1024, 64 * 1024, 10).isEmpty());  // about 2.5 s
        TForm1 form(args(129), devKey());
        form.show();
        QSignalSpy settled(&form, &TForm1::downloadSettled);
        form.btnOK->click();
        // Waits for real progress, so the first cancel meets a transfer under way and the later
        // comparison of bar values has a starting point above 0.
        QTRY_VERIFY_WITH_TIMEOUT(form.ProgressBar1->value() > 0, 20000);

        prompter.setNextAnswer(Answer::No);
        form.btnCancel->click();
        QCOMPARE(prompter.prompts().size(), 1);
        QCOMPARE(prompter.prompts()[0].caption, QString("Velmora Trelvan"));
        QCOMPARE(prompter.prompts()[0].text,
                 QString::fromUtf8("¿Desea cancelar la descarga de la actualización?"));
        QCOMPARE(prompter.prompts()[0].icon, platform::Icon::Question);
        QVERIFY(form.downloading());
        const int value = form.ProgressBar1->value();
        QTRY_VERIFY_WITH_TIMEOUT(form.ProgressBar1->value() > value, 20000);  // goes on

        prompter.setNextAnswer(Answer::Yes);
        form.btnCancel->click();
        // The window returns to its idle look within the click itself, while the transfer winds
        // down afterwards and reports through downloadSettled. The files and the updater are
        // therefore checked after that signal.
        QVERIFY(!form.downloading());
        QVERIFY(form.btnOK->isEnabled());
        QVERIFY(form.ProgressBar1->isHidden());
        QCOMPARE(form.barLabel->text(), QString());
        QCOMPARE(form.Label5->text(), QString::fromUtf8("Nueva versión disponible: v130"));
        QVERIFY(settled.wait(20000));
        QVERIFY(form.updater()->cancelled());
        QCOMPARE(launcher.calls.size(), 0);
        QCOMPARE(prompter.prompts().size(), 2);  // the cancelled transfer reports nothing
        QVERIFY(!QFile::exists(installerIn()));  // the partial download is gone

        // "Actualizar" again: a fresh, complete download.
        publish(16 * 1024 * 1024);
        // This attempt succeeds only if the cancelled state of the previous one does not carry
        // over to the new download.
        form.btnOK->click();
        QVERIFY(settled.wait(30000));
        QCOMPARE(launcher.calls.size(), 1);
        QCOMPARE(QFileInfo(installerIn()).size(), qint64(16 * 1024 * 1024));
    }

    // The change list is published text: a "<b>" in it is shown as written, line by line, and
    // its accents read right whether or not the document declares UTF-8.
    void changeListIsPlainText_data() {
        QTest::addColumn<QByteArray>("declaration");
        QTest::newRow("UTF-8 declared")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        QTest::newRow("nothing declared") << QByteArray();
    }
    // Uses addresses of its own, so the shared documents stay as they are for other tests. The
    // root here is a single build element without the versions wrapper, and its changes must be
    // read all the same.
    void changeListIsPlainText() {
        QFETCH(QByteArray, declaration);
        server.serve("/markup/versioninfo.html", "<stable value=\"130\"/>");
        // The XML entities decode to a literal "<b>", which a label guessing at rich text would
        // turn into bold. A C++ hex escape swallows any hex digits after it; the letters that
        // follow the escapes here are s, n and o, so the strings can stay in one piece.
        server.serve(
            "/markup/versiondetail.html",
            declaration +
                "<build version=\"130\"><change>&lt;b&gt;Negrita&lt;/b&gt; y m\xc3\xa1s</change>"
                "<fix>Correcci\xc3\xb3n: el a\xc3\xb1o y la versi\xc3\xb3n</fix></build>");
        TForm1 form({"129", server.url("/markup/versioninfo.html"),
                     server.url("/markup/versiondetail.html")},
                    devKey());
        form.show();
        const QString published =
            QString::fromUtf8("<b>Negrita</b> y más\r\nCorrección: el año y la versión\r\n");
        QCOMPARE(form.Label3->text(), published);
        // What the label presents (a screen reader reads the same): the text itself, markup
        // characters and line breaks included.
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(form.Label3);
        QVERIFY(shown);
        QCOMPARE(shown->text(QAccessible::Name), published);
    }

    // The installer that the reference service's publish-build signs is accepted as it stands.
    void buildPublishedByTheService() {
        tests::DevServer service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        const QString installer = tmp.filePath("velmora-tools-130.run");
        QFile f(installer);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        // The service's command reads this file from disk, so its contents must be flushed before
        // the command is run.
        f.close();
        const auto published =
            service.admin({"publish-build", "130", "--installer", installer, "--secret-key",
                           devKeys().secretFile, "--change", "Publicado"});
        QVERIFY2(published.exitCode == 0, qPrintable(published.output));
        const QString docs = service.webBaseUrl() + "/plugins/es/trelvan/";
        TForm1 form({"129", docs + "versioninfo.html", docs + "versiondetail.html"}, devKey());
        form.show();
        QCOMPARE(form.Label3->text(), QString("Publicado\r\n"));
        QSignalSpy settled(&form, &TForm1::downloadSettled);
        form.btnOK->click();
        QVERIFY(settled.wait(30000));
        QCOMPARE(prompter.prompts().size(), 1);
        QCOMPARE(prompter.prompts()[0].icon, platform::Icon::None);  // downloaded, not refused
        QCOMPARE(launcher.calls.size(), 1);
        QCOMPARE(launcher.calls[0].program,
                 dataHome() + "/Velmora tools/_nv/velmora-tools-130.run");
    }

    // The real program ends once its window closes: after "Actualizar" has started the installer,
    // and after "Cancelar". It runs on an X server of its own, driven like a user would.
    void realProgramEnds_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("Actualizar") << "Actualizar";
        QTest::newRow("Cancelar") << "Cancelar";
    }
    void realProgramEnds() {
        QFETCH(QString, button);
        // The served installer is a shell script that writes its arguments to this file, so the
        // file's existence proves that it really ran. It is deleted first because the other row
        // may have created it.
        const QString marker = tmp.filePath("installer-ran.txt");
        QFile::remove(marker);
        QVERIFY(!publishAs("setup130.bin", 0, "velmora build 130 file setup130.bin", 1024 * 1024, 0,
                           "#!/bin/sh\necho \"$@\" > '" + marker.toUtf8() + "'\n")
                     .isEmpty());
        XServer x;
        QVERIFY2(!x.display.isEmpty(), "Xvfb did not start");
        QProcess vlx;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        // A data folder separate from the one used by the forms in this process, so files left by
        // other tests play no part.
        env.insert("XDG_DATA_HOME", tmp.filePath("real-data"));
        // LC_ALL and LC_MESSAGES take precedence over LANG, so they have to be removed for the
        // Spanish setting to count.
        env.insert("LANG", "es_ES.UTF-8");
        env.remove("LC_ALL");
        env.remove("LC_MESSAGES");
        vlx.setProcessEnvironment(env);
        vlx.setProcessChannelMode(QProcess::ForwardedChannels);
        vlx.start(QString(VELMORA_BIN_DIR) + "/vlx", args(129));
        QVERIFY(vlx.waitForStarted(10000));
        // A failed check returns from the function at once, and this guard then ends the program.
        // It is declared after the X server and the process, so it runs before either of them is
        // destroyed.
        const auto stop = qScopeGuard([&] {
            if (vlx.state() != QProcess::NotRunning) {
                vlx.kill();
                vlx.waitForFinished(5000);
            }
        });
        const QStringList windows = x.waitForWindows("Velmora tools", 1);
        QVERIFY2(windows.size() == 1, "the vlx window did not appear");
        // The buttons sit in the panel at the foot of the 448 x 270 window.
        const int buttonX = button == "Actualizar" ? 1 + 366 + 37 : 1 + 296 + 32;
        x.xdotool(
            {"mousemove", "--window", windows[0], QString::number(buttonX), "254", "click", "1"});
        if (button == "Actualizar") {
            // "Actualización descargada correctamente." waits for its OK.
            const QStringList boxes = x.waitForWindows("Velmora tools", 2);
            QVERIFY2(boxes.size() == 2, "the download did not end with its message");
            // The message box has the same title as the main window, so it is recognised as the
            // one whose identifier was not there before.
            const QString box = boxes[0] == windows[0] ? boxes[1] : boxes[0];
            // No window manager runs on this display to hand out the keyboard focus, so the box is
            // given it explicitly before the key is sent.
            x.xdotool({"windowfocus", box});
            x.xdotool({"key", "Return"});
        }
        QVERIFY2(vlx.waitForFinished(20000), "vlx did not end");
        QCOMPARE(vlx.exitStatus(), QProcess::NormalExit);
        QCOMPARE(vlx.exitCode(), 0);
        if (button == "Actualizar") {
            QFile m(marker);
            // The installer is a separate process and may write its file after vlx has already
            // ended, hence the repeated look instead of a single check.
            QTRY_VERIFY_WITH_TIMEOUT(m.exists(), 10000);
        } else {
            QVERIFY(!QFile::exists(marker));
        }
    }

    // The Spanish catalogue holds the built-in texts, so a Spanish desktop shows them.
    void spanishCatalogue() {
        i18n::Catalogue es;
        QVERIFY(es.merge(QString(VELMORA_SOURCE_DIR) + "/localization/vlx.es.po"));
        for (const auto& t : vlx::texts::all)
            QCOMPARE(es.translate(t.id, "<missing>"), QString::fromUtf8(t.builtin));
        for (const auto& t : autoupdate::texts::all)
            QCOMPARE(es.translate(t.id, "<missing>"), QString::fromUtf8(t.builtin));
        const TForm1 form(args(130), devKey());
        // Only the first entry spells out std::pair; the element type of the list is deduced from
        // it and the others are converted to it.
        for (const auto& [key, text] : {std::pair{"tform1.tform1.caption", form.windowTitle()},
                                        {"tform1.label2.caption", form.Label2->text()},
                                        {"tform1.btncancel.caption", form.btnCancel->text()},
                                        {"tform1.btnok.caption", form.btnOK->text()}})
            QCOMPARE(es.translate(key, "<missing>"), text);
    }

    // Root calls apt-get directly, while a desktop user gets the same command behind pkexec, which
    // asks for the rights. The timeout option makes apt wait up to 30 s for the dpkg lock. The
    // path contains a slash, which makes apt-get treat it as a file and not as a package name.
    void packageCommand_data() {
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("desktop user")
            << false << "pkexec" << QStringList{"apt-get", "-o", "DPkg::Lock::Timeout=30",
                                                "install", "-y", "/d/t_130.deb"};
        QTest::newRow("root") << true << "apt-get"
                              << QStringList{"-o", "DPkg::Lock::Timeout=30", "install", "-y",
                                             "/d/t_130.deb"};
    }
    void packageCommand() {
        QFETCH(bool, asRoot);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        // The caller passes in whether it is root, so both forms can be checked whichever user
        // runs the tests.
        const vlx::InstallCommand command = vlx::packageInstallCommand("/d/t_130.deb", asRoot);
        QCOMPARE(command.program, program);
        QCOMPARE(command.args, arguments);
    }

    // A signed package goes to the package manager (not started as a program); when the
    // manager refuses or fails, vlx stays and shows what it said.
    void packageInstall_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("shown");
        QTest::newRow("installed") << 0 << "Setting up trelvan (1.0.130-1) ...\n"
                                   << "";
        QTest::newRow("password refused")
            << 126
            << "Error executing command as another user: Not authorized\n\nThis incident "
               "has been reported.\n"
            << "Error executing command as another user: Not authorized";
        QTest::newRow("broken package")
            << 100
            << "Reading package lists...\nE: Invalid archive signature\nE: Could not read meta "
               "data from /x.deb\n"
            << "E: Invalid archive signature\r\nE: Could not read meta data from /x.deb";
        QTest::newRow("silent failure") << 1 << ""
                                        << "apt-get: 1";
    }
    // Each row expects exact contents of the updates folder: a success clears out this package and
    // the older one, while a failure removes just the new download.
    void packageInstall() {
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(QString, shown);
        const QString package = publishPackage();
        // The download of an earlier update, still there.
        QFile earlier(updatesDir() + "/trelvan_1.0.129-1_amd64.deb");
        // The folder is created here because it may not exist yet when this test is run on its
        // own.
        QVERIFY(QDir().mkpath(updatesDir()) && earlier.open(QIODevice::WriteOnly));
        earlier.close();
        launcher.runStatus = status;
        launcher.runOutput = output;
        QFileDevice::Permissions whenInstalled;
        // The permissions have to be read during the installation, since the package is deleted by
        // the time the test could look afterwards.
        launcher.onRun = [&] { whenInstalled = QFile::permissions(package); };
        TForm1 form(args(129), devKey());
        form.show();
        QSignalSpy settled(&form, &TForm1::downloadSettled);
        form.btnOK->click();
        QVERIFY(settled.wait(30000));
        QVERIFY(launcher.calls.size() >= 1);
        // Built for the user actually running the test, so the comparison holds both for root, as
        // in many containers, and for an ordinary account.
        const vlx::InstallCommand expected = vlx::packageInstallCommand(package, geteuid() == 0);
        QCOMPARE(launcher.calls[0].program, expected.program);
        QCOMPARE(launcher.calls[0].args, expected.args);
        QVERIFY(whenInstalled & QFileDevice::ReadOwner);
        // A package is data for the package manager, so it must not be executable, and other users
        // must not be able to read it.
        QCOMPARE(whenInstalled & (QFileDevice::ExeOwner | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        if (status == 0) {
            QCOMPARE(prompter.prompts().size(), 1);  // "downloaded, reinstalling"
            // No trelvan runs here, so the new build starts at once, beside vlx.
            QCOMPARE(launcher.calls.size(), 2);
            QCOMPARE(launcher.calls[1].program, vlx::trelvanProgram());
            QCOMPARE(launcher.calls[1].args, QStringList());
            QVERIFY(!form.isVisible());
            QCOMPARE(downloads(), QStringList());  // this download and the earlier one
        } else {
            QCOMPARE(launcher.calls.size(), 1);
            QCOMPARE(prompter.prompts().size(), 2);
            QCOMPARE(prompter.prompts()[1].text,
                     QString::fromUtf8("La actualización no se ha podido instalar:\r\n") + shown);
            QCOMPARE(prompter.prompts()[1].icon, platform::Icon::Error);
            QVERIFY(form.isVisible());
            verifyCleanLook(form, QString::fromUtf8("No se pudo instalar la versión: 130"));
            QCOMPARE(downloads(), QStringList{"trelvan_1.0.129-1_amd64.deb"});
        }
        // Clears the older package left behind by the failing rows. After a success it is already
        // gone, and removing a missing file just returns false.
        QFile::remove(earlier.fileName());
    }

    // While another installation holds the package manager's lock, the window waits and says
    // so; the installation follows the lock's release. "Cancelar" stops the wait; at the wait's
    // limit the package manager runs and reports the busy lock itself.
    void packageManagerWait_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("lock released") << "released";
        QTest::newRow("Cancelar while waiting") << "cancel";
        QTest::newRow("limit reached") << "limit";
    }
    // Uses a lock file in the temporary folder in place of the system's own, so the test needs no
    // rights and is not disturbed by a real installation on the machine.
    void packageManagerWait() {
        QFETCH(QString, end);
        const QString package = publishPackage();
        const QString lockFile = tmp.filePath("lock-frontend");
        FileLock lock(lockFile);
        QVERIFY(lock.held());
        bool heldAtInstall = false;
        // Records whether the lock was still taken when the package manager was run: it must be
        // free after a release and still held when the limit was reached.
        launcher.onRun = [&] { heldAtInstall = vlx::packageManagerBusy({lockFile}); };
        if (end == "limit") {
            launcher.runStatus = 100;
            launcher.runOutput =
                "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held "
                "by process 4242 (apt-get)\n";
        }
        TForm1 form(args(129), devKey());
        // 8 s leaves room for the 1.2 s of watching below before the limit strikes, and the later
        // wait of 20 s covers the rest. The other rows get ten minutes, so the limit cannot end
        // their wait.
        form.setPackageManagerWait({lockFile}, end == "limit" ? 8000 : 600000);
        form.show();
        QSignalSpy settled(&form, &TForm1::downloadSettled);
        form.btnOK->click();
        QTRY_VERIFY_WITH_TIMEOUT(form.waitingForPackageManager(), 30000);
        QCOMPARE(form.Label5->text(),
                 QString::fromUtf8("Esperando a que termine otra instalación…"));
        QVERIFY(form.isVisible());
        QVERIFY(form.ProgressBar1->isVisible());
        QVERIFY(!form.btnOK->isEnabled());
        QVERIFY(form.btnCancel->isEnabled());
        QTest::qWait(1200);  // a few looks at the lock
        QVERIFY(form.waitingForPackageManager());
        // The download has already been accepted by now, but neither the package manager nor the
        // settled signal may come while the lock is held.
        QCOMPARE(launcher.calls.size(), 0);
        QCOMPARE(settled.size(), 0);
        if (end == "released") {
            lock.release();
            QVERIFY(settled.wait(10000));
            QVERIFY(!heldAtInstall);
            QCOMPARE(launcher.calls.size(), 2);  // the package manager, then the new trelvan
            QCOMPARE(launcher.calls[0].args.last(), package);
            QVERIFY(!form.isVisible());
            QCOMPARE(downloads(), QStringList());
        } else if (end == "cancel") {
            form.btnCancel->click();
            // Cancelling the wait emits the signal within the click, so the spy's count is
            // checked; waiting for a further signal would run into its timeout.
            QCOMPARE(settled.size(), 1);
            QCOMPARE(prompter.prompts().size(), 1);  // no question: nothing was running
            verifyCleanLook(form, QString::fromUtf8("Nueva versión disponible: v130"));
            QVERIFY(!form.waitingForPackageManager());
            QCOMPARE(downloads(), QStringList());
            // Gives a look at the lock that was already scheduled time to fire; it must not start
            // the installation after the cancellation.
            QTest::qWait(700);
            QCOMPARE(launcher.calls.size(), 0);
            QVERIFY(form.isVisible());
        } else {
            QVERIFY(settled.wait(20000));
            QVERIFY(heldAtInstall);
            QCOMPARE(launcher.calls.size(), 1);
            QCOMPARE(prompter.prompts().size(), 2);
            QCOMPARE(prompter.prompts()[1].text,
                     QString::fromUtf8("La actualización no se ha podido instalar:\r\nE: Could not "
                                       "get lock /var/lib/dpkg/lock-frontend. It is held by "
                                       "process 4242 (apt-get)"));
            verifyCleanLook(form, QString::fromUtf8("No se pudo instalar la versión: 130"));
        }
    }

    // Every text of the window and the engine has its English translation.
    void englishCatalogue() {
        const QStringList keys =
            i18n::catalogueKeys(QString(VELMORA_SOURCE_DIR) + "/localization/vlx.en.po");
        for (const auto& t : vlx::texts::all) QVERIFY2(keys.contains(t.id), t.id);
        for (const auto& t : autoupdate::texts::all) QVERIFY2(keys.contains(t.id), t.id);
        for (const char* k :
             {"tform1.tform1.caption", "tform1.label2.caption", "tform1.label4.caption",
              "tform1.label5.caption", "tform1.btncancel.caption", "tform1.btnok.caption"})
            QVERIFY2(keys.contains(k), k);
        QProcess msgfmt;
        // Lets gettext check the catalogue's syntax and format strings and throws the compiled
        // result away. The tool must be installed: if it cannot be started, waitForFinished()
        // returns false and the test fails.
        msgfmt.start("msgfmt", {"--check", "-o", "/dev/null",
                                QString(VELMORA_SOURCE_DIR) + "/localization/vlx.en.po"});
        QVERIFY(msgfmt.waitForFinished());
        QCOMPARE(msgfmt.exitCode(), 0);
    }
};

// Supplies main() with an application object and runs the private slots as tests. The class is
// declared in a source file and uses Q_OBJECT, so its generated moc code has to be included after
// it.
QTEST_MAIN(TestVlxWindow)
#include "test_vlx_window.moc"
