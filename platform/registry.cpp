// The registry on SQLite.
//
// Schema (registry.db, WAL journal, shared by every process of the machine):
//   keys(id INTEGER PRIMARY KEY,  -- 1..4 are the predefined roots
//        parent INTEGER,          -- 0 for a root
//        name BLOB,               -- cp1252 bytes as first written
//        folded BLOB,             -- the name folded to lower case; unique among siblings
//        UNIQUE(parent, folded))
//   vals(key INTEGER,             -- keys.id
//        name BLOB, folded BLOB,  -- "" is the default value
//        type INTEGER,            -- REG_* number
//        data BLOB,
//        PRIMARY KEY(key, folded))
// Every statement binds its parameters; names never become SQL text. Every change runs in
// one BEGIN IMMEDIATE transaction, so a writer waits (busy timeout) instead of failing midway.
#include "platform/registry.h"

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/machine.h"
#include "platform/machine_internal.h"

namespace platform {

struct RegistryKey {
    int64_t id;
    bool predefined;
};

namespace {

RegistryKey rootClasses{1, true}, rootCurrentUser{2, true}, rootLocalMachine{3, true},
    rootUsers{4, true};

constexpr size_t kMaxKeyNameLength = 255;  // as on Windows
constexpr int kBusyTimeoutMs = 30000;

class Database {
  public:
    std::mutex mutex;  // one statement at a time on the process's one connection

    // A module that carries its own copy of the platform layer (a component library, the mixer
    // library) closes its connection when it is unloaded.
    ~Database() { close(); }

