/*
 * Checks registration files by taking registry content through export and import and comparing
 * text dumps taken before and after. Set plants raw bytes through the registry API, Dump renders a
 * key and its subkeys as text, and Wide builds the UTF-16 input that version 5.00 scripts use
 * here. The remaining tests import hand-written scripts, where a later file edits what an earlier
 * one left, or feed in broken ones and compare the exact message. The fixture gives each test its
 * own machine root, so writing to and deleting from the root keys does not carry over.
 */
#include "platform/registry_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry_text.h"
#include "tests/support/machine_root.h"

namespace {

using namespace platform;

class RegistryFileTest : public testsupport::MachineTest {};

// The stored length is the string's own size, so a terminating NUL is kept only if the caller puts
// one in bytes. A failed ASSERT leaves this helper alone; the calling test carries on.
void Set(HKEY root, const char* path, const std::string& name, DWORD type,
         const std::string& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

std::string Dump(HKEY root, const char* path) {
    std::string out;
    EXPECT_EQ(DumpRegistryKey(root, path, true, out), ERROR_SUCCESS);
    return out;
}

// UTF-16LE with a byte-order mark, from ASCII text.
std::string Wide(const std::string& ascii) {
    std::string out = "\xff\xfe";
    // Braces build a two-character string, low byte first, so 'A' becomes 41 00. Parentheses would
    // select the constructor that takes a count and a character.
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

TEST_F(RegistryFileTest, EveryTypeAndOddBytesComeBackExactly) {
    const char* key = "Software\\Odd \"Key\" [x]\xe9";
    // Some data does not fit its type, such as a two-byte REG_DWORD and a REG_SZ without a NUL,
    // and must keep its exact length. The "holes" bytes 81, 8D, 8F, 90 and 9D have no assigned
    // character in cp1252, yet must survive a file written as UTF-16.
    struct {
        const char* name;
        DWORD type;
        std::string bytes;
    } values[] = {
        {"", REG_SZ, std::string("default\0", 8)},
        {"q\"uote \\back = eq; caf\xe9", REG_SZ, std::string("C:\\Films \"new\"\0", 16)},
        {"line break", REG_SZ, std::string("a\r\nb\0", 5)},
        {"unterminated", REG_SZ, "abc"},
        {"inner nul", REG_SZ, std::string("a\0b\0", 4)},
        {"holes", REG_SZ, std::string("\x81\x8d\x8f\x90\x9d\x80\0", 7)},
        {"expand", REG_EXPAND_SZ, std::string("%TEMP%\\\xe9\0", 9)},
        {"multi", REG_MULTI_SZ, std::string("one\0tw\xf6\0\0", 9)},
        {"dword", REG_DWORD, std::string("\xfe\xff\xff\xff", 4)},
        {"short dword", REG_DWORD, "ab"},
        {"qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {"binary", REG_BINARY, std::string(100, '\x5a')},
        {"none", REG_NONE, ""},
        {"odd type", 0x12345, std::string("\0\1", 2)},
    };
    for (const auto& v : values) Set(HKEY_LOCAL_MACHINE, key, v.name, v.type, v.bytes);
    Set(HKEY_LOCAL_MACHINE, "Software\\Odd \"Key\" [x]\xe9\\Sub", "v", REG_SZ,
        std::string(1, '\0'));
    std::string before = Dump(HKEY_LOCAL_MACHINE, "Software");

    std::string file, problem;
    ASSERT_EQ(ExportRegFile(HKEY_LOCAL_MACHINE, "Software", file, problem), ERROR_SUCCESS);
    ASSERT_EQ(file.compare(0, 2, "\xff\xfe"), 0);
    // Without this deletion the old values would still be in place, and the last comparison would
    // hold even if the import wrote nothing.
    ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software"), ERROR_SUCCESS);
    std::string error;
    ASSERT_TRUE(ImportRegFile(file, error)) << error;
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, "Software"), before);
}

// Only a line break in the name is refused; the round trip above exports one inside the data. The
// problem text gives the key, so the user can find the value.
TEST_F(RegistryFileTest, NamesWithLineBreaksAreRefusedOnExport) {
    Set(HKEY_CURRENT_USER, "A", "two\nlines", REG_SZ, std::string(1, '\0'));
    std::string file, problem;
    EXPECT_EQ(ExportRegFile(HKEY_CURRENT_USER, "A", file, problem), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(problem, "a value of HKEY_CURRENT_USER\\A has a line break in its name");
}

TEST_F(RegistryFileTest, TheAnsiFormAndDeletions) {
    std::string error;
    // In this form hex(2) holds single-byte text: 25,50,25,00, joined across the backslash
    // continuation, is %P% and its NUL.
    ASSERT_TRUE(
        ImportRegFile("REGEDIT4\r\n\r\n[hkcu\\A\\B]\r\n\"t\"=\"caf\xe9\"\r\n"
                      "\"e\"=hex(2):25,50,25,\\\r\n  00\r\n\"gone\"=dword:1\r\n"
                      "[HKEY_CURRENT_USER\\A\\C]\r\n; a comment\r\n",
                      error))
        << error;
    // Works on the keys left by the first import. The value listed under the deleted key is passed
    // over without an error and must not bring the key back. Here hex(7) holds UTF-16, so the six
    // bytes 41,00,00,00,00,00 are A and two NULs, which the dump shows as 41 00 00.
    ASSERT_TRUE(ImportRegFile(Wide("Windows Registry Editor Version 5.00\r\n\r\n"
                                   "[-HKEY_CURRENT_USER\\A\\C]\r\n\"ignored\"=\"x\"\r\n"
                                   "[HKEY_CURRENT_USER\\A\\B]\r\n\"gone\"=-\r\n"
                                   "\"w\"=hex(7):41,00,00,00,00,00\r\n"),
                              error))
        << error;
    EXPECT_EQ(Dump(HKEY_CURRENT_USER, "A"),
              "[HKEY_CURRENT_USER] \"A\"\n"
              "[HKEY_CURRENT_USER] \"A\" \"B\"\n"
              "\"e\" = expand_sz \"%P%\"\n"
              "\"t\" = sz \"caf\\xe9\"\n"
              "\"w\" = hex 7 41 00 00\n");
}

TEST_F(RegistryFileTest, MalformedFilesAreReportedWithTheirLine) {
    const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n";
    struct Case {
        std::string file;
        const char* error;
    } cases[] = {
        {"", "line 1: not a registration file (no header)"},
        {"REGEDIT9\r\n", "line 1: not a registration file (unknown header)"},
        {"# registry dump\n[HKEY_CURRENT_USER]\n",
         "line 1: not a registration file (this looks like the exact text form, which reg load "
         "reads)"},
        {std::string("\xff\xfe\x00\xd8", 4), "line 1: not valid UTF-16"},
        {head + "\"v\"=\"x\"\r\n", "line 3: a value before any key"},
        {head + "[HKEY_NOWHERE\\a]\r\n", "line 3: unknown root in [HKEY_NOWHERE\\a]"},
        {head + "[HKCU\\a\r\n", "line 3: key line without ']'"},
        {head + "[HKCU\\a]\r\n\"v\"=\"open\r\n", "line 4: bad text"},
        {head + "[HKCU\\a]\r\n\"v\"=dword:123456789\r\n", "line 4: bad dword"},
        {head + "[HKCU\\a]\r\n\"v\"=hex:0g\r\n", "line 4: bad hex byte"},
        {head + "[HKCU\\a]\r\n\"v\"=hex(7):41,00,00\r\n", "line 4: text data that is not UTF-16"},
        {head + "[HKCU\\a]\r\n\"v\"=hex(1):3d,d8,00,de,00,00\r\n",
         "line 4: \"\xf0\x9f\x98\x80\" holds a character outside the ANSI code page (cp1252)"},
        {head + "[HKCU\\a]\r\n\"v\" \"x\"\r\n", "line 4: '=' expected"},
        {head + "[HKCU\\a]\r\n\"v\"=float:1\r\n", "line 4: unknown value form 'float:1'"},
        {head + "[HKCU\\a]\r\n\"v\"=hex:00,\\\r\n  zz\r\n", "line 4: bad hex byte"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ImportRegFile(c.file, error)) << c.file;
        EXPECT_EQ(error, c.error) << c.file;
    }
}

}  // namespace
