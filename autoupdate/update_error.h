#pragma once
// The error the update code raises: an error kind name (shown in the download error) and a message.

#include <QString>
#include <stdexcept>

namespace autoupdate {

class UpdateError : public std::runtime_error {
public:
    UpdateError(const QString& kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind), message_(message) {}
    const QString& kind() const { return kind_; }
    const QString& message() const { return message_; }

    // Kinds raised by the HTTP layer and the file handling.
    static QString internetKind() { return QStringLiteral("EInternetException"); }
    static QString abortKind() { return QStringLiteral("EAbort"); }
    static QString fileKind() { return QStringLiteral("EFCreateError"); }
    static QString writeKind() { return QStringLiteral("EWriteError"); }
    // The general kind of the engine's own errors.
    static QString generalKind() { return QStringLiteral("Exception"); }

private:
    QString kind_;
    QString message_;
};

}  // namespace autoupdate
