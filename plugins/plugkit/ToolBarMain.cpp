/*
 * Builds and drives a plug-in window's tool bar by sending messages to the common control. Make
 * creates the window, AddButtons fills it from a table and Place sets its size. SetCheck and
 * IsChecked then address the check buttons by command id.
 */
#include "ToolBarMain.h"

#include <commctrl.h>

namespace plugkit {

int ToolBarMain::Make(HINSTANCE instance, HWND parent)
{
    // CCS_NORESIZE keeps the control from choosing its own size and position, which Place sets.
    unsigned long style = WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TOOLTIPS | CCS_NODIVIDER |
                          CCS_NORESIZE;
    return Create(instance, parent, style);
}

void ToolBarMain::AddButtons(const std::string& folder, const ToolButton* rows, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const ToolButton& b = rows[i];
        std::string image = b.image ? folder + "\\imgs\\" + b.image : std::string();
        AddItem(&image[0], (char*)b.label, b.id, (char*)b.tooltip, 0);
    }
    for (size_t i = 0; i < n; ++i) {
        if (!rows[i].check)
            continue;
        // fsStyle replaces the button's whole style, so autosize and text are named again beside
        // the check style.
        TBBUTTONINFOA info = {sizeof info, TBIF_STYLE};
        info.fsStyle = BTNS_CHECK | BTNS_AUTOSIZE | BTNS_SHOWTEXT;
        SendMessageA(m_hWnd, TB_SETBUTTONINFOA, rows[i].id, (LPARAM)&info);
    }
}

void ToolBarMain::RemoveButtons()
{
    if (!m_hWnd)
        return;
    // Deleting index 0 moves the other buttons down, so the first one is taken until none is left.
    while (SendMessageA(m_hWnd, TB_BUTTONCOUNT, 0, 0) > 0)
        SendMessageA(m_hWnd, TB_DELETEBUTTON, 0, 0);
}

int ToolBarMain::Place(int width)
{
    if (!m_hWnd)
        return 0;
    MoveWindow(m_hWnd, 0, 0, width, kHeight, TRUE);
    return kHeight;
}

void ToolBarMain::OnCreate()
{
    KToolBar::OnCreate();
    ownerDraw = 1;
}

LRESULT ToolBarMain::SetCheck(unsigned id, int state)
{
    // Only the low 16 bits of state count: 2 checks the button, 0x10000 releases it.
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
