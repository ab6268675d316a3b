// Link files as Desktop Entries: the arguments of a program link reach its Exec key quoted and
// escaped so that a launcher splits them back into the arguments the Windows text meant.
#include "platform/shell/shell_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path_map.h"
#include "tests/support/machine_root.h"

namespace {

// What a launcher does with Exec: undo the string escapes, split at blanks outside double
// quotes (inside them a backslash takes the next character as it is), then read %% as %.
std::vector<std::string> launcherArguments(const std::string& exec) {
    std::string value;
    for (size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            char c = exec[++i];
            value += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            value += exec[i];
        }
    }
    std::vector<std::string> out;
    std::string current;
    bool quoted = false, any = false;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (quoted && c == '\\' && i + 1 < value.size()) {
            current += value[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && c == ' ') {
            if (any || !current.empty()) out.push_back(current);
            current.clear();
            any = false;
        } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
            current += '%';
            ++i;
        } else {
            current += c;
        }
    }
    if (any || !current.empty()) out.push_back(current);
    return out;
}

struct ExecCase {
    const char* name;
    const char* arguments;  // the Windows arguments text
    std::vector<std::string> expected;
};

class ShellLinkExec : public testsupport::MachineTest {};

TEST_F(ShellLinkExec, ArgumentsRoundTripThroughTheExecKey) {
    const ExecCase cases[] = {
        {"plain", "T.ax,Configure", {"T.ax,Configure"}},
        {"two words", "a b", {"a", "b"}},
        {"quoted blank", "\"C:\\Program Files\\x.txt\" next", {"C:\\Program Files\\x.txt", "next"}},
        {"percent", "100% %f", {"100%", "%f"}},
        {"dollar and backquote", "$HOME `id`", {"$HOME", "`id`"}},
        {"single quote", "it's", {"it's"}},
        {"escaped quote", "say \\\"hi\\\"", {"say", "\"hi\""}},
        {"backslashes", "C:\\dir\\ \\\\\"q\"", {"C:\\dir\\", "\\q"}},
        {"empty quoted", "\"\"", {""}},
    };
    for (const ExecCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(platform::SaveShellLink("C:\\l.lnk", "C:\\WINDOWS\\tool.exe", c.arguments), 0);
        std::string text = testsupport::ReadHostFile(machine.driveC() + "/l.lnk");
        size_t at = text.find("\nExec=");
        ASSERT_NE(at, std::string::npos) << text;
        size_t end = text.find('\n', at + 1);
        std::vector<std::string> argv = launcherArguments(text.substr(at + 6, end - at - 6));
        ASSERT_FALSE(argv.empty());
        std::string program;
        ASSERT_TRUE(platform::ToHostPath("C:\\WINDOWS\\tool.exe", program));
        EXPECT_EQ(argv.front(), program);
        EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), c.expected) << text;
        platform::ShellLink link;
        ASSERT_TRUE(platform::LoadShellLink("C:\\l.lnk", link));
        EXPECT_EQ(link.arguments, c.arguments);
    }
}

}  // namespace
