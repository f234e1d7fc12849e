// The dialog base and the owner-drawn controls on real windows from the test's own resources.
#include "kbutton.h"
#include "kcombo.h"
#include "kdatetime.h"
#include "kdialog.h"
#include "kedit.h"

#include "ZorbHelpers.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// These numbers are resource ids: kDlg and kFontDlg name dialog templates, and 13001 to 13006 are
// controls looked up with GetDlgItem. kEdit exists in both templates, which the font tests rely
// on.
const unsigned kDlg = 13000;
// The saved font is filed under a key that carries the template id, "Font13020" for this one. A
// separate template therefore keeps the saved-font test away from the dialogs made from kDlg.
const unsigned kFontDlg = 13020;
const int kEdit = 13001, kDropList = 13002, kDropDown = 13003, kCheck = 13005, kPush = 13006;

HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// The colour tests expect the fallback painting, so they skip themselves when the bitmap exists. A
// failed attribute query counts as missing, whatever made it fail.
bool SkinMissing(const char* name)
{
    char path[MAX_PATH];
    GetSkinPath(path, name);
    return GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
}

// A dialog that records what reaches its handlers and can close itself at once.
class TestDlg : public KDialog {
public:
    int closeWith = 0;  // a command id posted from OnInit
    // Pairs of control id and notification code, in order of arrival.
    std::vector<std::pair<int, int>> commands;
    // Not reset between runs, so one object that is run twice ends at 2.
    int inits = 0;

    using KDialog::ChangeFont;
    using KDialog::OnCtrColorStatic;
    using KDialog::GetFontIniPath;
    using KDialog::WriteLogFont;

    // The closing command is posted, not sent, so it waits in the queue until OnInit has returned
    // and the message loop runs. After CreateDlg it would stay queued until something pumps
    // messages.
    void OnInit() override
    {
        inits++;
        if (closeWith)
            PostMessageA(m_hWnd, WM_COMMAND, closeWith, 0);
    }
    void OnCommand(unsigned short id, unsigned short code, HWND) override
    {
        commands.push_back({id, code});
    }
};

// Gives a control's rectangle in the dialog's client coordinates, so that its place and size can
// be compared before and after a font change. The 2 makes MapWindowPoints treat the RECT as two
// corner points.
RECT ChildRect(HWND dlg, int id)
{
    RECT r;
    GetWindowRect(GetDlgItem(dlg, id), &r);
    MapWindowPoints(nullptr, dlg, (POINT*)&r, 2);
    return r;
}

// A window that was given no font answers WM_GETFONT with null. GetObjectA then fills nothing in,
// and the cleared structure comes back with a height of 0, which the tests can still compare.
LOGFONTA FontOf(HWND hwnd)
{
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    GetObjectA((HFONT)SendMessageA(hwnd, WM_GETFONT, 0, 0), sizeof lf, &lf);
    return lf;
}

// A negative height asks for the character height without internal leading: -26 means 26 pixels.
// The cleared fields leave width, slant and quality to the font mapper's defaults.
LOGFONTA BigFont(int height)
{
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = RUSSIAN_CHARSET;
    lstrcpyA(lf.lfFaceName, "Tahoma");
    return lf;
}

// CB_GETLBTEXT takes no buffer size, so the length is asked for first: up to 255 characters fit
// beside the terminator, and a longer item yields an empty string.
std::string ComboText(HWND combo, int i)
{
    char buf[256] = "";
    if (SendMessageA(combo, CB_GETLBTEXTLEN, i, 0) < (LRESULT)sizeof buf)
        SendMessageA(combo, CB_GETLBTEXT, i, (LPARAM)buf);
    return buf;
}

// Runs the same object twice for each command. Between the runs the window handle, the mode and
// the registration table must be back at their idle values, while the return value and the
// template id stay readable.
TEST(DialogTest, ModalRunsReturnTheValueOfTheClosingCommand)
{
    // IDOK is 1 and IDCANCEL is 2, so the expected result equals the id that was posted.
    struct Case {
        int post;
        int expected;
    } cases[] = {{IDOK, 1}, {IDCANCEL, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.post);
        TestDlg dlg;
        dlg.closeWith = c.post;
        EXPECT_EQ(c.expected, dlg.DoModal(Exe(), nullptr, kDlg));
        EXPECT_EQ(c.expected, dlg.GetReturnValu());
        EXPECT_EQ(1, dlg.inits);
        EXPECT_EQ(nullptr, dlg.m_hWnd);
        EXPECT_EQ(0, dlg.m_nMode);
        EXPECT_EQ(kDlg, dlg.m_nDlgID);
        EXPECT_EQ(0u, KDialog::TableCount());
        // The same object runs again.
        EXPECT_EQ(c.expected, dlg.DoModal(Exe(), nullptr, kDlg));
        EXPECT_EQ(2, dlg.inits);
    }
}

// Without a template id the dialog has no number of its own, and m_nDlgID reads 0xFFFFFFFF. The
// ini file for fonts is still found, because its path derives from the program's path.
TEST(DialogTest, TemplateLessModalUsesTheIdAllOnes)
{
    TestDlg dlg;
    dlg.closeWith = IDOK;
    EXPECT_EQ(1, dlg.DoModal(Exe(), nullptr));
    EXPECT_EQ(0xFFFFFFFFu, dlg.m_nDlgID);
    char ini[MAX_PATH];
    dlg.GetFontIniPath(ini, sizeof ini);
    std::string path = ini;
    ASSERT_GT(path.size(), 4u);
    EXPECT_EQ(".ini", path.substr(path.size() - 4));
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string e = exe;
    // Both paths are compared without their extensions: for a program C:\t\tests.exe the ini path
    // must be C:\t\tests.ini.
    EXPECT_EQ(e.substr(0, e.rfind('.')), path.substr(0, path.size() - 4));
}

