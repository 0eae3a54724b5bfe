/*
 * Sessions live in a map guarded by one mutex, and their age is measured on the steady clock. No
 * timer runs: open and touch sweep out stale entries before doing their own work, so dropExpired
 * expects the mutex to be held already. Codes are kept twice, in the session and per account, and
 * the account copy outlives the session.
 */
#include "devserver/sessions.h"

#include "devserver/util.h"

namespace devserver {

std::string SessionTable::open(const Session& session) {
    const std::string id = randomHex(24);
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    dropExpired(now);
    sessions_[id] = Entry{session, now};
    return id;
}

std::optional<Session> SessionTable::touch(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    dropExpired(now);
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    it->second.lastSeen = now;
    return it->second.session;
}

void SessionTable::close(const std::string& id) {
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
}

void SessionTable::setCodes(const std::string& id, const CommandCodes& codes) {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    it->second.session.codes = codes;
    // The session that set codes last wins for the account; neither close nor dropExpired removes
    // this copy, which is what codesFor falls back on.
    accountCodes_[it->second.session.account] = codes;
}

std::optional<CommandCodes> SessionTable::codesFor(const Session& session) const {
    if (session.codes) return session.codes;
    std::lock_guard lock(mutex_);
    const auto it = accountCodes_.find(session.account);
    if (it == accountCodes_.end()) return std::nullopt;
    return it->second;
}

void SessionTable::dropExpired(std::chrono::steady_clock::time_point now) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (now - it->second.lastSeen > ttl_)
            it = sessions_.erase(it);
        else
            ++it;
    }
}

}  // namespace devserver
