// The settings dialog with its property tree: the page registry, the tree splitter and its two
// panels, building the tree, showing a page and confirming every page once.
#include "propdlg.h"

#include <string.h>

#include "DebugLog.h"
#include "shellhelp.h"
#include "ZorbHelpers.h"

namespace {

// One entry of the group cache used while the tree is built.
struct GroupEntry {
    char group[52];
    HTREEITEM item;
};
#ifndef _WIN64
static_assert(sizeof(GroupEntry) == 56, "group text, tree item");
#endif

void ItemText(HWND tree, HTREEITEM item, char* out, int size)
{
    out[0] = 0;
    TVITEMA it;
    memset(&it, 0, sizeof it);
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = item;
    it.pszText = out;
    it.cchTextMax = size;
    SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&it);
    out[size - 1] = 0;
}

// Tab and the dialog keys reach the tree and the controls of the pages inside the panels.
void LetDialogKeysIn(HWND hwnd)
{
    if (hwnd)
        SetWindowLongPtrA(hwnd, GWL_EXSTYLE, GetWindowLongPtrA(hwnd, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
}

}  // namespace

// ---- Interface --------------------------------------------------------------------------------

// ---- PrPanel ----------------------------------------------------------------------------------

LRESULT PrPanel::OnNotify(int id, NMHDR* header)
{
    HWND parent = GetParent(m_hWnd);
    if (!parent)
        return 0;
    return SendMessageA(parent, WM_NOTIFY, (WPARAM)id, (LPARAM)header);
}

void PrPanel::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    HBRUSH brush = DbgCreateSolidBrush(GetSysColor(COLOR_BTNFACE), DBGPOS);
    if (brush) {
        FillRect(dc, &ps.rcPaint, brush);
        DbgDeleteObject(brush, DBGPOS);
    }
    EndPaint(m_hWnd, &ps);
}

void PrPanel::OnSize(int, SIZE size)
{
    HWND child = GetWindow(m_hWnd, GW_CHILD);
    if (child)
        MoveWindow(child, 0, 0, size.cx, size.cy, TRUE);
}

// ---- Properties -------------------------------------------------------------------------------

Properties::Properties() : m_hTree(nullptr)
{
    // The record array of the splitter is part of its layout; nothing stores records in it.
    KMultiStruct::Init(8, 1, 1);
}

int Properties::OnCreate(CREATESTRUCTA* cs)
{
    if (KSplitter::OnCreate(cs) == -1)
        return -1;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    LetDialogKeysIn(m_hWnd);

    RECT box = {0, 0, 100, 100};
    m_TreePanel.Create(m_hInst, m_hWnd, WS_CHILD | WS_VISIBLE, box, IDC_PROP_TREEPANEL, 0);
    m_PagePanel.Create(m_hInst, m_hWnd, WS_CHILD | WS_VISIBLE, box, IDC_PROP_PAGEPANEL, 0);
    if (!m_TreePanel.m_hWnd || !m_PagePanel.m_hWnd)
        return -1;
    SetWindowLongPtrA(m_TreePanel.m_hWnd, GWLP_ID, IDC_PROP_TREEPANEL);
    SetWindowLongPtrA(m_PagePanel.m_hWnd, GWLP_ID, IDC_PROP_PAGEPANEL);
    LetDialogKeysIn(m_TreePanel.m_hWnd);
    LetDialogKeysIn(m_PagePanel.m_hWnd);

    m_hTree = CreateWindowExA(0, "SysTreeView32", "t1",
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP | TVS_HASBUTTONS |
                                  TVS_HASLINES | TVS_LINESATROOT | TVS_SINGLEEXPAND,
                              0, 0, 100, 100, m_TreePanel.m_hWnd, (HMENU)(INT_PTR)IDC_PROP_TREE, m_hInst,
                              nullptr);
    if (!m_hTree)
        return -1;

    AddWnd(m_TreePanel.m_hWnd, 0);
    AddWnd(m_PagePanel.m_hWnd, 1);
    // The tree takes 30% of the width, with a wider bar than the library's.
    m_Procent[0] = 0.7f;
    m_Procent[1] = 0.5f;
    m_nGap = 6;
    return 0;
}

