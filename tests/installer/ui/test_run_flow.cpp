// The run flow on a scripted host: which dialogs come in which order with which texts, and what
// each answer does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "installer/ui/messages.h"
#include "installer/ui/run_flow.h"
#include "installer/ui/setup_controller.h"
#include "tests/installer/ui/scripted_host.h"
#include "tests/support/machine_root.h"

namespace {

using Events = std::vector<std::string>;

// An install function that reports two lines and succeeds, and an uninstall that reports one.
const char* const Functions =
    "function install()\n"
    "percent(10)\n"
    "rm(\"C:\\first\")\n"
    "return()\n"
    "function uninstall()\n"
    "percent(50)\n"
    "return()\n";

// Each test writes a small setup script, runs it through RunSetup against a ScriptedHost that
// plays back preset answers and records the dialogs, then compares that record with the expected
// one. What the script itself did is read from the variables left in the controller, so the
// controller has to outlive the run. The host is one member shared by a whole test, so the table
// tests replace it with a fresh one before each case; otherwise events and pages of the previous
// case would mix into the next.
class RunFlowTest : public testsupport::MachineTest {
  protected:
    // A controller on a program file without payload, holding `script` instead.
    std::unique_ptr<SetupController> controller(const std::string& script) {
        auto c = std::make_unique<SetupController>("C:\\setup.exe");
        // The script has to be in place before the run. A controller that never gets one ends in
        // InitFailed, as the `bare` case further down shows.
        c->setScriptText(script);
        return c;
    }
    // Only the uninstall switch is passed on; the other options keep their defaults. The
    // registration test needs more of them and therefore calls RunSetup itself.
    RunOutcome run(SetupController& c, bool uninstall = false) {
        RunOptions options;
        options.uninstallMode = uninstall;
        return RunSetup(c, host, options);
    }
    ScriptedHost host;
};

// The script has neither Langs nor AskDir nor a preinstall function, and none of these is
// required: the dialogs for the first two are left out, and the missing function does not count as
// a failure.
TEST_F(RunFlowTest, WithoutLangsAndAskDirTheWelcomeLeadsToTheProgress) {
    auto c = controller(
        "function init()\nTitle = \"Product\"\nreturn()\n"
        "function install()\npercent(30)\nreturn()\n");
    EXPECT_EQ(run(*c), RunOutcome::Succeeded);
    EXPECT_EQ(host.events, (Events{"background", "welcome", "progress", "finish", "close"}));
    // The background window has this caption although init set Title; the script's title appears
    // on the welcome page.
    EXPECT_EQ(host.backgroundCaption, "Setup");
    EXPECT_EQ(host.welcomePage.title, "Product");
    // No LangID: the Estonian texts, as cp1252 bytes.
    EXPECT_EQ(host.welcomePage.next, "&J\xe4tka");
    EXPECT_EQ(host.welcomePage.cancel, "&Katkesta");
    // The blanks on both sides belong to the text, so the comparison includes them.
    EXPECT_EQ(host.progressTitle, " Installeerin... ");
    EXPECT_EQ(host.finishPage.text, "Installeerimine \xf5nnestus");
    EXPECT_EQ(host.finishPage.ok, "&OK");
    EXPECT_EQ(host.finishPage.details, "&Detailsem info");
    EXPECT_EQ(host.finishPage.registration, "On-line &Registreerimine");
    EXPECT_EQ(host.finishPage.detailsCaption, "Detailid");
    EXPECT_TRUE(host.finishPage.registrationEnabled);
    // back() on an empty vector is undefined, so the test has to end here if nothing was reported.
    ASSERT_FALSE(host.progress.empty());
    // A percent statement reports an empty text with its number. Since percent(30) is still the
    // last report, the flow adds no closing 100 of its own.
    EXPECT_EQ(host.progress.back(), (std::pair<std::string, int>{"", 30}));
}

// Init has to exist, succeed and reach a return(). The third script only sets a variable and then
// ends, and that counts as a failure too.
TEST_F(RunFlowTest, InitFailureShowsTheBoxAndNoWindow) {
    struct Case {
        const char* name;
        const char* script;
    } cases[] = {
        {"no init function", "function install()\nreturn()\n"},
        {"init fails", "function init()\nerror(\"x\")\nreturn()\n"},
        {"init runs off the end", "function init()\nTitle = 1\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        host = ScriptedHost{};
        auto c = controller(test.script);
        EXPECT_EQ(run(*c), RunOutcome::InitFailed);
        // The list is compared as a whole: neither "background" nor "close" may appear, so init
        // has to succeed before the background window comes up.
        EXPECT_EQ(host.events, Events{"init-failure"});
        // The box is in English even though no LangID was set, a state in which the later dialogs
        // use the Estonian texts.
        EXPECT_EQ(host.initFailureText, "Init failed!");
        EXPECT_EQ(host.initFailureCaption, "Error");
    }
    // A program file without a payload has no script at all.
    host = ScriptedHost{};
    SetupController bare("C:\\none.exe");
    EXPECT_EQ(run(bare), RunOutcome::InitFailed);
    EXPECT_EQ(host.events, Events{"init-failure"});
}

// Init may read both names before they have a value: the run still succeeds and the sum is empty.
// By the time preinstall runs they are filled in. The "|" in the second script shows where one
// path ends and the other begins.
TEST_F(RunFlowTest, WindirAndSysdirAreSetAfterInit) {
    auto c = controller(
        "function init()\nSeenInInit = windir + sysdir\nreturn()\n"
        "function preinstall()\nSeenInPreinstall = windir + \"|\" + sysdir\nreturn()\n"
        "function install()\nreturn()\n");
    EXPECT_EQ(run(*c), RunOutcome::Succeeded);
    EXPECT_EQ(c->variableText("SeenInInit", ""), "");
    EXPECT_EQ(c->variableText("SeenInPreinstall", ""), "C:\\WINDOWS|C:\\WINDOWS\\SYSTEM32");
}

// The defaults fill only the keys that init left unset, and the text shown is the key with the
// language suffix if there is one, else the plain key. With LangID "EN" the finish text comes from
// InstOK_EN; with "FR" there is no InstOK_FR, so InstOK is used.
TEST_F(RunFlowTest, DefaultsKeepWhatInitSetAndTheLanguagePicksTheVariant) {
    struct Case {
        const char* name;
        const char* init;
        const char* finishText;
        const char* progressTitle;
    } cases[] = {
        {"no LangID: Estonian", "", "Installeerimine \xf5nnestus", " Installeerin... "},
        {"LangID EN: English", "LangID = \"EN\"\n", "Installation completed successfully",
         " Installation in progress... "},
        {"init's own English text stays", "LangID = \"EN\"\nInstOK_EN = \"Done\"\n", "Done",
         " Installation in progress... "},
        {"init's own plain text stays", "InstOK = \"Valmis\"\n", "Valmis", " Installeerin... "},
        {"an unknown language falls back to the plain texts", "LangID = \"FR\"\n",
         "Installeerimine \xf5nnestus", " Installeerin... "},
        {"a quote in a text survives the default statement",
         "LangID = \"EN\"\n"
         "InstOK_EN = \"Say \"\"done\"\"\"\n",
         "Say \"done\"", " Installation in progress... "},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        host = ScriptedHost{};
        // The case's lines are pasted between the function line and return(), so each must be a
        // complete statement ending in a line break; an empty string gives an init that does
        // nothing.
        auto c =
            controller(std::string("function init()\n") + test.init + "return()\n" + Functions);
        EXPECT_EQ(run(*c), RunOutcome::Succeeded);
        EXPECT_EQ(host.finishPage.text, test.finishText);
        EXPECT_EQ(host.progressTitle, test.progressTitle);
    }
}

TEST_F(RunFlowTest, EveryDefaultIsSetUnderBothKeys) {
    auto c = controller("function init()\nreturn()\n");
    // Called directly, without a host or RunSetup, so the defaults checked below come from
    // initialise() alone. It returns 0 on success.
    ASSERT_EQ(c->initialise(), 0);
    for (const MessageDefault& entry : MessageDefaults()) {
        SCOPED_TRACE(entry.key);
        // The second argument is a suffix added to the key: "" reads the plain variable and "_EN"
        // the English one. Both are stored whatever the language is.
        EXPECT_EQ(c->variableText(entry.key, ""), entry.plain);
        EXPECT_EQ(c->variableText(entry.key, "_EN"), entry.english);
    }
    EXPECT_EQ(c->languageSuffix(), "");
    // messageText picks the variant by the current suffix, here the empty one. This same text
    // closes the details list of a failed run.
    EXPECT_EQ(c->messageText("LastCmdError"), "K\xe4su t\xe4itmine eba\xf5nnestus!");
}

// Langs is cut at every single blank, and each entry is a two-letter code followed directly by the
// name: "ETEesti" gives the code ET and the name Eesti. The chosen code becomes LangID and, after
// an underscore, the suffix. An empty entry has no code, so choosing it changes neither.
TEST_F(RunFlowTest, TheLanguageDialogSetsTheSuffix) {
    struct Case {
        const char* name;
        const char* langs;
        // Zero-based index into the names; -1 means the dialog was confirmed with nothing
        // selected, and nullopt that it was cancelled.
        std::optional<int> choice;
        RunOutcome outcome;
        std::vector<std::string> names;
        const char* suffix;
        const char* langId;  // LangID after the run
        const char* next;    // the welcome dialog's button
    } cases[] = {
        {"first entry",
         "ENEnglish ETEesti",
         0,
         RunOutcome::Succeeded,
         {"English", "Eesti"},
         "_EN",
         "EN",
         "&Next"},
        {"second entry: no _ET texts, so the plain ones",
         "ENEnglish ETEesti",
         1,
         RunOutcome::Succeeded,
         {"English", "Eesti"},
         "_ET",
         "ET",
         "&J\xe4tka"},
        {"nothing selected: the first",
         "ENEnglish ETEesti",
         -1,
         RunOutcome::Succeeded,
         {"English", "Eesti"},
         "_EN",
         "EN",
         "&Next"},
        {"cancel stops",
         "ENEnglish ETEesti",
         std::nullopt,
         RunOutcome::Stopped,
         {"English", "Eesti"},
         "",
         "",
         nullptr},
        {"two blanks give an empty entry that leaves LangID",
         "ENEnglish  ETEesti",
         1,
         RunOutcome::Succeeded,
         {"English", "", "Eesti"},
         "",
         "",
         "&J\xe4tka"},
        {"a blank at the end too",
         "ENEnglish ",
         1,
         RunOutcome::Succeeded,
         {"English", ""},
         "",
         "",
         "&J\xe4tka"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        host = ScriptedHost{};
        host.language = test.choice;
        auto c = controller(std::string("function init()\nLangs = \"") + test.langs +
                            "\"\nreturn()\n" + Functions);
        EXPECT_EQ(run(*c), test.outcome);
        EXPECT_EQ(host.languagePage.names, test.names);
        EXPECT_EQ(host.languagePage.prompt, "Please choose setup language:");
        // These buttons are English in every case, because the dialog comes before a language is
        // chosen.
        EXPECT_EQ(host.languagePage.next, "&Next");
        EXPECT_EQ(host.languagePage.cancel, "&Cancel");
        // Guards the access to events[1] below.
        ASSERT_GE(host.events.size(), 2u);
        EXPECT_EQ(host.events[1], "language");
        if (test.outcome == RunOutcome::Stopped) {
            EXPECT_EQ(host.events, (Events{"background", "language", "close"}));
            // The remaining checks must be skipped after a cancel: no welcome dialog came, and
            // `next` is a null pointer that must not be compared with a string.
            continue;
        }
        EXPECT_EQ(c->languageSuffix(), test.suffix);
        EXPECT_EQ(c->variableText("LangID", ""), test.langId);
        EXPECT_EQ(host.welcomePage.next, test.next);
    }
}

// All three cases end as Stopped, including the preinstall that fails with an error; Failed is
// kept for errors in install or uninstall. Preinstall runs after the welcome dialog and before the
// directory question, which is why its failure leaves the same events as a cancelled welcome.
TEST_F(RunFlowTest, CancelOrAFailingPreinstallStopsBeforeInstall) {
    struct Case {
        const char* name;
        // Has to bring init's own return(), because further functions may follow it in the same
        // string.
        const char* extra;  // more of init, and further functions
        bool welcome;
        bool directoryCancels;
        Events events;
    } cases[] = {
        {"welcome cancelled", "return()\n", false, false, {"background", "welcome", "close"}},
        {"preinstall fails",
         "return()\nfunction preinstall()\nerror(\"no\")\nreturn()\n",
         true,
         false,
         {"background", "welcome", "close"}},
        {"directory cancelled",
         "AskDir = \"Where?\"\nreturn()\n",
         true,
         true,
         {"background", "welcome", "directory", "close"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        host = ScriptedHost{};
        host.welcomeAnswer = test.welcome;
        host.directoryCancels = test.directoryCancels;
        auto c = controller(std::string("function init()\n") + test.extra +
                            "function install()\nInstalled = 1\nreturn()\n");
        EXPECT_EQ(run(*c), RunOutcome::Stopped);
        EXPECT_EQ(host.events, test.events);
        // Install would have set this to 1, so an empty text shows that it never ran.
        EXPECT_EQ(c->variableText("Installed", ""), "");
    }
}

// Install copies DestDir into Seen, so Seen tells which directory the installation really got, and
// stays empty if install was never reached. AskDir is looked at after preinstall, so that function
// can still ask the question or set the proposal.
TEST_F(RunFlowTest, TheDirectoryQuestion) {
    struct Case {
        const char* name;
        const char* init;
        const char* preinstall;
        // nullopt lets the scripted host keep the proposal; a value is what the user typed
        // instead.
        std::optional<std::string> answer;
        const char* prompt;  // empty: no question
        const char* proposal;
        std::string destDir;  // DestDir seen by install
        RunOutcome outcome = RunOutcome::Succeeded;
    };
    // Answers past the 255 characters of one statement, with quotes on and around the places
    // where a statement fills up; and the longest text a value holds.
    const std::string deep = "C:\\" + std::string(150, 'd') + "\\\"" + std::string(100, 'e') +
                             "\"\"x\\" + std::string(300, 'f');
    // Each quote is doubled when written into a statement, so 600 of them take 1200 characters and
    // several statements, and no pair may be torn apart at a border.
    const std::string quotes = "C:\\" + std::string(600, '"');
    // "C:\" is three characters, so this text is exactly MaxText long; the case that appends one
    // "h" is the first length that no longer fits.
    const std::string longest = "C:\\" + std::string(ScriptValue::MaxText - 3, 'g');
    const Case cases[] = {
        {"no AskDir: DestDir stays", "DestDir = \"C:\\A\"\n", "", std::nullopt, "", "", "C:\\A"},
        {"the answer becomes DestDir", "AskDir = \"Where?\"\nDestDir = \"C:\\A\"\n", "",
         std::string("C:\\B"), "Where?", "C:\\A", "C:\\B"},
        {"the proposal kept", "AskDir = \"Where?\"\nDestDir = \"C:\\A\"\n", "", std::nullopt,
         "Where?", "C:\\A", "C:\\A"},
        {"AskDir_EN under LangID EN",
         "LangID = \"EN\"\nAskDir = \"Kuhu?\"\n"
         "AskDir_EN = \"Where?\"\nDestDir = \"C:\\A\"\nDestDir_EN = \"C:\\E\"\n",
         "", std::nullopt, "Where?", "C:\\E", "C:\\E"},
        {"preinstall asks", "", "AskDir = \"Late?\"\nDestDir = \"C:\\L\"\n", std::nullopt, "Late?",
         "C:\\L", "C:\\L"},
        {"a quote in the answer is kept as typed", "AskDir = \"Where?\"\n", "",
         std::string("C:\\a\"b"), "Where?", "", "C:\\a\"b"},
        {"an answer longer than a statement", "AskDir = \"Where?\"\nDestDir = \"C:\\A\"\n", "",
         deep, "Where?", "C:\\A", deep},
        {"quotes doubled across statements", "AskDir = \"Where?\"\n", "", quotes, "Where?", "",
         quotes},
        {"the longest text a value holds", "AskDir = \"Where?\"\n", "", longest, "Where?", "",
         longest},
        // Nothing is installed into a proposal the user did not take.
        {"an answer longer than a value stops", "AskDir = \"Where?\"\nDestDir = \"C:\\A\"\n", "",
         longest + "h", "Where?", "C:\\A", "", RunOutcome::Stopped},
        {"an answer with a line break stops", "AskDir = \"Where?\"\nDestDir = \"C:\\A\"\n", "",
         std::string("C:\\B\nSeen = 1"), "Where?", "C:\\A", "", RunOutcome::Stopped},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        host = ScriptedHost{};
        host.directory = test.answer;
        auto c = controller(std::string("function init()\n") + test.init + "return()\n" +
                            "function preinstall()\n" + test.preinstall + "return()\n" +
                            "function install()\nSeen = DestDir\nreturn()\n");
        EXPECT_EQ(run(*c), test.outcome);
        if (!*test.prompt) {
            EXPECT_TRUE(host.directoryPages.empty());
        } else {
            // Exactly one question, and the guard for the [0] accesses below.
            ASSERT_EQ(host.directoryPages.size(), 1u);
            EXPECT_EQ(host.directoryPages[0].prompt, test.prompt);
            // The proposal follows the language as the texts do: under LangID "EN", DestDir_EN
            // with C:\E wins over DestDir with C:\A.
            EXPECT_EQ(host.directoryProposals[0], test.proposal);
        }
        // For the answer with a line break this also shows that its second line, "Seen = 1", was
        // not run as a statement: Seen would then be 1 instead of empty.
        EXPECT_EQ(c->variableText("Seen", ""), test.destDir);
    }
}

// The registration button is enabled only after a successful install without NoReg; a failure or
// an uninstall turns it off.
TEST_F(RunFlowTest, FinishTextsAndTheRegistrationButton) {
    struct Case {
        const char* name;
        const char* init;
        bool uninstall;
        bool failing;
        RunOutcome outcome;
        const char* progressTitle;
        const char* text;
        bool registration;
    } cases[] = {
        {"install succeeds", "LangID = \"EN\"\n", false, false, RunOutcome::Succeeded,
         " Installation in progress... ", "Installation completed successfully", true},
        {"install fails", "LangID = \"EN\"\n", false, true, RunOutcome::Failed,
         " Installation in progress... ", "Installation failed!", false},
        {"NoReg keeps the button off", "LangID = \"EN\"\nNoReg = 1\n", false, false,
         RunOutcome::Succeeded, " Installation in progress... ",
         "Installation completed successfully", false},
        {"uninstall succeeds", "LangID = \"EN\"\n", true, false, RunOutcome::Succeeded,
         " Uninstallation in progress... ", "Uninstallation completed successfully", false},
        {"uninstall fails", "LangID = \"EN\"\n", true, true, RunOutcome::Failed,
         " Uninstallation in progress... ", "Uninstallation failed!", false},
        {"Estonian uninstall failure", "", true, true, RunOutcome::Failed, " Deinstalleerin... ",
         "Deinstalleerimine eba\xf5nnestus!", false},
        {"Estonian install failure", "", false, true, RunOutcome::Failed, " Installeerin... ",
         "Installeerimine eba\xf5nnestus!", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        host = ScriptedHost{};
        // Both functions get the same body, so the uninstall flag alone decides which one runs and
        // fails.
        std::string body = test.failing ? "error(\"broken\")\n" : "";
        auto c = controller(std::string("function init()\n") + test.init + "return()\n" +
                            "function install()\n" + body + "return()\n" +
                            "function uninstall()\n" + body + "return()\n");
        EXPECT_EQ(run(*c, test.uninstall), test.outcome);
        EXPECT_EQ(host.progressTitle, test.progressTitle);
        EXPECT_EQ(host.finishPage.text, test.text);
        EXPECT_EQ(host.finishPage.registrationEnabled, test.registration);
        if (test.uninstall) {  // neither the welcome dialog nor preinstall in uninstall mode
            EXPECT_EQ(host.events, (Events{"background", "progress", "finish", "close"}));
        }
    }
}

// The rm in init is missing from the expected list: it starts with the statements of install.
// percent leaves no line there either, while error adds its own text, followed by the general
// failure message.
TEST_F(RunFlowTest, TheDetailsListFollowsTheRunAndEndsWithTheFailureLine) {
    auto c = controller(
        "function init()\nrm(\"C:\\early.txt\")\nreturn()\n"
        "function install()\n"
        "percent(20)\n"
        "mkdir(\"C:\\Program Files\\X\")\n"
        "rm(\"C:\\nothing.txt\")\n"
        "error(\"Stopped here\")\n"
        "return()\n");
    // The rm of a file the test never created does not end the run; the error statement after it
    // does.
    EXPECT_EQ(run(*c), RunOutcome::Failed);
    EXPECT_EQ(host.finishPage.detailsLines,
              (std::vector<std::string>{"mkdir C:\\Program Files\\X", "rm C:\\nothing.txt",
                                        "Stopped here", "K\xe4su t\xe4itmine eba\xf5nnestus!"}));
    // Every report reached the progress dialog with the percent of the moment.
    ASSERT_GE(host.progress.size(), 3u);
    EXPECT_EQ(host.progress[0], (std::pair<std::string, int>{"", 20}));
    // Still 20, since no other percent statement came in between.
    EXPECT_EQ(host.progress[1], (std::pair<std::string, int>{"mkdir C:\\Program Files\\X", 20}));
}

TEST_F(RunFlowTest, TheRegistrationButtonOpensTheAddressAndAFailureStillEnds) {
    // Static variables can be used in the lambda below without a capture.
    static std::vector<std::string> opened;
    static bool answer;
    // The static list outlives the test body, so entries of an earlier repetition in the same
    // process have to go first.
    opened.clear();
    for (bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        host = ScriptedHost{};
        host.finishChoice = FinishChoice::Registration;
        answer = succeeds;
        auto c = controller(std::string("function init()\nreturn()\n") + Functions);
        RunOptions options;
        options.registrationAddress = "https://example.invalid/reg";
        options.openAddress = [](const std::string& address) {
            opened.push_back(address);
            return answer;
        };
        // Succeeds in both passes: whether the address could be opened does not affect the outcome
        // of the installation.
        EXPECT_EQ(RunSetup(*c, host, options), RunOutcome::Succeeded);
        EXPECT_EQ(host.events.back(), "close");
    }
    // One entry per pass, so a failed attempt is not repeated.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.invalid/reg",
                                                "https://example.invalid/reg"}));
}

TEST_F(RunFlowTest, AskdirAndFindfileInTheScriptGoThroughTheHost) {
    testsupport::WriteHostFile(machine.driveC() + "/Data/Deep/Target.DLL", "x");
    auto c = controller(
        "function init()\nLangID = \"EN\"\nreturn()\n"
        "function install()\n"
        "Where = askdir(\"Pick one\", \"C:\\Default\")\n"
        "Found = findfile(\"target.dll\", \"Looking\")\n"
        "return()\n");
    // The scripted answer has to be set before the run, because askdir is answered while install
    // is running.
    host.directory = std::string("C:\\Picked");
    EXPECT_EQ(run(*c), RunOutcome::Succeeded);
    EXPECT_EQ(c->variableText("Where", ""), "C:\\Picked");
    // The script sets no AskDir, so askdir's default is the only proposal the host ever sees.
    EXPECT_EQ(host.directoryProposals, std::vector<std::string>{"C:\\Default"});
    EXPECT_EQ(host.directoryPages[0].prompt, "Pick one");
    EXPECT_EQ(host.directoryPages[0].browseTitle, "Choose directory:");
    EXPECT_EQ(host.searchPage.message, "Looking");
    EXPECT_EQ(host.searchPage.cancel, "&Cancel");
    // The search ignores case: the script asked for "target.dll" and gets the full path in the
    // spelling on disk.
    EXPECT_EQ(c->variableText("Found", ""), "C:\\Data\\Deep\\Target.DLL");

    // Cancelling askdir fails the statement and so the installation.
    host = ScriptedHost{};
    host.directoryCancels = true;
    auto cancelled = controller(
        "function init()\nreturn()\n"
        "function install()\nWhere = askdir(\"Pick one\", \"C:\\Default\")\nreturn()\n");
    // Failed, not Stopped: the installation had already begun, unlike a cancel at the AskDir
    // question that comes before it.
    EXPECT_EQ(run(*cancelled), RunOutcome::Failed);
}

}  // namespace
