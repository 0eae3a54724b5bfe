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
// One program per data folder as well: a start whose runtime folder differs (no XDG_RUNTIME_DIR,
// another TMPDIR) finds the first one through a second channel of the same kind, whose lock is
// an flock held on the data folder itself and whose socket has an abstract name derived from the
// folder's path (forDataFolder).
//
// Message: one version byte, a 32-bit big-endian payload length, then the payload: the argument
// list as a QDataStream QStringList (Qt 6.0 format). Arguments travel intact, so a path holding
// "|" or any other character arrives as one argument. A malformed, oversized or stalled message
// is dropped without effect.
// Version 2 (this build's sender) takes the list in two steps, so that a list is either taken
// within the sender's time limit or withdrawn, never reported as failed and taken later (by a
// receiver that was stopped, say): the receiver answers 0x05 once it has the whole message; the
// sender, only if its time limit has not passed, answers 0x06; the receiver then records the
// list (the recorder: durably, so that no crash loses it) and answers 0x06, or 0x15 when it
// could not record it. Without the sender's 0x06 the receiver drops the list. Version 1 (an
// earlier build's sender): the receiver records the list and answers 0x06. A receiver of an
// earlier build closes the connection on a version 2 message without answering; the sender
// then sends version 1.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QDeadlineTimer;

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
    // The channel of a data folder: the lock is an flock on the folder (which must exist), the
    // socket "velmora-trelvan-u<uid>-<hash of the folder's path>" in the abstract namespace.
    static std::unique_ptr<InstanceChannel> forDataFolder(const QString& dataFolder);

    // Records a received list before the sender is told it was taken; false refuses it. Without
    // one every list is taken.
    void setRecorder(std::function<bool(const QStringList&)> recorder) {
        recorder_ = std::move(recorder);
    }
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

    static constexpr char kVersion = 2;
    static constexpr char kVersionOneShot = 1;
    static constexpr char kReady = 0x05;
    static constexpr char kAck = 0x06;
    static constexpr char kRefused = 0x15;
    // How long a sender that has committed waits for the receiver's last answer (only a record
    // written to the disk lies between the two).
    static constexpr int kCommitWaitMs = 30000;
    static constexpr quint32 kMaxPayload = 4u * 1024 * 1024;
    // The message bytes for an argument list.
    static QByteArray encodeMessage(const QStringList& arguments, char version = kVersion);
    // Decodes a payload (the bytes after version and length); nothing when malformed.
    static std::optional<QStringList> decodePayload(const QByteArray& payload);

Q_SIGNALS:
    // Primary: an argument list from a later start, on the thread that owns the channel.
    void otherInstance(const QStringList& arguments);

private:
    InstanceChannel() = default;
    bool listen();
    void acceptConnections();
    void readMessage(QLocalSocket* socket);
    bool take(QLocalSocket* socket, const QStringList& arguments);
    bool connectTo(QLocalSocket& socket, const QDeadlineTimer& deadline) const;
    // 1: taken, 0: refused or withdrawn, -1: closed without an answer (an earlier build).
    int sendOnce(const QByteArray& message, bool twoStep, const QDeadlineTimer& deadline) const;

    QString socketPath_;
    QString lockPath_;
    Role role_ = Role::Unguarded;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool claimed_ = false;  // lock held, not serving yet
    std::function<bool(const QStringList&)> recorder_;
    QString dataFolder_;  // the data folder's channel: flock on it, abstract socket name
    int folderLock_ = -1;
};

// The user id of the peer of a connected local socket; nothing when it cannot be read.
std::optional<uint> localPeerUid(qintptr socketDescriptor);

}  // namespace trelvan
