/*
 * Fills a dialog with the program's name and build and runs a small animated picture on it. OnInit
 * sets the texts, works out the picture's square, hands the animation its file, square and
 * matching piece of background, and only then starts it. Painting draws the animation through
 * DlgCallBack, while PaintBackground is used to prepare the piece. The animation has to stop
 * before the window goes, which OnDestroy sees to.
 */
#include "aboutdlg.h"

#include <stdio.h>
#include <string.h>

#include "DebugLog.h"
#include "ZorbHelpers.h"
#include "crash.h"
#include "mainmenu.h"
#include "settings.h"

namespace {

const int kGlobeSize = 40;

}  // namespace

DlgAbout::DlgAbout()
{
    SetRectEmpty(&m_AnimRect);
    m_Dir[0] = 0;
}

// Null becomes the empty string, which OnInit takes as "use ProgramDir". The folder is read in
// OnInit, so a later call does not move the picture.
void DlgAbout::SetProgramDir(const char* dir) { lstrcpynA(m_Dir, dir ? dir : "", sizeof m_Dir); }

DlgAbout::~DlgAbout()
{
    // Covers an object that is destroyed without OnDestroy having run.
    m_Anim.Stop();
}

void DlgAbout::OnInit()
{
    KDialog::OnInit();
    char file[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, file, sizeof file);
    // GetModuleFileNameA returns 0 on failure and the full buffer size when the path was cut, so
    // both cases count as build 0.
    int build = n && n < sizeof file ? ReadBuildNumber(file) : 0;
    if (build > 0) {  // without a version resource the template's texts stay
        char name[64];
        SettingsText(nullptr, IDS_PROGNAME, name, sizeof name);
        char text[512];
        _snprintf(text, sizeof text - 1,
                  "%s\r\nВерсия программы: %d\r\n\r\nРабочее место диспетчера транспорта.\r\n"
                  "Вопросы и замечания направляйте в службу поддержки.",
                  name, build);
        // _snprintf writes no terminator when the text fills the space, so the last byte is set by
        // hand.
        text[sizeof text - 1] = 0;
        SetDlgItemTextA(m_hWnd, IDC_ABOUT_TEXT, text);
        char title[96];
        _snprintf(title, sizeof title - 1, "О программе %s", name);
        title[sizeof title - 1] = 0;
        SetWindowTextA(m_hWnd, title);
    }

    RECT client;
    GetClientRect(m_hWnd, &client);
    // In a client area 200 high, top is 100 - 30 = 70 and the square is (5, 70) to (45, 110), its
    // centre 10 pixels above the middle.
    int top = client.top + (client.bottom - client.top) / 2 - 30;
    SetRect(&m_AnimRect, 5, top, 5 + kGlobeSize, top + kGlobeSize);

    char dir[MAX_PATH], path[MAX_PATH];
    if (m_Dir[0])
        lstrcpynA(dir, m_Dir, sizeof dir);
    else
        ProgramDir(dir);
    size_t len = strlen(dir);
    // The format below adds its own backslash, so one at the end of the folder is dropped.
    if (len && dir[len - 1] == '\\')
        dir[len - 1] = 0;
    _snprintf(path, sizeof path - 1, "%s\\sys\\plugins\\imgs\\earth.gif", dir);
    path[sizeof path - 1] = 0;
    m_Anim.SetParam(path, m_hWnd, m_AnimRect.left, m_AnimRect.top, m_AnimRect.right, m_AnimRect.bottom);

    // The piece of background under the globe, so that its transparent corners match the dialog.
    HDC screen = GetDC(m_hWnd);
    HDC whole = CreateCompatibleDC(screen);
    HDC piece = CreateCompatibleDC(screen);
    HBITMAP wholeBmp = CreateCompatibleBitmap(screen, client.right - client.left, client.bottom - client.top);
    HBITMAP pieceBmp = CreateCompatibleBitmap(screen, kGlobeSize, kGlobeSize);
    if (whole && piece && wholeBmp && pieceBmp) {
        HGDIOBJ oldWhole = SelectObject(whole, wholeBmp);
        HGDIOBJ oldPiece = SelectObject(piece, pieceBmp);
        // The background is stretched over the whole client area, so it is painted at full size
        // first and the square is then cut out of it.
        PaintBackground(whole, client);
        BitBlt(piece, 0, 0, kGlobeSize, kGlobeSize, whole, m_AnimRect.left, m_AnimRect.top, SRCCOPY);
        // Both bitmaps leave their contexts here: a bitmap can be selected into only one context
        // at a time and cannot be deleted while selected.
        SelectObject(piece, oldPiece);
        SelectObject(whole, oldWhole);
        m_Anim.SetBkBitmap(pieceBmp);  // keeps its own copy
    }
    if (pieceBmp)
        DeleteObject(pieceBmp);
    if (wholeBmp)
        DeleteObject(wholeBmp);
    if (piece)
        DeleteDC(piece);
    if (whole)
        DeleteDC(whole);
    ReleaseDC(m_hWnd, screen);

    m_Anim.Start();
}

void DlgAbout::OnDestroy()
{
    // The worker posts frames to this window: it ends before the window does.
    m_Anim.Stop();
    KDialog::OnDestroy();
}

void DlgAbout::PaintBackground(HDC dc, const RECT& client)
{
    if (!FillBkGrFromFileStretch(dc, client.left, client.top, client.right, client.bottom, "dlgbkgnd.bmp")) {
        HBRUSH fill = CreateSolidBrush(RGB(210, 210, 210));
        FillRect(dc, &client, fill);
        DeleteObject(fill);
    }
}

LRESULT DlgAbout::DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        m_Anim.Draw(dc);
        EndPaint(hwnd, &ps);
    }
    return KDialog::DlgCallBack(hwnd, message, wParam, lParam);
}
