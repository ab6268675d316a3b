// BuiltinServices: everything a built-in may use of the interpreter that runs it. A handler
// gets its arguments, its result and this interface; the parser, the variables and the branch
// stack stay out of its reach. ScriptInterpreter is the one implementation (a protected base,
// so the interface adds nothing to the interpreter's public face). Internal to the engine.
#pragma once

#include <cstdint>
#include <string>

class ScriptPayload;
struct ScriptValue;

class BuiltinServices {
  public:
    // Output. The one channel of details texts and progress moves (a hook of the front end).
    virtual void report(const char* text) = 0;
    // Formats a details line into a 1024-byte buffer (cut when longer) and reports it.
    void reportDetails(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Stores the progress position (kept in 16 bits, as the progress bar's is) and reports
    // the empty text, a bare progress move.
    virtual void setProgressPercent(int32_t percent) = 0;
    // Asks for a directory (a hook of the front end); 0 and `chosen`, or -1 when cancelled.
    virtual int askDirectory(const char* prompt, const char* defaultDirectory,
                             std::string& chosen) = 0;

    // The running call. `value` becomes the result of the innermost script function and ends
    // it after the current statement (null: an empty result).
    virtual void returnFromFunction(const ScriptValue* value) = 0;
    // While set, a failing statement counts as one that ran.
    virtual void setIgnoreErrors(bool ignore) = 0;

    // The undo journal.
    virtual bool undoEnabled() const = 0;
    virtual void setUndoEnabled(bool enabled) = 0;
    // Adds the record when recording is on. -1 when the record is too long to replay as one
    // statement; nothing is recorded then and the caller must not change the machine.
    virtual int addReplayableRecord(const std::string& record) = 0;
    // Creates every missing directory of `path` (a drive such as C: or C:\ counts as there),
    // recording rmdir for each one it made. 0 when the full path is a directory afterwards.
    virtual int makeDirectories(const char* path) = 0;
    // Writes the uninstaller of `key`, and replays the journal of `key` (hooks of the engine).
    virtual int saveUndo(const char* key, const char* displayName) = 0;
    virtual int execUndo(const char* key) = 0;

    // The payload of the program file: the members that `uncompress` extracts.
    virtual const ScriptPayload& payload() const = 0;

  protected:
    ~BuiltinServices() = default;
};
