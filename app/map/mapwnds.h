// The two document windows that show a map: CWMapCur, the tracking map window (kind 3), in which
// the online plug-in draws the vehicles, and ChildWndMap, the analysis map window (kind 1), in
// which recorded routes are shown. Both are the same window with another caption and tab
// picture: one WndMap filling the client area, and the main window's route operations forwarded
// to it. The main window creates the object, sets its kind, gives it a map (SetMegaMap) and adds
// it to the frame; when the document window is destroyed the map view's window is gone and the
// collection deletes the view at its next clean-up.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "routeview.h"
#include "wndchild.h"
#include "wndmap.h"

class MapChildWnd : public WndChild {
public:
    WndMap m_WndMap;

    WndMap* GetWndMap() { return &m_WndMap; }
    MegaMap* GetMegaMap() const { return m_WndMap.GetMegaMap(); }
    // The window kind lives in the embedded view (the main window passes it to the plug-ins).
    int GetWndKind() const { return m_WndMap.GetWndKind(); }
    void SetWndKind(int kind) { m_WndMap.SetWndKind(kind); }

    // Gives the view its map and time zone, then titles the document window with the map's
    // title, or "Без имени" when it has none.
    void SetMegaMap(MegaMap* map, TIME_ZONE_INFORMATION zone);
    void ReDrawMap() { m_WndMap.ReDraw(); }

    int AddMarshrut(Marshrut* route) { return m_WndMap.AddMarshrut(route); }
    void DeleteMarshrut(Marshrut* route) { m_WndMap.DeleteMarshrut(route); }
    void SelectMarshrut(Marshrut* route) { m_WndMap.SelectMarshrut(route); }
    void CenterMarshrut(Marshrut* route, const Stoianka* stop = nullptr) { m_WndMap.CenterMarshrut(route, stop); }
    void SetCurTime(Marshrut* route, uint32_t time1, uint32_t time2)
    {
        m_WndMap.SetCurTime(route, time1, time2);
    }

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnShowWindow(int shown, unsigned long status) override;
    void OnSize(int type, SIZE size) override;
    void OnLButtonDown(int keys, POINT point) override {}

protected:
    MapChildWnd();
    ~MapChildWnd() override;

    // The caption's second half: "Слежение" or "Анализ данных".
    virtual void GetKindText(char* out, int size) const = 0;

private:
    void MakeCaption(char* out, int size) const;
    void TabImage(char* out) const;
};

// The analysis map window (kind 1). It shows the recorded routes, so it hears of them; the
// tracking map shows the vehicles and is told nothing of routes.
class ChildWndMap : public MapChildWnd, public RouteView {
public:
    ChildWndMap();
    ~ChildWndMap() override;

    // RouteView: each event goes to the map view (AddMarshrut, SelectMarshrut, DeleteMarshrut,
    // CenterMarshrut, SetCurTime).
    void OnRouteAdded(AdvMarshrut* route, const TIME_ZONE_INFORMATION& zone) override;
    void OnRouteSelected(AdvMarshrut* route) override;
    void OnRouteDeleted(AdvMarshrut* route) override;
    void OnRouteActivated(AdvMarshrut* route, LPARAM value) override;
    void OnRouteCursorTime(Marshrut* route, PackedTime time, DWORD index) override;
    // The stops found by the statistics are labelled on the map.
    void OnRouteStatReady(AdvMarshrut* route, StatWndSettings* settings,
                          const TIME_ZONE_INFORMATION& zone) override;
    // The map holds the routes its view draws.
    bool HoldsRoute(const AdvMarshrut* route) override;

protected:
    void GetKindText(char* out, int size) const override;
};

// The tracking map window (kind 3).
class CWMapCur : public MapChildWnd {
public:
    CWMapCur();
    ~CWMapCur() override;

protected:
    void GetKindText(char* out, int size) const override;
};
