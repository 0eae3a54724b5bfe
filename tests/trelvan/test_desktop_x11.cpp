// trelvan on an X11 desktop of its own, as a user meets it there: an X server (Xvfb), a session
// bus with the accessibility bus of at-spi2-core, the menu entry the package installs started
// with gtk-launch, and what a screen reader reads through the AT-SPI registry (the Python
// bindings of libatspi), driven with the keyboard only.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include "service_fixture.h"

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");  // Debian's, with its gi bindings

// A desktop session: X server, session bus, accessibility bus. Skips (with the reason) only
// where a piece of it is not installed.
class X11Session {
public:
    QString missing() const {
        for (const char* tool : {"Xvfb", "dbus-daemon", "xdotool", "gtk-launch"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) return tool;
        if (!QFile::exists("/usr/libexec/at-spi-bus-launcher")) return "at-spi2-core";
        QProcess gi;
        gi.start(kPython, {"-c",
                           "import gi; gi.require_version('Atspi', '2.0')\n"
                           "from gi.repository import Atspi"});
        if (!gi.waitForFinished(20000) || gi.exitCode() != 0)
            return "python3-gi and gir1.2-atspi-2.0";
        return {};
    }

    bool start() {
        xvfb_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        if (!xvfb_.waitForReadyRead(20000)) return false;
        display_ = ":" + QString::fromLatin1(xvfb_.readLine()).trimmed();
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus_.waitForReadyRead(20000)) return false;
        address_ = QString::fromLatin1(bus_.readLine()).trimmed();
        a11y_.setProcessEnvironment(env());
        a11y_.start("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"});
        return a11y_.waitForStarted(10000);
    }

    ~X11Session() {
        for (QProcess* p : {&a11y_, &bus_, &xvfb_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(5000);
        }
    }

    // The test's environment in this session: X11, the session bus, accessibility on.
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", display_);
        e.insert("DBUS_SESSION_BUS_ADDRESS", address_);
        e.insert("QT_QPA_PLATFORM", "xcb");
        e.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        e.insert("QT_ACCESSIBILITY", "1");
        e.insert("GTK_A11Y", "none");
        // The names read below are the Spanish desktop's.
        e.insert("LANG", "es_ES.UTF-8");
        e.remove("LC_ALL");
        e.remove("LANGUAGE");
        for (const char* name : {"WAYLAND_DISPLAY", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
            e.remove(name);
        return e;
    }

    // Runs a tool in the session to its end; its standard output.
    QByteArray run(const QString& program, const QStringList& args, int* exitCode = nullptr,
                   const QProcessEnvironment& extra = {}) const {
        QProcess p;
        QProcessEnvironment e = env();
        for (const QString& k : extra.keys()) e.insert(k, extra.value(k));
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, args);
        if (!p.waitForFinished(60000)) p.kill();
        if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return p.readAllStandardOutput();
    }

    // What assistive technology reads (tests/trelvan/atspi_probe.py).
    QJsonDocument probe(const QStringList& args) const {
        int code = 0;
        const QByteArray out =
            run(kPython,
                QStringList{QStringLiteral(VELMORA_SOURCE_DIR) + "/tests/trelvan/atspi_probe.py"} +
                    args,
                &code);
        return code == 0 ? QJsonDocument::fromJson(out) : QJsonDocument();
    }

private:
    QProcess xvfb_, bus_, a11y_;
    QString display_, address_;
};

// The running program's windows as the widget-dump plugin writes them.
class Dumped {
public:
    explicit Dumped(const QString& file) : file_(file) {}
    QJsonObject window(const QString& name) const {
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly)) return {};
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array())
            if (v.toObject().value("name") == name) return v.toObject();
        return {};
    }
    QJsonObject ofClass(const QString& className) const {
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly)) return {};
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array())
            if (v.toObject().value("class") == className) return v.toObject();
        return {};
    }
    void command(const QByteArray& line) const {
        QFile cmd(file_ + ".cmd");
        if (cmd.open(QIODevice::WriteOnly)) cmd.write(line + '\n');
    }

private:
    QString file_;
};

void collect(const QJsonObject& node, QList<QJsonObject>& out) {
    out << node;
    for (const QJsonValue& child : node.value("children").toArray()) collect(child.toObject(), out);
}

}  // namespace

class TestDesktopX11 : public QObject {
    Q_OBJECT

    X11Session session_;

    std::unique_ptr<QProcess> startTrelvan(const QString& dump) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = session_.env();
        e.insert("QT_PLUGIN_PATH", VELMORA_TEST_PLUGIN_DIR);
        e.insert("QT_QPA_GENERIC_PLUGINS", "velmorawidgetdump");
        e.insert("VELMORA_WIDGET_DUMP", dump);
        p->setProcessEnvironment(e);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(VELMORA_BIN_DIR) + "/trelvan", {});
        p->waitForStarted();
        return p;
    }

    void closeTrelvan(QProcess& primary) {
        session_.run(QStringLiteral(VELMORA_BIN_DIR) + "/trelvan", {"QQQ"});
        QVERIFY(primary.waitForFinished(20000));
    }

