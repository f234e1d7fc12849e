/*
 * Runs Win32 dialogs as objects. A table links each window to its KDialog: an object registers
 * before its window exists, takes the window at WM_INITDIALOG and leaves the table at WM_DESTROY,
 * and in between the static callback looks it up and passes messages to DlgCallBack, which spreads
 * them over the handlers. When the custom look is on, child controls are wrapped and the dialog
 * and its static controls are painted from a background bitmap. A right-click menu lets the user
 * change the font, which rescales the controls and is stored per dialog ID in an ini file beside
 * the module. A second table serves the Choose Font hook in the same way.
 */
#include "kdialog.h"
#include "kwrapctrls.h"

#include <commdlg.h>
#include <stdio.h>
#include <string.h>

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "ZorbStyle.h"
#include "kfontchoice.h"
#include "kwndctrl.h"

namespace {

const char kBkgnd[] = "dlgbkgnd.bmp";

// A table of {window, dialog} pairs that grows by exactly one entry per registration.
struct PairTable {
    KDlgPair* items = nullptr;
    unsigned count = 0;

    // The old array is released only after its entries are copied, so a failed allocation returns
    // false and leaves the table as it was.
    bool Append(HWND hwnd, KDialog* dlg)
    {
        KDlgPair* grown;
        NEW_MAS(grown, KDlgPair, count + 1);
        if (!grown)
            return false;
        if (count)
            memcpy(grown, items, sizeof(KDlgPair) * count);
        grown[count].hWnd = hwnd;
        grown[count].pDlg = dlg;
        if (items)
            DEL_MAS(items);
        items = grown;
        count++;
        return true;
    }
    // Later entries move down one place, so an index found earlier is stale afterwards. With 3
    // entries, removing index 1 moves one entry. The array keeps its size until the last entry
    // goes, and is then freed.
    void RemoveAt(unsigned i)
    {
        if (i >= count)
            return;
        memmove(items + i, items + i + 1, sizeof(KDlgPair) * (count - i - 1));
        if (--count == 0)
            DEL_MAS(items);
    }
    // A null hwnd would match an entry still waiting for its window, which is why both callbacks
    // test hwnd as well as the index.
    int Find(HWND hwnd) const
    {
        for (unsigned i = 0; i < count; i++)
            if (items[i].hWnd == hwnd)
                return (int)i;
        return -1;
    }
    // At WM_INITDIALOG: pending entries of this object (all pending ones when obj is null)
    // take the window.
    void Bind(HWND hwnd, KDialog* obj)
    {
        for (unsigned i = 0; i < count; i++)
            if (!items[i].hWnd && (!obj || items[i].pDlg == obj))
                items[i].hWnd = hwnd;
    }
    // Drops every entry of an object that is going away or whose dialog never opened.
    void Forget(KDialog* obj, bool pendingOnly)
    {
        // The index stays put after a removal, because RemoveAt has shifted the next entry into
        // that place.
        for (unsigned i = 0; i < count;)
            if (items[i].pDlg == obj && (!pendingOnly || !items[i].hWnd))
                RemoveAt(i);
            else
                i++;
    }
};

// An entry whose window is null belongs to an object that has registered but has not yet received
// WM_INITDIALOG.
PairTable s_dialogs;
// Maps a Choose Font window to the dialog that opened it, so cfhookproc can find the object to
// call.
PairTable s_fontDialogs;

void Redraw(HWND hwnd)
{
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

// EnumChildWindows needs a plain function, so the object travels in param. A zero from EnumChild
// ends the enumeration.
BOOL CALLBACK EnumChildThunk(HWND child, LPARAM param)
{
    return ((KDialog*)param)->EnumChild(child) ? TRUE : FALSE;
}

// Measures one "W" as the yardstick ChangeFont scales by. Without a font the DC's default one is
// measured, and without a DC the size is zero, which ChangeFont treats as "do not scale".
SIZE MeasureW(HWND hwnd, HFONT font)
{
    SIZE s = {0, 0};
    HDC dc = DbgGetDC(hwnd, DBGPOS);
    if (!dc)
        return s;
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    GetTextExtentPoint32A(dc, "W", 1, &s);
    if (old)
        SelectObject(dc, old);
    DbgReleaseDC(hwnd, dc, DBGPOS);
    return s;
}

// The casts to short keep the sign, so a point left of or above the origin stays negative instead
// of becoming a value near 65535.
POINT PointOf(LPARAM lParam)
{
    POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    return p;
}

}  // namespace

const KDlgPair* KDialog::TableData() { return s_dialogs.items; }
unsigned KDialog::TableCount() { return s_dialogs.count; }

// Bit 0 of m_dwLook is the custom look. It is read from the style setting once, here, and the
// painting and wrapping code tests this copy.
KDialog::KDialog()
    : m_hWnd(nullptr),
      m_dwLook(IsStyleCtrl(ZSTYLE_CUSTOM) ? 1u : 0u),
      m_nDlgID(0),
      m_hModule(nullptr),
      m_hParent(nullptr),
      m_nRetValue(0),
      m_hFont(nullptr),
      m_crFont(0),
      m_hMenu(nullptr),
      m_hStaticBrush(nullptr),
      m_hCursorWnd(nullptr),
      m_nMode(0)
{
    memset(&m_lfSaved, 0, sizeof m_lfSaved);
    m_Wrappers.Init(sizeof(KDlgWrapper), 1, 1);
}

KDialog::~KDialog()
{
    if (m_hStaticBrush)
        DbgDeleteObject(m_hStaticBrush, DBGPOS);
    m_hStaticBrush = nullptr;
    if (m_hWnd && IsWindow(m_hWnd)) {
        // The handle is copied because m_hWnd is cleared while WM_DESTROY is handled, and that can
        // happen inside the calls below.
        HWND hwnd = m_hWnd;
        EndDialog(hwnd, IDCANCEL);
        DestroyWindow(hwnd);
    }
    m_hWnd = nullptr;
    // No later message may find this object, not even a registration that never bound.
    s_dialogs.Forget(this, false);
    s_fontDialogs.Forget(this, false);
    if (m_hMenu)
        DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    AtchClsDetach();
    // The font goes only after the window is destroyed, since the dialog and its controls were
    // told to use it and do not own it.
    if (m_hFont)
        DbgDeleteObject(m_hFont, DBGPOS);
    m_hFont = nullptr;
    m_Wrappers.Free();
}

// A null window with the private message takes the first branch of _dlgcallback, which adds an
// entry waiting for its window.
void KDialog::Register() { _dlgcallback(nullptr, KWM_REGISTEROBJ, (WPARAM)this, 0); }

// Removes only entries that never got a window; a bound one stays until WM_DESTROY or the
// destructor.
void KDialog::Unregister() { s_dialogs.Forget(this, true); }

// Opens a modeless dialog and returns 1, or 0 when the object already has a window or creation
// fails. Registration has to come first, because WM_INITDIALOG arrives inside CreateDialogParamA
// and must find the entry.
int KDialog::CreateDlg(HINSTANCE module, HWND parent, unsigned id)
{
    if (m_hWnd)
        return 0;
    ZorbStartServices();
    m_nDlgID = id;
    m_hModule = module;
    m_hParent = parent;
    Register();
    HWND hwnd = CreateDialogParamA(module, MAKEINTRESOURCEA(id), parent, _dlgcallback, (LPARAM)this);
    if (!hwnd) {
        Unregister();
        return 0;
    }
    m_hWnd = hwnd;
    // Mode 1 tells OnOk and OnCancel to destroy the window themselves.
    m_nMode = 1;
    return 1;
}

// Blocks until the dialog closes, then returns m_nRetValue, which OnOk sets to 1 and OnCancel to
// 2. An object whose window is already open gets -1.
int KDialog::DoModal(HINSTANCE module, HWND parent, unsigned id)
{
    if (m_hWnd && IsWindow(m_hWnd))
        return -1;
    ZorbStartServices();
    m_nDlgID = id;
    m_hModule = module;
    m_hParent = parent;
    Register();
    // In mode 2 OnOk and OnCancel stop at EndDialog, because DialogBoxParamA destroys the window
    // itself.
    m_nMode = 2;
    INT_PTR r = DialogBoxParamA(module, MAKEINTRESOURCEA(id), parent, _dlgcallback, (LPARAM)this);
    m_nMode = 0;
    if (r == -1) {
        // The error code is read before anything else can overwrite it.
        DWORD code = GetLastError();
        Unregister();
        char text[64];
        snprintf(text, sizeof text, "DialogBoxParam error %d", (int)code);
        MessageBoxA(nullptr, text, "Error", MB_OK);
    }
    return m_nRetValue;
}

int KDialog::DoModal(HINSTANCE module, HWND parent)
{
    ZorbStartServices();
    // There is no resource ID here, so this value stands in. Cast to int it is -1, so the font of
    // such a dialog is stored under the key "Font-1".
    m_nDlgID = 0xFFFFFFFFu;
    m_hModule = module;
    m_hParent = parent;
    Register();
    m_nMode = 2;
    // DLGTEMPLATE with no items, then empty menu, class, title, point size and face name.
    static const WORD kTemplate[] = {
        0x0844, 0x9040,  // style: WS_POPUP|WS_VISIBLE|WS_DLGFRAME|DS_CENTER|DS_SETFONT|DS_3DLOOK
        0, 0,            // extended style
        0,               // items
        1, 1, 100, 50,   // x, y, cx, cy
        0, 0, 0,         // menu, class, title
        0, 0,            // point size, face name
        0, 0};           // padding to a DWORD boundary
    INT_PTR r = DialogBoxIndirectParamA(module, (LPCDLGTEMPLATEA)kTemplate, parent, _dlgcallback,
                                        (LPARAM)this);
    m_nMode = 0;
    if (r == -1)
        Unregister();
    return m_nRetValue;
}

int KDialog::EnumChild(HWND child)
{
    // Without the custom look the dialog keeps its controls as they are.
    return KDlgWrapChild(&m_Wrappers, child, m_dwLook);
}

int KDialog::GetReturnValu() { return m_nRetValue; }

LRESULT KDialog::PreDlgCallBack(HWND, UINT, WPARAM, LPARAM) { return 0; }

void KDialog::OnOk()
{
    m_nRetValue = 1;
    // Destroying the window clears m_hWnd through WM_DESTROY, so the calls work on a copy.
    HWND hwnd = m_hWnd;
    EndDialog(hwnd, IDOK);
    if (m_nMode == 1)
        DestroyWindow(hwnd);
}

void KDialog::OnCancel()
{
    m_nRetValue = 2;
    HWND hwnd = m_hWnd;
    EndDialog(hwnd, IDCANCEL);
    if (m_nMode == 1)
        DestroyWindow(hwnd);
}

// Makes a control look transparent: the dialog background is drawn into a bitmap, the part under
// the control is cut out, and a pattern brush is made of it. The brush is used after this method
// returns, so it lives in m_hStaticBrush until the next call or the destructor. A null result
// leaves the colours to the default handling.
HBRUSH KDialog::OnCtrColorStatic(HDC hdc, HWND control)
{
    if (!(m_dwLook & 1))
        return nullptr;
    if (m_hStaticBrush)
        DbgDeleteObject(m_hStaticBrush, DBGPOS);
    m_hStaticBrush = nullptr;
    SetBkMode(hdc, TRANSPARENT);

    RECT client;
    GetClientRect(m_hWnd, &client);
    RECT ctl;
    GetClientRect(control, &ctl);
    HBRUSH result = nullptr;
    HDC memDC = DbgCreateCompatibleDC(hdc, DBGPOS);
    HBITMAP memBmp = DbgCreateCompatibleBitmap(hdc, client.right > 0 ? client.right : 1,
                                               client.bottom > 0 ? client.bottom : 1, DBGPOS);
    if (memDC && memBmp) {
        HGDIOBJ oldBmp = SelectObject(memDC, memBmp);
        if (FillBkGrFromFileStretch(memDC, 0, 0, client.right, client.bottom, kBkgnd)) {
            RECT wr;
            GetWindowRect(control, &wr);
            // In dialog client coordinates, the rectangle's corner is also the place in the
            // background bitmap to copy from.
            MapWindowPoints(nullptr, m_hWnd, (POINT*)&wr, 2);
            int w = ctl.right, h = ctl.bottom + 2;
            char cls[32] = "";
            GetClassNameA(control, cls, sizeof cls);
            // For buttons with any of the low three style bits set, the piece is only as high as
            // the font plus 2. An lfHeight of -13 gives 15. A positive lfHeight of 16 gives -14,
            // which the check below raises to 1.
            if (!lstrcmpiA(cls, "Button") && (GetWindowLongA(control, GWL_STYLE) & 7)) {
                LOGFONTA lf;
                HFONT f = (HFONT)SendMessageA(control, WM_GETFONT, 0, 0);
                if (f && GetObjectA(f, sizeof lf, &lf))
                    h = -lf.lfHeight + 2;
            }
            if (w < 1)
                w = 1;
            if (h < 1)
                h = 1;
            HDC pieceDC = DbgCreateCompatibleDC(hdc, DBGPOS);
            HBITMAP piece = DbgCreateCompatibleBitmap(hdc, w, h, DBGPOS);
            if (pieceDC && piece) {
                HGDIOBJ oldPiece = SelectObject(pieceDC, piece);
                BitBlt(pieceDC, 0, 0, w, h, memDC, wr.left, wr.top, SRCCOPY);
                // The piece is taken out of its DC before the brush is made from it. The brush
                // keeps its own copy of the pattern, so the bitmap can be deleted below.
                SelectObject(pieceDC, oldPiece);
                m_hStaticBrush = DbgCreatePatternBrush(piece, DBGPOS);
                result = m_hStaticBrush;
            }
            if (pieceDC)
                DbgDeleteDC(pieceDC, DBGPOS);
            if (piece)
                DbgDeleteObject(piece, DBGPOS);
        } else {
            // Without the background bitmap the control is filled directly, in the same colour
            // OnEraseBkGnd falls back on, so the two match. The result stays null.
            HBRUSH fill = DbgCreateSolidBrush(ShiftColor(GetStyleColor(15), 10), DBGPOS);
            FillRect(hdc, &ctl, fill);
            DbgDeleteObject(fill, DBGPOS);
        }
        // The bitmap must leave the DC before either of them is deleted.
        SelectObject(memDC, oldBmp);
    }
    if (memDC)
        DbgDeleteDC(memDC, DBGPOS);
    if (memBmp)
        DbgDeleteObject(memBmp, DBGPOS);
    return result;
}

HBRUSH KDialog::OnCtrColorButton(HDC, HWND) { return nullptr; }

void KDialog::OnSetCursor(HWND window, unsigned short, unsigned short) { m_hCursorWnd = window; }

void KDialog::OnDestroy() {}

void KDialog::OnDrawItem(unsigned short, unsigned short, DRAWITEMSTRUCT*) {}

// Returns 1 once the background is painted, or 0 without the custom look, so that the default
// erase takes place.
int KDialog::OnEraseBkGnd(HDC hdc)
{
    if (!(m_dwLook & 1))
        return 0;
    RECT r;
    GetClientRect(m_hWnd, &r);
    if (!FillBkGrFromFileStretch(hdc, r.left, r.top, r.right, r.bottom, kBkgnd)) {
        HBRUSH fill = DbgCreateSolidBrush(ShiftColor(GetStyleColor(15), 10), DBGPOS);
        FillRect(hdc, &r, fill);
        DbgDeleteObject(fill, DBGPOS);
    }
    return 1;
}

void KDialog::OnInit() {}

void KDialog::OnLButtonDown(int, POINT) {}

// The menu wants screen coordinates, so the cursor position is used rather than the client point
// passed in. A choice comes back as WM_COMMAND with KDLG_FONTMENU, which CommandMessage hands to
// OnCahndeFont.
void KDialog::OnRButtonDown(int, POINT)
{
    if (!m_hMenu)
        return;
    POINT p;
    GetCursorPos(&p);
    TrackPopupMenu(m_hMenu, TPM_CENTERALIGN, p.x, p.y, 0, m_hWnd, nullptr);
}

void KDialog::OnMouseWheel(int, int, POINT) {}

LRESULT KDialog::OnNotify(int, NMHDR*) { return 0; }

void KDialog::OnSize(int, SIZE) {}

void KDialog::OnCommand(unsigned short, unsigned short, HWND) {}

// Releases the control wrappers and empties the list. Only records of kind 1 to 6 hold an object
// that is detached and deleted here; for others just the pointer is cleared. The list may be
// empty, and it can be filled again afterwards.
void KDialog::AtchClsDetach()
{
    for (unsigned long i = 0;; i++) {
        KDlgWrapper* rec = (KDlgWrapper*)m_Wrappers.GetStruct(i);
        if (!rec)
            break;
        KWndCtrl* wnd = (KWndCtrl*)rec->pWnd;
        if (wnd && rec->kind >= 1 && rec->kind <= 6) {
            wnd->Detach();
            DEL_OBJ(wnd);
        }
        rec->pWnd = nullptr;
    }
    m_Wrappers.DeleteAllStruct();
}

LRESULT KDialog::DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A nonzero answer from PreDlgCallBack ends the handling, even for WM_INITDIALOG and
    // WM_DESTROY, whose set-up and clearing below are then skipped.
    LRESULT pre = PreDlgCallBack(hwnd, message, wParam, lParam);
    if (pre)
        return pre;
    switch (message) {
    case WM_INITDIALOG:
        InitMessage(hwnd);
        return 1;
    case WM_COMMAND:
        CommandMessage(LOWORD(wParam), HIWORD(wParam), (HWND)lParam);
        return 0;
    case WM_DESTROY:
        // OnDestroy still sees a valid m_hWnd. Clearing it afterwards lets the same object be
        // opened again.
        OnDestroy();
        m_hWnd = nullptr;
        m_nMode = 0;
        return 0;
    case WM_SIZE: {
        SIZE s = {LOWORD(lParam), HIWORD(lParam)};
        OnSize((int)wParam, s);
        return 0;
    }
    case WM_SETCURSOR:
        OnSetCursor((HWND)wParam, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_ERASEBKGND:
        return OnEraseBkGnd((HDC)wParam) ? 1 : 0;
    case WM_DRAWITEM:
        OnDrawItem((unsigned short)wParam, HIWORD(wParam), (DRAWITEMSTRUCT*)lParam);
        return 1;
    case WM_NOTIFY:
        return OnNotify((int)wParam, (NMHDR*)lParam);
    case WM_CTLCOLORBTN:
        return (LRESULT)OnCtrColorButton((HDC)wParam, (HWND)lParam);
    case WM_CTLCOLORSTATIC:
        return (LRESULT)OnCtrColorStatic((HDC)wParam, (HWND)lParam);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MOUSEWHEEL:
        MouseMessage(message, wParam, lParam);
        return 0;
    }
    return 0;
}

// WM_INITDIALOG: the object bound, the dialog's own set-up, then the custom look's wrappers
// (drawn once when the dialog is already visible).
void KDialog::InitMessage(HWND hwnd)
{
    m_hWnd = hwnd;
    // This needs m_hWnd, since ChangeFont does nothing without it. A stored font makes ChangeFont
    // call OnSize here, before OnInit has run.
    ReadLogFont();
    OnInit();
    // Drops wrappers left from an earlier opening of the same object, so the enumeration below
    // starts with an empty list.
    AtchClsDetach();
    m_hCursorWnd = nullptr;
    if (m_dwLook & 1) {
        bool visible = IsWindowVisible(hwnd) != 0;
        if (visible)
            SendMessageA(hwnd, WM_SETREDRAW, FALSE, 0);
        // Coming after OnInit, the enumeration also reaches controls that OnInit created.
        EnumChildWindows(hwnd, EnumChildThunk, (LPARAM)this);
        if (visible) {
            SendMessageA(hwnd, WM_SETREDRAW, TRUE, 0);
            Redraw(hwnd);
        }
    }
}

// The three IDs are caught whatever the notification code, so OnCommand never receives them.
void KDialog::CommandMessage(unsigned short id, unsigned short code, HWND control)
{
    if (id == IDOK)
        OnOk();
    else if (id == IDCANCEL)
        OnCancel();
    else if (id == KDLG_FONTMENU)
        OnCahndeFont();
    else
        OnCommand(id, code, control);
}

// The wheel's distance is signed: -120 arrives as 0xFF88 in the high word, and the cast to short
// restores it. Its point is in screen coordinates, unlike that of the two button messages.
void KDialog::MouseMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN)
        OnLButtonDown((int)wParam, PointOf(lParam));
    else if (message == WM_RBUTTONDOWN)
        OnRButtonDown((int)wParam, PointOf(lParam));
    else
        OnMouseWheel((short)LOWORD(wParam), (short)HIWORD(wParam), PointOf(lParam));
}

