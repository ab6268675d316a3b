// The front end's pure parts: the gradient, the command line, the language list and the text
// hosts' output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installer/ui/command_line.h"
#include "installer/ui/gradient.h"
#include "installer/ui/run_flow.h"
#include "installer/ui/text_hosts.h"
#include "tests/support/machine_root.h"

namespace {

// Checks the front end's drawing arithmetic and text handling by value, then runs the console and
// unattended hosts through RunSetup. A host test writes the answers to a temporary file, rewinds
// it so that the host reads from the start, and reads the output back from a second file after the
// run. Button texts go in as cp1252 bytes and come out as UTF-8, so the same letter is one byte on
// the way in and two in the expected output.
TEST(Gradient, BrushesRowsAndColumns) {
    Gradient g;
    EXPECT_EQ(g.steps(), 191);
    EXPECT_EQ(g.rows(), 82);
    EXPECT_EQ(g.columns(), 109);
    // The indexes below go up to 191, so a wrong size has to end the test here.
    ASSERT_EQ(g.brushes().size(), 192u);
    EXPECT_EQ(g.brushes()[0], GradientStart);
    EXPECT_EQ(g.brushes()[191], GradientEnd);
    // Rounded half up: green 64 - 4k/191 passes 63.5 at k = 23.9, so k = 23 is 64 and 24 is
    // 63; blue 32 + 28k/191 is 32.5 at k = 3.41, so k = 3 is 32 and k = 4 is 33.
    EXPECT_EQ(g.brushes()[23].green, 64);
    EXPECT_EQ(g.brushes()[24].green, 63);
    EXPECT_EQ(g.brushes()[3].blue, 32);
    EXPECT_EQ(g.brushes()[4].blue, 33);
    for (int k = 0; k < 192; ++k) EXPECT_EQ(g.brushes()[static_cast<size_t>(k)].red, 191 - k);
}

TEST(Gradient, CellsCoverTheAreaAndStepOnePerCell) {
    Gradient g;
    // Cells come row by row, so the cell at row r and column c has index r * 109 + c, and index
    // 109 is the first cell of row 1.
    std::vector<GradientCell> cells = g.cells(1280, 1024);
    ASSERT_EQ(cells.size(), 82u * 109u);
    EXPECT_EQ(cells.front().left, 0);
    EXPECT_EQ(cells.front().top, 0);
    EXPECT_EQ(cells.front().colour, GradientStart);
    EXPECT_EQ(cells.back().right, 1280);
    EXPECT_EQ(cells.back().bottom, 1024);
    // A cell's brush is its row plus its column. The last cell is 81 + 108 = 189, and cells 1 and
    // 109 below share brush 1 because they lie on the same diagonal.
    EXPECT_EQ(cells.back().colour, g.brushes()[81 + 108]);
    // Column 1 of a 1280-pixel width starts at 1280/109 = 11.74, rounded half up to 12; row 1 of
    // 1024 at 12.49, rounded to 12.
    EXPECT_EQ(cells[1].left, 12);
    EXPECT_EQ(cells[109].top, 12);
    EXPECT_EQ(cells[1].colour, g.brushes()[1]);
    EXPECT_EQ(cells[109].colour, g.brushes()[1]);
    // Neighbours must share an edge after rounding, or gaps or overlaps would show between the
    // columns.
    for (size_t i = 1; i < 109; ++i) EXPECT_EQ(cells[i].left, cells[i - 1].right);
}

TEST(Gradient, ATinyWindowStillHasEveryCell) {
    Gradient g;
    std::vector<GradientCell> cells = g.cells(3, 2);
    ASSERT_EQ(cells.size(), 82u * 109u);
    // With 3 pixels for 109 columns and 2 for 82 rows, nearly all cells round to no width or no
    // height. Each pixel still belongs to one cell, hence 3 * 2 = 6 that are not empty.
    int nonEmpty = 0;
    for (const GradientCell& cell : cells)
        if (cell.right > cell.left && cell.bottom > cell.top) ++nonEmpty;
    EXPECT_EQ(nonEmpty, 6);
    EXPECT_EQ(CentredIconOffset(100, 32), 34);
    // (101 - 32) / 2 is 34.5 and rounds up to 35; plain integer division would give 34.
    EXPECT_EQ(CentredIconOffset(101, 32), 35);
}

// /U and /D are independent flags, so either may stand alone. The argument after --dir is taken as
// its value before it can be looked at as a switch, which is why a path may start with a slash.
TEST(CommandLine, SwitchesAreWholeArgumentsInAnyCase) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool uninstall, deleteSelf;
        HostKind host;
        bool error;
    } cases[] = {
        {"none", {}, false, false, HostKind::Automatic, false},
        {"the uninstall entry's /U /D", {"/U", "/D"}, true, true, HostKind::Automatic, false},
        {"lower case", {"/u"}, true, false, HostKind::Automatic, false},
        {"/d alone installs and deletes", {"/d"}, false, true, HostKind::Automatic, false},
        {"a path holding /u and /d is no switch",
         {"--dir", "/usr/data"},
         false,
         false,
         HostKind::Automatic,
         false},
        {"joined switches are not split", {"/u/d"}, false, false, HostKind::Automatic, true},
        {"unattended", {"--unattended"}, false, false, HostKind::Unattended, false},
        {"/S", {"/S"}, false, false, HostKind::Unattended, false},
        {"console", {"--console", "/U"}, true, false, HostKind::Console, false},
        {"a value is missing", {"--lang"}, false, false, HostKind::Automatic, true},
        {"unknown", {"--bogus"}, false, false, HostKind::Automatic, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CommandLine line = ParseCommandLine(test.args);
        EXPECT_EQ(line.uninstall, test.uninstall);
        EXPECT_EQ(line.deleteSelf, test.deleteSelf);
        EXPECT_EQ(line.host, test.host);
        // The parser reports a bad argument through the error text; an empty text means the line
        // was accepted.
        EXPECT_EQ(!line.error.empty(), test.error);
    }
    CommandLine line = ParseCommandLine({"/s", "--lang", "ET", "--dir", "C:\\X"});
    EXPECT_EQ(line.language, "ET");
    EXPECT_EQ(line.directory, "C:\\X");
    EXPECT_TRUE(line.hasDirectory);
}

