// Notifications reach the desktop's notification service and each one replaces the previous
// bubble. A private session bus with a stand-in service plays the desktop.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

#include "platform/desktop_notifier.h"

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app, title, body;
        uint replaces;
    };
    QList<Call> calls;
public Q_SLOTS:
    uint Notify(const QString& app, uint replaces, const QString&, const QString& title,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        calls.append({app, title, body, replaces});
        return replaces ? replaces : 40 + uint(calls.size());
    }
};

class TestDesktopNotifier : public QObject {
    Q_OBJECT
    QProcess bus;

private Q_SLOTS:
    void initTestCase() {
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        QVERIFY(bus.waitForStarted());
        QVERIFY(bus.waitForReadyRead(10000));
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    void cleanupTestCase() {
        bus.kill();
        bus.waitForFinished();
    }

    void withoutServiceNothingIsSent() {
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
        QTRY_COMPARE(fake.calls.size(), 1);
        QTest::qWait(100);  // the reply with the bubble's id
        QVERIFY(n.notify("Velmora Trelvan", "dos"));
        QTRY_COMPARE(fake.calls.size(), 2);
        QCOMPARE(fake.calls[0].replaces, 0u);
        QCOMPARE(fake.calls[1].replaces, 41u);  // the first bubble is replaced
        QCOMPARE(fake.calls[1].body, QString("dos"));
        QCOMPARE(fake.calls[1].app, QString("Velmora tools"));
        session.unregisterService("org.freedesktop.Notifications");
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "test_desktop_notifier.moc"
