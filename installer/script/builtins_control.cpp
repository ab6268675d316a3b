// Built-ins that steer the run or only compute values: setundo, saveundo, execundo, return,
// percent, error, ignoreerrors, sum, chr, int, not.
#include "installer/script/builtin_table.h"

namespace builtins {

int setundo(BuiltinServices& script, ScriptValue&, int, ScriptValue* arguments) {
    // Any nonzero number turns recording on, negative ones included; 0 turns it off.
    script.setUndoEnabled(arguments[0].asNumber() != 0);
    return 0;
}

int saveundo(BuiltinServices& script, ScriptValue&, int argumentCount, ScriptValue* arguments) {
    std::string key = arguments[0].asText();
    // With one argument the key doubles as the display name.
    std::string displayName = argumentCount >= 2 ? arguments[1].asText() : key;
    return script.saveUndo(key.c_str(), displayName.c_str());
}

int execundo(BuiltinServices& script, ScriptValue&, int, ScriptValue* arguments) {
    std::string key = arguments[0].asText();
    return script.execUndo(key.c_str());
}

int returnValue(BuiltinServices& script, ScriptValue&, int argumentCount, ScriptValue* arguments) {
    // Null stands for a bare return and gives an empty result, whereas return(0) passes a pointer
    // to a real value. The function ends only after the current statement, so this handler returns
    // normally.
    script.returnFromFunction(argumentCount >= 1 ? &arguments[0] : nullptr);
    return 0;
}

int percent(BuiltinServices& script, ScriptValue&, int, ScriptValue* arguments) {
    // The number is handed on without a range check here.
    script.setProgressPercent(arguments[0].asNumber());
    return 0;
}

int error(BuiltinServices& script, ScriptValue&, int, ScriptValue* arguments) {
    // The text is reported first, then -1 makes the statement fail; after ignoreerrors has been
    // switched on, it counts as one that ran.
    script.report(arguments[0].asText().c_str());
    return -1;
}

int ignoreerrors(BuiltinServices& script, ScriptValue&, int, ScriptValue* arguments) {
    // Goes by the truth of the value, unlike setundo, which compares its number with 0.
    script.setIgnoreErrors(arguments[0].asTruth());
    return 0;
}

int sum(BuiltinServices&, ScriptValue& result, int argumentCount, ScriptValue* arguments) {
    // Start from an empty value, so whatever the result held before cannot enter the sum.
    // Arguments are then added from left to right, and the first failure stops the loop with the
    // partial sum still in the result.
    result.clear();
    for (int i = 0; i < argumentCount; ++i)
        if (AddValue(result, arguments[i]) != 0) return -1;
    return 0;
}

int chr(BuiltinServices&, ScriptValue& result, int, ScriptValue* arguments) {
    // Only the low eight bits count: 321 gives 65, the letter A in ASCII, and 256 gives 0, hence
    // the empty text.
    char c = static_cast<char>(arguments[0].asNumber() & 0xFF);
    // chr(0) is the empty text: a NUL ends every text.
    result.setText(std::string_view(&c, c == '\0' ? 0 : 1));
    return 0;
}

int toInt(BuiltinServices&, ScriptValue& result, int, ScriptValue* arguments) {
    // The conversion is entirely that of asNumber; the result is then stored as a number.
    result.setNumber(arguments[0].asNumber());
    return 0;
}

int logicalNot(BuiltinServices&, ScriptValue& result, int, ScriptValue* arguments) {
    // The result is a number, exactly 0 or 1, whatever kind of value came in.
    result.setNumber(arguments[0].asTruth() ? 0 : 1);
    return 0;
}

}  // namespace builtins
