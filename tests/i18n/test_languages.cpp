// What a user sees on a Spanish, an English and a plain (C) desktop: the built trelvan and vlx,
// started as real processes with LANG set (offscreen, a private HOME), read through the
// widget-dump plugin of tests/support, which Qt loads into them.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "../autoupdate/local_http_server.h"

namespace {

// One started program and what its windows show.
class Shown {
public:
    // Prepares the private home folder and the environment completely before starting the program,
    // because a process gets its environment at its start. A non-empty config is written as
    // trelvan.dat first, so that it is there when the program looks for it; with an empty one no
    // such file is created.
    Shown(const QString& program, const QStringList& args, const QString& lang,
          const QByteArray& config = {}) {
        for (const char* d : {"data", "config", "runtime"})
            QDir(home_.path()).mkpath(QLatin1String(d));
        // The XDG rules ask for a runtime folder that only its owner can access, and Qt checks
        // this too.
        QFile::setPermissions(home_.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!config.isEmpty()) {
            QDir().mkpath(home_.filePath("data/Velmora tools"));
            QFile f(home_.filePath("data/Velmora tools/trelvan.dat"));
            if (f.open(QIODevice::WriteOnly)) f.write(config);
        }
        dump_ = home_.filePath("shown.json");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_* and LANGUAGE take precedence over LANG, so a value inherited from the machine could
        // override the language under test. keys() returns a separate list, so removing entries
        // does not disturb the loop.
        for (const QString& key : env.keys())
            if (key.startsWith("LC_") || key == "LANGUAGE") env.remove(key);
        // No desktop services: a session bus that is not there (no daemon is autolaunched).
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home_.filePath("no-bus"));
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("LANG", lang);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home_.path());
        env.insert("XDG_DATA_HOME", home_.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home_.filePath("runtime"));
        env.remove("APPDATA");
        // Qt looks for the plugin in the "generic" subfolder of this path, the one initTestCase()
        // checks, and loads it because QT_QPA_GENERIC_PLUGINS names it.
        env.insert("QT_PLUGIN_PATH", VELMORA_TEST_PLUGIN_DIR);
        env.insert("QT_QPA_GENERIC_PLUGINS", "velmorawidgetdump");
        // The same path is polled by waitWindow(), and trigger() derives its command file from it.
        env.insert("VELMORA_WIDGET_DUMP", dump_);
        process_.setProcessEnvironment(env);
        // The output of the program appears in the log of the test.
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral(VELMORA_BIN_DIR) + u'/' + program, args);
        process_.waitForStarted();
    }
    // Waits for the killed process to end before the members are destroyed, so that it no longer
    // writes into the home folder while that is being removed.
    ~Shown() {
        process_.kill();
        process_.waitForFinished(10000);
    }

    // Waits until a window (top level) satisfies pred; returns it, or an empty object.
    QJsonObject waitWindow(const std::function<bool(const QJsonObject&)>& pred, int ms = 20000) {
        // Stays empty unless a window matches, so callers detect a timeout or an early exit with
        // isEmpty().
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                QFile f(dump_);
                // No dump exists yet, so the next poll tries again until the time runs out.
                if (!f.open(QIODevice::ReadOnly)) return false;
                // A dump that does not parse, such as a half-written one, gives an empty array and
                // is simply read again at the next poll.
                for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array())
                    if (pred(v.toObject())) {
                        found = v.toObject();
                        return true;
                    }
                // Ends the wait early once the program has exited. This comes after the search, so
                // a window in the last dump is still found.
                return process_.state() != QProcess::Running;
            },
            ms);
        return found;
    }
    QJsonObject waitWindowNamed(const QString& name) {
        return waitWindow(
            [&](const QJsonObject& w) { return w["name"] == name && w["shown"].toBool(); });
    }
    // Matches by class and not by name, so the first visible message box in the dump is returned,
    // whatever its text.
    QJsonObject waitMessageBox() {
        return waitWindow([](const QJsonObject& w) {
            return w["class"] == "QMessageBox" && w["shown"].toBool();
        });
    }

    // Writes one command line to the file beside the dump: for "mnuClose", shown.json.cmd holds
    // "trigger mnuClose". The file is opened without appending, so a new command replaces the
    // previous one.
    void trigger(const QString& action) {
        QFile f(dump_ + ".cmd");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("trigger " + action.toUtf8() + '\n');
    }

private:
    // Declared first and so destroyed last, after the process object whose files lie in it.
    QTemporaryDir home_;
    QString dump_;
    QProcess process_;
};

