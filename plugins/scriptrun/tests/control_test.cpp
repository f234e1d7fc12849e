/*
 * Runs short scripts through the interpreter and checks what they leave behind: the locals, the
 * returned text, the answer of the call and the code with which the body ended. The flow tests
 * hand tables of bodies to one runner, which puts each body behind the same helper functions and
 * runs it with the kept text on and off, so both ways must agree. The other tests run sequences in
 * which order matters: a run ended by a limit is followed by one that must start afresh, and a
 * count of loads shows when the script's file is read again.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "Interpritator.h"
#include "ReserveMemory.h"
#include "scripthost.h"

namespace {

struct FlowRow {
    const char* what;
    std::vector<const char*> body;  // the lines of function Test
    // Locals after the run ("<none>" for one that was never made).
    std::vector<std::pair<const char*, const char*>> locals;
    const char* result;
    int lastAnswer;  // the answer of the function's body: 0 at its end line
};

// The body becomes Test, the last function of the script. Helper and Text return the texts p*10
// and a+b, which the caller computes from its own table. Shadow has an empty body, but its
// parameter leaves a local g in that table, which then hides the global g = 1.
std::string WithTest(const std::vector<const char*>& body)
{
    std::string text = Lines({"g = 1", "function Helper(p)", "  return p*10", "end function",
                              "function Shadow(g)", "end function", "function Text()",
                              "  return a+b", "end function", "function Test()"});
    for (const char* l : body) {
        text += l;
        text += "\r\n";
    }
    text += "end function\r\n";
    return text;
}

void RunFlowTable(const std::vector<FlowRow>& rows)
{
    for (bool caching : {true, false}) {
        for (const FlowRow& r : rows) {
            SCOPED_TRACE(testing::Message() << r.what << (caching ? " (kept text)" : " (kept text off)"));
            // A new script for each row and mode: the row with g = g+1 changes a global, and the
            // next row must find it at 1 again.
            TestScript s(WithTest(r.body), caching);
            EXPECT_EQ(r.result, s.Run("Test"));
            // The answer of the call is 1 even for bodies that end with -2: it tells that the
            // function was found and started. LastAnswer tells how the body ended: 0 at its end
            // line, 11 after a return or a break outside a loop, -2 after a switch on a global or
            // a case outside a switch.
            EXPECT_EQ(1, s.answer);
            EXPECT_EQ(r.lastAnswer, s.in.LastAnswer());
            for (const auto& l : r.locals) {
                SCOPED_TRACE(l.first);
                EXPECT_EQ(l.second, s.Local(l.first));
            }
        }
    }
}

}  // namespace

// A skipped block has to pay attention to the blocks nested in it. If the inner end if were taken
// for the end of the outer if, y = 1 would run. Conditions of 0, 0.5 and a word without a value
// all count as false.
TEST(ScriptFlow, AssignmentsConditionsAndLoops)
{
    // In the row with Shadow, the first pass computes r = 1+1 = 2 and then gets a local g of 50.
    // The later passes give 50+2 = 52 and 50+3 = 53, so sum is 2+52+53 = 107. Had the expression
    // held on to the global, sum would be 2+3+4 = 9. In the row with Helper, p stays in the
    // caller's table after the call, and x is 30 because p*10 is computed while p is 3.
    RunFlowTable({
        {"the while to 3", {"i = 0", "while i<3", "  i++", "end while"}, {{"i", "3"}}, "", 0},
        {"a condition of 0", {"x = 5", "if 0", "  x = 1", "end if"}, {{"x", "5"}}, "", 0},
        {"a false difference", {"if 2-2", "  x = 1", "end if"}, {{"x", "<none>"}}, "", 0},
        {"half is false", {"if 0.5", "  x = 1", "end if", "if abc", "  y = 1", "end if"},
         {{"x", "<none>"}, {"y", "<none>"}}, "", 0},
        {"a true condition", {"if 1<2", "  x = 1", "end if"}, {{"x", "1"}}, "", 0},
        {"x++ and x--", {"x = 5", "x++", "x++", "x--", "y--"}, {{"x", "6"}, {"y", "-1"}}, "", 0},
        {"i=i+1 without blanks", {"i=4", "i=i+1"}, {{"i", "5"}}, "", 0},
        {"a word alone", {"word", "v = 2", "v"}, {{"word", ""}, {"v", "2"}}, "", 0},
        {"a global is assigned where it is", {"g = g+1", "h = g"}, {{"g", "<none>"}, {"h", "2"}},
         "", 0},
        {"nested if in a skipped if",
         {"if 0", "  if 1", "    x = 1", "  end if", "  y = 1", "end if", "z = 1"},
         {{"x", "<none>"}, {"y", "<none>"}, {"z", "1"}}, "", 0},
        {"end while inside an if", {"if 1", "  end while", "  x = 1", "end if"}, {{"x", "1"}}, "",
          0},
        {"a false loop with an if inside",
         {"while 0", "  if 1", "    x = 1", "  end if", "  y = 1", "end while", "z = 1"},
         {{"x", "<none>"}, {"y", "<none>"}, {"z", "1"}}, "", 0},
        {"nested loops",
         {"n = 0", "i = 0", "while i<3", "  j = 0", "  while j<4", "    j++", "    n++",
          "  end while", "  i++", "end while"},
         {{"n", "12"}, {"i", "3"}}, "", 0},
        {"a call statement", {"Helper(2)", "x = Helper(3)"}, {{"p", "3"}, {"x", "30"}}, "", 0},
        // The loop's expressions are taken apart once; the names in them are looked up again
        // when a table changes.
        {"a local that appears hides the global from then on",
         {"sum = 0", "i = 0", "while i<3", "  i++", "  r = g+i", "  sum = sum+r", "  if i=1",
          "    Shadow(50)", "  end if", "end while"},
         {{"sum", "107"}, {"g", "50"}, {"r", "53"}}, "", 0},
        {"comments and blank lines", {"", "   // nothing", "x = 1 // one", ""}, {{"x", "1"}}, "",
          0},
    });
}

TEST(ScriptFlow, ReturnBreakAndContinue)
{
    // When break comes at i = 4, the line n = i is passed over and n keeps 3. In the nested loops
    // each outer pass counts once at j = 1 and breaks at j = 2, so three passes give n = 3. With
    // continue, passes 1 and 2 skip n++ and passes 3 to 5 reach it, so n is 3 while i is 5.
    RunFlowTable({
        {"return a local", {"x = 4", "return x", "x = 9"}, {{"x", "4"}}, "4", 11},
        {"return a number", {"return 5"}, {}, "5", 11},
        {"return a text the caller evaluates", {"a = 1", "b = 2", "return a+b"}, {}, "a+b", 11},
        {"the returned text is computed by the caller", {"a = 1", "b = 2", "x = Text()"},
         {{"x", "3"}}, "", 0},
        {"return inside an if", {"r = 7", "if 1", "  return r", "end if", "r = 8"}, {{"r", "7"}},
         "7", 11},
        {"return inside a loop ends the function",
         {"i = 0", "while i<10", "  i++", "  if i=3", "    return i", "  end if", "end while",
          "i = 100"},
         {{"i", "3"}}, "3", 11},
        {"break leaves the loop",
         {"i = 0", "while i<10", "  i++", "  if i=4", "    break", "  end if", "  n = i",
          "end while", "after = i"},
         {{"i", "4"}, {"n", "3"}, {"after", "4"}}, "", 0},
        {"break as the loop's last line",
         {"i = 0", "while 1", "  i++", "  break", "end while", "after = i"},
         {{"i", "1"}, {"after", "1"}}, "", 0},
        {"break leaves the inner loop only",
         {"n = 0", "i = 0", "while i<3", "  i++", "  j = 0", "  while 1", "    j++",
          "    if j>1", "      break", "    end if", "    n++", "  end while", "end while"},
         {{"n", "3"}, {"i", "3"}}, "", 0},
        {"continue tests the condition again",
         {"i = 0", "n = 0", "while i<5", "  i++", "  if i<3", "    continue", "  end if",
          "  n++", "end while"},
         {{"i", "5"}, {"n", "3"}}, "", 0},
        {"a loop left through its condition",
         {"go = 1", "i = 0", "while go", "  i++", "  if i=6", "    go = 0", "  end if",
          "end while"},
         {{"i", "6"}}, "", 0},
        {"break outside a loop ends the function", {"x = 1", "break", "x = 2"}, {{"x", "1"}}, "",
         11},
    });
}

// A matching case runs on into the next one until a break, and a break within an if leaves the
// switch too, skipping the rest of the case. A switch on the global g ends the function with -2,
// so z = 1 is not reached although g has the value of the case.
TEST(ScriptFlow, SwitchAndCase)
{
    const std::vector<const char*> switchOn = {
        "switch m", "case 1", "  a = 1", "  break", "case 2", "  b = 2", "  break", "case 3",
        "  c = 3", "  break", "end switch", "after = 1"};
    // Puts the assignment of m in front of the shared switch. The local named after shows that the
    // run went on behind end switch.
    auto withM = [&](const char* m) {
        std::vector<const char*> body = {m};
        body.insert(body.end(), switchOn.begin(), switchOn.end());
        return body;
    };
    // In the switch inside a loop, break ends the switch alone while continue goes on with the
    // loop. For i = 1 no case matches and n becomes 1; i = 2 adds one in the case and one behind
    // the switch, n = 3; i = 3 continues before the last n++; i = 4 gives n = 4.
    RunFlowTable({
        {"the matching case", withM("m = 2"),
         {{"a", "<none>"}, {"b", "2"}, {"c", "<none>"}, {"after", "1"}}, "", 0},
        {"no matching case", withM("m = 7"),
         {{"a", "<none>"}, {"b", "<none>"}, {"c", "<none>"}, {"after", "1"}}, "", 0},
        {"a quoted value", withM("m = \"3\""), {{"c", "3"}, {"after", "1"}}, "", 0},
        {"fall-through into the next case",
         {"m = 1", "switch m", "case 1", "  a = 1", "case 2", "  b = 2", "  break", "case 3",
          "  c = 3", "  break", "end switch", "after = 1"},
         {{"a", "1"}, {"b", "2"}, {"c", "<none>"}, {"after", "1"}}, "", 0},
        {"a last case without break",
         {"m = 3", "switch m", "case 1", "  a = 1", "  break", "case 3", "  c = 3", "end switch",
          "after = 1"},
         {{"a", "<none>"}, {"c", "3"}, {"after", "1"}}, "", 0},
        {"break inside an if inside the case",
         {"m = 1", "switch m", "case 1", "  if 1", "    break", "  end if", "  a = 1", "  break",
          "case 2", "  b = 2", "  break", "end switch", "after = 1"},
         {{"a", "<none>"}, {"b", "<none>"}, {"after", "1"}}, "", 0},
        {"a switch on a global", {"x = 1", "switch g", "case 1", "  y = 1", "  break",
                                  "end switch", "z = 1"},
         {{"x", "1"}, {"y", "<none>"}, {"z", "<none>"}}, "", -2},
        {"a case outside a switch", {"x = 1", "case 1", "y = 1"}, {{"x", "1"}, {"y", "<none>"}},
         "", -2},
        {"return inside a case", {"m = 1", "switch m", "case 1", "  return 42", "end switch",
                                  "after = 1"},
         {{"after", "<none>"}}, "42", 11},
        {"a switch inside a loop",
         {"i = 0", "n = 0", "while i<4", "  i++", "  switch i", "  case 2", "    n++",
          "    break", "  case 3", "    continue", "  end switch", "  n++", "end while"},
         {{"i", "4"}, {"n", "4"}}, "", 0},
    });
}

TEST(ScriptFlow, AScriptThatNeverStopsIsEndedByItsStepBudget)
{
    tolvatest::ProgramFolder logs;
    SetLogDir((logs / "logs").c_str());
    for (bool caching : {true, false}) {
        SCOPED_TRACE(caching ? "kept text" : "kept text off");
        TestScript s(Lines({"function Spin(x)", "  while 1", "    x++", "  end while",
                            "end function", "function Deep(n)", "  r = Deep(n)", "end function",
                            "function Fine()", "  return 1", "end function"}),
                     caching);
        s.in.SetStepBudget(5000);
        s.Run("Spin", {"0"});
        EXPECT_TRUE(s.in.Stopped());
        EXPECT_EQ(1, s.answer);
        // The counter ran to the budget and stopped there.
        int x = atoi(s.Local("x").c_str());
        // x++ runs once per pass, and the loop's condition is work on top of it, so x must end
        // below the budget. At two statements per pass it would stop near 2500.
        EXPECT_GT(x, 2000);
        EXPECT_LT(x, 5000);

        // Deep calls itself in its first statement, so the limit on nested calls ends it, not the
        // statement count. The Stopped flag is the same for both; the log lines checked below tell
        // them apart.
        s.Run("Deep", {"1"});
        EXPECT_TRUE(s.in.Stopped());

        // The next run has its own budget.
        EXPECT_EQ("1", s.Run("Fine"));
        EXPECT_FALSE(s.in.Stopped());
    }
    // Blocks nested past what the thread's stack may give, run and skipped.
    for (const char* condition : {"if 1", "if 0"}) {
        SCOPED_TRACE(condition);
        std::string text = "function Nest()\r\n";
        // The blocks are never closed, so the limit has to act while they are still being opened.
        for (int i = 0; i < 3000; ++i)
            text += std::string(condition) + "\r\n";
        text += "x = 1\r\nend function\r\n";
        TestScript s(text);
        s.Run("Nest");
        EXPECT_TRUE(s.in.Stopped());
        // With "if 1" this shows that the run ended before it got down to x = 1.
        EXPECT_EQ("<none>", s.Local("x"));
    }

    std::string log = logs.Read("logs\\scriptrun.log");
    EXPECT_NE(std::string::npos, log.find("test.xpl, function Spin (handler Spin): stopped after 5000 statements"));
    EXPECT_NE(std::string::npos, log.find("function Deep (handler Deep): calls nested too deep"));
    EXPECT_NE(std::string::npos, log.find("function Nest (handler Nest): blocks nested too deep"));
    // The log folder is set by a free function and not per script, so the folder of this test
    // would otherwise stay in use for tests that run later in the process.
    SetLogDir("");

    tolvatest::ProgramFolder dir;
    std::string ini = dir / "scriptrun.ini";
    // Before the key is written the setting is 10,000,000. A stored 0 gives that default too, so 0
    // does not mean a run without a limit.
    EXPECT_EQ(10000000ul, StepBudgetSetting(ini.c_str()));
    WritePrivateProfileStringA("Scripts", "StepBudget", "250", ini.c_str());
    EXPECT_EQ(250ul, StepBudgetSetting(ini.c_str()));
    WritePrivateProfileStringA("Scripts", "StepBudget", "0", ini.c_str());
    EXPECT_EQ(10000000ul, StepBudgetSetting(ini.c_str()));
}

// Each step has two checks: the returned text tells which content ran, and the load count tells
// whether the file was read for it. The counts build on one another, so a step added in between
// shifts the ones after it.
TEST(ScriptCache, TheKeptTextFollowsTheFile)
{
    TestScript s(Lines({"function F()", "  return 1", "end function"}));
    EXPECT_EQ(1u, s.in.Loads());
    EXPECT_EQ("1", s.Run("F"));
    EXPECT_EQ("1", s.Run("F"));
    EXPECT_EQ(1u, s.in.Loads());  // the text loaded by SetFile serves every call

    // A changed file (its size differs) is loaded again at the next call.
    s.Write(Lines({"function F()", "  return 22", "end function"}));
    EXPECT_EQ("22", s.Run("F"));
    EXPECT_EQ(2u, s.in.Loads());
    EXPECT_EQ("22", s.Run("F"));
    EXPECT_EQ(2u, s.in.Loads());

    // A file of the same size with another time is loaded again too.
    s.Write(Lines({"function F()", "  return 33", "end function"}));
    // Two writes in quick succession may get the same time, so the time is moved by hand.
    HANDLE h = CreateFileA(s.Path().c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    FILETIME later;
    GetFileTime(h, nullptr, nullptr, &later);
    // One unit of the high half is 2^32 steps of 100 ns, about 429 seconds, far more than the
    // resolution of file times.
    later.dwHighDateTime += 1;
    SetFileTime(h, nullptr, nullptr, &later);
    // The handle was opened with share mode 0, so the interpreter could not open the file while it
    // is held.
    CloseHandle(h);
    EXPECT_EQ("33", s.Run("F"));
    EXPECT_EQ(3u, s.in.Loads());

    // SetFile drops the kept text; with the cache off every call loads the file.
    s.in.SetFile(s.Path().c_str());
    EXPECT_EQ(4u, s.in.Loads());
    s.in.SetCaching(false);
    s.Run("F");
    s.Run("F");
    EXPECT_EQ(6u, s.in.Loads());

    // A file that is gone answers as a script without that function.
    DeleteFileA(s.Path().c_str());
    s.in.SetCaching(true);
    EXPECT_EQ("", s.Run("F"));
    EXPECT_EQ(0, s.answer);
}