private Q_SLOTS:
    void initTestCase() {
        const QString missing = session_.missing();
        if (!missing.isEmpty())
            QSKIP(qPrintable("no X11 desktop session here: " + missing +
                             " is not installed (scripts/setup-deps installs it)"));
        QVERIFY2(session_.start(),
                 "the X server, the session bus or the accessibility bus did not start");
    }

    // gtk-launch starts the menu entry the package installs, as a desktop's menu does: with
    // startup notification it hands the started program a token, and the running trelvan's
    // window, minimised, comes back and is active.
    void menuEntryBringsTheWindowBack() {
        ServiceFixture fx;
        fx.linkAndClose();
        // The entry where a desktop's menu finds it, trelvan in the PATH.
        const QString apps = fx.home.filePath("data/applications");
        QVERIFY(QDir().mkpath(apps));
        QVERIFY(QFile::copy(
            QStringLiteral(VELMORA_SOURCE_DIR) + "/packaging/es.velmora.Trelvan.desktop",
            apps + "/es.velmora.Trelvan.desktop"));
        const QString dump = fx.home.filePath("windows.json");
        Dumped windows(dump);
        auto primary = startTrelvan(dump);
        QVERIFY(
            QTest::qWaitFor([&] { return windows.window("TrvW").value("shown").toBool(); }, 20000));
        windows.command("minimize TrvW");
        QVERIFY(QTest::qWaitFor([&] { return windows.window("TrvW").value("minimized").toBool(); },
                                10000));
        QProcessEnvironment launcher;
        launcher.insert("PATH",
                        QStringLiteral(VELMORA_BIN_DIR) + ':' + qEnvironmentVariable("PATH"));
        launcher.insert("XDG_DATA_HOME", fx.home.filePath("data"));
        int code = -1;
        session_.run("gtk-launch", {"es.velmora.Trelvan"}, &code, launcher);
        QCOMPARE(code, 0);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QJsonObject w = windows.window("TrvW");
                         return w.value("shown").toBool() && !w.value("minimized").toBool() &&
                                w.value("active").toBool();
                     },
                     20000),
                 "the menu entry's start did not bring the window back");
        QVERIFY(fx.files().isEmpty());
        closeTrelvan(*primary);
    }

    // The tree a screen reader reads: the main window is a window, no name or description holds a
    // line break, every picture is named, the drop target tells the upload's progress as a
    // value; Tab runs from the drop target through the footer to minimise; a file chosen with
    // the keyboard only is uploaded, and while its answer is held the value is its progress.
    void assistiveTechnologyAndKeyboardOnly() {
        ServiceFixture fx;
        fx.linkAndClose();
        const QString dump = fx.home.filePath("windows.json");
        Dumped windows(dump);
        auto primary = startTrelvan(dump);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return windows.window("TrvW")["widgets"]
                    .toObject()["btnOpcs"]
                    .toObject()
                    .value("shown")
                    .toBool();
            },
            30000));  // connected: the folder menu's button is shown

        const QJsonObject app = session_.probe({"tree", "Velmora tools"}).object();
        QVERIFY2(!app.isEmpty(), "trelvan is not on the accessibility bus");
        QList<QJsonObject> nodes;
        collect(app, nodes);
        QJsonObject main, target;
        for (const QJsonObject& n : nodes) {
            const QString name = n.value("name").toString();
            const QString description = n.value("description").toString();
            QVERIFY2(!name.contains('\n') && !name.contains('\r'), qPrintable(name));
            QVERIFY2(!description.contains('\n') && !description.contains('\r'),
                     qPrintable(description));
            const QString role = n.value("role").toString();
            if ((role == "image" || role == "icon" || n.value("image").toBool()) &&
                role != "push button")
                QVERIFY2(!name.isEmpty(), "a picture without a name");
            if (main.isEmpty() && (role == "frame" || role == "window")) main = n;
            if (role == "push button" && n.contains("value")) target = n;
        }
        QVERIFY2(!main.isEmpty(), "the main window is no window to assistive technology");
        QCOMPARE(main.value("name").toString(), QString("Velmora tools"));
        QVERIFY2(!target.isEmpty(), "the drop target tells no value");
        QCOMPARE(target.value("value").toDouble(), 0.0);
        QCOMPARE(target.value("maximum").toDouble(), 100.0);

        // The keyboard starts at the drop target; Tab runs through the folder menu, the web
        // session, the preferences, minimise (the open button of the design is not shown, cancel
        // only while a file uploads), the connection light, and round.
        const QJsonArray order = session_.probe({"tab", "Velmora tools", "6"}).array();
        QStringList names;
        for (const QJsonValue& v : order) names << v.toString();
        QCOMPARE(names, (QStringList{target.value("name").toString(), "Mostrar opciones",
                                     "Abrir Velmora", "Mostrar preferencias", "Minimizar Velmora",
                                     "Conectado a Velmora", target.value("name").toString()}));

        // Keyboard only: Enter on the drop target, the path typed into the file dialog, Enter.
        const QString file = fx.home.filePath("teclado.bin");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(3 << 20, 'k'));
        }
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 6000}}));
        session_.run("xdotool", {"key", "Return"});
        QVERIFY(QTest::qWaitFor(
            [&] { return windows.ofClass("QFileDialog").value("shown").toBool(); }, 15000));
        QTest::qWait(500);
        session_.run("xdotool", {"type", "--delay", "5", file});
        session_.run("xdotool", {"key", "Return"});
        // While the service holds its answer, the value is the part of the file sent.
        double value = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QByteArray out = session_.run(
                    kPython, {QStringLiteral(VELMORA_SOURCE_DIR) + "/tests/trelvan/atspi_probe.py",
                              "value", "Velmora tools", "teclado.bin"});
                value = out.trimmed().toDouble();
                return value > 0;
            },
            20000));
        QVERIFY2(value <= 100, qPrintable(QString::number(value)));
        QVERIFY(QTest::qWaitFor([&] { return fx.files().size() == 1; }, 30000));
        QCOMPARE(fx.files().value(0).split('\t').value(1), QString("teclado.bin"));
        closeTrelvan(*primary);
    }
};

QTEST_MAIN(TestDesktopX11)
#include "test_desktop_x11.moc"
