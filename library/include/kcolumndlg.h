// DlgProperList: the dialog in which the user picks which columns a list shows and in which
// order. Used by KListView::Properties only; not exported.
#pragma once

#include "kcolumndlgres.h"
#include "kdialog.h"
#include "klistview.h"

class DlgProperList : public KDialog {
public:
    DlgProperList();
    ~DlgProperList() override;

    KStList* m_pList;  // the list's descriptors; read only
    int m_nList;
    // On entry the caller's order (descriptor numbers); after OK the dialog's own new array;
    // after cancel null.
    int* m_OrderArr;
    int m_nOrder;

protected:
    LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnOk() override;
    void OnCancel() override;
    void OnInit() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;

private:
    int* m_pOwnOrder;  // the array OnOk made
    void AddEntry(int list, KStList* d, int index);
};