// A missing window, widget or text gives an empty string, so it shows up as a failed comparison
// with the expected text.
QString widgetText(const QJsonObject& window, const QString& name) {
    return window["widgets"][name]["text"].toString();
}
// Keeps the order of the dump, so comparing the result also checks the order of the entries.
QStringList items(const QJsonObject& window, const QString& name) {
    QStringList out;
    for (const QJsonValue& v : window["widgets"][name]["items"].toArray()) out << v.toString();
    return out;
}
// Button texts as the user reads them (without the keyboard-mnemonic marks).
QStringList buttons(const QJsonObject& window) {
    QStringList out;
    // "&Yes" becomes "Yes".
    for (const QJsonValue& v : window["buttons"].toArray()) out << v.toString().remove('&');
    // Sorting makes the result independent of the button order in the layout, so the expected
    // lists in the data rows must be sorted too.
    out.sort();
    return out;
}

}  // namespace

// Each data row starts its own processes with fresh home folders, so settings do not carry over
// between rows. Only the HTTP server is shared, and its two pages are set up once.
class TestLanguages : public QObject {
    Q_OBJECT

    LocalHttpServer server;

private Q_SLOTS:
    void initTestCase() {
        // Checked first because without the plugin there would be no dump to read, and the waits
        // could only fail without showing the cause.
        QVERIFY(QFile::exists(QStringLiteral(VELMORA_TEST_PLUGIN_DIR) +
                              "/generic/libvelmora_widget_dump.so"));
        // Build 130 is announced, but the change log ends at 129: the update engine fails.
        server.serve("/versioninfo.html", "<stable value=\"130\"/>");
        server.serve("/versiondetail.html",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<versions>\n"
                     " <build version=\"129\"><change>Cambio 129</change></build>\n</versions>\n");
    }

    // The main window without an account, the preferences' page list and captions, and the
    // close question with its buttons. A language other than Spanish or English reads the
    // messages from the English catalogue while the windows keep their built-in Spanish texts
    // (only a catalogue of the detected language translates window texts).
    void trelvan_data() {
        // QTEST in trelvan() finds these columns by name, so a renamed column has to be changed
        // there as well.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("welcome");
        QTest::addColumn<QString>("configure");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QString>("accountBox");
        QTest::addColumn<QStringList>("prefsButtons");
        QTest::addColumn<QString>("closeCaption");
        QTest::addColumn<QString>("closeQuestion");
        QTest::addColumn<QStringList>("answers");
        const QStringList esPages{"Mi Cuenta", "Seguridad", QString::fromUtf8("Histórico"),
                                  "Ayuda"};
        const QStringList enPages{"My Account", "Security", "History", "Help"};
        QTest::newRow("Spanish")
            << "es_ES.UTF-8"
            << "Bienvenido a Velmora Trelvan"
            << QString::fromUtf8(
                   "Ha de configurar su cuenta de acceso desde el botón de Preferencias")
            << esPages << "Cuenta de Acceso"
            << QStringList{"Aceptar", "Cancelar", "Crear Nueva Cuenta", "Desconectar",
                           "Mostrar Ayuda"}
            << "Cerrar Trelvan" << QString::fromUtf8("¿Desea cerrar Velmora Trelvan?")
            << QStringList{"No", QString::fromUtf8("Sí")};
        QTest::newRow("English") << "en_US.UTF-8"
                                 << "Welcome to Velmora Trelvan"
                                 << "Set up your account with the Preferences button" << enPages
                                 << "Access account"
                                 << QStringList{"Cancel", "Create New Account", "Disconnect", "OK",
                                                "Show Help"}
                                 << "Close Trelvan"
                                 << "Do you want to close Velmora Trelvan?"
                                 << QStringList{"No", "Yes"};
        // The mixed case: the page list and the close question with its title and answers are
        // English, while the welcome texts, the account box and the preferences buttons stay
        // Spanish.
        QTest::newRow("C")
            << "C.UTF-8"
            << "Bienvenido a Velmora Trelvan"
            << QString::fromUtf8(
                   "Ha de configurar su cuenta de acceso desde el botón de Preferencias")
            << enPages << "Cuenta de Acceso"
            << QStringList{"Aceptar", "Cancelar", "Crear Nueva Cuenta", "Desconectar",
                           "Mostrar Ayuda"}
            << "Close Trelvan"
            << "Do you want to close Velmora Trelvan?" << QStringList{"No", "Yes"};
    }
    // One process serves all three parts, and the close question comes last. Nothing answers it:
    // the destructor of Shown ends the program with the box still open.
    void trelvan() {
        QFETCH(QString, lang);
        Shown shown("trelvan", {}, lang,
                    "[config]\r\nv=0\r\n");  // no update check: nothing on the network

        // Waits for the welcome label as well as the window, since the window alone does not prove
        // that the no-account view is showing. The result is a snapshot and does not follow later
        // changes.
        const QJsonObject main = shown.waitWindow([](const QJsonObject& w) {
            return w["name"] == "TrvW" && w["shown"].toBool() &&
                   w["widgets"]["lblBienvenido"]["shown"].toBool();
        });
        QVERIFY2(!main.isEmpty(), "no main window with the no-account view");
        QTEST(widgetText(main, "lblBienvenido"), "welcome");
        QTEST(widgetText(main, "lblConfigurar"), "configure");

        // Unlike the other waits, this one does not ask for "shown": the test never opens the
        // preferences, and their texts can be read from a hidden window too.
        const QJsonObject prefs =
            shown.waitWindow([](const QJsonObject& w) { return w["name"] == "prefsW"; });
        QTEST(items(prefs, "ListBox1"), "pages");
        QTEST(prefs["widgets"]["GroupBox1"]["text"].toString(), "accountBox");
        // Read by widget name and not with buttons(), so only these five count and a mnemonic mark
        // would not be removed. Sorted to match the expected lists.
        QStringList prefsButtons;
        for (const char* name : {"btnOK", "btnCancel", "Button1", "btnUnlink", "btnHelp"})
            prefsButtons << widgetText(prefs, name);
        prefsButtons.sort();
        QTEST(prefsButtons, "prefsButtons");

        shown.trigger("mnuClose");
        const QJsonObject box = shown.waitMessageBox();
        QVERIFY2(!box.isEmpty(), "no close question");
        QTEST(box["title"].toString(), "closeCaption");
        QTEST(box["text"].toString(), "closeQuestion");
        QTEST(buttons(box), "answers");
    }

