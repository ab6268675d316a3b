/*
 * Checks the line-based text form of the registry by exporting four roots, importing the text into
 * a second machine root and exporting again, where both texts must match. Malformed lines must be
 * refused with their line number, and an extremely deep key must produce an error too.
 */
#include "platform/registry_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/machine_root.h"

namespace {

using namespace platform;

class RegistryTextTest : public testsupport::MachineTest {};

// Stores the bytes unchecked against the type, which lets a test plant a two-byte REG_DWORD or a
// REG_SZ without its NUL.
void Set(HKEY root, const char* path, const std::string& name, DWORD type,
         const std::string& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryTextTest, ExportImportRoundTripsEveryTypeAndName) {
    const std::string awkward = "q\"uote \\back = eq\nnew\rline\t caf\xe9 \x01";
    Set(HKEY_LOCAL_MACHINE, "Software\\Odd \"Key\"=\xe9", awkward, REG_SZ, awkward + '\0');
    Set(HKEY_LOCAL_MACHINE, "Software\\Odd \"Key\"=\xe9", "", REG_EXPAND_SZ,
        std::string("%P%\0", 4));
    // Little-endian for 0x800000FF, or 2147483903: the top bit is set, so treating the number as
    // signed would show up.
    Set(HKEY_LOCAL_MACHINE, "Software\\Odd \"Key\"=\xe9", "n", REG_DWORD,
        std::string("\xff\0\0\x80", 4));
    Set(HKEY_LOCAL_MACHINE, "Software\\Odd \"Key\"=\xe9", "unterminated", REG_SZ, "abc");
    Set(HKEY_LOCAL_MACHINE, "Software\\Odd \"Key\"=\xe9", "inner nul", REG_SZ,
        std::string("a\0b\0", 4));
    Set(HKEY_LOCAL_MACHINE, "Software\\Odd \"Key\"=\xe9", "short dword", REG_DWORD, "ab");
    Set(HKEY_CURRENT_USER, "Empty\\Leaf", "multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
    // A key without values has nothing but its own line to carry it through the export.
    HKEY empty = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_USERS, "NoValues", 0, KEY_ALL_ACCESS, &empty, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(empty);

    std::string first;
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
        ASSERT_TRUE(ExportRegistryKey(root, "", true, first));
    // Line breaks, control characters and bytes above 7E must therefore be escaped. The range test
    // rejects high bytes whether char is signed or not.
    for (char ch : first) ASSERT_TRUE(ch == '\n' || (ch >= 0x20 && ch <= 0x7E)) << first;

    // Into a fresh machine, and out again: the same text.
    testsupport::ScopedMachineRoot other;
    // From here on the registry calls act on the root of "other", which has to stay alive until
    // the second export is done.
    std::string error;
    ASSERT_TRUE(ImportRegistryText(first, error)) << error;
    std::string second;
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
        ASSERT_TRUE(ExportRegistryKey(root, "", true, second));
    EXPECT_EQ(first, second);
}

TEST_F(RegistryTextTest, MalformedLinesAreReportedWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"\"v\" = sz \"x\"\n", "line 1: a value before any key"},
        {"[HKEY_NOWHERE] \"a\"\n", "line 1: unknown root"},
        {"[HKCU] \"a\"\n\"v\" = sz \"open\n", "line 2: bad text"},
        {"[HKCU] \"a\"\n# c\n\"v\" = dword 4294967296\n", "line 3: bad number"},
        {"[HKCU] \"a\"\n\"v\" = hex 3 0g\n", "line 2: bad hex byte"},
        {"[HKCU] \"a\\\\b\"\n", "line 1: a key name is empty or holds a backslash"},
        {"[HKCU] \"a\"\n\"v\" = float 1\n", "line 2: unknown value type 'float'"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ImportRegistryText(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // One line naming 100000 nested keys, far past the limit of 512, must end in an ordinary
    // error.
    std::string deep = "[HKCU]";
    for (int i = 0; i < 100000; ++i) deep += " \"k\"";
    std::string error;
    EXPECT_FALSE(ImportRegistryText("# deep\n" + deep + "\n", error));
    EXPECT_EQ(error,
              "line 2: cannot create the key: key path too deep: 100000 levels below the root, "
              "more than 512");
}

}  // namespace
