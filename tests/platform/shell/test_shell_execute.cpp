// Starting documents and programs: the command-line split, xdg-open's answers in the Windows
// convention, and programs run by their Windows path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell/shell_execute.h"
#include "tests/support/machine_root.h"

namespace {

// Blanks and tabs separate arguments outside quotes, and a quoted part joins whatever touches it,
// so a"b c"d gives ab cd. A doubled quote inside quotes stands for one quote, and an unclosed
// quote runs to the end of the line. An empty pair of quotes still yields one empty argument,
// while blanks alone yield none.
TEST(SplitCommandLine, BlanksQuotesAndDoubledQuotes) {
    struct Case {
        const char* line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b", {"a", "b"}},
        {"\"C:\\WINDOWS\\IPUI_x.exe\" /U /D", {"C:\\WINDOWS\\IPUI_x.exe", "/U", "/D"}},
        {"\"C:\\Program Files\\a b.exe\"  x", {"C:\\Program Files\\a b.exe", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"open", {"open"}},
        {"\"\"", {""}},
        {"\ta\t", {"a"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        EXPECT_EQ(platform::SplitCommandLine(test.line), test.arguments);
    }
}

// A machine with a stand-in xdg-open on PATH that records its argument and answers `status`.
class ShellTest : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        bin_ = machine.hostPath() + "/bin";
        std::filesystem::create_directories(bin_);
    }
    void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }
    // Puts the script's directory first on PATH, so it is found before an installed xdg-open. The
    // script's exit status is how a test chooses the opener's answer.
    void opener(int status) {
        std::string script = "#!/bin/sh\necho \"$1\" > '" + machine.hostPath() + "/opened'\nexit " +
                             std::to_string(status) + "\n";
        testsupport::WriteHostFile(bin_ + "/xdg-open", script);
        std::filesystem::permissions(bin_ + "/xdg-open", std::filesystem::perms::owner_all);
        ::setenv("PATH", (bin_ + ":" + savedPath_).c_str(), 1);
    }
    std::string opened() {
        std::string text = testsupport::ReadHostFile(machine.hostPath() + "/opened");
        // echo ends its output with a newline; without it the text is exactly the argument that
        // was passed.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    std::string bin_, savedPath_;
};

TEST_F(ShellTest, AnAddressGoesToTheOpenerAsItIs) {
    opener(0);
    // As with ShellExecute, a result above 32 means success and lower values are error codes.
    EXPECT_GT(platform::ShellOpen("https://register.example/a?b=1"), 32);
    EXPECT_EQ(opened(), "https://register.example/a?b=1");
}

TEST_F(ShellTest, ADocumentGoesAsItsHostPath) {
    opener(0);
    std::string file = machine.driveC() + "/Docs/\xc3\xa4.htm";  // UTF-8 on the host
    testsupport::WriteHostFile(file, "x");
    // The byte E4 is the cp1252 spelling of the letter that takes the two bytes C3 A4 in the
    // host's file name.
    EXPECT_GT(platform::ShellOpen("C:\\Docs\\\xe4.htm"), 32);
    // canonical() resolves links on both sides, so any host spelling of the same file is accepted.
    EXPECT_EQ(std::filesystem::canonical(opened()), std::filesystem::canonical(file));
}

TEST_F(ShellTest, FailuresFollowTheWindowsConvention) {
    opener(4);
    // The opener's exit status 4 is not passed on as it is: it comes back as 2, inside the failure
    // range.
    EXPECT_EQ(platform::ShellOpen("https://register.example/"), 2);
    ::setenv("PATH", bin_.c_str(), 1);
    // PATH now holds just bin_, so once the script is gone no opener of the host can step in.
    std::filesystem::remove(bin_ + "/xdg-open");
    EXPECT_EQ(platform::ShellOpen("https://register.example/"), 31);  // no opener at all
}

TEST_F(ShellTest, RunCommandLineStartsAProgramByItsWindowsPath) {
    std::string program = machine.driveC() + "/Tools/count args.sh";
    // printf repeats its format for each argument, and the script exits with their number. The
    // result 2 therefore shows both that two arguments arrived and that the program's exit status
    // is returned.
    testsupport::WriteHostFile(program, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.out\"\nexit $#\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    EXPECT_EQ(platform::RunCommandLine("\"C:\\Tools\\count args.sh\" /U \"two words\""), 2);
    EXPECT_EQ(testsupport::ReadHostFile(program + ".out"), "/U|two words|");
    EXPECT_EQ(platform::RunCommandLine("\"C:\\Tools\\missing.exe\" /U"), -1);
    EXPECT_EQ(platform::RunCommandLine(""), -1);
    // This file exists but is not executable, and it gives the same -1 as a missing program or an
    // empty line.
    testsupport::WriteHostFile(machine.driveC() + "/Tools/plain.txt", "not a program");
    EXPECT_EQ(platform::RunCommandLine("C:\\Tools\\plain.txt"), -1);
}

}  // namespace
