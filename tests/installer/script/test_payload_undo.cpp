// The engine on real payloads: loading setup.nfo, uncompress, and the undo journal end to end
// (saveundo writes the uninstaller, the uninstaller's execundo brings the machine back).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/registry_path.h"
#include "installer/archive/payload_archive.h"
#include "platform/machine.h"
#include "platform/path_map.h"
#include "platform/registry.h"
#include "platform/shell/shell_link.h"
#include "tests/installer/script/machine_snapshot.h"
#include "tests/installer/script/script_harness.h"
#include "tests/support/machine_root.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// The literal is split after \x7f because a hex escape takes every hex digit that follows, so the
// E of ELF would be read as part of it. The text holds no NUL byte, so strlen counts all 29 bytes,
// and tests use that as the offset where the archive must begin.
constexpr const char* Image =
    "IMAGE\x7f"
    "ELF-like program bytes\n";

// Writes `image` followed by an archive of `members` at the Windows path `path`.
void writeInstaller(const std::string& path, const std::string& image, const Members& members) {
    // The ASSERT macros return from this helper alone, so a failure here marks the test as failed
    // but the calling test body runs on.
    std::string host;
    ASSERT_TRUE(platform::ToHostPath(path, host));
    testsupport::WriteHostFile(host, image);
    // With an empty image the archive is created from byte 0. Otherwise it is opened for
    // appending, so the image must already be on disk, and the archive then starts right behind
    // its last byte.
    PayloadArchive archive(path.c_str(), image.empty() ? ArchiveCreate : ArchiveAppend);
    for (const auto& [name, bytes] : members)
        ASSERT_EQ(archive.addMember(name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size())),
                  0);
    ASSERT_EQ(archive.writeArchive(), 0);
}

// Turns a registry value into one comparable string. A failed query gives "missing", and a DWORD
// gives "dword:" plus the first element of valueData, which is enough for the small numbers stored
// here, such as 7. Any other type is read as text up to its first NUL.
std::string regText(const char* path) {
    RegistryPath p;
    if (p.QueryValue(path) != 0) return "missing";
    if (p.valueType == platform::REG_DWORD) return "dword:" + std::to_string(p.valueData[0]);
    return std::string(reinterpret_cast<const char*>(p.valueData.data()));
}

// Runs init, then assigns windir and sysdir as the front end does.
void initialise(InstallerEngine& engine) {
    // init must succeed before the rest is of use: in InstallScript it sets UndoKey, Name and
    // Dest, which install and uninstall read.
    ASSERT_EQ(engine.callFunction("init"), 0);
    for (auto [name, value] : {std::pair{"windir", platform::WindowsDirectory()},
                               std::pair{"sysdir", platform::SystemDirectory()}}) {
        // quoteText makes the path fit for a script literal, so a quote inside it cannot end the
        // literal early.
        std::string statement = std::string(name) + "=\"" + quoteText(value) + "\"";
        ASSERT_EQ(engine.executeLine(statement.c_str()), 0);
    }
}

class PayloadEngine : public testsupport::MachineTest {};

TEST_F(PayloadEngine, LoadsSetupScriptFromThePayload) {
    writeInstaller("C:\\setup.exe", Image,
                   {{"setup.nfo", "function init()\nx = 1\nreturn()\n"}, {"other", "o"}});
    InstallerEngine engine("C:\\setup.exe");
    ASSERT_TRUE(engine.hasScript());
    EXPECT_EQ(engine.callFunction("init"), 0);
    // The start is counted from the beginning of the file, so it equals the image length and shows
    // that the program bytes in front were skipped.
    EXPECT_EQ(engine.payload().archiveStart(), static_cast<int64_t>(std::strlen(Image)));
}

