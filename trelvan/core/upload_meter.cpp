/*
 * Keeps a running picture of one batch from progress reports and caller-supplied times. Starting a
 * file resets its byte count and clock, while the smoothed speed and sending time carry over until
 * reset. A stop or an end suspends the clock, and fileStarted must run before reports are timed
 * again.
 */
#include "trelvan/core/upload_meter.h"

#include <cmath>

namespace trelvan {

void UploadMeter::fileStarted(qint64 size, qsizetype waiting, qint64 waitingBytes, qint64 nowMs) {
    active_ = true;
    size_ = qMax<qint64>(0, size);
    sent_ = 0;
    waiting_ = qMax<qsizetype>(0, waiting);
    waitingBytes_ = qMax<qint64>(0, waitingBytes);
    lastMs_ = nowMs;
    lastFlowMs_ = -1;
}

void UploadMeter::bytesSent(qint64 sent, qint64 nowMs) {
    if (!active_) return;
    sent = qMax<qint64>(0, sent);
    const qint64 delta = sent - sent_;
    const qint64 dt = lastMs_ < 0 ? 0 : nowMs - lastMs_;
    sent_ = sent;
    if (delta > 0) lastFlowMs_ = nowMs;
    stalled_ = lastFlowMs_ < 0 || nowMs - lastFlowMs_ >= kStallMs;
    if (dt <= 0) return;  // reports of the same moment are summed into the next one
    lastMs_ = nowMs;
    sendingMs_ += dt;
    const double instant = double(qMax<qint64>(0, delta)) * 1000.0 / double(dt);
    // A longer gap weighs more: 3000 ms gives 1 - 1/e, about 0.63, so a speed of 1000 with nothing
    // sent falls to about 368.
    const double weight = 1.0 - std::exp(-double(dt) / double(kSmoothingMs));
    speed_ = speed_ < 0 ? instant : speed_ + weight * (instant - speed_);
}

void UploadMeter::fileStopped() {
    lastMs_ = -1;  // the time until it is sent again is not sending time
    lastFlowMs_ = -1;
    stalled_ = true;
}

void UploadMeter::fileEnded() {
    if (!active_) return;
    // Call once per file, since active_ stays set until reset.
    ++done_;
    size_ = sent_ = 0;
    fileStopped();  // the pause between two files is not sending time
}

void UploadMeter::reset() { *this = UploadMeter(); }

void UploadMeter::waitingChanged(qsizetype waiting, qint64 waitingBytes) {
    waiting_ = qMax<qsizetype>(0, waiting);
    waitingBytes_ = qMax<qint64>(0, waitingBytes);
}

qint64 UploadMeter::bytesLeft() const { return qMax<qint64>(0, size_ - sent_) + waitingBytes_; }

qint64 UploadMeter::speed() const {
    if (sendingMs_ < kWarmUpMs || speed_ < 0 || stalled_) return -1;
    return qint64(std::llround(speed_));
}

qint64 UploadMeter::secondsLeft() const {
    // An average that rounds to 0 also gives -1, which avoids dividing by zero.
    const qint64 s = speed();
    if (s <= 0) return -1;
    return qint64(std::ceil(double(bytesLeft()) / double(s)));
}

}  // namespace trelvan
