#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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
    QTemporaryDir tmp;
    platform::ScriptedPrompter prompter;
    platform::RecordingLauncher launcher;

    UpdateCheck::Input input(const QString& v = "-1",
                             const QString& dir = "/opt/velmora tools/bin/") {
        return {"129", v, server.url(""), dir, QString()};
    }
    void publishNewest(int build) {
        server.serve("/plugins/es/trelvan/versioninfo.html",
                     "<?xml version=\"1.0\"?><versioninfo><stable value=\"" +
                         QByteArray::number(build) + "\"/></versioninfo>");
    }

private Q_SLOTS:
    void initTestCase() {
        qputenv("XDG_DATA_HOME", tmp.filePath("data").toUtf8());
        platform::Prompter::setInstance(&prompter);
        platform::ProcessLauncher::setInstance(&launcher);
    }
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
        QTest::newRow("v is 0") << "0"
                                << "";
        QTest::newRow("QQQ") << "-1"
                             << "QQQ";
    }
    void skipped() {
        QFETCH(QString, v);
        QFETCH(QString, firstArgument);
        UpdateCheck check;
        auto in = input(v);
        in.firstArgument = firstArgument;
        QVERIFY(!check.searchAutoupdate(in));
        QCOMPARE(server.totalHits(), 0);
        QVERIFY(prompter.prompts().isEmpty());
        QVERIFY(launcher.calls.isEmpty());
    }

    void nothingNewer_data() {
        QTest::addColumn<QString>("v");
        QTest::addColumn<int>("newest");
        QTest::newRow("same build, v -1") << "-1" << 129;
        QTest::newRow("same build, v missing") << "" << 129;
        QTest::newRow("older build") << "-1" << 100;
    }
    void nothingNewer() {
        QFETCH(QString, v);
        QFETCH(int, newest);
        publishNewest(newest);
        UpdateCheck check;
        QVERIFY(!check.searchAutoupdate(input(v)));
        QCOMPARE(server.hits("/plugins/es/trelvan/versioninfo.html"), 1);
        QVERIFY(prompter.prompts().isEmpty());
    }

    void serviceUnreachable() {
        UpdateCheck check;
        QVERIFY(!check.searchAutoupdate({"129", "-1", "http://127.0.0.1:1", "/opt/x/", ""}));
        QVERIFY(prompter.prompts().isEmpty());
    }

    void offeredAndDeclined() {
        UpdateCheck check;
        prompter.setNextAnswer(Answer::No);
        QVERIFY(!check.searchAutoupdate(input()));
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
        QTest::newRow("path with spaces") << "/opt/velmora tools/bin/"
                                          << "/opt/velmora tools/bin/vlx";
        QTest::newRow("no trailing slash") << "/opt/velmora/bin"
                                           << "/opt/velmora/bin/vlx";
    }
    void acceptedStartsUpdater() {
        QFETCH(QString, programDir);
        QFETCH(QString, updater);
        UpdateCheck check;
        prompter.setNextAnswer(Answer::Yes);
        QVERIFY(check.searchAutoupdate(input("-1", programDir)));
        QCOMPARE(launcher.calls.size(), 1);
        QCOMPARE(launcher.calls[0].program, updater);
        QCOMPARE(launcher.calls[0].args,
                 (QStringList{"129", server.url("/plugins/es/trelvan/versioninfo.html"),
                              server.url("/plugins/es/trelvan/versiondetail.html")}));
        QCOMPARE(check.engine()->newestVersion(), 130);
    }

    void updaterCannotStart() {
        UpdateCheck check;
        prompter.setNextAnswer(Answer::Yes);
        launcher.result = false;
        QVERIFY_THROWS_EXCEPTION(UpdateCheck::LaunchError, check.searchAutoupdate(input()));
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
        QFile::remove(marker);
        const QString installer = tmp.filePath("velmora-setup-130.sh");
        {
            QFile f(installer);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\necho \"$@\" > '" + marker.toUtf8() + "'\n");
        }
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
        server.serve("/plugins/es/trelvan/versiondetail.html",
                     "<build version=\"129\"><change>Ya instalado</change>"
                     "<build version=\"130\"><change>Subidas m&aacute;s "
                     "r&aacute;pidas</change><fix>Arreglo</fix>"
                     "<download platform=\"WINDOWS\" url=\"" +
                         server.url("/dl/velmora-setup-130.sh").toUtf8() + "\"/>");

        UpdateCheck check;
        prompter.setNextAnswer(Answer::Yes);
        QVERIFY(check.searchAutoupdate(input("-1", VELMORA_BIN_DIR)));
        QCOMPARE(launcher.calls.size(), 1);
        QVERIFY(QFileInfo(launcher.calls[0].program).isExecutable());

        // vlx with the arguments the check passed; this time the installer really starts.
        platform::ProcessLauncher::setInstance(nullptr);
        TForm1 form(launcher.calls[0].args, devKeys().publicKey());
        form.show();
        QCOMPARE(form.Label3->text(), QString::fromUtf8("Subidas más rápidas\r\nArreglo\r\n"));
        QCOMPARE(form.Label4->text(), QString::fromUtf8("La versión actual instalada es: v129"));
        QSignalSpy settled(&form, &TForm1::downloadSettled);
        form.btnOK->click();
        QVERIFY(settled.wait(30000));
        platform::ProcessLauncher::setInstance(&launcher);
        if (tampered) {
            QCOMPARE(prompter.prompts().last().text,
                     QString::fromUtf8("La actualización no se puede descargar:\r\nLa firma del "
                                       "instalador no es válida."));
            QTest::qWait(300);
            QVERIFY(!QFile::exists(marker));
            QVERIFY(form.isVisible());
        } else {
            // The installer runs on its own: wait for what it writes, not just for the file.
            const auto written = [&] {
                QFile m(marker);
                return m.open(QIODevice::ReadOnly) ? m.readAll() : QByteArray();
            };
            QTRY_COMPARE_WITH_TIMEOUT(written(), QByteArray("_velmprinter\n"), 10000);
            QVERIFY(!form.isVisible());
        }
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
