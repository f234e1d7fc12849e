/*
 * Shows a small window with a message and progress while its owner works. Show creates the window,
 * OnCreate makes the fonts, button and bars, and OnSize places them and works out the text
 * rectangle that DrawTextInfo uses. The owner then calls SetText, which draws at once, and
 * SetProgress, which moves the first bar. A click on the button goes through OnCommand and
 * OnCancel to the parent. The variant chosen in the constructor decides the sizes, fonts, bar
 * count and whether timer 1 moves the bar.
 */
#include "MsgWnd.h"

#include <stdio.h>
#include <string.h>

#include "DebugLog.h"

namespace {

const int kCancelId = 2;
const int kBarId = 3;
// The module's string table entry of the button caption (the older variant has fixed text).
const UINT kCancelString = 850;

HFONT MakeTextFont()
{
    return DbgCreateFont(13, 5, 1, 0, 400, FALSE, FALSE, FALSE, 204, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 48, "Tahoma", DBGPOS);
}

HFONT MakeTitleFont()
{
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = -11;
    lf.lfWeight = 190;
    lf.lfCharSet = 1;
    lf.lfOutPrecision = 3;
    lf.lfClipPrecision = 2;
    lf.lfQuality = 1;
    lf.lfPitchAndFamily = 0x22;
    strcpy(lf.lfFaceName, "Tahoma");
    return DbgCreateFontIndirect(&lf, DBGPOS);
}

// "<folder of the main program>\sys\imgs\<name>"; false when it does not fit.
bool ProgramImage(const char* name, char* out, size_t size)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, path, sizeof path);
    // A result as long as the buffer means that the path was cut, so it is treated like a failure.
    char* slash = n && n < sizeof path ? strrchr(path, '\\') : 0;
    if (!slash)
        return false;
    slash[1] = 0;
    // snprintf returns the length the whole path needs, so a result of size or more means that it
    // was cut.
    return snprintf(out, size, "%ssys\\imgs\\%s", path, name) < (int)size;
}

HBITMAP LoadBitmapFile(const char* path)
{
    return (HBITMAP)LoadImageA(0, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
}

}  // namespace

MsgWnd::MsgWnd(Variant variant)
    : m_variant(variant), m_cancel(0), m_textFont(0), m_titleFont(0)
{
    memset(&m_textRect, 0, sizeof m_textRect);
    m_text[0] = 0;
}

MsgWnd::~MsgWnd()
{
    // The windows are destroyed in the destructor's body, while the members and this class's own
    // overrides still exist for the messages that destruction sends.
    if (m_bar2.m_hWnd)
        DestroyWindow(m_bar2.m_hWnd);
    if (m_bar.m_hWnd)
        DestroyWindow(m_bar.m_hWnd);
    if (m_hWnd)
        DestroyWindow(m_hWnd);
}

int MsgWnd::Show(HINSTANCE instance, HWND parent, const char* title, Placement placement)
{
    // Showing the existing window again still answers 0, so 0 does not mean that there is no
    // window. SW_SHOWNA leaves the activation where it is.
    if (m_variant == kTwoBars && m_hWnd && IsWindow(m_hWnd)) {
        ShowWindow(m_hWnd, SW_SHOWNA);
        return 0;
    }
    if (m_hWnd)
        return 0;
    // The two-bar variant is made as a child window whatever placement is asked for.
    bool popup = m_variant == kCurrent && placement == kPopup;
    RECT r = {0, 0, 200, 100};
    unsigned long style = popup ? (WS_POPUP | WS_DLGFRAME) : (WS_CHILD | WS_VISIBLE | WS_DLGFRAME);
    int made = Create(instance, parent, style, r, 0, 0);
    if (!made)
        return 0;
    if (title)
        SetWindowTextA(m_hWnd, title);
    RECT pc = {0, 0, 0, 0};
    if (parent)
        GetClientRect(parent, &pc);
    int w = m_variant == kTwoBars ? 170 : 150, h = m_variant == kTwoBars ? 100 : 80;
    // Centres the window in the parent's client area: in one of 800 x 600 the current variant of
    // 150 x 80 goes to x 400 - 75 = 325 and y 300 - 40 = 260.
    int x = pc.right / 2 - w / 2, y = pc.bottom / 2 - h / 2;
    // A popup is placed in screen coordinates, so the parent's window corner is added: with the
    // parent at (100, 50), (325, 260) becomes (425, 310).
    if (popup && parent) {
        RECT pw;
        GetWindowRect(parent, &pw);
        x += pw.left;
        y += pw.top;
    }
    MoveWindow(m_hWnd, x, y, w, h, TRUE);
    ShowWindow(m_hWnd, SW_SHOW);
    return made;
}

