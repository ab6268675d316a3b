// ScriptRuntime: the five operations through which the front end and the journal replay drive a
// setup script. ScriptInterpreter implements all of them; nothing else does.
#pragma once

#include <string>

struct ScriptValue;

class ScriptRuntime {
  public:
    virtual ~ScriptRuntime() = default;

    // Puts `text` and a line feed in front of the undo journal while recording is on.
    virtual void addUndoRecord(const char* text) = 0;
    // Runs one physical line: 0 for an empty line, a comment, a continued line or a statement
    // that ran; -1 when the statement failed or left unread text.
    virtual int executeLine(const char* line) = 0;
    // The start of the header line "function NAME(" in the script text, or null.
    virtual const char* findFunction(const char* name) = 0;
    // Calls the script function with no arguments; its result code (the value is dropped).
    virtual int callFunction(const char* name) = 0;
    // The variable named name + suffix as text; empty when unknown.
    virtual std::string variableText(const char* name, const char* suffix) = 0;
};
