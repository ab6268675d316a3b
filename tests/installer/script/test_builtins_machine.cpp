// The built-ins that act on the machine (files, registry, INI files, components, links), their
// details lines and undo records, and the replay of those records.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "common/registry_path.h"
#include "installer/script/file_search.h"
#include "platform/path_map.h"
#include "platform/registry.h"
#include "platform/shell/shell_link.h"
#include "tests/installer/script/machine_snapshot.h"
#include "tests/installer/script/script_harness.h"
#include "tests/support/machine_root.h"

namespace {

using scripttest::Harness;

// Script statements go in through a Harness, while the checks look past the engine at the host
// files and the registry, so a built-in cannot vouch for itself.
class MachineBuiltins : public testsupport::MachineTest {
  protected:
    // Runs statements at top level; each must succeed.
    void run(Harness& h, std::initializer_list<std::string> statements) {
        // A fatal assertion returns only from this helper: the remaining statements are skipped,
        // but the calling test goes on with its own checks.
        for (const std::string& s : statements) ASSERT_EQ(h.engine->executeLine(s.c_str()), 0) << s;
    }
    // Replays a journal as the uninstaller does: as the body of a function of its own.
    int replay(const std::string& journal, std::vector<std::string>* reports = nullptr,
               const char* before = "") {
        // A new engine replays, so nothing but the journal text carries over from the recording
        // one. `before` goes ahead of the first journal line. Both pieces must end in a line
        // break, as `return()` is appended directly.
        Harness r(std::string("function ___()\n") + before + journal + "return()");
        int rc = r.engine->callFunction("___");
        // The reports are copied out because the harness that owns them ends with this call.
        if (reports) *reports = r.reports;
        return rc;
    }
    std::string hostC(const std::string& relative) { return machine.driveC() + "/" + relative; }
    // Turns a value into comparable text, with "missing" for any failed query. Numbers are put
    // together from four bytes, low byte first, and shown signed: 03 00 00 00 gives "dword:3", and
    // four FF bytes give "dword:-1". Other types are read as text up to their first zero byte.
    std::string regText(const char* path) {
        RegistryPath p;
        if (p.QueryValue(path) != 0) return "missing";
        if (p.valueType == platform::REG_DWORD)
            return "dword:" + std::to_string(static_cast<int32_t>(
                                  p.valueData[0] | p.valueData[1] << 8 | p.valueData[2] << 16 |
                                  static_cast<uint32_t>(p.valueData[3]) << 24));
        return std::string(reinterpret_cast<const char*>(p.valueData.data()));
    }
    // The component libraries are given as host paths, while scripts know only Windows paths, so
    // each is translated before it goes into a statement.
    static std::string windowsPathOf(const char* hostPath) {
        std::string path;
        EXPECT_TRUE(platform::ToWindowsPath(hostPath, path)) << hostPath;
        return path;
    }
};

// --- files -------------------------------------------------------------------------------

TEST_F(MachineBuiltins, MkdirCreatesOnlyMissingDirectoriesAndRecordsThem) {
    // With A in place beforehand, only B and C may appear in the journal.
    std::filesystem::create_directories(hostC("A"));
    Harness h("");
    run(h, {"setundo(1)", "mkdir(\"C:\\A\\B\\C\")"});
    EXPECT_TRUE(std::filesystem::is_directory(hostC("A/B/C")));
    // Newest first: C was made after B but stands above it, so that each directory is empty by the
    // time its own rmdir runs.
    EXPECT_EQ(h.engine->undoJournal(), "rmdir(\"C:\\A\\B\\C\")\nrmdir(\"C:\\A\\B\")\n");
    // A trailing backslash or a bare drive names something that is already there. The calls
    // succeed and are reported, but the journal stays as it was.
    run(h, {"mkdir(\"C:\\A\\B\\C\\\")", "mkdir(\"C:\")", "mkdir(\"C:\\\")"});
    EXPECT_EQ(h.engine->undoJournal(), "rmdir(\"C:\\A\\B\\C\")\nrmdir(\"C:\\A\\B\")\n");
    EXPECT_EQ(h.reports, (std::vector<std::string>{"mkdir C:\\A\\B\\C", "mkdir C:\\A\\B\\C\\",
                                                   "mkdir C:", "mkdir C:\\"}));
    // The replay removes the deepest directory first and keeps C:\A, which was there before.
    EXPECT_EQ(replay(h.engine->undoJournal()), 0);
    EXPECT_FALSE(std::filesystem::exists(hostC("A/B")));
    EXPECT_TRUE(std::filesystem::is_directory(hostC("A")));
}

TEST_F(MachineBuiltins, MkdirOverAFileFails) {
    testsupport::WriteHostFile(hostC("F"), "x");
    Harness h("");
    // A file blocks mkdir both as the target itself and as a parent on the way to it.
    EXPECT_EQ(h.engine->executeLine("mkdir(\"C:\\F\")"), -1);
    EXPECT_EQ(h.engine->executeLine("mkdir(\"C:\\F\\G\")"), -1);
}

TEST_F(MachineBuiltins, CopyCopiesAndRecordsAndMissingSourceLeavesDestination) {
    std::string big(10000, 'q');
    // The zero byte in the middle would cut the copy short if the data were handled as text
    // anywhere.
    big[5000] = '\0';
    testsupport::WriteHostFile(hostC("src.bin"), big);
    testsupport::WriteHostFile(hostC("keep.txt"), "keep");
    Harness h("");
    run(h, {"setundo(1)", "copy(\"C:\\src.bin\", \"C:\\dst.bin\")"});
    EXPECT_EQ(testsupport::ReadHostFile(hostC("dst.bin")), big);
    // The source has to be found before the destination is touched; otherwise keep.txt would
    // already be truncated when the copy fails.
    EXPECT_EQ(h.engine->executeLine("copy(\"C:\\none.bin\", \"C:\\keep.txt\")"), -1);
    EXPECT_EQ(testsupport::ReadHostFile(hostC("keep.txt")), "keep");
    EXPECT_EQ(h.engine->executeLine("copy(\"C:\\src.bin\", \"C:\\nodir\\x.bin\")"), -1);
    EXPECT_EQ(h.reports, (std::vector<std::string>{"C:\\src.bin -> C:\\dst.bin",
                                                   "C:\\none.bin -> C:\\keep.txt",
                                                   "C:\\src.bin -> C:\\nodir\\x.bin"}));
    // All three copies are in the journal, latest first, the two failed ones included: a record
    // does not depend on the outcome of its copy.
    EXPECT_EQ(h.engine->undoJournal(),
              "rm(\"C:\\nodir\\x.bin\")\nrm(\"C:\\keep.txt\")\nrm(\"C:\\dst.bin\")\n");
    // A copy onto its own source (here by another spelling of the name) keeps the file whole.
    EXPECT_EQ(h.engine->executeLine("copy(\"C:\\src.bin\", \"C:\\SRC.BIN\")"), 0);
    EXPECT_EQ(testsupport::ReadHostFile(hostC("src.bin")), big);
}

TEST_F(MachineBuiltins, RmAndRmdirNeverFail) {
    std::filesystem::create_directories(hostC("Full"));
    testsupport::WriteHostFile(hostC("Full/user.txt"), "mine");
    // A read-only file stays, as the read-only attribute keeps it: an uncompress that could not
    // write it still left its rm record, and the uninstallation must not take the user's file.
    testsupport::WriteHostFile(hostC("locked.txt"), "mine");
    // Taking away the write permission on the host is what the read-only attribute amounts to
    // here.
    std::filesystem::permissions(hostC("locked.txt"), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read);
    Harness h("");
    // `run` requires success from each of these: a missing file, a folder that is not empty, a
    // missing folder, a folder given to rm and a read-only file.
    run(h, {"rm(\"C:\\missing.txt\")", "rmdir(\"C:\\Full\")", "rmdir(\"C:\\nothere\")",
            "rm(\"C:\\Full\")", "rm(\"C:\\locked.txt\")"});
    EXPECT_TRUE(std::filesystem::exists(hostC("Full/user.txt")));
    EXPECT_EQ(testsupport::ReadHostFile(hostC("locked.txt")), "mine");
    EXPECT_EQ(h.reports,
              (std::vector<std::string>{"rm C:\\missing.txt", "rmdir C:\\Full", "rmdir C:\\nothere",
                                        "rm C:\\Full", "rm C:\\locked.txt"}));
    EXPECT_EQ(h.engine->undoJournal(), "");
}

TEST_F(MachineBuiltins, ExistMatchesWildcards) {
    testsupport::WriteHostFile(hostC("boot.sys"), "");
    Harness h("");
    run(h, {"a = exist(\"C:\\*.sys\")", "b = exist(\"C:\\*.none\")", "c = exist(\"c:\\BOOT.SYS\")",
            "d = exist(\"C:\\WINDOWS\")", "e = exist(\"C:\\b??t.*\")"});
    EXPECT_EQ(h.value("a"), "n:1");
    EXPECT_EQ(h.value("b"), "n:0");
    EXPECT_EQ(h.value("c"), "n:1");
    EXPECT_EQ(h.value("d"), "n:1");
    EXPECT_EQ(h.value("e"), "n:1");
}

TEST_F(MachineBuiltins, FindfileSearchesDrivesIgnoringCase) {
    // Only C: is searched here; the Z: link of a new root reaches the whole host.
    std::filesystem::remove(machine.hostPath() + "/drives/z");
    testsupport::WriteHostFile(hostC("Apps/Deep/er/x.dll"), "");
    Harness h("");
    // The hit comes back as spelled on disk, not as asked for, and folders are found as well as
    // files. No hit gives the empty value. Only the call with a second argument makes a report.
    run(h, {"p = findfile(\"X.DLL\", \"Looking for X.DLL\")", "q = findfile(\"none.dll\")",
            "r = findfile(\"deep\")"});
    EXPECT_EQ(h.value("p"), "s:C:\\Apps\\Deep\\er\\x.dll");
    EXPECT_EQ(h.value("q"), "e");
    EXPECT_EQ(h.value("r"), "s:C:\\Apps\\Deep");
    EXPECT_EQ(h.reports, std::vector<std::string>{"Looking for X.DLL"});
}

// The kernel's own file systems are not searched (they are vast and hold nothing installed),
// and a search that is told to stop ends without a hit.
TEST_F(MachineBuiltins, SearchSkipsPseudoFileSystemsAndStops) {
    std::atomic<bool> stop{false};
    std::string found;
    // The file must really be there, or the failed search below would prove nothing about
    // skipping.
    ASSERT_TRUE(std::filesystem::exists("/proc/cpuinfo"));
    EXPECT_FALSE(SearchFile("cpuinfo", "Z:\\proc\\", stop, found)) << found;
    EXPECT_FALSE(SearchFile("kernel", "Z:\\sys\\", stop, found)) << found;
    testsupport::WriteHostFile(hostC("Apps/x.dll"), "");
    // The same search succeeds first, so the miss after `stop` is set can only come from the flag.
    EXPECT_TRUE(SearchFile("x.dll", "C:\\", stop, found));
    stop = true;
    EXPECT_FALSE(SearchFile("x.dll", "C:\\", stop, found));
}

TEST_F(MachineBuiltins, AskdirWithoutFrontEndGivesTheDefault) {
    Harness h("");
    // The harness attaches only a report callback, nobody who could answer, so the second argument
    // comes back unchanged.
    run(h, {"d = askdir(\"Where?\", \"C:\\Program Files\\X\")"});
    EXPECT_EQ(h.value("d"), "s:C:\\Program Files\\X");
}

// `expression` is script text put to the right of "r = ", and `expected` uses the notation of
// Harness::value, where "s:" is an empty text and "e" the empty value.
struct PathCase {
    const char* expression;
    const char* expected;
};
class PathFunctions : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathFunctions, Compute) {
    Harness h("");
    ASSERT_EQ(h.engine->executeLine((std::string("r = ") + GetParam().expression).c_str()), 0);
    EXPECT_EQ(h.value("r"), GetParam().expected);
}

