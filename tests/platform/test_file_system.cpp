/*
 * Checks wildcard matching, directory and file operations, searches and whole-file replacement.
 * Apart from the pure string matching, each test works from two sides: the calls under test get
 * Windows paths such as "C:\\LIB\\COMP.AX", while the files are set up and inspected by host path
 * under machine.driveC(). Spelling the same name differently on the two sides is what proves that
 * lookup ignores case. Steps inside a test build on each other, so their order matters.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/machine_root.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

class FileSystemTest : public testsupport::MachineTest {};

// "*.*" also takes a name without a dot, and a dot that ends the pattern may match nothing, so
// "name." finds "name". A "?" stands for exactly one character here: "?.txt" refuses "ab.txt". In
// cp1252, \xc9 and \xe9 are the two cases of one letter.
TEST(Wildcards, WindowsMatchingRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything.txt", true},
        {"*.*", "noext", true},
        {"*.*", "a.b.c", true},
        {"*.sys", "IO.SYS", true},
        {"*.sys", "io.sysx", false},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"name.", "name", true},
        {"*.", "noext", true},
        {"CAF\xc9", "caf\xe9", true},
        {"readme.txt", "README.TXT", true},
        {"", "", true},
        {"x", "", false},
    };
    // EXPECT lets the loop run on after a mismatch, and the streamed pair tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST_F(FileSystemTest, CreateAndRemoveTellResultsApart) {
    EXPECT_EQ(CreateDirectory("C:\\A"), FileResult::Ok);
    // On a case-sensitive host a plain mkdir would succeed here and leave "A" and "a" side by
    // side.
    EXPECT_EQ(CreateDirectory("C:\\a"), FileResult::AlreadyExists);
    // A missing parent is reported, not created along the way.
    EXPECT_EQ(CreateDirectory("C:\\Missing\\B"), FileResult::NotFound);
    testsupport::WriteHostFile(machine.driveC() + "/A/f.txt", "x");
    EXPECT_EQ(RemoveDirectory("C:\\A"), FileResult::NotEmpty);
    EXPECT_EQ(DeleteFile("C:\\A"), FileResult::Failed);  // a directory is no file
    // The directory has to be emptied before the RemoveDirectory below can return Ok.
    EXPECT_EQ(DeleteFile("C:\\A\\F.TXT"), FileResult::Ok);
    EXPECT_EQ(DeleteFile("C:\\A\\f.txt"), FileResult::NotFound);
    EXPECT_EQ(RemoveDirectory("C:\\A"), FileResult::Ok);
    EXPECT_EQ(RemoveDirectory("C:\\A"), FileResult::NotFound);
    EXPECT_FALSE(PathExists("C:\\A"));
}

TEST_F(FileSystemTest, FindFilesListsSortedMatches) {
    testsupport::WriteHostFile(machine.driveC() + "/d/b.sys", "12345");
    testsupport::WriteHostFile(machine.driveC() + "/d/A.SYS", "");
    testsupport::WriteHostFile(machine.driveC() + "/d/c.txt", "");
    fs::create_directories(machine.driveC() + "/d/Sub.sys");
    fs::create_directory_symlink(machine.driveC() + "/d/Sub.sys", machine.driveC() + "/d/link.sys");

    std::vector<FindEntry> entries;
    ASSERT_TRUE(FindFiles("C:\\D\\*.sys", entries));
    // ASSERT rather than EXPECT, because the lines below index up to entries[3]. Of the five names
    // in the folder, c.txt is the one left out.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "A.SYS");
    EXPECT_EQ(entries[1].name, "b.sys");
    EXPECT_EQ(entries[1].size, 5u);
    EXPECT_EQ(entries[2].name, "link.sys");
    EXPECT_TRUE(entries[2].isDirectory);
    // A link to a directory carries both flags: its kind comes from the target, and isLink tells
    // it from the real Sub.sys.
    EXPECT_TRUE(entries[2].isLink);
    // The order ignores case. Sorted by byte value, "Sub.sys" would come before "b.sys", as 'S' is
    // 0x53 and 'b' is 0x62.
    EXPECT_EQ(entries[3].name, "Sub.sys");
    EXPECT_TRUE(entries[3].isDirectory);
    EXPECT_FALSE(entries[3].isLink);

    // The vector still holds the four earlier entries, so finding "." at index 0 also shows that
    // they were not kept in front.
    ASSERT_TRUE(FindFiles("C:\\d\\*", entries));
    EXPECT_EQ(entries[0].name, ".");  // a directory below a drive root lists . and ..
    EXPECT_EQ(entries[1].name, "..");
    ASSERT_TRUE(FindFiles("C:\\*", entries));
    for (const FindEntry& e : entries) EXPECT_NE(e.name, ".");  // a drive root does not

    // A folder without a match and a folder that does not exist give the same false.
    EXPECT_FALSE(FindFiles("C:\\d\\*.none", entries));
    EXPECT_FALSE(FindFiles("C:\\nowhere\\*", entries));
}

TEST_F(FileSystemTest, OpenFileRefusesDirectories) {
    fs::create_directories(machine.driveC() + "/dir");
    // On Linux, fopen can open a directory for reading, so its result alone would not give this
    // null.
    EXPECT_EQ(OpenFile("C:\\dir", "rb"), nullptr);
    std::FILE* f = OpenFile("C:\\dir\\new.txt", "wt");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(PathExists("C:\\DIR\\NEW.TXT"));
}

// Writes `text` into a replacement file for `path`.
bool Replace(const char* path, const std::string& text) {
    std::FILE* file = CreateReplacementFile(path);
    if (!file) return false;
    std::fwrite(text.data(), 1, text.size(), file);
    // Buffered bytes may not reach the file until fclose, so its result decides. The tests look at
    // the target straight after this returns, so the replacement must be in place by then.
    return std::fclose(file) == 0;
}

// directory_iterator promises no order, hence the sort before comparing with a fixed list. A
// temporary file left behind would show up as an extra name.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileSystemTest, ReplacementFileTakesThePlaceOfTheOldOne) {
    const std::string folder = machine.driveC() + "/lib", file = folder + "/Comp.ax";
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    testsupport::WriteHostFile(file, "old library");
    fs::permissions(file, mode);
    // A program that has the old file open (or mapped) keeps reading the old bytes.
    std::FILE* user = std::fopen(file.c_str(), "rb");
    ASSERT_NE(user, nullptr);
    ASSERT_TRUE(Replace("C:\\LIB\\COMP.AX", "new"));  // the existing name, whatever its case
    char seen[32] = {};
    // "old library" has 11 bytes. Reading at most 31 of the 32 leaves a zero at the end for
    // EXPECT_STREQ.
    EXPECT_EQ(std::fread(seen, 1, sizeof seen - 1, user), 11u);
    EXPECT_STREQ(seen, "old library");
    std::fclose(user);
    EXPECT_EQ(testsupport::ReadHostFile(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), mode);

    // Through a link, the file it names is replaced and the link stays one.
    fs::create_symlink(file, folder + "/link.ax");
    ASSERT_TRUE(Replace("C:\\lib\\link.ax", "through the link"));
    EXPECT_TRUE(fs::is_symlink(folder + "/link.ax"));
    EXPECT_EQ(testsupport::ReadHostFile(file), "through the link");

    // A new file; a folder and a missing folder are refused.
    ASSERT_TRUE(Replace("C:\\lib\\fresh.txt", "x"));
    EXPECT_EQ(testsupport::ReadHostFile(folder + "/fresh.txt"), "x");
    fs::create_directories(folder + "/sub");
    EXPECT_FALSE(Replace("C:\\lib\\sub", "x"));
    EXPECT_FALSE(Replace("C:\\missing\\f.txt", "x"));
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"Comp.ax", "fresh.txt", "link.ax", "sub"}));

    // A read-only file (no one may write it) is neither replaced nor deleted, whoever asks.
    testsupport::WriteHostFile(folder + "/locked.txt", "mine");
    fs::permissions(folder + "/locked.txt", fs::perms::owner_read | fs::perms::group_read);
    // The mode bits alone would not ensure either refusal: root may write regardless of them, and
    // POSIX deletion depends on the folder's permissions, not the file's.
    EXPECT_FALSE(Replace("C:\\lib\\locked.txt", "x"));
    EXPECT_EQ(DeleteFile("C:\\lib\\locked.txt"), FileResult::Failed);
    EXPECT_EQ(testsupport::ReadHostFile(folder + "/locked.txt"), "mine");
}

}  // namespace

namespace {

TEST_F(FileSystemTest, MakeExecutable) {
    testsupport::WriteHostFile(machine.driveC() + "/prog.exe", "x");
    ASSERT_EQ(platform::MakeExecutable("C:\\PROG.EXE"), platform::FileResult::Ok);
    auto perms = std::filesystem::status(machine.driveC() + "/prog.exe").permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
    EXPECT_EQ(platform::MakeExecutable("C:\\missing.exe"), platform::FileResult::NotFound);
    // The directory is expected to exist already, as the test does not make it. Being no file it
    // gives Failed, which keeps it apart from the NotFound above.
    EXPECT_EQ(platform::MakeExecutable("C:\\WINDOWS"), platform::FileResult::Failed);
}

}  // namespace
