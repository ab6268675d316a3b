// Component registration and links: register, unregister, createlink, createsmlink.
#include <string>

#include "installer/script/builtin_table.h"
#include "installer/script/installer_engine.h"
#include "installer/script/journal.h"
#include "platform/module.h"

namespace {

// 0 only when the entry returned S_OK.
int callRegistrationEntry(const std::string& library, const char* entryName) {
    return platform::CallRegistrationEntry(library, entryName).succeeded() ? 0 : -1;
}

}  // namespace

int Builtins::registerComponent(ScriptInterpreter& engine, ScriptValue&, int,
                                ScriptValue* arguments) {
    std::string library = arguments[0].asText();
    engine.reportDetails("register %s", library.c_str());
    // Recorded before the call, so that a half-done registration is undone too.
    if (engine.addReplayableRecord(JournalCall("unregister", library)) != 0) return -1;
    return callRegistrationEntry(library, "DllRegisterServer");
}

int Builtins::unregisterComponent(ScriptInterpreter& engine, ScriptValue&, int,
                                  ScriptValue* arguments) {
    std::string library = arguments[0].asText();
    engine.reportDetails("unregister %s", library.c_str());
    return callRegistrationEntry(library, "DllUnregisterServer");
}

int Builtins::createlink(ScriptInterpreter& engine, ScriptValue&, int argumentCount,
                         ScriptValue* arguments) {
    auto& installer = static_cast<InstallerEngine&>(engine);  // an installer-level row
    std::string path = arguments[0].asText();
    std::string target = arguments[1].asText();
    std::string linkArguments = argumentCount >= 3 ? arguments[2].asText() : std::string();
    engine.reportDetails("createlink %s", path.c_str());
    return installer.createLink(path.c_str(), target.c_str(),
                                argumentCount >= 3 ? linkArguments.c_str() : nullptr);
}

int Builtins::createsmlink(ScriptInterpreter& engine, ScriptValue&, int argumentCount,
                           ScriptValue* arguments) {
    auto& installer = static_cast<InstallerEngine&>(engine);  // an installer-level row
    std::string name = arguments[0].asText();
    std::string target = arguments[1].asText();
    std::string linkArguments = argumentCount >= 3 ? arguments[2].asText() : std::string();
    engine.reportDetails("createsmlink %s", name.c_str());
    return installer.createStartMenuLink(name.c_str(), target.c_str(),
                                         argumentCount >= 3 ? linkArguments.c_str() : nullptr);
}
