/*
 * Carries signals from a handler, where hardly any function may be called, into the Qt event loop.
 * The handler writes the signal number as one byte to a socket pair, the notifier on the other end
 * wakes drain(), and drain() emits received() for each byte.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Written only by the handler, set before the handlers are installed.
volatile sig_atomic_t writeEnd = -1;

void onSignal(int number) {
    // write() may change errno, and the interrupted code may be about to read its own value.
    const int saved = errno;
    // The number is the whole message: SIGTERM, 15, travels as the byte 15.
    const unsigned char byte = static_cast<unsigned char>(number);
    // Non-blocking: with the pipe full the request is already pending.
    [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_) != 0) {
        fds_[0] = fds_[1] = -1;
        return;
    }
    writeEnd = fds_[1];
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Before the descriptors close, or a late handler would write to a closed or reused one.
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
    writeEnd = -1;
    delete notifier_;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void TerminationSignals::drain() {
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = ::read(fds_[0], bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        // The read end does not block either: once empty it gives -1 with EAGAIN, which ends the
        // loop.
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) Q_EMIT received(int(bytes[i]));
    }
}

}  // namespace platform
