// ScriptInterpreter: the setup-script language. It holds the script text, the variables, the
// branch stack and the undo journal, evaluates statements, calls script functions and
// dispatches its built-ins through its table of builtin_table.h, handing each handler the
// services of builtin_services.h.
//
// Limits (a statement that would pass one fails with -1; nothing is ever written past a field):
//   a physical line or a joined statement      255 characters (pendingLine is 256 bytes)
//   an identifier                              31 characters (ScriptValue::name)
//   a text value                               1023 characters (ScriptValue::text)
//   arguments of one call, locals of one call  50 each
//   open if-levels in one function             39 (branchState has 40 entries, 0 is the body)
//   nested script-function calls               MaxCallDepth
//   nested evaluations (all calls together)    MaxNesting
// A string literal that is not closed before the end of the statement is a syntax error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "installer/script/builtin_services.h"
#include "installer/script/payload.h"
#include "installer/script/script_runtime.h"
#include "installer/script/script_value.h"

// Receives every details text and progress move: the text (empty for a bare progress move)
// and the last value given to `percent`.
using ProgressCallback = std::function<void(const char* text, int percent)>;

class ScriptInterpreter : public ScriptRuntime, protected BuiltinServices {
  public:
    static constexpr int MaxLine = 255;
    static constexpr int MaxArguments = 50;
    static constexpr int LocalCount = 50;
    static constexpr int GlobalCount = 400;
    static constexpr int BranchEntries = 40;
    // A setup script nests a handful of calls; 64 leaves room for any honest script while the
    // deepest chain (64 calls, each with a statement of at most 255 characters) stays far
    // inside a thread's stack.
    static constexpr int MaxCallDepth = 64;
    // Every primary, operator and argument is one level of recursion. One statement holds at
    // most 255 characters, hence at most about 255 levels; the cap bounds the sum over all
    // running calls.
    static constexpr int MaxNesting = 2000;

    // Opens the payload of the program file at `programPath` (a Windows path) and loads its
    // setup.nfo. Without that member, or when it cannot be extracted, there is no script and
    // every call fails.
    explicit ScriptInterpreter(const char* programPath, ProgressCallback progressCallback = {});
    ~ScriptInterpreter() override;
    ScriptInterpreter(const ScriptInterpreter&) = delete;
    ScriptInterpreter& operator=(const ScriptInterpreter&) = delete;

    // ScriptRuntime.
    void addUndoRecord(const char* text) override;
    int executeLine(const char* line) override;
    const char* findFunction(const char* name) override;
    int callFunction(const char* name) override;
    std::string variableText(const char* name, const char* suffix) override;

    // Hook, optional: asks for a directory; 0 and `chosen`, or -1 when the user cancelled.
    // Default: `chosen` is the default directory, unchanged.
    int askDirectory(const char* prompt, const char* defaultDirectory,
                     std::string& chosen) override;
    // Hook: runs the built-in `name`, or else the script function of that name. The result has
    // been cleared by the caller. Default: the interpreter's own built-ins, then script
    // functions. InstallerEngine puts its built-ins in front.
    virtual int callBuiltin(ScriptValue& result, const char* name, int argumentCount,
                            ScriptValue* arguments);
    // Hook, optional: the one output channel. A details text, or the empty text when only the
    // progress moves. Default: hands text and progressPercent to the progress callback.
    void report(const char* text) override;
    // Hooks for `saveundo` and `execundo`. Default: nothing, 0 (an interpreter has no
    // uninstaller).
    int saveUndo(const char* key, const char* displayName) override;
    int execUndo(const char* key) override;

    // Replaces the script with `text` (cut at a NUL): for tests, tools and the journal replay.
    void setScriptText(std::string_view text);
    bool hasScript() const { return scriptText_ != nullptr; }
    // The variable `name` (locals of the running call first, then globals); false when unknown.
    bool lookupVariable(const char* name, ScriptValue& value) const;
    const std::string& undoJournal() const { return undoJournal_; }
    int progressPercent() const { return progressPercent_; }
    const ScriptPayload& payload() const override { return payload_; }

    // With machine access off, every built-in that reads or changes the machine fails with -1
    // without doing anything (the fuzzer runs the language this way).
    void setMachineAccess(bool allowed) { machineAccess_ = allowed; }
    bool machineAccess() const { return machineAccess_; }
    // At most `statements` further statements run (negative: no limit); once spent, every
    // statement fails. Caps the work of scripts that recurse with errors ignored.
    void setStatementBudget(int64_t statements) { statementBudget_ = statements; }

  protected:
    // BuiltinServices, for the built-ins and the engine classes (reportDetails comes with the
    // interface).
    void setProgressPercent(int32_t percent) override;
    void returnFromFunction(const ScriptValue* value) override;
    void setIgnoreErrors(bool ignore) override { ignoreErrors_ = ignore ? 1 : 0; }
    bool undoEnabled() const override { return undoEnabled_ != 0; }
    void setUndoEnabled(bool enabled) override { undoEnabled_ = enabled ? 1 : 0; }
    int addReplayableRecord(const std::string& record) override;
    int makeDirectories(const char* path) override;

    const std::string* scriptText() const { return scriptText_.get(); }
    // Puts `text` in place of the script (null: no script) and hands back the one before.
    std::unique_ptr<std::string> replaceScriptText(std::unique_ptr<std::string> text) {
        std::swap(scriptText_, text);
        return text;
    }

  private:
    // The parser: each reads at cursor_ and leaves it behind what it read and the blanks
    // after it.
    int evaluate(ScriptValue& result);
    int evaluatePrimary(ScriptValue& result, char* variableName);
    int evaluateCall(ScriptValue& result, const char* name);
    int readIdentifier(char* name);
    int readStringLiteral(ScriptValue& result);
    void skipBlanks();

    // The call handler: branch statements in every state, everything else only where the
    // current branch runs, with the ignoreerrors mask.
    int handleCall(ScriptValue& result, const char* name, int argumentCount,
                   ScriptValue* arguments);
    int branchStatement(const char* name, int argumentCount, const ScriptValue* arguments);
    bool currentBranchRuns() const { return branchState_[branchDepth_] > 0; }

    int storeVariable(const char* name, const ScriptValue& value);
    int callScriptFunction(ScriptValue& result, const char* name, int argumentCount,
                           const ScriptValue* arguments);
    int bindParameters(const char* header, const ScriptValue* arguments, int argumentCount);

    ScriptPayload payload_;
    int32_t branchState_[BranchEntries] = {};
    int32_t branchDepth_ = 0;
    int16_t progressPercent_ = 0;
    // Owned through a pointer so that the journal replay can swap in another text while the
    // lines of the calling function still point into this one.
    std::unique_ptr<std::string> scriptText_;
    const char* cursor_ = nullptr;
    char pendingLine_[MaxLine + 1] = {};
    int32_t returnedFlag_ = 0;
    std::unique_ptr<ScriptValue[]> globals_;
    ScriptValue* locals_ = nullptr;
    ScriptValue returnValue_;
    int32_t ignoreErrors_ = 0;
    std::string undoJournal_;
    int32_t undoEnabled_ = 0;
    ProgressCallback progressCallback_;

    int callDepth_ = 0;
    int nesting_ = 0;
    bool machineAccess_ = true;
    int64_t statementBudget_ = -1;
};