void Properties::OnSize(int type, SIZE size) { KSplitter::OnSize(type, size); }

LRESULT Properties::OnNotify(int id, NMHDR* header)
{
    if (!header || id != IDC_PROP_TREE || header->hwndFrom != m_hTree)
        return 0;
    if (header->code != TVN_SELCHANGEDA && header->code != TVN_SELCHANGEDW)
        return 0;
    // The item and its lParam sit at the same place in both forms of the notification.
    NMTREEVIEWA* nm = (NMTREEVIEWA*)header;
    ShowPage(nm->itemNew.hItem, (PropertyPage*)nm->itemNew.lParam);
    return 0;
}

void Properties::ShowPage(HTREEITEM item, PropertyPage* record)
{
    if (!item || !record)
        return;
    // A page its owner has destroyed meanwhile is shown as an empty panel.
    HWND page = record->page && IsWindow(record->page) ? record->page : nullptr;
    char text[256];
    ItemText(m_hTree, item, text, sizeof text);
    if (page) {
        SetWindowTextA(page, text);
        SendMessageA(page, XM_PAGESHOW, (WPARAM)record->data, 0);
    }

    HWND previous = GetWindow(m_PagePanel.m_hWnd, GW_CHILD);
    if (page) {
        // A page made as a pop-up (no parent given) must become a real child to live in the panel.
        LONG_PTR style = GetWindowLongPtrA(page, GWL_STYLE);
        if (!(style & WS_CHILD) || (style & WS_POPUP))
            SetWindowLongPtrA(page, GWL_STYLE, (style & ~(LONG_PTR)WS_POPUP) | WS_CHILD);
        if (GetParent(page) != m_PagePanel.m_hWnd)
            SetParent(page, m_PagePanel.m_hWnd);
        // The shown page is the panel's first child: the panel sizes that one, and the next
        // selection hides it.
        SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    RefreshSize();
    if (page)
        ShowWindow(page, SW_SHOW);
    if (previous && previous != page)
        ShowWindow(previous, SW_HIDE);

    SendMessageA(m_hTree, TVM_SELECTITEM, TVGN_DROPHILITE, (LPARAM)item);
    SendMessageA(m_hTree, TVM_SORTCHILDREN, TRUE, (LPARAM)item);
    SendMessageToParents(m_hWnd, XM_FITPAGE, (WPARAM)record, 0);
}

// ---- DlgProperties ----------------------------------------------------------------------------

DlgProperties::DlgProperties() : m_hInitPage(nullptr), m_pInitData(nullptr)
{
    KMultiStruct::Init(sizeof(PropertyPage), 1, 1);
}

void DlgProperties::AddPage(const char* group, const char* title, HWND page, void* data)
{
    // Plug-ins call this: nothing may leave it as an exception.
    try {
        if (!title)
            return;
        // The tree items point at the records: the array must not move while the tree exists.
        if (m_Tree.m_hTree && IsWindow(m_Tree.m_hTree))
            return;
        PropertyPage rec;
        memset(&rec, 0, sizeof rec);
        CopyText(rec.title, sizeof rec.title, title);
        CopyText(rec.group, sizeof rec.group, group);
        rec.page = page;
        rec.data = data;
        AddStruct(&rec);
    } catch (...) {
    }
}

HTREEITEM DlgProperties::FindGroup(KMultiStruct& cache, const char* group)
{
    for (unsigned long i = 0; i < cache.GetCount(); ++i) {
        GroupEntry* e = (GroupEntry*)cache.GetStruct(i);
        if (e && e->item && strcmp(e->group, group) == 0)
            return e->item;
    }
    HWND tree = m_Tree.m_hTree;
    char text[256];
    for (HTREEITEM it = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0); it;
         it = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)it)) {
        ItemText(tree, it, text, sizeof text);
        if (strcmp(text, group) == 0) {
            GroupEntry e;
            memset(&e, 0, sizeof e);
            CopyText(e.group, sizeof e.group, group);
            e.item = it;
            cache.AddStruct(&e);
            return it;
        }
    }
    return nullptr;
}

