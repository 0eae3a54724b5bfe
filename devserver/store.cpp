/*
 * Keeps accounts, devices, folders, shares, files, settings and builds in one SQLite database. The
 * operations take mutex_ and run short-lived Statement objects on the single connection, while
 * exec and folderOwner take no lock and rely on the caller. The mutex is not recursive, so a
 * method holding it must not call another one that locks. Holding it also ties
 * sqlite3_last_insert_rowid and sqlite3_changes to the statement just run. Failures of SQL and
 * broken preconditions surface as StoreError.
 */
#include "devserver/store.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <semaphore>
#include <thread>

namespace devserver {

namespace {
// Argon2id at the interactive operation count with 19 MiB of memory: a standard setting that
// keeps a login well inside the service's memory budget (the interactive memory limit alone
// is 64 MiB).
constexpr unsigned long long passwordOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr std::size_t passwordMemory = 19u * 1024u * 1024u;
}  // namespace

// One prepared statement; every value is a bound parameter.
class Store::Statement {
public:
    // With -1 as length SQLite reads the SQL up to its terminating zero. If this throws, the
    // destructor does not run, but a failed prepare leaves no statement to finalise.
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw StoreError(std::string("database: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // Indexes start at 1, matching ?1 in the SQL. SQLITE_TRANSIENT makes SQLite take its own copy,
    // so a temporary string may be gone before step() runs.
    Statement& bind(int index, const std::string& value) {
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // true while a row is available
    bool step() {
        // An INSERT, UPDATE or DELETE here returns no rows, so one call runs it to the end and
        // gives false. Constraint violations and lock timeouts arrive as other codes and become
        // exceptions.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StoreError(std::string("database: ") + sqlite3_errmsg(db_));
    }
    // Columns count from 0, unlike the bound parameters, which count from 1.
    std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) {
        // The text must be fetched before its byte count, because fetching may convert the value
        // and change its length. A NULL column gives a null pointer and is returned as an empty
        // string.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return data ? std::string(data,
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }

private:
    // Borrowed from the Store and used here for error messages; the statement handle is what this
    // class owns.
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

Store::Store(const std::string& dataDir) {
    // A repeated call returns 1, so only a negative result is a failure. It comes first because
    // the password functions depend on an initialised library.
    if (sodium_init() < 0) throw StoreError("libsodium cannot be initialised");
    namespace fs = std::filesystem;
    fs::create_directories(dataDir);
    // Private also when an earlier run or another tool made the folder with the default umask.
    fs::permissions(dataDir, fs::perms::owner_all, fs::perm_options::replace);
    const std::string path = (fs::path(dataDir) / "velmora.db").string();
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open normally still yields a handle, which carries the message and has to be
        // closed. The text is copied before the close, and the handle is released here because a
        // throwing constructor never reaches ~Store.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError("cannot open " + path + ": " + message);
    }
    // SQLite gives its -wal and -shm files the database's permissions.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        // The -wal and -shm files are often absent, so the error is collected here instead of
        // being thrown.
        std::error_code absent;
        fs::permissions(path + suffix, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, absent);
    }
    // Another process may hold the write lock; SQLite then retries for up to 10,000 ms before a
    // statement fails as busy. It is set before the statements below, as they can meet such a lock
    // too.
    sqlite3_busy_timeout(db_, 10000);
    exec("PRAGMA journal_mode=WAL");
    // SQLite keeps this switch per connection, not in the database file, so it has to be set at
    // every open. Without it the REFERENCES clauses below might not be enforced.
    exec("PRAGMA foreign_keys=ON");
    exec(
        "CREATE TABLE IF NOT EXISTS accounts(id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE "
        "COLLATE NOCASE,"
        " pwhash TEXT NOT NULL)");
    exec(
        "CREATE TABLE IF NOT EXISTS devices(device_id TEXT PRIMARY KEY, account INTEGER NOT NULL "
        "REFERENCES accounts(id),"
        " description TEXT NOT NULL, app TEXT, computer TEXT, client_tag TEXT)");
    // The parent column has no foreign key because 0 means top level and matches no folder row;
    // addFolder checks other parents itself.
    exec(
        "CREATE TABLE IF NOT EXISTS folders(id INTEGER PRIMARY KEY, account INTEGER NOT NULL "
        "REFERENCES accounts(id),"
        " parent INTEGER NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL)");
    // The combined key allows one row per folder and account, and the upsert in share() needs it
    // as its conflict target.
    exec(
        "CREATE TABLE IF NOT EXISTS shares(folder INTEGER NOT NULL REFERENCES folders(id),"
        " account INTEGER NOT NULL REFERENCES accounts(id), read_only INTEGER NOT NULL, PRIMARY "
        "KEY(folder, account))");
    exec(
        "CREATE TABLE IF NOT EXISTS files(id INTEGER PRIMARY KEY, uploader INTEGER NOT NULL, "
        "folder INTEGER NOT NULL,"
        " name TEXT NOT NULL, size INTEGER NOT NULL, sha256 TEXT NOT NULL, stored_name TEXT NOT "
        "NULL)");
    exec("CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS builds(number INTEGER PRIMARY KEY, installer TEXT NOT NULL)");
    exec(
        "CREATE TABLE IF NOT EXISTS build_entries(build INTEGER NOT NULL, position INTEGER NOT "
        "NULL,"
        " kind TEXT NOT NULL, text TEXT NOT NULL)");
}

// The close succeeds only when no statement is left open, which holds because each Statement is a
// local of the method that uses it.
Store::~Store() { sqlite3_close(db_); }

void Store::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message buffer belongs to SQLite, so it is copied before being freed.
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("database: " + message);
    }
}