    sqlite3* get() {
        if (db_ && openedRoot_ == MachineRoot()) return db_;
        close();
        if (EnsureMachineRoot() != 0) return nullptr;
        std::string root = MachineRoot();
        if (sqlite3_open_v2((root + "/registry.db").c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK ||
            !setUp()) {
            close();
            return nullptr;
        }
        openedRoot_ = root;
        return db_;
    }

    void close() {
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
        openedRoot_.clear();
    }

    std::set<RegistryKey*> openKeys;  // handles given out and not closed yet

  private:
    bool setUp() {
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        const char* schema =
            "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,"
            " name BLOB NOT NULL, folded BLOB NOT NULL, UNIQUE(parent, folded));"
            "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name BLOB NOT NULL,"
            " folded BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
            " PRIMARY KEY(key, folded));"
            "INSERT OR IGNORE INTO keys VALUES(1, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root');"
            "INSERT OR IGNORE INTO keys VALUES(2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user');"
            "INSERT OR IGNORE INTO keys VALUES(3, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');"
            "INSERT OR IGNORE INTO keys VALUES(4, 0, 'HKEY_USERS', 'hkey_users');";
        return execWithRetry("PRAGMA journal_mode=WAL") &&
               execWithRetry("PRAGMA synchronous=NORMAL") &&
               execWithRetry(std::string("BEGIN IMMEDIATE;") + schema + "COMMIT;");
    }

    // Schema set-up races with other processes opening the same new database; SQLite may
    // answer BUSY even with a timeout (WAL recovery), so it is retried for a while.
    bool execWithRetry(const std::string& sql) {
        for (int attempt = 0; attempt < 300; ++attempt) {
            int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) return true;
            if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) return false;
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    sqlite3* db_ = nullptr;
    std::string openedRoot_;
};

Database& Db() {
    static Database database;  // process-wide: the one connection to the machine's registry
    return database;
}

// A prepared statement with bound parameters, finalized on scope exit.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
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
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    std::string blob(int col) {
        const void* p = sqlite3_column_blob(stmt_, col);
        int n = sqlite3_column_bytes(stmt_, col);
        return p ? std::string(static_cast<const char*>(p), n) : std::string();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT around one change; rolled back unless committed.
class Transaction {
  public:
    explicit Transaction(sqlite3* db) : db_(db) {
        begun_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction() {
        if (begun_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool begun() const { return begun_; }
    bool commit() {
        if (!begun_) return false;
        begun_ = false;
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

  private:
    sqlite3* db_;
    bool begun_ = false;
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

bool KeyExists(sqlite3* db, int64_t id) {
    Statement s(db, "SELECT 1 FROM keys WHERE id=?");
    s.bind(1, id);
    return s.step() == SQLITE_ROW;
}

// The child's id: >0 found, 0 missing, -1 database error.
int64_t FindChild(sqlite3* db, int64_t parent, const std::string& name) {
    Statement s(db, "SELECT id FROM keys WHERE parent=? AND folded=?");
    s.bind(1, parent).bind(2, FoldCase(name));
    int rc = s.step();
    if (rc == SQLITE_ROW) return s.integer(0);
    return rc == SQLITE_DONE ? 0 : -1;
}

// Follows `parts` down from the key `id`, leaving `id` at the last one.
LONG WalkKeyPath(sqlite3* db, const std::vector<std::string>& parts, int64_t& id) {
    for (const std::string& part : parts) {
        id = FindChild(db, id, part);
        if (id < 0) return ERROR_BADDB;
        if (id == 0) return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_SUCCESS;
}

// Checks a handle given by a caller; the key it names must still exist.
LONG CheckKey(sqlite3* db, HKEY key) {
    // Membership first: a closed handle must not be looked into.
    if (!key || (!RootName(key) && !Db().openKeys.count(key))) return ERROR_INVALID_HANDLE;
    if (!KeyExists(db, key->id)) return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

HKEY NewHandle(int64_t id) {
    auto* key = new RegistryKey{id, false};
    Db().openKeys.insert(key);
    return key;
}

bool ValidAccess(REGSAM access) {
    return (access & ~0xF003Fu & ~0x300u) == 0;
}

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

LONG RegOpenKeyExA(HKEY parent, const char* subKey, DWORD, REGSAM access, HKEY* result) {
    if (!result || !ValidAccess(access)) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard lock(Db().mutex);
    sqlite3* db = Db().get();
    if (!db) return ERROR_BADDB;
    if (LONG rc = CheckKey(db, parent); rc != ERROR_SUCCESS) return rc;
    std::vector<std::string> parts = SplitKeyPath(subKey);
    if (parts.empty() && parent->predefined) {
        *result = parent;
        return ERROR_SUCCESS;
    }
    int64_t id = parent->id;
    if (LONG rc = WalkKeyPath(db, parts, id); rc != ERROR_SUCCESS) return rc;
    *result = NewHandle(id);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY parent, const char* subKey, DWORD, REGSAM access, HKEY* result,
                     DWORD* disposition) {
    if (!result || !ValidAccess(access)) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<std::string> parts = SplitKeyPath(subKey);
    for (const std::string& part : parts)
        if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(Db().mutex);
    sqlite3* db = Db().get();
    if (!db) return ERROR_BADDB;
    Transaction tx(db);
    if (!tx.begun()) return ERROR_CANTWRITE;
    if (LONG rc = CheckKey(db, parent); rc != ERROR_SUCCESS) return rc;
    if (parts.empty() && parent->predefined) {
        *result = parent;
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    int64_t id = parent->id;
    bool created = false;
    for (const std::string& part : parts) {
        int64_t child = FindChild(db, id, part);
        if (child < 0) return ERROR_BADDB;
        if (child == 0) {
            Statement insert(db, "INSERT INTO keys(parent, name, folded) VALUES(?, ?, ?)");
            insert.bind(1, id).bind(2, part).bind(3, FoldCase(part));
            if (insert.step() != SQLITE_DONE) return ERROR_CANTWRITE;
            child = sqlite3_last_insert_rowid(db);
            created = true;
        }
        id = child;
    }
    if (!tx.commit()) return ERROR_CANTWRITE;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(id);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (!key) return ERROR_INVALID_HANDLE;
    if (RootName(key)) return ERROR_SUCCESS;
    std::lock_guard lock(Db().mutex);
    if (!Db().openKeys.erase(key)) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(Db().mutex);
    sqlite3* db = Db().get();
    if (!db) return ERROR_BADDB;
    if (LONG rc = CheckKey(db, key); rc != ERROR_SUCCESS) return rc;
    Statement s(db, "SELECT type, data FROM vals WHERE key=? AND folded=?");
    s.bind(1, key->id).bind(2, FoldCase(name ? name : ""));
    int rc = s.step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return ERROR_BADDB;
    std::string bytes = s.blob(1);
    if (type) *type = static_cast<DWORD>(s.integer(0));
    auto needed = static_cast<DWORD>(bytes.size());
    if (data) {
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        std::copy(bytes.begin(), bytes.end(), data);
    }
    if (size) *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(Db().mutex);
    sqlite3* db = Db().get();
    if (!db) return ERROR_BADDB;
    Transaction tx(db);
    if (!tx.begun()) return ERROR_CANTWRITE;
    if (LONG rc = CheckKey(db, key); rc != ERROR_SUCCESS) return rc;
    std::string valueName = name ? name : "";
    Statement s(db,
                "INSERT INTO vals(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?)"
                " ON CONFLICT(key, folded) DO UPDATE SET type=excluded.type, data=excluded.data");
    s.bind(1, key->id).bind(2, valueName).bind(3, FoldCase(valueName)).bind(4, type);
    s.bindBlob(5, data, size);
    if (s.step() != SQLITE_DONE || !tx.commit()) return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
}

LONG RegDeleteValueA(HKEY key, const char* name) {
    std::lock_guard lock(Db().mutex);
    sqlite3* db = Db().get();
    if (!db) return ERROR_BADDB;
    Transaction tx(db);
    if (!tx.begun()) return ERROR_CANTWRITE;
    if (LONG rc = CheckKey(db, key); rc != ERROR_SUCCESS) return rc;
    Statement s(db, "DELETE FROM vals WHERE key=? AND folded=?");
    s.bind(1, key->id).bind(2, FoldCase(name ? name : ""));
    if (s.step() != SQLITE_DONE) return ERROR_CANTWRITE;
    if (sqlite3_changes(db) == 0) return ERROR_FILE_NOT_FOUND;
    return tx.commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LONG RegDeleteKeyA(HKEY parent, const char* subKey) {
    std::lock_guard lock(Db().mutex);
    sqlite3* db = Db().get();
    if (!db) return ERROR_BADDB;
    Transaction tx(db);
    if (!tx.begun()) return ERROR_CANTWRITE;
    if (LONG rc = CheckKey(db, parent); rc != ERROR_SUCCESS) return rc;
    int64_t id = parent->id;
    if (LONG rc = WalkKeyPath(db, SplitKeyPath(subKey), id); rc != ERROR_SUCCESS) return rc;
    if (id <= 4) return ERROR_ACCESS_DENIED;  // a predefined root stays
    Statement children(db, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
    children.bind(1, id);
    if (children.step() == SQLITE_ROW) return ERROR_KEY_HAS_CHILDREN;
    Statement values(db, "DELETE FROM vals WHERE key=?");
    values.bind(1, id);
    Statement key(db, "DELETE FROM keys WHERE id=?");
    key.bind(1, id);
    if (values.step() != SQLITE_DONE || key.step() != SQLITE_DONE) return ERROR_CANTWRITE;
    return tx.commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, std::string& name) {
    std::lock_guard lock(Db().mutex);
    sqlite3* db = Db().get();
    if (!db) return ERROR_BADDB;
    if (LONG rc = CheckKey(db, key); rc != ERROR_SUCCESS) return rc;
    Statement s(db, "SELECT name FROM keys WHERE parent=? ORDER BY folded LIMIT 1 OFFSET ?");
    s.bind(1, key->id).bind(2, static_cast<int64_t>(index));
    int rc = s.step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return ERROR_BADDB;
    name = s.blob(0);
    return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY key, DWORD index, std::string& name, DWORD* type, std::vector<BYTE>* data) {
    std::lock_guard lock(Db().mutex);
    sqlite3* db = Db().get();
    if (!db) return ERROR_BADDB;
    if (LONG rc = CheckKey(db, key); rc != ERROR_SUCCESS) return rc;
    Statement s(db,
                "SELECT name, type, data FROM vals WHERE key=? ORDER BY folded LIMIT 1 OFFSET ?");
    s.bind(1, key->id).bind(2, static_cast<int64_t>(index));
    int rc = s.step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return ERROR_BADDB;
    name = s.blob(0);
    if (type) *type = static_cast<DWORD>(s.integer(1));
    if (data) {
        std::string bytes = s.blob(2);
        data->assign(bytes.begin(), bytes.end());
    }
    return ERROR_SUCCESS;
}

}  // namespace platform