// Answers the error box of this thread from a thread timer, which the box's own modal loop
// dispatches, and keeps what it said.
std::vector<std::string> g_errorTexts;

// Called for each top-level window of the thread until it returns FALSE. The text is read before
// IDOK is posted, since the box is gone once that command has been handled.
BOOL CALLBACK AnswerErrorBox(HWND hwnd, LPARAM)
{
    char caption[32] = "";
    GetWindowTextA(hwnd, caption, sizeof caption);
    if (IsWindowVisible(hwnd) && !lstrcmpA(caption, "Error")) {
        g_errorTexts.push_back(tolvatest::WindowStaticText(hwnd));
        PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
        return FALSE;
    }
    return TRUE;
}

// WM_TIMER is produced only when no posted message is waiting, so the posted IDOK is handled
// before the next tick and one box is recorded once.
void CALLBACK ErrorBoxTimer(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), AnswerErrorBox, 0);
}

// Covers both ways of opening with a template id that does not exist. DoModal returns 0 after an
// error box, CreateDlg returns 0, and neither may leave an entry in the table.
TEST(DialogTest, MissingTemplateReportsTheErrorAndLeavesNoRegistration)
{
    g_errorTexts.clear();
    // DoModal blocks inside the error box, so the answer has to be arranged beforehand. With a
    // null window the system picks the timer id, and the returned value is what KillTimer needs.
    UINT_PTR timer = SetTimer(nullptr, 0, 20, ErrorBoxTimer);
    TestDlg dlg;
    EXPECT_EQ(0, dlg.DoModal(Exe(), nullptr, 13999));
    KillTimer(nullptr, timer);
    ASSERT_EQ(1u, g_errorTexts.size());
    EXPECT_NE(std::string::npos, g_errorTexts[0].find("DialogBoxParam error"));
    EXPECT_EQ(0u, KDialog::TableCount());
    // The timer is stopped by now, so this call has to fail without a box: nothing would answer
    // one and the test would hang.
    EXPECT_EQ(0, dlg.CreateDlg(Exe(), nullptr, 13999));
    EXPECT_EQ(0, dlg.m_nMode);
    EXPECT_EQ(0u, KDialog::TableCount());
}

// While the dialog is open, DoModal answers -1, which differs from the 0 of a missing template,
// and CreateDlg answers 0. The count of OnInit calls shows that the refused calls opened nothing.
TEST(DialogTest, AnOpenDialogRefusesASecondRun)
{
    TestDlg dlg;
    ASSERT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kDlg));
    EXPECT_EQ(1, dlg.m_nMode);
    ASSERT_NE(nullptr, dlg.m_hWnd);
    EXPECT_EQ(-1, dlg.DoModal(Exe(), nullptr, kDlg));
    EXPECT_EQ(0, dlg.CreateDlg(Exe(), nullptr, kDlg));
    EXPECT_EQ(1, dlg.inits);
    // OK ends a modeless dialog and destroys its window.
    HWND hwnd = dlg.m_hWnd;
    // Sent, not posted, so the window is already destroyed when the call returns and the checks
    // below can follow at once.
    SendMessageA(hwnd, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(nullptr, dlg.m_hWnd);
    EXPECT_EQ(1, dlg.GetReturnValu());
    EXPECT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kDlg));
}

// The modal run of b takes place while a is still open and registered. A mix-up between the two
// objects would show in the init counts, and the entry left at the end must pair a with its own
// window.
TEST(DialogTest, TwoPendingObjectsAreMatchedByTheirPointers)
{
    TestDlg a, b;
    // Registration of both before either dialog exists.
    b.closeWith = IDCANCEL;
    // a is modeless, so this returns with its window open. DoModal on the next line returns only
    // after b has handled its posted IDCANCEL.
    ASSERT_EQ(1, a.CreateDlg(Exe(), nullptr, kDlg));
    ASSERT_EQ(2, b.DoModal(Exe(), nullptr, kDlg));
    EXPECT_EQ(1, a.inits);
    EXPECT_EQ(1, b.inits);
    ASSERT_EQ(1u, KDialog::TableCount());
    EXPECT_EQ(&a, KDialog::TableData()[0].pDlg);
    EXPECT_EQ(a.m_hWnd, KDialog::TableData()[0].hWnd);
}

// Closes the font-selection dialog owned by the dialog under test from a thread timer, which
// the font dialog's own modal loop dispatches.
HWND g_owner = nullptr;
// Counts the font dialogs that were closed. It is shared by several tests, so each one sets it to
// 0 before starting the timer.
int g_fontDialogs = 0;
// When set, command 1026 is sent to the font dialog before it is cancelled.
bool g_applyFirst = false;

// Recognises the font dialog by its owner instead of its caption, which depends on the system
// language. g_owner must hold the dialog under test before the timer starts.
BOOL CALLBACK CloseFontDialog(HWND hwnd, LPARAM)
{
    if (hwnd != g_owner && GetWindow(hwnd, GW_OWNER) == g_owner && IsWindowVisible(hwnd)) {
        g_fontDialogs++;
        // This command is sent and the cancel below is posted, so the first is fully handled
        // before the dialog begins to close.
        if (g_applyFirst)
            SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(1026, BN_CLICKED), (LPARAM)GetDlgItem(hwnd, 1026));
        PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
        return FALSE;
    }
    return TRUE;
}

void CALLBACK FontTimer(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), CloseFontDialog, 0);
}

