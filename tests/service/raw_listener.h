#pragma once
// A raw HTTP/1.1 listener on 127.0.0.1 for wire-format tests: it records every request byte for
// byte, answers "100 Continue" when asked (after checking that no body byte came early) and
// then a scripted answer. Runs on its own thread with plain sockets. By default every answer
// closes its connection; with keepAlive the connection stays open for the client's next request
// (until a new connection comes or closeIdleConnection()), as a real service's does.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <atomic>
#include <chrono>
#include <thread>

inline QByteArray httpAnswer(const QByteArray& body = "{\"e\":\"0\"}",
                             const QByteArray& extraHeaders = {}, int status = 200) {
    return "HTTP/1.1 " + QByteArray::number(status) +
           " X\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders +
           "Connection: close\r\n\r\n" + body;
}

// An answer that leaves the connection open for the next request.
inline QByteArray keptAliveAnswer(const QByteArray& body = "{\"e\":\"0\"}",
                                  const QByteArray& extraHeaders = {}) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           extraHeaders + "\r\n" + body;
}

struct ListenerBehaviour {
    QList<QByteArray> answers{httpAnswer()};  // one per exchange; the last one repeats
    bool sendContinue = true;
    bool neverAnswer = false;   // hold the connection open without answering
    int readDelayMs = 0;        // pause between reads of the body
    int continueCheckMs = 200;  // how long to watch for early body bytes
    bool keepAlive = false;     // keep a connection open after its answer (keptAliveAnswer)
};

class RawListener {
public:
    struct Exchange {
        QByteArray head;                 // request line and headers, up to the empty line
        QByteArray body;                 // bytes after the head
        qint64 bodyBeforeContinue = -1;  // body bytes that came before our 100 (-1: no Expect)
        qint64 contentLength = -1;
        bool complete = false;  // the whole announced body arrived
    };

    using Behaviour = ListenerBehaviour;
    static QByteArray ok(const QByteArray& body = "{\"e\":\"0\"}",
                         const QByteArray& extraHeaders = {}, int status = 200) {
        return httpAnswer(body, extraHeaders, status);
    }

    explicit RawListener(Behaviour behaviour = {}) : b_(std::move(behaviour)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (b_.readDelayMs) {  // a slow reader with a small window, so the sender feels it
            const int size = 65536;
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~RawListener() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    quint16 port() const { return port_; }
    QByteArray url(const char* path = "/es/GQ2.ashx") const {
        return "http://127.0.0.1:" + QByteArray::number(port_) + path;
    }
    QList<Exchange> exchanges() const {
        QMutexLocker l(&m_);
        return done_;
    }
    qint64 bodyBytesSoFar() const { return current_.load(); }
    int connections() const { return connections_.load(); }
    // keepAlive: closes the connection that waits for its next request, without a word (as a
    // service does after its keep-alive wait, or when it restarts); returns once it is closed.
    void closeIdleConnection() {
        closeIdle_ = true;
        while (closeIdle_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    bool waitReadable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    void loop() {
        int index = 0;
        int kept = -1;  // keepAlive: the connection that waits for its next request
        while (!stop_) {
            if (closeIdle_) {
                if (kept >= 0) ::close(kept);
                kept = -1;
                closeIdle_ = false;
            }
            pollfd p[2] = {{fd_, POLLIN, 0}, {kept, POLLIN, 0}};
            if (::poll(p, kept >= 0 ? 2 : 1, 50) <= 0) continue;
            int c = -1;
            if (kept >= 0 && p[1].revents != 0) {
                c = kept;
            } else if (p[0].revents & POLLIN) {
                c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                if (kept >= 0) ::close(kept);  // one connection at a time
                kept = -1;
                ++connections_;
            } else {
                continue;
            }
            Exchange e = serve(c, index);
            if (c == kept && e.head.isEmpty()) {  // the client closed its idle connection
                ::close(kept);
                kept = -1;
                continue;
            }
            ++index;
            if (b_.keepAlive && e.complete && !b_.neverAnswer) {
                kept = c;
            } else {
                ::close(c);
                kept = -1;
            }
            QMutexLocker l(&m_);
            done_.append(e);
        }
        if (kept >= 0) ::close(kept);
    }

    // Reads what is there within ms; false on end of stream.
    bool readSome(int c, QByteArray& into, int ms, size_t chunk = 65536) {
        if (!waitReadable(c, ms)) return true;
        QByteArray buf(qsizetype(chunk), Qt::Uninitialized);
        const ssize_t n = ::recv(c, buf.data(), chunk, 0);
        if (n <= 0) return false;
        into.append(buf.constData(), n);
        return true;
    }

    Exchange serve(int c, int index) {
        Exchange e;
        QByteArray data;
        current_ = 0;
        while (!stop_ && !data.contains("\r\n\r\n"))
            if (!readSome(c, data, 50)) return e;
        const qsizetype headEnd = data.indexOf("\r\n\r\n") + 4;
        e.head = data.left(headEnd);
        e.body = data.mid(headEnd);
        for (const QByteArray& line : e.head.split('\n')) {
            const QByteArray l = line.trimmed().toLower();
            if (l.startsWith("content-length:")) e.contentLength = l.mid(15).trimmed().toLongLong();
        }
        if (e.head.toLower().contains("\r\nexpect: 100-continue\r\n") && b_.sendContinue) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(b_.continueCheckMs);
            while (std::chrono::steady_clock::now() < until)
                if (!readSome(c, e.body, 20)) break;
            e.bodyBeforeContinue = e.body.size();
            ::send(c, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
        }
        while (!stop_ && e.body.size() < e.contentLength) {
            if (b_.readDelayMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(b_.readDelayMs));
            if (!readSome(c, e.body, 50, b_.readDelayMs ? 32768 : 1 << 20)) break;
            current_ = e.body.size();
        }
        e.complete = e.body.size() == e.contentLength;
        if (b_.neverAnswer) {
            QByteArray ignored;
            while (!stop_ && readSome(c, ignored, 50)) {
            }
            return e;
        }
        if (e.complete) {
            const QByteArray& a = b_.answers[std::min<qsizetype>(index, b_.answers.size() - 1)];
            ::send(c, a.constData(), size_t(a.size()), MSG_NOSIGNAL);
        }
        return e;
    }

    Behaviour b_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> current_{0};
    std::atomic<int> connections_{0};
    std::atomic<bool> closeIdle_{false};
    mutable QMutex m_;
    QList<Exchange> done_;
    std::thread thread_;
};