// Member lookup is case-sensitive, so "Setup.nfo" does not count as "setup.nfo". An engine without
// a script still constructs normally and answers -1 to calls, and a file that does not exist leads
// to the same state.
TEST_F(PayloadEngine, PayloadWithoutSetupScriptHasNoScript) {
    writeInstaller("C:\\a.bin", "", {{"Setup.nfo", "function init()\nreturn()\n"}});
    InstallerEngine wrongCase("C:\\a.bin");
    EXPECT_FALSE(wrongCase.hasScript());
    EXPECT_EQ(wrongCase.callFunction("init"), -1);
    InstallerEngine missingFile("C:\\none.bin");
    EXPECT_FALSE(missingFile.hasScript());
}

// A member that is present but cannot be unpacked has the same outcome as an absent one, so the
// engine never holds half a script.
TEST_F(PayloadEngine, DamagedSetupScriptMemberCountsAsNoScript) {
    writeInstaller("C:\\a.bin", "", {{"setup.nfo", std::string(4000, 'x')}});
    std::string host;
    ASSERT_TRUE(platform::ToHostPath("C:\\a.bin", host));
    std::string bytes = testsupport::ReadHostFile(host);
    bytes[bytes.size() - 40] ^= 0x55;  // inside the gzip data: the CRC no longer matches
    testsupport::WriteHostFile(host, bytes);
    InstallerEngine engine("C:\\a.bin");
    EXPECT_FALSE(engine.hasScript());
}

// A full disk shows only when the file is closed (the bytes sit in its buffer until then):
// every writer must count that failure. /dev/full stands for the full disk.
TEST_F(PayloadEngine, WritesToAFullDiskFail) {
    writeInstaller("C:\\setup.exe", Image,
                   {{"setup.nfo", "function init()\nreturn()\n"}, {"a.txt", "payload bytes"}});
    scripttest::Harness h("", "C:\\setup.exe");
    for (const char* statement :
         {"uncompress(\"a.txt\", \"Z:\\dev\\full\")", "copy(\"C:\\setup.exe\", \"Z:\\dev\\full\")"})
        EXPECT_EQ(h.engine->executeLine(statement), -1) << statement;
    PayloadArchive archive("Z:\\dev\\full", ArchiveCreate);
    ASSERT_EQ(archive.addMember("a.txt", "bytes", 5), 0);
    EXPECT_EQ(archive.writeArchive(), -1);
    EXPECT_EQ(platform::SaveShellLink("Z:\\dev\\full", "C:\\a.exe", nullptr), -1);
}

TEST_F(PayloadEngine, UncompressExtractsAndRecordsEvenWhenItFails) {
    writeInstaller("C:\\setup.exe", Image,
                   {{"setup.nfo", "function init()\nreturn()\n"}, {"a.txt", "payload bytes"}});
    scripttest::Harness h("", "C:\\setup.exe");
    // Recording has to be switched on first, or the journal checked at the end would stay empty.
    ASSERT_EQ(h.engine->executeLine("setundo(1)"), 0);
    EXPECT_EQ(h.engine->executeLine("uncompress(\"a.txt\", \"C:\\out.txt\")"), 0);
    EXPECT_EQ(testsupport::ReadHostFile(machine.driveC() + "/out.txt"), "payload bytes");
    // Both failing calls still leave an rm line, one for a missing target folder and one for a
    // member name in the wrong case. A target may be partly written before a failure, so the undo
    // line cannot depend on success.
    EXPECT_EQ(h.engine->executeLine("uncompress(\"a.txt\", \"C:\\nodir\\out.txt\")"), -1);
    EXPECT_EQ(h.engine->executeLine("uncompress(\"A.TXT\", \"C:\\x.txt\")"), -1);
    // The newest record stands first, so the successful extraction, which ran first, comes last.
    EXPECT_EQ(h.engine->undoJournal(),
              "rm(\"C:\\x.txt\")\nrm(\"C:\\nodir\\out.txt\")\nrm(\"C:\\out.txt\")\n");
    EXPECT_EQ(h.reports.front(), "a.txt -> C:\\out.txt");
}

// --- the journal end to end ----------------------------------------------------------------