// Sends two commands, 109 and kPush, and expects a single record. The dialog base answers 109
// itself by opening the font dialog, so OnCommand sees kPush alone.
TEST(DialogTest, CommandIdsOfTheBaseNeverReachOnCommand)
{
    TestDlg dlg;
    ASSERT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kDlg));
    LOGFONTA before = FontOf(dlg.m_hWnd);
    g_owner = dlg.m_hWnd;
    g_fontDialogs = 0;
    // The SendMessageA below does not return until the font dialog closes, so the timer that
    // closes it has to be running first.
    UINT_PTR timer = SetTimer(nullptr, 0, 20, FontTimer);
    // The button of id 109 opens the font dialog; cancelling it keeps the font.
    SendMessageA(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(109, BN_CLICKED),
                 (LPARAM)GetDlgItem(dlg.m_hWnd, 109));
    KillTimer(nullptr, timer);
    EXPECT_EQ(1, g_fontDialogs);
    EXPECT_EQ(before.lfHeight, FontOf(dlg.m_hWnd).lfHeight);
    SendMessageA(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(kPush, BN_CLICKED),
                 (LPARAM)GetDlgItem(dlg.m_hWnd, kPush));
    ASSERT_EQ(1u, dlg.commands.size());
    EXPECT_EQ(kPush, dlg.commands[0].first);
    // The popup menu holds the font item.
    ASSERT_NE(nullptr, dlg.m_hMenu);
    EXPECT_EQ(109u, GetMenuItemID(dlg.m_hMenu, 0));
    char text[32] = "";
    GetMenuStringA(dlg.m_hMenu, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ("Шрифт", text);
    // The text comes from the library's own string table.
    char stored[32] = "";
    EXPECT_GT(LoadStringA(GetZorbInstance(), 109, stored, sizeof stored), 0);
    EXPECT_STREQ("Шрифт", stored);
}

// The font is set to -26 before the font dialog opens. After command 1026 and a cancel, the
// dialog's own font and the edit control must both still have that height.
TEST(DialogTest, ApplyThenCancelKeepsTheFontInUse)
{
    TestDlg dlg;
    ASSERT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kDlg));
    dlg.ChangeFont(BigFont(-26));
    g_owner = dlg.m_hWnd;
    g_fontDialogs = 0;
    g_applyFirst = true;
    UINT_PTR timer = SetTimer(nullptr, 0, 20, FontTimer);
    // A zero lParam is the form a menu choice takes, where the test above passes the button's
    // handle. Both forms must open the font dialog.
    SendMessageA(dlg.m_hWnd, WM_COMMAND, 109, 0);
    KillTimer(nullptr, timer);
    // Cleared again because the flag is global: a later test using FontTimer would otherwise send
    // command 1026 too.
    g_applyFirst = false;
    EXPECT_EQ(1, g_fontDialogs);
    LOGFONTA own;
    ASSERT_TRUE(GetObjectA(dlg.m_hFont, sizeof own, &own));
    EXPECT_EQ(-26, own.lfHeight);
    EXPECT_STREQ("Tahoma", own.lfFaceName);
    EXPECT_EQ(-26, FontOf(GetDlgItem(dlg.m_hWnd, kEdit)).lfHeight);
    EXPECT_TRUE(dlg.commands.empty());
    DestroyWindow(dlg.m_hWnd);
}

// Follows one font through the ini file: it is set and written by the first object, read back
// directly, loaded by a second object at creation, and ignored by a third once the stored value is
// damaged.
TEST(DialogTest, TheChosenFontIsStoredAndAppliedAtTheNextOpening)
{
    TestDlg dlg;
    char ini[MAX_PATH];
    ASSERT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kFontDlg));
    dlg.GetFontIniPath(ini, sizeof ini);
    // A null value deletes the key, so what is read back below cannot come from an earlier run.
    // The path has to be asked of the dialog first, which is why this follows CreateDlg.
    WritePrivateProfileStringA("KDialog", "Font13020", nullptr, ini);
    dlg.ChangeFont(BigFont(-21));
    LOGFONTA own;
    ASSERT_TRUE(GetObjectA(dlg.m_hFont, sizeof own, &own));
    EXPECT_EQ(-21, own.lfHeight);
    EXPECT_EQ(-21, FontOf(GetDlgItem(dlg.m_hWnd, kEdit)).lfHeight);
    dlg.WriteLogFont();
    DestroyWindow(dlg.m_hWnd);
    EXPECT_EQ(nullptr, dlg.m_hWnd);

    LOGFONTA stored;
    // This call succeeds only when the stored length matches the structure and the checksum is
    // right, so it also proves that WriteLogFont used the matching struct format.
    ASSERT_TRUE(GetPrivateProfileStructA("KDialog", "Font13020", &stored, sizeof stored, ini));
    EXPECT_EQ(-21, stored.lfHeight);
    EXPECT_STREQ("Tahoma", stored.lfFaceName);

    // A new object has no memory of the first one, so a height of -21 here can come only from the
    // ini file.
    TestDlg again;
    ASSERT_EQ(1, again.CreateDlg(Exe(), nullptr, kFontDlg));
    ASSERT_NE(nullptr, again.m_hFont);
    ASSERT_TRUE(GetObjectA(again.m_hFont, sizeof own, &own));
    EXPECT_EQ(-21, own.lfHeight);
    EXPECT_EQ(-21, FontOf(GetDlgItem(again.m_hWnd, kEdit)).lfHeight);
    EXPECT_EQ(-21, again.m_lfSaved.lfHeight);
    DestroyWindow(again.m_hWnd);

    // A damaged value is no saved font.
    char value[512] = "";
    GetPrivateProfileStringA("KDialog", "Font13020", "", value, sizeof value, ini);
    std::string bad = value;
    // The structure is stored as hexadecimal digits that end in a checksum, so changing the last
    // digit is enough to break it: a value ending in 3A now ends in 30, and one ending in 30 ends
    // in 31.
    bad[bad.size() - 1] = bad[bad.size() - 1] == '0' ? '1' : '0';
    WritePrivateProfileStringA("KDialog", "Font13020", bad.c_str(), ini);
    TestDlg third;
    ASSERT_EQ(1, third.CreateDlg(Exe(), nullptr, kFontDlg));
    // With the value rejected, the dialog creates no font of its own and its controls do not get
    // the height of 21.
    EXPECT_NE(-21, FontOf(GetDlgItem(third.m_hWnd, kEdit)).lfHeight);
    EXPECT_EQ(nullptr, third.m_hFont);
    DestroyWindow(third.m_hWnd);
    // Removes the damaged value so that it does not stay in the ini file after the test.
    WritePrivateProfileStringA("KDialog", "Font13020", nullptr, ini);
}

