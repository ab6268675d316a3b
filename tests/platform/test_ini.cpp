/*
 * Checks reading and writing INI files through the Windows profile calls. The tests place a file
 * by its host path, read it through the fixture's get or change it with
 * WritePrivateProfileStringA, and compare the resulting host file byte for byte, line ends
 * included. Section and key names are matched without regard to case.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>

#include "tests/support/machine_root.h"

namespace {

using namespace platform;
using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

class IniTest : public testsupport::MachineTest {
  protected:
    // The default text occurs in none of the test files, so getting it back means that the file,
    // section or key was not found, while an empty result means a value that is there but empty.
    std::string get(const char* section, const char* key, const char* file = "C:\\t.ini") {
        char buffer[64];
        GetPrivateProfileStringA(section, key, "<default>", buffer, sizeof buffer, file);
        return buffer;
    }
};

TEST_F(IniTest, ReadsIgnoringCase) {
    WriteHostFile(machine.driveC() + "/t.ini",
                  "; comment\r\n[Main]\r\n Key = value here \r\nother=1\r\n[Next]\r\nkey=2\r\n");
    EXPECT_EQ(get("main", "KEY"), "value here");
    EXPECT_EQ(get("Next", "key"), "2");
    EXPECT_EQ(get("Main", "missing"), "<default>");
    EXPECT_EQ(get("Main", "Key", "C:\\none.ini"), "<default>");
    char small[4];
    // Four bytes hold three characters and the terminator, so "value here" is cut to "val"; the
    // returned count leaves the terminator out.
    EXPECT_EQ(GetPrivateProfileStringA("Main", "Key", "", small, sizeof small, "C:\\t.ini"), 3u);
    EXPECT_STREQ(small, "val");
}

TEST_F(IniTest, QuotedValuesReadWithoutTheirQuotes) {
    // One matching pair of quotes around the whole value is removed, and blanks inside it stay.
    // Different quotes at the two ends, a single quote mark alone and quotes in the middle are
    // kept as they are.
    WriteHostFile(machine.driveC() + "/t.ini",
                  "[Q]\r\ndouble = \" padded \"\r\nsingle='x'\r\nmixed=\"x'\r\none=\"\r\n"
                  "inner=a \"b\" c\r\nempty=\"\"\r\n");
    EXPECT_EQ(get("Q", "double"), " padded ");
    EXPECT_EQ(get("Q", "single"), "x");
    EXPECT_EQ(get("Q", "mixed"), "\"x'");
    EXPECT_EQ(get("Q", "one"), "\"");
    EXPECT_EQ(get("Q", "inner"), "a \"b\" c");
    EXPECT_EQ(get("Q", "empty"), "");
}

TEST_F(IniTest, WritesKeepEverythingElse) {
    WriteHostFile(
        machine.driveC() + "/t.ini",
        "; top comment\r\n[Main]\r\nKey=old\r\n; inside\r\nother=1\r\n\r\n[Next]\r\nk=2\r\n");
    // The key keeps the spelling it has in the file.
    ASSERT_TRUE(WritePrivateProfileStringA("MAIN", "key", "new", "C:\\t.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "added", "3", "C:\\t.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("Fresh", "f", "4", "C:\\t.ini"));
    // A new key goes below the last key of its section, ahead of the blank line, and a new section
    // goes to the end of the file.
    EXPECT_EQ(ReadHostFile(machine.driveC() + "/t.ini"),
              "; top comment\r\n[Main]\r\nKey=new\r\n; inside\r\nother=1\r\nadded=3\r\n\r\n"
              "[Next]\r\nk=2\r\n[Fresh]\r\nf=4\r\n");
    // A null value deletes the key, and a null key deletes the whole section; comments and other
    // keys stay.
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "other", nullptr, "C:\\t.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("Next", nullptr, nullptr, "C:\\t.ini"));
    EXPECT_EQ(
        ReadHostFile(machine.driveC() + "/t.ini"),
        "; top comment\r\n[Main]\r\nKey=new\r\n; inside\r\nadded=3\r\n\r\n[Fresh]\r\nf=4\r\n");
}

TEST_F(IniTest, BareNamesLiveInTheWindowsDirectory) {
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "v", "app.ini"));
    EXPECT_EQ(ReadHostFile(machine.driveC() + "/WINDOWS/app.ini"), "[S]\r\nk=v\r\n");
    EXPECT_EQ(get("S", "k", "APP.INI"), "v");
    // Missing directories are not created, so the write fails.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", "C:\\no\\such\\dir\\x.ini"));
}

}  // namespace