const PathCase kPaths[] = {
    {"fullname(\"\", \"x.txt\")", "s:x.txt"},
    {"fullname(\"C:\\\", \"x.txt\")", "s:C:\\x.txt"},
    {"fullname(\"C:\\a\", \"x.txt\")", "s:C:\\a\\x.txt"},
    {"pathname(\"C:\\a\\b.txt\")", "s:C:\\a"},
    {"pathname(\"C:\\a\\\")", "s:C:\\a"},
    {"pathname(\"readme.txt\")", "s:"},
    {"filename(\"C:\\a\\b.txt\")", "s:b.txt"},
    {"filename(\"C:\\a\\\")", "s:"},
    {"filename(\"readme.txt\")", "s:readme.txt"},
    {"filename(5)", "s:5"},
};
INSTANTIATE_TEST_SUITE_P(Paths, PathFunctions, ::testing::ValuesIn(kPaths));

TEST_F(MachineBuiltins, JournalPathsWithBlanksBackslashesAndAnsiLettersReplay) {
    Harness h("");
    // The script holds the letter as the single byte E9, while the host directory carries it as
    // the two bytes C3 A9.
    run(h, {"setundo(1)", "mkdir(\"C:\\Program Files\\Caf\xe9 dir\\sub dir\")"});
    EXPECT_TRUE(std::filesystem::is_directory(hostC("Program Files/Caf\xc3\xa9 dir/sub dir")))
        << "cp1252 names are UTF-8 on the host";
    // The journal has to lead back to the same directory, so the path must survive quoting,
    // parsing and the change of encoding a second time. C:\Program Files was there before and has
    // no record, so it stays.
    EXPECT_EQ(replay(h.engine->undoJournal()), 0);
    EXPECT_FALSE(std::filesystem::exists(hostC("Program Files/Caf\xc3\xa9 dir")));
    EXPECT_TRUE(std::filesystem::exists(hostC("Program Files")));
}

