#include "trelvan/core/instance_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

InstanceChannel::~InstanceChannel() { stop(); }

QByteArray InstanceChannel::encodeMessage(const QStringList& arguments) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << arguments;
    QByteArray message(kHeaderSize, '\0');
    message[0] = kVersion;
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
    if (pathExists(socketPath_)) {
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
    if (role_ == Role::Unguarded) lock_.reset();
    return role_;
}

bool InstanceChannel::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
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
    if (socket->property("done").toBool()) {
        socket->readAll();  // nothing may follow a message
        return;
    }
    if (socket->bytesAvailable() < kHeaderSize) return;
    QByteArray header = socket->peek(kHeaderSize);
    const quint32 length = qFromBigEndian<quint32>(header.constData() + 1);
    if (header[0] != kVersion || length > kMaxPayload) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < kHeaderSize + qint64(length)) return;
    socket->read(kHeaderSize);
    const std::optional<QStringList> arguments = decodePayload(socket->read(length));
    socket->setProperty("done", true);
    if (!arguments) {
        socket->abort();
        return;
    }
    // Confirm before delivering: the handler may open modal boxes, and the sender only waits
    // a few seconds.
    socket->write(QByteArray(1, kAck));
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT otherInstance(*arguments);
}

bool InstanceChannel::send(const QStringList& arguments, int timeoutMs) {
    if (role_ != Role::Secondary) return false;
    const QByteArray message = encodeMessage(arguments);
    if (message.size() - kHeaderSize > qsizetype(kMaxPayload)) return false;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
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
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    char ack = 0;
    return socket.getChar(&ack) && ack == kAck;
}

void InstanceChannel::stop() {
    if (server_) {
        server_->close();  // removes the socket file
        delete server_;
        server_ = nullptr;
    }
    lock_.reset();  // unlocks and removes the lock file
    claimed_ = false;
    role_ = Role::Unguarded;
}

}  // namespace trelvan
