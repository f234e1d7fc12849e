/*
 * Relays what controls inside the alarm window's panes send to their parent on to `dialog`, and
 * keeps the splitters' proportions in the settings file. Windows addresses such messages to the
 * direct parent, so a list nested in a tile would otherwise not reach the dialog. The relay is
 * synchronous and the dialog's result goes back to the control; what is not relayed falls to the
 * base class.
 */
#include "AlarmPanes.h"

#include <stdio.h>
#include <string.h>

#include "Settings.h"

namespace {

// What a control sends its parent, passed on to the dialog; true when it was.
bool PassOn(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Before `dialog` is set, or once its window is gone, messages stay with the pane.
    if (!dialog || !IsWindow(dialog))
        return false;
    switch (message) {
    case WM_COMMAND:
        if (!lParam)
            return false;  // a menu's command
        break;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        if (!wParam)
            return false;  // a menu's item
        break;
    case WM_NOTIFY:
        if (!lParam)
            return false;
        break;
    default:
        return false;
    }
    *result = SendMessageA(dialog, message, wParam, lParam);
    return true;
}

}  // namespace

LRESULT SplDlgMsg::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only what comes from a panel: the splitter's own tab and its tips stay here.
    HWND from = 0;
    // WM_MEASUREITEM carries no window handle in its structure, so `from` stays 0 for it and the
    // base splitter handles it.
    if (message == WM_COMMAND)
        from = (HWND)lParam;
    else if (message == WM_NOTIFY && lParam)
        from = ((NMHDR*)lParam)->hwndFrom;
    else if (message == WM_DRAWITEM && lParam)
        from = ((DRAWITEMSTRUCT*)lParam)->hwndItem;
    LRESULT result = 0;
    if (from && FindPanel(from) >= 0 && PassOn(dialog, message, wParam, lParam, &result))
        return result;
    return KSplitter::WndProc(message, wParam, lParam);
}

LRESULT AlarmTile::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Unlike the splitter, the tile does not check which window the message came from.
    if (PassOn(dialog, message, wParam, lParam, &result))
        return result;
    return SplitTileWnd::WndProc(message, wParam, lParam);
}

bool AlarmTile::Make(HWND owner, HWND parent, const char* title, HWND content)
{
    HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(owner, GWLP_HINSTANCE);
    HWND w = CreateWindowExA(0, "Button", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, 10, 10, parent, 0, instance,
                             0);
    if (!w)
        return false;
    // A window that could not be attached is destroyed here, so a failed Make leaves no stray
    // button in `parent`. `content` is moved only after this point and keeps its old parent on
    // failure.
    if (!Attach(w)) {
        DestroyWindow(w);
        return false;
    }
    dialog = owner;
    SendMessageA(w, WM_SETFONT, (WPARAM)SendMessageA(owner, WM_GETFONT, 0, 0), FALSE);
    SetWindowTextA(w, title);
    if (content) {
        SetParent(content, w);
        child = content;
    }
    return true;
}

void SaveShares(KSplitter& splitter, int n, const char* ini)
{
    unsigned long count = 0;
    float* shares = splitter.GetProcent(&count);
    if (!count || !ini)
        return;
    // The stored count and the block's length come from the same capped value. For n = 2 and three
    // panels, "coun2" holds 3 and "proc2" holds 12 bytes.
    if (count > KSPLIT_PROCENT)
        count = KSPLIT_PROCENT;
    char key[16];
    UINT32 n32 = (UINT32)count;
    snprintf(key, sizeof key, "coun%d", n);
    plugkit::SaveRecord(ini, "DlgAlarm", key, n32);
    snprintf(key, sizeof key, "proc%d", n);
    plugkit::SaveStruct(ini, "DlgAlarm", key, shares, (unsigned)(count * sizeof(float)));
}

void LoadShares(KSplitter& splitter, int n, const char* ini)
{
    if (!ini)
        return;
    char key[16];
    UINT32 count = 0;
    snprintf(key, sizeof key, "coun%d", n);
    if (!plugkit::LoadRecord(ini, "DlgAlarm", key, &count) || count == 0)
        return;
    // The count comes from the file, so it is capped before it sets how many bytes are read into
    // the fixed array.
    if (count > KSPLIT_PROCENT)
        count = KSPLIT_PROCENT;
    float shares[KSPLIT_PROCENT];
    snprintf(key, sizeof key, "proc%d", n);
    if (!plugkit::LoadStruct(ini, "DlgAlarm", key, shares, (unsigned)(count * sizeof(float))))
        return;
    // Shares out of 0..1 (a damaged file) are left as they were.
    for (UINT32 i = 0; i < count; ++i)
        if (!(shares[i] >= 0.0f && shares[i] <= 1.0f))
            return;
    // Reached only when all the shares passed, so the splitter never gets part of a set. The
    // negated test above also turns away NaN, for which both comparisons are false.
    splitter.SetProcent(shares, count);
}
