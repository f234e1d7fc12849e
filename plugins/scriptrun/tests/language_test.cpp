/*
 * Checks the parts on which running a script rests: the sorted table of the language's words, the
 * table of variables, the loading of a file and the calling of functions. The load tests follow a
 * line from the replacement of defines to the global, element or function it makes, and on to the
 * release of element objects. The function tests run calls in one table of locals that the caller
 * and the called function share, so rows that keep the table depend on the rows before them.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Interpritator.h"
#include "scripthost.h"

TEST(WordTable, HoldsTheWordsOfTheLanguageSorted)
{
    Interpritator in;
    int builtins = 0;
    for (int i = 0; i < kWordCount; ++i) {
        ASSERT_NE(nullptr, WordTable::Row(i));
        // Strictly less, so a name that appears twice fails here as well as a wrong order.
        if (i) {
            EXPECT_LT(CompareNames(WordTable::Row(i - 1)->name, WordTable::Row(i)->name), 0);
        }
        builtins += WordTable::Row(i)->kind == kWordBuiltin;
    }
    // An index just past either end gives null and not a neighbouring row.
    EXPECT_EQ(nullptr, WordTable::Row(kWordCount));
    EXPECT_EQ(nullptr, WordTable::Row(-1));
    EXPECT_EQ(65, builtins);  // 63 numbers, two of them with two names

    // A word that is not in the table has kind 0 and number 0, and so do the numbers of words that
    // are not built-ins. GetTextItem and ListGetTextItem are two names for number 13.
    struct Row {
        const char* word;
        int kind;
        int builtin;
    } rows[] = {
        {"Window", kWordClass, 0}, {"string", kWordClass, 0}, {"function", kWordFunction, 0},
        {"WindowProc", kWordFunction, 0}, {"END", kWordEnd, 0}, {"switch", kWordSwitch, 0},
        {"case", kWordCase, 0}, {"break", kWordBreak, 0}, {"return", kWordReturn, 0},
        {"define", kWordDefine, 0}, {"if", kWordCondition, 0}, {"While", kWordCondition, 0},
        {"continue", kWordContinue, 0}, {"AddInWindow", kWordBuiltin, 1},
        {"GetTextItem", kWordBuiltin, 13}, {"ListGetTextItem", kWordBuiltin, 13},
        {"getcount", kWordBuiltin, 25}, {"MakeLocalTime", kWordBuiltin, 64},
        {"ShowDlgSelectDevice", kWordBuiltin, 50}, {"Sum", 0, 0}, {"", 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        EXPECT_EQ(r.kind, WordTable::Kind(r.word));
        EXPECT_EQ(r.builtin, WordTable::Builtin(r.word));
    }
    // If and while have the same kind, kWordCondition; their value is what tells them apart.
    EXPECT_STREQ("2", WordTable::Find("while")->value);
    EXPECT_STREQ("1", WordTable::Find("if")->value);
}

TEST(LocalPeremen, FindsSetsAndSortsWithoutRegardToCase)
{
    LocalPeremen t;
    t.Set("beta", kVariable, "2");
    t.Set("Alpha", kDefine, "1");
    t.Set("9lives", kVariable, "x");
    t.Set("\"q", kVariable, "quoted");
    EXPECT_FALSE(t.IsSorted());
    // The same lookups run before and after sorting, since a table can be searched in both states
    // and must give the same answers.
    for (bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted" : "unsorted");
        if (sorted)
            t.Sort();
        EXPECT_STREQ("2", t.Find("BETA", kVariable)->value);
        EXPECT_EQ(nullptr, t.Find("beta", kDefine));
        EXPECT_STREQ("1", t.FindAny("alpha")->value);
        EXPECT_EQ(nullptr, t.Find("9lives", kVariable));  // a digit first: never found
        EXPECT_EQ(nullptr, t.FindAny("9lives"));
        EXPECT_EQ(nullptr, t.FindAny("\"q"));  // a double quote first: not by any kind
        EXPECT_STREQ("quoted", t.Find("\"q", kVariable)->value);
        // Get answers a miss with an empty record of kind 0, where Find answers with null.
        Peremen missing = t.Get("nothing", kVariable);
        EXPECT_STREQ("", missing.name);
        EXPECT_EQ(0, missing.kind);
    }
    // The order goes by character code, with the double quote before digits and digits before
    // letters.
    EXPECT_STREQ("\"q", t.At(0)->name);
    EXPECT_STREQ("9lives", t.At(1)->name);
    EXPECT_STREQ("Alpha", t.At(2)->name);
    // Set replaces the record of the name whatever its kind, and keeps the order.
    t.Set("ALPHA", kVariable, std::string(300, 'v').c_str());
    EXPECT_TRUE(t.IsSorted());
    // Still four records: ALPHA took the place of Alpha, which had been a define and is now found
    // as a variable.
    EXPECT_EQ(4u, t.Count());
    EXPECT_EQ(250u, strlen(t.Find("alpha", kVariable)->value));
    EXPECT_TRUE(t.Delete("Beta"));
    EXPECT_FALSE(t.Delete("beta"));
    EXPECT_EQ(3u, t.Count());
}

// A define is replaced where no letter touches it. Digits and the underscore are not letters, so
// MAX_1 becomes 10_1 while MAXIMUM and xMAX stay. The cut at // does not look at quotes, which is
// why q keeps just the opening quote and the 1.
TEST(ScriptLoad, DefinesAreReplacedBetweenNonLetters)
{
    TestScript s(Lines({
        "define MAX 10",
        "define TEXT \"a // b\"",
        "x = MAX+1",
        "y = MAXIMUM",
        "z = xMAX",
        "w = MAX_1",
        "v = 2*MAX",
        "q = \"1 // 2\"",
        "define NOVALUE",
    }));
    struct Row {
        const char* name;
        const char* value;
    } rows[] = {
        {"x", "11"}, {"y", "MAXIMUM"}, {"z", "xMAX"}, {"w", "10_1"}, {"v", "20"}, {"q", "\"1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.value, s.Global(r.name));
    }
    EXPECT_EQ("10", s.Global("MAX", kDefine));
    // A define without a value leaves no record.
    EXPECT_EQ("<none>", s.Global("NOVALUE", kDefine));

    // PrepareLine works in place and also takes off the leading blanks, the comment and the line
    // end. MAX1 turns into 101, the value 10 followed by the 1 that was there.
    char line[kExprRoom] = "  call(MAX, MAX1, (MAX)) // MAX  \r";
    s.in.PrepareLine(line);
    EXPECT_STREQ("call(10, 101, (10))", line);
}

// A class word behind the name makes an element, with or without "=", and the global of that name
// gets the name itself as its value. With the class word first, as in Window Second, there is just
// a variable called Window. The overlong name becomes a plain variable with the value List. Lines
// within a function are not run at loading, so x and inner do not exist, and a header without the
// word function is stored under an empty name.
TEST(ScriptLoad, DeclarationsMakeGlobalsElementsAndFunctions)
{
    TestScript s(Lines({
        "NAME_PLUGIN = \"\xD1\xEA\xF0\xE8\xEF\xF2\"",
        "Main = Window",
        "Other = window",
        "Window Second",
        "rows List",
        "n = 2*3",
        "bare",
        "VeryLongElementNameThatDoesNotFitTheRecord = List",
        "function Handler( msg , param )",
        "  x = 1",
        "  inner = Tree",
        "end function",
        "PluginProc(msg,param)",
        "end function",
        "if 1",
        "  fromIf = 5",
        "end if",
    }));
    struct Row {
        const char* name;
        int kind;
        const char* value;
    } rows[] = {
        {"Main", kVariable, "Main"},
        {"Other", kVariable, "Other"},
        {"Window", kVariable, "Second"},
        {"Second", kVariable, "<none>"},
        {"rows", kVariable, "rows"},
        {"n", kVariable, "6"},
        {"bare", kVariable, ""},
        {"VeryLongElementNameThatDoesNotFitTheRecord", kVariable, "List"},
        {"Handler", kUserFunction, "( msg , param )"},
        {"", kUserFunction, "(msg,param)"},
        {"x", kVariable, "<none>"},
        {"inner", kVariable, "<none>"},
        {"fromIf", kVariable, "5"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.value, s.Global(r.name, r.kind));
    }
    EXPECT_TRUE(s.in.Globals().IsSorted());
    ASSERT_EQ(3u, s.in.ElementCount());
    EXPECT_STREQ("Main", s.in.ElementAt(0)->name);
    EXPECT_STREQ("Window", s.in.ElementAt(0)->classWord);
    EXPECT_STREQ("Other", s.in.ElementAt(1)->name);
    // The class word keeps the spelling of the script, although it is recognised in any case.
    EXPECT_STREQ("window", s.in.ElementAt(1)->classWord);
    EXPECT_STREQ("rows", s.in.ElementAt(2)->name);
    // The lookup ignores case and the quotes around a name.
    EXPECT_EQ(s.in.ElementAt(2), s.in.FindElement("\"ROWS\""));
    EXPECT_EQ(nullptr, s.in.FindElement("Second"));

    char caption[64];
    s.in.GetCaption(caption, sizeof caption);
    EXPECT_STREQ("\xD1\xEA\xF0\xE8\xEF\xF2", caption);

    // Removing an element takes its global away too, as the check of rows shows.
    EXPECT_TRUE(s.in.RemoveElement("rows"));
    EXPECT_EQ(2u, s.in.ElementCount());
    EXPECT_EQ("<none>", s.Global("rows"));

    // Loading again frees everything first; a file that cannot be read leaves no names.
    s.in.SetFile((s.Folder() / "missing.xpl").c_str());
    EXPECT_EQ(0u, s.in.Globals().Count());
    EXPECT_EQ(0u, s.in.ElementCount());
    s.in.GetCaption(caption, sizeof caption);
    EXPECT_STREQ("", caption);
    // Filled beforehand, so the check shows that MakeFunction empties the result itself when it
    // finds no function.
    char out[kResultRoom] = "x";
    EXPECT_EQ(0, s.in.MakeFunction(nullptr, "Handler", out, nullptr, 0));
    EXPECT_STREQ("", out);
}

// Element objects come from the factory and go with the script.
TEST(ScriptLoad, ElementsAreMadeAndDestroyedByTheirFactory)
{
    // Records the order of creation and the classes destroyed. Create hands out an int from the
    // heap, or null for the name refused; Destroy gets it back as void* and must cast it to the
    // same type before deleting it.
    struct Factory : ElementFactory {
        std::vector<std::string> made, destroyed;
        void* Create(Interpritator*, const char* cls, const char* name) override
        {
            made.push_back(std::string(cls) + " " + name);
            return strcmp(name, "refused") ? new int(1) : nullptr;
        }
        void Destroy(void* e, const char* cls) override
        {
            destroyed.push_back(cls);
            delete (int*)e;
        }
    } factory;
    {
        // The interpreter lives in an inner block, so that its destructor has run when the
        // destroyed list is checked. The factory is declared outside because it is still needed
        // during that destructor.
        Interpritator in;
        in.SetElementFactory(&factory);
        tolvatest::ProgramFolder dir;
        std::string path = dir / "e.xpl";
        std::string text = Lines({"w = Window", "refused = Button", "b = Button"});
        ScriptFile::Save(path.c_str(), text.data(), (unsigned long)text.size(),
                         (const unsigned char*)kScriptKeyDefault);
        in.SetFile(path.c_str());
        // In declaration order: the global table is sorted only after the elements are made.
        EXPECT_EQ((std::vector<std::string>{"Window w", "Button refused", "Button b"}), factory.made);
        EXPECT_EQ(2u, in.ElementCount());
        EXPECT_EQ(nullptr, in.FindElement("refused"));
        // Without an object there is no element, but the variable remains and holds the class
        // word, where a made element's variable holds its own name.
        EXPECT_STREQ("Button", in.Globals().Find("refused", kVariable)->value);
    }
    // Three creations were asked for and two objects came out, so there are two to destroy.
    EXPECT_EQ(2u, factory.destroyed.size());
}

TEST(ScriptFunctions, TheFirstFunctionOfANameRunsWithItsArguments)
{
    // Twin and twin are the same name to the lookup, so the first one in the file runs, however
    // the call is spelled. In Caller, w is 8 and Local(w) sets made to 8; Caller can return made
    // because both work in one table.
    const std::string text = Lines({
        "function Pick(a,b,c,d,e,f)",
        "  seen = a+b",
        "  return f",
        "end function",
        "function Twin()",
        "  return 1",
        "end function",
        "function twin()",
        "  return 2",
        "end function",
        "function Few(p, q, r)",
        "  return r",
        "end function",
        "function Local(v)",
        "  made = v",
        "  return made",
        "end function",
        "function Caller(v)",
        "  w = v+1",
        "  r = Local(w)",
        "  return made",
        "end function",
    });
    struct Row {
        const char* function;
        std::vector<std::string> args;
        int answer;
        const char* result;
    } rows[] = {
        {"Twin", {}, 1, "1"},
        {"TWIN", {}, 1, "1"},
        {"Pick", {"1", "2", "3", "4", "5", "6"}, 1, ""},  // a sixth argument is never passed
        {"Few", {"1"}, 1, ""},
        {"Local", {"7"}, 1, "7"},
        {"Caller", {"7"}, 1, "8"},  // the called function's variables stay in the caller's table
        {"Local", {"v+1"}, 1, "v+1"},  // an argument is a text: names are replaced, nothing computed
        {"Nothing", {}, 0, ""},
    };
    for (bool caching : {true, false}) {
        TestScript s(text, caching);
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.function << (caching ? " (kept text)" : " (kept text off)"));
            // Variables from the row before would still be found, because a call does not clean up
            // the table it was given.
            s.locals.Clear();
            EXPECT_EQ(r.result, s.Run(r.function, r.args));
            EXPECT_EQ(r.answer, s.answer);
        }
        s.locals.Clear();
        s.Run("Pick", {"1", "2"});
        EXPECT_EQ("3", s.Local("seen"));
        EXPECT_EQ("", s.Local("f"));
    }
}

// In Outer(4), r is 5 and k is 6, and Name passes the 6 on through got. Maybe(0) returns the word
// late itself as long as no such variable exists. After Maybe(2) has set it to 12, the same call
// in the same table gives 12, so a name that was not found once has to be looked up again.
TEST(ScriptFunctions, ParametersAndReturnedNamesAreFoundAgainInEveryCall)
{
    // Calls made for the first time while their caller runs, the same calls again in the same
    // table, a name returned before its variable exists and after.
    const std::string text = Lines({
        "function Inc(x)",
        "  return x+1",
        "end function",
        "function Name(v)",
        "  got = v",
        "  return got",
        "end function",
        "function Outer(v)",
        "  r = Inc(v)",
        "  k = Inc(r)",
        "  n = Name(k)",
        "  return n",
        "end function",
        "function Loop(n)",
        "  i = 0",
        "  s = 0",
        "  while i < n",
        "    i = i + 1",
        "    s = s + Inc(i)",
        "    t = Name(s)",
        "  end while",
        "  return t",
        "end function",
        "function Maybe(v)",
        "  if v",
        "    late = v+10",
        "  end if",
        "  return late",
        "end function",
    });
    struct Row {
        const char* function;
        std::vector<std::string> args;
        bool fresh;  // a new table for the run
        const char* result;
    } rows[] = {
        {"Outer", {"4"}, true, "6"},
        {"Outer", {"4"}, false, "6"},
        {"Outer", {"9"}, true, "11"},
        {"Loop", {"3"}, true, "9"},  // 2 + 3 + 4
        {"Loop", {"4"}, false, "14"},
        {"Maybe", {"0"}, true, "late"},
        {"Maybe", {"0"}, false, "late"},
        {"Maybe", {"2"}, false, "12"},
        {"Maybe", {"0"}, false, "12"},
        {"Outer", {"1"}, false, "3"},
    };
    for (bool caching : {true, false}) {
        TestScript s(text, caching);
        // The rows run in order on one script: those that are not fresh reuse the variables of the
        // runs before, and Maybe relies on that.
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.function << "(" << r.args[0] << ")"
                                            << (caching ? " (kept text)" : " (kept text off)"));
            if (r.fresh)
                s.locals.Clear();
            EXPECT_EQ(r.result, s.Run(r.function, r.args));
            EXPECT_EQ(1, s.answer);
        }
    }
}

// The search reads the file from the top. First stands before the broken header and is found; the
// search for Later meets that header on its way and ends with -2, not with the 0 of a name that
// does not exist.
TEST(ScriptFunctions, AHeaderWithoutParenthesisEndsTheCall)
{
    TestScript s(Lines({
        "function First()",
        "  return 1",
        "end function",
        "function Broken",
        "end function",
        "function Later()",
        "  return 3",
        "end function",
    }));
    EXPECT_EQ("1", s.Run("First"));
    EXPECT_EQ(1, s.answer);
    EXPECT_EQ("", s.Run("Later"));
    EXPECT_EQ(-2, s.answer);
}
