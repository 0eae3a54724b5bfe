#pragma once
// The tests' way into the main window's private state: its session state, its controls and its
// two worker slots. Product code never includes this.

#include "trelvan/main_window.h"

class TTrvWTestAccess {
public:
    // The worker slots, to watch: whether a command or an upload is running. Tests never fill or
    // empty a slot themselves.
    struct Workers {
        const service::WorkerSlot& commandWorker;
        const service::WorkerSlot& uploadWorker;
    };
    static TTrvW::State& state(TTrvW* w) { return w->state_; }
    static const TTrvW::State& state(const TTrvW* w) { return w->state_; }
    static TTrvW::Controls& ui(TTrvW* w) { return w->ui_; }
    static const TTrvW::Controls& ui(const TTrvW* w) { return w->ui_; }
    static Workers workers(const TTrvW* w) {
        return {w->state_.commandWorker, w->state_.uploadWorker};
    }
};

// Each takes a TTrvW pointer of any kind (raw, QPointer, unique_ptr).
template <class P>
decltype(auto) trvwState(const P& w) {
    return TTrvWTestAccess::state(&*w);
}
template <class P>
decltype(auto) trvwUi(const P& w) {
    return TTrvWTestAccess::ui(&*w);
}
template <class P>
TTrvWTestAccess::Workers trvwWorkers(const P& w) {
    return TTrvWTestAccess::workers(&*w);
}
