/*
 * Drives the start-up version check against a local web server, with scripted answers in place of
 * dialogs and recorded starts in place of processes. Most tests build an UpdateCheck and hand it
 * to run(), which starts it, serves events until the callback reports, and makes the offer if a
 * newer build was found. Server, prompter and launcher are shared by the tests, so init() clears
 * their records and publishes build 130 again before each row. The last test carries the recorded
 * start of vlx on into a real TForm1 that downloads and runs an installer.
 */
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "../autoupdate/local_http_server.h"
#include "../autoupdate/minisign_tool.h"
#include "autoupdate/autoupdater.h"
#include "platform/desktop.h"
#include "platform/prompter.h"
#include "trelvan/update/update_check.h"
#include "vlx/update_form.h"

using platform::Answer;

class TestUpdateCheck : public QObject {
    Q_OBJECT

    LocalHttpServer server;
    // Shared by all tests and rows, so a file written by one is still there for the next.
    QTemporaryDir tmp;
    // Registered by address in initTestCase(), so prompter and launcher are members that outlive
    // each test, not locals.
    platform::ScriptedPrompter prompter;
    platform::RecordingLauncher launcher;

    // The installed build is 129 and init() publishes 130, so the default input leads to an offer.
    // The last field is firstArgument, which skipped() fills in.
    UpdateCheck::Input input(const QString& v = "-1",
                             const QString& dir = "/opt/velmora tools/bin/") {
        return {"129", v, server.url(""), dir, QString()};
    }
    // Runs a check to its end and makes its offer, as the window does: true when vlx was
    // started, false when the check was switched off or found nothing newer.
    bool run(UpdateCheck& check, const UpdateCheck::Input& in) {
        // Two flags, because a check that ended with nothing newer must be told from one still
        // running.
        bool ended = false, newer = false;
        // A check that is switched off refuses to start; returning here avoids waiting a minute
        // for a callback.
        if (!check.start(in, [&](bool n) {
                newer = n;
                ended = true;
            }))
            return false;
        if (!QTest::qWaitFor([&] { return ended; }, 60000)) {
            // A timeout returns the same false as "nothing newer", so the warning is what tells
            // them apart in the log.
            qWarning("the update check did not end");
            return false;
        }
        // offer() asks the question, so it is reached only with a newer build. Its result becomes
        // that of run(), and a LaunchError it throws passes through to the test.
        return newer && check.offer();
    }
    void publishNewest(int build) {
        server.serve("/plugins/es/trelvan/versioninfo.html",
                     "<?xml version=\"1.0\"?><versioninfo><stable value=\"" +
                         QByteArray::number(build) + "\"/></versioninfo>");
    }

private Q_SLOTS:
    // Runs once, before the first test: the data folder moves into tmp, and no real dialog or
    // process can come from the code under test.
    void initTestCase() {
        qputenv("XDG_DATA_HOME", tmp.filePath("data").toUtf8());
        platform::Prompter::setInstance(&prompter);
        platform::ProcessLauncher::setInstance(&launcher);
    }
    // Qt Test calls this before every data row, not just every function, so the counts of hits,
    // prompts and starts begin at zero each time. The launcher result is set again because
    // updaterCannotStart() turns it off.
    void init() {
        prompter.clear();
        launcher.calls.clear();
        launcher.result = true;
        server.resetHits();
        publishNewest(130);
    }

    // Switched off, or a close request: not even a request goes out.
    void skipped_data() {
        QTest::addColumn<QString>("v");
        QTest::addColumn<QString>("firstArgument");
        // Each row changes one thing: "0" without an argument, then "QQQ" with the "-1" that
        // otherwise lets the check run. Either alone must stop it.
        QTest::newRow("v is 0") << "0"
                                << "";
        QTest::newRow("QQQ") << "-1"
                             << "QQQ";
    }
    void skipped() {
        QFETCH(QString, v);
        QFETCH(QString, firstArgument);
        UpdateCheck check(this);
        auto in = input(v);
        in.firstArgument = firstArgument;
        QVERIFY(!run(check, in));
        // run() also returns false after a finished check, so it is the absence of requests that
        // proves none was made.
        QCOMPARE(server.totalHits(), 0);
        QVERIFY(prompter.prompts().isEmpty());
        QVERIFY(launcher.calls.isEmpty());
    }

