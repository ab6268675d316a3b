/*
 * Two constant tables tie a built-in's script name to its handler, its minimum argument count and
 * its need for machine access, and two lookup functions search them by name. A lookup returns the
 * row itself rather than calling anything, so the caller can test the row with admits before it
 * runs the handler. The tables are separate because their handlers differ in signature: installer
 * handlers also take an InstallerEngine. The rows are constant and static, so a returned pointer
 * stays valid while the program runs.
 */
#include "installer/script/builtin_table.h"

#include <cstring>

namespace {

// InstallerEngine's rows: the built-ins that act on the machine through the platform layer.
// clang-format off
const BuiltinEntry<InstallerBuiltin> kInstallerBuiltins[] = {
    // name            min  machine handler
    {"getreg",           1, true,  &builtins::getreg},
    {"setreg",           2, true,  &builtins::setreg},
    {"delreg",           1, true,  &builtins::delreg},
    {"getini",           3, true,  &builtins::getini},
    {"setini",           4, true,  &builtins::setini},
    {"findfile",         1, true,  &builtins::findfile},
    {"exist",            1, true,  &builtins::exist},
    {"register",         1, true,  &builtins::registerComponent},
    {"unregister",       1, true,  &builtins::unregisterComponent},
    {"createlink",       2, true,  &builtins::createlink},
    {"createsmlink",     2, true,  &builtins::createsmlink},
};

// The interpreter's rows. A script function can never shadow a built-in, because the tables
// are consulted before the script.
const BuiltinEntry<InterpreterBuiltin> kInterpreterBuiltins[] = {
    // name            min  machine handler
    {"setundo",          1, false, &builtins::setundo},
    {"saveundo",         1, true,  &builtins::saveundo},
    {"execundo",         1, true,  &builtins::execundo},
    {"return",           0, false, &builtins::returnValue},
    {"uncompress",       2, true,  &builtins::uncompress},
    {"percent",          1, false, &builtins::percent},
    {"mkdir",            1, true,  &builtins::mkdir},
    {"copy",             2, true,  &builtins::copy},
    {"rm",               1, true,  &builtins::rm},
    {"rmdir",            1, true,  &builtins::rmdir},
    {"fullname",         2, false, &builtins::fullname},
    {"pathname",         1, false, &builtins::pathname},
    {"filename",         1, false, &builtins::filename},
    {"error",            1, false, &builtins::error},
    {"sum",              1, false, &builtins::sum},
    {"chr",              1, false, &builtins::chr},
    {"int",              1, false, &builtins::toInt},
    {"not",              1, false, &builtins::logicalNot},
    {"askdir",           2, false, &builtins::askdir},
    {"ignoreerrors",     1, false, &builtins::ignoreerrors},
};
// clang-format on

template <class Handler, size_t N>
const BuiltinEntry<Handler>* findIn(const BuiltinEntry<Handler> (&table)[N], const char* name) {
    // A linear scan that stops at the first match, so a second row with the same name would never
    // be reached. N comes from the array itself, so a new row needs no count to be updated. strcmp
    // needs a non-null name.
    for (const BuiltinEntry<Handler>& entry : table)
        if (std::strcmp(entry.name, name) == 0) return &entry;
    return nullptr;
}

}  // namespace

// Script names that are C++ keywords map to handlers under other names: "return" to returnValue,
// "int" to toInt, "not" to logicalNot.
const BuiltinEntry<InterpreterBuiltin>* FindInterpreterBuiltin(const char* name) {
    return findIn(kInterpreterBuiltins, name);
}

// "register" is a C++ keyword too, hence the handler registerComponent.
const BuiltinEntry<InstallerBuiltin>* FindInstallerBuiltin(const char* name) {
    return findIn(kInstallerBuiltins, name);
}
