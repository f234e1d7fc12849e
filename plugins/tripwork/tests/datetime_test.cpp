// The task dialogs' date picker: the enabled flag that a command notification of code 1 flips,
// and no menu on the right button.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include "TaskDialogs.h"
#include "support.h"

namespace {

struct PickerWindow {
    PickerWindow()
    {
        // The date picker class must be registered through the common controls first, or creating
        // a DATETIMEPICK_CLASSA window fails.
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_DATE_CLASSES};
        InitCommonControlsEx(&icc);
        parent = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, 0, 0, 0, 0);
        picker = CreateWindowExA(0, DATETIMEPICK_CLASSA, "", WS_CHILD | WS_VISIBLE, 10, 10, 160, 24, parent,
                                 (HMENU)1006, 0, 0);
    }
    // Destroying the parent destroys the child picker with it.
    ~PickerWindow() { DestroyWindow(parent); }
    HWND parent, picker;
};

// A menu of this thread on the screen.
bool MenuShown()
{
    // #32768 is the system's window class for menus. The search covers the whole desktop, so the
    // thread check keeps another program's open menu from counting.
    HWND menu = FindWindowA("#32768", 0);
    return menu && IsWindowVisible(menu) && GetWindowThreadProcessId(menu, 0) == GetCurrentThreadId();
}

TEST(TaskDatePicker, CodeOneFlipsTheEnabledFlagAndTheRightButtonOpensNoMenu)
{
    PickerWindow w;
    ASSERT_NE(w.picker, nullptr);
    DataTimeCtrl ctl;
    ASSERT_EQ(ctl.Attach(w.picker), 1);
    EXPECT_EQ(ctl.enabled, 1);
    // The cases share one control, so each starts from the flag the last one left: code 1 turns 1
    // to 0, code 0 keeps 0, the next 1 restores 1. BN_CLICKED is 0 as well, so an ordinary click
    // notification must not flip it.
    struct Case {
        WORD code;
        int after;
    } cases[] = {{1, 0}, {0, 0}, {1, 1}, {2, 1}, {BN_CLICKED, 1}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SendMessageA(w.picker, WM_COMMAND, MAKEWPARAM(0, c.code), 0);
        EXPECT_EQ(ctl.enabled, c.after);
    }
    SendMessageA(w.picker, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 10));
    SendMessageA(w.picker, WM_RBUTTONUP, 0, MAKELPARAM(20, 10));
    tolvatest::PumpMessages();
    EXPECT_FALSE(MenuShown());
    EXPECT_EQ(ctl.enabled, 0) << "the right button leaves the flag";
    EXPECT_TRUE(IsWindow(w.picker));
}

}  // namespace
