/*
 * Holds one worker at a time and runs its handler and follow-up step when it completes.
 */
#include "trelvan/service/worker_slot.h"

namespace service {

void WorkerSlot::hold(TMyThread* worker, Handler onCompleted) {
    worker_ = worker;
    connect(worker, &TMyThread::completed, this,
            [this, handler = std::move(onCompleted)](TMyThread* finished) {
                const QPointer<WorkerSlot> alive(this);
                Then then = handler ? handler(*finished) : Then();
                if (!alive) return;  // the slot went away with its owner meanwhile
                // False when another hold() has filled the slot since; that newer worker then
                // stays.
                if (worker_ == finished) release();
                if (then) then();
            });
}

void WorkerSlot::start(TMyThread* worker, Handler onCompleted) {
    // Held first, so that completion is connected before the worker can finish.
    hold(worker, std::move(onCompleted));
    worker->start();
}

void WorkerSlot::cancel() {
    if (worker_) worker_->Cancel();
}

void WorkerSlot::release() { worker_ = nullptr; }

}  // namespace service
