// The expression grammar: a primary, optionally followed by one operator and a whole further
// expression. There is no precedence: every chain groups to the right, and both sides of
// every operator are always evaluated.
#include <cstring>
#include <memory>
#include <vector>

#include "installer/script/script_interpreter.h"

namespace {

bool isBlank(char c) {
    return c >= 1 && c <= 32;
}

// Counts one level of recursion for the lifetime of a parse step.
class NestingGuard {
  public:
    explicit NestingGuard(int& level) : level_(level) { ++level_; }
    ~NestingGuard() { --level_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

  private:
    int& level_;
};

bool sameValue(const ScriptValue& a, const ScriptValue& b) {
    if (a.type != b.type) return false;
    if (a.type == ValueString) return std::strcmp(a.text, b.text) == 0;
    if (a.type == ValueNumber) return a.number == b.number;
    return true;
}

}  // namespace

void ScriptInterpreter::skipBlanks() {
    while (isBlank(*cursor_)) ++cursor_;
}

int ScriptInterpreter::readIdentifier(char* name) {
    skipBlanks();
    if (!IsIdentifierStart(*cursor_)) return -1;
    const char* start = cursor_;
    while (IsIdentifierCharacter(*cursor_)) ++cursor_;
    size_t length = static_cast<size_t>(cursor_ - start);
    if (length > static_cast<size_t>(ScriptValue::MaxName)) return -1;
    std::memcpy(name, start, length);
    name[length] = '\0';
    return 0;
}

int ScriptInterpreter::readStringLiteral(ScriptValue& result) {
    // At the opening quote. Every byte up to the closing quote is taken as it is; "" inside
    // stands for one quote. The statement buffer is NUL-terminated, so an unclosed literal
    // stops there and fails.
    ++cursor_;
    size_t length = 0;
    for (;;) {
        char c = *cursor_;
        if (c == '\0') return -1;
        ++cursor_;
        if (c == '"') {
            if (*cursor_ != '"') break;
            ++cursor_;
        }
        // A statement holds at most 255 characters, so a literal can never pass the text
        // field; the check keeps the field safe whatever the caller hands in.
        if (length == static_cast<size_t>(ScriptValue::MaxText)) return -1;
        result.text[length++] = c;
    }
    result.text[length] = '\0';
    result.type = ValueString;
    result.number = 0;
    return 0;
}

int ScriptInterpreter::evaluatePrimary(ScriptValue& result, char* variableName) {
    variableName[0] = '\0';
    skipBlanks();
    char c = *cursor_;
    if (c == '"') return readStringLiteral(result);
    if (c >= '0' && c <= '9') {
        uint32_t value = 0;  // wraps like the signed 32-bit accumulation, without UB
        while (*cursor_ >= '0' && *cursor_ <= '9')
            value = value * 10u + static_cast<uint32_t>(*cursor_++ - '0');
        result.setNumber(static_cast<int32_t>(value));
        return 0;
    }
    if (c == '(') {
        ++cursor_;
        if (evaluate(result) != 0) return -1;
        if (*cursor_ != ')') return -1;
        ++cursor_;
        return 0;
    }
    char name[ScriptValue::NameSize];
    if (readIdentifier(name) != 0) return -1;
    skipBlanks();
    if (*cursor_ == '(') return evaluateCall(result, name);
    lookupVariable(name, result);
    std::memcpy(variableName, name, sizeof name);
    return 0;
}

int ScriptInterpreter::evaluateCall(ScriptValue& result, const char* name) {
    // At the opening parenthesis. The very next byte decides: ")" gives an empty argument,
    // anything else must be an expression, so "f()" passes one empty argument and "f( )"
    // fails.
    ++cursor_;
    // The condition of an elseif (and whatever an else is given) belongs to the level around
    // the branch it opens, not to the branch before it: its calls are made and its assignments
    // stored exactly when that branch may still run, that is when no branch of the level has
    // run yet and the level around it runs. The branch it ends is over before it is read.
    int turnLevel = 0;
    if ((std::strcmp(name, "elseif") == 0 || std::strcmp(name, "else") == 0) && branchDepth_ > 0) {
        int32_t& state = branchState_[branchDepth_];
        if (state == 1) {
            state = -1;
        } else if (state == 0 && branchState_[branchDepth_ - 1] > 0) {
            state = 1;  // while the arguments are read; the statement itself decides below
            turnLevel = branchDepth_;
        }
    }
    std::vector<ScriptValue> arguments;
    int rc = 0;
    for (;;) {
        if (static_cast<int>(arguments.size()) == MaxArguments) {
            rc = -1;
            break;
        }
        arguments.emplace_back();
        if (*cursor_ != ')' && evaluate(arguments.back()) != 0) {
            rc = -1;
            break;
        }
        if (*cursor_ == ')') break;
        if (*cursor_ != ',') {
            rc = -1;
            break;
        }
        ++cursor_;
    }
    if (turnLevel > 0) branchState_[turnLevel] = 0;
    if (rc != 0) return -1;
    ++cursor_;
    if (handleCall(result, name, static_cast<int>(arguments.size()), arguments.data()) != 0)
        return -1;
    skipBlanks();
    return 0;
}

int ScriptInterpreter::evaluate(ScriptValue& result) {
    NestingGuard guard(nesting_);
    if (nesting_ > MaxNesting) return -1;

    char variableName[ScriptValue::NameSize];
    if (evaluatePrimary(result, variableName) != 0) return -1;
    skipBlanks();

    enum { Plus, Or, And, Equal, NotEqual, Assign, None } op = None;
    if (cursor_[0] == '+') {
        op = Plus;
        cursor_ += 1;
    } else if (cursor_[0] == '|' && cursor_[1] == '|') {
        op = Or;
        cursor_ += 2;
    } else if (cursor_[0] == '&' && cursor_[1] == '&') {
        op = And;
        cursor_ += 2;
    } else if (cursor_[0] == '=' && cursor_[1] == '=') {
        op = Equal;
        cursor_ += 2;
    } else if (cursor_[0] == '!' && cursor_[1] == '=') {
        op = NotEqual;
        cursor_ += 2;
    } else if (cursor_[0] == '=') {
        op = Assign;
        cursor_ += 1;
    }
    if (op == None) return 0;
    // Only a plain variable reference can be assigned to: not a call, a literal or a
    // parenthesised expression.
    if (op == Assign && variableName[0] == '\0') return -1;

    auto right = std::make_unique<ScriptValue>();
    if (evaluate(*right) != 0) return -1;

    switch (op) {
        case Plus:
            return AddValue(result, *right);
        case Or:
            result.setNumber(result.asTruth() || right->asTruth() ? 1 : 0);
            return 0;
        case And:
            result.setNumber(result.asTruth() && right->asTruth() ? 1 : 0);
            return 0;
        case Equal:
            result.setNumber(sameValue(result, *right) ? 1 : 0);
            return 0;
        case NotEqual:
            result.setNumber(sameValue(result, *right) ? 0 : 1);
            return 0;
        case Assign:
            result.assignValue(*right);
            return storeVariable(variableName, result);
        case None:
            break;
    }
    return 0;
}
