// The connections of the reference service: its own accept loop in front of cpp-httplib, with a
// fixed pool of workers, a cap on the open connections of one client address and a deadline for
// each request head, so that clients that trickle their bytes cannot hold every worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

namespace devserver {

struct ConnectionLimits {
    std::size_t workers = 32;  // connections served at the same time
    // Open connections of one client address. A connection over the cap takes the place of the
    // one of that address that waits longest for its request head (a slow or idle one), so a
    // client that trickles its heads cannot lock out the other clients of its address (every
    // local client is 127.0.0.1); only when all of them are being served is it closed at once.
    std::size_t perClient = 16;
    // From the accepted connection (or the end of the previous answer plus keepAlive) to a complete
    // request head; the TLS handshake counts in it. The body and the handler have no such deadline.
    std::chrono::milliseconds headerTimeout{10000};
    std::chrono::seconds keepAlive{5};  // how long an idle connection waits for its next request
    std::chrono::seconds readTimeout{200};  // one read of a body may wait this long (long uploads)
    std::chrono::seconds writeTimeout{60};
};

class Connections {
public:
    // `server` must be bound (bind_to_port or bind_to_any_port) and is served by run() only; its
    // keep-alive and read/write time-outs must be the ones of `limits`.
    Connections(httplib::Server& server, ConnectionLimits limits);
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // Accepts and serves connections until stop(); returns when every worker has finished.
    void run();
    // From any thread (a signal thread, a handler); also before run().
    void stop();

    // Called from the server's hooks on the thread that serves the request:
    // the request head is complete (the body and the handler run without a deadline) ...
    static void headRead();
    // ... and the answer is written (the next request head of the connection has a deadline again).
    static void answered();

private:
    using Clock = std::chrono::steady_clock;
    struct Open {
        std::string client;
        bool timed = true;  // the deadline applies
        Clock::time_point deadline;
        bool counted = true;  // in perClient_ (not yet given up for a newer connection)
    };

    bool admit(int fd, const std::string& client);
    void release(int fd);
    void serve(int fd);
    void setDeadline(int fd, bool timed, Clock::time_point deadline);
    void watch();

    httplib::Server& server_;
    ConnectionLimits limits_;
    int wake_[2] = {-1, -1};  // a pipe that ends the accept loop's wait
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    std::condition_variable changed_;
    bool watching_ = true;
    std::map<int, Open> open_;  // by the service's own descriptor of the socket
    std::map<std::string, std::size_t> perClient_;
};

}  // namespace devserver
