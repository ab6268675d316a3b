// Registry and INI built-ins: getreg, setreg (with its guarded undo records), delreg, getini,
// setini. Registry paths are those of common/registry_path.h.
#include <cstring>
#include <memory>
#include <string>

#include "common/registry_path.h"
#include "installer/script/builtin_table.h"
#include "installer/script/installer_engine.h"
#include "installer/script/journal.h"
#include "platform/ini.h"

namespace {

// The first 4 bytes of a REG_DWORD, little-endian; a shorter value is padded with zeros.
int32_t dwordOf(const std::vector<uint8_t>& bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && i < bytes.size(); ++i) value |= uint32_t{bytes[i]} << (8 * i);
    return static_cast<int32_t>(value);
}

// Text values are read up to their first NUL (the stored bytes need not hold one).
std::string textOf(const std::vector<uint8_t>& bytes) {
    const char* data = reinterpret_cast<const char*>(bytes.data());
    size_t n = 0;
    while (n < bytes.size() && data[n] != '\0') ++n;
    return std::string(data, n);
}

// The line that puts the value at `path` back as it is now.
std::string restoreLine(const std::string& path) {
    auto current = std::make_unique<RegistryPath>();
    if (current->QueryValue(path.c_str()) != 0) return JournalCall("delreg", path);
    std::string literal = ScriptLiteral(path);
    if (current->valueType == platform::REG_DWORD)
        return "setreg(" + literal + ", " + NumberLiteral(dwordOf(current->valueData)) + ")";
    if (current->valueType == platform::REG_BINARY) {
        // Binary data has no form in the language. The line leaves the value as the
        // installation wrote it, and replays without failing.
        return "# old REG_BINARY value kept as installed";
    }
    return "setreg(" + literal + ", " + ScriptLiteral(textOf(current->valueData)) + ")";
}

}  // namespace

namespace builtins {

int getreg(InstallerEngine&, BuiltinServices&, ScriptValue& result, int, ScriptValue* arguments) {
    std::string path = arguments[0].asText();
    auto value = std::make_unique<RegistryPath>();
    if (value->QueryValue(path.c_str()) != 0) return 0;
    if (value->valueType == platform::REG_DWORD)
        result.setNumber(dwordOf(value->valueData));
    else if (value->valueType != platform::REG_BINARY)
        result.setTextTruncated(textOf(value->valueData));
    return 0;
}

int setreg(InstallerEngine&, BuiltinServices& script, ScriptValue&, int, ScriptValue* arguments) {
    std::string path = arguments[0].asText();
    const ScriptValue& value = arguments[1];
    bool isNumber = value.type == ValueNumber;
    std::string text = value.asText();
    script.reportDetails("%s <- %s", path.c_str(), text.c_str());

    std::string restore, guard;
    if (script.undoEnabled()) {
        restore = restoreLine(path);
        guard = "if (getreg(" + ScriptLiteral(path) +
                ")==" + (isNumber ? NumberLiteral(value.number) : ScriptLiteral(text)) + ")";
        // Refuse before writing when a record could not be replayed.
        if (restore.size() > static_cast<size_t>(ScriptInterpreter::MaxLine) ||
            guard.size() > static_cast<size_t>(ScriptInterpreter::MaxLine))
            return -1;
    }

    auto target = std::make_unique<RegistryPath>();
    int rc = isNumber ? target->WriteNumber(path.c_str(), static_cast<uint32_t>(value.number))
                      : target->WriteText(path.c_str(), text.c_str());
    if (rc != 0) return -1;
    if (script.undoEnabled()) {
        script.addReplayableRecord("endif()");
        script.addReplayableRecord(restore);
        script.addReplayableRecord(guard);
    }
    return 0;
}

int delreg(InstallerEngine&, BuiltinServices& script, ScriptValue&, int, ScriptValue* arguments) {
    std::string path = arguments[0].asText();
    script.reportDetails("delreg %s", path.c_str());
    auto target = std::make_unique<RegistryPath>();
    return target->DeleteKeyOrValue(path.c_str());
}

int getini(InstallerEngine&, BuiltinServices&, ScriptValue& result, int, ScriptValue* arguments) {
    std::string file = arguments[0].asText();
    std::string section = arguments[1].asText();
    std::string key = arguments[2].asText();
    char buffer[1024];
    platform::DWORD n = platform::GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer,
                                                           sizeof buffer, file.c_str());
    if (n > 0) result.setTextTruncated(std::string_view(buffer, n));
    return 0;
}

int setini(InstallerEngine&, BuiltinServices& script, ScriptValue&, int, ScriptValue* arguments) {
    std::string file = arguments[0].asText();
    std::string section = arguments[1].asText();
    std::string key = arguments[2].asText();
    std::string value = arguments[3].asText();
    script.reportDetails("%s/[%s]/%s <- %s", file.c_str(), section.c_str(), key.c_str(),
                         value.c_str());
    return platform::WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                                file.c_str())
               ? 0
               : -1;
}

}  // namespace builtins
