#pragma once
// WorkerSlot: one of the main window's worker slots (commandWorker, uploadWorker), holding the
// running worker or none.
//
// hold() fills the slot with a filled, not yet started worker and ties its completion to a
// handler. At completion, in this order:
//   1. the handler runs with the slot still holding its worker, so anything that runs meanwhile
//      (a modal message of the handler, a timer tick) finds the slot busy;
//   2. release() empties the slot;
//   3. the step the handler handed back runs: the next request of a chain takes the slot again.
// release() is the only place a slot empties. A worker that ends without completing (deleted
// early) leaves the slot empty as well.

#include <QObject>
#include <QPointer>
#include <functional>

#include "trelvan/service/http_thread.h"

namespace service {

class WorkerSlot : public QObject {
    Q_OBJECT
public:
    // What follows the completion once the slot is empty; empty: nothing.
    using Then = std::function<void()>;
    using Handler = std::function<Then(TMyThread& finished)>;

    explicit WorkerSlot(QObject* parent = nullptr) : QObject(parent) {}

    explicit operator bool() const { return !worker_.isNull(); }
    bool isEmpty() const { return worker_.isNull(); }
    TMyThread* get() const { return worker_.data(); }
    TMyThread* operator->() const { return worker_.data(); }

    // Fills the slot; the caller starts the worker. A worker still held is forgotten (its own
    // completion then leaves the slot alone).
    void hold(TMyThread* worker, Handler onCompleted);
    // Fills the slot and starts the worker.
    void start(TMyThread* worker, Handler onCompleted);
    // Asks the held worker, if any, to stop; it completes with TMyThread::resultCancelled.
    void cancel();

private:
    void release();

    QPointer<TMyThread> worker_;
};

}  // namespace service
