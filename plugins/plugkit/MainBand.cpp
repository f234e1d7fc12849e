/*
 * Talks to the main window's rebar and to a plug-in's tool bar with plain window messages. The
 * functions keep no state between calls, and a null handle gives null or 0 instead of a message
 * being sent.
 */
#include "MainBand.h"

#include <commctrl.h>
#include <string.h>

#include "krebar.h"

namespace plugkit {

HWND MainBandContainer(HWND main)
{
    return main ? GetDlgItem(main, KREBAR_ID) : nullptr;
}

int InsertMainBand(HWND container, HWND band, const char* text, UINT minWidth, UINT minHeight)
{
    if (!container || !band)
        return 0;
    REBARBANDINFOA rb;
    memset(&rb, 0, sizeof rb);
    rb.cbSize = sizeof rb;
    rb.fMask = RBBIM_STYLE | RBBIM_TEXT | RBBIM_COLORS | RBBIM_CHILD | RBBIM_CHILDSIZE;
    rb.fStyle = RBBS_CHILDEDGE;
    rb.lpText = (LPSTR)text;
    rb.clrFore = GetSysColor(COLOR_BTNTEXT);
    rb.clrBack = GetSysColor(COLOR_BTNFACE);
    rb.hwndChild = band;
    rb.cxMinChild = minWidth;
    rb.cyMinChild = minHeight;
    SendMessageA(container, RB_INSERTBANDA, (WPARAM)-1, (LPARAM)&rb);
    return (int)SendMessageA(container, RB_GETBANDCOUNT, 0, 0);
}

int ButtonUnder(HWND toolbar, POINT at)
{
    // A null tool bar counts as having no buttons, so the loop is skipped and the answer is 0.
    int count = toolbar ? (int)SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0) : 0;
    for (int i = 0; i < count; ++i) {
        RECT rect = {0, 0, 0, 0};
        TBBUTTON b;
        memset(&b, 0, sizeof b);
        // A hidden button gives no rectangle and so cannot match. PtInRect leaves out the right
        // and bottom edges.
        if (SendMessageA(toolbar, TB_GETITEMRECT, (WPARAM)i, (LPARAM)&rect) && PtInRect(&rect, at) &&
            SendMessageA(toolbar, TB_GETBUTTON, (WPARAM)i, (LPARAM)&b))
            return b.idCommand;
    }
    return 0;
}

}  // namespace plugkit
