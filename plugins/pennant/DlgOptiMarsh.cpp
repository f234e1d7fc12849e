/*
 * Shows the flag settings in a dialog and stores them back into the live record it was given.
 * There are two paths: a colour picked in the system's dialog goes straight into the record and is
 * announced, while check boxes and the line list are only read from the controls in Apply. Until
 * then a change there does no more than enable the apply button. The record and the path are held
 * as plain pointers and have to outlive the dialog.
 */
#include "DlgOptiMarsh.h"

#include <commctrl.h>

#include "HostCalls.h"
#include "klistview.h"
#include "pennantres.h"

namespace {

const unsigned short kColourIds[6] = {IDC_PN_MOVING, IDC_PN_STOP, IDC_PN_STOPOFF,
                                      IDC_PN_GUARDON, IDC_PN_GUARDOFF, IDC_PN_ALARM};

}  // namespace

DlgOptiMarsh::DlgOptiMarsh(FlagSettings* live, const char* ini) : m_live(live), m_ini(ini), m_filling(false) {}

int DlgOptiMarsh::Check(int id) { return IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED ? 1 : 0; }

void DlgOptiMarsh::SetCheck(int id, int on) { CheckDlgButton(m_hWnd, id, on ? BST_CHECKED : BST_UNCHECKED); }

// Returns null for an id that is not one of the six colours; the callers use that as the test for
// a colour control.
COLORREF* DlgOptiMarsh::ColourOf(unsigned short id)
{
    switch (id) {
    case IDC_PN_MOVING: return &m_live->colourMoving;
    case IDC_PN_STOP: return &m_live->colourStop;
    case IDC_PN_STOPOFF: return &m_live->colourStopOff;
    case IDC_PN_GUARDON: return &m_live->colourGuardOn;
    case IDC_PN_GUARDOFF: return &m_live->colourGuardOff;
    case IDC_PN_ALARM: return &m_live->colourAlarm;
    default: return 0;
    }
}

void DlgOptiMarsh::OnInit()
{
    KDialog::OnInit();
    // Inserting rows and setting their ticks raises LVN_ITEMCHANGED; the flag makes OnNotify pass
    // over those.
    m_filling = true;
    SetCheck(IDC_PN_START, m_live->showStart);
    SetCheck(IDC_PN_END, m_live->showEnd);
    SetCheck(IDC_PN_CURRENT, m_live->fullFlag);
    SetCheck(IDC_PN_ICON, m_live->icon);
    SetCheck(IDC_PN_NAMEONLY, m_live->nameOnly);
    HWND list = GetDlgItem(m_hWnd, IDC_PN_FORMAT);
    if (list) {
        ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
        LVCOLUMNA col = {};
        col.mask = LVCF_WIDTH;
        RECT r;
        GetClientRect(list, &r);
        col.cx = r.right - 4;
        KListView::FillScope fill(list);
        SendMessageA(list, LVM_INSERTCOLUMNA, 0, (LPARAM)&col);
        // The seven line switches are reached as an array starting at lineName, so they must stay
        // seven adjacent INT32 fields in the order of the string ids. Apply and OnNotify rely on
        // the same layout.
        const INT32* lines = &m_live->lineName;
        HINSTANCE module = (HINSTANCE)GetWindowLongPtrA(m_hWnd, GWLP_HINSTANCE);
        for (int i = 0; i < 7; ++i) {
            char text[64] = "";
            LoadStringA(module, IDS_PENNANT_LINE0 + i, text, sizeof text);
            LVITEMA item = {};
            item.mask = LVIF_TEXT;
            item.iItem = i;
            item.pszText = text;
            SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
            ListView_SetCheckState(list, i, lines[i] ? TRUE : FALSE);
        }
    }
    EnableWindow(GetDlgItem(m_hWnd, IDC_PN_APPLY), FALSE);
    m_filling = false;
}

