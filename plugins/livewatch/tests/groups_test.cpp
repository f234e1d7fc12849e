// The online list's groups: the wildcard matcher, the group filter and its sensor expression,
// the groups file, names that reach commands or the file, the three-state buttons of the group
// dialog, and the options' reconnect rule.
#include <gtest/gtest.h>

#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "lwgroups.h"
#include "lwoptions.h"
#include "packedtime.h"
#include "support.h"

namespace {

// The zero fill does two jobs: it ends the name, since strncpy stops one byte short of the buffer
// and adds no terminator to a name that fills it, and it leaves every other field at 0, so a case
// sets only the fields it is about.
LastTo Rec(const char* name, int number)
{
    LastTo r;
    memset(&r, 0, sizeof r);
    strncpy(r.name, name, sizeof r.name - 1);
    r.number = number;
    return r;
}

// Turns seconds since 1970 into the records' packed form, in UTC. tm_year counts from 1900 and
// tm_mon from 0, hence the offsets: March 2024 arrives as 124 and 2 and is packed as 2024 and 3.
PackedTime Stamp(time_t t)
{
    struct tm g;
    gmtime_s(&g, &t);
    return TimeFun::PackTime(g.tm_year + 1900, g.tm_mon + 1, g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec);
}

TEST(MatchMask, TableOfCases)
{
    struct Case { const char* text; const char* pattern; bool match; } cases[] = {
        {"aab", "*ab", true},          // needs backtracking: the first "a" is followed by "a"
        {"ivan", "*van", true},
        {"IVAN", "*van", true},
        {"vvan", "*van", true},        // backtracking finds the second "v"
        {"ivan", "i?an", true},
        {"ivan", "ivanov", false},
        {"ivanov", "ivan", false},
        {"ivanov", "ivan*", true},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"", "?", false},
        {"abcabd", "*abd", true},
        {"abcabc", "*abd", false},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*ppx", false},
        {"abc", "a**c", true},
        {"abc", "?*?", true},
        {"ab", "?*??", false},
        {"\xC8\xC2\xC0\xCD", "*\xE2\xE0\xED", true},   // Cyrillic capitals against small letters
        {"\xA8\xEB\xEA\xE0", "\xB8*", true},           // Ё against ё
        {"x;y", "x?y", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, MatchMask(c.text, c.pattern)) << "'" << c.text << "' against '" << c.pattern << "'";
    // A null text is no match even for the star, which does match an empty text.
    EXPECT_FALSE(MatchMask(nullptr, "*"));
}

// The text holds no "b", so the match must fail, and a matcher that retries every split between
// the stars would go through an enormous number of them first. Nothing is timed here: slowness
// would show as a test that hardly ends.
TEST(MatchMask, LongStarRunsStayFast)
{
    std::string text(2000, 'a');
    std::string pattern = "*a*a*a*a*a*a*a*a*b";
    EXPECT_FALSE(MatchMask(text.c_str(), pattern.c_str()));
}

// One row of the filter table. The lambdas capture nothing, which is what lets them convert to
// plain function pointers; the clock therefore reaches the record's setter as an argument.
struct GroupCase {
    const char* what;
    void (*setGroup)(GroupRec&);
    void (*setRecord)(LastTo&, time_t now);
    bool passes;
};

TEST(PassesGroup, TableOfCases)
{
    // Read once and used both for the records' stamps and for the filter, so an age such as 300
    // seconds stays exact however long the table takes.
    time_t now = time(nullptr);
    // The sign of timeLimit picks the rule. With -600 a record passes while its time is at most
    // that old: 300 seconds passes, 1200 does not, and neither does a record with no time. With
    // 600 it must have been silent that long, so the same two ages give the opposite results.
    // Build limits include their own value. A device without user text is matched by its name and
    // six-digit number, here car_000007.
    GroupCase cases[] = {
        {"open group", [](GroupRec&) {}, [](LastTo&, time_t) {}, true},
        {"limit -600, 5 min old", [](GroupRec& g) { g.timeLimit = -600; },
         [](LastTo& r, time_t n) { r.cur.time = Stamp(n - 300); }, true},
        {"limit -600, 20 min old", [](GroupRec& g) { g.timeLimit = -600; },
         [](LastTo& r, time_t n) { r.cur.time = Stamp(n - 1200); }, false},
        {"limit -600, no time", [](GroupRec& g) { g.timeLimit = -600; }, [](LastTo&, time_t) {}, false},
        {"limit 600, 20 min silent", [](GroupRec& g) { g.timeLimit = 600; },
         [](LastTo& r, time_t n) { r.cur.time = Stamp(n - 1200); }, true},
        {"limit 600, 5 min silent", [](GroupRec& g) { g.timeLimit = 600; },
         [](LastTo& r, time_t n) { r.cur.time = Stamp(n - 300); }, false},
        {"mobile only, no coordinates", [](GroupRec& g) { g.mobile = 1; g.stat = 0; },
         [](LastTo& r, time_t) { r.recFlags = LASTTO_NOCOORD; }, false},
        {"stationary only, no coordinates", [](GroupRec& g) { g.mobile = 0; g.stat = 1; },
         [](LastTo& r, time_t) { r.recFlags = LASTTO_NOCOORD; }, true},
        {"stationary only, moving", [](GroupRec& g) { g.mobile = 0; g.stat = 1; }, [](LastTo&, time_t) {}, false},
        {"build >= 100, 150", [](GroupRec& g) { g.buildMin = 100; }, [](LastTo& r, time_t) { r.build = 150; }, true},
        {"build >= 100, 99", [](GroupRec& g) { g.buildMin = 100; }, [](LastTo& r, time_t) { r.build = 99; }, false},
        {"build <= 200, 200", [](GroupRec& g) { g.buildMax = 200; }, [](LastTo& r, time_t) { r.build = 200; }, true},
        {"build <= 200, 201", [](GroupRec& g) { g.buildMax = 200; }, [](LastTo& r, time_t) { r.build = 201; }, false},
        {"real time only", [](GroupRec& g) { g.online = 1; }, [](LastTo& r, time_t) { r.service = 1; }, true},
        {"not real time", [](GroupRec& g) { g.online = 0; }, [](LastTo& r, time_t) { r.service = 1; }, false},
        {"guard, guarded", [](GroupRec& g) { g.guard = 1; }, [](LastTo& r, time_t) { r.state = 2; }, true},
        {"guard, not guarded", [](GroupRec& g) { g.guard = 1; }, [](LastTo&, time_t) {}, false},
        {"no-guard, not guarded", [](GroupRec& g) { g.guard2 = 1; }, [](LastTo&, time_t) {}, true},
        {"vip only", [](GroupRec& g) { g.vip = 1; }, [](LastTo&, time_t) {}, false},
        {"device mask", [](GroupRec& g) { strcpy(g.devMask, "*van"); },
         [](LastTo& r, time_t) { strcpy(r.name, "IVAN"); }, true},
        {"user mask, no user text", [](GroupRec& g) { strcpy(g.userMask, "car_000007"); }, [](LastTo&, time_t) {}, true},
        {"guard time, too recent", [](GroupRec& g) { g.guardTime = 600; },
         [](LastTo& r, time_t n) { r.value728 = (INT32)Stamp(n - 60); }, false},
        {"guard time, old enough", [](GroupRec& g) { g.guardTime = 600; },
         [](LastTo& r, time_t n) { r.value728 = (INT32)Stamp(n - 700); }, true},
    };
    for (const GroupCase& c : cases) {
        // Group and record are made anew for each row, so a setting never carries over to the next
        // one.
        GroupRec g = OpenGroup();
        c.setGroup(g);
        LastTo r = Rec("car", 7);
        c.setRecord(r, now);
        EXPECT_EQ(c.passes, PassesGroup(r, g, now)) << c.what;
    }
}

TEST(PassesGroup, SensorExpressions)
{
    LastTo r = Rec("car", 1);
    // Only sensors 0, 1 and 9 exist on this device. An expression naming another one, such as S5
    // or S12, fails for that term.
    r.sensorMask = (1u << 0) | (1u << 1) | (1u << 9);
    r.cur.status1 = 1u << 20;       // sensor 0 on, sensor 1 off
    r.cur.status2 = 7;              // analog sensor 9 reads 7
    // "S0&S1|S9" is on and off, or a reading of 7, so it passes through its last term. "S1 S0"
    // fails although "S1|S0" passes: a space does not work as an "or".
    struct { const char* e; bool pass; } cases[] = {
        {"", true}, {"S0", true}, {"s1", false}, {"S9", true}, {"S0&S12", false}, {"S0&S1", false},
        {"S1|S0", true}, {"S1 S0", false}, {"S0&S1|S9", true}, {"S5", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.pass, SensorsPass(c.e, r)) << c.e;
    // Sensor 0 is still on in status1, yet its bit in maskOut is enough to make S0 fail.
    r.maskOut = 1;  // sensor 0 left out
    EXPECT_FALSE(SensorsPass("S0", r));
}

TEST(Groups, FileRoundTripKeepsEveryField)
{
    tolvatest::ProgramFolder folder;
    std::string ini = folder / "groops.ini";
    GroupRec a = EmptyGroup();
    strcpy(a.name, "Ночные");
    a.timeLimit = -600;
    a.buildMin = 100;
    a.buildMax = 300;
    a.mobile = 1;
    a.online = 1;
    a.guard = 3;
    a.guard2 = 0;
    strcpy(a.sensors, "S0&S1");
    a.sort = -2;
    strcpy(a.userMask, "*van");
    strcpy(a.devMask, "car?");
    a.vip = 1;
    a.guardTime = 900;
    GroupRec b = EmptyGroup();
    strcpy(b.name, "All");
    b.mobile = b.stat = 1;
    ASSERT_TRUE(SaveGroups(ini.c_str(), {a, b}));
    std::vector<GroupRec> back = ReadGroups(ini.c_str());
    ASSERT_EQ(2u, back.size());
    // memcmp also sees the bytes behind the ends of the strings, so the reader has to fill the
    // unused part of a record exactly as EmptyGroup does. It also shows that the sections come
    // back in the order they were saved.
    EXPECT_EQ(0, memcmp(&a, &back[0], sizeof a));
    EXPECT_EQ(0, memcmp(&b, &back[1], sizeof b));
    DeleteGroupSection(ini.c_str(), "Ночные");
    ASSERT_EQ(1u, ReadGroups(ini.c_str()).size());
}

TEST(Groups, OldMinutesKeyAndDefaults)
{
    tolvatest::ProgramFolder folder;
    // minout counts minutes and secout seconds. The first section has only the old key, giving 10
    // * 60 = 600; the second has both, and secout wins with 30.
    ASSERT_TRUE(folder.Write("groops.ini", "[Old]\r\nminout=10\r\n[New]\r\nminout=10\r\nsecout=30\r\n"));
    std::vector<GroupRec> g = ReadGroups((folder / "groops.ini").c_str());
    ASSERT_EQ(2u, g.size());
    EXPECT_EQ(600, g[0].timeLimit);
    EXPECT_EQ(30, g[1].timeLimit);
    // Keys absent from the section take values that let everything through: both movement kinds
    // on, and 2, "any", for the three-state fields.
    EXPECT_EQ(1, g[0].mobile);
    EXPECT_EQ(1, g[0].stat);
    EXPECT_EQ(2, g[0].online);
    EXPECT_EQ(2, g[0].guard);
    EXPECT_EQ(2, g[0].guard2);
}

TEST(Names, CommandWordsAndGroupNames)
{
    // A command word is refused when empty or when it holds a space, a separator, a quote or a
    // control character, since these could split one command into two. Bytes above 0x7F must pass:
    // a check on signed char would take Cyrillic letters for control characters.
    struct { const char* name; bool ok; } words[] = {
        {"car", true}, {"", false}, {"a b", false}, {"a;get_all_cur off", false}, {"a,b", false},
        {"a'b", false}, {"a\tb", false}, {"a\x01", false}, {"\xCC\xE0\xF8\xE8\xED\xE0", true},
    };
    for (auto& w : words)
        EXPECT_EQ(w.ok, SafeCommandWord(w.name)) << w.name;
    EXPECT_FALSE(SafeCommandWord(nullptr));

    // Outer spaces go, control characters are dropped, and characters with a meaning in the file
    // or in commands become underscores one for one, so "]=" gives two. The 22 digits are cut to
    // 19, which leaves room for the terminator in the 20-byte buffer.
    struct { const char* in; const char* out; bool ok; } names[] = {
        {"Ночные", "Ночные", true}, {"  a  ", "a", true}, {"   ", "", false}, {"", "", false},
        {"a;b[c]=d'e", "a_b_c__d_e", true}, {"x\r\ny\x01", "xy", true},
        {"0123456789012345678901", "0123456789012345678", true},
    };
    for (auto& n : names) {
        char out[20];
        EXPECT_EQ(n.ok, SanitizeGroupName(n.in, out)) << n.in;
        // Checked for refused names too: the output is then an empty string, not leftover bytes.
        EXPECT_STREQ(n.out, out) << n.in;
    }
}

TEST(Groups, AHandEditedSectionThatCouldNotBeTypedIsLeftOut)
{
    tolvatest::ProgramFolder folder;
    // The apostrophe is one that SanitizeGroupName would replace. The reader skips such a section
    // instead of renaming it, and its neighbour is still read.
    ASSERT_TRUE(folder.Write("groops.ini", "[ok]\r\nonline=2\r\n[bad'name]\r\nonline=2\r\n"));
    std::vector<GroupRec> g = ReadGroups((folder / "groops.ini").c_str());
    ASSERT_EQ(1u, g.size());
    EXPECT_STREQ("ok", g[0].name);
}

// The dialog's three-state buttons on real controls: the highlight and focus bits Windows
// reports never reach the record, and an untouched "any" stays what it was.
TEST(TriState, ButtonsKeepOnlyTheCheck)
{
    HWND parent = CreateWindowA("STATIC", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 0, 0);
    HWND b = CreateWindowA("BUTTON", "режим охраны", WS_CHILD | WS_VISIBLE | BS_AUTO3STATE, 0, 0, 150, 20, parent,
                           (HMENU)1003, 0, 0);
    ASSERT_TRUE(b);
    ShowWindow(parent, SW_SHOW);
    // Stored 2 and 3 look the same on the button, so the button alone cannot tell which one to
    // give back. That is why TriStateFromButton also takes the stored value.
    struct { BYTE stored; UINT shown; BYTE back; } cases[] = {{0, BST_UNCHECKED, 0}, {1, BST_CHECKED, 1},
                                                             {2, BST_INDETERMINATE, 2}, {3, BST_INDETERMINATE, 3}};
    for (auto& c : cases) {
        SendMessageA(b, BM_SETCHECK, TriStateToButton(c.stored), 0);
        SendMessageA(b, BM_SETSTATE, TRUE, 0);  // pushed: the state now carries more bits
        SetFocus(b);
        UINT state = (UINT)SendMessageA(b, BM_GETSTATE, 0, 0);
        EXPECT_EQ(c.shown, state & 3);
        EXPECT_EQ(c.back, TriStateFromButton(state, c.stored)) << (int)c.stored;
        SendMessageA(b, BM_SETSTATE, FALSE, 0);
    }
    // The user's click moves it on: indeterminate -> unchecked for an auto three-state button.
    SendMessageA(b, BM_SETCHECK, BST_INDETERMINATE, 0);
    SendMessageA(b, BM_CLICK, 0, 0);
    // The stored 3 is passed in but must not survive, because the check has really changed to
    // unchecked.
    EXPECT_EQ(0, TriStateFromButton((UINT)SendMessageA(b, BM_GETSTATE, 0, 0), 3));
    DestroyWindow(parent);
}

TEST(Options, ReconnectRule)
{
    ParamOnLine base = {};
    // These fields start at 1 so that the cases setting them to 0 are real changes.
    base.points = 1;
    base.eventWindow = 1;
    base.allEvents = 1;
    base.alarmWindow = 1;
    struct { const char* what; void (*change)(ParamOnLine&); bool reconnect; } cases[] = {
        {"nothing", [](ParamOnLine&) {}, false},
        {"row 0 alone", [](ParamOnLine& p) { p.reconnect = 1; }, false},
        {"row 6 alone", [](ParamOnLine& p) { p.alarmWindow = 0; }, false},
        {"points", [](ParamOnLine& p) { p.points = 5; }, true},
        {"hours", [](ParamOnLine& p) { p.maxHours = 2; }, true},
        {"events", [](ParamOnLine& p) { p.events = 1; }, true},
        {"event window", [](ParamOnLine& p) { p.eventWindow = 0; }, true},
        {"all events", [](ParamOnLine& p) { p.allEvents = 0; }, true},
        {"points with row 6", [](ParamOnLine& p) { p.points = 5; p.alarmWindow = 0; }, true},
        {"hours with row 0", [](ParamOnLine& p) { p.maxHours = 3; p.reconnect = 1; }, true},
    };
    // Rows 0 and 6 need no reconnect by themselves, but they must not hide a change that does, as
    // the last two cases check.
    for (auto& c : cases) {
        ParamOnLine after = base;
        c.change(after);
        EXPECT_EQ(c.reconnect, OptionsNeedReconnect(base, after)) << c.what;
    }
}

TEST(Options, FileDefaultsAndRoundTrip)
{
    tolvatest::ProgramFolder folder;
    std::string ini = folder / "Online.ini";
    ParamOnLine p = {};
    // No file exists yet, so these are the defaults; points, for one, turns from 0 into 1.
    LoadTrackingOptions(ini.c_str(), p);
    EXPECT_EQ(0, p.reconnect);
    EXPECT_EQ(1, p.points);
    EXPECT_EQ(0, p.maxHours);
    EXPECT_EQ(0, p.events);
    EXPECT_EQ(1, p.eventWindow);
    EXPECT_EQ(1, p.allEvents);
    EXPECT_EQ(1, p.alarmWindow);
    WindowOptions w = LoadWindowOptions(ini.c_str());
    EXPECT_EQ(3, w.pos);
    EXPECT_EQ(0, w.dblclick);
    EXPECT_STREQ("Нижняя панель", PositionText(7));

    p.points = 25;
    p.maxHours = 4;
    p.events = 1;
    p.alarmWindow = 0;
    ASSERT_TRUE(SaveTrackingOptions(ini.c_str(), p));
    ParamOnLine q = {};
    LoadTrackingOptions(ini.c_str(), q);
    EXPECT_EQ(0, memcmp(&p, &q, sizeof p));
    ASSERT_TRUE(folder.Write("Online.ini", "[ParamOnLine]\r\ncountpo=x5\r\npos=7\r\n"));
    LoadTrackingOptions(ini.c_str(), q);
    // q held 25 from the round trip and a missing key would give 1, so 0 can only come from the
    // malformed text itself.
    EXPECT_EQ(0, q.points) << "a number field that does not start with a digit stores 0";
    EXPECT_EQ(7, LoadWindowOptions(ini.c_str()).pos);
}

}  // namespace
