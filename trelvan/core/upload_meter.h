#pragma once
// UploadMeter: what the user is told while a queue uploads: which file of how many ("2 de 6"),
// the bytes still to send, the speed and the time left.
//
// A batch begins with the first upload after the queue was empty and ends when it is empty
// again; files added meanwhile join it. The speed is an exponentially smoothed average of the
// progress reports (time constant kSmoothingMs), so one slow or fast moment does not make the
// time left jump; it is known only after kWarmUpMs of sending, and it is not shown while no
// bytes flow: from kStallMs without a byte on, and from the moment the current file stopped
// (failed, waiting for the retry question) until it is sent again. A file that fails and is
// sent again is the same file of the batch. Times are given by the caller (milliseconds of a
// monotonic clock), so the meter is exact to test.

#include <QtGlobal>

namespace trelvan {

class UploadMeter {
public:
    static constexpr qint64 kSmoothingMs = 3000;
    static constexpr qint64 kWarmUpMs = 1000;
    static constexpr qint64 kStallMs = 2000;

    // A file of `size` bytes starts uploading; `waiting` files (the queue without it) follow with
    // `waitingBytes` bytes together.
    void fileStarted(qint64 size, qsizetype waiting, qint64 waitingBytes, qint64 nowMs);
    // `sent` bytes of the current file are on their way.
    void bytesSent(qint64 sent, qint64 nowMs);
    // Time passes without a report (a stalled transfer): the speed falls accordingly.
    void tick(qint64 nowMs) { bytesSent(sent_, nowMs); }
    // The current file's transfer stopped without it being finished (it failed and may be sent
    // again): no bytes flow, the file keeps its number.
    void fileStopped();
    // The current file is finished (sent, dropped or cancelled).
    void fileEnded();
    // The queue is empty: the batch is over.
    void reset();
    // Files were added to or removed from the waiting part of the queue.
    void waitingChanged(qsizetype waiting, qint64 waitingBytes);

    bool active() const { return active_; }
    int fileNumber() const { return int(done_ + 1); }            // 1-based, the current file
    int fileCount() const { return int(done_ + 1 + waiting_); }  // this batch, so far
    qint64 bytesLeft() const;
    // Bytes per second; -1 while not yet known or while no bytes flow.
    qint64 speed() const;
    // Seconds; -1 while not known.
    qint64 secondsLeft() const;

private:
    bool active_ = false;
    qsizetype done_ = 0;
    qsizetype waiting_ = 0;
    qint64 waitingBytes_ = 0;
    qint64 size_ = 0;
    qint64 sent_ = 0;
    qint64 lastMs_ = -1;
    qint64 lastFlowMs_ = -1;  // when bytes last went out; -1: not since the file (re)started
    qint64 sendingMs_ = 0;    // time spent sending in this batch
    double speed_ = -1;
    bool stalled_ = false;  // no bytes flow now
};

}  // namespace trelvan
