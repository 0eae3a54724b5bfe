#pragma once
// Single-instance channel. The first start of the program holds a lock file and serves a local
// socket; a later start finds the lock taken, hands its argument list to the running program
// over the socket and ends.
//
// Both files live in the user's runtime folder and carry the user id in their names: one program
// per user, whatever session a later start comes from. A start from a terminal over SSH, a script,
// another desktop session or a print job's post-processing step (no display, another session id)
// finds the running program and hands its files over; the configuration and the queue file are
// per user too, so a second program of the same user would only overwrite them.
// The socket accepts the same user only: it is created owner-only (UserAccessOption) and every
// connection whose peer (SO_PEERCRED) is another user is dropped; the sender checks the
// server's user the same way before it sends anything.
//
// Message: one version byte (1), a 32-bit big-endian payload length, then the payload: the
// argument list as a QDataStream QStringList (Qt 6.0 format). Arguments travel intact, so a path
// holding "|" or any other character arrives as one argument. The receiver answers one byte
// (0x06) once it has delivered the list. A malformed, oversized or stalled message is dropped
// without effect.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace trelvan {

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Unguarded,  // not started, stopped, or the channel could not be set up
        Primary,    // this process serves the channel
        Secondary,  // another process holds it: send() the arguments and end
    };

    // directory: the user's runtime folder; identifier: "VelmoraTrvCLI".
    explicit InstanceChannel(const QString& directory,
                             const QString& identifier = QStringLiteral("VelmoraTrvCLI"),
                             QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Decides this process's role and, as primary, starts serving: claim() then serve().
    Role start();
    // Decides the role by the lock alone; needs no application object, so a start without a
    // display can find out that it is a secondary before any GUI exists. Primary here means
    // the lock is held and serve() is still to come.
    Role claim();
    // Primary after claim(): serves the channel (needs the application object and its event
    // loop). A socket that still answers without a lock holder makes this process secondary.
    Role serve();
    Role role() const { return role_; }

    // Secondary: delivers the arguments to the primary, retrying the connection until the
    // deadline (the primary may still be starting). True once the primary confirmed delivery.
    bool send(const QStringList& arguments, int timeoutMs = 5000);

    // Switches the channel off: stops serving, removes the socket and releases the lock, so
    // that a new process becomes primary (used before a restart after a fatal error).
    void stop();

    QString socketPath() const { return socketPath_; }
    QString lockPath() const { return lockPath_; }

    // "tuniqueinstance_<identifier>-u<uid>".
    static QString channelName(const QString& identifier);

    static constexpr char kVersion = 1;
    static constexpr char kAck = 0x06;
    static constexpr quint32 kMaxPayload = 4u * 1024 * 1024;
    // The message bytes for an argument list.
    static QByteArray encodeMessage(const QStringList& arguments);
    // Decodes a payload (the bytes after version and length); nothing when malformed.
    static std::optional<QStringList> decodePayload(const QByteArray& payload);

Q_SIGNALS:
    // Primary: an argument list from a later start, on the thread that owns the channel.
    void otherInstance(const QStringList& arguments);

private:
    bool listen();
    void acceptConnections();
    void readMessage(QLocalSocket* socket);

    QString socketPath_;
    QString lockPath_;
    Role role_ = Role::Unguarded;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool claimed_ = false;  // lock held, not serving yet
};

// The user id of the peer of a connected local socket; nothing when it cannot be read.
std::optional<uint> localPeerUid(qintptr socketDescriptor);

}  // namespace trelvan
