// Registration, device sessions, login, commands and the connection views, against the
// reference service.
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "i18n/catalogue.h"
#include "service_fixture.h"
#include "trelvan/controls/vl_btn.h"
#include "trelvan/main_texts.h"
#include "trelvan/service/http_thread.h"
#include "trelvan/service/machine_description.h"

namespace {
// Drives the real main window against a local service and checks what the user and the disk would
// see. Each test builds its own ServiceFixture, writes the configuration before the window is
// created, acts through the preferences, a button or a direct call, then waits on the fixture and
// reads the window state, log, configuration file and recorded prompts. Faults are set on the
// server before the action they are to hit. A restart is played by resetting the fixture's windows
// and creating them again over the same configuration.
int countLines(const QString& text, const QString& needle) { return text.count(needle); }
}  // namespace

// Qt Test runs the private slots in turn and calls a slot with a matching _data function once per
// row. The class has no fields, so a test hands nothing to the next one through the object.
class TestConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Links in a first run, then starts again over the configuration that run left. The second
    // half gives no credentials, so the stored link alone has to carry the connection.
    void linkThenRestartWithoutPassword() {
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        TTrvW* w = fx.create();
        QVERIFY(trvwUi(w).lblBienvenido->isVisibleTo(w));  // not linked yet
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        QVERIFY(trvwState(w).sessionOpen);
        QVERIFY(trvwState(w).deviceLinked);
        QVERIFY(trvwUi(w).btnOpcs->isVisibleTo(w));
        QCOMPARE(trvwUi(w).lblInfo->text(), QString("Conectado a Velmora"));
        // The log is copied once, so the four positions below are measured in the same text.
        // indexOf gives -1 for a missing entry.
        const QString log = fx.log();
        // O26 -> O28 -> O27 -> 001b -> folder list -> connect, in this order.
        const int reg = log.indexOf(QString::fromUtf8("R>")), s1 = log.indexOf("S1>"),
                  s2 = log.indexOf("S2>"), pr = log.indexOf("Command PR1b OK. ");
        // Testing reg against 0 covers the other three as well: if S1> were missing, s1 would be
        // -1 and reg < s1 would fail.
        QVERIFY2(reg >= 0 && reg < s1 && s1 < s2 && s2 < pr, qPrintable(log));
        // The line ends on both sides make this match a whole line: an identifier 12 is not found
        // in t=123, nor in a longer key that ends in t.
        QVERIFY(fx.readConfig().contains("\r\nt=" + trvwState(w).deviceId.toUtf8() + "\r\n"));
        // An unlinked configuration holds t=0, which would satisfy the previous check if deviceId
        // were "0". Two characters or more rule out both that and an empty identifier.
        QVERIFY(trvwState(w).deviceId.size() >= 2);
        QVERIFY(!fx.readConfig().contains(ServiceFixture::kPassword));

        // A restart opens a device session without the password.
        fx.windows.reset();
        // The pointer w belongs to the closed run, so from here on the window is reached through
        // fx.w().
        fx.create();
        QVERIFY(fx.prefs()->pr_pass->text().isEmpty());
        QVERIFY(fx.waitConnected());
        QVERIFY(trvwState(fx.w()).deviceLinked);
        // The first run did log R>, so this relies on fx.log() showing just the new run. It proves
        // that the link was reused and not registered a second time.
        QVERIFY(!fx.log().contains("R>"));
        QVERIFY(fx.log().contains("Command PR1b OK. "));
    }

    void plainLogin() {
        ServiceFixture fx;
        // p is the stored state of the link box: 0 when unticked, -1 when ticked.
        fx.writeConfig(fx.config("p=0\r\n"));
        TTrvW* w = fx.create();
        QVERIFY(trvwUi(w).lblBienvenido->isVisibleTo(w));  // a login is never started at start-up
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, false);
        QVERIFY(fx.waitConnected());
        QVERIFY(!trvwState(w).deviceLinked);
        QVERIFY(fx.log().contains(QString("Login [") + ServiceFixture::kEmail + "] OK."));
        // The space after PR matters: without it the device session's "Command PR1b OK. " would
        // match too, and the test could not tell the two kinds of session apart.
        QVERIFY(fx.log().contains("Command PR OK. "));
        QVERIFY(fx.readConfig().contains("\r\nt=0\r\n"));
    }

    // The link column picks the path: true sends the wrong password through registration, false
    // through a plain login. The two fail with different texts but must leave the window and the
    // configuration in the same state.
    void wrongPassword_data() {
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("registration")
            << true
            << QString::fromUtf8(
                   "No se pudo realizar el registro de la aplicación. \r\nPor favor, compruebe su "
                   "email y contraseña o inténtelo más tarde. Gracias.")
            << "ERROR register credentials. ";
        QTest::newRow("login")
            << false
            << QString::fromUtf8(
                   "No se pudo realizar la conexión a Velmora. \r\nPor favor, compruebe su email y "
                   "contraseña o inténtelo más tarde. Gracias.")
            << "ERROR login credentials.1";
    }
    void wrongPassword() {
        QFETCH(bool, link);
        QFETCH(QString, message);
        QFETCH(QString, logLine);
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        TTrvW* w = fx.create();
        // Drops whatever was asked during start-up. The message list is compared whole below, so a
        // leftover or a second prompt would fail the test.
        fx.prompter.clear();
        fx.acceptPreferences(ServiceFixture::kEmail, "wrong", link);
        // The attempt is meant to fail, so the test waits for the work to end and not for a
        // connection.
        QVERIFY(fx.waitIdle());
        QCOMPARE(fx.messages(), QStringList{message});
        QVERIFY2(fx.log().contains(logLine), qPrintable(fx.log()));
        QVERIFY(!trvwState(w).sessionOpen);
        QVERIFY(trvwUi(w).btnConnect->isVisibleTo(w));  // the reconnect view
        QCOMPARE(trvwUi(w).lblInfo->text(), QString("Error al conectar... Reintentelo."));
        QVERIFY(fx.readConfig().contains("\r\nt=0\r\n"));
    }

    // A refused registration unlinks the computer: the next start shows the no-account view and
    // opens no session, even with the box still ticked.
    void refusedRegistrationThenRestartShowsNoAccount() {
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, "wrong", true);
        QVERIFY(fx.waitIdle());
        QVERIFY(fx.readConfig().contains("\r\nt=0\r\n"));
        // The box keeps its tick while t goes back to 0. The restart below therefore shows that
        // the missing identifier, not the setting, decides that no session is opened.
        QVERIFY(fx.readConfig().contains("\r\np=-1\r\n"));

        fx.windows.reset();
        fx.prompter.clear();
        TTrvW* w = fx.create();
        // There is no event to wait for when nothing should happen. The pause runs the event loop,
        // giving a wrongly started worker time to show up before the checks.
        QTest::qWait(200);
        QVERIFY(!trvwWorkers(w).commandWorker);
        QVERIFY(!trvwState(w).sessionOpen);
        QVERIFY(trvwUi(w).lblBienvenido->isVisibleTo(w));
        QVERIFY(trvwUi(w).lblConfigurar->isVisibleTo(w));
        QVERIFY(!trvwUi(w).btnConnect->isVisibleTo(w));
        QVERIFY(!trvwUi(w).btnOpcs->isVisibleTo(w));
        QVERIFY(trvwUi(w).lblInfo->text().isEmpty() || !trvwUi(w).lblInfo->isVisibleTo(w));
        QVERIFY(!fx.log().contains("S1>"));
        QVERIFY(fx.prompter.prompts().isEmpty());
        // The account can be linked again from there.
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        QVERIFY(trvwState(w).deviceLinked);
    }

    // The fault column goes to the service as it is, and its command field picks the request to
    // spoil: O26 is the registration, O28 step 1 and O27 step 2. The expected message starts with
    // [S1] or [S2] when a session step failed and has no such prefix for the registration.
    void serviceFaults_data() {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("messageStart");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("200 with e=1 at step 1") << QJsonObject{{"path", "/es/GQ2.ashx"},
                                                               {"mode", "refuse"},
                                                               {"command", "O28"},
                                                               {"m", "no"}}
                                                << "[S1] No se pudo"
                                                << "ERROR register credentials. no";
        // The body alone would read as success, since e is 0. The row proves that the HTTP status
        // is enough to fail the step.
        QTest::newRow("500 with e=0 at step 2")
            << QJsonObject{{"path", "/es/GQ2.ashx"},
                           {"mode", "status"},
                           {"status", 500},
                           {"command", "O27"},
                           {"body", "{\"e\":\"0\",\"v\":\"x\"}"}}
            << "[S2] No se pudo"
            << "ERROR register credentials. ";
        QTest::newRow("html page at registration")
            << QJsonObject{{"path", "/es/GQ2.ashx"}, {"mode", "nonjson"}, {"command", "O26"}}
            << "No se pudo realizar el registro"
            << "ERROR register credentials. parse error";
    }
    void serviceFaults() {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, messageStart);
        QFETCH(QString, logLine);
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        TTrvW* w = fx.create();
        // Set once the window exists and before the preferences are accepted, because accepting
        // them starts the chain that the fault has to catch.
        QVERIFY(fx.server.setFault(fault));
        fx.prompter.clear();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitIdle());
        QCOMPARE(fx.prompter.prompts().size(), 1);
        QVERIFY2(fx.messages()[0].startsWith(messageStart), qPrintable(fx.messages()[0]));
        QVERIFY2(fx.log().contains(logLine), qPrintable(fx.log()));
        QVERIFY(!trvwState(w).sessionOpen);
        QVERIFY(trvwUi(w).btnConnect->isVisibleTo(w));
    }

    // Links normally first, so that the service knows the device, then sends a step 2 request from
    // a hand-built worker whose machine description is not the one that was linked.
    void wrongProofIsRefusedByTheService() {
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        // Another machine claiming this device: its description differs, so step 2 fails.
        fx.windows.reset();
        QByteArray cfg = fx.readConfig();
        fx.create(false);
        fx.prompter.clear();
        fx.w()->_readPrefs();
        trvwState(fx.w()).sessionValue.clear();
        // Step 1 with the stored device, then a proof over another description.
        auto* worker = new TMyThread();
        worker->kind = rkSession2;
        worker->url = fx.server.baseUrl() + "GQ2.ashx";
        worker->machineId = "OTHERMACHINE";
        worker->sessionValue = "0";
        // A fresh cookie holder of its own: the worker shares none with the window's connection.
        worker->cookies = std::make_shared<service::SessionCookies>();
        int status = 0;
        QString body;
        // With the worker as context object, the lambda runs in the thread where the worker was
        // created, which is the test's. The wait below runs that thread's event loop, so status
        // and body are filled in without a lock.
        QObject::connect(worker, &TMyThread::completed, worker, [&](TMyThread* t) {
            status = t->resultCode;
            body = t->responseBody;
        });
        worker->start();
        QVERIFY(QTest::qWaitFor([&] { return status != 0; }, 15000));
        QCOMPARE(status, 200);
        // A refusal also arrives with status 200, so it can be told from a success only by the
        // body, where e must not be 0.
        QVERIFY2(!body.contains("\"e\":\"0\""), qPrintable(body));
    }

    // Another local user knows everything a script can read about this computer, and here even
    // holds a copy of this user's trelvan.dat (the account and the device identifier). With a
    // HOME of their own they still cannot complete this user's device session; this user's own
    // link keeps working afterwards.
    void anotherHomeCannotOpenThisDeviceSession() {
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        // Copied before the window goes away; the last check of the test compares it with the
        // identifier in use after the return to this HOME.
        const QString deviceId = trvwState(fx.w()).deviceId;
        fx.w()->_closeAllApp();
        fx.windows.reset();
        const QByteArray victimConfig = fx.readConfig();
        // These two checks guard the experiment: the copied file does hold a link and a ticked
        // box, so the failure under the other HOME cannot come from an incomplete copy.
        QVERIFY(victimConfig.contains("\r\nt=" + deviceId.toUtf8() + "\r\n"));
        QVERIFY(victimConfig.contains("\r\np=-1\r\n"));

        const QByteArray victimHome = qgetenv("HOME");
        QTemporaryDir other;
        // Changes the three variables together, so that no data or configuration path still leads
        // to the previous user. The way back at the end uses it too and so relies on the fixture
        // keeping its data and config folders directly under HOME.
        auto useHome = [](const QString& home) {
            qputenv("HOME", home.toUtf8());
            qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
            qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
        };
        useHome(other.path());
        const QString otherConfigDir = other.path() + "/data/Velmora tools/";
        // Opening a file for writing does not create its folders, so they are made first.
        QVERIFY(QDir().mkpath(otherConfigDir));
        QFile copy(otherConfigDir + "trelvan.dat");
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(victimConfig);
        copy.close();
        fx.prompter.clear();
        fx.create();
        QVERIFY(fx.waitIdle());
        QVERIFY(!trvwState(fx.w()).accountReady);
        QVERIFY(!trvwState(fx.w()).sessionOpen);
        // Without this user's private serial there is no device session to try: the copy is
        // asked to link again, and no identity is guessed in its place.
        QVERIFY2(fx.messages().join('|').contains(
                     i18n::tr(frmtest::vinculo_perdido)
                         .arg(otherConfigDir + QLatin1String(machine::kSerialFileName))),
                 qPrintable(fx.messages().join('|')));
        QVERIFY(!fx.log().contains("Command PR1b OK. "));
        // The failed start must not leave a serial of its own either, or a later start there would
        // find one and take another path.
        QVERIFY(!QFile::exists(otherConfigDir + QLatin1String(machine::kSerialFileName)));
        // The window is closed while HOME still points to the other folder, so anything it may
        // save on closing does not land in the first user's files.
        fx.windows.reset();

        useHome(QString::fromUtf8(victimHome));
        fx.prompter.clear();
        fx.create();
        QVERIFY(fx.waitConnected());
        QVERIFY(fx.log().contains("Command PR1b OK. "));
        QCOMPARE(trvwState(fx.w()).deviceId, deviceId);
    }

    // Only the folder list fails here, after the session steps have succeeded. This yields the
    // half-way state checked below: sessionOpen is true while accountReady stays false.
    void folderListFailureStopsTheChain() {
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        TTrvW* w = fx.create();
        QVERIFY(fx.server.setFault({{"path", "/es/GQ2.ashx"},
                                    {"mode", "status"},
                                    {"status", 503},
                                    {"command", "folders"}}));
        fx.prompter.clear();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        // The prompt is awaited first because it shows that the chain did reach the folder list;
        // being idle would not prove that.
        QVERIFY(QTest::qWaitFor([&] { return !fx.prompter.prompts().isEmpty(); }, 20000));
        QVERIFY(fx.waitIdle());
        QVERIFY2(
            fx.messages()[0].startsWith("Error [503]. No se pudo procesar el comando indicado.  "),
            qPrintable(fx.messages()[0]));
        QVERIFY(fx.log().contains("ERROR [503] Command: " + trvwState(w).codes.folderListCode));
        QVERIFY(!trvwState(w).accountReady);
        QCOMPARE(trvwUi(w).lblInfo->text(),
                 QString("Conectando con Velmora..."));  // stays connecting
        QVERIFY(trvwState(w).sessionOpen);
    }

    void webSessionButtonTwiceOpensOneAddress() {
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        TTrvW* w = fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        // Linking has already logged an S1>, so the clicks are measured as a difference: one
        // before and two after gives 1, while a second session would make it 2.
        const QString before = fx.log();
        w->btnSsnClick();
        w->btnSsnClick();  // pressed again before the fresh session is ready: ignored
        QVERIFY(QTest::qWaitFor([&] { return !fx.browser.urls.isEmpty(); }, 20000));
        QVERIFY(fx.waitIdle());
        // Leaves time for a second address to turn up late, which the count below would then
        // catch.
        QTest::qWait(200);
        QCOMPARE(fx.browser.urls.size(), 1);
        QVERIFY(fx.browser.urls[0].startsWith(fx.server.baseUrl() + "app.aspx?k="));
        QCOMPARE(countLines(fx.log(), "S1>") - countLines(before, "S1>"), 1);
        QVERIFY(!trvwState(w).uploadReauth);
        QVERIFY(!trvwState(w).webSessionRequested);
    }

    // The address the web-session answer names goes to the desktop's opener only when it is a
    // web address: a file: address or a desktop entry could start a local program.
    void webSessionAddressIsChecked_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("desktop entry") << "file:///tmp/evil.desktop" << false;
        QTest::newRow("file without host") << "file:/home/ana/run.sh" << false;
        QTest::newRow("another scheme") << "javascript:alert(1)" << false;
        QTest::newRow("smb share") << "smb://host/share/x.desktop" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("https") << "https://app.velmora.es/es/app.aspx?k=1" << true;
        // Plain http is accepted here with the service itself on http, a condition the test checks
        // before it uses the row.
        QTest::newRow("http like the service") << "http://127.0.0.1/es/app.aspx?k=2" << true;
    }
    void webSessionAddressIsChecked() {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        TTrvW* w = fx.create();
        fx.acceptPreferences(ServiceFixture::kEmail, ServiceFixture::kPassword, true);
        QVERIFY(fx.waitConnected());
        QVERIFY(fx.server.baseUrl().startsWith("http://"));
        // The answer reports success with e at 0, so the address is the one thing left to decide
        // whether it is opened.
        const QByteArray body =
            QJsonDocument(QJsonObject{{"e", "0"}, {"url", url}}).toJson(QJsonDocument::Compact);
        QVERIFY(fx.server.setFault({{"path", "/es/GQ2.ashx"},
                                    {"mode", "status"},
                                    {"status", 200},
                                    {"command", "websession"},
                                    {"body", QString::fromUtf8(body)}}));
        fx.prompter.clear();
        w->btnSsnClick();
        // Waiting for an opened address would time out in the refused rows. The end of the request
        // and of its worker is common to both outcomes.
        QVERIFY(QTest::qWaitFor(
            [&] { return !trvwState(w).webSessionRequested && !trvwWorkers(w).commandWorker; },
            20000));
        QVERIFY(fx.waitIdle());
        QCOMPARE(fx.browser.urls, opened ? QStringList{url} : QStringList{});
        if (!opened) {
            QCOMPARE(fx.messages(),
                     QStringList{QString::fromUtf8("La dirección recibida para la sesión web no es "
                                                   "segura y no se ha abierto:\r\n") +
                                 url});
            QVERIFY(fx.log().contains(QString::fromUtf8("no se ha abierto: ") + url));
        } else {
            QVERIFY(fx.messages().isEmpty());
        }
    }

    // No preferences are accepted, so there is no session. Both calls must return without creating
    // a worker, which is checked straight after each one.
    void commandsNeedAnOpenSession() {
        ServiceFixture fx;
        fx.writeConfig(fx.config());
        TTrvW* w = fx.create();
        QVERIFY(!trvwState(w).sessionOpen);
        w->_sendCommand("xyz");
        QVERIFY(!trvwWorkers(w).commandWorker);
        w->UploadPing();
        QVERIFY(!trvwWorkers(w).commandWorker);
    }

    void connectButtonWithoutAccountShowsNoAccount() {
        ServiceFixture fx;
        fx.writeConfig(fx.config("p=0\r\n"));
        TTrvW* w = fx.create();
        // An address of nothing but blanks has to count as no account; a plain test for an empty
        // string would let it through.
        fx.prefs()->pr_email->setText("  ");
        w->btnConnectClick();
        QVERIFY(!trvwWorkers(w).commandWorker);
        QVERIFY(trvwUi(w).lblBienvenido->isVisibleTo(w));
    }
};

// Supplies main() with the Qt application object that widgets need. The .moc file is included
// below because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestConnection)
#include "test_connection.moc"