void DlgProperties::OnInit()
{
    KDialog::OnInit();

    RECT rc;
    GetClientRect(m_hWnd, &rc);
    int buttonHeight = 0;
    if (HWND cancel = GetDlgItem(m_hWnd, IDCANCEL)) {
        RECT br;
        GetWindowRect(cancel, &br);
        buttonHeight = br.bottom - br.top;
    }
    rc.left += 5;
    rc.right -= 5;
    rc.top += 10;
    rc.bottom -= buttonHeight + 10;
    if (!m_Tree.Create(m_hModule, m_hWnd, WS_CHILD, 0, rc, 0) || !m_Tree.m_hTree)
        return;
    HWND tree = m_Tree.m_hTree;

    SetWindowLongPtrA(tree, GWL_STYLE, GetWindowLongPtrA(tree, GWL_STYLE) | TVS_NOSCROLL);
    ShowWindow(tree, SW_HIDE);

    KMultiStruct groups;
    groups.Init(sizeof(GroupEntry), 10, 10);
    HTREEITEM chosen = nullptr;
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PropertyPage* rec = Page(i);
        if (!rec)
            continue;
        HTREEITEM parent = rec->group[0] ? FindGroup(groups, rec->group) : nullptr;
        TVINSERTSTRUCTA ins;
        memset(&ins, 0, sizeof ins);
        ins.hParent = parent ? parent : TVI_ROOT;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        ins.item.pszText = rec->title;
        ins.item.iImage = 0;
        ins.item.iSelectedImage = 0;
        ins.item.lParam = (LPARAM)rec;
        HTREEITEM item = (HTREEITEM)SendMessageA(tree, TVM_INSERTITEMA, 0, (LPARAM)&ins);
        if (!item)
            continue;
        if (!chosen)
            chosen = item;
        // Without an initial page there is nothing to look for: a null page and data would
        // otherwise pick the last group item.
        if (m_hInitPage && rec->page == m_hInitPage && rec->data == m_pInitData)
            chosen = item;
    }

    SetWindowLongPtrA(tree, GWL_STYLE, GetWindowLongPtrA(tree, GWL_STYLE) & ~(LONG_PTR)TVS_NOSCROLL);
    ShowWindow(tree, SW_SHOW);
    if (chosen)
        SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)chosen);
    ShowWindow(m_Tree.m_hWnd, SW_SHOW);
    // On screen before anything a page posted itself runs: a modal dialog would otherwise appear
    // only once its loop is idle, and a page that asks a question at once (the device page's data
    // errors) would ask it over no dialog and keep the dialog hidden until it is answered.
    ShowWindow(m_hWnd, SW_SHOW);
}

LRESULT DlgProperties::DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == XM_FITPAGE) {
        PropertyPage* rec = (PropertyPage*)wParam;
        if (rec && rec->page && IsWindow(rec->page) && m_Tree.m_PagePanel.m_hWnd) {
            RECT rc;
            GetClientRect(m_Tree.m_PagePanel.m_hWnd, &rc);
            MoveWindow(rec->page, 0, 0, rc.right, rc.bottom, TRUE);
        }
        // The answer of a dialog's own message goes through its result word; answered here, the
        // request goes no further up.
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 1);
        return 1;
    }
    return KDialog::DlgCallBack(hwnd, message, wParam, lParam);
}

void DlgProperties::OnOk()
{
    unsigned long n = GetCount();
    for (unsigned long i = 0; i < n; ++i) {
        PropertyPage* rec = Page(i);
        if (!rec || !rec->page || !IsWindow(rec->page))
            continue;
        HWND page = rec->page;
        SendMessageA(page, WM_COMMAND, IDOK, 0);
        // One page window may stand behind several items (the device page): it is told once.
        for (unsigned long j = i + 1; j < n; ++j) {
            PropertyPage* later = Page(j);
            if (later && later->page == page)
                later->page = nullptr;
        }
    }
    KDialog::OnOk();
}
