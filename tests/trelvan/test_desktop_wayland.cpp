// trelvan in a Wayland session, as GNOME and KDE users meet it by default: a real compositor
// (sway, headless), waybar's tray as the StatusNotifierItem host, pictures taken with grim. sway
// refuses to run as root, so when the test runs as root (CI) the whole session runs as an
// unprivileged user of its own, made here with useradd.
//
// What it shows: the window, the tray icon over D-Bus (registered with the host, its hint, its
// menu, a look that changes with the state: offline, connected, uploading), close to the tray and
// back through the icon, a start from the menu entry with a launch token (gtk-launch obtains it
// from the compositor) bringing the window back, the file dialog, and the fallback without a
// tray host (the window is minimised where the compositor can, never hidden beyond reach).
#include <pwd.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "service_fixture.h"

namespace {

constexpr char kUser[] = "velmora-wayland";

// The session's user: this one when not root, else an unprivileged one made for the purpose.
struct SessionUser {
    uid_t uid = 0;
    gid_t gid = 0;
    bool switchUser = false;

    QString prepare() {
        if (::geteuid() != 0) {
            uid = ::geteuid();
            gid = ::getegid();
            return {};
        }
        if (!::getpwnam(kUser)) {
            QProcess add;
            add.start("useradd",
                      {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kUser});
            if (!add.waitForFinished(30000) || add.exitCode() != 0)
                return "useradd " + QString(kUser) + " failed";
        }
        const passwd* pw = ::getpwnam(kUser);
        if (!pw) return "no user " + QString(kUser);
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        switchUser = true;
        return {};
    }

    // program run as the session's user.
    void start(QProcess& p, const QString& program, const QStringList& args) const {
        if (!switchUser) {
            p.start(program, args);
            return;
        }
        p.start("setpriv",
                QStringList{"--reuid=" + QString::number(uid), "--regid=" + QString::number(gid),
                            "--clear-groups", "--", program} +
                    args);
    }

    void own(const QString& path) const {
        if (!switchUser) return;
        QProcess chown;
        chown.start("chown", {"-R", QString("%1:%2").arg(uid).arg(gid), path});
        chown.waitForFinished(30000);
    }
};

class WaylandSession {
public:
    QString missing() const {
        for (const char* tool :
             {"sway", "waybar", "grim", "dbus-daemon", "gdbus", "gtk-launch", "setpriv", "swaymsg"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) return tool;
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                           "/platforms/libqwayland-generic.so"))
            return "qt6-wayland";
        return {};
    }

