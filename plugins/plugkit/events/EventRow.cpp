/*
 * Draws a list row in an event's look by lending the list other colours and a font for one call of
 * its own drawing, then putting the old ones back.
 */
#include "EventRow.h"

#include <string.h>

HFONT MakeEventFont(HFONT base, unsigned typefont, unsigned sizefont)
{
    if (!(typefont & 7) && !(sizefont & 2))
        return 0;
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    if (!base || !GetObjectA(base, sizeof lf, &lf))
        GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    if (typefont & 1)
        lf.lfWeight = 800;
    if (typefont & 2)
        lf.lfItalic = 1;
    if (typefont & 4)
        lf.lfUnderline = 1;
    if (sizefont & 2) {
        lf.lfWidth *= 2;
        // The sign survives the scaling: a height of -11 becomes -13.2, cut to -13.
        lf.lfHeight = (LONG)(lf.lfHeight * 1.2);
    }
    return CreateFontIndirectA(&lf);
}

void DrawEventRow(KListView& list, DRAWITEMSTRUCT* dis, const EventRowLook* look)
{
    COLORREF oldText = list.m_crText, oldBack = list.m_crBkgr;
    HFONT oldFont = list.m_hFont, font = 0;
    if (look) {
        list.m_crText = look->text;
        font = MakeEventFont(list.m_hFont ? list.m_hFont : (HFONT)SendMessageA(list.m_hWnd, WM_GETFONT, 0, 0),
                             look->typefont, look->sizefont);
        if (font)
            list.m_hFont = font;
        if (look->back)
            list.m_crBkgr = look->back;
    }
    // The qualified call skips any override, so an override may itself draw through this function
    // without endless recursion.
    list.KListView::OnDrawItem(dis);
    list.m_hFont = oldFont;
    if (font)
        DeleteObject(font);
    list.m_crText = oldText;
    list.m_crBkgr = oldBack;
}
