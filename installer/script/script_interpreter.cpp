/*
 * Runs script text one physical line at a time. callScriptFunction finds a header, binds the
 * arguments to a fresh table of locals and feeds the following lines to executeLine, which joins
 * continued lines and evaluates the finished statement through cursor_. Statements in a skipped
 * branch are still evaluated, but their assignments and ordinary calls do nothing. The cursor,
 * branch stack and locals are single members shared by nested calls, so a script function call
 * saves them first and puts them back before it returns.
 */
#include "installer/script/script_interpreter.h"

#include <cstdio>
#include <cstring>

#include "installer/script/builtin_table.h"

namespace {

// The content of a physical line ends at the first byte below 32 other than TAB, so a CR
// before the LF, and the LF itself, are never part of a statement.
size_t lineContentLength(const char* line) {
    size_t n = 0;
    while (static_cast<unsigned char>(line[n]) >= 32 || line[n] == '\t') ++n;
    return n;
}

const char* nextLine(const char* line) {
    const char* lf = std::strchr(line, '\n');
    return lf ? lf + 1 : nullptr;
}

}  // namespace

ScriptInterpreter::ScriptInterpreter(const char* programPath, ProgressCallback progressCallback)
    : payload_(programPath ? programPath : ""),
      globals_(new ScriptValue[GlobalCount]),
      progressCallback_(std::move(progressCallback)) {
    // Entry 0 is the level outside any if; left at 0, it would make storeVariable and handleCall
    // skip everything run directly through executeLine.
    branchState_[0] = 1;
    std::string text;
    if (payload_.readText("setup.nfo", text) == 0)
        scriptText_ = std::make_unique<std::string>(text);
}

ScriptInterpreter::~ScriptInterpreter() = default;

void ScriptInterpreter::setScriptText(std::string_view text) {
    // Without a NUL, find gives npos and substr keeps the whole text. The old text is freed here
    // while a running callScriptFunction still points into it, so this must not be called from
    // inside a script function.
    size_t nul = text.find('\0');
    scriptText_ = std::make_unique<std::string>(text.substr(0, nul));
}

void ScriptInterpreter::addUndoRecord(const char* text) {
    if (!undoEnabled_) return;
    // Inserting the line feed first and the text before it turns "A\n" into "B\nA\n", so a replay
    // undoes the latest change first.
    undoJournal_.insert(0, "\n");
    undoJournal_.insert(0, text);
}

// An unsuitable record is an error only while recording is on; otherwise nothing would be stored
// and the caller has no reason to fail.
int ScriptInterpreter::addReplayableRecord(const std::string& record) {
    // The journal is replayed line by line, so a record must be one statement that fits the
    // statement buffer and holds no byte that would end its line early.
    if (record.size() > static_cast<size_t>(MaxLine)) return undoEnabled_ ? -1 : 0;
    if (lineContentLength(record.c_str()) != record.size()) return undoEnabled_ ? -1 : 0;
    addUndoRecord(record.c_str());
    return 0;
}

int ScriptInterpreter::executeLine(const char* line) {
    size_t length = lineContentLength(line);
    // Returning before pendingLine_ is touched means that a comment or empty line between two
    // continued lines does not break the join.
    if (length == 0 || line[0] == '#') return 0;
    size_t pending = std::strlen(pendingLine_);
    // pendingLine_ has 256 bytes, one of them for the NUL. With 200 characters pending, a line of
    // 60 would make 260, so the joined text is dropped and the next line starts afresh.
    if (length > static_cast<size_t>(MaxLine) || pending + length > static_cast<size_t>(MaxLine)) {
        pendingLine_[0] = '\0';
        return -1;
    }
    std::memcpy(pendingLine_ + pending, line, length);
    pending += length;
    pendingLine_[pending] = '\0';
    if (pendingLine_[pending - 1] == '\\') {
        pendingLine_[pending - 1] = '\0';
        return 0;
    }

    char statement[MaxLine + 1];
    // The statement may call a script function whose own lines go through pendingLine_, so it is
    // evaluated from a private copy and the shared buffer is emptied first.
    std::memcpy(statement, pendingLine_, pending + 1);
    pendingLine_[0] = '\0';
    if (statementBudget_ == 0) return -1;
    if (statementBudget_ > 0) --statementBudget_;

    cursor_ = statement;
    // Heap, not stack: statements nest through script-function calls.
    auto result = std::make_unique<ScriptValue>();
    int rc = evaluate(*result);
    bool complete = rc == 0 && *cursor_ == '\0';
    // The statement buffer ends with this call, so cursor_ must not keep pointing into it;
    // callScriptFunction restores the cursor of an outer statement.
    cursor_ = nullptr;
    return complete ? 0 : -1;
}

