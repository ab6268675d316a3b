#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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

// Names given with blanks around them are the names without: the file's own are read so, and
// a section written as "[Main ]" could otherwise never be found again.
TEST_F(IniTest, NamesAreMatchedWithoutTheBlanksAroundThem) {
    WriteHostFile(machine.driveC() + "/t.ini", "[Main ]\r\nk=1\r\n");
    EXPECT_EQ(get("Main\t", " k "), "1");
    ASSERT_TRUE(WritePrivateProfileStringA("Main ", "k ", "2", "C:\\t.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA(" New", " n", "3", "C:\\t.ini"));
    EXPECT_EQ(ReadHostFile(machine.driveC() + "/t.ini"), "[Main ]\r\nk=2\r\n[New]\r\nn=3\r\n");
    EXPECT_EQ(get("New ", "n"), "3");
}

TEST_F(IniTest, BareNamesLiveInTheWindowsDirectory) {
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "v", "app.ini"));
    EXPECT_EQ(ReadHostFile(machine.driveC() + "/WINDOWS/app.ini"), "[S]\r\nk=v\r\n");
    EXPECT_EQ(get("S", "k", "APP.INI"), "v");
    // Missing directories are not created, so the write fails.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", "C:\\no\\such\\dir\\x.ini"));
}

// A file saved with a UTF-8 byte-order mark (as editors do) reads from its first section on,
// and a write keeps the mark and the section where they are.
TEST_F(IniTest, AByteOrderMarkIsNotPartOfTheFirstLine) {
    WriteHostFile(machine.driveC() + "/t.ini", "\xEF\xBB\xBF[Main]\r\nKey=1\r\n[Next]\r\nk=2\r\n");
    EXPECT_EQ(get("Main", "Key"), "1");
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "Key", "3", "C:\\t.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("Main", "More", "4", "C:\\t.ini"));
    EXPECT_EQ(ReadHostFile(machine.driveC() + "/t.ini"),
              "\xEF\xBB\xBF[Main]\r\nKey=3\r\nMore=4\r\n[Next]\r\nk=2\r\n");
    ASSERT_TRUE(WritePrivateProfileStringA("Main", nullptr, nullptr, "C:\\t.ini"));
    EXPECT_EQ(ReadHostFile(machine.driveC() + "/t.ini"), "\xEF\xBB\xBF[Next]\r\nk=2\r\n");
}

// A write replaces the file as a whole, the way every other file is replaced: through a link
// the file it points to, with its permission bits, and no temporary file left beside it.
TEST_F(IniTest, AWriteReplacesTheFileItselfAndLeavesNothingBeside) {
    std::string real = machine.driveC() + "/real.ini";
    WriteHostFile(real, "[S]\r\nk=1\r\n");
    ::chmod(real.c_str(), 0600);
    std::filesystem::create_symlink(real, machine.driveC() + "/link.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "2", "C:\\link.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(machine.driveC() + "/link.ini"));
    EXPECT_EQ(ReadHostFile(real), "[S]\r\nk=2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(machine.driveC()))
        if (entry.path().filename().string().find(".ini") != std::string::npos)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.ini", "real.ini"}));
}

// An installer and a program write one file at the same moment: every entry either of them
// wrote is there afterwards, and the file stays readable.
TEST_F(IniTest, TwoProcessesWriteOneFileAtOnce) {
    constexpr int kEntries = 60;
    testsupport::InProcessesAtOnce(2, [&](int p) {
        bool ok = true;
        for (int i = 0; i < kEntries; ++i) {
            std::string key = "p" + std::to_string(p) + "_" + std::to_string(i);
            std::string section = i % 2 ? "Odd" : "Even";
            ok = WritePrivateProfileStringA(section.c_str(), key.c_str(), std::to_string(i).c_str(),
                                            "C:\\shared.ini") &&
                 ok;
        }
        return ok;
    });
    int found = 0;
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kEntries; ++i) {
            std::string key = "p" + std::to_string(p) + "_" + std::to_string(i);
            found +=
                get(i % 2 ? "Odd" : "Even", key.c_str(), "C:\\shared.ini") == std::to_string(i);
        }
    EXPECT_EQ(found, 2 * kEntries);
}

}  // namespace
