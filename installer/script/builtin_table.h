// The built-in tables: one per engine class, one row per built-in. The same rows drive the
// name lookup, the minimum-argument check and the machine-access switch, so the three can never
// disagree. A call goes to InstallerEngine's table, then to the interpreter's, then to the
// script's functions (InstallerEngine::callBuiltin, ScriptInterpreter::callBuiltin); no name
// stands in both tables. Internal to the engine.
#pragma once

#include "installer/script/builtin_services.h"
#include "installer/script/script_value.h"

class InstallerEngine;

template <class Handler>
struct BuiltinEntry {
    const char* name;
    int minimumArguments;
    bool touchesMachine;  // reads or changes files, the registry, INI files or components
    Handler handler;

    // The checks before the handler runs: enough arguments, and machine access when the
    // built-in needs it. A call that fails them fails with -1 and does nothing.
    bool admits(int argumentCount, bool machineAccess) const {
        return argumentCount >= minimumArguments && (machineAccess || !touchesMachine);
    }
};

// A built-in of every ScriptInterpreter: it needs only the interpreter's services.
using InterpreterBuiltin = int (*)(BuiltinServices& script, ScriptValue& result, int argumentCount,
                                   ScriptValue* arguments);
// A built-in of InstallerEngine: the interpreter's services and the installer's hooks
// (findFile, createLink, createStartMenuLink), both of the engine that runs it.
using InstallerBuiltin = int (*)(InstallerEngine& installer, BuiltinServices& script,
                                 ScriptValue& result, int argumentCount, ScriptValue* arguments);

// The row of `name`, or null (names compare byte for byte).
const BuiltinEntry<InterpreterBuiltin>* FindInterpreterBuiltin(const char* name);
const BuiltinEntry<InstallerBuiltin>* FindInstallerBuiltin(const char* name);

// The handlers, one family per source file.
namespace builtins {

// builtins_registry.cpp
int getreg(InstallerEngine&, BuiltinServices&, ScriptValue&, int, ScriptValue*);
int setreg(InstallerEngine&, BuiltinServices&, ScriptValue&, int, ScriptValue*);
int delreg(InstallerEngine&, BuiltinServices&, ScriptValue&, int, ScriptValue*);
int getini(InstallerEngine&, BuiltinServices&, ScriptValue&, int, ScriptValue*);
int setini(InstallerEngine&, BuiltinServices&, ScriptValue&, int, ScriptValue*);
// builtins_files.cpp
int findfile(InstallerEngine&, BuiltinServices&, ScriptValue&, int, ScriptValue*);
int exist(InstallerEngine&, BuiltinServices&, ScriptValue&, int, ScriptValue*);
int uncompress(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int mkdir(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int copy(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int rm(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int rmdir(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int fullname(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int pathname(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int filename(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int askdir(BuiltinServices&, ScriptValue&, int, ScriptValue*);
// builtins_components.cpp
int registerComponent(InstallerEngine&, BuiltinServices&, ScriptValue&, int, ScriptValue*);
int unregisterComponent(InstallerEngine&, BuiltinServices&, ScriptValue&, int, ScriptValue*);
int createlink(InstallerEngine&, BuiltinServices&, ScriptValue&, int, ScriptValue*);
int createsmlink(InstallerEngine&, BuiltinServices&, ScriptValue&, int, ScriptValue*);
// builtins_control.cpp
int setundo(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int saveundo(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int execundo(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int returnValue(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int percent(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int error(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int ignoreerrors(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int sum(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int chr(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int toInt(BuiltinServices&, ScriptValue&, int, ScriptValue*);
int logicalNot(BuiltinServices&, ScriptValue&, int, ScriptValue*);

}  // namespace builtins