    // Starts the session bus and sway (with waybar's tray as its bar when withTray).
    bool start(const SessionUser& user, const QString& dir, bool withTray) {
        user_ = user;
        dir_ = dir;
        runtime_ = dir + "/runtime";
        QDir().mkpath(runtime_);
        QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // sway starts its bar command as one program name (no arguments): waybar finds its
        // configuration in the session's HOME.
        QDir().mkpath(dir + "/.config/waybar");
        QFile bar(dir + "/.config/waybar/config");
        bar.open(QIODevice::WriteOnly);
        bar.write(R"({"layer": "top", "height": 28, "modules-left": [], "modules-center": [],)"
                  R"( "modules-right": ["tray"], "tray": {"icon-size": 22, "spacing": 6}})");
        bar.close();
        QFile config(dir + "/sway.conf");
        config.open(QIODevice::WriteOnly);
        config.write("output HEADLESS-1 resolution 800x600\n");
        if (withTray) config.write("bar {\n  swaybar_command waybar\n}\n");
        config.close();
        user_.own(dir);

        bus_.setProcessEnvironment(env());
        user_.start(bus_, "dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus_.waitForReadyRead(20000)) return false;
        address_ = QString::fromLatin1(bus_.readLine()).trimmed();
        QProcessEnvironment e = env();
        e.insert("WLR_BACKENDS", "headless");
        e.insert("WLR_LIBINPUT_NO_DEVICES", "1");
        e.insert("WLR_RENDERER", "pixman");
        sway_.setProcessEnvironment(e);
        sway_.setProcessChannelMode(QProcess::MergedChannels);
        sway_.setStandardOutputFile(dir + "/sway.log");
        user_.start(sway_, "sway", {"-c", dir + "/sway.conf"});
        if (!QTest::qWaitFor([&] { return QFile::exists(runtime_ + "/wayland-1"); }, 30000))
            return false;
        if (withTray &&
            !QTest::qWaitFor([&] { return hasName("org.kde.StatusNotifierWatcher"); }, 30000))
            return false;
        return true;
    }

    ~WaylandSession() {
        for (QProcess* p : {&sway_, &bus_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(5000);
        }
    }

    QProcessEnvironment env() const {
        QProcessEnvironment e;
        e.insert("PATH", QStringLiteral(VELMORA_BIN_DIR) + ":/usr/local/bin:/usr/bin:/bin");
        e.insert("HOME", dir_);
        e.insert("XDG_RUNTIME_DIR", runtime_);
        e.insert("LANG", "es_ES.UTF-8");
        if (!address_.isEmpty()) e.insert("DBUS_SESSION_BUS_ADDRESS", address_);
        e.insert("WAYLAND_DISPLAY", "wayland-1");
        e.insert("XDG_SESSION_TYPE", "wayland");
        e.insert("XDG_CURRENT_DESKTOP", "sway");
        return e;
    }

    QByteArray run(const QString& program, const QStringList& args,
                   const QProcessEnvironment& extra = {}, int* exitCode = nullptr) const {
        QProcess p;
        QProcessEnvironment e = env();
        for (const QString& k : extra.keys()) e.insert(k, extra.value(k));
        p.setProcessEnvironment(e);
        user_.start(p, program, args);
        if (!p.waitForFinished(60000)) p.kill();
        if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return p.readAllStandardOutput();
    }

    bool hasName(const QString& name) const {
        return run("gdbus",
                   {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name})
            .contains("true");
    }

    // A property of the first StatusNotifierItem registered with the host, as gdbus prints it.
    QString itemProperty(const QString& property) const {
        const QRegularExpressionMatch m =
            QRegularExpression("'([^'/]+)(/[^']*)?'").match(registered());
        if (!m.hasMatch()) return {};
        const QString service = m.captured(1);
        const QString path = m.captured(2).isEmpty() ? "/StatusNotifierItem" : m.captured(2);
        return QString::fromUtf8(
            run("gdbus",
                {"call", "--session", "--dest", service, "--object-path", path, "--method",
                 "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", property}));
    }
    // Calls a method of the item (Activate: a click on the icon).
    void itemCall(const QString& method, const QStringList& args) const {
        const QRegularExpressionMatch m =
            QRegularExpression("'([^'/]+)(/[^']*)?'").match(registered());
        if (!m.hasMatch()) return;
        const QString path = m.captured(2).isEmpty() ? "/StatusNotifierItem" : m.captured(2);
        run("gdbus", QStringList{"call", "--session", "--dest", m.captured(1), "--object-path",
                                 path, "--method", "org.kde.StatusNotifierItem." + method, "--"} +
                         args);
    }
    QString registered() const {
        return QString::fromUtf8(
            run("gdbus",
                {"call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                 "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                 "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"}));
    }
    // The item's menu, as its dbusmenu layout prints.
    QString menuLayout() const {
        const QString menu = itemProperty("Menu");
        const QRegularExpressionMatch path = QRegularExpression("objectpath '([^']+)'").match(menu);
        const QRegularExpressionMatch m =
            QRegularExpression("'([^'/]+)(/[^']*)?'").match(registered());
        if (!path.hasMatch() || !m.hasMatch()) return {};
        return QString::fromUtf8(
            run("gdbus",
                {"call", "--session", "--dest", m.captured(1), "--object-path", path.captured(1),
                 "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"}));
    }

    // A picture of the whole screen.
    bool picture(const QString& file) const {
        int code = -1;
        run("grim", {dir_ + "/shot.png"}, {}, &code);
        QFile::remove(file);
        return code == 0 && QFile::copy(dir_ + "/shot.png", file);
    }

    QString dir() const { return dir_; }

private:
    SessionUser user_;
    QString dir_, runtime_, address_;
    QProcess bus_, sway_;
};

QJsonObject dumpedWindow(const QString& file, const QString& name) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array())
        if (v.toObject().value("name") == name || v.toObject().value("class") == name)
            return v.toObject();
    return {};
}

}  // namespace

