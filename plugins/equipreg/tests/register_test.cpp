// The register's own rules: the server version that gates the functions, the list reply's
// records and their row keys, the queries of the other plug-ins, the type names, the filter of
// the unique name and plate fields, and the act time check.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include "Machinery.h"
#include "MachineryDlgs.h"
#include "MakeMasCmd.h"
#include "bookrelay.h"
#include "support.h"

using namespace equipreg;
using tolvatest::W16;
using tolvatest::W32;
using tolvatest::Z;

namespace {

// One list record in its sub-block; fields cut after `fields` of the 19.
std::string ListRecord(INT32 id, const char* name, UINT32 number, INT32 deviceId, int fields = 19)
{
    // The float is written as its little-endian bytes, 0x41C80000 being 25.0. Its length is given
    // because the leading zero bytes would otherwise end the string at once.
    std::string f[19] = {W32((UINT32)id), Z(name), Z("Бензовоз"), Z(number ? "truck" : ""), W32(number), W32(1),
                         W32(42), Z("A001AA77"), W32((UINT32)deviceId), W16(10), W16(20), W16(30), W32(3),
                         W16(40), W16(50), W16(60), std::string("\0\0\xC8\x41", 4), W16(90)};
    std::string body;
    // Eighteen strings are filled, so the default sends them all; with 16 the record ends after
    // the load gap, W16(60).
    for (int i = 0; i < fields && i < 18; ++i)
        body += f[i];
    // The length in front counts its own four bytes as well as the body.
    return W32((UINT32)body.size() + 4) + body;
}

std::string EditText(HWND edit)
{
    char text[64] = "";
    GetWindowTextA(edit, text, sizeof text);
    return text;
}

}  // namespace

TEST(MachineryRules, TheVersionRuleGatesTheFunctions)
{
    const struct { INT32 v[4]; bool supports; } rows[] = {
        {{0, 1, 0, 216}, false}, {{0, 1, 0, 217}, true}, {{0, 2, 0, 0}, true}, {{0, 0, 0, 0}, false},
        {{1, 0, 0, 0}, true},    {{0, 0, 1, 0}, true},   {{0, 1, 0, -5}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.v[0]) + "." + std::to_string(r.v[1]) + "." + std::to_string(r.v[2]) + "." +
                     std::to_string(r.v[3]));
        ServerVersion v;
        memcpy(v.v, r.v, sizeof v.v);
        EXPECT_EQ(v.Supports(), r.supports);
    }
}

TEST(MachineryRules, ListRecordsWithoutADeviceGetKeysOfTheirOwnAndShortRecordsKeepTheDefaults)
{
    // The reply starts with the record count. A and B have number 0 and no device id, C has the id
    // that A's counted key will take, and D is cut short.
    std::string reply = W32(4) + ListRecord(5, "A", 0, 0) + ListRecord(6, "B", 0, 0) + ListRecord(7, "C", 77, 1) +
                        ListRecord(8, "D", 88, 500, 16);
    std::vector<MachineryRecord> v = ReadMachineryList((const BYTE*)reply.data(), (unsigned)reply.size());
    ASSERT_EQ(v.size(), 4u);
    // The keys count only the records without a device, starting from 1.
    EXPECT_EQ(v[0].deviceId, 1);
    EXPECT_EQ(v[1].deviceId, 2);
    EXPECT_EQ(v[2].deviceId, 1) << "a server id equal to a counted key keeps it";
    EXPECT_EQ(v[3].deviceId, 500);
    EXPECT_EQ(v[2].speedMax, 90);
    EXPECT_FLOAT_EQ(v[2].minFuelling, 25.0f);
    EXPECT_EQ(v[2].orderFlags, 3);
    EXPECT_EQ(v[2].loadGap, 60);
    // Ended after the load gap: the minimum fuelling stays 0 and the speed 60.
    EXPECT_EQ(v[3].loadGap, 60);
    EXPECT_FLOAT_EQ(v[3].minFuelling, 0.0f);
    EXPECT_EQ(v[3].speedMax, 60);
    EXPECT_STREQ(v[3].plate, "A001AA77");

    // 827 by device id finds the first of two records that share a key; by name, byte for byte.
    Register reg;
    reg.Replace(v);
    MachineryRecord out;
    PluginMsg m = MakePluginMsg(PM_GETMACHINERY, (UINT_PTR)&out, sizeof out);
    // With flags at 0 the search goes by device id; A and C both have key 1, and A stands first.
    m.number = 1;
    ASSERT_EQ(reg.AnswerGet(m), 1);
    EXPECT_STREQ(out.name, "A");
    // The same message is reused with its number still 1. Finding C, not A, shows that flag 1
    // makes the search go by name.
    m.flags = 1;
    strcpy(m.name, "C");
    ASSERT_EQ(reg.AnswerGet(m), 1);
    EXPECT_EQ(out.id, 7);
    strcpy(m.name, "c");
    EXPECT_EQ(reg.AnswerGet(m), 0);

    // 828 and 829: the count, and the copy only for the right count.
    int count = 0;
    // The count is returned and also written through the pointer when there is one; the last check
    // of this test passes none.
    EXPECT_EQ(reg.AnswerCount(MakePluginMsg(PM_GETMACHINERYPARAM, (UINT_PTR)&count)), 4);
    EXPECT_EQ(count, 4);
    std::vector<MachineryRecord> all(4);
    EXPECT_EQ(reg.AnswerList(MakePluginMsg(PM_GETMACHINERYLIST, (UINT_PTR)all.data(), 3)), 0);
    // The vector's records start zeroed, so an id of 0 shows that the refused call wrote nothing.
    EXPECT_EQ(all[0].id, 0);
    EXPECT_EQ(reg.AnswerList(MakePluginMsg(PM_GETMACHINERYLIST, (UINT_PTR)all.data(), 4)), 4);
    EXPECT_EQ(all[3].id, 8);

    // An empty register answers nothing.
    Register empty;
    // Back to the search by device id, so that the empty register is asked with a key the full one
    // did find.
    m.flags = 0;
    EXPECT_EQ(empty.AnswerGet(m), 0);
    EXPECT_EQ(empty.AnswerCount(MakePluginMsg(PM_GETMACHINERYPARAM)), 0);
}

