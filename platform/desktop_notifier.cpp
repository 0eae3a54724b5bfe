/*
 * Sends bubbles to the notification service over the session bus without waiting for the replies.
 * notify() starts the capability question while the answer is unknown, and the replies update
 * markup_ and lastId_, which shape the next call.
 */
#include "desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "platform/bounded_text.h"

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

QString DesktopNotifier::bodyFor(const QString& text, bool markup) {
    // Bounded before escaping, so the cut can't fall inside an entity; 400 "&" characters pass
    // whole and then grow to 2000 as "&amp;".
    const QString body = boundedText(text, kMaxBodyChars, kMaxBodyLines);
    return markup ? body.toHtmlEscaped() : body;
}

void DesktopNotifier::askCapabilities() {
    // Set before the reply arrives, so that further bubbles in the meantime don't ask again.
    markup_ = Markup::Asked;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                             QStringLiteral("GetCapabilities"));
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError())
            markup_ = Markup::Unknown;  // asked again with the next bubble
        else
            markup_ = reply.value().contains(QStringLiteral("body-markup")) ? Markup::Read
                                                                            : Markup::NotRead;
        w->deleteLater();
    });
}

bool DesktopNotifier::notify(const QString& title, const QString& text) {
    if (!available()) return false;
    if (markup_ == Markup::Unknown) askCapabilities();
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // lastId_ names the bubble to replace, and 0 asks for a new one. The final -1 leaves the
    // display time to the service. Markup counts as read unless the service has denied it, so the
    // first bubble is escaped.
    call << appName_ << lastId_ << iconName_ << boundedText(title, 200, 1)
         << bodyFor(text, markup_ != Markup::NotRead) << QStringList() << QVariantMap()
         << qint32(-1);
    // Asynchronous: the main thread never waits for the desktop.
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        // After an error the earlier id stays for the next call.
        if (!reply.isError()) lastId_ = reply.value();
        w->deleteLater();
    });
    // True means the call was sent, not that the bubble was shown.
    return true;
}

}  // namespace platform
