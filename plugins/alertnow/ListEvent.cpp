/*
 * Attaches to an existing list control, gives it full-row selection, columns and a font, and finds
 * a row by event id. Setup comes before RowOfId, which searches the attached control.
 */
#include "ListEvent.h"

#include <commctrl.h>
#include <string.h>

#include "ZorbHelpers.h"

void ListEvent::Setup(HWND control, const char* ini, const char* section, const char* const* titles, int count,
                      HFONT font)
{
    if (!control || !Attach(control))
        return;
    SendMessageA(control, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    memset(m_columns, 0, sizeof m_columns);
    for (int i = 0; i < count && i < 6; ++i) {
        m_columns[i].number = i;
        m_columns[i].column = -1;
        CopyText(m_columns[i].text, sizeof m_columns[i].text, titles[i]);
    }
    Init((char*)ini, (char*)section, m_columns, (unsigned long)count);
    if (font)
        SendMessageA(control, WM_SETFONT, (WPARAM)font, TRUE);
}

// The search starts at the top and matches the row's lParam; -1 means no row carries the id.
int ListEvent::RowOfId(UINT32 id)
{
    LVFINDINFOA find = {};
    find.flags = LVFI_PARAM;
    find.lParam = (LPARAM)id;
    return (int)SendMessageA(m_hWnd, LVM_FINDITEMA, (WPARAM)-1, (LPARAM)&find);
}
