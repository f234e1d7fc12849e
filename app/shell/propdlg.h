// The settings dialog "Параметры" (template 167): a tree of property pages on the left and the
// page of the selected item on the right, with OK and "Отмена" below.
//
// The dialog owns no settings. Every page is an ordinary modeless child dialog that its owner
// (the main frame or a plug-in) creates before the dialog opens; the dialog lists the pages,
// shows and sizes the selected one, and tells each page OK once. What the owner does:
//   1. construct DlgProperties (one object per opening);
//   2. create its page dialogs hidden and call AddPage for each, in the order they are listed;
//   3. hand GetInterface() to the plug-ins, which add their own pages the same way;
//   4. set m_hInitPage / m_pInitData and run DoModal(instance, main window, IDD_PROPERTIES);
//      1 means OK. After a cancel the pages were not told anything.
// Pages must be added before the dialog opens: while its tree exists AddPage adds nothing.
//
// A page gets XM_PAGESHOW (wParam = the item's data) each time its item is selected, and
// WM_COMMAND IDOK (lParam 0) when the dialog is confirmed. Once shown, a page is a child of the
// dialog's page panel and goes with the dialog's windows unless its owner destroys it first.
//
// Plug-ins see the dialog only through `Interface`: they call its first (and only) virtual
// operation from PSetAddInOpt or their answer to PM_SETADDINOPT, on the main thread.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "KMultiStruct.h"
#include "kdialog.h"
#include "ksplitter.h"
#include "kwnd.h"
#include "plugin.h"
#include "propdlgres.h"

// Sent up the parent chain by the tree splitter after a page was shown: wParam = its
// PropertyPage, lParam 0. The settings dialog sizes the page to the page panel and answers 1.
#define XM_FITPAGE 3724
// Sent to a page window when its item becomes selected: wParam = the item's data, lParam 0.
#define XM_PAGESHOW 3725

#define PROPPAGE_TEXTLEN 50    // group and title fields, NUL included (49 characters kept)

// Interface, the page registry as plug-ins see it, is declared in the plug-in contract.

// One registered tree item, kept in registration order.
struct PropertyPage {
    char group[PROPPAGE_TEXTLEN];  // 0: empty = top-level item
    char title[PROPPAGE_TEXTLEN];  // 50: the item's text
    HWND page;                     // 100: the page dialog; null for a pure group item
    void* data;                    // 104: opaque, handed to the page when its item is selected
};
#ifndef _WIN64
static_assert(sizeof(PropertyPage) == 108, "group, title, page window, data");
#endif

// A panel of the tree splitter: keeps its one visible child filling it and hands notifications
// from its children on to the splitter.
class PrPanel : public KWnd {
public:
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnPaint() override;
    void OnSize(int type, SIZE size) override;
};

// The splitter of the settings dialog: the tree panel (30% of the width) beside the page panel.
// Selecting a tree item shows that item's page in the page panel.
class Properties : public KSplitter, public KMultiStruct {
public:
    Properties();
    int OnCreate(CREATESTRUCTA* cs) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnSize(int type, SIZE size) override;

    HWND m_hTree;          // the tree view (class "SysTreeView32", id 10), child of the tree panel
    PrPanel m_TreePanel;   // id 10
    PrPanel m_PagePanel;   // id 11

private:
    void ShowPage(HTREEITEM item, PropertyPage* record);
};

class DlgProperties : public KDialog, public KMultiStruct, public Interface {
public:
    DlgProperties();  // the records are PropertyPage, growing one at a time

    void AddPage(const char* group, const char* title, HWND page, void* data) override;
    // What the plug-ins are given.
    Interface* GetInterface() { return this; }
    unsigned long PageCount() { return GetCount(); }
    PropertyPage* Page(unsigned long index) { return (PropertyPage*)GetStruct(index); }

    Properties m_Tree;
    // The item selected first: the one whose page and data equal these (the last such item);
    // with no page given, or none equal, the first item.
    HWND m_hInitPage;
    void* m_pInitData;

protected:
    LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnOk() override;
    void OnInit() override;

private:
    HTREEITEM FindGroup(KMultiStruct& cache, const char* group);
};