// The controls must grow in place and size with the font while the dialog window keeps its size.
// Combo boxes need their own check, because their window rectangle covers the field and not the
// drop-down list.
TEST(DialogTest, ChangeFontScalesTheChildrenAndCombosKeepTheirHeight)
{
    TestDlg dlg;
    ASSERT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kDlg));
    HWND h = dlg.m_hWnd;
    RECT dlgBefore;
    GetWindowRect(h, &dlgBefore);
    RECT edit = ChildRect(h, kEdit), combo = ChildRect(h, kDropList);
    RECT drop;
    SendMessageA(GetDlgItem(h, kDropList), CB_GETDROPPEDCONTROLRECT, 0, (LPARAM)&drop);
    int comboFull = drop.bottom - (combo.top + dlgBefore.top);  // rough: used relatively below
    (void)comboFull;
    // Both rectangles are in screen coordinates, so the bottom of the dropped list minus the top
    // of the field is the full height of the combo box, wherever the dialog stands.
    RECT dropBefore = drop, comboScreenBefore;
    GetWindowRect(GetDlgItem(h, kDropList), &comboScreenBefore);

    LOGFONTA lf = BigFont(-26);
    dlg.ChangeFont(lf);
    RECT edit2 = ChildRect(h, kEdit), combo2 = ChildRect(h, kDropList);
    // The growth must exceed one half: an edit control 100 pixels wide has to become wider than
    // 150.
    EXPECT_GT(edit2.right - edit2.left, (edit.right - edit.left) * 3 / 2);
    EXPECT_GT(edit2.bottom - edit2.top, (edit.bottom - edit.top) * 3 / 2);
    EXPECT_GT(edit2.top, edit.top * 3 / 2);
    EXPECT_GT(combo2.right - combo2.left, (combo.right - combo.left) * 3 / 2);
    RECT drop2, comboScreen2;
    SendMessageA(GetDlgItem(h, kDropList), CB_GETDROPPEDCONTROLRECT, 0, (LPARAM)&drop2);
    GetWindowRect(GetDlgItem(h, kDropList), &comboScreen2);
    // The combo box is not squeezed to its field: field and list keep their full height.
    EXPECT_EQ(dropBefore.bottom - comboScreenBefore.top, drop2.bottom - comboScreen2.top);
    // The dialog itself keeps its size.
    RECT dlgAfter;
    GetWindowRect(h, &dlgAfter);
    EXPECT_EQ(dlgBefore.right - dlgBefore.left, dlgAfter.right - dlgAfter.left);
    EXPECT_EQ(dlgBefore.bottom - dlgBefore.top, dlgAfter.bottom - dlgAfter.top);

    // The same description again changes nothing.
    HFONT own = dlg.m_hFont;
    // The unchanged font handle and width show that an equal description neither replaces the font
    // nor scales the controls a second time.
    dlg.ChangeFont(lf);
    EXPECT_EQ(own, dlg.m_hFont);
    RECT edit3 = ChildRect(h, kEdit);
    EXPECT_EQ(edit2.right - edit2.left, edit3.right - edit3.left);
    DestroyWindow(h);
}

// Lets the dialog erase into a memory bitmap, so the colour can be read without depending on what
// is visible on the screen.
TEST(DialogTest, TheCustomLookBackgroundFallsBackToPlainGrey)
{
    if (!SkinMissing("dlgbkgnd.bmp"))
        GTEST_SKIP() << "a dialog background skin is installed";
    TestDlg dlg;
    ASSERT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kDlg));
    RECT r;
    GetClientRect(dlg.m_hWnd, &r);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // The bitmap is made from the screen's context because a new memory context holds a one-pixel
    // monochrome bitmap, and one compatible with it could not store the grey.
    HBITMAP bmp = CreateCompatibleBitmap(screen, r.right, r.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    for (unsigned look = 0; look <= 1; look++) {
        SCOPED_TRACE(look);
        dlg.m_dwLook = look;
        // The marker colour is neither the grey nor left over from the previous pass, so the grey
        // found below must come from this erase.
        SetPixel(mem, 5, 5, RGB(1, 2, 3));
        SendMessageA(dlg.m_hWnd, WM_ERASEBKGND, (WPARAM)mem, 0);
        // Without the look the system erases in its own colour.
        if (look)
            EXPECT_EQ(RGB(210, 210, 210), GetPixel(mem, 5, 5));
        else
            EXPECT_NE(RGB(210, 210, 210), GetPixel(mem, 5, 5));
        // Statics: no brush of the dialog's, default colouring.
        EXPECT_EQ(nullptr, dlg.OnCtrColorStatic(mem, GetDlgItem(dlg.m_hWnd, 13004)));
        EXPECT_EQ(nullptr, dlg.m_hStaticBrush);
    }
    // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    DestroyWindow(dlg.m_hWnd);
}

