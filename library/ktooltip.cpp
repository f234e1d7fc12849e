// The balloon tooltip and the string loader.
#include "ktooltip.h"

#include "DebugLog.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// ---- KToolTipWnd --------------------------------------------------------------------------------

KToolTipWnd::KToolTipWnd() : m_ptStart{0, 0}, m_nSide(KTT_TAIL_RIGHT)
{
    m_szText[0] = 0;
    m_hFont = DbgCreateFont(0, 8, 0, 0, FW_BOLD, 0, 0, 0, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_MODERN, "Courier New", DBGPOS);
}

// The window goes before the font, because painting and measuring use the font.
KToolTipWnd::~KToolTipWnd()
{
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    if (m_hFont)
        DbgDeleteObject(m_hFont, DBGPOS);
}

int KToolTipWnd::Create(HINSTANCE instance, HWND owner, unsigned long style, RECT rect)
{
    return KWnd::Create(instance, owner, style, rect, 0, 0);
}

// Null counts as empty, and a longer text is cut to the buffer. The window is sized from the text
// in OnCreate, so the text has to be set before Create; this call neither resizes nor repaints.
void KToolTipWnd::SetText(const char* text) { snprintf(m_szText, sizeof m_szText, "%s", text ? text : ""); }

// Measures with the font that PaintTo draws with, on the screen DC. DT_CALCRECT draws nothing, and
// lines break only where the text itself has line breaks.
SIZE KToolTipWnd::TextSize()
{
    SIZE s = {0, 0};
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, m_hFont);
    RECT rc = {0, 0, 0, 0};
    DrawTextA(dc, m_szText, -1, &rc, DT_CALCRECT | DT_NOPREFIX | DT_LEFT);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    s.cx = rc.right - rc.left;
    s.cy = rc.bottom - rc.top;
    return s;
}

// The x and y passed to Create are the point the tail's tip touches; the balloon is placed above
// it. An empty text keeps the size given to Create.
int KToolTipWnd::OnCreate(CREATESTRUCTA* cs)
{
    int w = cs->cx, h = cs->cy;
    if (m_szText[0]) {
        SIZE s = TextSize();
        // Matches the text rectangle in PaintTo: 10 pixels on each side, 10 above, and 30 below,
        // of which 20 are the tail.
        w = s.cx + 20;
        h = s.cy + 40;
    }
    int r = KWnd::OnCreate(cs);
    int x = cs->x, y = cs->y;
    // The tip is 10 pixels in from the edge. For x = 300 and w = 200, left is 110 and the tip lies
    // at 110 + 190 = 300. For x = 100 it would be -90, so the tail changes sides: left becomes 90
    // and the tip is at 90 + 10 = 100.
    int left = x - w + 10;
    m_nSide = KTT_TAIL_RIGHT;
    if (left < 0) {
        left = x - 10;
        m_nSide = KTT_TAIL_LEFT;
    }
    SetWindowPos(m_hWnd, HWND_TOPMOST, left, y - h, w, h, SWP_NOACTIVATE);
    SIZE size = {w, h};
    OnSize(SIZE_RESTORED, size);  // the shape follows the tail's side chosen just now
    // The capture sends mouse moves here wherever the cursor is; OnMouseMove measures them from
    // the position saved next.
    SetCapture(m_hWnd);
    GetCursorPos(&m_ptStart);
    ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    return r;
}

// Joins a rounded body, 20 pixels shorter than the window, with a triangular tail. The tail starts
// at height - 21, one row inside the body, so no gap shows between them. The caller owns the
// region returned.
HRGN KToolTipWnd::MakeShape(int width, int height)
{
    HRGN shape = CreateRoundRectRgn(0, 0, width, height - 20, 10, 10);
    POINT tail[3];
    if (m_nSide == KTT_TAIL_LEFT) {
        tail[0] = {20, height - 21};
        tail[1] = {10, height};
        tail[2] = {40, height - 21};
    } else {
        tail[0] = {width - 20, height - 21};
        tail[1] = {width - 10, height};
        tail[2] = {width - 40, height - 21};
    }
    HRGN t = CreatePolygonRgn(tail, 3, WINDING);
    CombineRgn(shape, shape, t, RGN_OR);
    DeleteObject(t);
    return shape;
}

