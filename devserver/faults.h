// Faults that the admin endpoint arms for the next requests to a path (test aid).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

struct Fault {
    enum class Mode { Status, NonJson, Refuse, Stall, Drop, Hold };
    Mode mode = Mode::Status;
    std::string path;            // request path the fault applies to, e.g. "/es/GQ2.ashx"
    std::string command;         // optional: only "GQ2.ashx" requests of this command (see README)
    int count = 1;               // how many requests it still applies to
    int status = 500;            // Status
    std::string body;            // Status, NonJson: body to send (already repeated, see README)
    std::string e = "1";         // Refuse
    std::string m = "fault";     // Refuse
    int delayMs = 0;             // wait before answering (any mode; the whole point of Stall);
                                 // Hold: the longest a request is held
    std::int64_t dropAfter = 0;  // Drop: close the connection after this many body bytes
};

// Parses the admin endpoint's JSON description; empty with `error` set when it is not valid.
std::optional<Fault> parseFault(const std::string& json, std::string& error);

class FaultTable {
public:
    void add(const Fault& fault);
    // Removes every fault and lets every held request go on.
    void clear();
    // Takes one use of the first fault armed for `path` whose command filter equals `command`
    // (an empty `command` finds the faults that apply to every request to the path).
    std::optional<Fault> take(const std::string& path, const std::string& command);
    // Hold faults are not taken by take(): a request takes one (for its path, whatever its
    // command) before its body is invited, and hold() then keeps it waiting for the fault's time
    // or until clear(), whichever comes first.
    std::optional<Fault> takeHold(const std::string& path);
    void hold(const Fault& fault);
    bool armed(const std::string& path);

private:
    // Takes one use of the first armed fault that `matches`.
    std::optional<Fault> takeFirst(const std::function<bool(const Fault&)>& matches);

    std::mutex mutex_;
    std::condition_variable released_;
    std::uint64_t clears_ = 0;
    std::vector<Fault> faults_;
};

}  // namespace devserver