    // vlx: its window without news, and an error of the update engine with its button.
    void vlx_data() {
        // The program is started with 129 as its first argument, which the window shows as "v129".
        // The error text names 130, the announced build, and 129, the last one in the change log.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("noUpdates");
        QTest::addColumn<QStringList>("windowButtons");
        QTest::addColumn<QString>("engineError");
        QTest::addColumn<QStringList>("errorButtons");
        const QStringList enButtons{"Cancel", "Update"};
        const QString enError =
            "The information in the change log is apparently valid. Version 130 not found 129.";
        // The expected text of Label3 includes the final line break, because the comparison is
        // exact.
        QTest::newRow("Spanish") << "es_ES.UTF-8"
                                 << "Actualizar Velmora tools"
                                 << QString::fromUtf8("La versión actual instalada es: v129")
                                 << "No hay disponibles nuevas actualizaciones.\r\n"
                                 << QStringList{"Actualizar", "Cancelar"}
                                 << QString::fromUtf8(
                                        "La información en el Registro de cambios aparentemente "
                                        "válido. Versión 130 no encontrada 129.")
                                 << QStringList{"Aceptar"};
        QTest::newRow("English") << "en_US.UTF-8"
                                 << "Update Velmora tools"
                                 << "The installed version is: v129"
                                 << "No new updates are available.\r\n"
                                 << enButtons << enError << QStringList{"OK"};
        // Here the plain desktop gets the same texts as the English one, window captions included,
        // unlike in trelvan_data().
        QTest::newRow("C") << "C.UTF-8"
                           << "Update Velmora tools"
                           << "The installed version is: v129"
                           << "No new updates are available.\r\n"
                           << enButtons << enError << QStringList{"OK"};
    }
    // Runs the program twice: first with addresses that do not answer, then with the local server.
    // The inner block ends the first process before the second one starts.
    void vlx() {
        QFETCH(QString, lang);
        {
            // Nothing answers at these addresses: no news.
            Shown shown("vlx",
                        {"129", "http://127.0.0.1:1/versioninfo.html",
                         "http://127.0.0.1:1/versiondetail.html"},
                        lang);
            const QJsonObject form = shown.waitWindowNamed("Form1");
            QVERIFY2(!form.isEmpty(), "no vlx window");
            QCOMPARE(form["title"].toString(), QString("Velmora tools"));
            QTEST(widgetText(form, "Label2"), "heading");
            QTEST(widgetText(form, "Label4"), "installed");
            QTEST(widgetText(form, "Label3"), "noUpdates");
            QTEST(buttons(form), "windowButtons");
        }
        // The served pages disagree about build 130, so this run must lead to a message box and
        // not just to the window.
        Shown shown("vlx",
                    {"129", server.url("/versioninfo.html"), server.url("/versiondetail.html")},
                    lang);
        const QJsonObject box = shown.waitMessageBox();
        QVERIFY2(!box.isEmpty(), "no error of the update engine");
        QTEST(box["text"].toString(), "engineError");
        QTEST(buttons(box), "errorButtons");
    }
};

// The test itself needs no GUI application, since the windows belong to the started programs.
QTEST_GUILESS_MAIN(TestLanguages)
#include "test_languages.moc"