void KToolTipWnd::OnSize(int type, SIZE size)
{
    (void)type;
    if (!m_hWnd || size.cx <= 0 || size.cy <= 0)
        return;
    // The window owns the region from here on.
    SetWindowRgn(m_hWnd, MakeShape(size.cx, size.cy), TRUE);
    // The edit field covers the body only and leaves out the 20 pixels of the tail.
    if (m_Edit.m_hWnd)
        MoveWindow(m_Edit.m_hWnd, 0, 0, size.cx, size.cy - 20, TRUE);
}

void KToolTipWnd::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    PaintTo(dc);
    EndPaint(m_hWnd, &ps);
}

void KToolTipWnd::PaintTo(HDC dc)
{
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    // The region set on the window belongs to the system, so painting builds an equal one of its
    // own and deletes it.
    HRGN shape = MakeShape(rc.right, rc.bottom);
    HBRUSH fill = DbgCreateSolidBrush(0xC8FAFA, DBGPOS);
    HBRUSH frame = DbgCreateSolidBrush(0xA0A0A0, DBGPOS);
    FillRgn(dc, shape, fill);
    FrameRgn(dc, shape, frame, 1, 1);
    DeleteObject(shape);
    DbgDeleteObject(fill, DBGPOS);
    DbgDeleteObject(frame, DBGPOS);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, m_hFont);
    RECT text = {10, 10, rc.right - 10, rc.bottom - 30};
    DrawTextA(dc, m_szText, -1, &text, DT_LEFT | DT_NOPREFIX);
    SelectObject(dc, old);
}