// --- registry ----------------------------------------------------------------------------

constexpr const char* V = "HKEY_CURRENT_USER\\Software\\T\\V";

// One setreg call and the exact journal text it must leave. `before` is run ahead of setundo(1),
// so it sets up the old value without a record of its own.
struct SetregCase {
    const char* name;
    const char* before;  // a statement that sets up the old value, or ""
    const char* call;
    const char* journal;
};
// Found by GoogleTest through the argument type; without it a failing case would be printed as raw
// bytes.
void PrintTo(const SetregCase& c, std::ostream* os) {
    *os << c.name;
}
class SetregRecords : public testsupport::MachineTest,
                      public ::testing::WithParamInterface<SetregCase> {};

TEST_P(SetregRecords, RecordGuardRestoreAndEndif) {
    const SetregCase& c = GetParam();
    Harness h("");
    if (*c.before) {
        ASSERT_EQ(h.engine->executeLine(c.before), 0);
    }
    ASSERT_EQ(h.engine->executeLine("setundo(1)"), 0);
    ASSERT_EQ(h.engine->executeLine(c.call), 0);
    EXPECT_EQ(h.engine->undoJournal(), c.journal);
}

// Each record has the same shape: a guard that compares the value with what was just written, one
// line that restores, and endif(). A value that was new is removed by delreg with 1 as second
// argument; an old one is set again. Texts are quoted with inner quotes doubled, so old"x becomes
// "old""x", while numbers stay bare, which keeps 5 and "5" apart. Writing Unset stores an empty
// text, hence the guard against "".
const SetregCase kSetreg[] = {
    {"NewNumber", "", "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", 5)",
     "if (getreg(\"HKEY_CURRENT_USER\\Software\\T\\V\")==5)\n"
     "delreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", 1)\nendif()\n"},
    {"OldTextWithQuote", "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", \"old\"\"x\")",
     "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", \"new\")",
     "if (getreg(\"HKEY_CURRENT_USER\\Software\\T\\V\")==\"new\")\n"
     "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", \"old\"\"x\")\nendif()\n"},
    {"TextFiveIsAText", "", "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", \"5\")",
     "if (getreg(\"HKEY_CURRENT_USER\\Software\\T\\V\")==\"5\")\n"
     "delreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", 1)\nendif()\n"},
    {"OldNumber", "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", 7)",
     "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", Unset)",
     "if (getreg(\"HKEY_CURRENT_USER\\Software\\T\\V\")==\"\")\n"
     "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", 7)\nendif()\n"},
    // Literals have no sign; 4294967295 wraps to -1 when read back.
    {"NegativeNumbersAsWrappingLiterals",
     "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", 4294967294)",
     "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", 4294967295)",
     "if (getreg(\"HKEY_CURRENT_USER\\Software\\T\\V\")==4294967295)\n"
     "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", 4294967294)\nendif()\n"},
    {"OldTextWithLineBreak",
     "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", \"a\" + chr(10) + \"b\")",
     "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", 1)",
     "if (getreg(\"HKEY_CURRENT_USER\\Software\\T\\V\")==1)\n"
     "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", \"a\" + chr(10) + \"b\")\nendif()\n"},
};
// The case name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Setreg, SetregRecords, ::testing::ValuesIn(kSetreg),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineBuiltins, SetregReportsAndWritesTypedValues) {
    Harness h("");
    // Number and text look the same in the reports, "<- 5" both times; only reading them back
    // shows that the type was kept. A missing value reads as empty and is no error.
    run(h, {"setreg(\"HKEY_CURRENT_USER\\Software\\T\\N\", 5)",
            "setreg(\"HKEY_CURRENT_USER\\Software\\T\\S\", \"5\")",
            "n = getreg(\"HKEY_CURRENT_USER\\Software\\T\\N\")",
            "s = getreg(\"HKEY_CURRENT_USER\\Software\\T\\S\")",
            "m = getreg(\"HKEY_CURRENT_USER\\Software\\T\\Missing\")"});
    EXPECT_EQ(h.value("n"), "n:5");
    EXPECT_EQ(h.value("s"), "s:5");
    EXPECT_EQ(h.value("m"), "e");
    EXPECT_EQ(h.reports, (std::vector<std::string>{"HKEY_CURRENT_USER\\Software\\T\\N <- 5",
                                                   "HKEY_CURRENT_USER\\Software\\T\\S <- 5"}));
}

