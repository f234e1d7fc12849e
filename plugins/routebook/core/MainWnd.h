// The route plug-in's window, "Базовые маршруты": a tool bar ("Проложить" a mode switch for
// laying a route by clicks on the map, "Загрузить" a route from a track file, "Удалить" the
// selected route on the server) over the list of the routes (name, id, deviation, stay time).
// Selecting or activating a row fetches the route's points when they are missing; the selected
// rows' routes are drawn on every map. The selection is kept in "lmarsh.ini" ([Selected] ids, the
// route ids separated by commas) when the window goes, and the rows of those ids are selected
// again as the list brings them.
//
// Window messages: 2024 the list was stored (refill the rows), 2025 a route's points arrived
// (redraw the maps), 3024 (wParam: id) fetch the route's points when missing, 10036 the dock
// place, 10041 the tab image path.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "PlugMainWnd.h"
#include "RouteDraw.h"
#include "TCRoutebook.h"
#include "kdialog.h"
#include "klistview.h"
#include "kwnd.h"
#include "plugin.h"

#define ROUTES_WM_FETCH 3024
#define ROUTES_WM_DOCKPLACE PLUGWND_DOCKPLACE
#define ROUTES_WM_TABIMAGE PLUGWND_TABIMAGE

#define IDR_LIST 1001
#define IDR_LOAD 1002
#define IDR_DELETE 1003
#define IDR_LAY 1004
#define IDD_ROUTE_PARAM 107
#define IDC_RP_NAME 1002
#define IDC_RP_DEVIATION 1003
#define IDC_RP_STAY 1004

// The points uploaded from a source of points (latitude, longitude pairs): of its first
// LMARSH_MAXPOINTS, every one whose latitude or longitude is not 0.
std::vector<float> UploadPoints(const float* pairs, size_t count);

// "Маршрут": the new route's name (at most 49 characters), deviation and stay time; the
// fields start empty and an empty number reads as 0.
class DlgInputParam : public KDialog {
public:
    void OnInit() override;
    void OnOk() override;
    std::string name;
    int deviation = 0;
    int stayTime = 0;
};

class MainWnd : public plugkit::PlugMainWnd {
public:
    MainWnd();
    ~MainWnd() override;

    // folder: the plug-in library's folder (images, the settings file "lmarsh.ini").
    void SetFolder(const char* folder);

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnDestroy() override;

    // Every stored route's row found by its id or appended, and its cells set.
    void Refill();
    // Asks for the route's points when it is not stored or has none yet; true when asked.
    bool FetchPoints(int id);
    // A map window's mouse event (message 950): while laying, a left-button-up adds a point.
    int OnMapMouse(const PluginMouseRecord& m);
    // The drawing over one map.
    void Draw(HDC dc, const RouteMapView& view);
    // Sends a new route of these points and asks for the list again; false when the send
    // failed (the error box has been shown).
    bool Upload(const DlgInputParam& p, const std::vector<float>& points);
    // "Проложить" pressed or released.
    void Lay(bool on);
    // "Загрузить": the open-file dialog, the track's loading, the dialog, the upload.
    void LoadFromFile();
    // The route of that file uploaded after the parameter dialog; false when it did not load.
    bool LoadTrack(const char* path);
    // "Удалить": one selected route per command, asked row by row.
    void DeleteSelected();
    bool Laying() const { return m_laying; }
    size_t LaidPoints();

    TCRoutebook link;
    KListView list;

private:
    // The stored selection read, and the ids of the selected rows and of those still awaited
    // written back.
    void ReadSelection();
    void StoreSelection();
    // A new row of a stored id is selected (and that id is no longer awaited).
    void SelectIfStored(int row, int id);
    std::vector<int> m_awaited;   // stored ids whose rows the list has not brought yet
    std::string m_ini;
    KStList m_columns[4];
    CRITICAL_SECTION m_lineLock;
    std::vector<float> m_line;   // the route being laid, latitude, longitude pairs
    bool m_laying;
};