std::int64_t Store::addAccount(const std::string& email, const std::string& password) {
    char hash[crypto_pwhash_STRBYTES];
    // Hashing comes before the lock so that its deliberate slowness does not hold up other
    // threads. The resulting string contains the salt and the cost parameters, so nothing else has
    // to be stored for verification.
    if (crypto_pwhash_str(hash, password.data(), password.size(), passwordOps, passwordMemory) != 0)
        throw StoreError("password hashing ran out of memory");
    std::lock_guard lock(mutex_);
    // IMMEDIATE takes the write lock at once, so no other process can add the same e-mail between
    // the SELECT and the INSERT. It stands outside the try block because a failed BEGIN leaves
    // nothing to roll back.
    exec("BEGIN IMMEDIATE");
    try {
        Statement existing(db_, "SELECT id FROM accounts WHERE email = ?1");
        if (existing.bind(1, email).step())
            throw StoreError("the account " + email + " exists already");
        Statement insert(db_, "INSERT INTO accounts(email, pwhash) VALUES(?1, ?2)");
        insert.bind(1, email).bind(2, std::string(hash)).step();
        const std::int64_t account = sqlite3_last_insert_rowid(db_);
        Statement folder(db_,
                         "INSERT INTO folders(account, parent, name, type) VALUES(?1, 0, ?2, ?3)");
        folder.bind(1, account)
            .bind(2, std::string("Bandeja de Entrada"))
            .bind(3, std::string("1"))
            .step();
        Statement trash(db_,
                        "INSERT INTO folders(account, parent, name, type) VALUES(?1, 0, ?2, ?3)");
        trash.bind(1, account).bind(2, std::string("Trash")).bind(3, std::string("0")).step();
        exec("COMMIT");
        return account;
    } catch (...) {
        // Unwinding has already finalised the statements of the try block. The rollback makes sure
        // that no account is left without its inbox or its trash folder.
        exec("ROLLBACK");
        throw;
    }
}

std::optional<std::int64_t> Store::accountByEmail(const std::string& email) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT id FROM accounts WHERE email = ?1");
    if (s.bind(1, email).step()) return s.integer(0);
    return std::nullopt;
}

std::string Store::accountEmail(std::int64_t account) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT email FROM accounts WHERE id = ?1");
    // An unknown id gives an empty string, not an exception.
    return s.bind(1, account).step() ? s.text(0) : std::string();
}

