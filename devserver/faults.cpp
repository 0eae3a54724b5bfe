/*
 * Parses descriptions of faults to inject and keeps the armed ones in a list guarded by one mutex,
 * from which request threads draw. parseFault() turns a JSON object into a checked Fault or an
 * error text, and add() arms it. take() and takeHold() both go through takeFirst(), which counts a
 * fault down and removes it when its uses are spent. A drawn hold is then passed to hold(), which
 * waits on a condition variable until its time is over or clear() raises the clear counter.
 */
#include "devserver/faults.h"

#include <sodium.h>

#include <cstdlib>

#include "devserver/util.h"

namespace devserver {

namespace {
// Gives nothing both for a missing member and for text that is not a number to its end: "12x"
// stops the parse at x and is refused. Callers using value_or() therefore fall back to their
// default in either case.
std::optional<long long> number(const std::map<std::string, std::string>& members,
                                const std::string& key) {
    const auto it = members.find(key);
    if (it == members.end()) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(it->second.c_str(), &end, 10);
    if (end == it->second.c_str() || *end != '\0') return std::nullopt;
    return value;
}
}  // namespace

std::optional<Fault> parseFault(const std::string& json, std::string& error) {
    const auto members = parseStringObject(json);
    if (!members) {
        error = "the body is not a JSON object";
        return std::nullopt;
    }
    Fault fault;
    const auto get = [&](const char* key) {
        const auto it = members->find(key);
        return it == members->end() ? std::string() : it->second;
    };
    fault.path = get("path");
    if (fault.path.empty() || fault.path[0] != '/') {
        error = "path must be an absolute request path";
        return std::nullopt;
    }
    fault.command = get("command");
    const std::string mode = get("mode");
    if (mode == "status")
        fault.mode = Fault::Mode::Status;
    else if (mode == "nonjson")
        fault.mode = Fault::Mode::NonJson;
    else if (mode == "refuse")
        fault.mode = Fault::Mode::Refuse;
    else if (mode == "stall")
        fault.mode = Fault::Mode::Stall;
    else if (mode == "drop")
        fault.mode = Fault::Mode::Drop;
    else if (mode == "hold")
        fault.mode = Fault::Mode::Hold;
    else {
        error = "mode must be status, nonjson, refuse, stall, drop or hold";
        return std::nullopt;
    }
    fault.count = static_cast<int>(number(*members, "count").value_or(1));
    fault.status = static_cast<int>(number(*members, "status").value_or(500));
    // Without "ms" a hold lasts a minute, while the other modes answer at once.
    fault.delayMs = static_cast<int>(
        number(*members, "ms").value_or(fault.mode == Fault::Mode::Hold ? 60000 : 0));
    fault.dropAfter = number(*members, "bytes").value_or(0);
    if (fault.count < 1 || fault.status < 200 || fault.status > 599 || fault.delayMs < 0 ||
        fault.delayMs > 600000 || fault.dropAfter < 0) {
        error = "count >= 1, 200 <= status <= 599, 0 <= ms <= 600000 and bytes >= 0";
        return std::nullopt;
    }
    // A hold is taken before the body is read, and the command is inside the body, so a command
    // filter could not be matched.
    if (fault.mode == Fault::Mode::Hold && !fault.command.empty()) {
        error = "a hold applies to every request to its path (no command)";
        return std::nullopt;
    }
    // Tested with count() so that an absent member keeps the default of Fault, while one given as
    // an empty string replaces it.
    if (members->count("e")) fault.e = get("e");
    if (members->count("m")) fault.m = get("m");
    // Answers use e "0" for success, so a refusal carrying it would read as one.
    if (fault.mode == Fault::Mode::Refuse && fault.e == "0") {
        error = "a refusal needs e other than \"0\"";
        return std::nullopt;
    }
    fault.body = members->count("body") ? get("body")
                 : fault.mode == Fault::Mode::NonJson
                     ? "<html><body>Service unavailable</body></html>"
                     : std::string();
    // "body64": the body in Base64, for bytes a JSON string cannot carry (not UTF-8).
    if (members->count("body64")) {
        const std::string encoded = get("body64");
        // Base64 turns four characters into at most three bytes, so a buffer of the encoded size
        // is large enough; it is cut to the real length below.
        std::string raw(encoded.size(), '\0');
        size_t length = 0;
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(),
                              encoded.data(), encoded.size(), nullptr, &length, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) != 0) {
            error = "body64 is not Base64";
            return std::nullopt;
        }
        raw.resize(length);
        fault.body = raw;
    }
    // "repeat": the body is sent that many times over, for answers far larger than a request to
    // this endpoint may be (up to 256 MiB in all).
    if (members->count("repeat")) {
        const auto times = number(*members, "repeat");
        constexpr long long maxBytes = 256LL << 20;
        // The limit is checked by division so that the product cannot overflow: a body of 1024
        // bytes may be repeated 262144 times. The test for an empty body must come first, or the
        // division would be by zero.
        if (!times || *times < 1 || fault.body.empty() ||
            *times > maxBytes / static_cast<long long>(fault.body.size())) {
            error = "repeat must be >= 1, with a body, and the repeated body at most 256 MiB";
            return std::nullopt;
        }
        std::string repeated;
        repeated.reserve(fault.body.size() * static_cast<std::size_t>(*times));
        for (long long i = 0; i < *times; ++i) repeated += fault.body;
        fault.body = std::move(repeated);
    }
    // "before", "after": sent before and after the (repeated) body, for one large JSON member.
    if (members->count("before") || members->count("after"))
        fault.body = get("before") + fault.body + get("after");
    return fault;
}

void FaultTable::add(const Fault& fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void FaultTable::clear() {
    {
        std::lock_guard lock(mutex_);
        faults_.clear();
        // Counted under the lock: waiters in hold() compare this number, so they see the clear
        // even though the list holds no trace of them.
        ++clears_;
    }
    released_.notify_all();
}

std::optional<Fault> FaultTable::take(const std::string& path, const std::string& command) {
    return takeFirst([&](const Fault& f) {
        return f.path == path && f.command == command && f.mode != Fault::Mode::Hold;
    });
}

std::optional<Fault> FaultTable::takeHold(const std::string& path) {
    return takeFirst([&](const Fault& f) { return f.path == path && f.mode == Fault::Mode::Hold; });
}

std::optional<Fault> FaultTable::takeFirst(const std::function<bool(const Fault&)>& matches) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!matches(*it)) continue;
        Fault fault = *it;
        // With count 2 the first draw leaves 1 and the fault stays armed; the second reaches 0 and
        // erases it. The copy is made before, as erase() destroys the element.
        if (--it->count <= 0) faults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

void FaultTable::hold(const Fault& fault) {
    std::unique_lock lock(mutex_);
    // Remembering the counter tells a real clear from a spurious wake-up: a wait begun at 4 ends
    // once the counter is 5. The mutex is released while waiting, so other requests can still use
    // the table.
    const std::uint64_t clearsBefore = clears_;
    released_.wait_for(lock, std::chrono::milliseconds(fault.delayMs),
                       [&] { return clears_ != clearsBefore; });
}

bool FaultTable::armed(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (const Fault& fault : faults_)
        if (fault.path == path) return true;
    return false;
}

}  // namespace devserver