TEST(MachineryRules, TheTypeNamesFitTheirBuffer)
{
    // Type 1 has a name and the others tried give dashes. A room of 4 cuts the name to four
    // characters.
    const struct { UINT32 type; UINT32 room; const char* text; } rows[] = {
        {1, 32, "Бензовоз"}, {2, 32, "---"}, {0, 32, "---"}, {1, 4, "Бенз"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type * 100 + r.room);
        char buffer[40];
        // The zeroed buffer ends the string even where the text fills the whole room given.
        memset(buffer, 0, sizeof buffer);
        PluginMsg m = MakePluginMsg(PM_GETMACHINERYTYPE, (UINT_PTR)buffer, r.room);
        m.number = r.type;
        // The answer is 0 for known and unknown types alike, so only the buffer tells the result.
        EXPECT_EQ(Register::AnswerType(m), 0);
        EXPECT_EQ(std::string(buffer), r.text);
    }
}

TEST(MachineryRules, TheBoxEditFilterConvertsAndRefusesByMode)
{
    // A result of 0 means the key is refused. Letters become Latin capitals, Cyrillic ones only
    // where a Latin letter looks the same, so 0xE1 is dropped. Backspace (8) and Ctrl+V (22) must
    // pass, or editing and pasting from the keyboard would stop working.
    const struct { int mode; unsigned char typed; unsigned char result; } keys[] = {
        {0, 'a', 'A'}, {0, 0xED /* н */, 'H'}, {0, 0xCD /* Н */, 'H'}, {0, 0xF3 /* у */, 'Y'}, {0, '-', 0},
        {1, '-', '-'}, {0, '_', '_'},          {0, 8, 8},               {0, 22, 22},             {0, 0xE1 /* б */, 0},
        {1, '#', '#'}, {0, '#', 0},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.mode * 1000 + k.typed);
        EXPECT_EQ(BoxEditText::Typed(k.mode, k.typed), k.result);
    }
    // Allowed checks without converting: "ab" is refused here although typing it would give "AB".
    // An empty text passes, so a field can be cleared.
    const struct { int mode; const char* text; bool allowed; } texts[] = {
        {0, "ab", false}, {0, "AB_12", true}, {1, "A-1(2)", true}, {0, "A-1", false}, {0, "", true},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(BoxEditText::Allowed(t.mode, t.text), t.allowed);
    }
}