std::optional<std::int64_t> Store::checkPassword(const std::string& email,
                                                 const std::string& password) {
    std::optional<std::int64_t> id;
    std::string hash;
    {
        // The lock covers only this lookup; id and hash are copied out so that the block can end
        // before the slow part.
        std::lock_guard lock(mutex_);
        Statement s(db_, "SELECT id, pwhash FROM accounts WHERE email = ?1");
        if (s.bind(1, email).step()) {
            id = s.integer(0);
            hash = s.text(1);
        }
    }
    // Outside the lock: the hash takes a noticeable time on purpose. A few at a time, each with its
    // 19 MiB, however many requests arrive together.
    static std::counting_semaphore<8> hashing(
        std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    // The slot count follows the processor count within 2 to 8: an unknown count (0) gives 2, 4
    // gives 4 and 64 gives 8. With the settings above that is at most 8 x 19 = 152 MiB for logins.
    // Nothing between acquire and release may return early or throw, or the slot would be lost for
    // the life of the process.
    hashing.acquire();
    bool match = false;
    if (id) {
        // Salt and cost are read from the stored string, so existing hashes keep working if the
        // constants above change. The timing match with unknown e-mails, however, holds only while
        // both use the same parameters.
        match = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    } else {
        // An unknown e-mail costs the same hash as a known one (verifying a stored hash is hashing
        // the password with that hash's parameters), so the answer time does not tell which
        // e-mails have an account.
        char discarded[crypto_pwhash_STRBYTES];
        // The result does not matter, since match stays false whether or not the hash could be
        // computed.
        [[maybe_unused]] const int ignored = crypto_pwhash_str(
            discarded, password.data(), password.size(), passwordOps, passwordMemory);
    }
    hashing.release();
    if (!match) return std::nullopt;
    return id;
}

// The WHERE clause of the upsert decides whether an existing device may change. Suppose a device
// belongs to account 5 with description A: account 5 may register it with description B, account 7
// may take it over by sending A, but account 7 sending B changes no row and gets false.
bool Store::linkDevice(const std::string& deviceId, std::int64_t account,
                       const std::string& description, const std::string& app,
                       const std::string& computer, const std::string& clientTag) {
    std::lock_guard lock(mutex_);
    Statement s(
        db_,
        "INSERT INTO devices(device_id, account, description, app, computer, client_tag)"
        " VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(device_id) DO UPDATE SET account = "
        "excluded.account,"
        " description = excluded.description, app = excluded.app, computer = excluded.computer,"
        " client_tag = excluded.client_tag"
        " WHERE devices.account = excluded.account OR devices.description = excluded.description");
    s.bind(1, deviceId)
        .bind(2, account)
        .bind(3, description)
        .bind(4, app)
        .bind(5, computer)
        .bind(6, clientTag)
        .step();
    // One row counts as changed after an insert or a permitted update, none when the WHERE clause
    // held the update back.
    return sqlite3_changes(db_) > 0;
}

std::optional<Device> Store::device(const std::string& deviceId) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT account, description FROM devices WHERE device_id = ?1");
    if (!s.bind(1, deviceId).step()) return std::nullopt;
    return Device{s.integer(0), s.text(1)};
}

// Takes no lock, as its callers already hold mutex_; locking here would deadlock.
std::optional<std::int64_t> Store::folderOwner(std::int64_t folder) {
    Statement s(db_, "SELECT account FROM folders WHERE id = ?1");
    if (s.bind(1, folder).step()) return s.integer(0);
    return std::nullopt;
}

std::int64_t Store::addFolder(std::int64_t account, const std::string& name, std::int64_t parent,
                              const std::string& type) {
    std::lock_guard lock(mutex_);
    // An unknown parent yields an empty optional, which equals no account id, so it is refused the
    // same way as a foreign folder. Parent 0 skips the check.
    if (parent != 0 && folderOwner(parent) != account)
        throw StoreError("the parent folder " + std::to_string(parent) +
                         " is not a folder of this account");
    Statement s(db_, "INSERT INTO folders(account, parent, name, type) VALUES(?1, ?2, ?3, ?4)");
    s.bind(1, account).bind(2, parent).bind(3, name).bind(4, type).step();
    return sqlite3_last_insert_rowid(db_);
}

std::vector<Folder> Store::ownFolders(std::int64_t account) {
    std::lock_guard lock(mutex_);
    // A parent always exists before its subfolders, so id order lists parents first.
    Statement s(db_, "SELECT id, parent, name, type FROM folders WHERE account = ?1 ORDER BY id");
    s.bind(1, account);
    std::vector<Folder> out;
    while (s.step()) out.push_back(Folder{s.integer(0), s.integer(1), s.text(2), s.text(3)});
    return out;
}

