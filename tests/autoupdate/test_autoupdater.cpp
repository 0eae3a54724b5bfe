/*
 * Exercises the updater, its HTTP client and its markup reader against real local servers. Most
 * cases serve a version page and a change log, ask hasNewVersion(), then read changeText() or run
 * downloadInstaller() and compare texts, files, permissions and request counts. Before each test
 * row both pages are removed and the hit counts cleared. Other routes, the temporary folder and
 * the certificates last for the whole run, so what one test leaves there is still present in the
 * next.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "autoupdate/autoupdater.h"
#include "autoupdate/http_client.h"
#include "autoupdate/markup_reader.h"
#include "autoupdate/update_error.h"
#include "local_http_server.h"
#include "tests/support/devserver_fixture.h"

using autoupdate::UpdateError;

namespace {

// Permission bits of owner, group and others (without Qt's "user" duplicates).
const QFileDevice::Permissions kAnyone = QFileDevice::Permissions::fromInt(0x7077);

// Surrounds the usual newest build, 130, with 128, often the installed one, and 131, which lies
// beyond it. Build 130 has its tags in mixed case and a space after its fix text, to see that case
// is ignored and the space kept. Tests that download put an address in place of %INSTALLER%.
const QByteArray kChangeLog128to130 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<versions>\n"
    " <build version=\"128\"><change>c128</change><add>a128</add><fix>f128</fix>\n"
    "  <download platform=\"WINDOWS\" url=\"http://h/old/setup128.bin\"/></build>\n"
    " <build version=\"129\"><fix>f129</fix><change>c129</change><add>a129</add></build>\n"
    " <BUILD VERSION=\"130\"><Change>c130</Change><fix>f130 </fix>\n"
    "  <download platform=\"windows\" url=\"%INSTALLER%\" execute=\"x\" restart=\"1\"/></BUILD>\n"
    " <build version=\"131\"><change>c131</change></build>\n"
    "</versions>\n";

// The value sits in ordinary page markup, so the reader also has to get past the elements around
// it.
QByteArray stable(int build) {
    return "<html><body><stable value=\"" + QByteArray::number(build) + "\"/></body></html>";
}

// The marker keeps a missing file apart from an empty one when a comparison fails.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

// The server member is listening as soon as the object exists. Data functions depend on that,
// because they build addresses with the port the system chose.
class TestAutoUpdater : public QObject {
    Q_OBJECT

    LocalHttpServer server;
    QTemporaryDir tmp;
    // Filled once by initTestCase(); its paths stay empty if openssl failed, which redirects()
    // checks before use.
    TestTls tls;

    // Uses the two pages that init() removes, so a test that does not serve them gets 404 for
    // both.
    std::unique_ptr<TAutoUpdater> engine(int installed) {
        return std::make_unique<TAutoUpdater>(installed, server.url("/versioninfo.html"),
                                              server.url("/versiondetail.html"));
    }
    // Turns the expected exception into its message for QCOMPARE. Other exception types pass
    // through and fail the test, and the marker returned at the end makes a missing exception fail
    // the comparison.
    QString errorOf(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const UpdateError& e) {
            return e.message();
        }
        return "<no error>";
    }

private Q_SLOTS:
    // Once per run, since each set of certificates takes three runs of openssl.
    void initTestCase() { tls = TestTls::make(tmp.path()); }
    // Qt Test calls this before each data row as well as each plain test, so hit counts start at
    // zero in all of them.
    void init() {
        server.remove("/versioninfo.html");
        server.remove("/versiondetail.html");
        server.resetHits();
    }

    void versionQuestion_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("installed");
        QTest::addColumn<int>("newest");
        QTest::addColumn<QString>("newestText");
        QTest::addColumn<bool>("hasNew");
        // 130 stands first and 140 is ignored, so build 129 sees 130 as the newest.
        QTest::newRow("two stable elements: the first counts")
            << QByteArray("<v><stable value=\"130\"/><stable value=\"140\"/></v>") << 129 << 130
            << "130" << true;
        // The text is kept as it came while the number falls back to 0, which is not above the
        // installed build 1.
        QTest::newRow("letters as value")
            << QByteArray("<stable value=\"abc\">") << 1 << 0 << "abc" << false;
        // Only a higher number counts as new: 130 against 130 is no update.
        QTest::newRow("equal build") << stable(130) << 130 << 130 << "130" << false;
        QTest::newRow("older installed build") << stable(130) << 128 << 130 << "130" << true;
        QTest::newRow("names in any letter case")
            << QByteArray("<?xml version='1.0'?><Info><STABLE VaLuE='131'></STABLE></Info>") << 130
            << 131 << "131" << true;
        QTest::newRow("no stable element")
            << QByteArray("<html><p>nothing</p></html>") << 1 << 0 << "" << false;
        // The tag before the stable element is never closed and the value has no quotes, yet 130
        // still has to be found.
        QTest::newRow("broken markup before it")
            << QByteArray("<a <b =x><<stable value=130>") << 129 << 130 << "130" << true;
    }
    void versionQuestion() {
        QFETCH(QByteArray, document);
        QFETCH(int, installed);
        QFETCH(int, newest);
        QFETCH(QString, newestText);
        QFETCH(bool, hasNew);
        server.serve("/versioninfo.html", document);
        auto e = engine(installed);
        // Asked before the other values are compared, because they describe the state after this
        // question.
        QCOMPARE(e->hasNewVersion(), hasNew);
        QCOMPARE(e->newestVersion(), newest);
        QCOMPARE(e->newestVersionText(), newestText);
        // Recorded by the server from the request just made; the client has to identify itself
        // with exactly this text.
        QCOMPARE(server.lastUserAgent(), QByteArray("TrelvanWINUP"));
    }

    // Transport failures answer "no update" without raising anything.
    void versionDocumentUnavailable_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("404") << server.url("/nothere.html");
        // Port 1 normally has no listener, so the connection is refused at once instead of running
        // into a timeout.
        QTest::newRow("unreachable") << QString("http://127.0.0.1:1/versioninfo.html");
        QTest::newRow("bad scheme") << QString("ftp://127.0.0.1/versioninfo.html");
    }
    // A service whose certificate comes from an authority the system does not know (a company's
    // or the demo's own) is reached once the standard variables name that authority.
    void trustFromStandardVariables_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<bool>("reached");
        // An empty name means that neither variable is set, so the server's certificate has to be
        // rejected.
        QTest::newRow("system store only") << QByteArray() << false;
        QTest::newRow("CURL_CA_BUNDLE") << QByteArray("CURL_CA_BUNDLE") << true;
        QTest::newRow("SSL_CERT_FILE") << QByteArray("SSL_CERT_FILE") << true;
    }
    void trustFromStandardVariables() {
        QFETCH(QByteArray, variable);
        QFETCH(bool, reached);
        // Hides the member of the same name: this is a separate development server that speaks
        // HTTPS with a certificate authority of its own.
        tests::DevServer server({.https = true});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QTemporaryDir dir;
        QFile installer(dir.filePath("setup.run"));
        QVERIFY(installer.open(QIODevice::WriteOnly));
        installer.write("#!/bin/sh\n");
        installer.close();
        // The service needs a published build above 129, or a reachable server would also answer
        // "no update" and the rows could not be told apart.
        const auto published =
            server.admin({"publish-build", "130", "--installer", installer.fileName(),
                          "--secret-key", QString(VELMORA_SOURCE_DIR) + "/keys/dev-update.key"});
        QVERIFY2(published.exitCode == 0, qPrintable(published.output));
        // Both are cleared first, since the environment of the test run may set them and would let
        // the first row succeed.
        qunsetenv("CURL_CA_BUNDLE");
        qunsetenv("SSL_CERT_FILE");
        if (!variable.isEmpty()) qputenv(variable.constData(), server.caFile().toUtf8());
        TAutoUpdater updater(129, server.webBaseUrl() + "/plugins/es/trelvan/versioninfo.html",
                             server.webBaseUrl() + "/plugins/es/trelvan/versiondetail.html");
        const bool answered = updater.hasNewVersion();
        // Before the comparisons, because a failing QCOMPARE leaves the function at once and the
        // variable would stay set for later tests.
        if (!variable.isEmpty()) qunsetenv(variable.constData());
        QCOMPARE(answered, reached);
        // Checked only for a reached server; the unreached row has no version to compare.
        if (reached) QCOMPARE(updater.newestVersion(), 130);
    }

    void versionDocumentUnavailable() {
        QFETCH(QString, url);
        // The change log address is a valid one, so the failure comes from the version page alone.
        TAutoUpdater e(128, url, server.url("/versiondetail.html"));
        QCOMPARE(e.hasNewVersion(), false);
        // 0 stands for "not known" after a failed request.
        QCOMPARE(e.newestVersion(), 0);
    }

    void changesOfMissingBuildsInOrder() {
        server.serve("/versioninfo.html", stable(130));
        server.serve(
            "/versiondetail.html",
            QByteArray(kChangeLog128to130).replace("%INSTALLER%", "http://h/dl/setup130.bin"));
        auto e = engine(128);
        QVERIFY(e->hasNewVersion());
        // Grouped by kind first and by build second: changes, then additions, then fixes. 128 is
        // already installed and 131 is above the announced 130, so neither shows up. Each entry
        // ends in CR LF.
        QCOMPARE(e->changeText(), QString("c129\r\nc130\r\na129\r\nf129\r\nf130 \r\n"));
        // 130 and not 131, the highest in the document: builds above the announced one do not
        // count as listed.
        QCOMPARE(e->listedBuild(), 130);
        // Read once per version question.
        e->changeText();
        QCOMPARE(server.hits("/versiondetail.html"), 1);
        // A new version question drops the text read before, so the next changeText() asks the
        // server a second time.
        QVERIFY(e->hasNewVersion());
        e->changeText();
        QCOMPARE(server.hits("/versiondetail.html"), 2);
    }

    void newestBuildMissingFromChangeLog() {
        server.serve("/versioninfo.html", stable(130));
        // The log stops at 129 although the version page announces 130.
        server.serve("/versiondetail.html",
                     "<build version=\"128\"><change>x</change><build version=\"129\">");
        auto e = engine(128);
        QVERIFY(e->hasNewVersion());
        // The message names the build that was looked for, 130, and then 129, the last one the log
        // has.
        QCOMPARE(errorOf([&] { e->changeText(); }),
                 QString::fromUtf8("La información en el Registro de cambios aparentemente válido. "
                                   "Versión 130 no encontrada 129."));
        // The message is of no interest here; the call is made for the request it causes.
        errorOf([&] { e->changeText(); });
        QCOMPARE(server.hits("/versiondetail.html"), 2);  // not cached after a failure
    }

    void changeTextWithoutVersionQuestion() {
        server.serve("/versiondetail.html", QByteArray(kChangeLog128to130));
        auto e = engine(128);
        // Before the version question there is no newest build to list up to, so the text is empty
        // and the page is not even requested.
        QCOMPARE(e->changeText(), QString());
        QCOMPARE(server.hits("/versiondetail.html"), 0);
    }

    // Which download element of the newest build gives the installer address.
    void installerChoice_data() {
        QTest::addColumn<QByteArray>("changeLog");
        QTest::addColumn<QString>("url");  // empty: the no-address error
        // The rows fix a ranking: the program's own platform, Linux, comes before Windows, and
        // other or empty names are no choice. Here the MacOS entry comes later and still does not
        // replace win32.
        QTest::newRow("win32 in lower case beats another platform")
            << QByteArray(
                   "<build version=\"130\"><download platform=\"win32\" url=\"http://h/a/w.bin\"/>"
                   "<download platform=\"MacOS\" url=\"http://h/a/m.bin\"/>")
            << "http://h/a/w.bin";
        QTest::newRow("only another platform")
            << QByteArray(
                   "<build version=\"130\"><download platform=\"MacOS\" url=\"http://h/a/m.bin\"/>")
            << "";
        QTest::newRow("empty platform")
            << QByteArray("<build version=\"130\"><download url=\"http://h/a/e.bin\"/>") << "";
        // WINDOWS and Win32 have equal rank, and among equals the later entry replaces the earlier
        // one.
        QTest::newRow("the last of equals wins")
            << QByteArray(
                   "<build version=\"130\"><download platform=\"WINDOWS\" url=\"http://h/1.bin\"/>"
                   "<download platform=\"Win32\" url=\"http://h/2.bin\"/>")
            << "http://h/2.bin";
        QTest::newRow("own platform after a Windows one")
            << QByteArray(
                   "<build version=\"130\"><download platform=\"WINDOWS\" url=\"http://h/1.bin\"/>"
                   "<download platform=\"LINUX\" url=\"http://h/2.bin\"/>")
            << "http://h/2.bin";
        // The position does not matter for the own platform: linux comes first and stays chosen
        // against two later Windows entries, one of them in a second element for build 130.
        QTest::newRow("own platform before Windows ones")
            << QByteArray(
                   "<build version=\"130\"><download platform=\"linux\" url=\"http://h/l.bin\"/>"
                   "<download platform=\"WIN32\" url=\"http://h/w.bin\"/></build>"
                   "<build version=\"130\"><download platform=\"WINDOWS\" url=\"http://h/x.bin\"/>")
            << "http://h/l.bin";
        // A download belongs to the build tag last opened before it. Build 129 is never closed
        // here, and its entry must not slip over to 130.
        QTest::newRow("download before its build tag belongs to the previous build")
            << QByteArray(
                   "<build version=\"129\"><download platform=\"WIN32\" "
                   "url=\"http://h/early.bin\"/>"
                   "<build version=\"130\"><change>x</change>")
            << "";
        QTest::newRow("download of an older build")
            << QByteArray(
                   "<build version=\"130\"></build><build version=\"129\"><download "
                   "platform=\"WIN32\" url=\"http://h/129.bin\"/>")
            << "";
    }
    void installerChoice() {
        QFETCH(QByteArray, changeLog);
        QFETCH(QString, url);
        server.serve("/versioninfo.html", stable(130));
        server.serve("/versiondetail.html", changeLog);
        // A static setting, so it outlives this test. It is set here because the error text below
        // quotes it.
        TAutoUpdater::setManualDownloadAddress("www.example.test/autoupdatetrv");
        auto e = engine(129);
        QVERIFY(e->hasNewVersion());
        // Reads the change log, from which installerUrl() gets its value.
        e->changeText();
        QCOMPARE(e->installerUrl(), url);
        // With no usable address the download has to fail with the text that sends the user to the
        // manual page.
        if (url.isEmpty()) {
            QCOMPARE(errorOf([&] { e->downloadInstaller(tmp.path()); }),
                     QString::fromUtf8(
                         "La dirección de Internet de la actualización no se pudo determinar.\r\n"
                         "Por favor, descargue manualmente en www.example.test/autoupdatetrv, "
                         "o inténtelo de nuevo más tarde."));
        }
    }

    void downloadAttributes() {
        server.serve("/versioninfo.html", stable(130));
        // Two entries of equal rank for build 130. The second one wins and has neither execute nor
        // restart, so the values of the first must not linger.
        server.serve(
            "/versiondetail.html",
            "<build version=\"130\"><download platform=\"WIN32\" url=\"http://h/s.bin\" "
            "execute=\"run\" restart=\"True\"/>"
            "<build version=\"130\"><download platform=\"WIN32\" url=\"http://h/t.bin\"/>");
        auto e = engine(129);
        e->hasNewVersion();
        e->changeText();
        QCOMPARE(e->installerFileName(), QString("t.bin"));
        QCOMPARE(e->installerCommand(), QString());  // missing attribute: empty and false
        QCOMPARE(e->restartNeeded(), false);
    }

    // The name is what follows the last slash or backslash. An empty name, a single dot or two
    // dots become "update", as none of them can name a file.
    void installerFileName_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("path") << "https://h/dl/setup.exe"
                              << "setup.exe";
        QTest::newRow("no slash") << "setup.exe"
                                  << "setup.exe";
        QTest::newRow("dot dot") << "http://h/dl/.."
                                 << "update";
        QTest::newRow("dot") << "http://h/dl/."
                             << "update";
        QTest::newRow("trailing slash") << "http://h/dl/"
                                        << "update";
        // Backslashes separate too, so the parent steps are dropped along with the rest of the
        // path and only evil.bin is left.
        QTest::newRow("backslashes") << "http://h/dl/..\\..\\evil.bin"
                                     << "evil.bin";
        QTest::newRow("empty") << ""
                               << "update";
    }
    void installerFileName() {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(TAutoUpdater::installerBaseName(url), name);
    }

    void downloadStreamsToFile() {
        // 3145745 bytes: twelve chunks of 256 KiB and a last one of 17 bytes, so a size that is no
        // multiple of the chunk is covered.
        QByteArray payload(3 * 1024 * 1024 + 17, '\0');
        // The first term repeats every 256 bytes; the second shifts the pattern by one every 4096,
        // so that two neighbouring blocks in the wrong order would show.
        for (int i = 0; i < payload.size(); ++i) payload[i] = char(i * 7 + i / 4096);
        const QString source = tmp.filePath("payload.bin");
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(payload);
        // Closing writes out what is still buffered; the server opens the file by name and would
        // otherwise read too little.
        f.close();
        // Chunks a few milliseconds apart: the engine reads whatever has arrived in one go, so
        // on a fast connection the whole body could come between two progress reports.
        server.serveFile("/dl/setup130.bin", source, 256 * 1024, 5);
        server.serve("/versioninfo.html", stable(130));
        server.serve("/versiondetail.html",
                     QByteArray(kChangeLog128to130)
                         .replace("%INSTALLER%", server.url("/dl/setup130.bin").toUtf8()));
        const QString dir = tmp.filePath("nv");
        // An earlier partial file is overwritten.
        QVERIFY(QDir().mkdir(dir));
        // Gives others read and search rights, mode 0705, which the engine has to take away from a
        // folder that already exists.
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther));
        QFile old(dir + "/setup130.bin");
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the new installer, 5 MiB against 3 MiB and 17 bytes, so a file that was
        // overwritten but not cut would keep a tail of x.
        old.write(QByteArray(5 * 1024 * 1024, 'x'));
        old.close();

        auto e = engine(128);
        QVERIFY(e->hasNewVersion());
        QList<std::pair<qint64, qint64>> progress;
        // changeText() was not called before: the download has to find the installer's address
        // without it.
        e->downloadInstaller(dir, [&](qint64 got, qint64 total) { progress.append({got, total}); });
        QCOMPARE(e->installerPath(), dir + "/setup130.bin");
        QCOMPARE(fileBytes(e->installerPath()), payload);
        // A program of this user's: the folder and the installer are owner-only, also when they
        // were there before with looser modes.
        QCOMPARE(QFileInfo(dir).permissions() & kAnyone,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(QFileInfo(e->installerPath()).permissions() & kAnyone,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!e->cancelled());
        // Thirteen chunks sent 5 ms apart leave room for more than two reports.
        QVERIFY(progress.size() > 2);
        for (int i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i].first >= progress[i - 1].first);
        // The last report has to show the complete size both as received and as total, so a
        // progress bar ends full.
        QCOMPARE(progress.last().first, qint64(payload.size()));
        QCOMPARE(progress.last().second, qint64(payload.size()));
    }

    void downloadFailures_data() {
        QTest::addColumn<QString>("installerPath");  // served path, or "-" for a missing one
        QTest::addColumn<QString>("error");
        // Status 200 with no content is still a failure, reported as an abort.
        QTest::newRow("empty body")
            << "/dl/empty.bin"
            << QString::fromUtf8(
                   "La actualización no se puede descargar:\r\nEAbort:Operation aborted");
        QTest::newRow("404")
            << "-"
            << QString::fromUtf8(
                   "La actualización no se puede descargar:\r\nEInternetException:Estado HTTP 404 "
                   "al descargar");
    }
    void downloadFailures() {
        QFETCH(QString, installerPath);
        QFETCH(QString, error);
        server.serve("/dl/empty.bin", "");
        // No test serves missing.bin, so the server answers 404.
        const QString url =
            installerPath == "-" ? server.url("/dl/missing.bin") : server.url(installerPath);
        server.serve("/versioninfo.html", stable(130));
        server.serve("/versiondetail.html",
                     QByteArray(kChangeLog128to130).replace("%INSTALLER%", url.toUtf8()));
        auto e = engine(129);
        QVERIFY(e->hasNewVersion());
        // Only the start is compared, as the message may go on with further details.
        QVERIFY(errorOf([&] { e->downloadInstaller(tmp.path()); }).startsWith(error));
    }

    void downloadDirectories() {
        server.serve("/dl/x.bin", "installer");
        server.serve("/versioninfo.html", stable(130));
        server.serve("/versiondetail.html",
                     QByteArray(kChangeLog128to130)
                         .replace("%INSTALLER%", server.url("/dl/x.bin").toUtf8()));
        auto e = engine(129);
        QVERIFY(e->hasNewVersion());
        // Empty: the temporary directory.
        e->downloadInstaller(QString());
        // No folder was created for this case; the installer lies directly in the system's
        // temporary directory.
        QCOMPARE(e->installerPath(), QDir::tempPath() + "/x.bin");
        QCOMPARE(fileBytes(e->installerPath()), QByteArray("installer"));
        // That directory is shared and not cleaned up with tmp, so the test removes its file
        // itself.
        QFile::remove(e->installerPath());
        // One level only.
        const QString deep = tmp.filePath("a/b");
        // The parent folder "a" does not exist, and the engine creates only the last level. The
        // message shows the folder with the slash the engine adds.
        QCOMPARE(errorOf([&] { e->downloadInstaller(deep); }),
                 "El directorio temporal " + deep + "/ no puede ser creado.");
    }

    // The installer is a new file of its owner's: an earlier file is replaced and a link where
    // it goes is not followed (the engine also writes into the shared temporary folder).
    void installerFileIsNewAndPrivate() {
        server.serve("/dl/x.bin", "installer");
        server.serve("/versioninfo.html", stable(130));
        server.serve("/versiondetail.html",
                     QByteArray(kChangeLog128to130)
                         .replace("%INSTALLER%", server.url("/dl/x.bin").toUtf8()));
        const QString dir = tmp.filePath("private");
        QVERIFY(QDir().mkdir(dir));
        const QString victim = tmp.filePath("victim.txt");
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me");
        v.close();
        // Puts a link to the other file exactly where the installer will go.
        QVERIFY(QFile::link(victim, dir + "/x.bin"));
        auto e = engine(129);
        QVERIFY(e->hasNewVersion());
        e->downloadInstaller(dir);
        // Writing through the link would have replaced this text with "installer".
        QCOMPARE(fileBytes(victim), QByteArray("keep me"));
        const QFileInfo installer(dir + "/x.bin");
        // QFileInfo looks at the link itself here, so this shows that a real file has taken its
        // place.
        QVERIFY(!installer.isSymLink());
        QCOMPARE(fileBytes(installer.filePath()), QByteArray("installer"));
        // A program of this user's: runnable and readable by its owner only.
        QCOMPARE(installer.permissions() &
                     ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void dotDotNameStaysInside() {
        server.serve("/dl/", "installer");  // where the client's normalised address ends up
        server.serve("/versioninfo.html", stable(130));
        // The address ends in x.bin/.. and normalises to the /dl/ route served above, while its
        // last part, two dots, must not be used as a file name.
        server.serve("/versiondetail.html",
                     "<build version=\"130\"><download platform=\"WIN32\" url=\"" +
                         server.url("/dl/x.bin").toUtf8() + "/..\"/>");
        const QString dir = tmp.filePath("inside");
        auto e = engine(129);
        QVERIFY(e->hasNewVersion());
        e->downloadInstaller(dir);
        QCOMPARE(e->installerPath(), dir + "/update");
        QCOMPARE(fileBytes(e->installerPath()), QByteArray("installer"));
        // Nothing else may appear in the folder, and the fallback name keeps the file from landing
        // in the parent.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"update"});
    }

    void cancelDuringTransfer() {
        const QString source = tmp.filePath("big.bin");
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8 * 1024 * 1024, 'z'));
        f.close();
        // 8 MiB in chunks of 32 KiB are 256 chunks; with 5 ms after each the transfer takes over a
        // second, long enough to cancel it midway.
        server.serveFile("/dl/big.bin", source, 32 * 1024, 5);
        server.serve("/versioninfo.html", stable(130));
        server.serve("/versiondetail.html",
                     QByteArray(kChangeLog128to130)
                         .replace("%INSTALLER%", server.url("/dl/big.bin").toUtf8()));
        const QString dir = tmp.filePath("cancel");
        auto e = engine(129);
        QVERIFY(e->hasNewVersion());
        // Cancels from inside the progress callback once 256 KiB, eight chunks, have arrived. The
        // call then returns normally, without an UpdateError.
        e->downloadInstaller(dir, [&](qint64 got, qint64) {
            if (got >= 256 * 1024) e->cancelDownload();
        });
        QVERIFY(e->cancelled());
        const qint64 size = QFileInfo(dir + "/big.bin").size();
        // The partial file stays on disk: at least what had been reported when the cancel came,
        // but less than the whole.
        QVERIFY2(size >= 256 * 1024 && size < 8 * 1024 * 1024, qPrintable(QString::number(size)));
        // A new download starts afresh.
        e->downloadInstaller(dir);
        QVERIFY(!e->cancelled());
        // The full size shows that the second run neither kept the cancelled state nor appended to
        // the partial file.
        QCOMPARE(QFileInfo(dir + "/big.bin").size(), qint64(8 * 1024 * 1024));
    }

    // Redirects are followed, but an https address never leads to plain http.
    void redirects_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("followed");
        QTest::newRow("https to http refused") << "https"
                                               << "http" << false;
        QTest::newRow("https to https") << "https"
                                        << "https" << true;
        QTest::newRow("http to https") << "http"
                                       << "https" << true;
        QTest::newRow("http to http") << "http"
                                      << "http" << true;
    }
    void redirects() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, followed);
        // Without certificates the HTTPS server could not start, so the test stops here with a
        // clear cause.
        QVERIFY(!tls.caFile.isEmpty());
        // New servers for each row, so the hit counts at the end belong to this row alone.
        LocalHttpServer plain, secure(tls);
        QVERIFY(secure.isValid());
        // Both names may refer to the same server when the schemes are equal; the two paths
        // differ, so the routes do not clash.
        LocalHttpServer& source = from == "https" ? secure : plain;
        LocalHttpServer& target = to == "https" ? secure : plain;
        target.serve("/dl/setup130.bin", "installer");
        source.redirect("/moved/setup130.bin", target.url("/dl/setup130.bin"));
        autoupdate::HttpClient http;
        // The test authority is not in the system's store, so without this an https row would fail
        // on the certificate and not on the redirect.
        http.setCertificateAuthorities(tls.caFile);
        if (followed) {
            QCOMPARE(http.get(source.url("/moved/setup130.bin")), QByteArray("installer"));
            return;
        }
        try {
            // Has to throw. If it returns, the next line fails the test.
            http.get(source.url("/moved/setup130.bin"));
            QFAIL("the redirect was followed");
        } catch (const UpdateError& e) {
            QCOMPARE(e.kind(), UpdateError::internetKind());
            QVERIFY2(
                e.message().startsWith(QString::fromUtf8("Se rechazó una redirección de https")),
                qPrintable(e.message()));
        }
        QCOMPARE(source.hits("/moved/setup130.bin"), 1);
        // Zero hits show that the refusal came before any request went out over plain http.
        QCOMPARE(target.hits("/dl/setup130.bin"), 0);
    }

    void textRuns_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("runs");
        // The named entities and the numeric one, 233 for é, are decoded without splitting the
        // text around them.
        QTest::newRow("entities join into one run")
            << QByteArray("<change>a &amp; b &lt;c&gt; &#233;</change>")
            << QStringList{QString::fromUtf8("a & b <c> é")};
        // The empty element y splits the text of x, and the end of x splits off what follows,
        // which gives three runs.
        QTest::newRow("end tags end a run")
            << QByteArray("<x>one<y/>two</x>three") << QStringList{"one", "two", "three"};
        // The bytes 80, 93 and 94 tell the code pages apart: in windows-1252 they are the euro
        // sign and curly quotes, in Latin-1 control characters.
        QTest::newRow("cp1252")
            << QByteArray(
                   "<?xml version=\"1.0\" encoding=\"CP1252\"?><c>Versi\xf3n \x80 \x93ok\x94</c>")
            << QStringList{QString::fromUtf8("Versión € “ok”")};
        QTest::newRow("latin1") << QByteArray(
                                       "<?xml version='1.0' encoding='latin1'?><c>a\xf1o</c>")
                                << QStringList{QString::fromUtf8("año")};
        // Byte A4 is the euro sign in this encoding but the general currency sign in Latin-1.
        QTest::newRow("iso-8859-15")
            << QByteArray("<?xml version='1.0' encoding='ISO-8859-15'?><c>\xa4</c>")
            << QStringList{QString::fromUtf8("€")};
        QTest::newRow("utf-8") << QByteArray("<?xml version='1.0' encoding='UTF8'?><c>ñ</c>")
                               << QStringList{QString::fromUtf8("ñ")};
        // Nothing declared: valid UTF-8 is read as UTF-8, anything else keeps the Latin-1 reading;
        // a declaration wins over what the bytes look like.
        QTest::newRow("undeclared utf-8")
            << QByteArray("<build><change>Correcci\xc3\xb3n: el a\xc3\xb1o \xe2\x82\xac</change>")
            << QStringList{QString::fromUtf8("Corrección: el año €")};
        // The mark itself must not turn up as a run or as part of the text.
        QTest::newRow("undeclared utf-8 with byte order mark")
            << QByteArray("\xef\xbb\xbf<c>a\xc3\xb1o</c>") << QStringList{QString::fromUtf8("año")};
        QTest::newRow("undeclared latin-1") << QByteArray("<c>Correcci\xf3n: el a\xf1o</c>")
                                            << QStringList{QString::fromUtf8("Corrección: el año")};
        // One invalid byte decides for the whole document: the lone F3 makes it Latin-1, so the
        // earlier pair C3 B1 reads as two characters instead of ñ.
        QTest::newRow("undeclared, utf-8 then a stray latin-1 byte")
            << QByteArray("<c>a\xc3\xb1o \xf3</c>") << QStringList{QString::fromUtf8("aÃ±o ó")};
        QTest::newRow("declared latin-1 over utf-8 bytes")
            << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><c>a\xc3\xb1o</c>")
            << QStringList{QString::fromUtf8("aÃ±o")};
    }
    void textRuns() {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, runs);
        QStringList got;
        // Both callbacks return true so that reading goes on to the end; tags are ignored and only
        // the text runs are collected.
        autoupdate::readMarkup(
            document, [](const QString&, const autoupdate::MarkupAttributes&) { return true; },
            [&](const QString& t) {
                got << t;
                return true;
            });
        QCOMPARE(got, runs);
    }

    void cp1252ChangeLog() {
        server.serve("/versioninfo.html", stable(130));
        // The declared encoding has to carry through to the change text: F3 becomes ó, E1 becomes
        // á and the entity a plain ampersand. The build element is left open and still counts.
        server.serve("/versiondetail.html",
                     "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<build "
                     "version=\"130\"><fix>Correcci\xf3n &amp; m\xe1s</fix>");
        auto e = engine(129);
        QVERIFY(e->hasNewVersion());
        QCOMPARE(e->changeText(), QString::fromUtf8("Corrección & más\r\n"));
    }
};

// Creates a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestAutoUpdater)
#include "test_autoupdater.moc"
