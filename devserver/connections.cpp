#include "devserver/connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace devserver {

namespace {

// cpp-httplib serves one accepted socket in Server::process_and_close_socket (virtual: the TLS
// server has its own) and keeps its bound socket in svr_sock_; neither has a public way in, and
// its own accept loop has no hook that sees a connection before its request head has arrived.
// The service therefore runs the accept loop itself. An explicit template instantiation may name
// non-public members (access checking does not apply there), which gives the member pointers.
template <typename Tag, typename Tag::type Member>
struct Expose {
    friend typename Tag::type member(Tag) { return Member; }
};
struct ProcessSocket {
    using type = bool (httplib::Server::*)(socket_t);
    friend type member(ProcessSocket);
};
struct BoundSocket {
    using type = std::atomic<socket_t> httplib::Server::*;
    friend type member(BoundSocket);
};
template struct Expose<ProcessSocket, &httplib::Server::process_and_close_socket>;
template struct Expose<BoundSocket, &httplib::Server::svr_sock_>;

// The connection the current thread serves (set by Connections::serve).
struct Serving {
    Connections* owner = nullptr;
    int fd = -1;
};
thread_local Serving serving;

// The client's address as text; an IPv4 address mapped into IPv6 counts as the IPv4 address.
std::string addressText(const sockaddr_storage& peer) {
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(peer);
        if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr))
            inet_ntop(AF_INET, &a.sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
    }
    return text;
}

void setTimeout(int fd, int option, std::chrono::seconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count());
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace

Connections::Connections(httplib::Server& server, ConnectionLimits limits)
    : server_(server), limits_(limits) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

Connections::~Connections() {
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void Connections::stop() {
    stopping_ = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
}

void Connections::headRead() {
    if (serving.owner) serving.owner->setDeadline(serving.fd, false, {});
}

void Connections::answered() {
    if (Connections* owner = serving.owner) {
        // While the service stops, a connection ends after its answer.
        const auto wait = owner->stopping_
                              ? Clock::duration::zero()
                              : owner->limits_.keepAlive + owner->limits_.headerTimeout;
        owner->setDeadline(serving.fd, true, Clock::now() + wait);
    }
}

void Connections::setDeadline(int fd, bool timed, Clock::time_point deadline) {
    {
        std::lock_guard lock(mutex_);
        const auto it = open_.find(fd);
        if (it == open_.end()) return;
        it->second.timed = timed;
        it->second.deadline = deadline;
    }
    changed_.notify_all();
}

bool Connections::admit(int fd, const std::string& client) {
    {
        std::lock_guard lock(mutex_);
        std::size_t& count = perClient_[client];
        if (count >= limits_.perClient) {
            // The connection of this address whose head is due first gives way; one that is
            // being served (head read, answer not yet written) never does.
            Open* waiting = nullptr;
            int waitingFd = -1;
            for (auto& [openFd, open] : open_) {
                if (open.client != client || !open.counted || !open.timed) continue;
                if (!waiting || open.deadline < waiting->deadline) {
                    waiting = &open;
                    waitingFd = openFd;
                }
            }
            if (!waiting) return false;
            ::shutdown(waitingFd, SHUT_RDWR);
            waiting->timed = false;
            waiting->counted = false;
            --count;
        }
        ++count;
        open_[fd] = Open{client, true, Clock::now() + limits_.headerTimeout, true};
    }
    changed_.notify_all();
    return true;
}

void Connections::release(int fd) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(fd);
    if (it == open_.end()) return;
    const auto count = perClient_.find(it->second.client);
    if (it->second.counted && count != perClient_.end() && --count->second == 0)
        perClient_.erase(count);
    open_.erase(it);
}

void Connections::serve(int fd) {
    // cpp-httplib closes the descriptor it is given. The service keeps its own until the
    // connection is forgotten, so the watcher never shuts a descriptor number that was reused.
    const int handed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (handed >= 0) {
        serving = {this, fd};
        try {
            (server_.*member(ProcessSocket{}))(handed);
        } catch (...) {
            // The handlers answer their own failures; a worker must outlive anything else.
        }
        serving = {};
    }
    release(fd);
    ::close(fd);
}

// Shuts the connections whose request head is late; the worker that reads it then sees the end
// of the connection and is free again.
void Connections::watch() {
    std::unique_lock lock(mutex_);
    while (watching_) {
        const auto now = Clock::now();
        auto next = now + std::chrono::seconds(1);
        for (auto& [fd, open] : open_) {
            if (!open.timed) continue;
            if (open.deadline <= now) {
                ::shutdown(fd, SHUT_RDWR);
                open.timed = false;
            } else {
                next = std::min(next, open.deadline);
            }
        }
        changed_.wait_until(lock, next);
    }
}

void Connections::run() {
    std::atomic<socket_t>& bound = server_.*member(BoundSocket{});
    const int listener = bound.load();
    if (listener < 0) throw std::runtime_error("the service is not bound to a port");
    // Readiness is polled; a connection that vanished before accept() must not block the loop.
    ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
    // cpp-httplib listens with a backlog of 5; a burst of connections waits in the kernel's queue.
    ::listen(listener, SOMAXCONN);

    std::thread watcher([this] { watch(); });
    {
        httplib::ThreadPool pool(limits_.workers);
        pollfd waits[2] = {{listener, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (!stopping_) {
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (waits[1].revents != 0) break;
            if ((waits[0].revents & (POLLERR | POLLNVAL)) != 0) break;
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            const int fd =
                ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (!admit(fd, addressText(peer))) {
                ::close(fd);  // over the client's cap
                continue;
            }
            setTimeout(fd, SO_RCVTIMEO, limits_.readTimeout);
            setTimeout(fd, SO_SNDTIMEO, limits_.writeTimeout);
            pool.enqueue([this, fd] { serve(fd); });
        }

        // No new connections; connections that wait for a request head end now, requests under way
        // are answered and their connections end then (answered()).
        const int sock = bound.exchange(INVALID_SOCKET);
        if (sock >= 0) {
            ::shutdown(sock, SHUT_RDWR);
            ::close(sock);
        }
        {
            std::lock_guard lock(mutex_);
            for (auto& [fd, open] : open_)
                if (open.timed) ::shutdown(fd, SHUT_RDWR);
        }
        pool.shutdown();
    }
    {
        std::lock_guard lock(mutex_);
        watching_ = false;
    }
    changed_.notify_all();
    watcher.join();
}

}  // namespace devserver