TEST(LanguageList, EntriesSplitAtSingleBlanks) {
    // The first two characters of an entry are its id and the rest is its name, so ENEnglish
    // becomes EN and English. The bar in the joined text makes an empty id or name visible.
    auto names = [](const std::string& langs) {
        std::vector<std::string> out;
        for (const LanguageEntry& e : ParseLanguages(langs)) out.push_back(e.id + "|" + e.name);
        return out;
    };
    EXPECT_EQ(names("ENEnglish ETEesti"), (std::vector<std::string>{"EN|English", "ET|Eesti"}));
    // Two blanks in a row enclose an empty entry. It is kept, so the entries after it keep their
    // position in the list.
    EXPECT_EQ(names("ENEnglish  ET"), (std::vector<std::string>{"EN|English", "|", "ET|"}));
    EXPECT_EQ(names("E"), (std::vector<std::string>{"E|"}));
}

TEST(ButtonText, MnemonicsAndLabels) {
    EXPECT_EQ(ButtonLabel("&J\xe4tka"), "J\xc3\xa4tka");  // UTF-8 on the terminal
    EXPECT_EQ(ButtonMnemonic("&J\xe4tka"), 'j');
    EXPECT_EQ(ButtonLabel("On-line &Registration"), "On-line Registration");
    EXPECT_EQ(ButtonMnemonic("On-line &Registration"), 'r');
    EXPECT_EQ(ButtonLabel("Save && &Quit"), "Save & Quit");
    // A doubled ampersand stands for one literal character and must be stepped over as a pair,
    // otherwise the blank after it would be taken for the mnemonic.
    EXPECT_EQ(ButtonMnemonic("Save && &Quit"), 'q');
    EXPECT_EQ(ButtonMnemonic("None"), 0);
}

// The console and unattended hosts through the whole flow, with their output read back.
class TextHostTest : public testsupport::MachineTest {
  protected:
    // Rewinding is also what the C library requires between writing to a stream and reading from
    // it. The result of fgetc stays an int so that a byte of 0xff is not mistaken for the end.
    static std::string readAll(std::FILE* f) {
        std::string text;
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
        return text;
    }
    std::unique_ptr<SetupController> controller(const std::string& script) {
        auto c = std::make_unique<SetupController>("C:\\setup.exe");
        c->setScriptText(script);
        return c;
    }
};

// Estonian is listed first, so it is answer 1 and also the choice when none is given. The error
// call makes install fail after its mkdir, so a run that gets that far ends as Failed with
// something in the details.
const char* const EstonianScript =
    "function init()\nTitle = \"Toode\"\nLangs = \"ETEesti ENEnglish\"\n"
    "AskDir = \"Kataloog:\"\nDestDir = \"C:\\Toode\"\nreturn()\n"
    "function install()\npercent(50)\nmkdir(DestDir)\nerror(\"Viga\")\nreturn()\n";

TEST_F(TextHostTest, TheConsoleShowsTheEstonianTextsInUtf8) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    // Language 1 (Eesti), Next at the welcome, a directory and Next, then details and OK.
    std::fputs("1\nj\nC:\\Mujal\n\nd\no\n", in);
    std::rewind(in);
    ConsoleHost host(in, out, false);
    auto c = controller(EstonianScript);
    EXPECT_EQ(RunSetup(*c, host, RunOptions{}), RunOutcome::Failed);
    std::string text = readAll(out);
    EXPECT_NE(text.find("  1. Eesti\n  2. English\n"), std::string::npos) << text;
    EXPECT_NE(text.find("J\xc3\xa4tka (j) / Katkesta (k)"), std::string::npos) << text;
    EXPECT_NE(text.find("Kataloog:\n  [C:\\Toode]: "), std::string::npos) << text;
    // The typed directory replaces DestDir before install runs, so mkdir already names C:\Mujal.
    EXPECT_NE(text.find("[ 50%] mkdir C:\\Mujal\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Installeerimine eba\xc3\xb5nnestus!"), std::string::npos) << text;
    EXPECT_NE(text.find("-- Detailid\nmkdir C:\\Mujal\nViga\nK\xc3\xa4su t\xc3\xa4itmine "
                        "eba\xc3\xb5nnestus!\n--\n"),
              std::string::npos)
        << text;
    std::fclose(in);
    std::fclose(out);
}