TEST_F(MachineBuiltins, GetregOfBinaryIsEmptyAndExpandStringIsUnexpanded) {
    // These types are written through the registry interface itself, because setreg writes only
    // numbers and plain texts.
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::RegCreateKeyExA(platform::HKEY_CURRENT_USER, "Software\\T", 0,
                                        platform::KEY_ALL_ACCESS, &key, nullptr),
              0);
    const platform::BYTE binary[] = {1, 2, 0, 3};
    platform::RegSetValueExA(key, "Bin", platform::REG_BINARY, binary, sizeof binary);
    // `sizeof` counts the closing zero byte, which belongs to the stored text.
    const char expand[] = "%WINDIR%\\x";
    platform::RegSetValueExA(key, "Exp", platform::REG_EXPAND_SZ,
                             reinterpret_cast<const platform::BYTE*>(expand), sizeof expand);
    platform::RegCloseKey(key);
    Harness h("");
    run(h, {"b = getreg(\"HKEY_CURRENT_USER\\Software\\T\\Bin\")",
            "x = getreg(\"HKEY_CURRENT_USER\\Software\\T\\Exp\")",
            "l = getreg(\"hkey_current_user\\Software\\T\\Exp\")"});
    EXPECT_EQ(h.value("b"), "e");
    EXPECT_EQ(h.value("x"), "s:%WINDIR%\\x");
    EXPECT_EQ(h.value("l"), "e");
}

TEST_F(MachineBuiltins, SetregOverBinaryRecordsALineThatLeavesItAlone) {
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::RegCreateKeyExA(platform::HKEY_CURRENT_USER, "Software\\T", 0,
                                        platform::KEY_ALL_ACCESS, &key, nullptr),
              0);
    const platform::BYTE binary[] = {1, 2, 0, 3};
    platform::RegSetValueExA(key, "V", platform::REG_BINARY, binary, sizeof binary);
    platform::RegCloseKey(key);
    Harness h("");
    run(h, {"setundo(1)", "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", \"new\")"});
    // The guard is recorded as usual, but its body is only a script comment. The replay therefore
    // succeeds and changes nothing, and the new text stays.
    EXPECT_EQ(h.engine->undoJournal(),
              "if (getreg(\"HKEY_CURRENT_USER\\Software\\T\\V\")==\"new\")\n"
              "# old REG_BINARY value kept as installed\nendif()\n");
    EXPECT_EQ(replay(h.engine->undoJournal()), 0);
    EXPECT_EQ(regText(V), "new");
}

