// The front end's text parsers: a Windows command line (the registered uninstall command) split
// into arguments and read as the installer's switches, and the Langs list. Invariants: Langs
// entries put back together give the input; the split never invents characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/ui/command_line.h"
#include "installer/ui/run_flow.h"
#include "platform/shell/shell_execute.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<LanguageEntry> entries = ParseLanguages(text);
    std::string joined;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) joined += ' ';
        joined += entries[i].id + entries[i].name;
        if (entries[i].id.size() > 2 || (entries[i].id.size() < 2 && !entries[i].name.empty()))
            std::abort();
    }
    if (joined != text) std::abort();

    std::vector<std::string> arguments = platform::SplitCommandLine(text);
    size_t total = 0;
    for (const std::string& argument : arguments) total += argument.size();
    if (total > text.size()) std::abort();
    CommandLine line = ParseCommandLine(arguments);
    if (!line.error.empty() && line.help && arguments.empty()) std::abort();
    return 0;
}