int MsgWnd::OnCreate(CREATESTRUCTA* cs)
{
    KWnd::OnCreate(cs);
    m_textFont = MakeTextFont();
    if (m_variant == kTwoBars)
        m_titleFont = MakeTitleFont();
    char caption[32] = "Отмена";
    // When the module has no such string the fixed caption is put back. The two-bar variant does
    // not look for one.
    if (m_variant == kCurrent && LoadStringA(m_hInst, kCancelString, caption, sizeof caption) <= 0)
        strcpy(caption, "Отмена");
    m_cancel = CreateWindowExA(0, "Button", caption, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 12, 12,
                               m_hWnd, (HMENU)(INT_PTR)kCancelId, m_hInst, 0);
    if (m_cancel) {
        HFONT f = m_variant == kTwoBars ? m_titleFont : m_textFont;
        if (f)
            SendMessageA(m_cancel, WM_SETFONT, (WPARAM)f, 0);
    }
    RECT br = {5, 0, 200, 100};
    ProgBar* bars[2] = {&m_bar, &m_bar2};
    // The second bar gets a window in the two-bar variant only, so its m_hWnd has to be tested
    // before use. The bars' ids are 3 and 4.
    for (int i = 0; i < (m_variant == kTwoBars ? 2 : 1); ++i) {
        bars[i]->m_crFrame = 0x969696;
        bars[i]->m_crBack = GetSysColor(COLOR_BTNFACE);
        bars[i]->Create(m_hInst, m_hWnd, br, kBarId + i);
        bars[i]->SetRange(0, 100);
    }
    return 0;
}

void MsgWnd::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    int w = size.cx, h = size.cy;
    // The children hang from the bottom edge. In a current-variant client of 144 x 74 the button
    // is at (47, 54), the bar at (2, 42), and the text runs from y 18 to 42.
    if (m_cancel)
        MoveWindow(m_cancel, w / 2 - 25, h - 20, 50, 18, TRUE);
    if (m_variant == kTwoBars) {
        if (m_bar.m_hWnd)
            MoveWindow(m_bar.m_hWnd, w / 2 - 80, h - 32, 160, 10, TRUE);
        // The second bar lies directly on top of the first, 10 pixels higher, so the text ends at
        // h - 42 here and not at h - 32.
        if (m_bar2.m_hWnd)
            MoveWindow(m_bar2.m_hWnd, w / 2 - 80, h - 42, 160, 10, TRUE);
        SetRect(&m_textRect, 2, 18, w - 4, h - 42);
    } else {
        if (m_bar.m_hWnd)
            MoveWindow(m_bar.m_hWnd, w / 2 - 70, h - 32, 140, 10, TRUE);
        SetRect(&m_textRect, 2, 18, w - 4, h - 32);
    }
}

void MsgWnd::SetText(const char* text)
{
    if (!text) {
        m_text[0] = 0;
        return;
    }
    lstrcpynA(m_text, text, MSGWND_TEXTLEN);
    // Draws straight to the window instead of waiting for WM_PAINT, so the text shows even while
    // the owner's work keeps messages from being handled.
    if (m_hWnd && IsWindow(m_hWnd)) {
        HDC dc = DbgGetDC(m_hWnd, DBGPOS);
        if (dc) {
            DrawTextInfo(dc);
            DbgReleaseDC(m_hWnd, dc, DBGPOS);
        }
    }
}

void MsgWnd::SetProgress(float value)
{
    // A timer 1 left running would move the bar on from the position set below.
    if (m_variant == kCurrent && m_hWnd)
        KillTimer(m_hWnd, 1);
    // The cast drops the fraction, so 99.9 shows as 99. The result is then held to the bar's range
    // of 0 to 100.
    int v = (int)value;
    if (v < 0)
        v = 0;
    if (v > 100)
        v = 100;
    m_bar.SetPos(v);
}