class TestDesktopWayland : public QObject {
    Q_OBJECT

    SessionUser user_;

    // trelvan of the fixture's HOME in the session, watched through the widget-dump plugin.
    std::unique_ptr<QProcess> startTrelvan(const WaylandSession& session, ServiceFixture& fx,
                                           const QString& dump, const QStringList& args = {}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = session.env();
        e.insert("HOME", fx.home.path());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "CURL_CA_BUNDLE"})
            if (qEnvironmentVariableIsSet(name)) e.insert(name, qEnvironmentVariable(name));
        e.insert("QT_QPA_PLATFORM", "wayland");
        e.insert("QT_PLUGIN_PATH", VELMORA_TEST_PLUGIN_DIR);
        e.insert("QT_QPA_GENERIC_PLUGINS", "velmorawidgetdump");
        e.insert("VELMORA_WIDGET_DUMP", dump);
        p->setProcessEnvironment(e);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        user_.start(*p, QStringLiteral(VELMORA_BIN_DIR) + "/trelvan", args);
        p->waitForStarted();
        return p;
    }

    void closeTrelvan(const WaylandSession& session, ServiceFixture& fx, QProcess& primary) {
        auto close = startTrelvan(session, fx, fx.home.filePath("close.json"), {"QQQ"});
        QVERIFY(close->waitForFinished(20000));
        QVERIFY(primary.waitForFinished(20000));
    }

    static void command(const QString& dump, const QByteArray& line) {
        QFile cmd(dump + ".cmd");
        if (cmd.open(QIODevice::WriteOnly)) cmd.write(line + '\n');
    }

    static QString pictureDir() {
        const QString dir = qEnvironmentVariable("VELMORA_PICTURE_DIR");
        return dir.isEmpty() ? QString() : dir + '/';
    }

