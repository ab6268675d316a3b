// Component registration and links: register, unregister, createlink, createsmlink.
#include <string>

#include "installer/script/builtin_table.h"
#include "installer/script/installer_engine.h"
#include "installer/script/journal.h"
#include "platform/module.h"

namespace {

// 0 only when the entry returned S_OK.
int callRegistrationEntry(const std::string& library, const char* entryName) {
    // Every unsuccessful outcome becomes the same -1, so the callers cannot tell one cause from
    // another.
    return platform::CallRegistrationEntry(library, entryName).succeeded() ? 0 : -1;
}

}  // namespace

namespace builtins {

// arguments[0] is read without a check because the table row demands at least one argument. When
// the undo record is refused, the function returns before the library is called. When the
// registration itself fails, the record already added is not withdrawn here.
int registerComponent(InstallerEngine&, BuiltinServices& script, ScriptValue&, int,
                      ScriptValue* arguments) {
    std::string library = arguments[0].asText();
    script.reportDetails("register %s", library.c_str());
    // Recorded before the call, so that a half-done registration is undone too.
    if (script.addReplayableRecord(JournalCall("unregister", library)) != 0) return -1;
    return callRegistrationEntry(library, "DllRegisterServer");
}

// Adds no undo record, so replaying the journal does not register the component again. This is
// also the built-in named in the record that registerComponent adds.
int unregisterComponent(InstallerEngine&, BuiltinServices& script, ScriptValue&, int,
                        ScriptValue* arguments) {
    std::string library = arguments[0].asText();
    script.reportDetails("unregister %s", library.c_str());
    return callRegistrationEntry(library, "DllUnregisterServer");
}

int createlink(InstallerEngine& installer, BuiltinServices& script, ScriptValue&, int argumentCount,
               ScriptValue* arguments) {
    std::string path = arguments[0].asText();
    std::string target = arguments[1].asText();
    // The row guarantees only two arguments, so the count is tested before arguments[2] is
    // touched.
    std::string linkArguments = argumentCount >= 3 ? arguments[2].asText() : std::string();
    script.reportDetails("createlink %s", path.c_str());
    // A missing third argument reaches the hook as null, while one given as empty text arrives as
    // a non-null empty string. The local strings own the text behind these pointers until the call
    // returns.
    return installer.createLink(path.c_str(), target.c_str(),
                                argumentCount >= 3 ? linkArguments.c_str() : nullptr);
}

// Follows the same steps as createlink, but its first argument goes to the start menu hook as a
// name. The hook's return value becomes the statement's result unchanged.
int createsmlink(InstallerEngine& installer, BuiltinServices& script, ScriptValue&,
                 int argumentCount, ScriptValue* arguments) {
    std::string name = arguments[0].asText();
    std::string target = arguments[1].asText();
    std::string linkArguments = argumentCount >= 3 ? arguments[2].asText() : std::string();
    script.reportDetails("createsmlink %s", name.c_str());
    return installer.createStartMenuLink(name.c_str(), target.c_str(),
                                         argumentCount >= 3 ? linkArguments.c_str() : nullptr);
}

}  // namespace builtins
