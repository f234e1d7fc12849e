// The plug-in windows' tool bar: its own painting from the start and the check buttons used as
// mode switches, on a real common control.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "ToolBarMain.h"
#include "support.h"

namespace {

HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// ParentProc gets no object, so the running test lends it these three pointers. While they are
// null, commands are left to the default handling.
std::vector<WPARAM>* g_commands = nullptr;
plugkit::ToolBarMain* g_bar = nullptr;
std::vector<int>* g_checkedAtCommand = nullptr;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_COMMAND && g_commands) {
        g_commands->push_back(wp);
        // Read inside the handler, because the state at the moment the command arrives is what
        // matters, not the state after the click.
        if (g_bar && g_checkedAtCommand)
            g_checkedAtCommand->push_back(g_bar->IsChecked(LOWORD(wp)));
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Makes the base class's DrawInMem public, so that a test can read the painted pixels.
class Bar : public plugkit::ToolBarMain {
public:
    using KToolBar::DrawInMem;
};

class ToolBarMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = Exe();
        wc.lpszClassName = "PlugkitToolBarTestParent";
        // The class stays registered for the life of the process. In later tests this call fails
        // without harm and the window uses the first registration.
        RegisterClassA(&wc);
        parent_ = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 40, 40, 300, 40, nullptr, nullptr,
                                  Exe(), nullptr);
        ASSERT_NE(parent_, nullptr);
        g_commands = &commands_;
        g_checkedAtCommand = &checked_;
        g_bar = &bar_;
    }
    void TearDown() override
    {
        // The pointers are cleared before the window goes, so messages sent during its destruction
        // do not reach the vectors.
        g_commands = nullptr;
        g_checkedAtCommand = nullptr;
        g_bar = nullptr;
        DestroyWindow(parent_);
    }
    RECT ItemRect(int i)
    {
        RECT r = {};
        SendMessageA(bar_.m_hWnd, TB_GETITEMRECT, (WPARAM)i, (LPARAM)&r);
        return r;
    }

    HWND parent_ = nullptr;
    std::vector<WPARAM> commands_;
    std::vector<int> checked_;
    Bar bar_;
};

TEST_F(ToolBarMainTest, BeforeItsWindowNothingIsCheckedOrDrawn)
{
    EXPECT_EQ(bar_.SetCheck(501, 1), 0);
    EXPECT_EQ(bar_.IsChecked(501), 0);
    EXPECT_EQ(bar_.ownerDraw, 0);
}

TEST_F(ToolBarMainTest, CheckButtonsShowTheirModeAtOnce)
{
    ASSERT_TRUE(bar_.Create(Exe(), parent_, KTOOLBAR_STYLE));
    EXPECT_EQ(bar_.ownerDraw, 1) << "painted by itself from its creation";
    bar_.AddButton(501, BTNS_CHECK, TBSTATE_ENABLED, 0, -1, (char*)"Создать", 0);
    bar_.AddButton(502, BTNS_CHECK, TBSTATE_ENABLED, 0, -1, (char*)"Изменить", 0);
    UpdateWindow(bar_.m_hWnd);
    // The rows run in order, and each starts from the state the last one left. 0x10000 has zero
    // low bits, so 502 stays off; 7 is merely non-zero and counts as checked.
    struct Row {
        unsigned id;
        int state;
        int want501, want502;
    } rows[] = {
        {501, 1, 1, 0}, {502, 0x10000, 1, 0},  // only the low 16 bits count
        {502, 7, 1, 1},  {501, 0, 0, 1},       {502, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << " state " << r.state);
        // Empties the update region, so that what is found after SetCheck can only come from that
        // call.
        ValidateRect(bar_.m_hWnd, nullptr);
        EXPECT_NE(bar_.SetCheck(r.id, r.state), 0);
        RECT dirty;
        EXPECT_TRUE(GetUpdateRect(bar_.m_hWnd, &dirty, FALSE)) << "redrawn at once";
        EXPECT_EQ(bar_.IsChecked(501), r.want501);
        EXPECT_EQ(bar_.IsChecked(502), r.want502);
        HBITMAP bmp = nullptr;
        HDC dc = bar_.DrawInMem(bmp);
        ASSERT_NE(dc, nullptr);
        for (int i = 0; i < 2; ++i) {
            RECT item = ItemRect(i);
            bool on = i == 0 ? r.want501 : r.want502;
            // A COLORREF is 0xBBGGRR, so 0xFADCDC is red 220, green 220, blue 250, the checked
            // colour; unchecked is an even grey. The point lies two pixels in from the button's
            // corner.
            EXPECT_EQ(GetPixel(dc, item.left + 2, item.top + 2) & 0xFFFFFF, on ? 0xFADCDCu : 0xD2D2D2u) << "button " << i;
        }
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    // An id that no button has reads as unchecked.
    EXPECT_EQ(bar_.IsChecked(777), 0);
}

// A click toggles the button before its command arrives: the handler reads the new state.
TEST_F(ToolBarMainTest, AClickHasToggledTheButtonWhenItsCommandArrives)
{
    ASSERT_TRUE(bar_.Create(Exe(), parent_, KTOOLBAR_STYLE));
    bar_.AddButton(501, BTNS_CHECK, TBSTATE_ENABLED, 0, -1, (char*)"Создать", 0);
    RECT r = ItemRect(0);
    // The middle of the button, so that its edges and spacing play no part.
    LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    for (int click = 0; click < 2; ++click) {
        SendMessageA(bar_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(bar_.m_hWnd, WM_LBUTTONUP, 0, at);
        tolvatest::PumpMessages();
    }
    ASSERT_EQ(commands_.size(), 2u);
    EXPECT_EQ(LOWORD(commands_[0]), 501);
    // The first click reports 1 and the second 0, each read while its command was being handled.
    EXPECT_EQ(checked_, (std::vector<int>{1, 0}));
}

}  // namespace