INT_PTR CALLBACK KDialog::_dlgcallback(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KWM_REGISTEROBJ && !hwnd) {
        s_dialogs.Append(nullptr, (KDialog*)wParam);
        return 0;
    }
    // Messages sent before WM_INITDIALOG find no entry for the window and get 0, the answer for
    // "not handled".
    if (message == WM_INITDIALOG)
        s_dialogs.Bind(hwnd, (KDialog*)lParam);
    int i = s_dialogs.Find(hwnd);
    if (i < 0 || !hwnd)
        return 0;
    KDialog* dlg = s_dialogs.items[i].pDlg;
    // The entry goes before the handler runs, and dlg was copied out first. The table is not
    // touched after the call.
    if (message == WM_DESTROY)
        s_dialogs.RemoveAt((unsigned)i);
    return (INT_PTR)dlg->DlgCallBack(hwnd, message, wParam, lParam);
}

// On WM_INITDIALOG lParam is the CHOOSEFONT structure, and its lCustData carries the owning
// dialog. The owner is appended if no waiting entry took the window. Returning 0 lets the font
// dialog handle the message itself.
UINT_PTR CALLBACK KDialog::cfhookproc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG && lParam) {
        KDialog* owner = (KDialog*)((CHOOSEFONTA*)lParam)->lCustData;
        s_fontDialogs.Bind(hwnd, nullptr);
        if (owner && s_fontDialogs.Find(hwnd) < 0)
            s_fontDialogs.Append(hwnd, owner);
    }
    int i = s_fontDialogs.Find(hwnd);
    if (i < 0 || !hwnd)
        return 0;
    KDialog* dlg = s_fontDialogs.items[i].pDlg;
    if (message == WM_DESTROY)
        s_fontDialogs.RemoveAt((unsigned)i);
    return (UINT_PTR)dlg->CFHookProc(hwnd, message, wParam, lParam);
}