const char* const InstallScript =
    "function init()\n"
    "UndoKey = \"Vantor Test\"\n"
    "Name = \"Vantor \"\"Test\"\" Product\"\n"
    "Dest = \"C:\\Program Files\\Vantor\\Test \xe9\\Help\"\n"
    "return()\n"
    "\n"
    "function install()\n"
    "percent(0)\n"
    "setundo(1)\n"
    "mkdir(Dest)\n"
    "uncompress(\"comp.ax\", fullname(sysdir, \"comp.ax\"))\n"
    "uncompress(\"readme.htm\", fullname(Dest, \"readme.htm\"))\n"
    "setreg(\"HKEY_CURRENT_USER\\Software\\Existing\\Changed\", 2)\n"
    "setreg(\"HKEY_CURRENT_USER\\Software\\Existing\\Added\", \"new \"\"value\"\"\")\n"
    "register(fullname(sysdir, \"comp.ax\"))\n"
    "createsmlink(\"Vantor Test\\Configure.lnk\", fullname(windir, \"rundll32.exe\"), \\\n"
    "  \"comp.ax,Configure\")\n"
    "createsmlink(\"Vantor Test\\Help.lnk\", fullname(Dest, \"readme.htm\"), \"\")\n"
    "percent(100)\n"
    "setundo(0)\n"
    "saveundo(UndoKey, Name)\n"
    "return()\n"
    "\n"
    "function uninstall()\n"
    "execundo(UndoKey)\n"
    "return()\n"
    "\n"
    "function uninstall_ignoring()\n"
    "ignoreerrors(1)\n"
    "execundo(UndoKey)\n"
    "return()\n";

// The file name is built from the undo key: "Vantor Test" gives IPUI_Vantor Test.exe in the
// Windows directory, as the key "K" gives IPUI_K.exe further down.
constexpr const char* Uninstaller = "C:\\WINDOWS\\IPUI_Vantor Test.exe";
constexpr const char* EntryKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Installs and uninstalls with separate engines, so what the uninstaller knows must come from the
// files and registry left by the installation. SetUp builds the installer and records the state
// that an uninstallation has to restore.
class UndoJournal : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        std::string component = testsupport::ReadHostFile(COMPONENT_NORMAL);
        ASSERT_FALSE(component.empty());
        writeInstaller("C:\\setup.exe", Image,
                       {{"setup.nfo", InstallScript},
                        {"comp.ax", component},
                        {"readme.htm", "<html>help</html>"}});
        // What a machine has before: the uninstall list and a key of the user's.
        platform::HKEY key = nullptr;
        // The uninstall list must exist before the snapshot. The journal deletes only the
        // product's own key below it, so a list first created by saveundo would remain and make
        // the registry comparison fail.
        ASSERT_EQ(platform::RegCreateKeyExA(platform::HKEY_LOCAL_MACHINE, EntryKey, 0,
                                            platform::KEY_ALL_ACCESS, &key, nullptr),
                  0);
        platform::RegCloseKey(key);
        RegistryPath user;
        // Changed has an old value and Added has none, so the two setreg calls in the script cover
        // both kinds of undo: writing the old value back and deleting the new one.
        ASSERT_EQ(user.WriteNumber("HKEY_CURRENT_USER\\Software\\Existing\\Changed", 1), 0);
        // Snapshots come last in SetUp so that setup.exe and the prepared keys belong to the state
        // before installation and do not show up as leftovers.
        registryBefore = scripttest::RegistrySnapshot();
        treeBefore = scripttest::TreeSnapshot(machine.driveC());
    }

    void install() {
        InstallerEngine engine("C:\\setup.exe");
        initialise(engine);
        ASSERT_EQ(engine.callFunction("install"), 0);
    }

    // Returns the result code for the caller to judge. Because the function is not void, it can
    // use EXPECT but not ASSERT. The new engine has none of the installer's variables, so
    // initialise runs init again to set UndoKey.
    int uninstall(const char* function = "uninstall") {
        InstallerEngine engine(Uninstaller);
        EXPECT_TRUE(engine.hasScript());
        initialise(engine);
        return engine.callFunction(function);
    }

    // The front end deletes the uninstaller after its run.
    void removeUninstaller() {
        std::string host;
        ASSERT_TRUE(platform::ToHostPath(Uninstaller, host));
        std::filesystem::remove(host);
    }

    std::string registryBefore, treeBefore;
};