TEST_F(TextHostTest, TheConsoleCancelsAtTheEndOfInput) {
    // The input ends at the language question, at the welcome and, in the last case, at the
    // directory question; the third case cancels the welcome with k. The end of input counts as a
    // cancel.
    const char* answers[] = {"", "1\n", "1\nk\n", "1\nj\n"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        std::FILE* in = std::tmpfile();
        std::FILE* out = std::tmpfile();
        std::fputs(answer, in);
        std::rewind(in);
        ConsoleHost host(in, out, false);
        auto c = controller(EstonianScript);
        EXPECT_EQ(RunSetup(*c, host, RunOptions{}), RunOutcome::Stopped);
        // A run stopped by then leaves DestDir as init set it.
        EXPECT_EQ(c->variableText("DestDir", ""), "C:\\Toode");
        std::fclose(in);
        std::fclose(out);
    }
}

TEST_F(TextHostTest, TheConsoleBarRedrawsInPlaceOnATerminal) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::fputs("\n\n\n\n", in);
    std::rewind(in);
    ConsoleHost host(in, out, true);
    auto c = controller(
        "function init()\nLangID = \"EN\"\nreturn()\n"
        "function install()\npercent(40)\nrm(\"C:\\x\")\npercent(100)\nreturn()\n");
    EXPECT_EQ(RunSetup(*c, host, RunOptions{}), RunOutcome::Succeeded);
    std::string text = readAll(out);
    // The bar has 30 places, so 40 percent fills 12. The carriage return goes back to the start of
    // the line and the escape sequence clears what a longer earlier text left behind.
    EXPECT_NE(text.find("\r[############..................]  40% rm C:\\x\x1b[K"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r[##############################] 100% rm C:\\x\x1b[K\n"),
              std::string::npos)
        << text;
    std::fclose(in);
    std::fclose(out);
}

TEST_F(TextHostTest, TheConsoleBarCutsALongTextBetweenCharacters) {
    // The bar leaves 41 bytes of the 80 columns to the text: the a-umlaut's two UTF-8 bytes lie
    // on either side of the cut, so the whole character goes.
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::fputs("\n\n\n\n", in);
    std::rewind(in);
    ConsoleHost host(in, out, true);
    const std::string name = "C:\\" + std::string(34, 'a') + "\xe4\xe4\xe4";
    auto c = controller(
        "function init()\nLangID = \"EN\"\nreturn()\n"
        "function install()\nrm(\"" +
        name + "\")\npercent(100)\nreturn()\n");
    EXPECT_EQ(RunSetup(*c, host, RunOptions{}), RunOutcome::Succeeded);
    std::string text = readAll(out);
    EXPECT_NE(text.find("] 100% rm C:\\" + std::string(34, 'a') + "\x1b[K\n"), std::string::npos)
        << text;
    std::fclose(in);
    std::fclose(out);
}

TEST_F(TextHostTest, UnattendedPicksTheLanguageAndDirectoryAndWritesTheDetails) {
    struct Case {
        const char* name;
        const char* language;
        RunOutcome outcome;
        const char* out;
        const char* details;
    } cases[] = {
        {"the first language", "", RunOutcome::Failed, "Installeerimine eba\xc3\xb5nnestus!\n",
         "Kataloog: C:\\Given\nmkdir C:\\Given\nViga\nK\xc3\xa4su t\xc3\xa4itmine "
         "eba\xc3\xb5nnestus!\n"},
        {"--lang EN", "EN", RunOutcome::Failed, "Installation failed!\n",
         "Kataloog: C:\\Given\nmkdir C:\\Given\nViga\nCommand failed!\n"},
        {"a language not offered", "FR", RunOutcome::Stopped, "",
         "the setup offers no language FR\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::FILE* out = std::tmpfile();
        std::FILE* details = std::tmpfile();
        UnattendedHost host(out, details);
        host.setLanguage(test.language);
        host.setDirectory("C:\\Given");
        auto c = controller(EstonianScript);
        EXPECT_EQ(RunSetup(*c, host, RunOptions{}), test.outcome);
        EXPECT_EQ(readAll(out), test.out);
        EXPECT_EQ(readAll(details), test.details);
        std::fclose(out);
        std::fclose(details);
    }
}

}  // namespace