const char* ScriptInterpreter::findFunction(const char* name) {
    if (!scriptText_) return nullptr;
    char header[128];
    int n = std::snprintf(header, sizeof header, "function %s(", name);
    // A length of 128 or more means the header was cut short, and a cut header could match the
    // wrong function.
    if (n < 0 || n >= static_cast<int>(sizeof header)) return nullptr;
    for (const char* line = scriptText_->c_str(); line; line = nextLine(line))
        if (std::strncmp(line, header, n) == 0) return line;
    return nullptr;
}

int ScriptInterpreter::callFunction(const char* name) {
    auto result = std::make_unique<ScriptValue>();
    return callScriptFunction(*result, name, 0, nullptr);
}

std::string ScriptInterpreter::variableText(const char* name, const char* suffix) {
    std::string full = std::string(name) + (suffix ? suffix : "");
    auto value = std::make_unique<ScriptValue>();
    if (!lookupVariable(full.c_str(), *value)) return std::string();
    return value->asText();
}

int ScriptInterpreter::askDirectory(const char*, const char* defaultDirectory,
                                    std::string& chosen) {
    chosen = defaultDirectory;
    return 0;
}

int ScriptInterpreter::callBuiltin(ScriptValue& result, const char* name, int argumentCount,
                                   ScriptValue* arguments) {
    // A name found in the table is settled here: if admits refuses the call it fails, without
    // falling back to a script function of the same name.
    if (const BuiltinEntry<InterpreterBuiltin>* entry = FindInterpreterBuiltin(name)) {
        if (!entry->admits(argumentCount, machineAccess_)) return -1;
        return entry->handler(*this, result, argumentCount, arguments);
    }
    return callScriptFunction(result, name, argumentCount, arguments);
}

void ScriptInterpreter::report(const char* text) {
    if (progressCallback_) progressCallback_(text, progressPercent_);
}

int ScriptInterpreter::saveUndo(const char*, const char*) {
    return 0;
}
int ScriptInterpreter::execUndo(const char*) {
    return 0;
}

void ScriptInterpreter::setProgressPercent(int32_t percent) {
    progressPercent_ = static_cast<int16_t>(percent);
    report("");
}

void ScriptInterpreter::returnFromFunction(const ScriptValue* value) {
    // This only marks the return. The current statement still runs to its end, and
    // callScriptFunction checks the flag before it starts the next line.
    returnedFlag_ = 1;
    if (value)
        returnValue_.assignValue(*value);
    else
        returnValue_.clear();
}

bool ScriptInterpreter::lookupVariable(const char* name, ScriptValue& value) const {
    const ScriptValue* tables[2] = {locals_, globals_.get()};
    const int sizes[2] = {LocalCount, GlobalCount};
    for (int t = 0; t < 2; ++t) {
        if (!tables[t]) continue;
        for (int i = 0; i < sizes[t]; ++i) {
            const ScriptValue& entry = tables[t][i];
            if (!entry.isFree() && std::strcmp(entry.name, name) == 0) {
                value.assignValue(entry);
                return true;
            }
        }
    }
    value.clear();
    return false;
}

int ScriptInterpreter::storeVariable(const char* name, const ScriptValue& value) {
    if (!currentBranchRuns()) return 0;
    auto find = [name](ScriptValue* table, int size) -> ScriptValue* {
        if (!table) return nullptr;
        for (int i = 0; i < size; ++i)
            if (!table[i].isFree() && std::strcmp(table[i].name, name) == 0) return &table[i];
        return nullptr;
    };
    auto freeEntry = [](ScriptValue* table, int size) -> ScriptValue* {
        if (!table) return nullptr;
        for (int i = 0; i < size; ++i)
            if (table[i].isFree()) return &table[i];
        return nullptr;
    };
    ScriptValue* entry = find(locals_, LocalCount);
    if (!entry) entry = find(globals_.get(), GlobalCount);
    if (!entry) {
        // Only a new name gets here. Inside a function a new _n becomes a local and a new n a
        // global; outside one, locals_ is null and both become globals. A full table gives -1.
        entry = (name[0] == '_' && locals_) ? freeEntry(locals_, LocalCount)
                                            : freeEntry(globals_.get(), GlobalCount);
        if (!entry || entry->setName(name) != 0) return -1;
    }
    entry->assignValue(value);
    return 0;
}

int ScriptInterpreter::handleCall(ScriptValue& result, const char* name, int argumentCount,
                                  ScriptValue* arguments) {
    result.clear();
    // Branch words come before the skip test because an if inside a skipped branch must still open
    // a level for its own endif to close.
    if (std::strcmp(name, "if") == 0 || std::strcmp(name, "elseif") == 0 ||
        std::strcmp(name, "else") == 0 || std::strcmp(name, "endif") == 0)
        return branchStatement(name, argumentCount, arguments);
    if (!currentBranchRuns()) return 0;
    int rc = callBuiltin(result, name, argumentCount, arguments);
    // The mask is read after the call and covers built-ins and script functions alike, but a
    // failing branch statement has already returned its -1 above.
    return ignoreErrors_ ? 0 : rc;
}