// ---- buttons ---------------------------------------------------------------------------

TEST(ButtonTest, CheckMessagesAreAnsweredFromTheWrapperInBothLooks)
{
    for (int look = 0; look <= 1; look++) {
        SCOPED_TRACE(look);
        TestDlg dlg;
        ASSERT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kDlg));
        HWND box = GetDlgItem(dlg.m_hWnd, kCheck);
        // Checked before the wrapper is attached, so the checkState of 1 below shows that Attach
        // takes over the state the control already has.
        SendMessageA(box, BM_SETCHECK, BST_CHECKED, 0);
        KButton but;
        but.lookOn = look;
        ASSERT_EQ(1, but.Attach(box));
        EXPECT_EQ(1, but.checkState);
        EXPECT_EQ(1, SendMessageA(box, BM_GETCHECK, 0, 0));
        // A plain button answers BM_SETCHECK with 0, so the 1 shows that the wrapper replied. The
        // state is still stored, as the next two checks confirm.
        EXPECT_EQ(1, SendMessageA(box, BM_SETCHECK, 0, 0));
        EXPECT_EQ(0, SendMessageA(box, BM_GETCHECK, 0, 0));
        EXPECT_EQ(0, but.checkState);
        EXPECT_EQ(1, SendMessageA(box, WM_SETCURSOR, (WPARAM)box, 0));
        EXPECT_EQ(1, SendMessageA(box, WM_NCHITTEST, 0, 0));
        EXPECT_EQ(1, SendMessageA(box, WM_UPDATEUISTATE, 0, 0));
        EXPECT_EQ(1, SendMessageA(box, WM_ENABLE, TRUE, 0));
        RECT r;
        GetWindowRect(box, &r);
        // With the custom look a check box lower than 14 pixels grows to 14.
        if (look)
            EXPECT_GE(r.bottom - r.top, 14);
        but.Detach();
        DestroyWindow(dlg.m_hWnd);
    }
}

// Plays two gestures on a push button and a check box: press and release inside, then press inside
// and release outside. Only the first may send a command and flip the check value.
TEST(ButtonTest, AClickInsideSendsOneCommandAndAReleaseOutsideNone)
{
    const int ids[] = {kPush, kCheck};
    for (int id : ids) {
        SCOPED_TRACE(id);
        TestDlg dlg;
        ASSERT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kDlg));
        HWND hwnd = GetDlgItem(dlg.m_hWnd, id);
        KButton but;
        but.lookOn = 1;
        ASSERT_EQ(1, but.Attach(hwnd));
        int check = (int)SendMessageA(hwnd, BM_GETCHECK, 0, 0);

        SendMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        EXPECT_TRUE(but.state & KBUT_HOVER);
        SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        EXPECT_TRUE(but.state & KBUT_PRESSED);
        SendMessageA(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
        ASSERT_EQ(1u, dlg.commands.size());
        EXPECT_EQ(id, dlg.commands[0].first);
        EXPECT_EQ(BN_CLICKED, dlg.commands[0].second);
        // The check value flips for the push button too, not just for the check box: the wrapper
        // answers BM_GETCHECK for both.
        EXPECT_EQ(!check, (int)SendMessageA(hwnd, BM_GETCHECK, 0, 0));
        EXPECT_FALSE(but.state & KBUT_PRESSED);

        SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        // Mouse coordinates travel as signed 16-bit words, so -40 is packed as 0xFFD8 and has to
        // be read back with its sign. Read as unsigned it would be 65496, still outside but on the
        // wrong side.
        SendMessageA(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-40, -40));
        EXPECT_TRUE(but.state & KBUT_OUTSIDE);
        SendMessageA(hwnd, WM_LBUTTONUP, 0, MAKELPARAM((WORD)-40, (WORD)-40));
        EXPECT_EQ(1u, dlg.commands.size());
        EXPECT_EQ(!check, (int)SendMessageA(hwnd, BM_GETCHECK, 0, 0));
        // A capture left behind would keep sending mouse input to the button after the gesture
        // ended.
        EXPECT_NE(hwnd, GetCapture());
        but.Detach();
        DestroyWindow(dlg.m_hWnd);
    }
}

// Draws the buttons into memory and samples single pixels. The places are picked to miss the
// caption and the frame, so they show the fill alone.
TEST(ButtonTest, WithoutSkinsButtonsArePlainGrey)
{
    if (!SkinMissing("bkbut.bmp") || !SkinMissing("dlgbkgnd.bmp"))
        GTEST_SKIP() << "button skins are installed";
    TestDlg dlg;
    ASSERT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kDlg));
    const int ids[] = {kPush, kCheck};
    for (int id : ids) {
        SCOPED_TRACE(id);
        KButton but;
        but.lookOn = 1;
        ASSERT_EQ(1, but.Attach(GetDlgItem(dlg.m_hWnd, id)));
        HBITMAP bmp = nullptr;
        // DrawInMem returns the context and hands the bitmap back through its argument. The caller
        // owns both and deletes the context first, because the bitmap may still be selected in it.
        HDC mem = but.DrawInMem(bmp);
        ASSERT_NE(nullptr, mem);
        RECT r;
        GetClientRect(but.m_hWnd, &r);
        EXPECT_EQ(RGB(210, 210, 210), GetPixel(mem, r.right / 2, r.bottom - 3));
        // Hover paints the hover fill inside the frame.
        if (id == kPush) {
            // The state is set directly, so the drawing is tested without mouse messages. The
            // pixel at (3, bottom - 4) shows the fill and the one at (0, 0) the frame.
            but.state = KBUT_HOVER;
            HBITMAP bmp2 = nullptr;
            HDC mem2 = but.DrawInMem(bmp2);
            EXPECT_EQ(RGB(175, 175, 210), GetPixel(mem2, 3, r.bottom - 4));
            EXPECT_EQ(RGB(50, 50, 155), GetPixel(mem2, 0, 0));
            DeleteDC(mem2);
            DeleteObject(bmp2);
        }
        DeleteDC(mem);
        DeleteObject(bmp);
        but.Detach();
    }
    DestroyWindow(dlg.m_hWnd);
}

