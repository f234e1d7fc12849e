// The base point plug-in's window: a tool bar with the buttons that create and edit base points
// and a search field, and below it the list dialog with the list of every base point (id, name,
// kind). From the list the operator shows a base point on the maps and deletes base points.
//
// Window messages: 1064 refill the list from the store (the server link's list callback posts
// it), 1065 delete the ids of wParam (lParam of them), 1066 show the base point wParam on the
// maps, 1067 mark it as the chosen one, 10036 the dock place (1), 10041 the tab image path.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "BPEdit.h"
#include "PlugMainWnd.h"
#include "TCAnchorsites.h"
#include "kdialog.h"
#include "klistview.h"
#include "kwnd.h"

#define WMA_REFILL 1064
#define WMA_DELETE 1065
#define WMA_SHOW 1066
#define WMA_MARK 1067
#define WMA_DOCKPLACE PLUGWND_DOCKPLACE
#define WMA_TABIMAGE PLUGWND_TABIMAGE

#define CMDA_CREATE 4001
#define CMDA_EDIT 121
#define CMDA_FIND 3
#define CMDA_FINDNEXT 4
#define CMDA_LIST_DELETE 107
#define CMDA_LIST_SHOW 108
#define IDA_LIST 1001

// The names of the kinds set in kind, in the order 1, 2, 4, 8, 16, joined by ","; "Неопределён"
// when none is.
std::string BasePointKindText(int kind);

// The list of the window: its menu entries "Удалить" and "Показать" go on to the window.
class PointList : public KListView {
public:
    void OnCommand(unsigned short code, unsigned short id, HWND control) override;
};

// The list dialog (resource 102, one list control 1001) that holds the window's list: it sorts
// by a clicked header, draws the list's rows, keeps the list its own size and passes the list's
// "Удалить" and "Показать" on to the window.
#define IDD_POINT_LIST 102

class DlgMain : public KDialog {
public:
    explicit DlgMain(PointList* list) : m_list(list) {}
    void OnInit() override;
    void OnSize(int type, SIZE size) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item) override;

private:
    PointList* m_list;
};

class MainWndAnchorsites : public plugkit::PlugMainWnd {
public:
    MainWndAnchorsites();
    ~MainWndAnchorsites() override;

    // folder: the plug-in library's folder (images, list settings "dlgparam.ini").
    void SetFolder(const char* folder);

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnSize(int type, SIZE size) override;

    void Refill();
    // Deletes on the server, asking first; the rows of the ids deleted go. Answers how many.
    int DeleteIds(const int* ids, int count);
    // Centres every map on the base point (its circle's centre, its polygon's middle).
    bool Show(int id);
    // Searches the names for the search field's text from the search position on.
    bool Search();
    std::vector<int> SelectedIds();
    // A map window's mouse event (message 950); 1 when the shape being edited changed.
    int OnMapMouse(const PluginMouseRecord& m);
    // The parameter dialog over the shape, then the add, asked again until it is stored or
    // the operator cancels; editing ends either way.
    void FinishEditing();
    void ToggleEditing(unsigned short id);
    void SetZone(const TIME_ZONE_INFORMATION& zone) { m_zone = zone; }

    TCAnchorsites link;
    PointList list;
    DlgMain listDialog;
    BPEditor editor;
    HWND find;

private:
    std::string m_ini;
    KStList m_columns[3];
    int m_searchAt;
    TIME_ZONE_INFORMATION m_zone;
};
