// The built-in table: one row per built-in, in dispatch order. The same rows drive the name
// lookup, the minimum-argument check and the machine-access switch, so the three can never
// disagree. Internal to the engine.
#pragma once

#include "installer/script/script_value.h"

class ScriptInterpreter;

using BuiltinHandler = int (*)(ScriptInterpreter& engine, ScriptValue& result, int argumentCount,
                               ScriptValue* arguments);

enum class BuiltinLevel {
    Installer,    // dispatched by InstallerEngine, ahead of the interpreter's own
    Interpreter,  // dispatched by every ScriptInterpreter
};

struct BuiltinEntry {
    const char* name;
    int minimumArguments;
    BuiltinLevel level;
    bool touchesMachine;  // reads or changes files, the registry, INI files or components
    BuiltinHandler handler;
};

// The row of `name` at `level`, or null (names compare byte for byte).
const BuiltinEntry* FindBuiltin(const char* name, BuiltinLevel level);

// Runs a row: the minimum-argument check, the machine-access switch, then the handler.
int RunBuiltin(const BuiltinEntry& entry, ScriptInterpreter& engine, ScriptValue& result,
               int argumentCount, ScriptValue* arguments);

// The handlers, one family per source file. Friends of the engine classes.
struct Builtins {
    // builtins_registry.cpp
    static int getreg(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int setreg(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int delreg(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int getini(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int setini(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    // builtins_files.cpp
    static int findfile(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int exist(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int uncompress(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int mkdir(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int copy(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int rm(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int rmdir(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int fullname(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int pathname(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int filename(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int askdir(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    // builtins_components.cpp
    static int registerComponent(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int unregisterComponent(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int createlink(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int createsmlink(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    // builtins_control.cpp
    static int setundo(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int saveundo(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int execundo(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int returnValue(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int percent(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int error(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int ignoreerrors(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int sum(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int chr(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int toInt(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
    static int logicalNot(ScriptInterpreter&, ScriptValue&, int, ScriptValue*);
};