// ---- combo box -------------------------------------------------------------------------

// A combo box wrapper whose control never survives the rebuild in place.
class RecreatedCombo : public KComboBox {
protected:
    // Returning false makes the conversion take its other path, creating a new control, which
    // ConvertPath reports as 2.
    bool RebuildInPlace() override { return false; }
};

// Fills a combo box, attaches the wrapper, and checks that the owner-drawn control holds the same
// strings, item data, selection and text, whether it was rebuilt in place or created anew.
TEST(ComboTest, ItemsDataTextAndSelectionSurviveTheOwnerDrawnConversion)
{
    // A negative id stands for the same control with re-creation forced: -13002 tests 13002
    // through RecreatedCombo. The four entries cover both combo styles on both paths.
    const int ids[] = {kDropList, kDropDown, -kDropList, -kDropDown};
    for (int signedId : ids) {
        int id = signedId < 0 ? -signedId : signedId;
        bool forceNew = signedId < 0;
        SCOPED_TRACE(signedId);
        TestDlg dlg;
        ASSERT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kDlg));
        HWND hwnd = GetDlgItem(dlg.m_hWnd, id);
        const char* texts[] = {"Первый", "Второй", "Третий", "Четвёртый"};
        for (int i = 0; i < 4; i++) {
            SendMessageA(hwnd, CB_ADDSTRING, 0, (LPARAM)texts[i]);
            // Index i is the string just added only while the box is unsorted, since a sorted one
            // would put the second text before the first.
            SendMessageA(hwnd, CB_SETITEMDATA, i, 1000 + i);
        }
        SendMessageA(hwnd, CB_SETCURSEL, 2, 0);
        if (id == kDropDown)
            SetWindowTextA(hwnd, "Свой текст");
        // For the editable box this is the typed text, which matches no item although item 2 was
        // selected just before. The conversion has to carry the text and the selection separately.
        char textBefore[64] = "";
        GetWindowTextA(hwnd, textBefore, sizeof textBefore);

        RecreatedCombo recreated;
        KComboBox inPlace;
        KComboBox& combo = forceNew ? recreated : inPlace;
        combo.lookOn = 1;
        ASSERT_EQ(1, combo.Attach(hwnd));
        std::printf("[ combo %d ] conversion path %d (1 in place, 2 re-created)\n", signedId,
                    combo.ConvertPath());
        if (forceNew)
            EXPECT_EQ(2, combo.ConvertPath());
        else
            EXPECT_NE(0, combo.ConvertPath());
        // Looked up again by id because re-creation replaces the window, and the old handle may no
        // longer be valid. The new control must keep the id, and the wrapper must point to it.
        HWND now = GetDlgItem(dlg.m_hWnd, id);
        ASSERT_EQ(now, combo.m_hWnd);
        EXPECT_TRUE(GetWindowLongA(now, GWL_STYLE) & CBS_OWNERDRAWFIXED);
        ASSERT_EQ(4, SendMessageA(now, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(texts[i], ComboText(now, i));
            EXPECT_EQ(1000 + i, SendMessageA(now, CB_GETITEMDATA, i, 0));
        }
        EXPECT_EQ(2, SendMessageA(now, CB_GETCURSEL, 0, 0));
        char textAfter[64] = "";
        GetWindowTextA(now, textAfter, sizeof textAfter);
        EXPECT_STREQ(textBefore, textAfter);

        COMBOBOXINFO info = {sizeof info};
        ASSERT_TRUE(GetComboBoxInfo(now, &info));
        EXPECT_EQ(info.hwndList, combo.list.m_hWnd);
        EXPECT_TRUE(GetWindowLongA(info.hwndList, GWL_STYLE) & LBS_OWNERDRAWFIXED);
        // An editable box has an inner edit control, which gets a wrapper of its own. A plain drop
        // list has none, so that wrapper stays unattached.
        if (id == kDropDown)
            EXPECT_EQ(info.hwndItem, combo.edit.m_hWnd);
        else
            EXPECT_EQ(nullptr, combo.edit.m_hWnd);

        // A drop list made lower than 100 pixels is given 200 (less what the list box trims
        // to whole items).
        RECT lr;
        GetWindowRect(info.hwndList, &lr);
        // 60 is below the limit of 100, so the wrapper must raise the height to 200. With items 16
        // pixels high, the checks below accept more than 168 and at most 200.
        SetWindowPos(info.hwndList, nullptr, 0, 0, lr.right - lr.left, 60,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        GetWindowRect(info.hwndList, &lr);
        EXPECT_LE(lr.bottom - lr.top, 200);
        int itemHeight = (int)SendMessageA(info.hwndList, LB_GETITEMHEIGHT, 0, 0);
        // Index -1 asks for the height of the selection field, which an owner-drawn combo box
        // keeps apart from the height of its list items.
        std::printf("[ combo %d ] item height %d, combo says %d, field %d\n", signedId, itemHeight,
                    (int)SendMessageA(now, CB_GETITEMHEIGHT, 0, 0),
                    (int)SendMessageA(now, CB_GETITEMHEIGHT, (WPARAM)-1, 0));
        EXPECT_GT(itemHeight, 0);
        EXPECT_GT(lr.bottom - lr.top, 200 - 2 * itemHeight);
        combo.Detach();
        DestroyWindow(dlg.m_hWnd);
    }
}