void KToolTipWnd::OnCommand(unsigned short notifyCode, unsigned short id, HWND control)
{
    if (id != KTT_EDIT_ID || !control)
        return;
    // Leaving the field stores its text. EN_MAXTEXT, sent when no more text fits, also enlarges
    // the window: a text of 80 by 16 pixels gives 200 by 56.
    if (notifyCode == EN_KILLFOCUS) {
        GetWindowTextA(control, m_szText, sizeof m_szText);
    } else if (notifyCode == EN_MAXTEXT) {
        GetWindowTextA(control, m_szText, sizeof m_szText);
        SIZE s = TextSize();
        SetWindowPos(m_hWnd, nullptr, 0, 0, s.cx + 120, s.cy + 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void KToolTipWnd::OnLButtonDown(int, POINT) { DestroyWindow(m_hWnd); }

void KToolTipWnd::OnRButtonDown(int, POINT) { DestroyWindow(m_hWnd); }

void KToolTipWnd::OnLButtonUp(int, POINT) {}

void KToolTipWnd::OnMoving(RECT*) {}

void KToolTipWnd::OnMove(POINT) {}

void KToolTipWnd::OnMouseMove(int, POINT point)
{
    // Captured: the point may lie outside the window; compare on the screen.
    ClientToScreen(m_hWnd, &point);
    // A move of 10 pixels on either axis is tolerated, 11 closes the tip; Windows may also send
    // this message when the mouse has not moved.
    if (abs(point.x - m_ptStart.x) > 10 || abs(point.y - m_ptStart.y) > 10)
        DestroyWindow(m_hWnd);
}

LRESULT KToolTipWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A click must not take the focus from the active window, yet it is still delivered, so the
    // button handlers can close the tip.
    if (message == WM_MOUSEACTIVATE)
        return MA_NOACTIVATE;
    if (message == WM_DESTROY && GetCapture() == m_hWnd)
        ReleaseCapture();
    return KWnd::WndProc(message, wParam, lParam);
}

// ---- LoadStr ------------------------------------------------------------------------------------

// The largest strings file read; a bigger one is not a table of texts.
static const DWORD kMaxStringsFile = 4 * 1024 * 1024;

LoadStr::LoadStr(HINSTANCE instance, const char* fileName) : m_hInst(instance)
{
    m_szFolder[0] = 0;
    char path[MAX_PATH] = "";
    DWORD n = GetModuleFileNameA(instance, path, sizeof path);
    // A result equal to the buffer size means the path was cut; the folder then stays empty and
    // FromFile gives up at once.
    if (n > 0 && n < sizeof path) {
        char* slash = strrchr(path, '\\');
        if (slash) {
            // The backslash is kept, so the file name can be appended directly: C:\App\prog.exe
            // becomes C:\App\.
            slash[1] = 0;
            snprintf(m_szFolder, sizeof m_szFolder, "%s", path);
        }
    }
    snprintf(m_szFile, sizeof m_szFile, "%s", fileName ? fileName : "");
}

LoadStr::~LoadStr() {}

// Looks for an entry of the form number="text" and copies its text. The first entry with the
// number wins. On false the buffer is untouched; size must be at least 1, which LoadStringA
// checks.
bool LoadStr::FromFile(unsigned int id, char* buffer, int size)
{
    if (!m_szFile[0] || !m_szFolder[0])
        return false;
    char path[MAX_PATH];
    if (snprintf(path, sizeof path, "%s%s", m_szFolder, m_szFile) >= (int)sizeof path)
        return false;
    // Read only, and shared: an editor or a second instance may have the file open.
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0, length = GetFileSize(f, &high);
    std::vector<char> data;
    bool ok = length != INVALID_FILE_SIZE && high == 0 && length > 0 && length <= kMaxStringsFile;
    if (ok) {
        data.resize(length);
        DWORD got = 0;
        ok = ReadFile(f, data.data(), length, &got, nullptr) && got == length;
    }
    CloseHandle(f);
    if (!ok)
        return false;

    const char* d = data.data();
    size_t n = data.size();
    // The first entry: the line of the first '=' followed by a quote.
    size_t p = n;
    for (size_t i = 0; i + 1 < n; ++i)
        if (d[i] == '=' && d[i + 1] == '"') {
            p = i;
            break;
        }
    if (p == n)
        return false;
    // Goes back to the start of that line, so any lines before the first entry are skipped.
    while (p > 0 && d[p - 1] != '\n')
        --p;
    while (p < n) {
        size_t open = p;
        while (open < n && d[open] != '"')
            ++open;
        if (open >= n)
            return false;
        // The entry ends at a quote followed by CR LF, or at the last byte of the file.
        size_t end = n - 1, next = n;
        // Only a quote followed by CR LF ends the text, so quotes and line breaks inside it
        // survive: 7="say "hi" now" yields say "hi" now.
        for (size_t i = open + 1; i + 2 < n; ++i)
            if (d[i] == '"' && d[i + 1] == '\r' && d[i + 2] == '\n') {
                end = i;
                next = i + 3;
                break;
            }
        size_t q = p;
        while (q < open && (d[q] == ' ' || d[q] == '\t'))
            ++q;
        unsigned long number = 0;
        bool digits = false;
        // The bound stops the number at nine digits, 999999999 at most, which fits in 32 bits.
        while (q < open && d[q] >= '0' && d[q] <= '9' && number < 100000000UL) {
            number = number * 10 + (unsigned long)(d[q] - '0');
            digits = true;
            ++q;
        }
        if (digits && number == id) {
            // For 7="Open" the quotes are at 2 and 7, so the length is 7 - 2 - 1 = 4.
            size_t len = end > open ? end - open - 1 : 0;
            if (next == n && end == n - 1 && d[end] != '"')
                len = end - open;  // the last byte is the text's own when it is no quote
            if (len > (size_t)size - 1)
                len = (size_t)size - 1;
            memcpy(buffer, d + open + 1, len);
            buffer[len] = 0;
            return true;
        }
        p = next;
    }
    return false;
}

// The strings file takes precedence over the string resource. An empty text found in the file
// counts as success, while an empty or absent resource gives false. Without an instance the
// program's own module is searched.
bool LoadStr::LoadStringA(unsigned int id, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return false;
    if (FromFile(id, buffer, size))
        return true;
    return ::LoadStringA(m_hInst ? m_hInst : GetModuleHandleA(nullptr), id, buffer, size) > 0;
}
