#include "trelvan/core/instance_channel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QtEndian>

namespace trelvan {

namespace {

constexpr int kHeaderSize = 5;              // version byte + 32-bit length
constexpr int kConnectionTimeoutMs = 5000;  // a sender that stalls longer is dropped
constexpr auto kStreamVersion = QDataStream::Qt_6_0;

bool isSameUser(qintptr descriptor) {
    const std::optional<uint> uid = localPeerUid(descriptor);
    return uid && *uid == ::geteuid();
}

bool pathExists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

std::optional<uint> localPeerUid(qintptr socketDescriptor) {
    if (socketDescriptor < 0) return std::nullopt;
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
        length != sizeof cred)
        return std::nullopt;
    return uint(cred.uid);
}

QString InstanceChannel::channelName(const QString& identifier) {
    return u"tuniqueinstance_" + identifier + u"-u" + QString::number(::geteuid());
}

InstanceChannel::InstanceChannel(const QString& directory, const QString& identifier,
                                 QObject* parent)
    : QObject(parent) {
    if (directory.isEmpty()) return;  // no runtime folder: the channel stays unguarded
    const QString base = QDir(directory).filePath(channelName(identifier));
    socketPath_ = base + u".sock";
    lockPath_ = base + u".lock";
}

std::unique_ptr<InstanceChannel> InstanceChannel::forDataFolder(const QString& dataFolder) {
    std::unique_ptr<InstanceChannel> channel(new InstanceChannel);
    if (dataFolder.isEmpty()) return channel;
    channel->dataFolder_ = QDir::cleanPath(dataFolder);
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(channel->dataFolder_),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(24);
    channel->socketPath_ = QStringLiteral("velmora-trelvan-u") + QString::number(::geteuid()) +
                           u'-' + QString::fromLatin1(hash);
    channel->lockPath_ = channel->dataFolder_;
    return channel;
}

InstanceChannel::~InstanceChannel() { stop(); }

QByteArray InstanceChannel::encodeMessage(const QStringList& arguments, char version) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << arguments;
    QByteArray message(kHeaderSize, '\0');
    message[0] = version;
    qToBigEndian(quint32(payload.size()), message.data() + 1);
    return message + payload;
}

std::optional<QStringList> InstanceChannel::decodePayload(const QByteArray& payload) {
    QDataStream in(payload);
    in.setVersion(kStreamVersion);
    quint32 count = 0;
    in >> count;
    // Every string takes at least its 4-byte length: a larger count cannot be genuine, and
    // reserving for it could exhaust memory.
    if (in.status() != QDataStream::Ok || count > quint32(payload.size() / 4)) return std::nullopt;
    QStringList arguments;
    arguments.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QString argument;
        in >> argument;
        if (in.status() != QDataStream::Ok) return std::nullopt;
        arguments.append(argument);
    }
    if (!in.atEnd()) return std::nullopt;
    return arguments;
}

InstanceChannel::Role InstanceChannel::start() {
    if (claim() != Role::Primary) return role_;
    return serve();
}

InstanceChannel::Role InstanceChannel::claim() {
    if (role_ != Role::Unguarded || lockPath_.isEmpty() || claimed_)
        return claimed_ ? Role::Primary : role_;
    if (!dataFolder_.isEmpty()) {
        // Held as long as the descriptor is open: a crash releases it.
        const int fd =
            ::open(QFile::encodeName(dataFolder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return role_;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool heldByOther = errno == EWOULDBLOCK;
            ::close(fd);
            role_ = heldByOther ? Role::Secondary : Role::Unguarded;
            return role_;
        }
        folderLock_ = fd;
        claimed_ = true;
        return Role::Primary;
    }
    lock_ = std::make_unique<QLockFile>(lockPath_);
    lock_->setStaleLockTime(0);  // stale only when its process is gone, never by age
    if (!lock_->tryLock(0)) {
        const bool heldByOther = lock_->error() == QLockFile::LockFailedError;
        lock_.reset();
        role_ = heldByOther ? Role::Secondary : Role::Unguarded;
        return role_;
    }
    claimed_ = true;
    return Role::Primary;
}

InstanceChannel::Role InstanceChannel::serve() {
    if (!claimed_) return role_;
    claimed_ = false;
    if (dataFolder_.isEmpty() && pathExists(socketPath_)) {
        // A socket without a live lock holder is normally left over from a crash; remove it
        // only when nobody answers on it.
        QLocalSocket probe;
        probe.connectToServer(socketPath_);
        if (probe.waitForConnected(300)) {
            probe.abort();
            lock_.reset();
            role_ = Role::Secondary;
            return role_;
        }
        QLocalServer::removeServer(socketPath_);
    }
    role_ = listen() ? Role::Primary : Role::Unguarded;
    if (role_ == Role::Unguarded) {
        // The folder's lock stays held without a socket (another user may hold the abstract
        // name): a second start on the folder then says that it cannot hand its files over.
        if (!dataFolder_.isEmpty()) return Role::Primary;
        lock_.reset();
    }
    return role_;
}

bool InstanceChannel::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(dataFolder_.isEmpty() ? QLocalServer::UserAccessOption
                                                    : QLocalServer::AbstractNamespaceOption);
    if (!server_->listen(socketPath_)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    return true;
}

void InstanceChannel::acceptConnections() {
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!isSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kConnectionTimeoutMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0) readMessage(socket);
    }
}

