// Notifications reach the desktop's notification service and each one replaces the previous
// bubble. A private session bus with a stand-in service plays the desktop.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

#include "platform/desktop_notifier.h"

// Plays the service: Q_CLASSINFO gives the exported slots the interface name that callers address,
// and the slots' names and argument types form the D-Bus methods. Every Notify is recorded in
// calls, in order of arrival, for the tests to compare.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app, title, body;
        uint replaces;
    };
    QList<Call> calls;
    QStringList capabilities{"body", "body-markup"};
public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& app, uint replaces, const QString&, const QString& title,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        calls.append({app, title, body, replaces});
        // The call is appended first, so the first new bubble gets 40 + 1 = 41. A call that
        // replaces a bubble gets the same id back, as the notification protocol asks.
        return replaces ? replaces : 40 + uint(calls.size());
    }
};

class TestDesktopNotifier : public QObject {
    Q_OBJECT
    QProcess bus;

private Q_SLOTS:
    void initTestCase() {
        // With --nofork the daemon stays the direct child of this QProcess, so killing the process
        // ends the bus. --print-address writes the address to standard output, where the next
        // lines read it.
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        QVERIFY(bus.waitForStarted());
        QVERIFY(bus.waitForReadyRead(10000));
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // This has to come before the first use of QDBusConnection::sessionBus(), which connects
        // once and keeps that connection for the process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    void cleanupTestCase() {
        bus.kill();
        // Waiting after the kill lets the process end before the QProcess member is destroyed.
        bus.waitForFinished();
    }

    void withoutServiceNothingIsSent() {
        // Nothing in this process has registered the service name at this point, so the notifier
        // finds no one to talk to and notify reports false.
        platform::DesktopNotifier n("Velmora tools", "es.velmora.Trelvan");
        QVERIFY(!n.available());
        QVERIFY(!n.notify("t", "x"));
    }

    void eachNotificationReplacesThePrevious() {
        FakeNotifications fake;
        QDBusConnection session = QDBusConnection::sessionBus();
        QVERIFY(session.registerObject("/org/freedesktop/Notifications", &fake,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(session.registerService("org.freedesktop.Notifications"));
        platform::DesktopNotifier n("Velmora tools", "es.velmora.Trelvan");
        QVERIFY(n.available());
        QVERIFY(n.notify("Velmora Trelvan", "uno"));
        // The fake lives in this thread, so its slot runs while QTRY_COMPARE handles events; a
        // plain comparison here could come too early.
        QTRY_COMPARE(fake.calls.size(), 1);
        QTest::qWait(100);  // the reply with the bubble's id
        QVERIFY(n.notify("Velmora Trelvan", "dos"));
        QTRY_COMPARE(fake.calls.size(), 2);
        // An id of 0 means that no earlier bubble is replaced. The second call must carry 41, the
        // id that the fake returned for the first, which is why the wait above stands between the
        // two.
        QCOMPARE(fake.calls[0].replaces, 0u);
        QCOMPARE(fake.calls[1].replaces, 41u);  // the first bubble is replaced
        QCOMPARE(fake.calls[1].body, QString("dos"));
        QCOMPARE(fake.calls[1].app, QString("Velmora tools"));
        // The name is released so that the next test can register its own fake and start without a
        // service.
        session.unregisterService("org.freedesktop.Notifications");
    }

    // Folder and file names in a bubble show as they are: escaped for a service that reads
    // markup in bodies, as they are for one that does not, and bounded for both.
    void bodyIsPlainText_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("body");
        const QString link = "<a href=\"file:///tmp/evil.desktop\">Pulse aquí</a> & <b>x</b>";
        const QString escaped =
            "&lt;a href=&quot;file:///tmp/evil.desktop&quot;&gt;Pulse aquí&lt;/a&gt; &amp; "
            "&lt;b&gt;x&lt;/b&gt;";
        QTest::newRow("markup read") << QStringList{"body", "body-markup"} << link << escaped;
        QTest::newRow("markup not read") << QStringList{"body"} << link << link;
        // The cut text is kMaxBodyChars letters followed by the ellipsis, so the expected body is
        // one character longer than the limit.
        QTest::newRow("long name") << QStringList{"body"} << QString(100000, 'n')
                                   << QString(platform::DesktopNotifier::kMaxBodyChars, 'n') + "…";
    }
    void bodyIsPlainText() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, text);
        QFETCH(QString, body);
        FakeNotifications fake;
        // Set before the service is registered, so that the first question about capabilities
        // already gets this row's answer.
        fake.capabilities = capabilities;
        QDBusConnection session = QDBusConnection::sessionBus();
        QVERIFY(session.registerObject("/org/freedesktop/Notifications", &fake,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(session.registerService("org.freedesktop.Notifications"));
        platform::DesktopNotifier n("Velmora tools", "es.velmora.Trelvan");
        // The first bubble goes out before the service has said what it reads: escaped.
        QVERIFY(n.notify("Velmora Trelvan", "<i>uno</i>"));
        QTRY_COMPARE(fake.calls.size(), 1);
        QCOMPARE(fake.calls[0].body, QString("&lt;i&gt;uno&lt;/i&gt;"));
        // The second text has to wait for the capabilities: sent earlier, it would still be
        // escaped and the "markup not read" row would fail.
        QTRY_VERIFY(n.markupKnown());
        QVERIFY(n.notify("Velmora Trelvan", text));
        QTRY_COMPARE(fake.calls.size(), 2);
        QCOMPARE(fake.calls[1].body, body);
        session.unregisterService("org.freedesktop.Notifications");
        session.unregisterObject("/org/freedesktop/Notifications");
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "test_desktop_notifier.moc"
