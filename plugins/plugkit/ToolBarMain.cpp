#include "ToolBarMain.h"

#include <commctrl.h>

namespace plugkit {

void ToolBarMain::OnCreate()
{
    KToolBar::OnCreate();
    ownerDraw = 1;
}

LRESULT ToolBarMain::SetCheck(unsigned id, int state)
{
    LRESULT checked = SendMessageA(m_hWnd, TB_CHECKBUTTON, id, MAKELONG((state & 0xFFFF) != 0, 0));
    if (!m_hWnd || !IsWindow(m_hWnd))
        return checked;
    return RedrawWindow(m_hWnd, 0, 0, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

int ToolBarMain::IsChecked(unsigned id)
{
    // Some controls answer -1 for an id they do not hold: such an id is not checked.
    if (!m_hWnd || SendMessageA(m_hWnd, TB_COMMANDTOINDEX, id, 0) < 0)
        return 0;
    return (int)(SendMessageA(m_hWnd, TB_ISBUTTONCHECKED, id, 0) & 1);
}

}  // namespace plugkit
