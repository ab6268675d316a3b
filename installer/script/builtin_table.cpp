#include "installer/script/builtin_table.h"

#include <cstring>
#include <iterator>

#include "installer/script/script_interpreter.h"

namespace {

constexpr BuiltinLevel I = BuiltinLevel::Installer;
constexpr BuiltinLevel S = BuiltinLevel::Interpreter;

// Dispatch order: InstallerEngine's own rows first, then the interpreter's. A script function
// can never shadow a built-in, because the table is consulted before the script.
// clang-format off
const BuiltinEntry kBuiltins[] = {
    // name            min  level machine handler
    {"getreg",           1, I, true,  &Builtins::getreg},
    {"setreg",           2, I, true,  &Builtins::setreg},
    {"delreg",           1, I, true,  &Builtins::delreg},
    {"getini",           3, I, true,  &Builtins::getini},
    {"setini",           4, I, true,  &Builtins::setini},
    {"findfile",         1, I, true,  &Builtins::findfile},
    {"exist",            1, I, true,  &Builtins::exist},
    {"register",         1, I, true,  &Builtins::registerComponent},
    {"unregister",       1, I, true,  &Builtins::unregisterComponent},
    {"createlink",       2, I, true,  &Builtins::createlink},
    {"createsmlink",     2, I, true,  &Builtins::createsmlink},
    {"setundo",          1, S, false, &Builtins::setundo},
    {"saveundo",         1, S, true,  &Builtins::saveundo},
    {"execundo",         1, S, true,  &Builtins::execundo},
    {"return",           0, S, false, &Builtins::returnValue},
    {"uncompress",       2, S, true,  &Builtins::uncompress},
    {"percent",          1, S, false, &Builtins::percent},
    {"mkdir",            1, S, true,  &Builtins::mkdir},
    {"copy",             2, S, true,  &Builtins::copy},
    {"rm",               1, S, true,  &Builtins::rm},
    {"rmdir",            1, S, true,  &Builtins::rmdir},
    {"fullname",         2, S, false, &Builtins::fullname},
    {"pathname",         1, S, false, &Builtins::pathname},
    {"filename",         1, S, false, &Builtins::filename},
    {"error",            1, S, false, &Builtins::error},
    {"sum",              1, S, false, &Builtins::sum},
    {"chr",              1, S, false, &Builtins::chr},
    {"int",              1, S, false, &Builtins::toInt},
    {"not",              1, S, false, &Builtins::logicalNot},
    {"askdir",           2, S, false, &Builtins::askdir},
    {"ignoreerrors",     1, S, false, &Builtins::ignoreerrors},
};
// clang-format on

}  // namespace

const BuiltinEntry* FindBuiltin(const char* name, BuiltinLevel level) {
    for (const BuiltinEntry& entry : kBuiltins)
        if (entry.level == level && std::strcmp(entry.name, name) == 0) return &entry;
    return nullptr;
}

int RunBuiltin(const BuiltinEntry& entry, ScriptInterpreter& engine, ScriptValue& result,
               int argumentCount, ScriptValue* arguments) {
    if (argumentCount < entry.minimumArguments) return -1;
    if (entry.touchesMachine && !engine.machineAccess()) return -1;
    return entry.handler(engine, result, argumentCount, arguments);
}