    void nothingNewer_data() {
        QTest::addColumn<QString>("v");
        QTest::addColumn<int>("newest");
        // The installed build is 129, so an offer needs a strictly higher number: neither 129 nor
        // 100 is enough. An empty v still lets the check run, as "-1" does.
        QTest::newRow("same build, v -1") << "-1" << 129;
        QTest::newRow("same build, v missing") << "" << 129;
        QTest::newRow("older build") << "-1" << 100;
    }
    void nothingNewer() {
        QFETCH(QString, v);
        QFETCH(int, newest);
        publishNewest(newest);
        UpdateCheck check(this);
        QVERIFY(!run(check, input(v)));
        // One request shows that the check really ran, unlike in skipped().
        QCOMPARE(server.hits("/plugins/es/trelvan/versioninfo.html"), 1);
        QVERIFY(prompter.prompts().isEmpty());
    }

    void serviceUnreachable() {
        UpdateCheck check(this);
        // Written out in full because input() would point at the running server. A failed
        // connection ends like "nothing newer": false, and no question.
        QVERIFY(!run(check, {"129", "-1", "http://127.0.0.1:1", "/opt/x/", ""}));
        QVERIFY(prompter.prompts().isEmpty());
    }

    // A web host that trickles the version document: the caller's thread goes on serving its
    // events while the check waits; one slower than the time limit is given up on without a
    // word, one within it is offered as before.
    void slowWebHost_data() {
        QTest::addColumn<int>("delayMs");  // after each byte of the document
        QTest::addColumn<int>("timeLimitMs");
        QTest::addColumn<bool>("offered");
        // The document has 69 bytes. At 1000 ms each it needs over a minute, far beyond the 2 s
        // limit; at 10 ms each about 0.7 s, well within 60 s.
        QTest::newRow("one byte a second, beyond the limit") << 1000 << 2000 << false;
        QTest::newRow("slow but within the limit") << 10 << 60000 << true;
    }
    void slowWebHost() {
        QFETCH(int, delayMs);
        QFETCH(int, timeLimitMs);
        QFETCH(bool, offered);
        const QString document = tmp.filePath("versioninfo.html");
        {
            // The block closes the file, so its whole content is on disk before the server reads
            // it.
            QFile f(document);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<?xml version=\"1.0\"?><versioninfo><stable value=\"130\"/></versioninfo>");
        }
        // The 1 is the number of bytes sent between two delays.
        server.serveFile("/plugins/es/trelvan/versioninfo.html", document, 1, delayMs);
        UpdateCheck check(this);
        prompter.setNextAnswer(Answer::No);
        bool ended = false, newer = false;
        QVERIFY(check.start(
            input(),
            [&](bool n) {
                newer = n;
                ended = true;
            },
            timeLimitMs));
        QVERIFY(check.isRunning());
        // The caller's events are served while the document trickles in.
        bool served = false;
        // The timer fires only if this thread's event loop runs. At 50 ms it is due long before
        // even the faster document is complete, so the check must still be open afterwards.
        QTimer::singleShot(50, [&] { served = true; });
        QVERIFY(QTest::qWaitFor([&] { return served; }, 5000));
        QVERIFY(!ended);
        QVERIFY(QTest::qWaitFor([&] { return ended; }, 60000));
        QCOMPARE(newer, offered);
        // run() is not used here, so the offer is made by hand; the scripted No makes it return
        // false.
        if (offered) QVERIFY(!check.offer());  // declined
        QCOMPARE(prompter.prompts().size(), offered ? 1 : 0);
        // The request did reach the server, so the silent end in the first row comes from the time
        // limit, and there was no second try.
        QCOMPARE(server.hits("/plugins/es/trelvan/versioninfo.html"), 1);
    }

    // A check under way ends with its owner, without waiting for the web host.
    void endsWithItsOwner() {
        const QString document = tmp.filePath("versioninfo.html");
        {
            QFile f(document);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<?xml version=\"1.0\"?><versioninfo><stable value=\"130\"/></versioninfo>");
        }
        server.serveFile("/plugins/es/trelvan/versioninfo.html", document, 1, 1000);
        // Declared outside the inner block, so a late callback would still find the variable and
        // be noticed.
        bool ended = false;
        {
            UpdateCheck check(this);
            QVERIFY(check.start(input(), [&](bool) { ended = true; }));
            // Waits until the request has arrived, so that the check is destroyed in the middle of
            // its work and not before it began. At one byte a second the document is then far from
            // complete.
            QVERIFY(QTest::qWaitFor(
                [&] { return server.hits("/plugins/es/trelvan/versioninfo.html") == 1; }, 10000));
        }
        // Leaves time for events already queued to show up before the flag is looked at.
        QTest::qWait(100);
        QVERIFY(!ended);  // nothing reaches a caller that is gone
        QVERIFY(prompter.prompts().isEmpty());
    }

    void offeredAndDeclined() {
        UpdateCheck check(this);
        prompter.setNextAnswer(Answer::No);
        QVERIFY(!run(check, input()));
        // False could also mean that nothing newer was found; the single prompt shows that the
        // user was asked and declined.
        QCOMPARE(prompter.prompts().size(), 1);
        const platform::Prompt& p = prompter.prompts()[0];
        QCOMPARE(p.caption, QString("Velmora Trelvan [v129]"));
        QCOMPARE(p.text, QString::fromUtf8("Existe una nueva versión disponible [v130]\r\n¿Desea "
                                           "actualizar ahora la aplicación?"));
        QCOMPARE(p.icon, platform::Icon::Question);
        QCOMPARE(p.buttons, (QList<Answer>{Answer::Yes, Answer::No}));
        QVERIFY(launcher.calls.isEmpty());
    }

    void acceptedStartsUpdater_data() {
        QTest::addColumn<QString>("programDir");
        QTest::addColumn<QString>("updater");
        // With or without a trailing slash, exactly one slash must stand before vlx. The path with
        // spaces must arrive whole and unquoted.
        QTest::newRow("path with spaces") << "/opt/velmora tools/bin/"
                                          << "/opt/velmora tools/bin/vlx";
        QTest::newRow("no trailing slash") << "/opt/velmora/bin"
                                           << "/opt/velmora/bin/vlx";
    }
    void acceptedStartsUpdater() {
        QFETCH(QString, programDir);
        QFETCH(QString, updater);
        UpdateCheck check(this);
        prompter.setNextAnswer(Answer::Yes);
        QVERIFY(run(check, input("-1", programDir)));
        QCOMPARE(launcher.calls.size(), 1);
        QCOMPARE(launcher.calls[0].program, updater);
        // The installed build comes first, then the addresses of the two version documents.
        // endToEnd() passes such a list on to TForm1.
        QCOMPARE(launcher.calls[0].args,
                 (QStringList{"129", server.url("/plugins/es/trelvan/versioninfo.html"),
                              server.url("/plugins/es/trelvan/versiondetail.html")}));
        QCOMPARE(check.engine()->newestVersion(), 130);
    }

    void updaterCannotStart() {
        UpdateCheck check(this);
        prompter.setNextAnswer(Answer::Yes);
        // The user accepts but the start fails, which must surface as an exception, since false
        // would look like a declined offer.
        launcher.result = false;
        QVERIFY_THROWS_EXCEPTION(UpdateCheck::LaunchError, run(check, input()));
    }

    // From the start-up question to a running installer, and a tampered installer refused.
    void endToEnd_data() {
        QTest::addColumn<bool>("tampered");
        QTest::newRow("signed installer runs") << false;
        QTest::newRow("tampered installer refused") << true;
    }
    void endToEnd() {
        QFETCH(bool, tampered);
        const QString marker = tmp.filePath("installer-ran.txt");
        // Both rows use the same folder, so a marker left by the signed row would make the
        // tampered one fail.
        QFile::remove(marker);
        const QString installer = tmp.filePath("velmora-setup-130.sh");
        {
            QFile f(installer);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The script writes its arguments to the marker, which shows both that it ran and how
            // it was called.
            f.write("#!/bin/sh\necho \"$@\" > '" + marker.toUtf8() + "'\n");
        }
        // Signing comes before the change below, so in the tampered row the signature belongs to
        // the shorter file and no longer matches.
        QVERIFY(minisignSign(devKeys(), installer, "velmora build 130 file velmora-setup-130.sh"));
        if (tampered) {
            QFile f(installer);
            QVERIFY(f.open(QIODevice::Append));
            f.write("rm -rf \"$HOME\"\n");
        }
        QFile sig(installer + ".minisig");
        QVERIFY(sig.open(QIODevice::ReadOnly));
        server.serve("/dl/velmora-setup-130.sh.minisig", sig.readAll());
        server.serveFile("/dl/velmora-setup-130.sh", installer);
        // Lists the installed build 129 as well as 130; the form must show the notes of 130 alone,
        // with the entities decoded.
        server.serve("/plugins/es/trelvan/versiondetail.html",
                     "<build version=\"129\"><change>Ya instalado</change>"
                     "<build version=\"130\"><change>Subidas m&aacute;s "
                     "r&aacute;pidas</change><fix>Arreglo</fix>"
                     "<download platform=\"WINDOWS\" url=\"" +
                         server.url("/dl/velmora-setup-130.sh").toUtf8() + "\"/>");

        UpdateCheck check(this);
        prompter.setNextAnswer(Answer::Yes);
        // Needs the folder of the built programs, because the recorded path must lead to a real
        // executable.
        QVERIFY(run(check, input("-1", VELMORA_BIN_DIR)));
        QCOMPARE(launcher.calls.size(), 1);
        QVERIFY(QFileInfo(launcher.calls[0].program).isExecutable());

        // vlx with the arguments the check passed; this time the installer really starts.
        platform::ProcessLauncher::setInstance(nullptr);
        // The public key belongs to the pair that signed the installer above.
        TForm1 form(launcher.calls[0].args, devKeys().publicKey());
        form.show();
        QCOMPARE(form.Label3->text(), QString::fromUtf8("Subidas más rápidas\r\nArreglo\r\n"));
        QCOMPARE(form.Label4->text(), QString::fromUtf8("La versión actual instalada es: v129"));
        // The spy is connected before the click, so that a quick result cannot be missed.
        QSignalSpy settled(&form, &TForm1::downloadSettled);
        form.btnOK->click();
        QVERIFY(settled.wait(30000));
        platform::ProcessLauncher::setInstance(&launcher);
        if (tampered) {
            QCOMPARE(prompter.prompts().last().text,
                     QString::fromUtf8("La actualización no se puede descargar:\r\nLa firma del "
                                       "instalador no es válida."));
            // An installer would run as a process of its own, so its absence counts only after
            // some time has passed.
            QTest::qWait(300);
            QVERIFY(!QFile::exists(marker));
            QVERIFY(form.isVisible());
        } else {
            // The installer runs on its own: wait for what it writes, not just for the file.
            const auto written = [&] {
                // The shell creates the marker empty before echo fills it, so the content is
                // compared. A missing file reads as empty and the wait goes on.
                QFile m(marker);
                return m.open(QIODevice::ReadOnly) ? m.readAll() : QByteArray();
            };
            QTRY_COMPARE_WITH_TIMEOUT(written(), QByteArray("_velmprinter\n"), 10000);
            QVERIFY(!form.isVisible());
        }
    }
};

// TForm1 is a widget, so this needs the full application object and not a guiless one.
QTEST_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
