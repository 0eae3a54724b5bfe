// Persistent state of the reference service: one SQLite database (WAL) in the data folder.
// Every operation is safe to call from several threads; admin commands may use the same
// database from another process while the service runs.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace devserver {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Folder {
    std::int64_t id = 0;
    std::int64_t parent = 0;  // 0 = top level
    std::string name;
    std::string type;  // "1" inbox, "4" special, else ordinary
};

struct SharedFolder {
    Folder folder;  // parent is 0 for the folder that was shared itself
    bool writable = true;
};

struct FileRow {
    std::int64_t folder = 0;
    std::string name;
    std::int64_t size = 0;
    std::string sha256;
    std::string storedName;
};

struct Device {
    std::int64_t account = 0;
    std::string description;  // the t2 text sent at registration
};

struct BuildEntry {
    std::string kind;  // "change", "add" or "fix"
    std::string text;
};

struct Build {
    int number = 0;
    std::string installerName;
    std::vector<BuildEntry> entries;
};

enum class FolderAccess { None, ReadOnly, Writable };

class Store {
public:
    explicit Store(const std::string& dataDir);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // A new account with its inbox (type "1") and a top-level "Trash". Throws when the e-mail is
    // taken.
    std::int64_t addAccount(const std::string& email, const std::string& password);
    std::optional<std::int64_t> accountByEmail(const std::string& email);
    std::string accountEmail(std::int64_t account);
    // The account id when the e-mail and password match.
    std::optional<std::int64_t> checkPassword(const std::string& email,
                                              const std::string& password);

    // Links a device identifier to an account; a new registration for the same account replaces
    // the old one. A device of another account moves only when the registration carries the
    // description stored for it (the machine itself proving it is the device); otherwise nothing
    // changes and the answer is false.
    bool linkDevice(const std::string& deviceId, std::int64_t account,
                    const std::string& description, const std::string& app,
                    const std::string& computer, const std::string& clientTag);
    std::optional<Device> device(const std::string& deviceId);

    // Throws when the parent is not a folder of the account.
    std::int64_t addFolder(std::int64_t account, const std::string& name, std::int64_t parent,
                           const std::string& type);
    std::vector<Folder> ownFolders(std::int64_t account);  // parents before children
    std::vector<SharedFolder> sharedFolders(
        std::int64_t account);  // shared roots and their subfolders
    std::int64_t inbox(std::int64_t account);
    FolderAccess access(std::int64_t account, std::int64_t folder);
    // Throws when the folder is not the owner's.
    void share(std::int64_t owner, std::int64_t folder, std::int64_t with, bool readOnly);

    std::int64_t addFile(std::int64_t uploader, std::int64_t folder, const std::string& name,
                         std::int64_t size, const std::string& sha256,
                         const std::string& storedName);
    // Files in the folders the account owns.
    std::vector<FileRow> listFiles(std::int64_t account);

    void setSetting(const std::string& key, const std::string& value);
    std::string setting(const std::string& key);

    void putBuild(const Build& build);
    std::vector<Build> builds();  // newest first

private:
    class Statement;
    std::optional<std::int64_t> folderOwner(std::int64_t folder);
    void exec(const char* sql);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace devserver
