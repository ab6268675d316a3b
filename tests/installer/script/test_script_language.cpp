// The language: lines, continuation, comments, literals, functions, parameters, expressions,
// variables, branches and the control built-ins. Each case runs one script function and checks
// its result code, the reported lines and variable values.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/installer/script/script_harness.h"

namespace {

using scripttest::Harness;

// One script run with its expected outcome. Values use the notation of Harness::value: "n:" before
// a number, "s:" before text, "e" for an empty value and "unset" for a variable that does not
// exist.
struct ScriptCase {
    const char* name;
    const char* script;
    const char* function;
    // This is the result code of callFunction, 0 or -1 in these tables, and not what the script
    // passes to return(). Cases about return values store them in a variable first, as in x = f()
    // + 1.
    int expected;
    // Compared as a whole, so an empty list demands that nothing was reported. The values list is
    // looser: only the variables named in it are checked.
    std::vector<std::string> reports;
    std::vector<std::pair<const char*, const char*>> values;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ScriptCase. Without it, a failing case would be printed as raw bytes instead of its name.
void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptCases : public ::testing::TestWithParam<ScriptCase> {};

// Each case gets its own Harness, so variables and switches such as ignoreerrors cannot leak from
// one case into the next.
TEST_P(ScriptCases, RunsAsExpected) {
    const ScriptCase& c = GetParam();
    Harness h(c.script);
    EXPECT_EQ(h.engine->callFunction(c.function), c.expected);
    EXPECT_EQ(h.reports, c.reports);
    // Variables are read after the function has returned, so parameters and underscore locals are
    // already gone and read as "unset", while globals remain.
    for (const auto& [name, expected] : c.values) EXPECT_EQ(h.value(name), expected) << name;
}

// A hash starts a comment in column one only; after a tab the line fails. A backslash at the line
// end joins the next line, skipping blank and comment lines between, so the three-line case gives
// "abc"; inside a literal the halves join without a gap. Other backslashes are plain characters,
// and a doubled quote stands for one. Numbers wrap at 32 bits: 4294967297 is 2^32 + 1 and becomes
// 1.
const ScriptCase kLines[] = {
    {"CrLfLineEndsRunLikeLf",
     "function f()\r\n\tx = 1\r\n\ty = \"a\"\r\nreturn()\r\n",
     "f",
     0,
     {},
     {{"x", "n:1"}, {"y", "s:a"}}},
    {"CommentInColumnOne", "function f()\n# x = 1\nx = 2\nreturn()\n", "f", 0, {}, {{"x", "n:2"}}},
    {"TabBeforeHashFails", "function f()\n\t# x = 1\nreturn()\n", "f", -1, {}, {}},
    {"ThreeLineContinuationRunsOnce",
     "function f()\nx = \"a\" + \\\n\n# between\n \"b\" + \\\n \"c\"\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "s:abc"}}},
    {"ContinuationInsideLiteralJoins",
     "function f()\nx = \"a\\\nb\"\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "s:ab"}}},
    {"DoubledQuoteInLiteral",
     "function f()\nx = \"a\"\"b\"\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "s:a\"b"}}},
    {"BackslashesKeptInLiteral",
     "function f()\nx = \"C:\\dir\\file\"\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "s:C:\\dir\\file"}}},
    {"ControlByteEndsLineContent",
     "function f()\nx = 1\x01 garbage\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "n:1"}}},
    {"UnclosedLiteralFails", "function f()\nx = \"abc\nreturn()\n", "f", -1, {}, {{"x", "unset"}}},
    {"LeftoverTextFails", "function f()\nx = 1 2\nreturn()\n", "f", -1, {}, {}},
    {"NumberWrapsAt32Bits", "function f()\nx = 4294967297\nreturn()\n", "f", 0, {}, {{"x", "n:1"}}},
};
// The generator puts the case name into the test name, so names must be unique within a table and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Lines, ScriptCases, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

// A function has to reach return(); running into the next header or the end of the script gives
// -1, though earlier assignments stay. Surplus arguments are dropped and missing ones are empty:
// g(7) leaves b empty, so b == Unset returns 1. A caller reading the callee's _tmp gets "e", an
// empty value, and seen is still assigned. An if level belongs to its call, so an endif() in f
// cannot close the if in main.
const ScriptCase kFunctions[] = {
    {"ParameterListWithTrailingComma",
     "function main()\nf(1, 2)\nreturn()\nfunction f( a , b ,)\nx = a + b\nreturn()\n",
     "main",
     0,
     {},
     {{"x", "n:3"}, {"a", "unset"}}},
    {"TwoSpacesAfterKeywordIsNotAHeader", "function  f()\nreturn()\n", "f", -1, {}, {}},
    {"NoReturnRunsIntoNextHeader",
     "function f()\nx = 1\nfunction g()\nreturn()\n",
     "f",
     -1,
     {},
     {{"x", "n:1"}}},
    {"NoReturnRunsOffTheEnd", "function f()\nx = 1\n", "f", -1, {}, {{"x", "n:1"}}},
    {"FirstOfTwoSameNamesWins",
     "function f()\nx = 1\nreturn()\nfunction f()\nx = 2\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "n:1"}}},
    {"ExtraArgumentsDroppedMissingOnesEmpty",
     "function main()\np = f(1, 2, 3)\nq = g(7)\nreturn()\n"
     "function f(a)\nreturn(a)\n"
     "function g(a, b)\nreturn(b == Unset)\n",
     "main",
     0,
     {},
     {{"p", "n:1"}, {"q", "n:1"}}},
    {"ReturnValueReachesCaller",
     "function main()\nx = f() + 1\nreturn()\nfunction f()\nreturn(41)\n",
     "main",
     0,
     {},
     {{"x", "n:42"}}},
    {"UnderscoreVariableIsLocalOthersGlobal",
     "function main()\nf()\nseen = _tmp\nreturn()\nfunction f()\n_tmp = 1\ntmp = 2\nreturn()\n",
     "main",
     0,
     {},
     {{"tmp", "n:2"}, {"seen", "e"}, {"_tmp", "unset"}}},
    {"ParameterHidesGlobal",
     "function main()\na = 1\nf(5)\nreturn()\nfunction f(a)\na = 9\nb = a\nreturn()\n",
     "main",
     0,
     {},
     {{"a", "n:1"}, {"b", "n:9"}}},
    {"BadParameterListFails",
     "function main()\nf(1)\nreturn()\nfunction f(1)\nreturn()\n",
     "main",
     -1,
     {},
     {}},
    {"UnknownFunctionFails", "function main()\nnothere()\nreturn()\n", "main", -1, {}, {}},
    {"IfBlockCannotSpanACall",
     "function main()\nif (1)\nf()\nendif()\nreturn()\nfunction f()\nendif()\nreturn()\n",
     "main",
     -1,
     {},
     {}},
    {"BuiltinNameBeatsScriptFunction",
     "function main()\nx = chr(65)\nreturn()\nfunction chr(n)\nreturn(1)\n",
     "main",
     0,
     {},
     {{"x", "s:A"}}},
};
// All three tables run through the same TEST_P; the prefix keeps their test names apart.
INSTANTIATE_TEST_SUITE_P(Functions, ScriptCases, ::testing::ValuesIn(kFunctions),
                         [](const auto& info) { return std::string(info.param.name); });

const ScriptCase kStatements[] = {
    {"ElseifRunsAfterFalseIf",
     "function f()\nif (0)\nx = 1\nelseif (1)\nx = 2\nelse()\nx = 3\nendif()\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "n:2"}}},
    {"OnlyFirstBranchAfterTrueIf",
     "function f()\nif (1)\nx = 1\nelseif (1)\nx = 2\nelse()\nx = 3\nendif()\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "n:1"}}},
    {"ElseRunsWhenNothingElseDid",
     "function f()\nif (\"\")\nx = 1\nelseif (0)\nx = 2\nelse()\nx = 3\nendif()\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "n:3"}}},
    {"NestedBlockInSkippedBranchStaysSkipped",
     "function f()\nif (0)\nif (1)\nx = 1\nelse()\nx = 2\nendif()\nelse()\ny = 1\nendif()\n"
     "return()\n",
     "f",
     0,
     {},
     {{"x", "unset"}, {"y", "n:1"}}},
    {"ElseifAfterTakenBranchMakesNoCall",
     "function f()\nif (1)\nx = 1\nelseif (error(\"e\"))\nx = 2\nendif()\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "n:1"}}},
    {"ElseifAfterTakenElseifMakesNoCall",
     "function f()\nif (0)\nelseif (1)\nx = 2\nelseif (percent(5) || (y = 1))\nx = 3\n"
     "else(percent(6))\nx = 4\nendif()\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "n:2"}, {"y", "unset"}}},
    {"ElseifConditionCallDecides",
     "function f()\nif (0)\nx = 1\nelseif (not(0))\nx = 2\nelse()\nx = 3\nendif()\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "n:2"}}},
    {"ElseifWhoseTurnItIsMakesItsCalls",
     "function f()\nif (0)\nelseif (percent(5) || (y = 1))\nx = 2\nendif()\nreturn()\n",
     "f",
     0,
     {"[5%]"},
     {{"x", "n:2"}, {"y", "n:1"}}},
    {"EndifWithoutIfFails", "function f()\nendif()\nreturn()\n", "f", -1, {}, {}},
    {"ElseWithoutIfFails", "function f()\nelse()\nreturn()\n", "f", -1, {}, {}},
    {"BranchErrorsAreNotMasked",
     "function f()\nignoreerrors(1)\nelseif (1)\nreturn()\n",
     "f",
     -1,
     {},
     {}},
    {"IgnoreErrorsReportsAndGoesOn",
     "function f()\nignoreerrors(1)\nerror(\"x\")\ny = 1\nreturn()\n",
     "f",
     0,
     {"x"},
     {{"y", "n:1"}}},
    {"IgnoreErrorsMasksFailingScriptFunction",
     "function f()\nignoreerrors(1)\ng()\ny = 1\nreturn()\nfunction g()\nerror(\"in g\")\n"
     "return()\n",
     "f",
     0,
     {"in g"},
     {{"y", "n:1"}}},
    {"ErrorStopsTheFunction",
     "function f()\nerror(\"stop\")\ny = 1\nreturn()\n",
     "f",
     -1,
     {"stop"},
     {{"y", "unset"}}},
    {"UnknownCallSkippedInFalseBranch",
     "function f()\nif (0)\nnothere(x = 1)\nendif()\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "unset"}}},
    {"PercentMovesOnlyTheBar", "function f()\npercent(90)\nreturn()\n", "f", 0, {"[90%]"}, {}},
    {"PercentKeepsSixteenBits", "function f()\npercent(65537)\nreturn()\n", "f", 0, {"[1%]"}, {}},
    {"ReturnInsideOpenIfLevel",
     "function main()\nr = f()\nreturn()\nfunction f()\nif (1)\n"
     "return(5)\nendif()\nreturn(6)\n",
     "main",
     0,
     {},
     {{"r", "n:5"}}},
    {"SkippedReturnDoesNotReturn",
     "function main()\nr = f()\nreturn()\nfunction f()\nif (0)\nreturn(5)\nendif()\nreturn(6)\n",
     "main",
     0,
     {},
     {{"r", "n:6"}}},
    {"NoShortCircuit",
     "function f()\npercent(0) || error(\"x\")\nreturn()\n",
     "f",
     -1,
     {"[0%]", "x"},
     {}},
    {"AndEvaluatesBothSides",
     "function f()\nx = 0 && (y = 1)\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "n:0"}, {"y", "n:1"}}},
    {"AssignmentInSkippedBranchNotStored",
     "function f()\nif (0)\nx = 1\nendif()\nreturn()\n",
     "f",
     0,
     {},
     {{"x", "unset"}}},
    {"ChainedAssignment",
     "function f()\na = b = 1\nreturn()\n",
     "f",
     0,
     {},
     {{"a", "n:1"}, {"b", "n:1"}}},
    {"AssignToCallFails", "function f()\nchr(1) = 2\nreturn()\n", "f", -1, {}, {}},
    {"AssignToLiteralFails", "function f()\n1 = 2\nreturn()\n", "f", -1, {}, {}},
    {"AssignToParenthesisedFails", "function f()\n(a) = 2\nreturn()\n", "f", -1, {}, {}},
    {"BlankBeforeCloseIsNoArgument", "function f()\nx = chr( )\nreturn()\n", "f", -1, {}, {}},
    {"TrailingCommaPassesEmptyArgument",
     "function main()\nn = count(1,)\nreturn()\nfunction count(a, b, c)\n"
     "return((a == 1) + (b == Unset) + (c == Unset))\n",
     "main",
     0,
     {},
     {{"n", "n:3"}}},
    {"BareElseIsAVariableReference", "function f()\nelse\nendif\nreturn()\n", "f", 0, {}, {}},
    {"SetundoRecordsNothingByItself", "function f()\nsetundo(\"1\")\nreturn()\n", "f", 0, {}, {}},
};
INSTANTIATE_TEST_SUITE_P(Statements, ScriptCases, ::testing::ValuesIn(kStatements),
                         [](const auto& info) { return std::string(info.param.name); });

// Expressions: the value of `r = EXPR` after one statement.
struct ExpressionCase {
    const char* expression;
    const char* expected;
};

class Expressions : public ::testing::TestWithParam<ExpressionCase> {};

// Prepares a text variable t holding a newline and a numeric variable five. Unset and Other are
// deliberately never assigned, so the table can use them as empty operands.
TEST_P(Expressions, Evaluate) {
    Harness h("");
    ASSERT_EQ(h.engine->executeLine("t = chr(10)"), 0);
    ASSERT_EQ(h.engine->executeLine("five = 5"), 0);
    ASSERT_EQ(h.engine->executeLine((std::string("r = ") + GetParam().expression).c_str()), 0);
    EXPECT_EQ(h.value("r"), GetParam().expected) << GetParam().expression;
}

// Operators have no precedence and group from the right: 1 + 2 == 4 is 1 + (2 == 4), which is 1 +
// 0 = 1, and "a" + 1 + 2 is "a" + 3. The left operand sets the type of +, so "1" + 2 is "12" but 1
// + "2" is 3; an empty left side takes the type of the right. sum works from the left instead,
// giving "a12". The text "0" counts as true, the number 0 as false. chr keeps eight bits: 321 -
// 256 = 65, the letter A.
const ExpressionCase kExpressions[] = {
    {"1 + 2 == 3", "n:1"},
    {"(1 + 2) == 3", "n:1"},
    {"3 == 1 + 2", "n:1"},
    {"1 + 2 == 4", "n:1"},
    {"\"\" == Unset", "n:0"},
    {"Unset == Other", "n:1"},
    {"\"5\" == 5", "n:0"},
    {"\"a\" != \"A\"", "n:1"},
    {"\"1\" + 2", "s:12"},
    {"1 + \"2\"", "n:3"},
    {"\"a\" + 1 + 2", "s:a3"},
    {"Unset + 5", "n:5"},
    {"t + 5", "s:\n5"},
    {"five + 5", "n:10"},
    {"not(\"0\")", "n:0"},
    {"not(0)", "n:1"},
    {"not(Unset)", "n:1"},
    {"chr(0)", "s:"},
    {"chr(321)", "s:A"},
    {"int(\"  -12x\")", "n:-12"},
    {"int(\"+7\")", "n:7"},
    {"int(\"x\")", "n:0"},
    {"sum(\"a\", 1, 2)", "s:a12"},
    {"sum(1, \"2\", 3)", "n:6"},
    {"sum()", "e"},
    {"2147483647 + 1", "n:-2147483648"},
    {"1 || 0", "n:1"},
    {"\"0\" && 1", "n:1"},
    {"0 || Unset", "n:0"},
    {"Unset", "e"},
};
// No name generator here: expressions contain characters that test names may not have, so cases
// are numbered and the failure message prints the expression.
INSTANTIATE_TEST_SUITE_P(Values, Expressions, ::testing::ValuesIn(kExpressions));

TEST(ScriptEngine, NoScriptFailsEveryCall) {
    InstallerEngine engine("");
    EXPECT_FALSE(engine.hasScript());
    EXPECT_EQ(engine.findFunction("init"), nullptr);
    EXPECT_EQ(engine.callFunction("init"), -1);
}

TEST(ScriptEngine, FindFunctionReturnsHeaderLine) {
    Harness h("# x\nfunction a()\nreturn()\nfunction ab()\nreturn()\n");
    const char* header = h.engine->findFunction("ab");
    ASSERT_NE(header, nullptr);
    // The pointer leads into the script text and the string does not end at the line break, so
    // exactly the 14 characters of the header line are taken. The function a placed before ab
    // shows that a shared beginning is no match.
    EXPECT_EQ(std::string(header, 14), "function ab()\n");
    EXPECT_EQ(h.engine->findFunction("b"), nullptr);
}

// Name and suffix are joined before the lookup, so "Title" and "_EN" read Title_EN. A null suffix
// means the name alone. Numbers come back as bare digits without the "n:" tag, and a missing
// variable gives empty text.
TEST(ScriptEngine, VariableTextJoinsNameAndSuffix) {
    Harness h("");
    ASSERT_EQ(h.engine->executeLine("Title_EN = \"Setup\""), 0);
    ASSERT_EQ(h.engine->executeLine("Count = 3"), 0);
    EXPECT_EQ(h.engine->variableText("Title", "_EN"), "Setup");
    EXPECT_EQ(h.engine->variableText("Count", nullptr), "3");
    EXPECT_EQ(h.engine->variableText("Missing", "_EN"), "");
}

TEST(ScriptEngine, FrontEndAssignmentOfQuotedText) {
    Harness h("");
    // The statement becomes DestDir="C:\a ""b""": quotes are doubled and the backslash stays
    // single, since the language has no backslash escapes in literals.
    std::string statement = "DestDir=\"" + quoteText("C:\\a \"b\"") + "\"";
    ASSERT_EQ(h.engine->executeLine(statement.c_str()), 0);
    EXPECT_EQ(h.value("DestDir"), "s:C:\\a \"b\"");
}

// The names a tool may assign from outside must be the ones the parser reads back.
TEST(ScriptEngine, VariableNamesFollowTheIdentifierRule) {
    // The limit is 31 characters, so the cases with 31 and 32 stand on either side of it. The last
    // name needs its explicit length of 3, because otherwise construction would stop at the NUL
    // and test the valid name "a".
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"windir", true},
        {"_t", true},
        {"a1_B2", true},
        {std::string(31, 'x'), true},
        {"", false},
        {std::string(32, 'x'), false},
        {"1abc", false},
        {"a-b", false},
        {"a b", false},
        {"\xE4rger", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsVariableName(c.name), c.valid) << c.name;
        // Only accepted names go on to the parser, which must assign the variable and read it back
        // under the same name.
        if (!c.valid || c.name.empty()) continue;
        Harness h("");
        ASSERT_EQ(h.engine->executeLine((c.name + " = 5").c_str()), 0) << c.name;
        EXPECT_EQ(h.value(c.name.c_str()), "n:5") << c.name;
    }
}

// Records a and d arrive while recording is off and are dropped. Switching it off keeps what was
// already collected, so c and b remain, newest first, each ended by a line feed.
TEST(ScriptEngine, UndoRecordsAreKeptNewestFirstOnlyWhileEnabled) {
    Harness h("");
    h.engine->addUndoRecord("rm(\"a\")");
    ASSERT_EQ(h.engine->executeLine("setundo(1)"), 0);
    h.engine->addUndoRecord("rm(\"b\")");
    h.engine->addUndoRecord("rm(\"c\")");
    ASSERT_EQ(h.engine->executeLine("setundo(0)"), 0);
    h.engine->addUndoRecord("rm(\"d\")");
    EXPECT_EQ(h.engine->undoJournal(), "rm(\"c\")\nrm(\"b\")\n");
}

// The switch belongs to the engine and not to the function that set it, so the error in b is
// masked although only a called ignoreerrors.
TEST(ScriptEngine, IgnoreErrorsStaysAcrossCalls) {
    Harness h(
        "function a()\nignoreerrors(1)\nreturn()\nfunction b()\nerror(\"e\")\nx = 1\n"
        "return()\n");
    ASSERT_EQ(h.engine->callFunction("a"), 0);
    EXPECT_EQ(h.engine->callFunction("b"), 0);
    EXPECT_EQ(h.value("x"), "n:1");
}

TEST(ScriptEngine, ContinuationStateDoesNotLeakOutOfAFunction) {
    // The script ends in the middle of a continued line. If that state survived the failed call,
    // the next statement would be taken as the rest of x = 1 + and y would not be set as a line of
    // its own.
    Harness h("function f()\nx = 1 + \\\n");
    EXPECT_EQ(h.engine->callFunction("f"), -1);
    EXPECT_EQ(h.engine->executeLine("y = 2"), 0);
    EXPECT_EQ(h.value("y"), "n:2");
}

}  // namespace
