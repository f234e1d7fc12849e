// What every plug-in's entry points and docked main window answer alike: the names, the icon
// file of message 56, PSetHwndMain's keeping and binding, the click record of message 950, and
// the docked window with its tool bar from a table.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "PlugEntry.h"
#include "PlugMainWnd.h"
#include "support.h"

using namespace tolvatest;

// The answer is the length without the terminator, and a null text counts as an empty one.
TEST(PlugEntry, TheNameIsCopiedIntoTheHostsBufferAndItsLengthAnswered)
{
    // Longer than the 256-byte buffer, so the copy must stop at 255 characters and the terminator.
    // The 16 expected for the Russian name means one byte per letter.
    std::string longName(300, 'z');
    struct Row {
        const char* text;
        int answer;
    } rows[] = {{"Базовые маршруты", 16}, {"", 0}, {nullptr, 0}, {longName.c_str(), 255}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answer);
        char buffer[256];
        // Filled with a mark, so a copy that writes no terminator, even for an empty or null text,
        // shows up in the strlen check.
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(plugkit::CopyName(buffer, r.text), r.answer);
        EXPECT_EQ(strlen(buffer), (size_t)r.answer);
    }
    EXPECT_EQ(plugkit::CopyName(nullptr, "Задания"), 0);
}

namespace {
// A named array because a string literal can't be a template argument.
constexpr char kIcon[] = "\\imgs\\basemar.bmp";
}

TEST(PlugEntry, TheIconFileIsAppendedWithinTheRoomTheHostGives)
{
    struct Row {
        UINT32 room;
        bool buffer;
        const char* expected;
    } rows[] = {
        {200, true, "C:\\p\\imgs\\basemar.bmp"},
        {8, true, "C:\\p\\imgs\\b"},   // cut to the room, terminated
        {0, true, "C:\\p"},             // no room: nothing written
        {200, false, "C:\\p"},          // no buffer
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.room);
        char path[260] = "C:\\p";
        // The address handed over is that of the terminator after the four characters of "C:\p",
        // so the icon's path continues the text. The room counts from there: 8 bytes take the
        // seven characters "\imgs\b" and the terminator.
        PluginMsg m = MakePluginMsg(PM_GETICONFILE, r.buffer ? (UINT_PTR)(path + 4) : 0, r.room);
        EXPECT_EQ(plugkit::IconFileRow<kIcon>(m, nullptr), 0);
        EXPECT_STREQ(path, r.expected);
    }
}

// A length of 0 counts as not given and lets the record through. Any other length must cover the
// whole record: one byte short is refused, 40 bytes more is accepted.
TEST(PlugEntry, TheClickRecordIsReadOnlyWhenWordTwoLeavesRoomForIt)
{
    PluginMouseRecord rec = {};
    struct Row {
        bool data;
        UINT32 len;
        bool read;
    } rows[] = {
        {true, 0, true},   // no length given
        {true, (UINT32)sizeof rec, true},
        {true, (UINT32)sizeof rec + 40, true},
        {true, (UINT32)sizeof rec - 1, false},
        {true, 12, false},
        {false, (UINT32)sizeof rec, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.data << " " << r.len);
        PluginMsg m = MakePluginMsg(PM_SETCLICKMAP, r.data ? (UINT_PTR)&rec : 0, r.len);
        // The answer is the very address that was passed, not a copy.
        EXPECT_EQ(PluginMsgMouseRecord(&m), r.read ? &rec : nullptr);
    }
    EXPECT_EQ(PluginMsgMouseRecord(nullptr), nullptr);
}

// ---- The docked main window and its bar ------------------------------------------------------

namespace {

// The last field asks for a check button, as the style checks further down show; the second button
// has no picture but still gets its label.
const plugkit::ToolButton kButtons[] = {
    {601, "lay.bmp", "Проложить", "Ручная прокладка", true},
    {602, nullptr, "Удалить", "Удалить из базы", false},
};

// A small docked window with the bar on top and a plain static control as its content. SetFolder
// must come before CreateWin, since OnCreate already uses the folder for the buttons.
class TestMainWnd : public plugkit::PlugMainWnd {
public:
    TestMainWnd() : PlugMainWnd(4999, "Проверка", "tab.bmp") {}
    void SetFolder(const std::string& folder) { m_folder = folder; }
    int OnCreate(CREATESTRUCTA* cs) override
    {
        if (bar.Make(cs->hInstance, m_hWnd))
            bar.AddButtons(m_folder, kButtons);
        // The 10 by 10 size is only a start: OnSize gives the control its real place.
        content = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, m_hWnd, 0, 0, 0);
        return 0;
    }
    void OnSize(int type, SIZE size) override
    {
        KWnd::OnSize(type, size);
        PlaceUnderBar(content, size);
    }
    HWND content = 0;
};

