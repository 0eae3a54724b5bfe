#pragma once
// The requests to end that reach a process as signals (SIGTERM from a service manager or the end
// of the desktop session, SIGHUP from a closed terminal or session, SIGINT from Ctrl+C), turned
// into a Qt signal on the thread that created the object. The handlers only write one byte into
// a pipe; everything else happens in the event loop, so the program can run its own closing
// sequence. While the object lives, these signals no longer end the process by themselves.

#include <QObject>

class QSocketNotifier;

namespace platform {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object per process at a time.
    explicit TerminationSignals(QObject* parent = nullptr);
    // Restores the default dispositions.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe could not be made: the signals then keep their default effect.
    bool isActive() const { return notifier_ != nullptr; }

Q_SIGNALS:
    // One emission per signal that arrived, in order.
    void received(int signalNumber);

private:
    void drain();

    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform
