// The registry on SQLite.
//
// Schema (registry.db, WAL journal, shared by every process of the machine):
//   keys(id INTEGER PRIMARY KEY,  -- 1..4 are the predefined roots; never used twice
//        parent INTEGER,          -- 0 for a root
//        name BLOB,               -- cp1252 bytes as first written
//        folded BLOB,             -- the name folded to lower case; unique among siblings
//        UNIQUE(parent, folded))  -- also the index that lists a key's subkeys in order
//   vals(key INTEGER,             -- keys.id
//        name BLOB, folded BLOB,  -- "" is the default value
//        type INTEGER,            -- REG_* number
//        data BLOB,
//        PRIMARY KEY(key, folded))
//   lastkey(id INTEGER)           -- one row: the highest key id ever given out
// Every statement binds its parameters; names never become SQL text.
//
// Locking: reads are single statements outside any transaction, which WAL lets run beside a
// writer in another process. Every change runs in one BEGIN IMMEDIATE transaction, so a writer
// waits (busy timeout, bounded by the wait limit) for another one instead of failing midway.
// Opening a registry whose schema is there takes no write lock at all.
#include "platform/registry.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/codepage.h"
#include "platform/failure_text.h"
#include "platform/machine.h"
#include "platform/machine_internal.h"

namespace platform {

namespace {

// A snapshot of one key's subkey names or values, valid while the stamp it was read under is
// the registry's current one.
struct Stamp {
    int64_t connection = -1;  // which opening of the database
    int64_t dataVersion = 0;  // PRAGMA data_version: moves when another connection commits
    int64_t ownChanges = 0;   // sqlite3_total_changes64: moves when this one changes rows
    bool operator==(const Stamp&) const = default;
};

struct ValueRow {
    std::string name;
    DWORD type = 0;
    std::string data;
};

}  // namespace

struct RegistryKey {
    int64_t id;
    bool predefined;
    size_t depth;  // levels below the root
    Stamp keysStamp, valuesStamp;
    std::vector<std::string> keyNames;
    std::vector<ValueRow> values;
};

namespace {

RegistryKey rootClasses{1, true, 0, {}, {}, {}, {}}, rootCurrentUser{2, true, 0, {}, {}, {}, {}},
    rootLocalMachine{3, true, 0, {}, {}, {}, {}}, rootUsers{4, true, 0, {}, {}, {}, {}};

constexpr size_t kMaxKeyNameLength = 255;  // as on Windows
constexpr DWORD kDefaultWaitMs = 10000;    // far above any one change; a stuck writer shows

// The cause of the last failing call on this thread, as GetLastError keeps it per thread (a
// FailureText, so that a library that holds this can still be unloaded).
struct LastFailure {
    LONG code = ERROR_SUCCESS;
    FailureText detail;
};
thread_local LastFailure lastFailure;

LONG Failure(LONG code, std::string_view detail) {
    lastFailure.code = code;
    lastFailure.detail.Set(detail);
    return code;
}

std::string Seconds(DWORD milliseconds) {
    std::string text = std::to_string(milliseconds / 1000);
    if (milliseconds % 1000) text += "." + std::to_string(milliseconds % 1000 / 100);
    return text + " s";
}

// The result for a failed SQLite call; `otherwise` for errors that are neither lock, damage
// nor memory (I/O, permissions, a full disk).
LONG FromSqlite(sqlite3* db, int rc, LONG otherwise) {
    std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Failure(ERROR_BUSY, "another process held the write lock for more than " +
                                           Seconds(RegistryWaitLimit()));
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return Failure(ERROR_BADDB, detail);
        case SQLITE_NOMEM:
            return Failure(ERROR_NOT_ENOUGH_MEMORY, detail);
        case SQLITE_CANTOPEN:
            return Failure(ERROR_CANTOPEN, detail);
        default:
            return Failure(otherwise, detail);
    }
}

bool IsBusy(int rc) {
    return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
}

class Database {
  public:
    std::mutex mutex;  // one statement at a time on the process's one connection
    std::atomic<DWORD> waitLimitMs = kDefaultWaitMs;

    // A module that carries its own copy of the platform layer (a component library, the mixer
    // library) closes its connection when it is unloaded.
    ~Database() { close(); }

    // The connection, opened on first use; null with the failure's result in `error`.
    sqlite3* get(LONG& error) {
        if (db_ && openedRoot_ == MachineRoot()) return db_;
        close();
        if (EnsureMachineRoot() != 0) {
            error = Failure(ERROR_CANTOPEN, "cannot set up the machine root " + MachineRoot());
            return nullptr;
        }
        std::string root = MachineRoot();
        int rc = sqlite3_open_v2((root + "/registry.db").c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            error = FromSqlite(db_, rc, ERROR_CANTOPEN);
            close();
            return nullptr;
        }
        if ((error = setUp()) != ERROR_SUCCESS) {
            close();
            return nullptr;
        }
        openedRoot_ = root;
        ++connection_;
        return db_;
    }

    void close() {
        inSnapshot_ = false;
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        statements_.clear();
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
        openedRoot_.clear();
    }

    // The registry's state now, for the enumeration snapshots.
    Stamp stamp() {
        Stamp s;
        s.connection = connection_;
        int rc = SQLITE_OK;
        sqlite3_stmt* stmt = prepared("PRAGMA data_version", rc);
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            s.dataVersion = sqlite3_column_int64(stmt, 0);
        else
            s.connection = -1;  // matches no snapshot
        if (stmt) sqlite3_reset(stmt);
        s.ownChanges = sqlite3_total_changes64(db_);
        return s;
    }

    std::set<RegistryKey*> openKeys;  // handles given out and not closed yet

    // While a RegistryReadScope lives, reads run in one read transaction: one snapshot and one
    // lock for all of them, instead of a lock taken and dropped by every statement. A change
    // ends that transaction first (a write cannot start inside it); the next read begins a new
    // one.
    int readScopes = 0;
    void enterSnapshot() {
        if (readScopes > 0 && !inSnapshot_ && db_ && sqlite3_get_autocommit(db_))
            inSnapshot_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    void leaveSnapshot() {
        if (!inSnapshot_) return;
        inSnapshot_ = false;
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

    // The prepared form of `sql`, made once per connection: a walk over a large tree runs the
    // same few statements for every key, and preparing them would cost more than running them.
    // Null with the result code in `rc` when it does not prepare.
    sqlite3_stmt* prepared(const char* sql, int& rc) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) {
            rc = SQLITE_OK;
            return it->second;
        }
        sqlite3_stmt* stmt = nullptr;
        rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) return nullptr;
        statements_.emplace(sql, stmt);
        return stmt;
    }

  private:
    bool inSnapshot_ = false;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    // Runs `sql`, retrying while another process holds the lock it needs, until the wait
    // limit has passed: SQLite may answer BUSY before its timeout (WAL recovery, a change of
    // journal mode), so the timeout alone does not bound the wait.
    int execWaiting(const std::string& sql) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
        for (;;) {
            int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
            if (!IsBusy(rc)) return rc;
            if (sqlite3_get_autocommit(db_) == 0)
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            if (std::chrono::steady_clock::now() >= deadline) return rc;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // One integer the query answers; -1 with `rc` set when it fails.
    int64_t scalar(const char* sql, int& rc) {
        sqlite3_stmt* stmt = nullptr;
        rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
        int64_t value = -1;
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                value = sqlite3_column_int64(stmt, 0);
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(stmt);
        return value;
    }

    // Reads whether the registry is set up; only a new one is written to.
    LONG setUp() {
        sqlite3_busy_timeout(db_, static_cast<int>(waitLimitMs));
        sqlite3_extended_result_codes(db_, 1);
        int rc = SQLITE_OK;
        int64_t wal = scalar("SELECT journal_mode = 'wal' FROM pragma_journal_mode", rc);
        if (rc == SQLITE_OK && wal != 1) rc = execWaiting("PRAGMA journal_mode=WAL");
        if (rc != SQLITE_OK && rc != SQLITE_DONE) return FromSqlite(db_, rc, ERROR_CANTOPEN);
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        int64_t tables = scalar(
            "SELECT count(*) FROM sqlite_master WHERE type='table'"
            " AND name IN ('keys','vals','lastkey')",
            rc);
        if (rc != SQLITE_OK) return FromSqlite(db_, rc, ERROR_CANTREAD);
        // The schema is made in one transaction, so its tables mean a registry set up. A
        // registry made before `lastkey` existed gets it here, once, with the highest id there.
        if (tables == 3) return ERROR_SUCCESS;
        const char* schema =
            "BEGIN IMMEDIATE;"
            "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,"
            " name BLOB NOT NULL, folded BLOB NOT NULL, UNIQUE(parent, folded));"
            "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name BLOB NOT NULL,"
            " folded BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
            " PRIMARY KEY(key, folded));"
            "INSERT OR IGNORE INTO keys VALUES(1, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root');"
            "INSERT OR IGNORE INTO keys VALUES(2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user');"
            "INSERT OR IGNORE INTO keys VALUES(3, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');"
            "INSERT OR IGNORE INTO keys VALUES(4, 0, 'HKEY_USERS', 'hkey_users');"
            "CREATE TABLE IF NOT EXISTS lastkey(id INTEGER NOT NULL);"
            "INSERT INTO lastkey SELECT (SELECT max(id) FROM keys)"
            " WHERE NOT EXISTS (SELECT 1 FROM lastkey);"
            "COMMIT;";
        rc = execWaiting(schema);
        if (rc != SQLITE_OK) {
            LONG error = FromSqlite(db_, rc, ERROR_CANTWRITE);
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            // An older registry that cannot take the table now (read only, or busy) still
            // reads; making a key fails until a connection has added it.
            if (tables == 2 && error != ERROR_BADDB) return ERROR_SUCCESS;
            return error;
        }
        return ERROR_SUCCESS;
    }

    sqlite3* db_ = nullptr;
    std::string openedRoot_;
    int64_t connection_ = 0;
};

Database& Db() {
    static Database database;  // process-wide: the one connection to the machine's registry
    return database;
}

// A prepared statement with bound parameters, reset for its next use on scope exit. No two
// Statements of the same text may be alive at once.
// A blob (or text) column's bytes; empty for NULL.
std::string ColumnBytes(sqlite3_stmt* stmt, int col) {
    const void* p = sqlite3_column_blob(stmt, col);
    int n = sqlite3_column_bytes(stmt, col);
    return p ? std::string(static_cast<const char*>(p), n) : std::string();
}

class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) { stmt_ = Db().prepared(sql, prepareRc_); }
    ~Statement() {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, int64_t v) {
        if (stmt_) sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bind(int i, std::string_view bytes) {
        if (stmt_)
            sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(int i, const BYTE* data, DWORD size) {
        if (stmt_)
            sqlite3_bind_blob(stmt_, i, data ? data : reinterpret_cast<const BYTE*>(""),
                              static_cast<int>(size), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return stmt_ ? sqlite3_step(stmt_) : prepareRc_; }
    int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    std::string blob(int col) { return ColumnBytes(stmt_, col); }
    // The result for a step that gave `rc` (neither ROW nor DONE).
    LONG failure(int rc, LONG otherwise) { return FromSqlite(db_, rc, otherwise); }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int prepareRc_ = SQLITE_OK;
};

// BEGIN IMMEDIATE ... COMMIT around one change; rolled back unless committed.
class Transaction {
  public:
    explicit Transaction(sqlite3* db) : db_(db) {
        Db().leaveSnapshot();
        int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        begun_ = rc == SQLITE_OK;
        if (!begun_) error_ = FromSqlite(db_, rc, ERROR_CANTWRITE);
    }
    ~Transaction() {
        if (begun_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // ERROR_SUCCESS, or why the write lock could not be had.
    LONG error() const { return error_; }
    LONG commit() {
        if (!begun_) return error_;
        begun_ = false;
        int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return ERROR_SUCCESS;
        LONG error = FromSqlite(db_, rc, ERROR_CANTWRITE);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }

  private:
    sqlite3* db_;
    bool begun_ = false;
    LONG error_ = ERROR_SUCCESS;
};

std::vector<std::string> SplitKeyPath(const char* subKey) {
    std::vector<std::string> parts;
    if (!subKey) return parts;
    std::string_view path(subKey);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

LONG CheckDepth(HKEY parent, size_t levels) {
    if (parent->depth + levels <= REG_MAX_KEY_DEPTH) return ERROR_SUCCESS;
    return Failure(ERROR_BADKEY, std::to_string(parent->depth + levels) +
                                     " levels below the root, more than " +
                                     std::to_string(REG_MAX_KEY_DEPTH));
}

// ERROR_SUCCESS when the key exists, ERROR_KEY_DELETED when not, or the database's failure.
LONG KeyExists(sqlite3* db, int64_t id) {
    Statement s(db, "SELECT 1 FROM keys WHERE id=?");
    s.bind(1, id);
    int rc = s.step();
    if (rc == SQLITE_ROW) return ERROR_SUCCESS;
    if (rc == SQLITE_DONE) return Failure(ERROR_KEY_DELETED, "");
    return s.failure(rc, ERROR_CANTREAD);
}

// The child's id in `child`: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or the database's failure.
LONG FindChild(sqlite3* db, int64_t parent, const std::string& name, int64_t& child) {
    Statement s(db, "SELECT id FROM keys WHERE parent=? AND folded=?");
    s.bind(1, parent).bind(2, FoldCase(name));
    int rc = s.step();
    if (rc == SQLITE_ROW) {
        child = s.integer(0);
        return ERROR_SUCCESS;
    }
    if (rc == SQLITE_DONE) return Failure(ERROR_FILE_NOT_FOUND, "");
    return s.failure(rc, ERROR_CANTREAD);
}

// Follows `parts` down from the key `id`, leaving `id` at the last one.
LONG WalkKeyPath(sqlite3* db, const std::vector<std::string>& parts, int64_t& id) {
    for (const std::string& part : parts)
        if (LONG rc = FindChild(db, id, part, id); rc != ERROR_SUCCESS) return rc;
    return ERROR_SUCCESS;
}

// A root or a handle given out and not closed yet: only such a handle may be looked into.
bool IsOpenHandle(HKEY key) {
    return key && (RootName(key) || Db().openKeys.count(key));
}

// Checks a handle given by a caller; the key it names must still exist.
LONG CheckKey(sqlite3* db, HKEY key) {
    if (!IsOpenHandle(key)) return Failure(ERROR_INVALID_HANDLE, "");
    return KeyExists(db, key->id);
}

HKEY NewHandle(int64_t id, size_t depth) {
    auto* key = new RegistryKey{id, false, depth, {}, {}, {}, {}};
    Db().openKeys.insert(key);
    return key;
}

bool ValidAccess(REGSAM access) {
    return (access & ~0xF003Fu & ~0x300u) == 0;
}

// The lock and the connection every call starts with.
struct Session {
    std::lock_guard<std::mutex> lock{Db().mutex};
    LONG error = ERROR_SUCCESS;
    sqlite3* db = Db().get(error);
    Session() {
        if (db) Db().enterSnapshot();
    }
};

}  // namespace

const HKEY HKEY_CLASSES_ROOT = &rootClasses;
const HKEY HKEY_CURRENT_USER = &rootCurrentUser;
const HKEY HKEY_LOCAL_MACHINE = &rootLocalMachine;
const HKEY HKEY_USERS = &rootUsers;

namespace detail {
void MachineRootChanged() {
    std::lock_guard lock(Db().mutex);
    Db().close();
}
}  // namespace detail

const char* RootName(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS) return "HKEY_USERS";
    return nullptr;
}

std::string RegistryErrorMessage(LONG result) {
    const char* text;
    switch (result) {
        case ERROR_SUCCESS:
            return "success";
        case ERROR_FILE_NOT_FOUND:
            text = "not found";
            break;
        case ERROR_BUSY:
            text = "registry busy";
            break;
        case ERROR_BADDB:
            text = "registry damaged";
            break;
        case ERROR_BADKEY:
            text = "key path too deep";
            break;
        case ERROR_CANTOPEN:
            text = "cannot open the registry";
            break;
        case ERROR_CANTREAD:
            text = "cannot read the registry";
            break;
        case ERROR_CANTWRITE:
            text = "cannot write the registry";
            break;
        case ERROR_KEY_HAS_CHILDREN:
            text = "the key has subkeys";
            break;
        case ERROR_KEY_DELETED:
            text = "the key has been deleted";
            break;
        case ERROR_ACCESS_DENIED:
            text = "access denied";
            break;
        case ERROR_INVALID_HANDLE:
            text = "not an open key";
            break;
        case ERROR_INVALID_PARAMETER:
            text = "invalid parameter";
            break;
        case ERROR_MORE_DATA:
            text = "the buffer is too small";
            break;
        case ERROR_NO_MORE_ITEMS:
            text = "no more items";
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
            text = "out of memory";
            break;
        default:
            text = nullptr;
    }
    std::string message = text ? text : "error " + std::to_string(result);
    if (lastFailure.code == result && !lastFailure.detail.Empty())
        message += ": " + lastFailure.detail.Text();
    return message;
}

RegistryReadScope::RegistryReadScope() {
    std::lock_guard lock(Db().mutex);
    ++Db().readScopes;
}

RegistryReadScope::~RegistryReadScope() {
    std::lock_guard lock(Db().mutex);
    if (--Db().readScopes == 0) Db().leaveSnapshot();
}

void SetRegistryWaitLimit(DWORD milliseconds) {
    std::lock_guard lock(Db().mutex);
    Db().waitLimitMs = milliseconds;
    Db().close();  // the busy timeout is set when the connection opens
}

DWORD RegistryWaitLimit() {
    return Db().waitLimitMs;
}

LONG RegOpenKeyExA(HKEY parent, const char* subKey, DWORD, REGSAM access, HKEY* result) {
    if (!result || !ValidAccess(access)) return Failure(ERROR_INVALID_PARAMETER, "");
    *result = nullptr;
    Session session;
    if (!session.db) return session.error;
    sqlite3* db = session.db;
    if (LONG rc = CheckKey(db, parent); rc != ERROR_SUCCESS) return rc;
    std::vector<std::string> parts = SplitKeyPath(subKey);
    if (parts.empty() && parent->predefined) {
        *result = parent;
        return ERROR_SUCCESS;
    }
    if (LONG rc = CheckDepth(parent, parts.size()); rc != ERROR_SUCCESS) return rc;
    int64_t id = parent->id;
    if (LONG rc = WalkKeyPath(db, parts, id); rc != ERROR_SUCCESS) return rc;
    *result = NewHandle(id, parent->depth + parts.size());
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY parent, const char* subKey, DWORD, REGSAM access, HKEY* result,
                     DWORD* disposition) {
    if (!result || !ValidAccess(access)) return Failure(ERROR_INVALID_PARAMETER, "");
    *result = nullptr;
    std::vector<std::string> parts = SplitKeyPath(subKey);
    for (const std::string& part : parts)
        if (part.size() > kMaxKeyNameLength)
            return Failure(ERROR_INVALID_PARAMETER, "a key name longer than 255 characters");
    Session session;
    if (!session.db) return session.error;
    sqlite3* db = session.db;
    if (!IsOpenHandle(parent)) return Failure(ERROR_INVALID_HANDLE, "");
    if (LONG rc = CheckDepth(parent, parts.size()); rc != ERROR_SUCCESS) return rc;
    Transaction tx(db);
    if (tx.error() != ERROR_SUCCESS) return tx.error();
    if (LONG rc = CheckKey(db, parent); rc != ERROR_SUCCESS) return rc;
    if (parts.empty() && parent->predefined) {
        *result = parent;
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    int64_t id = parent->id;
    bool created = false;
    for (const std::string& part : parts) {
        int64_t child = 0;
        LONG rc = created ? ERROR_FILE_NOT_FOUND : FindChild(db, id, part, child);
        if (rc == ERROR_FILE_NOT_FOUND) {
            // Past every id ever given (not only past the highest one left): a handle still
            // open on a deleted key must never come to name a key made later.
            Statement insert(db,
                             "INSERT INTO keys(id, parent, name, folded) VALUES(1 + max("
                             "coalesce((SELECT max(id) FROM lastkey), 0),"
                             " coalesce((SELECT max(id) FROM keys), 0)), ?, ?, ?)");
            insert.bind(1, id).bind(2, part).bind(3, FoldCase(part));
            if (int step = insert.step(); step != SQLITE_DONE)
                return insert.failure(step, ERROR_CANTWRITE);
            child = sqlite3_last_insert_rowid(db);
            Statement last(db, "UPDATE lastkey SET id=?");
            last.bind(1, child);
            if (int step = last.step(); step != SQLITE_DONE)
                return last.failure(step, ERROR_CANTWRITE);
            created = true;
        } else if (rc != ERROR_SUCCESS) {
            return rc;
        }
        id = child;
    }
    if (LONG rc = tx.commit(); rc != ERROR_SUCCESS) return rc;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(id, parent->depth + parts.size());
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (!key) return Failure(ERROR_INVALID_HANDLE, "");
    if (RootName(key)) return ERROR_SUCCESS;
    std::lock_guard lock(Db().mutex);
    if (!Db().openKeys.erase(key)) return Failure(ERROR_INVALID_HANDLE, "");
    delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
    Session session;
    if (!session.db) return session.error;
    sqlite3* db = session.db;
    if (LONG rc = CheckKey(db, key); rc != ERROR_SUCCESS) return rc;
    Statement s(db, "SELECT type, data FROM vals WHERE key=? AND folded=?");
    s.bind(1, key->id).bind(2, FoldCase(name ? name : ""));
    int rc = s.step();
    if (rc == SQLITE_DONE) return Failure(ERROR_FILE_NOT_FOUND, "");
    if (rc != SQLITE_ROW) return s.failure(rc, ERROR_CANTREAD);
    std::string bytes = s.blob(1);
    if (type) *type = static_cast<DWORD>(s.integer(0));
    if (!data) {
        if (size) *size = static_cast<DWORD>(bytes.size());
        return ERROR_SUCCESS;
    }
    if (!size) return Failure(ERROR_INVALID_PARAMETER, "");
    DWORD capacity = *size;
    *size = static_cast<DWORD>(bytes.size());
    if (capacity < bytes.size()) return Failure(ERROR_MORE_DATA, "");
    std::copy(bytes.begin(), bytes.end(), data);
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size) return Failure(ERROR_INVALID_PARAMETER, "");
    std::string valueName = name ? name : "";
    Session session;
    if (!session.db) return session.error;
    sqlite3* db = session.db;
    Transaction tx(db);
    if (tx.error() != ERROR_SUCCESS) return tx.error();
    if (LONG rc = CheckKey(db, key); rc != ERROR_SUCCESS) return rc;
    // The first spelling of a name stays, as for keys.
    Statement s(db,
                "INSERT INTO vals(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?)"
                " ON CONFLICT(key, folded) DO UPDATE SET type=excluded.type, data=excluded.data");
    s.bind(1, key->id).bind(2, valueName).bind(3, FoldCase(valueName));
    s.bind(4, static_cast<int64_t>(type)).bindBlob(5, data, size);
    if (int rc = s.step(); rc != SQLITE_DONE) return s.failure(rc, ERROR_CANTWRITE);
    return tx.commit();
}

LONG RegDeleteValueA(HKEY key, const char* name) {
    Session session;
    if (!session.db) return session.error;
    sqlite3* db = session.db;
    Transaction tx(db);
    if (tx.error() != ERROR_SUCCESS) return tx.error();
    if (LONG rc = CheckKey(db, key); rc != ERROR_SUCCESS) return rc;
    Statement s(db, "DELETE FROM vals WHERE key=? AND folded=?");
    s.bind(1, key->id).bind(2, FoldCase(name ? name : ""));
    if (int rc = s.step(); rc != SQLITE_DONE) return s.failure(rc, ERROR_CANTWRITE);
    if (sqlite3_changes(db) == 0) return Failure(ERROR_FILE_NOT_FOUND, "");
    return tx.commit();
}

namespace {

// The first steps of both deletions: checks the handle and the path's depth, then opens the
// write transaction the deletion runs in (`tx`) and finds the key `parts` names below `parent`.
LONG FindKeyToDelete(sqlite3* db, std::optional<Transaction>& tx, HKEY parent,
                     const std::vector<std::string>& parts, int64_t& id) {
    if (!IsOpenHandle(parent)) return Failure(ERROR_INVALID_HANDLE, "");
    if (LONG rc = CheckDepth(parent, parts.size()); rc != ERROR_SUCCESS) return rc;
    tx.emplace(db);
    if (tx->error() != ERROR_SUCCESS) return tx->error();
    if (LONG rc = CheckKey(db, parent); rc != ERROR_SUCCESS) return rc;
    id = parent->id;
    return WalkKeyPath(db, parts, id);
}

}  // namespace

LONG RegDeleteKeyA(HKEY parent, const char* subKey) {
    Session session;
    if (!session.db) return session.error;
    sqlite3* db = session.db;
    std::vector<std::string> parts = SplitKeyPath(subKey);
    std::optional<Transaction> tx;
    int64_t id = 0;
    if (LONG rc = FindKeyToDelete(db, tx, parent, parts, id); rc != ERROR_SUCCESS) return rc;
    if (id <= 4) return Failure(ERROR_ACCESS_DENIED, "a root key cannot be deleted");
    Statement children(db, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
    children.bind(1, id);
    int rc = children.step();
    if (rc == SQLITE_ROW) return Failure(ERROR_KEY_HAS_CHILDREN, "");
    if (rc != SQLITE_DONE) return children.failure(rc, ERROR_CANTREAD);
    Statement values(db, "DELETE FROM vals WHERE key=?");
    values.bind(1, id);
    if (rc = values.step(); rc != SQLITE_DONE) return values.failure(rc, ERROR_CANTWRITE);
    Statement key(db, "DELETE FROM keys WHERE id=?");
    key.bind(1, id);
    if (rc = key.step(); rc != SQLITE_DONE) return key.failure(rc, ERROR_CANTWRITE);
    return tx->commit();
}

LONG RegDeleteTreeA(HKEY parent, const char* subKey) {
    Session session;
    if (!session.db) return session.error;
    sqlite3* db = session.db;
    std::vector<std::string> parts = SplitKeyPath(subKey);
    std::optional<Transaction> tx;
    int64_t id = 0;
    if (LONG rc = FindKeyToDelete(db, tx, parent, parts, id); rc != ERROR_SUCCESS) return rc;
    bool keepTop = parts.empty();
    if (id <= 4 && !keepTop) return Failure(ERROR_ACCESS_DENIED, "a root key cannot be deleted");
    // The tree is collected by SQLite's own iteration (no recursion on our stack, however deep
    // a damaged registry's keys go; UNION drops a key met twice, so a parent loop ends).
    const char* tree =
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION SELECT keys.id FROM keys"
        " JOIN tree ON keys.parent = tree.id) ";
    std::string deleteValues = std::string(tree) + "DELETE FROM vals WHERE key IN tree";
    std::string deleteKeys = std::string(tree) + "DELETE FROM keys WHERE id IN tree AND id != ?2";
    Statement values(db, deleteValues.c_str());
    values.bind(1, id);
    if (int rc = values.step(); rc != SQLITE_DONE) return values.failure(rc, ERROR_CANTWRITE);
    Statement keys(db, deleteKeys.c_str());
    keys.bind(1, id).bind(2, keepTop ? id : int64_t{-1});
    if (int rc = keys.step(); rc != SQLITE_DONE) return keys.failure(rc, ERROR_CANTWRITE);
    return tx->commit();
}

LONG RegEnumKeyExA(HKEY key, DWORD index, std::string& name) {
    Session session;
    if (!session.db) return session.error;
    sqlite3* db = session.db;
    if (LONG rc = CheckKey(db, key); rc != ERROR_SUCCESS) return rc;
    Stamp now = Db().stamp();
    if (!(key->keysStamp == now) || now.connection < 0) {
        std::vector<std::string> names;
        Statement s(db, "SELECT name FROM keys WHERE parent=? ORDER BY folded");
        s.bind(1, key->id);
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) names.push_back(s.blob(0));
        if (rc != SQLITE_DONE) {
            key->keysStamp = {};
            return s.failure(rc, ERROR_CANTREAD);
        }
        key->keyNames = std::move(names);
        key->keysStamp = now;
    }
    if (index >= key->keyNames.size()) return Failure(ERROR_NO_MORE_ITEMS, "");
    name = key->keyNames[index];
    return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY key, DWORD index, std::string& name, DWORD* type, std::vector<BYTE>* data) {
    Session session;
    if (!session.db) return session.error;
    sqlite3* db = session.db;
    if (LONG rc = CheckKey(db, key); rc != ERROR_SUCCESS) return rc;
    Stamp now = Db().stamp();
    if (!(key->valuesStamp == now) || now.connection < 0) {
        std::vector<ValueRow> rows;
        Statement s(db, "SELECT name, type, data FROM vals WHERE key=? ORDER BY folded");
        s.bind(1, key->id);
        int rc;
        while ((rc = s.step()) == SQLITE_ROW)
            rows.push_back({s.blob(0), static_cast<DWORD>(s.integer(1)), s.blob(2)});
        if (rc != SQLITE_DONE) {
            key->valuesStamp = {};
            return s.failure(rc, ERROR_CANTREAD);
        }
        key->values = std::move(rows);
        key->valuesStamp = now;
    }
    if (index >= key->values.size()) return Failure(ERROR_NO_MORE_ITEMS, "");
    const ValueRow& row = key->values[index];
    name = row.name;
    if (type) *type = row.type;
    if (data) data->assign(row.data.begin(), row.data.end());
    return ERROR_SUCCESS;
}

LONG RegCheckDatabase(std::vector<std::string>& problems) {
    problems.clear();
    Session session;
    if (!session.db) {
        if (session.error == ERROR_BADDB) problems.push_back(lastFailure.detail.Text());
        return session.error;
    }
    Statement s(session.db, "PRAGMA integrity_check");
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        std::string line = s.blob(0);
        if (line != "ok") problems.push_back(line);
    }
    if (rc != SQLITE_DONE) {
        LONG error = s.failure(rc, ERROR_CANTREAD);
        problems.push_back(lastFailure.detail.Text());
        return error == ERROR_BUSY ? error : ERROR_BADDB;
    }
    if (problems.empty()) return ERROR_SUCCESS;
    return Failure(ERROR_BADDB, problems.front());
}

namespace {

// A connection of its own for reading what is left of a damaged registry: read only, and with
// the schema writable, which makes SQLite read a file cut short up to its end instead of
// refusing it whole (it otherwise rejects a file shorter than its header says, before a
// single row is read).
class SalvageConnection {
  public:
    SalvageConnection() {
        std::string path = MachineRoot() + "/registry.db";
        int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db_, static_cast<int>(RegistryWaitLimit()));
            rc = sqlite3_exec(db_, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
        }
        if (rc != SQLITE_OK) error_ = FromSqlite(db_, rc, ERROR_CANTOPEN);
    }
    ~SalvageConnection() {
        if (db_) sqlite3_close_v2(db_);
    }
    SalvageConnection(const SalvageConnection&) = delete;
    SalvageConnection& operator=(const SalvageConnection&) = delete;
    LONG error() const { return error_; }

    // Runs `sql` with `from` bound to its parameter, giving each row to `row`; the result of
    // the last step (SQLITE_DONE when every row was read).
    template <typename RowFn>
    int each(const char* sql, int64_t from, RowFn&& row) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
        if (rc != SQLITE_OK) return rc;
        sqlite3_bind_int64(stmt, 1, from);
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt);
        sqlite3_finalize(stmt);
        return rc;
    }

  private:
    sqlite3* db_ = nullptr;
    LONG error_ = ERROR_SUCCESS;
};

}  // namespace

LONG RegSalvage(std::vector<SalvagedKey>& keys, size_t& lost) {
    keys.clear();
    lost = 0;
    // The registry's own connection cannot open a file that is cut short at all.
    SalvageConnection db;
    if (db.error() != ERROR_SUCCESS) return db.error();
    struct Row {
        int64_t parent;
        std::string name;
    };
    std::unordered_map<int64_t, Row> rows;
    // Row by row through the primary key, so that a damaged page costs only the rows on it:
    // after a failure the scan restarts past the last id read.
    int64_t next = 1;
    for (int failures = 0; failures < 1000;) {
        int rc = db.each("SELECT id, parent, name FROM keys WHERE id >= ? ORDER BY id", next,
                         [&](sqlite3_stmt* s) {
                             int64_t id = sqlite3_column_int64(s, 0);
                             next = id + 1;
                             rows[id] = {sqlite3_column_int64(s, 1), ColumnBytes(s, 2)};
                         });
        if (rc == SQLITE_DONE) break;
        ++failures;
        ++lost;
        ++next;
    }
    std::unordered_map<int64_t, size_t> index;
    for (const auto& [id, row] : rows) {
        if (id <= 4) continue;
        std::vector<std::string> names;
        int64_t at = id;
        // The path up to a root; a missing parent, a loop or a chain deeper than a key may go
        // loses the key.
        while (at > 4 && names.size() <= REG_MAX_KEY_DEPTH) {
            auto it = rows.find(at);
            if (it == rows.end()) break;
            names.push_back(it->second.name);
            at = it->second.parent;
        }
        HKEY root = at == 1   ? HKEY_CLASSES_ROOT
                    : at == 2 ? HKEY_CURRENT_USER
                    : at == 3 ? HKEY_LOCAL_MACHINE
                    : at == 4 ? HKEY_USERS
                              : nullptr;
        if (!root || names.size() > REG_MAX_KEY_DEPTH) {
            ++lost;
            continue;
        }
        index[id] = keys.size();
        keys.push_back({root, {names.rbegin(), names.rend()}, {}});
    }
    for (int64_t r = 1; r <= 4; ++r) {
        index[r] = keys.size();
        keys.push_back({r == 1   ? HKEY_CLASSES_ROOT
                        : r == 2 ? HKEY_CURRENT_USER
                        : r == 3 ? HKEY_LOCAL_MACHINE
                                 : HKEY_USERS,
                        {},
                        {}});
    }
    next = 1;
    for (int failures = 0; failures < 1000;) {
        int rc =
            db.each("SELECT rowid, key, name, type, data FROM vals WHERE rowid >= ? ORDER BY rowid",
                    next, [&](sqlite3_stmt* s) {
                        next = sqlite3_column_int64(s, 0) + 1;
                        auto it = index.find(sqlite3_column_int64(s, 1));
                        if (it == index.end()) {
                            ++lost;
                            return;
                        }
                        keys[it->second].values.push_back(
                            {ColumnBytes(s, 2), static_cast<DWORD>(sqlite3_column_int64(s, 3)),
                             ColumnBytes(s, 4)});
                    });
        if (rc == SQLITE_DONE) break;
        ++failures;
        ++lost;
        ++next;
    }
    return ERROR_SUCCESS;
}

}  // namespace platform