RECT ChildRect(HWND parent, HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    // The rectangle is mapped as two points, its corners, from the screen to the parent's client
    // area.
    MapWindowPoints(0, parent, (POINT*)&r, 2);
    return r;
}

std::string ButtonText(HWND bar, unsigned id)
{
    char text[64] = "";
    // This message carries no buffer size, so the 64 bytes must be enough for any label used here.
    SendMessageA(bar, TB_GETBUTTONTEXTA, id, (LPARAM)text);
    return text;
}

BYTE ButtonStyle(HWND bar, unsigned id)
{
    // Only the style is asked for; the rest of the structure stays zero.
    TBBUTTONINFOA info = {sizeof info, TBIF_STYLE};
    SendMessageA(bar, TB_GETBUTTONINFOA, id, (LPARAM)&info);
    return info.fsStyle;
}

}  // namespace

TEST(PlugMainWnd, MadeOnceWithItsCaptionAnsweringTheDockQuestionsWithTheBarOverTheContent)
{
    TestMainWnd wnd;
    wnd.SetFolder("C:\\plug");
    EXPECT_EQ(wnd.bar.Place(300), 0) << "no bar window yet";
    HWND w = wnd.CreateWin(GetModuleHandleA(0), 0);
    ASSERT_NE(w, nullptr);
    // A second call answers the window already made.
    EXPECT_EQ(wnd.CreateWin(GetModuleHandleA(0), 0), w);
    char caption[64] = "";
    GetWindowTextA(w, caption, sizeof caption);
    EXPECT_STREQ(caption, "Проверка");
    // WS_POPUP is the top bit, so the unsigned flags are cast to match the signed answer of
    // GetWindowLongA.
    EXPECT_EQ(GetWindowLongA(w, GWL_STYLE) & (WS_POPUP | WS_CLIPCHILDREN), (LONG)(WS_POPUP | WS_CLIPCHILDREN));
    EXPECT_EQ(SendMessageA(w, PLUGWND_DOCKPLACE, 0, 0), 1);
    char image[260] = "";
    SendMessageA(w, PLUGWND_TABIMAGE, (WPARAM)image, 260);
    EXPECT_STREQ(image, "C:\\plug\\imgs\\tab.bmp");
    SendMessageA(w, PLUGWND_TABIMAGE, 0, 260);   // no buffer: nothing written, nothing fails

    // The bar from the table: labels, the check button, and the bar over the top 24 pixels.
    HWND bar = wnd.bar.m_hWnd;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0), 2);
    EXPECT_EQ(ButtonText(bar, 601), "Проложить");
    EXPECT_EQ(ButtonText(bar, 602), "Удалить");
    EXPECT_TRUE(ButtonStyle(bar, 601) & BTNS_CHECK);
    EXPECT_FALSE(ButtonStyle(bar, 602) & BTNS_CHECK);
    // The resize reaches OnSize before the call returns, so the places can be read right after it.
    SetWindowPos(w, 0, 0, 0, 320, 200, SWP_NOZORDER | SWP_NOMOVE);
    RECT client;
    // Widths and the lower edge are compared with the client area and not with 320 by 200, so a
    // border would not upset the checks.
    GetClientRect(w, &client);
    RECT b = ChildRect(w, bar), c = ChildRect(w, wnd.content);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.bottom - b.top, plugkit::ToolBarMain::kHeight);
    EXPECT_EQ(b.right - b.left, client.right);
    EXPECT_EQ(c.top, plugkit::ToolBarMain::kHeight);
    EXPECT_EQ(c.bottom, client.bottom);
    EXPECT_EQ(c.right - c.left, client.right);

    // Another set of buttons replaces the first.
    wnd.bar.RemoveButtons();
    EXPECT_EQ(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0), 0);
    // Starts at the second entry and passes the count 1, since a pointer no longer carries the
    // table's length.
    wnd.bar.AddButtons("C:\\plug", kButtons + 1, 1);
    EXPECT_EQ(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0), 1);
    EXPECT_EQ(ButtonText(bar, 602), "Удалить");
    DestroyWindow(w);
}