// setreg writes texts as REG_SZ: an old expandable text or string list cannot be written back
// as it was, so it is left as installed (and said so), never turned into another type.
TEST_F(MachineBuiltins, SetregOverTypesItCannotWriteBackLeavesThemAsInstalled) {
    // The byte counts are given because a plain literal would end at its first zero: 10 characters
    // and a zero make 11, and the list a, b with its closing zeros makes 5.
    struct Case {
        const char* name;
        platform::DWORD type;
        std::string bytes;
    } cases[] = {
        {"expandable text", platform::REG_EXPAND_SZ, std::string("%WINDIR%\\x", 11)},
        {"string list", platform::REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryPath old;
        ASSERT_EQ(
            old.SetValue(V, c.type, c.bytes.data(), static_cast<platform::DWORD>(c.bytes.size())),
            0);
        Harness h("");
        run(h, {"setundo(1)", "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", \"new\")"});
        EXPECT_EQ(h.engine->undoJournal(),
                  "if (getreg(\"HKEY_CURRENT_USER\\Software\\T\\V\")==\"new\")\n"
                  "# old value of type " +
                      std::to_string(c.type) + " kept as installed\nendif()\n");
        // This notice comes on top of the usual report of the call; `at` throws if there is no
        // second report, so a missing notice fails the test.
        EXPECT_EQ(h.reports.at(1),
                  "HKEY_CURRENT_USER\\Software\\T\\V: its old value is of a type setreg cannot "
                  "write back; an uninstallation leaves the new value");
        EXPECT_EQ(replay(h.engine->undoJournal()), 0);
        RegistryPath now;
        ASSERT_EQ(now.QueryValue(V), 0);
        // Still REG_SZ after the replay: the installed text was left in place and the old type was
        // not imitated.
        EXPECT_EQ(now.valueType, platform::REG_SZ);
    }
}

TEST_F(MachineBuiltins, SetregInvalidPathFailsAndRecordsNothing) {
    Harness h("");
    run(h, {"setundo(1)"});
    // The lower-case root that getreg merely reads as empty is an error for setreg. A root without
    // a value path and an unknown root are refused as well, and none of the calls leaves a record.
    EXPECT_EQ(h.engine->executeLine("setreg(\"hkey_current_user\\Software\\T\\V\", 1)"), -1);
    EXPECT_EQ(h.engine->executeLine("setreg(\"HKEY_USERS\", 1)"), -1);
    EXPECT_EQ(h.engine->executeLine("delreg(\"NOROOT\\x\")"), -1);
    EXPECT_EQ(h.engine->undoJournal(), "");
}

TEST_F(MachineBuiltins, SetregWhoseRecordWouldNotReplayIsRefused) {
    Harness h("");
    // The path has 179 characters. With the 100 of the value and the 19 of the script text around
    // them the guard line would be 298 long. Holding the path in `p` keeps the setreg statement
    // itself short.
    std::string path = "HKEY_CURRENT_USER\\Software\\" + std::string(150, 'n') + "\\V";
    run(h, {"setundo(1)", "p = \"" + path + "\""});
    // The guard line holds the path and the value: over 255 characters together.
    EXPECT_EQ(h.engine->executeLine(("setreg(p, \"" + std::string(100, 'v') + "\")").c_str()), -1);
    EXPECT_EQ(regText(path.c_str()), "missing");
    EXPECT_EQ(h.engine->undoJournal(), "");
    // With recording off there is no line to fit, so the same call now succeeds: the limit belongs
    // to the journal and not to the registry.
    run(h, {"setundo(0)"});
    EXPECT_EQ(h.engine->executeLine(("setreg(p, \"" + std::string(100, 'v') + "\")").c_str()), 0);
}

// An undo line that cannot stand in the journal: the action is not done and a details line
// says why; only the old value of a setreg is dropped instead (the install goes on).
TEST_F(MachineBuiltins, UndoLinesThatDoNotFitAreReportedAndOldValuesDropped) {
    testsupport::WriteHostFile(hostC("src.txt"), "x");
    Harness h("");
    std::string longName = "C:\\" + std::string(200, 'd') + ".txt";
    // The 300-character old value is put together from three parts and stored before recording
    // starts, so that it leaves no record itself.
    run(h, {"o = \"" + std::string(100, 'o') + "\"", "o = o + o + o",
            "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", o)", "setundo(1)"});
    // 207 characters and then 50 more: at 257 the path alone is over the limit, before rm and its
    // quotes are added. It is built in two steps to keep each statement short.
    run(h, {"d = \"" + longName + "\"", "d = d + \"" + std::string(50, 'e') + "\""});
    EXPECT_EQ(h.engine->executeLine("copy(\"C:\\src.txt\", d)"), -1);
    ASSERT_FALSE(h.reports.empty());
    // rfind with position 0 looks only at the start of the text, so this compares a prefix and
    // leaves out the rest of the line.
    EXPECT_EQ(h.reports.back().rfind("not done: its undo line would pass 255 characters (rm(", 0),
              0u)
        << h.reports.back();

    // Here the guard with "new" fits and only the restoring line would be too long, so the value
    // is written and the guard gets a comment as its body.
    run(h, {"setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", \"new\")"});
    EXPECT_EQ(regText(V), "new");
    EXPECT_EQ(h.reports.back(),
              "HKEY_CURRENT_USER\\Software\\T\\V: its old value does not fit a journal line and "
              "is not recorded; an uninstallation leaves the new value");
    EXPECT_EQ(h.engine->undoJournal(),
              "if (getreg(\"HKEY_CURRENT_USER\\Software\\T\\V\")==\"new\")\n"
              "# old value too long for the journal, kept as installed\nendif()\n");
    EXPECT_EQ(replay(h.engine->undoJournal()), 0);
    EXPECT_EQ(regText(V), "new");
}

TEST_F(MachineBuiltins, TwoSetregsReplayToTheStateBefore) {
    Harness h("");
    run(h, {"setundo(1)", "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", 1)",
            "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", 2)"});
    // Copied now, because the setreg further down is recorded too and must not be part of the
    // replay.
    std::string journal = h.engine->undoJournal();
    // The second record stands on top: it sees 2 and puts 1 back, which then satisfies the guard
    // of the first record, and that one removes the value. In the other order the first guard
    // would fail on 2 and the value 1 would remain.
    EXPECT_EQ(replay(journal), 0);
    EXPECT_EQ(regText(V), "missing");

    // A value the user changed in between survives the uninstallation.
    run(h, {"setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", 3)"});
    // With 3 in place neither guard holds. Both records are passed over, and that counts as
    // success.
    EXPECT_EQ(replay(journal), 0);
    EXPECT_EQ(regText(V), "dword:3");
}

TEST_F(MachineBuiltins, QuotesBackslashesBlanksAndAnsiLettersInRegistryRecordsReplay) {
    const std::string path = "HKEY_CURRENT_USER\\Software\\T \"q\"\\Val \xe9\"";
    // The text ends in a backslash right before its closing quote: the script must take it as a
    // plain character and not as an escape for the quote.
    const std::string old = "C:\\old \"dir\"\\ \xe9 \\";
    Harness h("");
    run(h, {"p = \"" + quoteText(path) + "\"", "setreg(p, \"" + quoteText(old) + "\")",
            "setundo(1)", "setreg(p, \"new \"\"v\"\"\")"});
    EXPECT_EQ(regText(path.c_str()), "new \"v\"");
    EXPECT_EQ(replay(h.engine->undoJournal()), 0);
    EXPECT_EQ(regText(path.c_str()), old);
}

TEST_F(MachineBuiltins, LineBreaksInRecordedTextsReplayAndInjectNothing) {
    // An old value whose text holds a line break and what looks like a statement: spliced in
    // with chr(), it comes back byte for byte and never runs as a line of its own.
    testsupport::WriteHostFile(hostC("victim.txt"), "v");
    Harness h("");
    // The stored text is "a", a line break, rm("C:\victim.txt"), a tab and a carriage return. The
    // value written over it also ends in a line break, so the guard and the restoring line both
    // have to cope with one.
    run(h, {"setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", \"a\" + chr(10) + "
            "\"rm(\"\"C:\\victim.txt\"\")\" + chr(9) + chr(13))",
            "setundo(1)", "setreg(\"HKEY_CURRENT_USER\\Software\\T\\V\", \"x\" + chr(10))"});
    // Ignoring errors makes the check stricter: a record broken apart at the line break would not
    // stop the replay early but go on to the rm line.
    EXPECT_EQ(replay(h.engine->undoJournal(), nullptr, "ignoreerrors(1)\n"), 0);
    EXPECT_EQ(regText(V), "a\nrm(\"C:\\victim.txt\")\t\r");
    EXPECT_TRUE(std::filesystem::exists(hostC("victim.txt")));
}

// A value the installation created goes on replay, and nothing else: not the key whose
// default value it was, not a subkey of the user's that has the value's name.
TEST_F(MachineBuiltins, ReplayOfACreatedValueRemovesOnlyThatValue) {
    // In the first case the path ends in a backslash, which leaves the value name empty and so
    // means the key's default value. In the second, a value Sub is created beside a subkey Sub.
    struct Case {
        const char* name;
        const char* key;    // the key of the user's, with a value Mine and a subkey Sub
        const char* value;  // the value the installation creates there
    } cases[] = {
        {"default value", "HKEY_CURRENT_USER\\Software\\T1\\", ""},
        {"value named like a subkey", "HKEY_CURRENT_USER\\Software\\T2\\", "Sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string key = c.key, path = key + c.value;
        Harness h("");
        run(h,
            {"setreg(\"" + key + "Mine\", \"user\")", "setreg(\"" + key + "Sub\\Inner\", \"user\")",
             "setundo(1)", "setreg(\"" + path + "\", \"installed\")"});
        EXPECT_EQ(regText(path.c_str()), "installed");
        // The records end in delreg with 1 as second argument, which limits it to the value; with
        // one argument delreg also removes subkeys.
        EXPECT_EQ(replay(h.engine->undoJournal()), 0);
        EXPECT_EQ(regText(path.c_str()), "missing");
        EXPECT_EQ(regText((key + "Mine").c_str()), "user");
        EXPECT_EQ(regText((key + "Sub\\Inner").c_str()), "user");
    }
}

TEST_F(MachineBuiltins, DelregRemovesSubkeyOrValueAndMissingSucceeds) {
    Harness h("");
    // The value X is set only to bring the key Sub into being. Once X is gone, the next delreg
    // finds no value Sub and removes the subkey. The last call names nothing that exists, yet it
    // succeeds and is reported.
    run(h, {"setreg(\"HKEY_CURRENT_USER\\Software\\T\\Sub\\X\", 1)",
            "setreg(\"HKEY_CURRENT_USER\\Software\\T\\Val\", 1)",
            "delreg(\"HKEY_CURRENT_USER\\Software\\T\\Sub\\X\")",
            "delreg(\"HKEY_CURRENT_USER\\Software\\T\\Sub\")",
            "delreg(\"HKEY_CURRENT_USER\\Software\\T\\Val\")",
            "delreg(\"HKEY_CURRENT_USER\\Software\\Nothing\\Here\")"});
    platform::HKEY key = nullptr;
    EXPECT_NE(platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, "Software\\T\\Sub", 0,
                                      platform::KEY_READ, &key),
              0);
    EXPECT_EQ(regText("HKEY_CURRENT_USER\\Software\\T\\Val"), "missing");
    EXPECT_EQ(h.reports.back(), "delreg HKEY_CURRENT_USER\\Software\\Nothing\\Here");
}

// Devices are not files: reading one never ends (or blocks), replacing one is no INI write.
TEST_F(MachineBuiltins, DevicesAreRefusedWhereAFileIsExpected) {
    Harness h("");
    // Z: reaches the whole host, so this is the real /dev/zero. The refusal comes before the
    // destination is created.
    EXPECT_EQ(h.engine->executeLine("copy(\"Z:\\dev\\zero\", \"C:\\zero.bin\")"), -1);
    EXPECT_FALSE(std::filesystem::exists(hostC("zero.bin")));
    // Reading from a device is answered like a missing entry, with the empty value, while copy and
    // setini fail.
    run(h, {"v = getini(\"Z:\\dev\\zero\", \"S\", \"K\")"});
    EXPECT_EQ(h.value("v"), "e");
    EXPECT_EQ(h.engine->executeLine("setini(\"Z:\\dev\\null\", \"S\", \"K\", \"v\")"), -1);
    // An INI write that put a new file in place of the old one would have turned the device into a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST_F(MachineBuiltins, IniEntriesAreWrittenAndRead) {
    Harness h("");
    // Section and key are found in any letter case, and a missing key and a missing file both read
    // as empty. A bare file name is looked up in the Windows folder. The number 5 comes back as
    // text, since INI files have no types.
    run(h, {"setini(\"C:\\a.ini\", \"Main\", \"Key\", \"v 1\")",
            "a = getini(\"C:\\a.ini\", \"main\", \"KEY\")",
            "b = getini(\"C:\\a.ini\", \"Main\", \"Other\")",
            "c = getini(\"C:\\none.ini\", \"Main\", \"Key\")",
            "setini(\"win.ini\", \"S\", \"K\", 5)", "d = getini(\"win.ini\", \"S\", \"K\")"});
    EXPECT_EQ(h.value("a"), "s:v 1");
    EXPECT_EQ(h.value("b"), "e");
    EXPECT_EQ(h.value("c"), "e");
    EXPECT_EQ(h.value("d"), "s:5");
    EXPECT_TRUE(std::filesystem::exists(hostC("WINDOWS/win.ini")));
    EXPECT_EQ(h.reports.front(), "C:\\a.ini/[Main]/Key <- v 1");
    EXPECT_EQ(h.engine->undoJournal(), "");
}

// --- components and links ------------------------------------------------------------------

TEST_F(MachineBuiltins, RegisterCallsTheEntryAndRecordsUnregisterFirst) {
    const std::string library = windowsPathOf(COMPONENT_NORMAL);
    // The component writes this value when it is registered and takes it away when unregistered,
    // which shows that its entry points really ran.
    const char* value = "HKEY_LOCAL_MACHINE\\Software\\SetvaneTest\\Component\\Registered";
    Harness h("");
    run(h, {"lib = \"" + quoteText(library) + "\"", "setundo(1)", "register(lib)"});
    EXPECT_EQ(regText(value), "yes");
    EXPECT_EQ(h.engine->undoJournal(), "unregister(\"" + quoteText(library) + "\")\n");
    EXPECT_EQ(h.reports, std::vector<std::string>{"register " + library});
    std::vector<std::string> reports;
    EXPECT_EQ(replay(h.engine->undoJournal(), &reports), 0);
    EXPECT_EQ(regText(value), "missing");
    EXPECT_EQ(reports, std::vector<std::string>{"unregister " + library});
}

TEST_F(MachineBuiltins, RegisterFailures) {
    Harness h("");
    run(h, {"setundo(1)"});
    // Each failure comes back as -1 and leaves the engine usable for the next library, a file that
    // does not exist included.
    for (const std::string& library :
         {windowsPathOf(COMPONENT_ANSWERS_FALSE), windowsPathOf(COMPONENT_THROWS),
          std::string("C:\\missing.ax")}) {
        std::string statement = "register(\"" + quoteText(library) + "\")";
        EXPECT_EQ(h.engine->executeLine(statement.c_str()), -1) << library;
    }
    // Each failed registration still left its unregister record behind.
    EXPECT_EQ(std::count(h.engine->undoJournal().begin(), h.engine->undoJournal().end(), '\n'), 3);
    EXPECT_EQ(h.engine->executeLine("unregister(\"C:\\missing.ax\")"), -1);
}

TEST_F(MachineBuiltins, StartMenuLinksCreateTheFolderOnceAndRecordRmAboveRmdir) {
    const std::string programs = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
    Harness h("");
    run(h, {"setundo(1)",
            "createsmlink(\"Maker\\Tool.lnk\", \"C:\\WINDOWS\\rundll32.exe\", \"T.ax,Configure\")",
            "createsmlink(\"Maker\\Help.lnk\", \"C:\\WINDOWS\\SYSTEM32\\help.htm\", \"\")"});
    // The folder was created for the first link, so its record lies at the bottom; the second link
    // found it there and added only its own rm. On replay both links go first, because rmdir
    // leaves a folder that still holds something.
    EXPECT_EQ(h.engine->undoJournal(), "rm(\"" + programs + "\\Maker\\Help.lnk\")\n" + "rm(\"" +
                                           programs + "\\Maker\\Tool.lnk\")\n" + "rmdir(\"" +
                                           programs + "\\Maker\")\n");
    EXPECT_EQ(h.reports, (std::vector<std::string>{"createsmlink Maker\\Tool.lnk",
                                                   "createsmlink Maker\\Help.lnk"}));
    platform::ShellLink link;
    ASSERT_TRUE(platform::LoadShellLink(programs + "\\Maker\\Tool.lnk", link));
    EXPECT_EQ(link.target, "C:\\WINDOWS\\rundll32.exe");
    EXPECT_EQ(link.arguments, "T.ax,Configure");
    ASSERT_TRUE(platform::LoadShellLink(programs + "\\Maker\\Help.lnk", link));
    // An empty third argument is still an argument: it is stored as present but empty, unlike a
    // link made with two arguments only.
    EXPECT_TRUE(link.hasArguments);
    EXPECT_EQ(link.arguments, "");

    // The link files are Desktop Entries: a program target runs, a document opens.
    const std::string folder = hostC("ProgramData/Microsoft/Windows/Start Menu/Programs/Maker");
    std::string tool = testsupport::ReadHostFile(folder + "/Tool.lnk");
    // The .exe target gives an Application entry with an Exec line, the .htm target a Link entry
    // with a file URL.
    EXPECT_EQ(tool.rfind("[Desktop Entry]\nType=Application\nName=Tool\nExec=\"", 0), 0u) << tool;
    EXPECT_NE(tool.find("/WINDOWS/rundll32.exe\" T.ax,Configure\n"), std::string::npos) << tool;
    std::string help = testsupport::ReadHostFile(folder + "/Help.lnk");
    EXPECT_NE(help.find("Type=Link\n"), std::string::npos) << help;
    EXPECT_NE(help.find("URL=file:///"), std::string::npos) << help;

    EXPECT_EQ(replay(h.engine->undoJournal()), 0);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(MachineBuiltins, CreatelinkNeedsADirectoryAndTwoArgumentsSetNoArguments) {
    Harness h("");
    run(h, {"setundo(1)"});
    // A bare link name gives no directory to put the link in, so the call is refused and nothing
    // is recorded.
    EXPECT_EQ(h.engine->executeLine("createlink(\"x.lnk\", \"C:\\a.exe\")"), -1);
    EXPECT_EQ(h.engine->undoJournal(), "");
    // C:\Links does not exist yet; the call creates it and records its rmdir below the rm of the
    // link.
    run(h, {"createlink(\"C:\\Links\\a.lnk\", \"C:\\a.exe\")"});
    platform::ShellLink link;
    ASSERT_TRUE(platform::LoadShellLink("C:\\Links\\a.lnk", link));
    EXPECT_FALSE(link.hasArguments);
    EXPECT_EQ(h.engine->undoJournal(), "rm(\"C:\\Links\\a.lnk\")\nrmdir(\"C:\\Links\")\n");
}

// --- replay -----------------------------------------------------------------------------

TEST_F(MachineBuiltins, FailingJournalLineStopsReplayUnlessErrorsAreIgnored) {
    testsupport::WriteHostFile(hostC("a.txt"), "a");
    testsupport::WriteHostFile(hostC("b.txt"), "b");
    // The middle line fails because the library does not exist. Stopping there leaves a.txt
    // deleted and b.txt untouched.
    std::string journal = "rm(\"C:\\a.txt\")\nunregister(\"C:\\missing.ax\")\nrm(\"C:\\b.txt\")\n";
    EXPECT_EQ(replay(journal), -1);
    EXPECT_FALSE(std::filesystem::exists(hostC("a.txt")));
    EXPECT_TRUE(std::filesystem::exists(hostC("b.txt")));
    // The same journal can be run again from the top: a.txt is already gone, but rm of a missing
    // file succeeds, and with errors ignored the replay gets past the unregister line to b.txt.
    EXPECT_EQ(replay(journal, nullptr, "ignoreerrors(1)\n"), 0);
    EXPECT_FALSE(std::filesystem::exists(hostC("b.txt")));
}

TEST_F(MachineBuiltins, MachineAccessOffRefusesEveryMachineBuiltin) {
    Harness h("");
    // The switch covers reading as well as changing: getreg and exist are refused just like mkdir.
    h.engine->setMachineAccess(false);
    for (const char* statement :
         {"mkdir(\"C:\\X\")", "setreg(\"HKEY_CURRENT_USER\\A\", 1)",
          "getreg(\"HKEY_CURRENT_USER\\A\")", "exist(\"C:\\\")", "rm(\"C:\\x\")",
          "createlink(\"C:\\a.lnk\", \"x\")", "saveundo(\"K\")"})
        EXPECT_EQ(h.engine->executeLine(statement), -1) << statement;
    EXPECT_FALSE(std::filesystem::exists(hostC("X")));
    // The refusal comes before the details line, so the list does not show actions that never took
    // place.
    EXPECT_TRUE(h.reports.empty());
    // A built-in that only computes still works, which shows that the engine itself is not
    // disabled.
    EXPECT_EQ(h.engine->executeLine("x = chr(65)"), 0);
}

}  // namespace
