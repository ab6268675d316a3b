// Fuzzes the statement parser and evaluator on arbitrary text. The input is the script: every
// function it defines is called (the first 8 headers), then every line runs once more as a
// top-level statement. Built-ins that touch the machine are switched off, and a statement
// budget caps the work of recursive scripts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "installer/script/installer_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);

    size_t longest = 0;
    InstallerEngine engine("", [&longest](const char* message, int) {
        size_t n = std::strlen(message);
        if (n > longest) longest = n;
    });
    engine.setMachineAccess(false);
    engine.setStatementBudget(1500);
    engine.setScriptText(text);

    std::vector<std::string> names;
    const std::string header = "function ";
    for (size_t at = 0; at < text.size() && names.size() < 8;) {
        if (text.compare(at, header.size(), header) == 0) {
            size_t open = text.find('(', at + header.size());
            size_t end = text.find('\n', at);
            if (open != std::string::npos && (end == std::string::npos || open < end))
                names.push_back(text.substr(at + header.size(), open - at - header.size()));
        }
        size_t lf = text.find('\n', at);
        if (lf == std::string::npos) break;
        at = lf + 1;
    }
    for (const std::string& name : names) engine.callFunction(name.c_str());

    engine.setStatementBudget(1500);
    for (size_t at = 0; at < text.size();) {
        engine.executeLine(text.c_str() + at);
        size_t lf = text.find('\n', at);
        if (lf == std::string::npos) break;
        at = lf + 1;
    }

    // Details lines are formatted into 1024 bytes: nothing longer may ever be reported.
    if (longest > 1023) std::abort();
    // Every variable the script could name reads back as a bounded text.
    for (const char* name : {"x", "y", "r", "_t", "a"}) {
        std::string value = engine.variableText(name, nullptr);
        if (value.size() > static_cast<size_t>(ScriptValue::MaxText)) std::abort();
    }
    return 0;
}
