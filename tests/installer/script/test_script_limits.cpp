// The limits of the language: every one fails the statement (or the call) with -1 and leaves
// the engine usable; none writes past a field.
#include <gtest/gtest.h>

#include <string>

#include "tests/installer/script/script_harness.h"

namespace {

using scripttest::Harness;

// Pushes the script engine up to its size and depth limits and beyond, and judges it by return
// codes: 0 inside a limit, -1 past it. Single statements go to executeLine on a harness with an
// empty script; limits that belong to functions are written into the harness script and started
// with callFunction. Variables and a spent budget last as long as the engine, so steps inside a
// test build on each other, while a new Harness starts afresh. h.value reads a variable back as
// text, "n:1" for the number 1 and "unset" for a name without a value.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// x = "aaa...": a statement of exactly `length` characters.
std::string assignmentOfLength(size_t length) {
    // The head is 5 characters and the closing quote 1, so a length of 255 leaves 249 letters. The
    // length must be at least 6, or the unsigned subtraction wraps.
    std::string head = "x = \"";
    return head + std::string(length - head.size() - 1, 'a') + "\"";
}

TEST(ScriptLimits, PhysicalLineOf255RunsAnd256Fails) {
    Harness h("");
    EXPECT_EQ(h.engine->executeLine(assignmentOfLength(255).c_str()), 0);
    EXPECT_EQ(h.engine->executeLine(assignmentOfLength(256).c_str()), -1);
    EXPECT_EQ(h.engine->executeLine("y = 1"), 0);  // nothing of the long line is left over
    EXPECT_EQ(h.value("y"), "n:1");
}

TEST(ScriptLimits, LongCommentLineIsStillAComment) {
    Harness h("");
    EXPECT_EQ(h.engine->executeLine(("#" + std::string(600, 'c')).c_str()), 0);
}

TEST(ScriptLimits, JoinedStatementOver255Fails) {
    Harness h("");
    std::string first = "x = \"" + std::string(200, 'a') + "\\";
    std::string second = std::string(60, 'b') + "\"";
    // The trailing backslash only holds the line back for the next one. The parts are 205
    // characters without the backslash and 61, each within 255, but 266 together, so the failure
    // comes with the second line.
    EXPECT_EQ(h.engine->executeLine(first.c_str()), 0);
    EXPECT_EQ(h.engine->executeLine(second.c_str()), -1);
    // The failed statement has to drop the held half too, or this line would be joined to it.
    EXPECT_EQ(h.engine->executeLine("y = 2"), 0);
    EXPECT_EQ(h.value("x"), "unset");
}

TEST(ScriptLimits, IdentifierOf31RunsAnd32Fails) {
    Harness h("");
    EXPECT_EQ(h.engine->executeLine((std::string(31, 'v') + " = 1").c_str()), 0);
    // The whole statement is only 36 characters, so it is the name and not the line that is too
    // long.
    EXPECT_EQ(h.engine->executeLine((std::string(32, 'v') + " = 1").c_str()), -1);
    EXPECT_EQ(h.engine->callFunction(std::string(200, 'f').c_str()), -1);
}

TEST(ScriptLimits, TextOver1023Fails) {
    Harness h("");
    std::string chunk = "\"" + std::string(200, 'a') + "\"";
    ASSERT_EQ(h.engine->executeLine(("x = " + chunk).c_str()), 0);
    // A statement holds at most 255 characters, so a long text has to be grown by appending: 200 +
    // 4 * 200 = 1000, then 3 and 20 more reach exactly 1023.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(h.engine->executeLine(("x = x + " + chunk).c_str()), 0);
    ASSERT_EQ(h.engine->executeLine("x = x + \"123\""), 0);                   // 1003
    ASSERT_EQ(h.engine->executeLine("y = x + \"12345678901234567890\""), 0);  // 1023
    EXPECT_EQ(h.engine->executeLine("z = y + \"1\""), -1);
    // sum has to respect the same limit as +, and neither failure may leave a value in z.
    EXPECT_EQ(h.engine->executeLine("z = sum(y, 1)"), -1);
    EXPECT_EQ(h.value("z"), "unset");
}

TEST(ScriptLimits, FiftyArgumentsRunAndFiftyOneFail) {
    Harness h("");
    // 49 times "1," and a last "1" make 50 arguments in 108 characters, so the line length plays
    // no part.
    std::string fifty = "x = sum(" + repeat("1,", 49) + "1)";
    std::string fiftyOne = "x = sum(" + repeat("1,", 50) + "1)";
    EXPECT_EQ(h.engine->executeLine(fifty.c_str()), 0);
    EXPECT_EQ(h.value("x"), "n:50");
    EXPECT_EQ(h.engine->executeLine(fiftyOne.c_str()), -1);
}

TEST(ScriptLimits, FiftyLocalsAndNoMore) {
    std::string params;
    // p0 to p49 with a comma before all but the first. The function line is 201 characters, still
    // inside the line limit.
    for (int i = 0; i < 50; ++i) params += (i ? "," : "") + std::string("p") + std::to_string(i);
    Harness ok("function f(" + params + ")\nreturn()\n");
    EXPECT_EQ(ok.engine->callFunction("f"), 0);
    Harness tooMany("function f(" + params + ",p50)\nreturn()\n");
    EXPECT_EQ(tooMany.engine->callFunction("f"), -1);

    std::string body;
    // A name that starts with an underscore takes a local slot on assignment. f fills all 50 and g
    // needs one more for _v50.
    for (int i = 0; i < 50; ++i) body += "_v" + std::to_string(i) + " = 1\n";
    Harness underscores("function f()\n" + body + "return()\nfunction g()\n" + body +
                        "_v50 = 1\nreturn()\n");
    EXPECT_EQ(underscores.engine->callFunction("f"), 0);
    EXPECT_EQ(underscores.engine->callFunction("g"), -1);
}

TEST(ScriptLimits, FourHundredGlobalsAndNoMore) {
    Harness h("");
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(h.engine->executeLine(("g" + std::to_string(i) + " = 1").c_str()), 0);
    // Assigning to an existing name needs no new slot, so it still works with the table full; only
    // the 401st name fails.
    EXPECT_EQ(h.engine->executeLine("g0 = 2"), 0);
    EXPECT_EQ(h.engine->executeLine("extra = 1"), -1);
}

TEST(ScriptLimits, ThirtyNineIfLevelsAndNoMore) {
    Harness ok("function f()\n" + repeat("if (1)\n", 39) + "x = 1\n" + repeat("endif()\n", 39) +
               "return()\n");
    EXPECT_EQ(ok.engine->callFunction("f"), 0);
    EXPECT_EQ(ok.value("x"), "n:1");
    Harness tooDeep("function f()\n" + repeat("if (1)\n", 40) + "return()\n");
    EXPECT_EQ(tooDeep.engine->callFunction("f"), -1);
}

TEST(ScriptLimits, CallDepthIsCapped) {
    // down(n) nests n + 1 calls below the outer call of main.
    const std::string script =
        "function main()\nr = down(depth)\nreturn()\n"
        "function down(n)\nif (n == 0)\nreturn(0)\nendif()\n"
        "return(down(n + 4294967295) + 1)\n";
    // Adding 4294967295 wraps in 32 bits and so subtracts 1: 5 becomes 4. With depth =
    // MaxCallDepth - 2, main is one call and down adds MaxCallDepth - 1, which is exactly the cap;
    // one more in depth goes past it. Each return adds 1 to the 0 at the bottom, so r equals
    // depth.
    Harness deepest(script);
    ASSERT_EQ(deepest.engine->executeLine(
                  ("depth = " + std::to_string(ScriptInterpreter::MaxCallDepth - 2)).c_str()),
              0);
    EXPECT_EQ(deepest.engine->callFunction("main"), 0);
    EXPECT_EQ(deepest.value("r"), "n:" + std::to_string(ScriptInterpreter::MaxCallDepth - 2));
    Harness beyond(script);
    ASSERT_EQ(beyond.engine->executeLine(
                  ("depth = " + std::to_string(ScriptInterpreter::MaxCallDepth - 1)).c_str()),
              0);
    EXPECT_EQ(beyond.engine->callFunction("main"), -1);
}

TEST(ScriptLimits, EndlessRecursionFails) {
    Harness h("function f()\nf()\nreturn()\n");
    EXPECT_EQ(h.engine->callFunction("f"), -1);
}

TEST(ScriptLimits, RecursionWithErrorsIgnoredEndsWithinTheBudget) {
    // Each level calls itself twice and ignores the failure at the depth cap: without a budget
    // that is 2^64 calls.
    Harness h("function f()\nignoreerrors(1)\nf()\nf()\nreturn()\n");
    h.engine->setStatementBudget(10000);
    // Once the budget is spent the outermost call fails too; what matters is that it ends.
    EXPECT_EQ(h.engine->callFunction("f"), -1);
    // The budget belongs to the engine and is not refilled by a new call.
    EXPECT_EQ(h.engine->executeLine("x = 1"), -1);  // the budget is spent
}

TEST(ScriptLimits, DeepParenthesesWithinOneStatement) {
    Harness h("");
    // 4 + 120 + 1 + 120 = 245 characters, so the nesting is tried without hitting the line limit.
    // The chain of additions below is 245 characters as well.
    std::string deep = "x = " + std::string(120, '(') + "1" + std::string(120, ')');
    EXPECT_EQ(h.engine->executeLine(deep.c_str()), 0);
    EXPECT_EQ(h.value("x"), "n:1");
    std::string unbalanced = "x = " + std::string(200, '(') + "1";
    EXPECT_EQ(h.engine->executeLine(unbalanced.c_str()), -1);
    std::string chain = "x = " + repeat("1+", 120) + "1";
    EXPECT_EQ(h.engine->executeLine(chain.c_str()), 0);
    EXPECT_EQ(h.value("x"), "n:121");
}

TEST(ScriptLimits, LongDetailsLineIsCut) {
    Harness h("");
    std::string chunk = "\"" + std::string(240, 'e') + "\"";
    ASSERT_EQ(h.engine->executeLine(("m = " + chunk).c_str()), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(h.engine->executeLine(("m = m + " + chunk).c_str()), 0);
    // 4 * 240 + 60 = 1020 characters, still a valid text. The details line made from two of them
    // would be 1020 + 4 + 1020 = 2044.
    ASSERT_EQ(h.engine->executeLine(
                  ("m = m + " + std::string("\"") + std::string(60, 'e') + "\"").c_str()),
              0);
    ASSERT_EQ(h.engine->executeLine("ignoreerrors(1)"), 0);
    // "%s -> %s" of two 1020-character texts: the line is cut at 1023 characters.
    ASSERT_EQ(h.engine->executeLine("uncompress(m, m)"), 0);
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_EQ(h.reports[0].size(), 1023u);
}

}  // namespace