void InstanceChannel::readMessage(QLocalSocket* socket) {
    const int stage = socket->property("stage").toInt();
    if (stage == 2) {
        socket->readAll();  // nothing may follow a message
        return;
    }
    if (stage == 1) {
        // The sender's go-ahead for a version 2 list.
        char answer = 0;
        if (!socket->getChar(&answer)) return;
        socket->setProperty("stage", 2);
        if (answer != kAck) {
            socket->abort();
            return;
        }
        take(socket, socket->property("arguments").toStringList());
        return;
    }
    if (socket->bytesAvailable() < kHeaderSize) return;
    QByteArray header = socket->peek(kHeaderSize);
    const quint32 length = qFromBigEndian<quint32>(header.constData() + 1);
    if ((header[0] != kVersion && header[0] != kVersionOneShot) || length > kMaxPayload) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < kHeaderSize + qint64(length)) return;
    socket->read(kHeaderSize);
    const std::optional<QStringList> arguments = decodePayload(socket->read(length));
    if (!arguments) {
        socket->setProperty("stage", 2);
        socket->abort();
        return;
    }
    if (header[0] == kVersionOneShot) {
        socket->setProperty("stage", 2);
        take(socket, *arguments);
        return;
    }
    // Taken only once the sender says it still waits: one that has given up (this process was
    // stopped, say) has closed the connection, and the list goes with it.
    socket->setProperty("stage", 1);
    socket->setProperty("arguments", *arguments);
    socket->write(QByteArray(1, kReady));
    socket->flush();
    if (socket->bytesAvailable() > 0) readMessage(socket);
}

bool InstanceChannel::take(QLocalSocket* socket, const QStringList& arguments) {
    // Recorded before the sender hears that it was taken; confirmed before it is handled, since
    // the handler may open modal boxes and the sender waits only a few seconds.
    const bool recorded = !recorder_ || recorder_(arguments);
    socket->write(QByteArray(1, recorded ? kAck : kRefused));
    socket->flush();
    socket->disconnectFromServer();
    if (recorded) Q_EMIT otherInstance(arguments);
    return recorded;
}

bool InstanceChannel::connectTo(QLocalSocket& socket, const QDeadlineTimer& deadline) const {
    if (!dataFolder_.isEmpty()) socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    for (;;) {
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(int(qBound(qint64(1), deadline.remainingTime(), qint64(500)))))
            break;
        socket.abort();
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    if (!isSameUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    return true;
}

int InstanceChannel::sendOnce(const QByteArray& message, bool twoStep,
                              const QDeadlineTimer& deadline) const {
    QLocalSocket socket;
    if (!connectTo(socket, deadline)) return 0;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime())))
            return 0;
    }
    // The next byte of the answer; 0 when the time limit passes or the connection closes first.
    const auto answer = [&socket](const QDeadlineTimer& until, bool* closed) -> char {
        while (socket.bytesAvailable() < 1) {
            if (socket.state() != QLocalSocket::ConnectedState) {
                *closed = true;
                return 0;
            }
            if (until.hasExpired()) return 0;
            socket.waitForReadyRead(int(qMax<qint64>(1, until.remainingTime())));
        }
        char byte = 0;
        socket.getChar(&byte);
        return byte;
    };
    bool closed = false;
    const char first = answer(deadline, &closed);
    if (!twoStep) return first == kAck ? 1 : 0;
    if (first == 0) return closed ? -1 : 0;  // an earlier build's receiver closes at once
    // Past the time limit the list is withdrawn: closing without the go-ahead drops it there.
    if (first != kReady || deadline.hasExpired()) return 0;
    socket.write(QByteArray(1, kAck));
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))) return 0;
    // Committed: the receiver only writes its record now, so its answer is awaited beyond the
    // time limit (a receiver stopped exactly here is the one case left open).
    return answer(QDeadlineTimer(kCommitWaitMs), &closed) == kAck ? 1 : 0;
}

bool InstanceChannel::send(const QStringList& arguments, int timeoutMs) {
    if (role_ != Role::Secondary) return false;
    const QByteArray message = encodeMessage(arguments);
    if (message.size() - kHeaderSize > qsizetype(kMaxPayload)) return false;
    const QDeadlineTimer deadline(timeoutMs);
    const int sent = sendOnce(message, true, deadline);
    if (sent >= 0) return sent == 1;
    return sendOnce(encodeMessage(arguments, kVersionOneShot), false, deadline) == 1;
}

void InstanceChannel::stop() {
    if (server_) {
        server_->close();  // removes the socket file
        delete server_;
        server_ = nullptr;
    }
    lock_.reset();  // unlocks and removes the lock file
    if (folderLock_ >= 0) ::close(folderLock_);
    folderLock_ = -1;
    claimed_ = false;
    role_ = Role::Unguarded;
}

}  // namespace trelvan
