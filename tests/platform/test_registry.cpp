#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/machine_root.h"

namespace {

using namespace platform;

class RegistryTest : public testsupport::MachineTest {
  protected:
    HKEY create(HKEY parent, const char* path) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExA(parent, path, 0, KEY_ALL_ACCESS, &key, &disposition),
                  ERROR_SUCCESS);
        return key;
    }
    std::string text(HKEY key, const char* name) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(key, name, &type, nullptr, &size) != ERROR_SUCCESS) return "<none>";
        std::string bytes(size, '\0');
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
    EXPECT_EQ(name, "Maker");
    EXPECT_EQ(RegEnumKeyExA(key, 1, name), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, QueryTypeSizeThenBytes) {
    HKEY key = create(HKEY_CURRENT_USER, "Software\\T");
    const BYTE blob[] = {0, 1, 2, 0xFF};
    ASSERT_EQ(RegSetValueExA(key, "Blob", REG_BINARY, blob, 4), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExA(key, "BLOB", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 4u);
    BYTE small[2];
    size = 2;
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
    HKEY key = create(HKEY_CURRENT_USER, "Software\\'; DROP TABLE keys; --\\\"quoted\" %_*");
    const char* names[] = {"it's", "a\"b", "100%", "_x_", "semi;colon", "caf\xe9", ""};
    for (const char* name : names)
        ASSERT_EQ(RegSetValueExA(key, name, REG_SZ, reinterpret_cast<const BYTE*>(name),
                                 static_cast<DWORD>(strlen(name) + 1)),
                  ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\'; drop table KEYS; --\\\"QUOTED\" %_*",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    for (const char* name : names) EXPECT_EQ(text(key, name), std::string(name) + '\0') << name;
    EXPECT_EQ(text(key, "CAF\xc9"), std::string("caf\xe9") + '\0');  // cp1252 folding
    EXPECT_EQ(text(key, "_y_"), "<none>");                           // no LIKE wildcards
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingKeys) {
    RegCloseKey(create(HKEY_CURRENT_USER, "A\\B\\C"));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B"), ERROR_KEY_HAS_CHILDREN);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B\\Nope"), ERROR_FILE_NOT_FOUND);
    HKEY open = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A\\B\\C", 0, KEY_READ, &open), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B\\C"), ERROR_SUCCESS);
    DWORD size;
    EXPECT_EQ(RegQueryValueExA(open, "", nullptr, nullptr, &size), ERROR_KEY_DELETED);
    RegCloseKey(open);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
    HKEY key = create(HKEY_CURRENT_USER, "A");
    EXPECT_EQ(RegDeleteValueA(key, "none"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// Two processes write 200 values each into one registry at the same moment.
TEST_F(RegistryTest, TwoProcessesWriteAtOnce) {
    constexpr int kValues = 200;
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            int failures = 0;
            for (int i = 0; i < kValues; ++i) {
                HKEY key = nullptr;
                std::string path = "Software\\Shared\\Sub" + std::to_string(i % 7);
                if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key,
                                    nullptr) != ERROR_SUCCESS) {
                    ++failures;
                    continue;
                }
                std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
                DWORD value = static_cast<DWORD>(i);
                if (RegSetValueExA(key, name.c_str(), REG_DWORD,
                                   reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS)
                    ++failures;
                RegCloseKey(key);
            }
            _exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int found = 0;
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < kValues; ++i) {
            HKEY key = nullptr;
            std::string path = "Software\\Shared\\Sub" + std::to_string(i % 7);
            ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key),
                      ERROR_SUCCESS);
            std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
            DWORD value = 0, size = 4, type = 0;
            if (RegQueryValueExA(key, name.c_str(), &type, reinterpret_cast<BYTE*>(&value),
                                 &size) == ERROR_SUCCESS &&
                value == static_cast<DWORD>(i))
                ++found;
            RegCloseKey(key);
        }
    }
    EXPECT_EQ(found, 2 * kValues);
}

}  // namespace
