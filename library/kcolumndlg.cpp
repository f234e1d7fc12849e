// The column properties dialog of the report lists.
#include "kcolumndlg.h"

#include "ReserveMemory.h"

#include <commctrl.h>
#include <string.h>

DlgProperList::DlgProperList()
    : m_pList(nullptr), m_nList(0), m_OrderArr(nullptr), m_nOrder(0), m_pOwnOrder(nullptr)
{
    m_hWnd = nullptr;
}

DlgProperList::~DlgProperList()
{
    // Only the array OnOk made is freed; an order handed in through m_OrderArr stays with its
    // owner.
    if (m_pOwnOrder)
        DEL_MAS(m_pOwnOrder);
}

// The item data points into m_pList, so that array must stay in place while the dialog is open. A
// failed insert answers below zero and sets no data.
void DlgProperList::AddEntry(int list, KStList* d, int index)
{
    HWND box = GetDlgItem(m_hWnd, list);
    LRESULT at = index < 0 ? SendMessageA(box, LB_ADDSTRING, 0, (LPARAM)d->text)
                           : SendMessageA(box, LB_INSERTSTRING, index, (LPARAM)d->text);
    if (at >= 0)
        SendMessageA(box, LB_SETITEMDATA, at, (LPARAM)d);
}

void DlgProperList::OnInit()
{
    if (m_pList)
        for (int i = 0; i < m_nList; i++)
            AddEntry(KCD_AVAILABLE, &m_pList[i], -1);
    // The maximum is 0 and the minimum 1, so the up arrow leads to 0 and the down arrow to 1;
    // DlgCallBack reads these as the direction.
    SendDlgItemMessageA(m_hWnd, KCD_UPDOWN, UDM_SETRANGE, 0, MAKELPARAM(0, 1));
    if (m_pList && m_OrderArr)
        for (int p = 0; p < m_nOrder; p++)
            if (m_OrderArr[p] >= 0 && m_OrderArr[p] < m_nList)
                AddEntry(KCD_USED, &m_pList[m_OrderArr[p]], -1);
}

void DlgProperList::OnCommand(unsigned short id, unsigned short, HWND)
{
    HWND used = GetDlgItem(m_hWnd, KCD_USED);
    if (id == KCD_ADD) {
        HWND avail = GetDlgItem(m_hWnd, KCD_AVAILABLE);
        LRESULT sel = SendMessageA(avail, LB_GETCURSEL, 0, 0);
        if (sel < 0)
            return;
        KStList* d = (KStList*)SendMessageA(avail, LB_GETITEMDATA, sel, 0);
        if (!d || d == (KStList*)LB_ERR)
            return;
        int n = (int)SendMessageA(used, LB_GETCOUNT, 0, 0);
        // A column is used once at most; entries are compared by their pointer.
        for (int i = 0; i < n; i++)
            if ((KStList*)SendMessageA(used, LB_GETITEMDATA, i, 0) == d)
                return;
        AddEntry(KCD_USED, d, -1);
    } else if (id == KCD_REMOVE) {
        LRESULT sel = SendMessageA(used, LB_GETCURSEL, 0, 0);
        // One column always stays.
        if (sel < 0 || SendMessageA(used, LB_GETCOUNT, 0, 0) < 2)
            return;
        SendMessageA(used, LB_DELETESTRING, sel, 0);
    }
}

LRESULT DlgProperList::DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The mask lets SB_THUMBPOSITION (4) through and stops SB_ENDSCROLL (8), so the end of a click
    // does not move the column again.
    if (message == WM_VSCROLL && (LOWORD(wParam) & 6)) {
        HWND used = GetDlgItem(hwnd, KCD_USED);
        int sel = (int)SendMessageA(used, LB_GETCURSEL, 0, 0);
        if (sel >= 0) {
            int pos = (short)HIWORD(wParam);
            int target = pos ? sel + pos : sel - 1;
            int n = (int)SendMessageA(used, LB_GETCOUNT, 0, 0);
            if (target >= 0 && target < n) {
                // The neighbour moves, not the selected entry: with 2 selected and target 3, entry
                // 3 is deleted and inserted at 2, which pushes the selected column to 3.
                KStList* d = (KStList*)SendMessageA(used, LB_GETITEMDATA, target, 0);
                SendMessageA(used, LB_DELETESTRING, target, 0);
                AddEntry(KCD_USED, d, sel);
                SendMessageA(used, LB_SETCURSEL, target, 0);
            }
        }
    }
    return KDialog::DlgCallBack(hwnd, message, wParam, lParam);
}

void DlgProperList::OnOk()
{
    HWND used = GetDlgItem(m_hWnd, KCD_USED);
    int n = (int)SendMessageA(used, LB_GETCOUNT, 0, 0);
    if (n < 0)
        n = 0;
    if (m_pOwnOrder)
        DEL_MAS(m_pOwnOrder);
    NEW_MAS(m_pOwnOrder, int, n ? n : 1);
    m_OrderArr = m_pOwnOrder;
    if (m_pOwnOrder)
        for (int i = 0; i < n; i++) {
            KStList* d = (KStList*)SendMessageA(used, LB_GETITEMDATA, i, 0);
            // The pointer's distance from m_pList is the column's index; OnInit passes over a -1.
            m_pOwnOrder[i] = d && d != (KStList*)LB_ERR ? (int)(d - m_pList) : -1;
        }
    m_nOrder = n;
    KDialog::OnOk();
}

void DlgProperList::OnCancel()
{
    // After a cancel there is no order to read; an array from an earlier OnOk is still held by
    // m_pOwnOrder and freed with the dialog.
    m_OrderArr = nullptr;
    KDialog::OnCancel();
}
