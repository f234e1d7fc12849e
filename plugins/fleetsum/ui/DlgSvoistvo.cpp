/*
 * Fills the dialog's controls from its own copy of a device entry and, on OK, reads them back into
 * that copy before the base class ends the dialog. The entry the copy was made from is not changed
 * here.
 */
#include "DlgSvoistvo.h"

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace fleetsum {

void DlgSvoistvo::OnInit()
{
    HWND picker = GetDlgItem(m_hWnd, kStart);
    SendMessageA(picker, DTM_SETFORMATA, 0, (LPARAM) "HH:mm");
    char device[25];
    char name[sizeof entry.name];
    lstrcpynA(name, entry.name, sizeof name);
    snprintf(device, sizeof device, "%s_%06lu", name, (unsigned long)(UINT32)entry.number);
    SetDlgItemTextA(m_hWnd, kDevice, device);
    SYSTEMTIME t;
    GetLocalTime(&t);
    // 510 minutes show as 08:30, and Read turns that back into 8 * 60 + 30 = 510.
    t.wHour = (WORD)(entry.dayStart / 60 % 24);
    t.wMinute = (WORD)(entry.dayStart % 60);
    t.wSecond = t.wMilliseconds = 0;
    DateTime_SetSystemtime(picker, GDT_VALID, &t);
    char code[16];
    snprintf(code, sizeof code, "%d", (int)entry.code);
    SetDlgItemTextA(m_hWnd, kCode, code);
    SendDlgItemMessageA(m_hWnd, kCode, EM_LIMITTEXT, 10, 0);
}

void DlgSvoistvo::Read()
{
    SYSTEMTIME t;
    memset(&t, 0, sizeof t);
    // Without a valid time from the picker the old day start stays.
    if (DateTime_GetSystemtime(GetDlgItem(m_hWnd, kStart), &t) == GDT_VALID)
        entry.dayStart = (UINT16)(t.wHour * 60 + t.wMinute);
    char code[16] = {0};
    GetDlgItemTextA(m_hWnd, kCode, code, sizeof code);
    entry.code = (INT32)strtol(code, 0, 10);
}

void DlgSvoistvo::OnOk()
{
    Read();
    KDialog::OnOk();
}

}  // namespace fleetsum