TEST(MachineryRules, TheBoxEditWindowFiltersTypingSettingAndPasting)
{
    HWND edit = CreateWindowExA(0, "EDIT", "", WS_POPUP, 0, 0, 200, 24, 0, 0, GetModuleHandleA(0), 0);
    ASSERT_NE(edit, nullptr);
    BoxEditText box(0);
    ASSERT_TRUE(box.Attach(edit));
    const char typed[] = {'a', (char)0xED, '-', '1', '_'};
    // The cast keeps 0xED as 237; a signed char would be extended to a negative value and no
    // longer be the typed character.
    for (char c : typed)
        SendMessageA(edit, WM_CHAR, (unsigned char)c, 0);
    // The small a and the Cyrillic letter are converted, the hyphen is dropped in mode 0, and the
    // rest passes unchanged.
    EXPECT_EQ(EditText(edit), "AH1_");
    // A text set from code is taken or refused as a whole, never converted, so the old content
    // stays.
    EXPECT_FALSE(SendMessageA(edit, WM_SETTEXT, 0, (LPARAM) "lower"));
    EXPECT_EQ(EditText(edit), "AH1_");
    EXPECT_TRUE(SendMessageA(edit, WM_SETTEXT, 0, (LPARAM) "BZ_7"));
    // A paste of a text outside the set is refused; the clipboard is closed again either way.
    for (const char* clip : {"ab", "XY"}) {
        SCOPED_TRACE(clip);
        ASSERT_TRUE(OpenClipboard(0));
        EmptyClipboard();
        // The clipboard needs movable memory and owns it once SetClipboardData succeeds, so the
        // test does not free it.
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, strlen(clip) + 1);
        strcpy((char*)GlobalLock(h), clip);
        GlobalUnlock(h);
        SetClipboardData(CF_TEXT, h);
        CloseClipboard();
        // The caret goes behind the four characters of BZ_7, so an accepted paste appends and
        // replaces nothing.
        SendMessageA(edit, EM_SETSEL, 4, 4);
        SendMessageA(edit, WM_PASTE, 0, 0);
        EXPECT_TRUE(OpenClipboard(0)) << "the clipboard was left open";
        CloseClipboard();
    }
    // Only XY was added; the refused "ab" left no trace.
    EXPECT_EQ(EditText(edit), "BZ_7XY");
    // The filter is taken off while the window still exists.
    box.Detach();
    DestroyWindow(edit);
}

TEST(MachineryRules, AnActTimeLaterThanNowIsRefusedAndTheCurrentMinuteIsTaken)
{
    SYSTEMTIME now = tolvatest::MakeTime(2026, 12, 18, 9, 30, 0);
    // The same minute as now is allowed and one minute later is not. The last two rows cross a
    // year's end, where comparing months or days before years would give the opposite answer.
    const struct { SYSTEMTIME picked; bool future; } rows[] = {
        {tolvatest::MakeTime(2026, 12, 18, 9, 31, 0), true},
        {tolvatest::MakeTime(2026, 12, 18, 9, 30, 0), false},
        {tolvatest::MakeTime(2026, 12, 18, 9, 29, 59), false},
        {tolvatest::MakeTime(2027, 1, 1, 0, 0, 0), true},
        {tolvatest::MakeTime(2025, 12, 31, 23, 59, 0), false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(tolvatest::ShowTime(r.picked));
        EXPECT_EQ(DlgMounting::IsFuture(r.picked, now), r.future);
    }
}

TEST(MachineryRules, RequestsHaveTheirFieldOrders)
{
    // Most fields get values of their own, so that two swapped fields would show in the bytes.
    MachineryRecord r = {};
    r.id = 9;
    strcpy(r.name, "BZ_9");
    strcpy(r.text, "Бензовоз");
    strcpy(r.device, "truck");
    r.number = 77;
    r.mounting = 1;
    r.inventory = 5;
    strcpy(r.plate, "P1");
    r.deviceId = 300;
    r.refuelMinutes = 1;
    r.refuelLitres = 2;
    r.refuelGap = 3;
    r.orderFlags = 2;
    r.loadLitres = 4;
    r.loadMinutes = 5;
    r.loadGap = 6;
    r.minFuelling = 1.5f;
    r.speedMax = 80;
    // The add request and both edit requests contain this same run of fields.
    const std::string shortRecord = Z("BZ_9") + Z("Бензовоз") + Z("truck") + W32(77) + W32(1) + W32(5) + Z("P1");
    float f = 1.5f;
    // The act's time takes five bytes: the year less 2000 (0x1A is 26), month, day, hour and
    // minute, with no seconds. The full edit puts the id before the shared fields and the device
    // id and parameters after them, while the short edit sends neither id.
    const struct { std::string got, want; } rows[] = {
        {ListRequest(), std::string(1, '\x01')},
        {DeleteRequest(r), "\x07" + Z("BZ_9") + W32(9)},
        {AddRequest(r), "\x02" + W32(1) + shortRecord},
        {ShortEditRequest("OLD", r), "\x04" + Z("OLD") + W32(1) + shortRecord},
        {FullEditRequest(4, "OLD", r), "\x04" + W32(4) + Z("OLD") + W32(9) + shortRecord + W32(300) + W16(1) + W16(2) +
                                           W16(3) + W32(2) + W16(4) + W16(5) + W16(6) +
                                           std::string((const char*)&f, 4) + W16(80)},
        {ActRequest(true, r, "dev", 12, tolvatest::MakeTime(2026, 3, 4, 5, 6), 33, "Склад", "123"),
         "\x06" + W32(9) + Z("BZ_9") + Z("dev") + W32(12) + std::string("\x1A\x03\x04\x05\x06", 5) + W32(33) +
             Z("Склад") + Z("123")},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].got, rows[i].want);
    }
}