TEST_F(UndoJournal, InstallWritesEntryAndUninstallerThatHoldsScriptAndJournal) {
    install();
    const std::string entry =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
        "Vantor Test\\";
    EXPECT_EQ(regText((entry + "DisplayName").c_str()), "Vantor \"Test\" Product");
    EXPECT_EQ(regText((entry + "UninstallString").c_str()),
              "\"C:\\WINDOWS\\IPUI_Vantor Test.exe\" /U /D");
    EXPECT_EQ(regText("HKEY_LOCAL_MACHINE\\Software\\SetvaneTest\\Component\\Registered"), "yes");

    PayloadArchive archive(Uninstaller, ArchiveRead);
    ASSERT_EQ(archive.entryCount(), 2);
    EXPECT_STREQ(archive.entryAt(0).name, "setup.nfo");
    EXPECT_STREQ(archive.entryAt(1).name, "undo_Vantor Test.nfo");
    EXPECT_EQ(archive.archiveStart(), static_cast<int32_t>(std::strlen(Image)));
    std::string host;
    ASSERT_TRUE(platform::ToHostPath(Uninstaller, host));
    EXPECT_EQ(testsupport::ReadHostFile(host).substr(0, std::strlen(Image)), Image);
    auto perms = std::filesystem::status(host).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);

    ScriptPayload payload(Uninstaller);
    std::string script, journal;
    ASSERT_EQ(payload.readText("setup.nfo", script), 0);
    EXPECT_EQ(script, InstallScript);
    ASSERT_EQ(payload.readText("undo_Vantor Test.nfo", journal), 0);
    const std::string sys = "C:\\WINDOWS\\SYSTEM32";
    const std::string dest = "C:\\Program Files\\Vantor\\Test \xe9\\Help";
    const std::string menu =
        "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vantor Test";
    EXPECT_EQ(
        journal,
        "delreg(\"" + entry +
            "\")\n"
            "rm(\"" +
            menu +
            "\\Help.lnk\")\n"
            "rm(\"" +
            menu +
            "\\Configure.lnk\")\n"
            "rmdir(\"" +
            menu +
            "\")\n"
            "unregister(\"" +
            sys +
            "\\comp.ax\")\n"
            "if (getreg(\"HKEY_CURRENT_USER\\Software\\Existing\\Added\")==\"new \"\"value\"\"\")\n"
            "delreg(\"HKEY_CURRENT_USER\\Software\\Existing\\Added\", 1)\n"
            "endif()\n"
            "if (getreg(\"HKEY_CURRENT_USER\\Software\\Existing\\Changed\")==2)\n"
            "setreg(\"HKEY_CURRENT_USER\\Software\\Existing\\Changed\", 1)\n"
            "endif()\n"
            "rm(\"" +
            dest +
            "\\readme.htm\")\n"
            "rm(\"" +
            sys +
            "\\comp.ax\")\n"
            "rmdir(\"" +
            dest +
            "\")\n"
            "rmdir(\"C:\\Program Files\\Vantor\\Test \xe9\")\n"
            "rmdir(\"C:\\Program Files\\Vantor\")\n");
}

TEST_F(UndoJournal, UninstallBringsTheMachineBackExactly) {
    install();
    // Guards against an empty success: if the installation had changed nothing, the equality check
    // after uninstalling would pass without proving anything.
    EXPECT_NE(scripttest::RegistrySnapshot(), registryBefore);
    ASSERT_EQ(uninstall(), 0);
    // No journal line deletes the uninstaller itself, so without this step the tree would still
    // differ by that one file.
    removeUninstaller();
    EXPECT_EQ(scripttest::RegistrySnapshot(), registryBefore);
    EXPECT_EQ(scripttest::TreeSnapshot(machine.driveC()), treeBefore);
}