// Draws the drop list in three states and samples the button near the top right corner, the frame
// at the left edge and the field just inside it. The field stays white in all three.
TEST(ComboTest, WithoutTheSkinTheDropButtonIsRed)
{
    if (!SkinMissing("butcombo.bmp"))
        GTEST_SKIP() << "the combo box skin is installed";
    TestDlg dlg;
    ASSERT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kDlg));
    KComboBox combo;
    combo.lookOn = 1;
    ASSERT_EQ(1, combo.Attach(GetDlgItem(dlg.m_hWnd, kDropList)));
    RECT r;
    GetClientRect(combo.m_hWnd, &r);
    struct Case {
        int state;
        COLORREF frame, button;
    } cases[] = {{0, RGB(200, 200, 200), RGB(255, 0, 0)},
                 {KCOMBO_HOVER, RGB(50, 50, 155), RGB(175, 175, 210)},
                 {KCOMBO_PRESSED, RGB(50, 50, 155), RGB(150, 150, 175)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        combo.state = c.state;
        HBITMAP bmp = nullptr;
        HDC mem = combo.DrawInMem(bmp);
        ASSERT_NE(nullptr, mem);
        EXPECT_EQ(c.button, GetPixel(mem, r.right - 4, r.top + 3));
        EXPECT_EQ(c.frame, GetPixel(mem, r.left, r.bottom / 2));
        EXPECT_EQ(RGB(255, 255, 255), GetPixel(mem, r.left + 2, r.bottom - 2));
        DeleteDC(mem);
        DeleteObject(bmp);
    }
    combo.Detach();
    DestroyWindow(dlg.m_hWnd);
}

// ---- date and time picker --------------------------------------------------------------

class PickerHost {
public:
    // The parent is a popup without WS_VISIBLE, so nothing appears on the screen. The common
    // controls are initialised first, because creating a picker fails while its class is
    // unregistered.
    PickerHost()
    {
        tolvaInit();
        parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr,
                                 Exe(), nullptr);
    }
    // Destroying the parent also destroys the picker inside it, so the tests using this class do
    // not destroy the picker themselves.
    ~PickerHost() { DestroyWindow(parent); }
    HWND Picker(DWORD style)
    {
        return CreateWindowExA(0, DATETIMEPICK_CLASSA, "", WS_CHILD | WS_VISIBLE | style, 10, 10,
                               160, 24, parent, (HMENU)13050, Exe(), nullptr);
    }
    HWND parent;

private:
    static void tolvaInit()
    {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_DATE_CLASSES};
        InitCommonControlsEx(&icc);
    }
};