void MsgWnd::OnTimer(UINT_PTR id, void*)
{
    if (m_variant != kCurrent || id != 1)
        return;
    int p = m_bar.m_nPos;
    // One step per tick; the bar goes back to 1 only from a position above 100.
    m_bar.SetPos(p <= 100 ? p + 1 : 1);
}

void MsgWnd::OnCancel()
{
    // SendMessage returns after the parent has handled the command. Without a parent the click has
    // no effect.
    if (m_hParent)
        SendMessageA(m_hParent, WM_COMMAND, MAKEWPARAM(MSGWND_CANCEL_COMMAND, 2), (LPARAM)m_hWnd);
}

void MsgWnd::OnCommand(unsigned short, unsigned short id, HWND)
{
    if (id == kCancelId)
        OnCancel();
}

void MsgWnd::OnDestroy()
{
    if (m_textFont)
        DbgDeleteObject(m_textFont, DBGPOS);
    if (m_titleFont)
        DbgDeleteObject(m_titleFont, DBGPOS);
    // OnCreate makes new fonts for each window, so the old handles must not outlive this one.
    m_textFont = m_titleFont = 0;
    m_cancel = 0;
    KWnd::OnDestroy();
}

void MsgWnd::DrawTitle(HDC dc, const RECT& client)
{
    RECT strip = {0, 0, client.right, 16};
    char path[MAX_PATH];
    // The tile is read from disk at each painting of the title; without it the strip is filled
    // with plain grey.
    HBITMAP tile = ProgramImage("tilebk.bmp", path, sizeof path) ? LoadBitmapFile(path) : 0;
    if (tile) {
        BITMAP bm;
        GetObjectA(tile, sizeof bm, &bm);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, tile);
        StretchBlt(dc, 0, 0, strip.right, 16, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(tile);
    } else {
        HBRUSH b = CreateSolidBrush(RGB(0xC3, 0xC3, 0xC3));
        FillRect(dc, &strip, b);
        DeleteObject(b);
    }
    char title[257] = {0};
    GetWindowTextA(m_hWnd, title, sizeof title);
    int left = 3;
    char image[260] = {0};
    // The window asks itself for the picture's path. The buffer starts empty, so an unanswered
    // query means no picture.
    SendMessageA(m_hWnd, KWM_GETTABIMAGE_MSG, (WPARAM)image, sizeof image);
    image[sizeof image - 1] = 0;
    if (image[0]) {
        HBITMAP pic = LoadBitmapFile(image);
        if (pic) {
            BITMAP bm;
            GetObjectA(pic, sizeof bm, &bm);
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, pic);
            TransparentBlt(dc, 3, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight, 0xFFC8FF);
            SelectObject(mem, old);
            DeleteDC(mem);
            DeleteObject(pic);
            // The caption moves from x 3 to x 23 to make room for the picture.
            left += 20;
        }
    }
    // The current variant keeps no title font, so one is made for this painting and deleted at the
    // end; the kept font stays until OnDestroy.
    HFONT font = m_titleFont ? m_titleFont : MakeTitleFont();
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, 0x373737);
    SetBkMode(dc, TRANSPARENT);
    RECT tr = {left, 0, client.right, 16};
    DrawTextA(dc, title, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    SelectObject(dc, oldFont);
    if (font != m_titleFont)
        DbgDeleteObject(font, DBGPOS);
}

void MsgWnd::DrawTextInfo(HDC dc)
{
    if (!m_hWnd)
        return;
    // The text is drawn with a transparent background, so the previous message has to be wiped
    // first. Filling just this rectangle spares the bars and the button.
    FillRect(dc, &m_textRect, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old = m_textFont ? SelectObject(dc, m_textFont) : 0;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    RECT r = m_textRect;
    DrawTextA(dc, m_text, -1, &r, DT_WORDBREAK | DT_CENTER);
    if (old)
        SelectObject(dc, old);
}

void MsgWnd::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT client;
    GetClientRect(m_hWnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    DrawTitle(dc, client);
    DrawTextInfo(dc);
    EndPaint(m_hWnd, &ps);
}