// An installation over an installed copy (a repair, the same version again): the folders and
// values the first installation made are there already, so the second records no rmdir for
// them and restores the values to what the first wrote; its uninstaller must undo the first
// installation's journal as well.
TEST_F(UndoJournal, UninstallAfterAReinstallationBringsTheMachineBackExactly) {
    install();
    install();
    ASSERT_EQ(uninstall(), 0);
    removeUninstaller();
    EXPECT_EQ(scripttest::RegistrySnapshot(), registryBefore);
    EXPECT_EQ(scripttest::TreeSnapshot(machine.driveC()), treeBefore);
}

// Another program put a subkey below the uninstall entry: the entry's key cannot go whole,
// but the replay removes its values, keeps the stranger's subkey and undoes the rest.
TEST_F(UndoJournal, StraySubkeyBelowTheUninstallEntryDoesNotStopTheUninstallation) {
    install();
    const std::string entry =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
        "Vantor Test\\";
    RegistryPath stranger;
    ASSERT_EQ(stranger.WriteText((entry + "Stray\\Note").c_str(), "theirs"), 0);
    ASSERT_EQ(uninstall(), 0);
    EXPECT_EQ(regText((entry + "Stray\\Note").c_str()), "theirs");
    EXPECT_EQ(regText((entry + "DisplayName").c_str()), "missing");
    EXPECT_EQ(regText((entry + "UninstallString").c_str()), "missing");
    EXPECT_EQ(regText("HKEY_CURRENT_USER\\Software\\Existing\\Added"), "missing");
    EXPECT_FALSE(std::filesystem::exists(machine.driveC() + "/WINDOWS/SYSTEM32/comp.ax"));

    // Outside a replay the same delreg still fails: the key is not gone.
    InstallerEngine engine("C:\\setup.exe");
    EXPECT_EQ(engine.executeLine(("delreg(\"" + quoteText(entry) + "\")").c_str()), -1);
}