int ScriptInterpreter::branchStatement(const char* name, int argumentCount,
                                       const ScriptValue* arguments) {
    // The call syntax always passes at least one argument, so arguments[0] exists.
    bool condition = argumentCount > 0 && arguments[0].asTruth();
    if (std::strcmp(name, "if") == 0) {
        if (branchDepth_ + 1 >= BranchEntries) return -1;
        bool runs = currentBranchRuns();
        ++branchDepth_;
        // An if nested in a skipped branch gets 0 just like a false condition; the check of the
        // enclosing level below keeps its else from running.
        branchState_[branchDepth_] = (runs && condition) ? 1 : 0;
        return 0;
    }
    if (branchDepth_ == 0) return -1;
    // The state is 1 while an arm runs, 0 while none has been taken and -1 once one is finished.
    // So if(0), elseif(1), else goes 0, 1, -1, and the else is skipped.
    int32_t& state = branchState_[branchDepth_];
    if (std::strcmp(name, "endif") == 0) {
        state = 0;
        --branchDepth_;
        return 0;
    }
    if (branchState_[branchDepth_ - 1] <= 0) return 0;  // the whole block is skipped
    bool isElse = std::strcmp(name, "else") == 0;
    if (state == 1)
        state = -1;
    else if (state == 0 && (isElse || condition))
        state = 1;
    return 0;
}

int ScriptInterpreter::bindParameters(const char* header, const ScriptValue* arguments,
                                      int argumentCount) {
    // Parse a copy of the header line, so that blanks between parameters never run on into
    // the next line.
    size_t length = lineContentLength(header);
    if (length > static_cast<size_t>(MaxLine)) return -1;
    char line[MaxLine + 1];
    std::memcpy(line, header, length);
    line[length] = '\0';
    const char* open = std::strchr(line, '(');
    if (!open) return -1;
    // cursor_ still points into this local copy on return; executeLine sets it anew, and
    // callScriptFunction restores the caller's.
    cursor_ = open + 1;

    int count = 0;
    skipBlanks();
    if (*cursor_ != ')') {
        for (;;) {
            if (count == LocalCount) return -1;
            char name[ScriptValue::NameSize];
            if (readIdentifier(name) != 0) return -1;
            locals_[count].setName(name);
            ++count;
            skipBlanks();
            if (*cursor_ == ')') break;
            if (*cursor_ != ',') return -1;
            // A comma right before the closing parenthesis is accepted, so "(a, )" declares one
            // parameter.
            ++cursor_;
            skipBlanks();
            if (*cursor_ == ')') break;
        }
    }
    for (int i = 0; i < count && i < argumentCount; ++i) locals_[i].assignValue(arguments[i]);
    return 0;
}

int ScriptInterpreter::callScriptFunction(ScriptValue& result, const char* name, int argumentCount,
                                          const ScriptValue* arguments) {
    result.clear();
    if (!scriptText_) return -1;
    const char* header = findFunction(name);
    if (!header) return -1;
    if (callDepth_ >= MaxCallDepth) return -1;

    const char* savedCursor = cursor_;
    int32_t savedBranchState[BranchEntries];
    std::memcpy(savedBranchState, branchState_, sizeof branchState_);
    int32_t savedBranchDepth = branchDepth_;
    ScriptValue* savedLocals = locals_;

    std::memset(branchState_, 0, sizeof branchState_);
    branchState_[0] = 1;
    // Starting again at depth 0 keeps a function from closing an if of its caller.
    branchDepth_ = 0;
    auto localTable = std::make_unique<ScriptValue[]>(LocalCount);
    locals_ = localTable.get();
    ++callDepth_;

    int rc = bindParameters(header, arguments, argumentCount);
    if (rc == 0) {
        returnedFlag_ = 0;
        const char* line = nextLine(header);
        for (;;) {
            // The flag is tested before the end of the text, so a return on the very last line
            // counts; running out of lines without one is a failure.
            if (returnedFlag_) {
                result.assignValue(returnValue_);
                break;
            }
            if (!line || *line == '\0') {
                rc = -1;
                break;
            }
            if (executeLine(line) != 0) {
                rc = -1;
                break;
            }
            line = nextLine(line);
        }
    }

    --callDepth_;
    cursor_ = savedCursor;
    std::memcpy(branchState_, savedBranchState, sizeof branchState_);
    branchDepth_ = savedBranchDepth;
    // Left set, the flag would make the calling function return as well.
    returnedFlag_ = 0;
    // A function that ends inside a continued statement must not leave it to its caller.
    pendingLine_[0] = '\0';
    // localTable is freed on return, so locals_ must point back to the caller's table by then.
    locals_ = savedLocals;
    return rc;
}
