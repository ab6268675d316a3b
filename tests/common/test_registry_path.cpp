/*
 * Checks RegistryPath, which takes a whole registry location as one text: first how that text is
 * cut into root, key path and value name, then writing, querying and deleting through such texts.
 * The splitting tests need no machine; the others run on the fixture's. A RegistryPath object
 * holds the outcome of its last call in its fields, so valueType, valueData and error are checked
 * before the object is used again. The concurrency test adds a second process that writes while
 * this one reads.
 */
#include "common/registry_path.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/machine.h"
#include "tests/support/machine_root.h"

namespace {

using namespace platform;

// On a row with result -1 the fields after it are placeholders: the test returns before comparing
// them.
struct SplitCase {
    const char* name;
    const char* path;
    int result;
    HKEY root;
    const char* keyPath;
    const char* valueName;
};

class RegistryPathSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RegistryPathSplit, Splits) {
    const SplitCase& c = GetParam();
    RegistryPath p;
    ASSERT_EQ(p.SplitPath(c.path), c.result);
    if (c.result != 0) return;
    EXPECT_EQ(p.root, c.root);
    EXPECT_STREQ(p.keyPath, c.keyPath);
    EXPECT_STREQ(p.valueName, c.valueName);
}

// The last backslash divides key path from value name, so a path ending in one gives an empty
// name, the key's default value. In FirstByteNeverTheCut the text after the root and its separator
// is \X; a backslash at its first byte is not taken as the cut, so the key path stays empty and
// the value name is \X.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryPathSplit,
    ::testing::Values(
        SplitCase{"KeyAndValue", "HKEY_LOCAL_MACHINE\\Software\\Maker\\Product\\HomeDir", 0,
                  HKEY_LOCAL_MACHINE, "Software\\Maker\\Product", "HomeDir"},
        SplitCase{"RootValue", "HKEY_USERS\\Name", 0, HKEY_USERS, "", "Name"},
        SplitCase{"DefaultValue", "HKEY_CURRENT_USER\\Software\\A\\", 0, HKEY_CURRENT_USER,
                  "Software\\A", ""},
        SplitCase{"FirstByteNeverTheCut", "HKEY_CURRENT_USER\\\\X", 0, HKEY_CURRENT_USER, "",
                  "\\X"},
        SplitCase{"LowerCaseRoot", "hkey_current_user\\Software\\A", -1, nullptr, "", ""},
        SplitCase{"RootAlone", "HKEY_CURRENT_USER", -1, nullptr, "", ""},
        SplitCase{"RootAndSeparatorOnly", "HKEY_CURRENT_USER\\", -1, nullptr, "", ""},
        SplitCase{"UnknownRoot", "HKEY_NOWHERE\\A\\B", -1, nullptr, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Both sides of each limit: a key path of 1023 characters and a value name of 127 pass, one
// character more gives -1 instead of a shortened name.
TEST(RegistryPathLimits, OverlongPartsAreRefused) {
    RegistryPath p;
    std::string key(1023, 'k');
    EXPECT_EQ(p.SplitPath(("HKEY_CURRENT_USER\\" + key + "\\v").c_str()), 0);
    EXPECT_EQ(p.SplitPath(("HKEY_CURRENT_USER\\" + key + "k\\v").c_str()), -1);
    std::string name(127, 'n');
    EXPECT_EQ(p.SplitPath(("HKEY_CURRENT_USER\\k\\" + name).c_str()), 0);
    EXPECT_EQ(p.SplitPath(("HKEY_CURRENT_USER\\k\\" + name + "n").c_str()), -1);
}

class RegistryPathTest : public testsupport::MachineTest {};

TEST_F(RegistryPathTest, WriteQueryDelete) {
    RegistryPath p;
    EXPECT_EQ(p.QueryValue("HKEY_CURRENT_USER\\Software\\T\\V"), -1);
    ASSERT_EQ(p.WriteText("HKEY_CURRENT_USER\\Software\\T\\V", "text"), 0);
    ASSERT_EQ(p.QueryValue("HKEY_CURRENT_USER\\Software\\T\\V"), 0);
    EXPECT_EQ(p.valueType, REG_SZ);
    // Text is stored with its closing NUL, so the four letters come back as five bytes.
    EXPECT_EQ(std::string(p.valueData.begin(), p.valueData.end()), std::string("text\0", 5));

    ASSERT_EQ(p.WriteNumber("HKEY_CURRENT_USER\\Software\\T\\N", 0x01020304), 0);
    ASSERT_EQ(p.QueryValue("HKEY_CURRENT_USER\\Software\\T\\N"), 0);
    EXPECT_EQ(p.valueType, REG_DWORD);
    EXPECT_EQ(p.valueData, (std::vector<uint8_t>{4, 3, 2, 1}));

    // The default value of a key, named by a trailing backslash.
    ASSERT_EQ(p.WriteText("HKEY_CURRENT_USER\\Software\\T\\", "default"), 0);
    ASSERT_EQ(p.QueryValue("HKEY_CURRENT_USER\\Software\\T\\"), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(p.valueData.data()), "default");

    EXPECT_EQ(p.DeleteKeyOrValue("HKEY_CURRENT_USER\\Software\\T\\V"), 0);
    EXPECT_EQ(p.QueryValue("HKEY_CURRENT_USER\\Software\\T\\V"), -1);
    EXPECT_EQ(p.QueryValue("HKEY_CURRENT_USER\\Software\\T\\N"), 0);
}

TEST_F(RegistryPathTest, DeletingSubkeysAndMissingThings) {
    RegistryPath p;
    // Deleting what is not there counts as success, whether the whole path or just the last name
    // is missing.
    EXPECT_EQ(p.DeleteKeyOrValue("HKEY_CURRENT_USER\\No\\Such\\Key"), 0);
    ASSERT_EQ(p.WriteText("HKEY_CURRENT_USER\\Software\\T\\Sub\\V", "x"), 0);
    EXPECT_EQ(p.DeleteKeyOrValue("HKEY_CURRENT_USER\\Software\\T\\Missing"), 0);
    // A subkey that still has subkeys cannot go, and that is a failure.
    ASSERT_EQ(p.WriteText("HKEY_CURRENT_USER\\Software\\T\\Sub\\Deeper\\V", "y"), 0);
    EXPECT_EQ(p.DeleteKeyOrValue("HKEY_CURRENT_USER\\Software\\T\\Sub"), -1);
    EXPECT_EQ(p.DeleteKeyOrValue("HKEY_CURRENT_USER\\Software\\T\\Sub\\Deeper"), 0);
    // Values do not hold a key back, unlike subkeys: Sub still has V here, and goes with it once
    // Deeper is gone.
    EXPECT_EQ(p.DeleteKeyOrValue("HKEY_CURRENT_USER\\Software\\T\\Sub"), 0);
    EXPECT_EQ(p.QueryValue("HKEY_CURRENT_USER\\Software\\T\\Sub\\V"), -1);
    // A trailing backslash aims at the key itself.
    ASSERT_EQ(p.WriteText("HKEY_CURRENT_USER\\Software\\Gone\\V", "x"), 0);
    EXPECT_EQ(p.DeleteKeyOrValue("HKEY_CURRENT_USER\\Software\\Gone\\"), 0);
    // Opened directly, because a failing QueryValue could also mean that just the value is gone.
    HKEY key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Gone", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryPathTest, RefusedWriteGivesMinusOne) {
    RegistryPath p;
    // A key name over 255 characters is refused by the registry.
    std::string path = "HKEY_CURRENT_USER\\" + std::string(300, 'k') + "\\V";
    EXPECT_EQ(p.WriteText(path.c_str(), "x"), -1);
    EXPECT_EQ(p.error, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(p.WriteText("hkey_current_user\\Software\\V", "x"), -1);
    EXPECT_EQ(p.error, ERROR_INVALID_PARAMETER);
}

// The cause of a -1 stays readable; a success clears it.
TEST_F(RegistryPathTest, FailuresKeepTheirCause) {
    RegistryPath p;
    EXPECT_EQ(p.QueryValue("HKEY_CURRENT_USER\\Software\\Nowhere\\V"), -1);
    EXPECT_EQ(p.error, ERROR_FILE_NOT_FOUND);
    // One write makes the missing keys on the way, so A\B has the subkey C that blocks its
    // deletion.
    ASSERT_EQ(p.WriteText("HKEY_CURRENT_USER\\A\\B\\C\\V", "x"), 0);
    EXPECT_EQ(p.DeleteKeyOrValue("HKEY_CURRENT_USER\\A\\B"), -1);
    EXPECT_EQ(p.error, ERROR_KEY_HAS_CHILDREN);
    EXPECT_EQ(RegistryErrorMessage(p.error), "the key has subkeys");
    EXPECT_EQ(p.WriteText("HKEY_CURRENT_USER\\Software\\V", "x"), 0);
    EXPECT_EQ(p.error, ERROR_SUCCESS);
    EXPECT_EQ(p.DeleteKeyOrValue("HKEY_CURRENT_USER\\Software\\Nowhere\\V"), 0);
    EXPECT_EQ(p.error, ERROR_SUCCESS);
}

// A value that another process keeps rewriting, longer and shorter, is read whole every time:
// it never reads as missing because it grew between asking for its size and reading it.
TEST_F(RegistryPathTest, AValueRewrittenByAnotherProcessAlwaysReads) {
    const char* path = "HKEY_LOCAL_MACHINE\\Software\\T\\HomeDir";
    const std::string shortText = "C:\\A", longText = "C:\\A folder with a much longer name";
    RegistryPath p;
    ASSERT_EQ(p.WriteText(path, shortText.c_str()), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::SetMachineRoot(platform::MachineRoot());  // a connection of its own
        RegistryPath writer;
        for (int i = 0; i < 2000; ++i)
            if (writer.WriteText(path, (i % 2 ? shortText : longText).c_str()) != 0) _exit(1);
        // _exit ends the child without running the exit handlers and test code it inherited from
        // the parent.
        _exit(0);
    }
    int failures = 0, status = 0;
    pid_t done = 0;
    // waitpid gives 0 while the child runs, so reading goes on for as long as the writing does; an
    // error gives -1 and is caught by the comparison with child below.
    while ((done = waitpid(child, &status, WNOHANG)) == 0) {
        if (p.QueryValue(path) != 0) {
            // Counted, not asserted, so that the loop runs on until the child has been reaped.
            ++failures;
            continue;
        }
        std::string text(p.valueData.begin(), p.valueData.end());
        // Either text must be complete with its NUL; a mix of old and new bytes would match
        // neither.
        EXPECT_TRUE(text == shortText + '\0' || text == longText + '\0') << text;
    }
    ASSERT_EQ(done, child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failures, 0);
}

}  // namespace