void DlgOptiMarsh::OnDrawItem(unsigned short id, unsigned short, DRAWITEMSTRUCT* item)
{
    COLORREF* c = ColourOf(id);
    if (!c || !item)
        return;
    FrameRect(item->hDC, &item->rcItem, (HBRUSH)GetStockObject(BLACK_BRUSH));
    RECT in = item->rcItem;
    // Leaves the one-pixel black frame uncovered: a 20 by 10 item gets an 18 by 8 fill.
    InflateRect(&in, -1, -1);
    HBRUSH b = CreateSolidBrush(*c);
    FillRect(item->hDC, &in, b);
    DeleteObject(b);
}

void DlgOptiMarsh::PickColour(unsigned short id)
{
    COLORREF* c = ColourOf(id);
    if (!c)
        return;
    // Static, so that custom colours the user defines in cells 6 to 15 last from one opening to
    // the next; the first six are overwritten with the current flag colours each time.
    static COLORREF custom[16];
    for (int i = 0; i < 6; ++i)
        custom[i] = *ColourOf(kColourIds[i]);
    CHOOSECOLORA cc = {};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = m_hWnd;
    cc.rgbResult = *c;
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorA(&cc))
        return;
    *c = cc.rgbResult;
    InvalidateRect(GetDlgItem(m_hWnd, id), 0, TRUE);
    SendPluginsMessage(MakePluginMsg(PM_FLAGSCHANGED));
}

void DlgOptiMarsh::Apply()
{
    m_live->showStart = Check(IDC_PN_START);
    m_live->showEnd = Check(IDC_PN_END);
    m_live->fullFlag = Check(IDC_PN_CURRENT);
    m_live->icon = m_live->iconUsed = Check(IDC_PN_ICON);
    m_live->nameOnly = m_live->nameOnlyUsed = Check(IDC_PN_NAMEONLY);
    HWND list = GetDlgItem(m_hWnd, IDC_PN_FORMAT);
    INT32* lines = &m_live->lineName;
    int any = 0;
    for (int i = 0; i < 7; ++i) {
        // Without the list each line is stored as 0.
        lines[i] = list && ListView_GetCheckState(list, i) ? 1 : 0;
        any |= lines[i];
    }
    // With all seven lines off, showEnd is stored as 0 even when its box is ticked. This has to
    // come before the save so that the file gets it too.
    if (!any)
        m_live->showEnd = 0;
    SaveFlagSettings(m_ini, m_live);
    EnableWindow(GetDlgItem(m_hWnd, IDC_PN_APPLY), FALSE);
    RedrawAllWndMap();
}

void DlgOptiMarsh::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    // The id decides here, not the code: STN_CLICKED and BN_CLICKED are both 0, so a check box's
    // click would pass the second test.
    if (ColourOf(id) && code == STN_CLICKED) {
        PickColour(id);
        return;
    }
    switch (id) {
    case IDC_PN_START:
    case IDC_PN_END:
    case IDC_PN_CURRENT:
    case IDC_PN_ICON:
    case IDC_PN_NAMEONLY:
        if (code == BN_CLICKED)
            EnableWindow(GetDlgItem(m_hWnd, IDC_PN_APPLY), TRUE);
        return;
    case IDC_PN_APPLY:
        Apply();
        return;
    default:
        KDialog::OnCommand(id, code, control);
    }
}

LRESULT DlgOptiMarsh::OnNotify(int id, NMHDR* header)
{
    if (id == IDC_PN_FORMAT && header && header->code == LVN_ITEMCHANGED && !m_filling) {
        NMLISTVIEW* nm = (NMLISTVIEW*)header;
        if (nm->iItem >= 0 && nm->iItem < 7 && (nm->uChanged & LVIF_STATE)) {
            int on = ListView_GetCheckState(header->hwndFrom, nm->iItem) ? 1 : 0;
            // The notification also comes when a row is merely selected, so the tick is compared
            // with the stored switch. Unticking a line stored as 1 gives 0 and enables the button;
            // ticking it again does not disable it.
            if (on != (&m_live->lineName)[nm->iItem])
                EnableWindow(GetDlgItem(m_hWnd, IDC_PN_APPLY), TRUE);
        }
    }
    return KDialog::OnNotify(id, header);
}

void DlgOptiMarsh::OnOk()
{
    // Comes before the base call, while the controls are still there to be read.
    Apply();
    KDialog::OnOk();
}