// On command 1026 the current selection is fetched and put on the dialog while the chooser stays
// open. Returning 1 stops further handling of the command.
LRESULT KDialog::CFHookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && LOWORD(wParam) == 1026) {
        LOGFONTA lf;
        memset(&lf, 0, sizeof lf);
        SendMessageA(hwnd, WM_CHOOSEFONT_GETLOGFONT, 0, (LPARAM)&lf);
        ChangeFont(lf);
        return 1;
    }
    return 0;
}

// Turns the module's path into that of its ini file: C:\app.v2\tool.dll gives C:\app.v2\tool.ini,
// and C:\app.v2\tool without an extension gives the same. If the path cannot be read or is too
// long, the result is empty, which callers test for.
void KDialog::GetFontIniPath(char* out, unsigned size)
{
    // The 8 spare bytes leave room for the longer extension.
    char path[MAX_PATH + 8];
    DWORD n = GetModuleFileNameA(m_hModule, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        path[0] = 0;
    else
        path[n] = 0;
    // Only the file's own extension: a folder may have dots in its name.
    char* slash = strrchr(path, '\\');
    char* dot = strrchr(path, '.');
    if (dot && (!slash || dot > slash))
        strcpy(dot + 1, "ini");
    else if (path[0])
        strcat(path, ".ini");
    lstrcpynA(out, path, (int)size);
}

void KDialog::ReadLogFont()
{
    if (m_hMenu)
        DestroyMenu(m_hMenu);
    m_hMenu = CreatePopupMenu();
    if (m_hMenu) {
        char text[64];
        if (LoadStringA(GetZorbInstance(), KDLG_FONTMENU, text, sizeof text) <= 0)
            lstrcpynA(text, "Шрифт", sizeof text);
        AppendMenuA(m_hMenu, MF_STRING, KDLG_FONTMENU, text);
    }
    char ini[MAX_PATH], key[32];
    GetFontIniPath(ini, sizeof ini);
    snprintf(key, sizeof key, "Font%d", (int)m_nDlgID);
    LOGFONTA lf;
    // This call fails if the entry is missing or its size or checksum does not fit, and the dialog
    // then keeps its template font.
    if (ini[0] && GetPrivateProfileStructA("KDialog", key, &lf, sizeof lf, ini)) {
        m_lfSaved = lf;
        ChangeFont(lf);
    }
}

void KDialog::WriteLogFont()
{
    if (!m_hFont)
        return;
    LOGFONTA lf;
    if (!GetObjectA(m_hFont, sizeof lf, &lf))
        return;
    char ini[MAX_PATH], key[32];
    GetFontIniPath(ini, sizeof ini);
    snprintf(key, sizeof key, "Font%d", (int)m_nDlgID);
    if (ini[0])
        WritePrivateProfileStructA("KDialog", key, &lf, sizeof lf, ini);
}

void KDialog::OnCahndeFont()
{
    if (!m_hWnd)
        return;
    // The font in use: the dialog's own once one was applied (a dialog window need not
    // answer WM_GETFONT with the font it was last given), else the template's.
    HFONT current = m_hFont ? m_hFont : (HFONT)SendMessageA(m_hWnd, WM_GETFONT, 0, 0);
    if (current)
        GetObjectA(current, sizeof m_lfSaved, &m_lfSaved);
    // The chooser edits a copy, so m_lfSaved still holds the earlier font if the user cancels.
    LOGFONTA lf = m_lfSaved;
    CHOOSEFONTA cf = FontChoiceFor(m_hWnd, &lf, (LPARAM)this, cfhookproc);
    if (ChooseFontA(&cf)) {
        m_lfSaved = lf;
        ChangeFont(lf);
        m_crFont = cf.rgbColors;
        WriteLogFont();
    } else {
        // Undoes whatever the Apply button put on the dialog.
        ChangeFont(m_lfSaved);
    }
    if (m_hWnd)
        Redraw(m_hWnd);
}

void KDialog::ChangeFont(LOGFONTA lf)
{
    if (!m_hWnd)
        return;
    if (m_hFont) {
        LOGFONTA own;
        memset(&own, 0, sizeof own);
        // Skips the work when the same font is already applied, which would otherwise rebuild and
        // redraw everything.
        if (GetObjectA(m_hFont, sizeof own, &own) && !memcmp(&own, &lf, sizeof lf))
            return;
    }
    HFONT font = DbgCreateFontIndirect(&lf, DBGPOS);
    if (!font)
        return;
    SendMessageA(m_hWnd, WM_SETFONT, (WPARAM)font, TRUE);
    RECT dlgRect;
    GetWindowRect(m_hWnd, &dlgRect);

    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // The control's old font has to be measured before WM_SETFONT replaces it, as the scale
        // comes from comparing the two.
        SIZE before = MeasureW(child, (HFONT)SendMessageA(child, WM_GETFONT, 0, 0));
        SendMessageA(child, WM_SETFONT, (WPARAM)font, TRUE);
        SIZE after = MeasureW(child, font);
        // If "W" grows from 8 to 12 pixels wide, rx is 1.5, and a control at x = 20 with width 60
        // moves to 30 and becomes 90 wide. A zero measurement gives a ratio of 1.
        float rx = before.cx ? (float)after.cx / (float)before.cx : 1.0f;
        float ry = before.cy ? (float)after.cy / (float)before.cy : 1.0f;
        if (rx == 1.0f && ry == 1.0f)
            continue;
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, m_hWnd, (POINT*)&r, 2);
        int w = r.right - r.left, h = r.bottom - r.top;
        int left = (int)(r.left * rx), top = (int)(r.top * ry);
        int width = (int)(w * rx), height = (int)(h * ry);
        char cls[64] = "";
        RealGetWindowClassA(child, cls, sizeof cls);
        if (!lstrcmpiA(cls, "combobox")) {
            // The window rectangle of a drop-down combo box is only its edit field; moving it
            // with that height would take the drop list away, so the full height it has
            // (field and list) is kept.
            height = h;
            RECT drop;
            // With the field's top at 40, its height 21 and the list's bottom at 160, the height
            // becomes 120.
            if (SendMessageA(child, CB_GETDROPPEDCONTROLRECT, 0, (LPARAM)&drop)) {
                MapWindowPoints(nullptr, m_hWnd, (POINT*)&drop, 2);
                if (drop.bottom - r.top > h)
                    height = drop.bottom - r.top;
            }
        }
        MoveWindow(child, left, top, width, height, TRUE);
    }

    // The old font is deleted only now, when the dialog and its controls have all been given the
    // new one.
    if (m_hFont)
        DbgDeleteObject(m_hFont, DBGPOS);
    m_hFont = font;
    SIZE s = {dlgRect.right - dlgRect.left, dlgRect.bottom - dlgRect.top};
    // The dialog itself was not resized, so no WM_SIZE comes. This call gives OnSize the chance to
    // lay out the rescaled controls.
    OnSize(0, s);
    Redraw(m_hWnd);
    UpdateWindow(m_hWnd);
}