private Q_SLOTS:
    void initTestCase() {
        WaylandSession probe;
        const QString missing = probe.missing();
        if (!missing.isEmpty())
            QSKIP(qPrintable("no Wayland session here: " + missing +
                             " is not installed (scripts/setup-deps installs it)"));
        const QString why = user_.prepare();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void trayWindowAndLauncher() {
        ServiceFixture fx;
        fx.linkAndClose();
        // The connection is held at first, so that the offline look can be read.
        QVERIFY(fx.server.setFault(
            {{"path", "/es/GQ2.ashx"}, {"mode", "stall"}, {"ms", 5000}, {"command", "O28"}}));
        QTemporaryDir sessionDir;
        WaylandSession session;
        const QString apps = fx.home.filePath("data/applications");
        QVERIFY(QDir().mkpath(apps));
        QVERIFY(QFile::copy(
            QStringLiteral(VELMORA_SOURCE_DIR) + "/packaging/es.velmora.Trelvan.desktop",
            apps + "/es.velmora.Trelvan.desktop"));
        user_.own(fx.home.path());
        QVERIFY2(session.start(user_, sessionDir.path(), true),
                 "sway with waybar's tray did not start");
        const QString dump = fx.home.filePath("windows.json");
        auto primary = startTrelvan(session, fx, dump);
        QVERIFY(QTest::qWaitFor([&] { return dumpedWindow(dump, "TrvW").value("shown").toBool(); },
                                30000));

        // The tray icon is registered with the host: its hint, its menu, its look.
        QVERIFY2(
            QTest::qWaitFor([&] { return !session.itemProperty("IconPixmap").isEmpty(); }, 20000),
            "no StatusNotifierItem registered");
        const auto look = [&] {
            return QCryptographicHash::hash(
                       (session.itemProperty("IconPixmap") + session.itemProperty("IconName"))
                           .toUtf8(),
                       QCryptographicHash::Sha1)
                .toHex();
        };
        QVERIFY(session.itemProperty("ToolTip").contains("Velmora tools"));
        const QString menu = session.menuLayout();
        for (const char* item : {"Mostrar Aplicación", "Acerca de...", "Cerrar Trelvan"})
            QVERIFY2(menu.contains(QString::fromUtf8(item)), qPrintable(menu));
        const QByteArray offline = look();
        if (!pictureDir().isEmpty()) session.picture(pictureDir() + "wayland-connecting.png");
        QVERIFY2(QTest::qWaitFor([&] { return look() != offline; }, 30000),
                 "the tray's look stayed as it was once connected");
        const QByteArray connected = look();
        QTest::qWait(500);
        if (!pictureDir().isEmpty()) session.picture(pictureDir() + "wayland-main.png");

        // Uploading: another look while the service holds the upload's answer.
        QVERIFY(fx.server.setFault({{"path", "/es/up4.ashx"}, {"mode", "stall"}, {"ms", 5000}}));
        const QString file = fx.home.filePath("wayland.bin");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1 << 20, 'w'));
        }
        user_.own(file);
        auto second = startTrelvan(session, fx, fx.home.filePath("second.json"), {file});
        QVERIFY(second->waitForFinished(20000));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QByteArray now = look();
                         return now != connected && now != offline;
                     },
                     20000),
                 "no uploading look");
        if (!pictureDir().isEmpty()) session.picture(pictureDir() + "wayland-uploading.png");
        QVERIFY(QTest::qWaitFor([&] { return fx.files().size() == 1; }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return look() == connected; }, 20000));

        // To the tray with the minimise button, back with a click on the icon.
        command(dump, "press btnClose");
        QVERIFY(QTest::qWaitFor([&] { return !dumpedWindow(dump, "TrvW").value("shown").toBool(); },
                                10000));
        session.itemCall("Activate", {"0", "0"});
        QVERIFY2(QTest::qWaitFor([&] { return dumpedWindow(dump, "TrvW").value("shown").toBool(); },
                                 10000),
                 "a click on the tray icon did not bring the window back");

        // Hidden again, then the menu entry: gtk-launch asks the compositor for an activation
        // token, the later start hands it over, and the window comes back.
        command(dump, "press btnClose");
        QVERIFY(QTest::qWaitFor([&] { return !dumpedWindow(dump, "TrvW").value("shown").toBool(); },
                                10000));
        QProcessEnvironment launcher;
        launcher.insert("HOME", fx.home.path());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            launcher.insert(name, qEnvironmentVariable(name));
        int code = -1;
        session.run("gtk-launch", {"es.velmora.Trelvan"}, launcher, &code);
        QCOMPARE(code, 0);
        QVERIFY2(QTest::qWaitFor([&] { return dumpedWindow(dump, "TrvW").value("shown").toBool(); },
                                 20000),
                 "the menu entry's start did not bring the window back");

        // The file dialog.
        command(dump, "trigger mnuSend");
        QVERIFY(QTest::qWaitFor(
            [&] { return dumpedWindow(dump, "QFileDialog").value("shown").toBool(); }, 15000));
        QTest::qWait(800);
        if (!pictureDir().isEmpty()) session.picture(pictureDir() + "wayland-file-dialog.png");

        closeTrelvan(session, fx, *primary);
    }

    // Without a tray host the minimise button never hides the window (it would be out of reach),
    // and the next start shows it.
    void withoutTrayHost() {
        ServiceFixture fx;
        fx.linkAndClose();
        QTemporaryDir sessionDir;
        WaylandSession session;
        user_.own(fx.home.path());
        QVERIFY2(session.start(user_, sessionDir.path(), false), "sway did not start");
        QVERIFY(!session.hasName("org.kde.StatusNotifierWatcher"));
        const QString dump = fx.home.filePath("windows.json");
        auto primary = startTrelvan(session, fx, dump);
        QVERIFY(QTest::qWaitFor([&] { return dumpedWindow(dump, "TrvW").value("shown").toBool(); },
                                30000));
        QTest::qWait(1500);
        // sway has no minimised windows: the window asks to be minimised and stays in view, as
        // it must, since without a tray nothing could bring a hidden window back.
        command(dump, "press btnClose");
        QTest::qWait(2000);  // several dumps later
        QVERIFY(dumpedWindow(dump, "TrvW").value("shown").toBool());
        closeTrelvan(session, fx, *primary);
        QVERIFY(fx.readConfig().contains("\r\nmn=0\r\n"));  // the next start shows the window
    }
};

QTEST_MAIN(TestDesktopWayland)
#include "test_desktop_wayland.moc"
