// Looks at the day view while it runs modally on the test's thread: a thread of its own finds
// the dialog "События", reads its table or list, a pixel of its first row and a picture of it,
// then closes it.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "EventLogWnd.h"
#include "dialoghand.h"
#include "screenshot.h"
#include "support.h"

namespace eltest {

struct DayProbe {
    volatile LONG done = 0;
    bool found = false;
    bool tableShown = false;
    bool listShown = false;
    int rows = 0;
    std::vector<std::string> cells;   // the first row's cells
    std::vector<std::string> lines;   // the plain list's lines
    COLORREF rowPixel = CLR_INVALID;
    std::string picture;
    tolvatest::DialogHand hand;   // last: its thread reads the fields above

    explicit DayProbe(const std::string& pictureName)
        : hand("События", [this, pictureName](HWND dlg) { Read(dlg, pictureName); })
    {
    }
    void Read(HWND dlg, const std::string& pictureName)
    {
        found = true;
        HWND table = GetDlgItem(dlg, EVENTLOG_DAYVIEW_TABLE);
        HWND list = GetDlgItem(dlg, EVENTLOG_DAYVIEW_LIST);
        tableShown = table && IsWindowVisible(table);
        listShown = list && IsWindowVisible(list);
        if (tableShown) {
            rows = (int)SendMessageA(table, LVM_GETITEMCOUNT, 0, 0);
            int columns = (int)SendMessageA((HWND)SendMessageA(table, LVM_GETHEADER, 0, 0), HDM_GETITEMCOUNT, 0, 0);
            for (int c = 0; c < columns && rows > 0; ++c)
                cells.push_back(tolvatest::ListCell(table, 0, c));
            RedrawWindow(table, 0, 0, RDW_INVALIDATE | RDW_UPDATENOW);
            RECT r = {LVIR_BOUNDS, 0, 0, 0};
            SendMessageA(table, LVM_GETITEMRECT, 0, (LPARAM)&r);
            // Wait for the row to be painted, with a deadline.
            DWORD t1 = GetTickCount();
            while (GetTickCount() - t1 < 3000) {
                HDC dc = GetDC(table);
                rowPixel = GetPixel(dc, r.right - 4, (r.top + r.bottom) / 2);
                ReleaseDC(table, dc);
                if (rowPixel != CLR_INVALID && rowPixel != RGB(255, 255, 255))
                    break;
                Sleep(20);
            }
        }
        if (listShown) {
            int n = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
            for (int i = 0; i < n; ++i) {
                char text[1024] = "";
                if (SendMessageA(list, LB_GETTEXTLEN, i, 0) < (LRESULT)sizeof text)
                    SendMessageA(list, LB_GETTEXT, i, (LPARAM)text);
                lines.push_back(text);
            }
        }
        picture = tolvatest::SaveWindowPicture(dlg, pictureName);
        PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
        InterlockedExchange(&done, 1);
    }
};

}  // namespace eltest
