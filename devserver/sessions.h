// Sessions of the application host, kept in memory. A session is named by a random cookie value
// and ends after a time without requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace devserver {

// The four command codes handed out by a start command.
struct CommandCodes {
    std::string folderList;
    std::string connect;
    std::string ping;
    std::string webSession;
};

enum class SessionKind {
    DeviceStep1,  // "O28" answered; waits for the proof
    Login,        // "O" accepted
    Device,       // "O27" accepted
};

struct Session {
    SessionKind kind = SessionKind::Login;
    std::int64_t account = 0;
    std::string deviceId;
    std::string value;                  // the v handed out last
    std::optional<CommandCodes> codes;  // from this session's start command
};

class SessionTable {
public:
    explicit SessionTable(std::chrono::seconds ttl) : ttl_(ttl) {}

    // A new session; returns its cookie value.
    std::string open(const Session& session);
    // The live session named by `id`, refreshed; empty when unknown or expired.
    std::optional<Session> touch(const std::string& id);
    void close(const std::string& id);
    void setCodes(const std::string& id, const CommandCodes& codes);

    // Codes a command of this session is checked against: its own, or else the ones last issued
    // to the account (a session opened to resume an upload sends no start command and keeps the
    // codes of the session before it).
    std::optional<CommandCodes> codesFor(const Session& session) const;

private:
    struct Entry {
        Session session;
        std::chrono::steady_clock::time_point lastSeen;
    };
    void dropExpired(std::chrono::steady_clock::time_point now);

    const std::chrono::seconds ttl_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> sessions_;
    std::map<std::int64_t, CommandCodes> accountCodes_;
};

}  // namespace devserver
