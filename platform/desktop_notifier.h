#pragma once
// Notifications through the desktop's notification service (org.freedesktop.Notifications on
// the session bus). Each new notification replaces the previous one of this program, so a quick
// succession of uploads shows one bubble that changes instead of dozens piling up.

#include <QObject>
#include <QString>

namespace platform {

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(const QString& appName, const QString& iconName,
                             QObject* parent = nullptr);
    // Whether a notification service is on the session bus.
    bool available() const;
    // Shows (or replaces) the bubble; false when there is no service.
    bool notify(const QString& title, const QString& text);

private:
    QString appName_, iconName_;
    uint lastId_ = 0;
};

}  // namespace platform
