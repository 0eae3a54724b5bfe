#include "desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace platform {
namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace

DesktopNotifier::DesktopNotifier(const QString& appName, const QString& iconName, QObject* parent)
    : QObject(parent), appName_(appName), iconName_(iconName) {}

bool DesktopNotifier::available() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService);
}

bool DesktopNotifier::notify(const QString& title, const QString& text) {
    if (!available()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call << appName_ << lastId_ << iconName_ << title << text << QStringList() << QVariantMap()
         << qint32(-1);
    // Asynchronous: the main thread never waits for the desktop.
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError()) lastId_ = reply.value();
        w->deleteLater();
    });
    return true;
}

}  // namespace platform
