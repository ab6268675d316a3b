/*
 * Runs the registry functions against a machine root whose registry.db is an SQLite database. The
 * early tests cover names, values, deletion and handles within one process; later ones bring in
 * forked processes, a held write lock and a damaged file. Calling SetMachineRoot, even with the
 * current root, drops the connection so that the next call opens the database afresh; forked
 * children do this first, because an SQLite connection must not be used across a fork. Handles
 * opened by a test are its own to close, and a closed or deleted key must be told apart from a
 * missing one.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/registry_text.h"
#include "tests/support/machine_root.h"

namespace {

using namespace platform;

// Helpers on top of the machine root that MachineTest provides: one makes keys, one fills the
// database, one reads a value back as raw bytes.
class RegistryTest : public testsupport::MachineTest {
  protected:
    // Missing parents on the path are created too. It uses EXPECT because ASSERT needs a function
    // returning void; after a failure the caller gets nullptr. The caller closes the handle.
    HKEY create(HKEY parent, const char* path) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExA(parent, path, 0, KEY_ALL_ACCESS, &key, &disposition),
                  ERROR_SUCCESS);
        return key;
    }
    // Software\Many\sub0 .. sub<count - 1> under HKLM, each with a 200-byte text "v": pages
    // enough to damage or cut.
    void fillMany(int count) {
        HKEY key = create(HKEY_LOCAL_MACHINE, "Software\\Many");
        // No terminating zero is stored, so the data is exactly these 200 bytes; the test of the
        // cut file compares salvaged values with the same string.
        std::string filler(200, 'x');
        for (int i = 0; i < count; ++i) {
            HKEY sub = create(key, ("sub" + std::to_string(i)).c_str());
            // A failed ASSERT leaves just this function, which is why callers wrap it in
            // ASSERT_NO_FATAL_FAILURE.
            ASSERT_EQ(RegSetValueExA(sub, "v", REG_SZ, reinterpret_cast<const BYTE*>(filler.data()),
                                     static_cast<DWORD>(filler.size())),
                      ERROR_SUCCESS);
            RegCloseKey(sub);
        }
        RegCloseKey(key);
    }
    std::string text(HKEY key, const char* name) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(key, name, &type, nullptr, &size) != ERROR_SUCCESS) return "<none>";
        std::string bytes(size, '\0');
        // size goes in as the buffer's capacity, which the first call has set to the full length.
        RegQueryValueExA(key, name, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
        return bytes;
    }
};

TEST_F(RegistryTest, OpenCreateAndDispositions) {
    HKEY key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Maker", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Maker\\Product", 0, KEY_ALL_ACCESS,
                              &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\maker\\PRODUCT", 0, KEY_ALL_ACCESS,
                              &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    // The stored case stays as first written.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::string name;
    ASSERT_EQ(RegEnumKeyExA(key, 0, name), ERROR_SUCCESS);
    // The second create spelled it "maker" and opened the same key, without renaming it or adding
    // another beside it.
    EXPECT_EQ(name, "Maker");
    EXPECT_EQ(RegEnumKeyExA(key, 1, name), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
    // Closing a handle twice is an error the caller gets to see, not a silent success.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, QueryTypeSizeThenBytes) {
    HKEY key = create(HKEY_CURRENT_USER, "Software\\T");
    // The leading zero and the 0xFF show that the data is kept by its length and not treated as
    // text.
    const BYTE blob[] = {0, 1, 2, 0xFF};
    ASSERT_EQ(RegSetValueExA(key, "Blob", REG_BINARY, blob, 4), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // With a null buffer the call succeeds and reports type and size.
    ASSERT_EQ(RegQueryValueExA(key, "BLOB", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 4u);
    BYTE small[2];
    size = 2;
    // size has two roles: it goes in as the capacity, 2, and comes back as the 4 bytes needed, so
    // a caller can allocate and retry.
    EXPECT_EQ(RegQueryValueExA(key, "Blob", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // Other type numbers are kept as they are.
    ASSERT_EQ(RegSetValueExA(key, "Odd", 11, blob, 4), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExA(key, "Odd", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, 11u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, NamesAreStoredLiterally) {
    // The backslashes split this into three keys: Software, one holding an apostrophe and SQL
    // text, and one with double quotes and wildcards. Pasted into a statement instead of bound,
    // the apostrophe would end the SQL literal.
    HKEY key = create(HKEY_CURRENT_USER, "Software\\'; DROP TABLE keys; --\\\"quoted\" %_*");
    // The empty string is a value name as well, and reads back like the others.
    const char* names[] = {"it's", "a\"b", "100%", "_x_", "semi;colon", "caf\xe9", ""};
    for (const char* name : names)
        ASSERT_EQ(RegSetValueExA(key, name, REG_SZ, reinterpret_cast<const BYTE*>(name),
                                 static_cast<DWORD>(strlen(name) + 1)),
                  ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\'; drop table KEYS; --\\\"QUOTED\" %_*",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    // Each value holds its own name plus the terminator counted by strlen + 1 above, so a mix-up
    // between two names would show in the data.
    for (const char* name : names) EXPECT_EQ(text(key, name), std::string(name) + '\0') << name;
    EXPECT_EQ(text(key, "CAF\xc9"), std::string("caf\xe9") + '\0');  // cp1252 folding
    EXPECT_EQ(text(key, "_y_"), "<none>");                           // no LIKE wildcards
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingKeys) {
    RegCloseKey(create(HKEY_CURRENT_USER, "A\\B\\C"));
    // The plain delete refuses a key that still has subkeys; B can go once C is gone, as further
    // down.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B"), ERROR_KEY_HAS_CHILDREN);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B\\Nope"), ERROR_FILE_NOT_FOUND);
    HKEY open = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A\\B\\C", 0, KEY_READ, &open), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B\\C"), ERROR_SUCCESS);
    DWORD size;
    // The open handle outlives its key. The error says the key is deleted, which differs from the
    // file-not-found of a value that is missing from a live key.
    EXPECT_EQ(RegQueryValueExA(open, "", nullptr, nullptr, &size), ERROR_KEY_DELETED);
    RegCloseKey(open);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B"), ERROR_SUCCESS);
    // An empty path means the root itself, and that cannot be deleted.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
    HKEY key = create(HKEY_CURRENT_USER, "A");
    EXPECT_EQ(RegDeleteValueA(key, "none"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// A handle stays with the key it opened: once another process has deleted that key, keys made
// afterwards (by that process or a later one, at any path) are never reached through it.
TEST_F(RegistryTest, AHandleToADeletedKeyNeverReachesAKeyMadeLater) {
    HKEY held = create(HKEY_LOCAL_MACHINE, "Software\\Vantor\\Lumetrix");
    HKEY heldParent = create(HKEY_LOCAL_MACHINE, "Software\\Vantor");
    // Runs body in a forked process and gives true when that process ended normally with status 0.
    // A failed fork, a signal or a false result all give false.
    auto inChild = [](auto&& body) {
        pid_t child = fork();
        if (child == 0) {
            platform::SetMachineRoot(platform::MachineRoot());  // a connection of its own
            // _exit skips the exit handlers and the rest of the test run, which the child has
            // inherited from its parent.
            _exit(body() ? 0 : 1);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    };
    ASSERT_TRUE(inChild(
        [] { return RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Vantor") == ERROR_SUCCESS; }));
    // A later installation makes keys of its own elsewhere; the registry itself goes on being
    // used between the two (a reopened connection must not forget the deleted keys either).
    SetMachineRoot(MachineRoot());
    ASSERT_TRUE(inChild([] {
        HKEY other = nullptr;
        // Three new keys follow two deleted ones on purpose. Suppose Software has id n and the
        // deleted pair n+1 and n+2: if new ids went on from the highest row left, Other and App
        // would get those two, and the stale handles would point at them.
        bool ok = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Other\\App\\Deep", 0,
                                  KEY_ALL_ACCESS, &other, nullptr) == ERROR_SUCCESS;
        if (ok) RegCloseKey(other);
        return ok;
    }));
    const BYTE one[] = {1};
    std::string name;
    // Writing, enumerating and creating below must each notice the deletion; a check in one of
    // them would not cover the others.
    for (HKEY stale : {held, heldParent}) {
        EXPECT_EQ(RegSetValueExA(stale, "Setting", REG_BINARY, one, 1), ERROR_KEY_DELETED);
        EXPECT_EQ(RegEnumKeyExA(stale, 0, name), ERROR_KEY_DELETED);
        HKEY sub = nullptr;
        EXPECT_EQ(RegCreateKeyExA(stale, "Sub", 0, KEY_ALL_ACCESS, &sub, nullptr),
                  ERROR_KEY_DELETED);
        RegCloseKey(stale);
    }
    HKEY other = nullptr;
    for (const char* path :
         {"Software\\Other", "Software\\Other\\App", "Software\\Other\\App\\Deep"}) {
        // Looks from the other side: had a stale handle reached a new key, "Setting" or "Sub"
        // would now be found under one of these paths.
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &other), ERROR_SUCCESS);
        EXPECT_EQ(text(other, "Setting"), "<none>") << path;
        HKEY sub = nullptr;
        EXPECT_EQ(RegOpenKeyExA(other, "Sub", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND) << path;
        RegCloseKey(other);
    }
}

// A registry written before key ids were tracked opens with its keys, and from then on gives
// no id twice either.
TEST_F(RegistryTest, AnEarlierRegistryKeepsItsKeysAndGivesNoIdTwice) {
    // sqlite3_open creates a missing file but not a missing directory.
    std::filesystem::create_directories(machine.hostPath());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((machine.hostPath() + "/registry.db").c_str(), &db), SQLITE_OK);
    // The four roots are rows 1 to 4 with parent 0, and Old is row 5 below row 2,
    // HKEY_CURRENT_USER. X'76' is the letter v, as name and as folded name. A plain INTEGER
    // PRIMARY KEY lets SQLite give the highest id out again once its row is deleted, which is the
    // behaviour the opened registry has to prevent.
    ASSERT_EQ(
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL;"
                     "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,"
                     " name BLOB NOT NULL, folded BLOB NOT NULL, UNIQUE(parent, folded));"
                     "CREATE TABLE vals(key INTEGER NOT NULL, name BLOB NOT NULL,"
                     " folded BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
                     " PRIMARY KEY(key, folded));"
                     "INSERT INTO keys VALUES(1, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root');"
                     "INSERT INTO keys VALUES(2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user');"
                     "INSERT INTO keys VALUES(3, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');"
                     "INSERT INTO keys VALUES(4, 0, 'HKEY_USERS', 'hkey_users');"
                     "INSERT INTO keys VALUES(5, 2, CAST('Old' AS BLOB), CAST('old' AS BLOB));"
                     "INSERT INTO vals VALUES(5, X'76', X'76', 1, CAST('kept' AS BLOB));",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    // Makes the next registry call open the database just written instead of using a connection
    // from before.
    SetMachineRoot(MachineRoot());
    HKEY old = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Old", 0, KEY_READ, &old), ERROR_SUCCESS);
    EXPECT_EQ(text(old, "v"), "kept");
    // With Old at 5, Fresh would be 6. After its deletion the highest id is 5 again, so a registry
    // that did not track ids would give 6 to Later, and the write through fresh would land there.
    HKEY fresh = create(HKEY_CURRENT_USER, "Old\\Fresh");
    ASSERT_EQ(RegDeleteKeyA(old, "Fresh"), ERROR_SUCCESS);
    RegCloseKey(create(HKEY_CURRENT_USER, "Later"));
    const BYTE one[] = {1};
    EXPECT_EQ(RegSetValueExA(fresh, "x", REG_BINARY, one, 1), ERROR_KEY_DELETED);
    RegCloseKey(fresh);
    RegCloseKey(old);
}

// Two processes write 200 values each into one registry at the same moment.
TEST_F(RegistryTest, TwoProcessesWriteAtOnce) {
    constexpr int kValues = 200;
    // The function runs once in each process, with p telling them apart.
    testsupport::InProcessesAtOnce(2, [&](int p) {
        bool ok = true;
        for (int i = 0; i < kValues; ++i) {
            HKEY key = nullptr;
            // i % 7 spreads the values over Sub0 to Sub6, so i = 9 goes to Sub2. Both processes
            // walk the same seven keys and so compete to create them as well as to write.
            std::string path = "Software\\Shared\\Sub" + std::to_string(i % 7);
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key,
                                nullptr) != ERROR_SUCCESS) {
                ok = false;
                continue;
            }
            // The process number keeps the names distinct: p0_9 and p1_9 both have to survive in
            // Sub2.
            std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
            DWORD value = static_cast<DWORD>(i);
            // The call stands before "&& ok" so that it still runs after an earlier failure.
            ok = RegSetValueExA(key, name.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                4) == ERROR_SUCCESS &&
                 ok;
            RegCloseKey(key);
        }
        return ok;
    });
    int found = 0;
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < kValues; ++i) {
            HKEY key = nullptr;
            std::string path = "Software\\Shared\\Sub" + std::to_string(i % 7);
            ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key),
                      ERROR_SUCCESS);
            std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
            // size is set anew in each round because the query overwrites it.
            DWORD value = 0, size = 4, type = 0;
            if (RegQueryValueExA(key, name.c_str(), &type, reinterpret_cast<BYTE*>(&value),
                                 &size) == ERROR_SUCCESS &&
                value == static_cast<DWORD>(i))
                ++found;
            RegCloseKey(key);
        }
    }
    // 2 times 200, so a single lost or wrong value makes the count fall short of 400.
    EXPECT_EQ(found, 2 * kValues);
}

// Chain(3) is "k\\k\\k" and Chain(0) is empty; the separator is left out before the first level.
std::string Chain(size_t levels) {
    std::string path;
    for (size_t i = 0; i < levels; ++i) path += (i ? "\\" : "") + std::string("k");
    return path;
}

TEST_F(RegistryTest, KeysGoAtMostFiveHundredTwelveLevelsDeep) {
    // The root does not count as a level, so this path reaches the limit exactly.
    HKEY deepest = create(HKEY_CURRENT_USER, Chain(REG_MAX_KEY_DEPTH).c_str());
    ASSERT_NE(deepest, nullptr);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(deepest, "one", 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_BADKEY);
    // The 513 is not part of the error code, so the text has to come from the last failure. Keep
    // this check directly after the call it describes.
    EXPECT_EQ(RegistryErrorMessage(ERROR_BADKEY),
              "key path too deep: 513 levels below the root, more than 512");
    HKEY middle = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, Chain(500).c_str(), 0, KEY_READ, &middle),
              ERROR_SUCCESS);
    // Every way in counts the levels of the handle it starts from.
    const std::string tooDeep = Chain(13), deepEnough = Chain(12);
    // The handle is 500 levels down: 500 + 13 = 513 is refused, while 500 + 12 = 512 passes
    // further below. The answer is ERROR_BADKEY although no such key exists either, so the depth
    // comes before the lookup.
    EXPECT_EQ(RegOpenKeyExA(middle, tooDeep.c_str(), 0, KEY_READ, &key), ERROR_BADKEY);
    EXPECT_EQ(RegCreateKeyExA(middle, tooDeep.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_BADKEY);
    EXPECT_EQ(RegDeleteKeyA(middle, tooDeep.c_str()), ERROR_BADKEY);
    EXPECT_EQ(RegDeleteTreeA(middle, tooDeep.c_str()), ERROR_BADKEY);
    ASSERT_EQ(RegOpenKeyExA(middle, deepEnough.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // A path of a hundred thousand levels is refused before anything is written.
    EXPECT_EQ(RegCreateKeyExA(HKEY_USERS, Chain(100000).c_str(), 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_BADKEY);
    std::string name;
    // Not even the first "k" was made, so the refusal left no partial path behind.
    EXPECT_EQ(RegEnumKeyExA(HKEY_USERS, 0, name), ERROR_NO_MORE_ITEMS);
    RegCloseKey(middle);
    RegCloseKey(deepest);
    // The whole chain goes in one call.
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "k"), ERROR_SUCCESS);
    EXPECT_EQ(RegEnumKeyExA(HKEY_CURRENT_USER, 0, name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, DeleteTreeTakesTheKeyOrOnlyWhatIsBelowIt) {
    const BYTE one[] = {1};
    for (const char* path : {"T\\A\\B", "T\\A\\C", "T\\D", "Keep"}) {
        HKEY key = create(HKEY_CURRENT_USER, path);
        ASSERT_EQ(RegSetValueExA(key, "v", REG_BINARY, one, 1), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // T came into being as the parent of the paths above, so this opens it.
    HKEY t = create(HKEY_CURRENT_USER, "T");
    ASSERT_EQ(RegSetValueExA(t, "top", REG_BINARY, one, 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(t, nullptr), ERROR_SUCCESS);  // contents only
    std::string name;
    // The handle still works after the call, which shows that T itself was spared while A and D
    // went.
    EXPECT_EQ(RegEnumKeyExA(t, 0, name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(text(t, "top"), "<none>");
    RegCloseKey(t);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "T"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "T"), ERROR_FILE_NOT_FOUND);
    // RegDeleteKeyA refuses the same empty path on a root. Here it clears what is below, "Keep" in
    // this case, and the root can still be enumerated.
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, ""), ERROR_SUCCESS);  // a root's contents
    EXPECT_EQ(RegEnumKeyExA(HKEY_CURRENT_USER, 0, name), ERROR_NO_MORE_ITEMS);
}

// The snapshot an enumerating handle answers from follows every change, this process's and
// another's.
TEST_F(RegistryTest, EnumerationSeesChangesBetweenCalls) {
    HKEY parent = create(HKEY_LOCAL_MACHINE, "P");
    RegCloseKey(create(parent, "b"));
    std::string name;
    ASSERT_EQ(RegEnumKeyExA(parent, 0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "b");
    RegCloseKey(create(parent, "a"));
    // "a" sorts before "b" and pushes it from index 0 to 1. An answer from the old list would have
    // been ERROR_NO_MORE_ITEMS.
    ASSERT_EQ(RegEnumKeyExA(parent, 1, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "b");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::SetMachineRoot(platform::MachineRoot());  // a connection of its own
        HKEY p = nullptr, c = nullptr;
        // The chain stops at the first failure, and the exit status carries the outcome to the
        // parent.
        bool ok = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "P", 0, KEY_ALL_ACCESS, &p) == ERROR_SUCCESS &&
                  RegDeleteKeyA(p, "a") == ERROR_SUCCESS &&
                  RegCreateKeyExA(p, "c", 0, KEY_ALL_ACCESS, &c, nullptr) == ERROR_SUCCESS;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The other process turned a, b into b, c. The number of subkeys is still two, so a snapshot
    // checked by count alone would wrongly give "b" here.
    ASSERT_EQ(RegEnumKeyExA(parent, 1, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "c");
    EXPECT_EQ(RegEnumKeyExA(parent, 2, name), ERROR_NO_MORE_ITEMS);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, AReadScopeSeesOneSnapshotUntilThisProcessWrites) {
    HKEY parent = create(HKEY_LOCAL_MACHINE, "S");
    RegCloseKey(create(parent, "a"));
    // The child exits with the result of its call, and ERROR_SUCCESS is 0, so true means that the
    // key was created.
    auto childCreates = [](const char* name) {
        pid_t child = fork();
        if (child == 0) {
            platform::SetMachineRoot(platform::MachineRoot());  // a connection of its own
            HKEY key = nullptr;
            _exit(RegCreateKeyExA(HKEY_LOCAL_MACHINE, name, 0, KEY_ALL_ACCESS, &key, nullptr));
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    std::string name;
    {
        RegistryReadScope scope;
        ASSERT_EQ(RegEnumKeyExA(parent, 0, name), ERROR_SUCCESS);
        // The open scope does not keep another process from committing; it just hides the result
        // from this one.
        ASSERT_TRUE(childCreates("S\\b"));
        EXPECT_EQ(RegEnumKeyExA(parent, 1, name), ERROR_NO_MORE_ITEMS);  // the snapshot
        RegCloseKey(create(parent, "c"));                                // ends it
        // The first read after the own write sees both newcomers: b from the child at index 1 and
        // c at index 2.
        ASSERT_EQ(RegEnumKeyExA(parent, 1, name), ERROR_SUCCESS);
        EXPECT_EQ(name, "b");
        ASSERT_EQ(RegEnumKeyExA(parent, 2, name), ERROR_SUCCESS);
        EXPECT_EQ(name, "c");
        ASSERT_TRUE(childCreates("S\\d"));
        // Reading after the write has begun a new snapshot within the same scope, so "d" stays
        // hidden until the scope ends below.
        EXPECT_EQ(RegEnumKeyExA(parent, 3, name), ERROR_NO_MORE_ITEMS);
    }
    ASSERT_EQ(RegEnumKeyExA(parent, 3, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "d");
    RegCloseKey(parent);
}

// Another process in the middle of a change: it holds the write lock until told to stop.
class WriteLockHolder {
  public:
    // Two pipes keep the processes in step. The child reports over ready whether it has the lock,
    // and the constructor waits for that, so the lock is held before the test goes on. The child
    // then waits on done until the destructor closes its other end.
    explicit WriteLockHolder(const std::string& database) {
        int ready[2], done[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(done), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // The child must drop its own copy of the write end. While that stayed open, its read
            // from done would not see the end of the pipe and it would not finish.
            close(done[1]);
            sqlite3* db = nullptr;
            char byte = 0;
            // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first
            // change.
            bool ok = sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
            // The read blocks until the parent closes its end, then returns 0. That is the normal
            // way out, so just a negative result counts as a failure.
            if (write(ready[1], ok ? "y" : "n", 1) != 1 || read(done[0], &byte, 1) < 0) ok = false;
            _exit(ok ? 0 : 1);
        }
        // With this copy closed, the read below returns 0 if the child dies before reporting,
        // instead of blocking.
        close(ready[1]);
        close(done[0]);
        done_ = done[1];
        char byte = 0;
        locked_ = read(ready[0], &byte, 1) == 1 && byte == 'y';
        close(ready[0]);
    }
    ~WriteLockHolder() {
        // Closing comes first because it is the signal to leave; waiting before it would block
        // both processes. The child's exit gives up the lock.
        close(done_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // A constructor cannot use ASSERT, so tests have to ask this before they rely on the lock.
    bool locked() const { return locked_; }

  private:
    pid_t pid_ = -1;
    // Write end of the done pipe. Nothing is written to it; closing it is the message.
    int done_ = -1;
    bool locked_ = false;
};

TEST_F(RegistryTest, ReadersPassAWriterAndWritersGiveUpBusy) {
    HKEY key = create(HKEY_LOCAL_MACHINE, "Software\\Busy");
    const BYTE four[] = {4, 0, 0, 0};
    ASSERT_EQ(RegSetValueExA(key, "n", REG_DWORD, four, 4), ERROR_SUCCESS);
    RegCloseKey(key);
    // The limit outlasts the block below, so it is kept here and put back at the end.
    DWORD limit = RegistryWaitLimit();
    SetRegistryWaitLimit(300);  // also makes the next call open the registry afresh
    {
        // The inner block sets how long the lock is held: the writer's destructor runs at its end,
        // before the write that must succeed.
        WriteLockHolder writer(machine.hostPath() + "/registry.db");
        ASSERT_TRUE(writer.locked());
        // Opening and reading take no lock that the writer holds.
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\busy", 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        EXPECT_EQ(text(key, "n"), std::string("\4\0\0\0", 4));
        std::string name;
        EXPECT_EQ(RegEnumValueA(key, 0, name, nullptr, nullptr), ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(key, "m", REG_DWORD, four, 4), ERROR_BUSY);
        // The limit of 300 is in milliseconds, and the message gives it as 0.3 s.
        EXPECT_EQ(RegistryErrorMessage(ERROR_BUSY),
                  "registry busy: another process held the write lock for more than 0.3 s");
        HKEY created = nullptr;
        EXPECT_EQ(RegCreateKeyExA(key, "new", 0, KEY_ALL_ACCESS, &created, nullptr), ERROR_BUSY);
    }
    // The same handle and the same value work once the lock is free, so the busy result did no
    // lasting harm to the connection.
    EXPECT_EQ(RegSetValueExA(key, "m", REG_DWORD, four, 4), ERROR_SUCCESS);
    RegCloseKey(key);
    SetRegistryWaitLimit(limit);
}

// Overwrites the middle of the registry's file once no connection has it open.
void Damage(const std::string& root) {
    platform::SetMachineRoot(root + "-elsewhere");  // closes and checkpoints the registry
    std::string path = root + "/registry.db";
    // Taken after the switch above, when the checkpoint has moved the write-ahead log into the
    // main file.
    auto size = std::filesystem::file_size(path);
    // Opening with both in and out keeps the contents; out alone would truncate the file.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // Starts at a quarter and covers half: of 400,000 bytes, those from 100,000 up to 300,000. The
    // header at the start survives, so the file is still recognised as a database.
    file.seekp(static_cast<std::streamoff>(size / 4));
    file << std::string(size / 2, '\x5a');
    file.close();
    // Comes after the file is closed, so that the overwritten bytes are on disk before the
    // registry opens it again.
    platform::SetMachineRoot(root);
    std::filesystem::remove_all(root + "-elsewhere");
}

TEST_F(RegistryTest, ADamagedRegistryFailsInsteadOfLookingEmpty) {
    // 400 values of 200 bytes make 80,000 bytes of data, enough for the overwritten half to hit
    // pages in use.
    ASSERT_NO_FATAL_FAILURE(fillMany(400));
    std::vector<std::string> problems;
    // Without this check on the intact database, the problems found later could not be put down to
    // the damage.
    ASSERT_EQ(RegCheckDatabase(problems), ERROR_SUCCESS);
    EXPECT_TRUE(problems.empty());

    Damage(machine.hostPath());
    std::string out;
    LONG rc = DumpRegistryKey(HKEY_LOCAL_MACHINE, "", true, out);
    EXPECT_EQ(rc, ERROR_BADDB);
    // rfind with position 0 can match just at the start, so this tests for the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(RegistryErrorMessage(rc).rfind("registry damaged: ", 0), 0u)
        << RegistryErrorMessage(rc);
    EXPECT_EQ(RegCheckDatabase(problems), ERROR_BADDB);
    EXPECT_FALSE(problems.empty());
    std::vector<SalvagedKey> saved;
    size_t lost = 0;
    // Salvaging succeeds where the dump fails: it returns what can still be read instead of
    // stopping at the first bad page.
    ASSERT_EQ(RegSalvage(saved, lost), ERROR_SUCCESS);
    EXPECT_GE(saved.size(), 4u);  // the roots at least
}

// A registry file cut short by a page (a full disk, a copy that stopped) fails as damaged, and
// what the remaining pages hold is still read: the lost part costs its own rows, never the
// whole registry.
TEST_F(RegistryTest, ARegistryCutShortIsReadUpToWhereItEnds) {
    constexpr int kKeys = 400;
    ASSERT_NO_FATAL_FAILURE(fillMany(kKeys));
    platform::SetMachineRoot(machine.hostPath() + "-elsewhere");  // closes and checkpoints
    std::string path = machine.hostPath() + "/registry.db";
    // Has to follow the switch of roots. With a connection still open, recent changes could sit in
    // the write-ahead log instead of this file.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 4096);
    platform::SetMachineRoot(machine.hostPath());
    std::filesystem::remove_all(machine.hostPath() + "-elsewhere");

    std::string out;
    LONG rc = DumpRegistryKey(HKEY_LOCAL_MACHINE, "", true, out);
    EXPECT_EQ(rc, ERROR_BADDB);
    EXPECT_EQ(RegistryErrorMessage(rc).rfind("registry damaged: ", 0), 0u)
        << RegistryErrorMessage(rc);
    std::vector<SalvagedKey> saved;
    size_t lost = 0;
    ASSERT_EQ(RegSalvage(saved, lost), ERROR_SUCCESS);
    // Counts the keys that came back whole, with path, single value and all 200 bytes. names has
    // three parts, Software, Many and sub<i>, so the root is not among them.
    int withValue = 0;
    for (const SalvagedKey& k : saved)
        if (k.names.size() == 3 && k.names[1] == "Many" && k.values.size() == 1 &&
            k.values[0].data == std::string(200, 'x'))
            ++withValue;
    // One page holds far fewer than half of the keys or of the values.
    EXPECT_GT(withValue, kKeys / 2);
}

}  // namespace