// Walks down from each directly shared folder, breadth first. If folders 10 and 12 are both shared
// and 12 lies inside 10, the walk from 10 already lists 12, and its turn as a root is skipped.
std::vector<SharedFolder> Store::sharedFolders(std::int64_t account) {
    std::lock_guard lock(mutex_);
    Statement roots(
        db_,
        "SELECT f.id, f.name, f.type, s.read_only FROM shares s JOIN folders f ON f.id = s.folder"
        " WHERE s.account = ?1 AND f.account <> ?1 ORDER BY f.id");
    roots.bind(1, account);
    std::vector<SharedFolder> out;
    // Only the keys matter; it serves as the set of folder ids already written to the result,
    // across all roots.
    std::map<std::int64_t, bool> listed;
    std::vector<SharedFolder> found;
    while (roots.step())
        found.push_back(SharedFolder{Folder{roots.integer(0), 0, roots.text(1), roots.text(2)},
                                     roots.integer(3) == 0});
    for (const SharedFolder& root : found) {
        if (listed.count(root.folder.id)) continue;
        // The shared folder, then its subfolders level by level (parents before children).
        std::vector<SharedFolder> level{root};
        while (!level.empty()) {
            std::vector<SharedFolder> next;
            for (const SharedFolder& item : level) {
                // This check also ends the walk if parent links ever form a loop, since a folder
                // met again adds no children.
                if (listed.count(item.folder.id)) continue;
                listed[item.folder.id] = true;
                out.push_back(item);
                // Subfolders are selected by parent alone and inherit the writable flag of the
                // root they were reached from.
                Statement children(
                    db_, "SELECT id, name, type FROM folders WHERE parent = ?1 ORDER BY id");
                children.bind(1, item.folder.id);
                while (children.step())
                    next.push_back(SharedFolder{Folder{children.integer(0), item.folder.id,
                                                       children.text(1), children.text(2)},
                                                item.writable});
            }
            level = std::move(next);
        }
    }
    return out;
}

std::int64_t Store::inbox(std::int64_t account) {
    std::lock_guard lock(mutex_);
    // With several folders of type 1 the lowest id wins, so the choice stays the same from call to
    // call.
    Statement s(db_,
                "SELECT id FROM folders WHERE account = ?1 AND type = '1' ORDER BY id LIMIT 1");
    if (!s.bind(1, account).step()) throw StoreError("the account has no inbox");
    return s.integer(0);
}

// Ownership is settled first and needs no share row. Otherwise the walk goes upwards: with 30
// inside 20 inside 10, where 10 is shared read-only and 20 writable, a query for 30 stops at 20
// and answers Writable. An unknown folder has neither a share nor a parent row and ends as None.
FolderAccess Store::access(std::int64_t account, std::int64_t folder) {
    std::lock_guard lock(mutex_);
    if (folderOwner(folder) == account) return FolderAccess::Writable;
    // The nearest shared ancestor (or the folder itself) decides.
    std::int64_t current = folder;
    // The walk normally ends at parent 0. The limit of 256 levels keeps a loop in the parent links
    // from running forever while the mutex is held; a share further up than that is not found.
    for (int depth = 0; current != 0 && depth < 256; ++depth) {
        Statement share(db_, "SELECT read_only FROM shares WHERE folder = ?1 AND account = ?2");
        if (share.bind(1, current).bind(2, account).step())
            return share.integer(0) ? FolderAccess::ReadOnly : FolderAccess::Writable;
        Statement parent(db_, "SELECT parent FROM folders WHERE id = ?1");
        if (!parent.bind(1, current).step()) return FolderAccess::None;
        current = parent.integer(0);
    }
    return FolderAccess::None;
}

void Store::share(std::int64_t owner, std::int64_t folder, std::int64_t with, bool readOnly) {
    std::lock_guard lock(mutex_);
    // An unknown folder is refused here too, because its empty owner equals no account id.
    if (folderOwner(folder) != owner)
        throw StoreError("the folder " + std::to_string(folder) + " is not a folder of the owner");
    if (owner == with) throw StoreError("a folder cannot be shared with its owner");
    // Sharing again with the same account only replaces the read-only flag. An account id that
    // does not exist breaks the foreign key, so step() throws.
    Statement s(db_,
                "INSERT INTO shares(folder, account, read_only) VALUES(?1, ?2, ?3)"
                " ON CONFLICT(folder, account) DO UPDATE SET read_only = excluded.read_only");
    s.bind(1, folder).bind(2, with).bind(3, std::int64_t(readOnly ? 1 : 0)).step();
}

