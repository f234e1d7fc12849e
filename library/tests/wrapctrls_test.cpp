// The custom-look wrapping of dialog controls: which controls are wrapped by which kind, that a
// control is never wrapped twice, and that releasing the wrappers gives every control back.
#include "kdialog.h"
#include "kwrapctrls.h"
#include "kwndctrl.h"
#include "wnd_support.h"
#include "zorb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A dialog object used only for its wrappers array and its release.
class WrapDialog : public KDialog {
public:
    void Release() { AtchClsDetach(); }
};

// One row of the table: how to create the control, and the kind KDlgWrapKind must report for it,
// where 0 means that it is not wrapped.
struct Control {
    const char* name;
    const char* cls;
    DWORD style;
    int kind;
};

TEST(WrapCtrls, ClassifiesWrapsOnceAndReleases)
{
    ZorbStartServices();
    // The order matters: the first row is the push button that the test later attaches to a
    // wrapper of its own. The same button without WS_TABSTOP expects 0, so the tab stop takes part
    // in the choice.
    const std::vector<Control> controls = {
        {"push button", "Button", BS_PUSHBUTTON | WS_TABSTOP, KWRAP_BUTTON},
        {"default push button", "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, KWRAP_BUTTON},
        {"check box", "Button", BS_CHECKBOX | WS_TABSTOP, KWRAP_BUTTON},
        {"auto check box", "Button", BS_AUTOCHECKBOX | WS_TABSTOP, KWRAP_BUTTON},
        {"user button", "Button", BS_USERBUTTON | WS_TABSTOP, KWRAP_BUTTON},
        {"push box", "Button", BS_PUSHBOX | WS_TABSTOP, KWRAP_BUTTON},
        {"push button without tab stop", "Button", BS_PUSHBUTTON, 0},
        {"radio button", "Button", BS_RADIOBUTTON | WS_TABSTOP, 0},
        {"auto radio button", "Button", BS_AUTORADIOBUTTON | WS_TABSTOP, 0},
        {"three-state box", "Button", BS_3STATE | WS_TABSTOP, 0},
        {"auto three-state box", "Button", BS_AUTO3STATE | WS_TABSTOP, 0},
        {"group box", "Button", BS_GROUPBOX | WS_TABSTOP, 0},
        {"owner-drawn button", "Button", BS_OWNERDRAW | WS_TABSTOP, 0},
        {"split button", "Button", 0x0C | WS_TABSTOP, 0},
        {"command link", "Button", 0x0E | WS_TABSTOP, 0},
        {"edit", "edit", ES_AUTOHSCROLL, KWRAP_EDIT},
        {"combo box", "COMBOBOX", CBS_DROPDOWNLIST, KWRAP_COMBO},
        {"list view", "SysListView32", LVS_REPORT, KWRAP_LIST},
        {"tree view", "SysTreeView32", 0, KWRAP_TREE},
        {"static", "Static", 0, 0},
        {"list box", "ListBox", 0, 0},
    };
    HWND host = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, host);
    std::vector<HWND> windows;
    for (const Control& c : controls) {
        HWND w = CreateWindowA(c.cls, "x", WS_CHILD | WS_VISIBLE | c.style, 0, 0, 80, 20, host,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, w) << c.name;
        windows.push_back(w);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.kind, KDlgWrapKind(w));
    }

    WrapDialog dlg;
    // Without the custom look nothing is wrapped.
    for (HWND w : windows)
        EXPECT_EQ(1, KDlgWrapChild(&dlg.m_Wrappers, w, 0));
    // The calls above returned 1 although nothing was stored, so the return value does not tell
    // whether a control was wrapped.
    EXPECT_EQ(0u, dlg.m_Wrappers.GetCount());

    // One control wrapped by the dialog itself beforehand is left alone.
    KWndCtrl own;
    ASSERT_EQ(1, own.Attach(windows[0]));
    // Ten rows have a kind, six buttons and four other controls; leaving out the one attached to
    // own makes 9.
    int expected = 0;
    for (size_t i = 0; i < windows.size(); i++)
        expected += controls[i].kind != 0 && i != 0;
    // The second round meets controls that are already wrapped and must add no records.
    for (int round = 0; round < 2; round++)
        for (HWND w : windows)
            EXPECT_EQ(1, KDlgWrapChild(&dlg.m_Wrappers, w, 1));
    ASSERT_EQ((unsigned long)expected, dlg.m_Wrappers.GetCount()) << "each control at most once";
    for (unsigned long i = 0; i < dlg.m_Wrappers.GetCount(); i++) {
        KDlgWrapper* rec = (KDlgWrapper*)dlg.m_Wrappers.GetStruct(i);
        KWndCtrl* wrapper = (KWndCtrl*)rec->pWnd;
        ASSERT_NE(nullptr, wrapper);
        // Finds the table row by window handle, so the check does not depend on the order of the
        // records. A wrapper holding some other window runs the index to the end and fails the
        // assertion below.
        size_t at = 0;
        while (at < windows.size() && windows[at] != wrapper->m_hWnd)
            at++;
        ASSERT_LT(at, windows.size());
        SCOPED_TRACE(controls[at].name);
        EXPECT_EQ(controls[at].kind, rec->kind);
        // The control itself answers this message with non-zero while a wrapper is attached; after
        // the release the same question must give 0.
        EXPECT_NE(0, SendMessageA(windows[at], KWM_GETATTACHED, 0, 0));
    }
    EXPECT_EQ(windows[0], own.m_hWnd);

    dlg.Release();
    EXPECT_EQ(0u, dlg.m_Wrappers.GetCount());
    // Starts at 1 because the first button still belongs to own, which the dialog's release must
    // not touch.
    for (size_t i = 1; i < windows.size(); i++)
        EXPECT_EQ(0, SendMessageA(windows[i], KWM_GETATTACHED, 0, 0)) << controls[i].name;
    // A released list wrapper leaves the list view its header.
    for (size_t i = 0; i < windows.size(); i++)
        if (controls[i].kind == KWRAP_LIST) {
            // The header is a separate child window of the list view, so it is checked both for
            // being alive and for having no wrapper left.
            HWND header = (HWND)SendMessageA(windows[i], LVM_GETHEADER, 0, 0);
            EXPECT_TRUE(header && IsWindow(header));
            EXPECT_EQ(0, SendMessageA(header, KWM_GETATTACHED, 0, 0));
        }
    // Own lets go of its button while the button still exists; destroying the host then removes
    // all the controls.
    own.Detach();
    DestroyWindow(host);
}

}  // namespace
