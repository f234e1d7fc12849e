/*
 * Makes a modeless dialog inside a parent window from a template in memory and keeps it the size
 * of that parent. The handle stored on success marks the dialog as made: a second creation is
 * refused, and resizing is skipped without it.
 */
#include "routechilddlg.h"

#include "ZorbStyle.h"

int RouteChildDlg::CreateChild(HINSTANCE instance, HWND parent, unsigned id,
                               const WORD* dlgTemplate)
{
    if (m_hWnd)
        return 0;
    ZorbStartServices();
    // The members are filled first because messages reach the dialog procedure while
    // CreateDialogIndirectParamA is still running.
    m_nDlgID = id;
    m_hModule = instance;
    m_hParent = parent;
    // The same registration the class library's own creation makes, for a template in memory.
    _dlgcallback(0, KWM_REGISTEROBJ, (WPARAM)this, 0);
    HWND hwnd = CreateDialogIndirectParamA(instance, (LPCDLGTEMPLATEA)dlgTemplate, parent,
                                           _dlgcallback, (LPARAM)this);
    if (!hwnd)
        return 0;
    m_hWnd = hwnd;
    m_nMode = 1;
    return 1;
}

void RouteChildDlg::ShowOverParent()
{
    RECT rc;
    GetClientRect(m_hParent, &rc);
    MoveWindow(m_hWnd, 0, 0, rc.right, rc.bottom, FALSE);
    ShowWindow(m_hWnd, SW_SHOW);
}

void RouteChildDlg::FollowParent(SIZE size)
{
    if (m_hWnd)
        MoveWindow(m_hWnd, 0, 0, size.cx, size.cy, TRUE);
}
