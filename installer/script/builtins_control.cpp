// Built-ins that steer the run or only compute values: setundo, saveundo, execundo, return,
// percent, error, ignoreerrors, sum, chr, int, not.
#include "installer/script/builtin_table.h"
#include "installer/script/script_interpreter.h"

int Builtins::setundo(ScriptInterpreter& engine, ScriptValue&, int, ScriptValue* arguments) {
    engine.undoEnabled_ = arguments[0].asNumber();
    return 0;
}

int Builtins::saveundo(ScriptInterpreter& engine, ScriptValue&, int argumentCount,
                       ScriptValue* arguments) {
    std::string key = arguments[0].asText();
    std::string displayName = argumentCount >= 2 ? arguments[1].asText() : key;
    return engine.saveUndo(key.c_str(), displayName.c_str());
}

int Builtins::execundo(ScriptInterpreter& engine, ScriptValue&, int, ScriptValue* arguments) {
    std::string key = arguments[0].asText();
    return engine.execUndo(key.c_str());
}

int Builtins::returnValue(ScriptInterpreter& engine, ScriptValue&, int argumentCount,
                          ScriptValue* arguments) {
    engine.returnedFlag_ = 1;
    if (argumentCount >= 1)
        engine.returnValue_.assignValue(arguments[0]);
    else
        engine.returnValue_.clear();
    return 0;
}

int Builtins::percent(ScriptInterpreter& engine, ScriptValue&, int, ScriptValue* arguments) {
    // Kept in 16 bits, as the progress bar's position is.
    engine.progressPercent_ = static_cast<int16_t>(arguments[0].asNumber());
    engine.report("");
    return 0;
}

int Builtins::error(ScriptInterpreter& engine, ScriptValue&, int, ScriptValue* arguments) {
    engine.report(arguments[0].asText().c_str());
    return -1;
}

int Builtins::ignoreerrors(ScriptInterpreter& engine, ScriptValue&, int, ScriptValue* arguments) {
    engine.ignoreErrors_ = arguments[0].asTruth() ? 1 : 0;
    return 0;
}

int Builtins::sum(ScriptInterpreter&, ScriptValue& result, int argumentCount,
                  ScriptValue* arguments) {
    result.clear();
    for (int i = 0; i < argumentCount; ++i)
        if (AddValue(result, arguments[i]) != 0) return -1;
    return 0;
}

int Builtins::chr(ScriptInterpreter&, ScriptValue& result, int, ScriptValue* arguments) {
    char c = static_cast<char>(arguments[0].asNumber() & 0xFF);
    // chr(0) is the empty text: a NUL ends every text.
    result.setText(std::string_view(&c, c == '\0' ? 0 : 1));
    return 0;
}

int Builtins::toInt(ScriptInterpreter&, ScriptValue& result, int, ScriptValue* arguments) {
    result.setNumber(arguments[0].asNumber());
    return 0;
}

int Builtins::logicalNot(ScriptInterpreter&, ScriptValue& result, int, ScriptValue* arguments) {
    result.setNumber(arguments[0].asTruth() ? 0 : 1);
    return 0;
}