// Records the values as given: the files table has no foreign keys and no unique name, so a second
// file of the same name in a folder gets its own row. Whether the uploader may write to the folder
// is answered by access(), not here.
std::int64_t Store::addFile(std::int64_t uploader, std::int64_t folder, const std::string& name,
                            std::int64_t size, const std::string& sha256,
                            const std::string& storedName) {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "INSERT INTO files(uploader, folder, name, size, sha256, stored_name) VALUES(?1, "
                "?2, ?3, ?4, ?5, ?6)");
    s.bind(1, uploader)
        .bind(2, folder)
        .bind(3, name)
        .bind(4, size)
        .bind(5, sha256)
        .bind(6, storedName)
        .step();
    return sqlite3_last_insert_rowid(db_);
}

// The recursive query starts with owned and shared folders and keeps adding their children. UNION
// drops ids already found, so a folder reached twice counts once and even a loop of parents comes
// to an end. Files the account uploaded are included wherever they lie.
std::vector<FileRow> Store::listFiles(std::int64_t account) {
    std::lock_guard lock(mutex_);
    // The account's own folders, the folders shared with it and everything below those, and
    // whatever the account uploaded.
    Statement s(db_,
                "WITH RECURSIVE visible(id) AS ("
                " SELECT id FROM folders WHERE account = ?1"
                " UNION SELECT folder FROM shares WHERE account = ?1"
                " UNION SELECT fo.id FROM folders fo JOIN visible v ON fo.parent = v.id)"
                " SELECT fi.folder, fi.name, fi.size, fi.sha256, fi.stored_name FROM files fi"
                " WHERE fi.folder IN (SELECT id FROM visible) OR fi.uploader = ?1 ORDER BY fi.id");
    s.bind(1, account);
    std::vector<FileRow> out;
    while (s.step())
        out.push_back(FileRow{s.integer(0), s.text(1), s.integer(2), s.text(3), s.text(4)});
    return out;
}

void Store::setSetting(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "INSERT INTO settings(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET "
                "value = excluded.value");
    s.bind(1, key).bind(2, value).step();
}

// A key that was never set and one set to an empty value both read as an empty string.
std::string Store::setting(const std::string& key) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT value FROM settings WHERE key = ?1");
    return s.bind(1, key).step() ? s.text(0) : std::string();
}

// Replaces a build as a whole: old entries go, the installer name is inserted or updated, and the
// new entries are written. The single transaction keeps a reader in another process from seeing
// the build half replaced.
void Store::putBuild(const Build& build) {
    std::lock_guard lock(mutex_);
    exec("BEGIN IMMEDIATE");
    try {
        Statement del(db_, "DELETE FROM build_entries WHERE build = ?1");
        del.bind(1, std::int64_t(build.number)).step();
        Statement put(db_,
                      "INSERT INTO builds(number, installer) VALUES(?1, ?2)"
                      " ON CONFLICT(number) DO UPDATE SET installer = excluded.installer");
        put.bind(1, std::int64_t(build.number)).bind(2, build.installerName).step();
        // Positions restart at 0 for each build, so three entries get 0, 1 and 2, and builds()
        // returns them in the order given here.
        std::int64_t position = 0;
        for (const BuildEntry& entry : build.entries) {
            Statement add(
                db_,
                "INSERT INTO build_entries(build, position, kind, text) VALUES(?1, ?2, ?3, ?4)");
            add.bind(1, std::int64_t(build.number))
                .bind(2, position++)
                .bind(3, entry.kind)
                .bind(4, entry.text)
                .step();
        }
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
}

std::vector<Build> Store::builds() {
    std::lock_guard lock(mutex_);
    std::vector<Build> out;
    // Descending order puts the highest number first, and versionInfoDocument depends on that.
    // Entries are filled in by a second pass, so a build without any keeps an empty list.
    Statement s(db_, "SELECT number, installer FROM builds ORDER BY number DESC");
    while (s.step()) out.push_back(Build{static_cast<int>(s.integer(0)), s.text(1), {}});
    for (Build& build : out) {
        Statement e(db_, "SELECT kind, text FROM build_entries WHERE build = ?1 ORDER BY position");
        e.bind(1, std::int64_t(build.number));
        while (e.step()) build.entries.push_back(BuildEntry{e.text(0), e.text(1)});
    }
    return out;
}

}  // namespace devserver
