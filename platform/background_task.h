#pragma once
// BackgroundTask: one piece of work at a time on a thread of its own, its outcome delivered on
// the owner's thread (the thread the owner object lives on, the main thread in practice).
//
// The owner keeps the task as a member. start() stops an earlier run first; the work receives a
// Run through which it sees a stop request and posts calls (progress) to the owner's thread.
// requestStop() only asks: the work ends early and its outcome is still delivered (it says what
// an early end means). stop() asks, waits for the thread and drops whatever the run has posted
// and not yet delivered, its outcome included, so a handler never sees a stale result; so does
// a new start(). stop() and the destructor wait: the work must look at stopRequested() often
// enough for that to be quick.
//
// Calls a run posts arrive in the order it posted them, its outcome last. For reports where only
// the newest one matters (a count, a percentage), postLatest() keeps at most one call waiting:
// a newer one takes the place (in the queue too) of the one not yet delivered, so work that
// reports faster than the owner's thread can follow does not fill its event queue.

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace platform {

class BackgroundTask {
public:
    // What a running piece of work sees of its task.
    class Run {
    public:
        bool stopRequested() const { return task_->stopRequested_.load(); }
        const std::atomic<bool>& stopFlag() const { return task_->stopRequested_; }
        // Runs f on the owner's thread, unless this run has been stopped or replaced by then.
        void post(std::function<void()> f) const { task_->post(id_, std::move(f)); }
        // The same, but replaces the call an earlier postLatest() of this run left waiting.
        void postLatest(std::function<void()> f) const { task_->postLatest(id_, std::move(f)); }

    private:
        friend class BackgroundTask;
        Run(BackgroundTask* task, quint64 id) : task_(task), id_(id) {}
        BackgroundTask* task_;
        quint64 id_;
    };

    // Calls are delivered through a receiver of the task's own on the owner's thread: a task that
    // ends before its owner takes what it had not delivered with it (Qt drops the posted calls of
    // a receiver that is deleted).
    explicit BackgroundTask(QObject* owner) : receiver_(std::make_unique<QObject>()) {
        if (owner) receiver_->moveToThread(owner->thread());
    }
    ~BackgroundTask() { stop(); }
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Starts work(run) on a new thread; when it returns, then(result) (or then() for work that
    // returns nothing) runs on the owner's thread after the thread has been joined.
    template <class Work, class Then>
    void start(Work work, Then then) {
        stop();
        const quint64 id = ++current_;
        running_ = true;
        thread_ = std::thread([this, id, work = std::move(work), then = std::move(then)]() mutable {
            const Run run(this, id);
            using Result = std::invoke_result_t<Work&, const Run&>;
            if constexpr (std::is_void_v<Result>) {
                work(run);
                post(id, [this, then = std::move(then)]() mutable {
                    finish();
                    then();
                });
            } else {
                auto result = std::make_shared<Result>(work(run));
                post(id, [this, then = std::move(then), result]() mutable {
                    finish();
                    then(std::move(*result));
                });
            }
        });
    }

    // Asks the running work to end early, without waiting; its outcome is still delivered.
    void requestStop() { stopRequested_ = true; }
    // Asks the running work to end, waits for its thread and drops what it has not delivered.
    void stop() {
        stopRequested_ = true;
        ++current_;
        if (thread_.joinable()) thread_.join();
        running_ = false;
        stopRequested_ = false;
    }
    // A run has started and has been neither delivered nor stopped.
    bool isRunning() const { return running_; }

private:
    void post(quint64 id, std::function<void()> f) {
        QMetaObject::invokeMethod(
            receiver_.get(),
            [this, id, f = std::move(f)] {
                if (id == current_.load()) f();
            },
            Qt::QueuedConnection);
    }
    void postLatest(quint64 id, std::function<void()> f) {
        {
            std::lock_guard lock(latestMutex_);
            const bool waiting = latestRun_ == id;
            latest_ = std::move(f);
            latestRun_ = id;
            if (waiting) return;  // the call already queued delivers the newer one
        }
        QMetaObject::invokeMethod(
            receiver_.get(),
            [this, id] {
                std::function<void()> f;
                {
                    std::lock_guard lock(latestMutex_);
                    // A later run may have taken the slot over; its own call delivers it.
                    if (latestRun_ != id) return;
                    f = std::move(latest_);
                    latest_ = nullptr;
                    latestRun_ = 0;
                }
                if (id == current_.load()) f();
            },
            Qt::QueuedConnection);
    }
    void finish() {
        if (thread_.joinable()) thread_.join();
        running_ = false;
    }

    std::unique_ptr<QObject> receiver_;
    std::thread thread_;
    std::atomic<quint64> current_{0};
    std::atomic<bool> stopRequested_{false};
    bool running_ = false;
    std::mutex latestMutex_;
    std::function<void()> latest_;  // the call postLatest() left waiting
    quint64 latestRun_ = 0;         // the run it belongs to; 0: none waits
};

}  // namespace platform
