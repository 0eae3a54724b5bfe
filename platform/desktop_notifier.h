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
    // Shows (or replaces) the bubble; false when there is no service. Both texts are plain text
    // (a folder name, a file name): the body is bounded and, for a service that reads markup in
    // bodies (capability "body-markup"), escaped, so it shows as it is and never as a link.
    bool notify(const QString& title, const QString& text);

    // The most a bubble shows of its body.
    static constexpr qsizetype kMaxBodyChars = 400;
    static constexpr qsizetype kMaxBodyLines = 8;
    // The service has said whether it reads markup (asked with the first bubble).
    bool markupKnown() const { return markup_ == Markup::Read || markup_ == Markup::NotRead; }

private:
    // The body as it goes to a service that reads markup (true) or not.
    static QString bodyFor(const QString& text, bool markup);
    void askCapabilities();

    QString appName_, iconName_;
    uint lastId_ = 0;
    // Whether the service reads markup in bodies; until its answer is known the body is escaped
    // (at worst an "&amp;" shows where "&" was meant).
    enum class Markup { Unknown, Asked, Read, NotRead } markup_ = Markup::Unknown;
};

}  // namespace platform