// Installations of the same key that stopped (failed or were killed) before their saveundo,
// then one that goes through: the folders, links and values that only the stopped runs made
// are undone by the last run's uninstaller too, and what both runs did is undone once.
TEST_F(UndoJournal, UninstallerOfARetryUndoesTheRunsThatStoppedBeforeIt) {
    const char* retryScript =
        "function init()\n"
        "UndoKey = \"Retry\"\n"
        "return()\n"
        "\n"
        "function install()\n"
        "setundo(1, UndoKey)\n"
        "mkdir(\"C:\\Program Files\\Retry Dir\")\n"
        "setreg(\"HKEY_CURRENT_USER\\Software\\Existing\\Changed\", 2)\n"
        "setreg(\"HKEY_CURRENT_USER\\Software\\Existing\\Added\", \"r\")\n"
        "uncompress(\"comp.ax\", \"C:\\Program Files\\Retry Dir\\comp.ax\")\n"
        "register(\"C:\\Program Files\\Retry Dir\\comp.ax\")\n"
        "createsmlink(\"Retry\\Help.lnk\", \"C:\\Program Files\\Retry Dir\\readme.htm\", \"\")\n"
        "if (Stop)\n"
        "error(\"stopped\")\n"
        "endif()\n"
        "uncompress(\"readme.htm\", \"C:\\Program Files\\Retry Dir\\readme.htm\")\n"
        "setundo(0)\n"
        "saveundo(UndoKey)\n"
        "return()\n"
        "\n"
        "function uninstall()\n"
        "execundo(UndoKey)\n"
        "return()\n";
    std::string component = testsupport::ReadHostFile(COMPONENT_NORMAL);
    writeInstaller(
        "C:\\retry.exe", Image,
        {{"setup.nfo", retryScript}, {"comp.ax", component}, {"readme.htm", "<html>help</html>"}});
    const std::string registry = scripttest::RegistrySnapshot();
    const std::string tree = scripttest::TreeSnapshot(machine.driveC());
    const std::string journalFile = machine.driveC() + "/WINDOWS/IPUI_Retry.undo";

    // installed: a complete installation comes first; stopped: runs that fail before the
    // last one; cut: the first of them leaves a block written half at the end of the journal
    // file (killed inside the write), an open if that would swallow the block the next run
    // appends; finished: the last run goes through (else the uninstaller is the one the last
    // stopped run left).
    struct Case {
        bool installed;
        int stopped;
        bool cut;
        bool finished;
    };
    for (Case c :
         {Case{false, 1, false, true}, Case{false, 2, false, true}, Case{false, 2, true, true},
          Case{true, 0, false, true}, Case{true, 1, false, true}, Case{true, 1, false, false}}) {
        SCOPED_TRACE(std::string(c.installed ? "installed, " : "") + std::to_string(c.stopped) +
                     (c.cut ? " stopped, cut" : " stopped") + (c.finished ? ", finished" : ""));
        if (c.installed) {
            InstallerEngine engine("C:\\retry.exe");
            initialise(engine);
            ASSERT_EQ(engine.callFunction("install"), 0);
        }
        for (int run = 0; run < c.stopped; ++run) {
            InstallerEngine engine("C:\\retry.exe");
            initialise(engine);
            ASSERT_EQ(engine.executeLine("Stop=1"), 0);
            // The next run extracts the library again while this process still maps the
            // one it registered: it is replaced, not rewritten under the mapping.
            ASSERT_EQ(engine.callFunction("install"), -1);
            if (c.cut && run == 0)
                testsupport::WriteHostFile(
                    journalFile, testsupport::ReadHostFile(journalFile) +
                                     "if (getreg(\"HKEY_CURRENT_USER\\Software\\X\")==5)\n");
        }
        if (c.finished) {
            InstallerEngine engine("C:\\retry.exe");
            initialise(engine);
            ASSERT_EQ(engine.callFunction("install"), 0);
        }
        InstallerEngine uninstaller("C:\\WINDOWS\\IPUI_Retry.exe");
        initialise(uninstaller);
        EXPECT_EQ(uninstaller.callFunction("uninstall"), 0);
        std::filesystem::remove(machine.driveC() + "/WINDOWS/IPUI_Retry.exe");
        EXPECT_EQ(scripttest::RegistrySnapshot(), registry);
        EXPECT_EQ(scripttest::TreeSnapshot(machine.driveC()), tree);
    }
}

TEST_F(UndoJournal, ValueChangedByTheUserSurvivesTheUninstallation) {
    install();
    RegistryPath user;
    // The journal restores 1 only if the value still equals 2. With 7 the condition is false and
    // the setreg line is skipped, while Added still matches its installed text and is deleted.
    ASSERT_EQ(user.WriteNumber("HKEY_CURRENT_USER\\Software\\Existing\\Changed", 7), 0);
    ASSERT_EQ(uninstall(), 0);
    EXPECT_EQ(regText("HKEY_CURRENT_USER\\Software\\Existing\\Changed"), "dword:7");
    EXPECT_EQ(regText("HKEY_CURRENT_USER\\Software\\Existing\\Added"), "missing");
}

