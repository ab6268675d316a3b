/*
 * Checks the translation between Windows paths and host paths in both directions. Drives are
 * entries below the machine's drives directory, and names change between cp1252 on the Windows
 * side and UTF-8 on the host. Path components are matched against what exists on the host, while
 * parts that do not exist yet are kept as written. A path that cannot be translated makes the call
 * return false.
 */
#include "platform/path_map.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/machine.h"
#include "tests/support/machine_root.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

class PathMapTest : public testsupport::MachineTest {
  protected:
    // Expected paths go through drives/c because ToHostPath keeps the drive's entry in its result
    // and does not follow it when it is a link.
    std::string c() const { return machine.hostPath() + "/drives/c"; }
};

TEST_F(PathMapTest, DrivesAndComponents) {
    fs::create_directories(machine.driveC() + "/Program Files/Maker");
    // The two trees differ only in case, so the first two rows must end in different directories.
    fs::create_directories(machine.driveC() + "/program files/maker");  // an exact match wins
    fs::create_directories(machine.driveC() + "/Only/Mixed");
    struct Case {
        const char* windows;
        std::string host;
    } cases[] = {
        {"C:\\Program Files\\Maker\\a.txt", c() + "/Program Files/Maker/a.txt"},
        {"c:/program files/maker", c() + "/program files/maker"},
        {"C:\\ONLY\\mixed\\New\\Deeper", c() + "/Only/Mixed/New/Deeper"},  // new parts as written
        {"C:\\..\\..\\Only", c() + "/Only"},                               // ".." stops at the root
        {"C:\\Only\\.\\Mixed\\..\\Mixed", c() + "/Only/Mixed"},
        {"C:\\caf\xe9", c() + "/caf\xc3\xa9"},  // cp1252 to UTF-8
        {"C:\\", c()},
        {"Z:\\etc", machine.hostPath() + "/drives/z/etc"},
    };
    for (const Case& k : cases) {
        std::string host;
        ASSERT_TRUE(ToHostPath(k.windows, host)) << k.windows;
        EXPECT_EQ(host, k.host) << k.windows;
    }
}

TEST_F(PathMapTest, RefusedPaths) {
    // Q: has no entry below drives, and the server path has no drive letter. The others hold a
    // character that Windows does not allow in a name: a wildcard, a second colon, a pipe or a
    // control character.
    const char* refused[] = {"Q:\\nothing", "\\\\server\\share\\f", "C:\\a*b",     "C:\\a?b",
                             "C:\\x\\y:z",  "C:\\pipe|name",        "C:\\ctrl\x01"};
    std::string host;
    for (const char* path : refused) EXPECT_FALSE(ToHostPath(path, host)) << path;
}

TEST_F(PathMapTest, MoreDrivesByLinks) {
    fs::create_directories(machine.hostPath() + "/films/Season");
    fs::create_directory_symlink(machine.hostPath() + "/films", machine.hostPath() + "/drives/d");
    std::string host, windows;
    ASSERT_TRUE(ToHostPath("D:\\SEASON\\e1.avi", host));
    // SEASON is matched through the link, and e1.avi does not exist, so it stays as written.
    EXPECT_EQ(host, machine.hostPath() + "/drives/d/Season/e1.avi");
    // Back again: the longest drive wins over Z:.
    ASSERT_TRUE(ToWindowsPath(machine.hostPath() + "/films/Season/e1.avi", windows));
    // The host path went by films and not by drives/d, so the drive is recognised by where its
    // link points.
    EXPECT_EQ(windows, "D:\\Season\\e1.avi");
}

TEST_F(PathMapTest, ReverseMapping) {
    fs::create_directories(machine.driveC() + "/WINDOWS/caf\xc3\xa9");
    std::string windows;
    ASSERT_TRUE(ToWindowsPath(machine.driveC() + "/WINDOWS/caf\xc3\xa9/new.txt", windows));
    EXPECT_EQ(windows, "C:\\WINDOWS\\caf\xe9\\new.txt");
    ASSERT_TRUE(ToWindowsPath(machine.driveC(), windows));
    // A drive's root gets its closing backslash, which other directories do not.
    EXPECT_EQ(windows, "C:\\");
    ASSERT_TRUE(ToWindowsPath("/usr/bin", windows));
    EXPECT_EQ(windows, "Z:\\usr\\bin");
    // One character without a cp1252 spelling fails the whole path; it is not replaced by another.
    EXPECT_FALSE(
        ToWindowsPath("/tmp/\xe2\x82\xac\xe4\xb8\xad", windows));  // 中 has no cp1252 spelling
}

TEST_F(PathMapTest, RelativePathsFollowTheCurrentDirectory) {
    // The current directory belongs to the process, so it is put back at the end for the tests
    // that follow.
    fs::path saved = fs::current_path();
    fs::create_directories(machine.driveC() + "/work");
    fs::current_path(machine.driveC() + "/work");
    EXPECT_EQ(CurrentDirectory(), "C:\\work");
    std::string host;
    ASSERT_TRUE(ToHostPath("sub\\f.txt", host));
    EXPECT_EQ(host, c() + "/work/sub/f.txt");
    ASSERT_TRUE(ToHostPath("\\top.txt", host));
    // A leading backslash without a drive means the root of the current drive, so work is left
    // out.
    EXPECT_EQ(host, c() + "/top.txt");
    fs::current_path(saved);
}

}  // namespace