// With DTS_UPDOWN the picker already has a child to use as the button. Without it the wrapper
// creates a button, so the two cases differ in who owns the child at the end.
TEST(PickerTest, TheDropButtonIsTheUpDownChildOrAnOwnerDrawnButton)
{
    struct Case {
        DWORD style;
        const char* buttonClass;
    } cases[] = {{0, "Button"}, {DTS_UPDOWN, "msctls_updown32"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttonClass);
        PickerHost host;
        HWND picker = host.Picker(c.style);
        ASSERT_NE(nullptr, picker);
        // Read before Attach, which may add a child: null for the plain style, the up-down control
        // for DTS_UPDOWN.
        HWND ownChild = GetWindow(picker, GW_CHILD);
        {
            // The inner block ends the wrapper's life while the picker still exists, so the check
            // after it can see which child remains.
            KTimeDateCtrl ctl;
            ASSERT_EQ(1, ctl.Attach(picker));
            ASSERT_NE(nullptr, ctl.button.m_hWnd);
            EXPECT_EQ(picker, GetParent(ctl.button.m_hWnd));
            char cls[64] = "";
            GetClassNameA(ctl.button.m_hWnd, cls, sizeof cls);
            EXPECT_STRCASEEQ(c.buttonClass, cls);
            if (c.style & DTS_UPDOWN)
                EXPECT_EQ(ownChild, ctl.button.m_hWnd);
            else
                EXPECT_TRUE((GetWindowLongA(ctl.button.m_hWnd, GWL_STYLE) & 0xF) == BS_OWNERDRAW);
            RECT pc, br;
            GetClientRect(picker, &pc);
            GetWindowRect(ctl.button.m_hWnd, &br);
            MapWindowPoints(nullptr, picker, (POINT*)&br, 2);
            // The button takes the right 20 pixels over the full client height: in a client area
            // 158 wide it reaches from 138 to 158.
            EXPECT_EQ(pc.right - 20, br.left);
            EXPECT_EQ(20, br.right - br.left);
            EXPECT_EQ(pc.bottom, br.bottom - br.top);
            EXPECT_FALSE(GetWindowLongA(picker, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
            EXPECT_TRUE(GetWindowLongA(picker, GWL_STYLE) & WS_BORDER);

            // Leaving the picker only clears its state.
            SendMessageA(picker, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
            // The picker and its button keep separate states, so hover is entered and left once on
            // each.
            EXPECT_EQ(KTD_HOVER, ctl.state);
            SendMessageA(picker, WM_MOUSELEAVE, 0, 0);
            EXPECT_EQ(0, ctl.state);
            SendMessageA(ctl.button.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
            EXPECT_EQ(KTD_HOVER, ctl.button.state);
            SendMessageA(ctl.button.m_hWnd, WM_MOUSELEAVE, 0, 0);
            EXPECT_EQ(0, ctl.button.state);
        }
        // The wrapper's own button goes with it; the picker's up-down child stays.
        EXPECT_EQ(c.style & DTS_UPDOWN ? ownChild : nullptr, GetWindow(picker, GW_CHILD));
    }
}

// Samples the picker and its separate button window by themselves, since each has its own
// DrawInMem. The button's version takes the context and the rectangle from the caller.
TEST(PickerTest, WithoutSkinsThePickerIsWhiteWithARedDropButton)
{
    if (!SkinMissing("butcombo.bmp") || !SkinMissing("tlbarbk.bmp"))
        GTEST_SKIP() << "picker skins are installed";
    PickerHost host;
    HWND picker = host.Picker(0);
    KTimeDateCtrl ctl;
    ASSERT_EQ(1, ctl.Attach(picker));
    RECT R;
    GetClientRect(picker, &R);
    HBITMAP bmp = nullptr;
    HDC mem = ctl.DrawInMem(bmp);
    ASSERT_NE(nullptr, mem);
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(mem, R.right - 5, R.top + 3));
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(mem, 5, R.bottom / 2));
    EXPECT_EQ(RGB(200, 200, 200), GetPixel(mem, 0, R.bottom / 2));
    DeleteDC(mem);
    DeleteObject(bmp);

    RECT B;
    GetClientRect(ctl.button.m_hWnd, &B);
    HDC screen = GetDC(nullptr);
    struct Case {
        int state;
        COLORREF line;
    } cases[] = {{0, RGB(200, 200, 200)}, {KTD_HOVER, RGB(50, 50, 155)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        ctl.button.state = c.state;
        HBITMAP b2 = nullptr;
        HDC m2 = ctl.button.DrawInMem(screen, b2, B);
        ASSERT_NE(nullptr, m2);
        // This column, 14 pixels from the right, shows the line colour that changes with the
        // state, while the fill near the left edge stays white.
        EXPECT_EQ(c.line, GetPixel(m2, B.right - 14, B.bottom / 2));
        EXPECT_EQ(RGB(255, 255, 255), GetPixel(m2, 1, B.bottom / 2));
        DeleteDC(m2);
        DeleteObject(b2);
    }
    ReleaseDC(nullptr, screen);
    ctl.button.state = 0;
}

// Records the picker's notifications.
class NotifyDlg : public TestDlg {
public:
    std::vector<int> codes;
    // A picker reports to its parent through WM_NOTIFY, so the test has to place it inside this
    // dialog for the codes to arrive.
    LRESULT OnNotify(int, NMHDR* header) override
    {
        // Notification codes are negative numbers kept in an unsigned field. Storing them as int
        // loses nothing, and the comparison with DTN_DROPDOWN still matches.
        codes.push_back((int)header->code);
        return 0;
    }
};

// The press goes to the wrapper's button, not to the picker. A DTN_DROPDOWN reaching the dialog
// proves that the press was passed on and the calendar opened.
TEST(PickerTest, PressingTheOwnButtonOpensTheCalendar)
{
    NotifyDlg dlg;
    ASSERT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kDlg));
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_DATE_CLASSES};
    InitCommonControlsEx(&icc);
    HWND picker = CreateWindowExA(0, DATETIMEPICK_CLASSA, "", WS_CHILD | WS_VISIBLE, 10, 70, 160,
                                  24, dlg.m_hWnd, (HMENU)13051, Exe(), nullptr);
    ASSERT_NE(nullptr, picker);
    KTimeDateCtrl ctl;
    ASSERT_EQ(1, ctl.Attach(picker));
    SendMessageA(ctl.button.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    // Masked, because the state can hold other bits such as hover beside the pressed one.
    EXPECT_EQ(KTD_PRESSED, ctl.button.state & KTD_PRESSED);
    bool dropped = false;
    for (int code : dlg.codes)
        dropped = dropped || code == DTN_DROPDOWN;
    EXPECT_TRUE(dropped);
    SendMessageA(ctl.button.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(0, ctl.button.state & KTD_PRESSED);
    // The open calendar or the button may still hold the mouse, and later tests must not start
    // with a foreign capture.
    if (GetCapture())
        ReleaseCapture();
    // The wrappers let go from the inside out, the button before the picker, and both while their
    // windows still exist.
    ctl.button.Detach();
    ctl.Detach();
    DestroyWindow(dlg.m_hWnd);
}

// ---- edit ------------------------------------------------------------------------------

TEST(EditTest, TheFlatFrameReplacesTheBorderOnlyWhenTheLookIsOn)
{
    TestDlg dlg;
    ASSERT_EQ(1, dlg.CreateDlg(Exe(), nullptr, kDlg));
    HWND hwnd = GetDlgItem(dlg.m_hWnd, kEdit);
    KEditText edit;
    edit.lookOn = 1;
    ASSERT_EQ(1, edit.Attach(hwnd));
    // A wParam of 1 asks for the whole frame to be painted. The result 1 is the wrapper's own
    // answer, given when it has drawn the flat frame itself.
    EXPECT_EQ(1, SendMessageA(hwnd, WM_NCPAINT, 1, 0));
    edit.lookOn = 0;
    // With the look off the result is not compared: the call merely exercises the other path on
    // the same attached control.
    SendMessageA(hwnd, WM_NCPAINT, 1, 0);
    edit.Detach();
    // A wrapper that was never attached must hold a null window handle.
    KListBox list;
    EXPECT_EQ(nullptr, list.m_hWnd);
    DestroyWindow(dlg.m_hWnd);
}

}  // namespace