TEST_F(UndoJournal, FailingLineStopsTheReplayUnlessErrorsAreIgnored) {
    install();
    // The component is gone: its unregister line fails.
    std::filesystem::remove(machine.driveC() + "/WINDOWS/SYSTEM32/comp.ax");
    // The replay has already deleted the entry key, both links and their folder when unregister
    // fails. The -1 then ends execundo, leaving the later lines undone.
    EXPECT_EQ(uninstall(), -1);
    // Lines before it ran (the links are gone), lines after it did not (the help page stays).
    EXPECT_FALSE(std::filesystem::exists(machine.driveC() +
                                         "/ProgramData/Microsoft/Windows/Start Menu/Programs/"
                                         "Vantor Test"));
    // The script's single byte \xe9 appears in the host file name as the two UTF-8 bytes \xc3\xa9.
    EXPECT_TRUE(std::filesystem::exists(machine.driveC() +
                                        "/Program Files/Vantor/Test \xc3\xa9/Help/readme.htm"));
    // The second run replays the whole journal from the top. Lines whose work is already done may
    // fail, but ignoreerrors(1) lets it go on to the help page and the folders.
    EXPECT_EQ(uninstall("uninstall_ignoring"), 0);
    EXPECT_FALSE(std::filesystem::exists(machine.driveC() + "/Program Files/Vantor"));
}

// The script never calls setundo, so its setreg leaves no record and New is still 1 after
// uninstalling. saveundo adds its own delreg line regardless, and with no second argument it uses
// the key as DisplayName.
TEST_F(UndoJournal, SaveundoWithRecordingOffStoresOnlyTheEntryLine) {
    writeInstaller("C:\\small.exe", Image,
                   {{"setup.nfo",
                     "function init()\nreturn()\nfunction install()\n"
                     "setreg(\"HKEY_CURRENT_USER\\Software\\Existing\\New\", 1)\n"
                     "saveundo(\"K\")\nreturn()\n"
                     "function uninstall()\nexecundo(\"K\")\nreturn()\n"}});
    InstallerEngine engine("C:\\small.exe");
    ASSERT_EQ(engine.callFunction("install"), 0);
    EXPECT_EQ(engine.undoJournal(),
              "delreg(\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
              "Uninstall\\K\\\")\n");
    EXPECT_EQ(regText("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                      "Uninstall\\K\\DisplayName"),
              "K");
    InstallerEngine uninstaller("C:\\WINDOWS\\IPUI_K.exe");
    EXPECT_EQ(uninstaller.callFunction("uninstall"), 0);
    EXPECT_EQ(regText("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                      "Uninstall\\K\\DisplayName"),
              "missing");
    EXPECT_EQ(regText("HKEY_CURRENT_USER\\Software\\Existing\\New"), "dword:1");
}

TEST_F(UndoJournal, ExecundoWithoutJournalAndBadKeysFail) {
    InstallerEngine engine("C:\\setup.exe");
    // setup.exe carries no undo member for this key, so there is nothing to replay and the call
    // fails.
    EXPECT_EQ(engine.executeLine("execundo(\"Vantor Test\")"), -1);
    // The key becomes part of a file name and of a registry path, so empty text, "..", separators,
    // colons and quotes are refused. quoteText lets q"q arrive as a key instead of failing as a
    // syntax error.
    for (const char* key : {"", "..", "a\\b", "a/b", "x:y", "q\"q"}) {
        std::string statement = "saveundo(\"" + quoteText(key) + "\")";
        EXPECT_EQ(engine.executeLine(statement.c_str()), -1) << key;
    }
    // A refused key must not leave an entry line behind in the journal.
    EXPECT_EQ(engine.undoJournal(), "");
}

TEST_F(UndoJournal, ProgramImageCanComeFromAnotherFile) {
    std::string bare = "BARE PROGRAM IMAGE";
    testsupport::WriteHostFile(machine.driveC() + "/setvane", bare);
    InstallerEngine engine("C:\\setup.exe");
    // The script and payload still come from setup.exe; only the program bytes in front of the
    // uninstaller's archive are replaced. The start therefore moves to 18, the length of the bare
    // image, instead of 29.
    engine.setProgramImage("C:\\setvane");
    initialise(engine);
    ASSERT_EQ(engine.callFunction("install"), 0);
    PayloadArchive archive(Uninstaller, ArchiveRead);
    EXPECT_EQ(archive.archiveStart(), static_cast<int32_t>(bare.size()));
    EXPECT_EQ(archive.entryCount(), 2);
}

}  // namespace
