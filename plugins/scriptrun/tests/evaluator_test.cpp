/*
 * Feeds expressions to the evaluator and compares the text that is left in the buffer, since
 * operands, steps and results are all texts there. The first test is a table of operators, signs,
 * number formats, names and calls, run with the kept text on and off. The others replace the
 * built-in functions with small lambdas to see what reaches them: the joined arguments with their
 * length limit, and the variable being assigned. They also show when a call goes on to a function
 * of the script.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "Interpritator.h"
#include "ZorbHelpers.h"
#include "scripthost.h"

namespace {

// The globals and functions the evaluator's cases use.
const std::string kScript = Lines({
    "define K 4",
    "g = 7",
    "a[3] = 30",
    "function Twice(v)",
    "  return v*2",
    "end function",
    "function Pair(p,q)",
    "  return p-q",
    "end function",
    "function Name(x,y)",
    "  r = x+y",
    "  return r",
    "end function",
});

// Evaluate writes its result over the expression, so the text is copied into a writable buffer of
// the size used for expressions. The current value matters for texts without a leading "=", such
// as ++.
std::string Eval(TestScript& s, LocalPeremen* local, const char* text, const char* current = nullptr)
{
    char buf[kExprRoom];
    CopyText(buf, sizeof buf, text);
    s.in.Evaluate(local, nullptr, buf, current);
    return buf;
}

}  // namespace

TEST(Evaluator, RewritesTheTextUntilOneValueIsLeft)
{
    // Input that cannot be computed comes back as text with its "=" still in front, as =2*(3 does,
    // and is not reported as an error. Division and remainder by zero give 0. A name without a
    // value stays as it is when alone, but abc=xyz gives 1 although the two words differ, so it is
    // not a comparison of texts.
    struct Row {
        const char* expr;
        const char* current;
        // Computed numbers carry six significant digits: 1234567+1 gives 1.23457e+06, and 1e+06+1
        // falls back to 1e+06. The plus inside 1e+06 is part of the number, not an operator. Zero
        // keeps its sign by the rules for doubles, so -0-0 is -0 while -0+0 is 0; a shortcut
        // through integers would lose that.
        const char* value;
    } rows[] = {
        {"=2+3*4", nullptr, "14"},
        {"=(2+3)*4", nullptr, "20"},
        {"=7/0", nullptr, "0"},
        {"=10%3", nullptr, "1"},
        {"=-7%3", nullptr, "-1"},
        {"=7%0", nullptr, "0"},
        {"=6&3", nullptr, "2"},
        {"=6|3", nullptr, "7"},
        {"=6^3", nullptr, "5"},
        {"=1<2", nullptr, "1"},
        {"=2>3", nullptr, "0"},
        {"=2==2", nullptr, "1"},
        {"=2.5*2", nullptr, "5"},
        {"=1/3", nullptr, "0.333333"},
        {"=10-2-3", nullptr, "5"},
        {"=0-1", nullptr, "-1"},
        {"=a", nullptr, "5"},
        {"=g", nullptr, "7"},
        {"=unknown", nullptr, "unknown"},
        {"=\x01text-with(marks)\x01", nullptr, "\x01text-with(marks)\x01"},
        {"=1234567+1", nullptr, "1.23457e+06"},
        {"=1e+06+1", nullptr, "1e+06"},
        {"=2e-05*2", nullptr, "4e-05"},
        {"=5.7|0", nullptr, "5"},
        {"=-1&255", nullptr, "255"},
        {"=abc=xyz", nullptr, "1"},
        {"= 3 - -2", nullptr, "5"},
        {"=+5", nullptr, "=5"},
        {"=\x01" "a-b\x01", nullptr, "\x01" "a-b\x01"},
        {"=\"a-b\"", nullptr, "0"},
        {"=2*(3", nullptr, "=2*3"},
        {"=2*+3", nullptr, "=2*3"},
        {"=<5", nullptr, "=5"},
        {"=c * (a+b)", nullptr, "16"},
        {"=1+K", nullptr, "5"},
        {"=K*a", nullptr, "20"},
        {"=a[i+1]", nullptr, "30"},
        {"=Twice(4)+1", nullptr, "9"},
        // The inner call gives the text v*2 unevaluated; the outer call takes it as its v, so v*2
        // then names no number.
        {"=Twice(Twice(a))", nullptr, "0"},
        {"=Name(1,2)", nullptr, "3"},
        {"=Pair(9,a)", nullptr, "4"},
        {"=Missing(1)", nullptr, ""},
        {"++", "4", "5"},
        {"--", "4", "3"},
        {"bare", "9", "9"},
        {"=", nullptr, ""},
        // A sign belongs to its number, wherever it stands.
        {"=1<-3+2", nullptr, "0"},
        {"=1<5-3", nullptr, "1"},
        {"=2*-3-1", nullptr, "-7"},
        {"=-2*3", nullptr, "-6"},
        {"=1<-2*3", nullptr, "0"},
        {"=-3<-2+1", nullptr, "1"},
        {"=0-c-c", nullptr, "-4"},
        // Whole numbers keep the texts of the computation in doubles: the sign of a zero, six
        // digits from a million on, products past the digits of a double.
        {"=0*-5", nullptr, "-0"},
        {"=-0+0", nullptr, "0"},
        {"=-0-0", nullptr, "-0"},
        {"=-0*3", nullptr, "-0"},
        {"=999999+1", nullptr, "1e+06"},
        {"=-999999-1", nullptr, "-1e+06"},
        {"=999999*999999", nullptr, "9.99998e+11"},
        {"=123456789*987654321", nullptr, "1.21933e+17"},
        {"=1234567890+1", nullptr, "1.23457e+09"},
        {"=007+1", nullptr, "8"},
        {"=-5<-4", nullptr, "1"},
        {"=3=3.0", nullptr, "1"},
        {"=z*a", nullptr, "-0"},
        {"=z+z", nullptr, "-0"},
        {"=z-z", nullptr, "0"},
        {"=n*0", nullptr, "-0"},
        {"=n+5", nullptr, "0"},
        {"=n*n", nullptr, "25"},
        {"=z<n", nullptr, "0"},
        {"=n<z", nullptr, "1"},
    };
    for (bool caching : {true, false}) {
        TestScript s(kScript, caching);
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.expr << (caching ? " (kept text)" : " (kept text off)"));
            // A new table for each row, because calls leave their parameters and variables in it:
            // after Name(1,2) it also holds x, y and r.
            LocalPeremen local;
            local.Set("a", kVariable, "5");
            local.Set("b", kVariable, "3");
            local.Set("c", kVariable, "2");
            local.Set("i", kVariable, "2");
            local.Set("z", kVariable, "-0");
            local.Set("n", kVariable, "-5");
            local.Sort();
            EXPECT_EQ(r.value, Eval(s, &local, r.expr, r.current));
        }
    }
}

TEST(Evaluator, EveryCopyStaysWithinTheBuffers)
{
    // A value of 250 characters in every argument: the joined arguments stop at 1,280 characters,
    // a result stops at 239.
    static std::string seen;
    // The slots left empty have no built-in. The variable seen is static so that the lambda needs
    // no capture; a lambda with captures does not convert to a plain function pointer.
    ScriptBuiltin builtins[kBuiltinSlots] = {};
    builtins[12] = [](Interpritator*, LocalPeremen*, const Peremen*, const char* args, char* result) {
        seen = args;
        strcpy(result, "done");
        return 0;
    };
    TestScript s(Lines({"function Long(v)", "  return v", "end function"}));
    s.in.SetBuiltins(builtins, kBuiltinSlots);
    LocalPeremen local;
    // The record keeps 250 of these 300 characters.
    local.Set("w", kVariable, std::string(300, 'w').c_str());
    std::string call = "=strcmp(w";
    for (int i = 1; i < 30; ++i)
        call += ",w";
    call += ")";
    EXPECT_EQ("done", Eval(s, &local, call.c_str()));
    EXPECT_LE(seen.size(), 1280u);
    // That is 1256 characters. A sixth argument with its comma would make 1507, past the limit, so
    // it is left out whole and the closing bracket still follows.
    EXPECT_EQ(1 + 5 * 250 + 4 + 1, seen.size());  // five whole arguments, commas and brackets
    EXPECT_EQ(')', seen.back());

    // A user function's result is cut to the buffer: 239 characters with the leading "=".
    EXPECT_EQ(std::string(238, 'w'), Eval(s, &local, "=Long(w)+Long(w)"));
    // A number that stands alone is not computed and keeps its digits; it is cut, not turned into
    // the form with an exponent.
    std::string wide = "=" + std::string(400, '1');
    EXPECT_EQ(std::string(238, '1'), Eval(s, &local, wide.c_str()));
}

TEST(Evaluator, ABuiltinComesFirstAndAMissingOneFallsToTheUserFunction)
{
    static int calls = 0;
    static std::string target;
    ScriptBuiltin builtins[kBuiltinSlots] = {};
    // Writes a text between \x01 marks, which the evaluator passes on as it stands. The target may
    // be null, as it is for a call that assigns nothing.
    builtins[32] = [](Interpritator*, LocalPeremen*, const Peremen* t, const char*, char* result) {
        ++calls;
        target = t ? t->name : "(none)";
        strcpy(result, "\x01" "builtin\x01");
        return 0;
    };
    // The answer -2 sends the call on to the script's own function of that name, so char(7)
    // computes 7+1 = 8 there.
    builtins[58] = [](Interpritator*, LocalPeremen*, const Peremen*, const char*, char*) {
        ++calls;
        return -2;
    };
    TestScript s(Lines({"function strcat(a,b)", "  return 1", "end function",
                        "function char(n)", "  return n+1", "end function"}));
    s.in.SetBuiltins(builtins, kBuiltinSlots);
    LocalPeremen local;
    EXPECT_EQ("\x01" "builtin\x01", Eval(s, &local, "=STRCAT(1,2)"));
    EXPECT_EQ("8", Eval(s, &local, "=char(7)"));
    // One call for each name: the built-in char was tried before the script's function ran.
    EXPECT_EQ(2, calls);
    s.in.SetBuiltins(nullptr, 0);
    EXPECT_EQ("1", Eval(s, &local, "=strcat(1,2)"));

    // A built-in gets the variable that the statement assigns, for the fields it writes.
    s.in.SetBuiltins(builtins, kBuiltinSlots);
    TestScript t(Lines({"function F()", "  rect = strcat(1,2)", "  strcat(3)", "end function"}));
    t.in.SetBuiltins(builtins, kBuiltinSlots);
    t.Run("F");
    EXPECT_EQ("(none)", target);  // the call statement has none
    EXPECT_EQ("\x01" "builtin\x01", t.Local("rect"));
    t.locals.Clear();
    // The script before ends with a plain call, which overwrites the recorded target. This one has
    // the assignment alone, so its target is still there to check.
    TestScript u(Lines({"function F()", "  rect = strcat(1,2)", "end function"}));
    u.in.SetBuiltins(builtins, kBuiltinSlots);
    u.Run("F");
    EXPECT_EQ("rect", target);
}
