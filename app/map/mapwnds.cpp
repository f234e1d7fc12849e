#include "mapwnds.h"

#include <cstdio>
#include <cstring>

#include "advmarshrut.h"
#include "stat.h"

namespace {
const unsigned kClassNumber = 4120;
const unsigned short kCommandToMain = 0xE141;

// A string of the main program's table, or the text it has always had when the table (as in a
// test program) lacks it.
void LoadText(UINT id, const char* fallback, char* out, int size) {
    if (size <= 0) return;
    out[0] = 0;
    if (LoadStringA(GetModuleHandleA(nullptr), id, out, size) <= 0) {
        snprintf(out, (size_t)size, "%s", fallback);
    }
}

void NoName(char* out, int size) { LoadText(236, "Без имени", out, size); }
}  // namespace

MapChildWnd::MapChildWnd() {}

MapChildWnd::~MapChildWnd() {}

void MapChildWnd::SetMegaMap(MegaMap* map, TIME_ZONE_INFORMATION zone) {
    m_WndMap.m_Tz = zone;
    m_WndMap.SetMegaMap(map);
    char text[256] = "";
    if (m_WndMap.m_hWnd) {
        GetWindowTextA(m_WndMap.m_hWnd, text, sizeof(text));
    } else if (map && map->MapLayer) {
        // The view's window is made with this one; until then the title comes from the map.
        memcpy(text, map->MapLayer->Info.title, sizeof(MapInfo::title));
        text[sizeof(MapInfo::title)] = 0;
    }
    if (!text[0]) NoName(text, sizeof(text));
    if (m_hWnd)
        SetWindowTextA(m_hWnd, text);
    else
        snprintf(m_szText, sizeof(m_szText), "%s", text);
}

void MapChildWnd::MakeCaption(char* out, int size) const {
    char name[256] = "";
    if (m_WndMap.m_hWnd) GetWindowTextA(m_WndMap.m_hWnd, name, sizeof(name));
    if (!name[0]) NoName(name, sizeof(name));
    char kind[128];
    GetKindText(kind, sizeof(kind));
    snprintf(out, (size_t)size, "%s:%s", name, kind);
}

int MapChildWnd::OnCreate(CREATESTRUCTA*) {
    RECT r = {0, 0, 1, 1};
    if (!m_WndMap.Create(m_hInst, m_hWnd, WS_CHILD | WS_VISIBLE, r, kClassNumber, 0)) return -1;
    char caption[400];
    MakeCaption(caption, sizeof(caption));
    SetWindowTextA(m_hWnd, caption);
    return 1;
}

void MapChildWnd::OnSize(int type, SIZE size) {
    if (m_WndMap.m_hWnd) MoveWindow(m_WndMap.m_hWnd, 0, 0, size.cx, size.cy, TRUE);
    WndChild::OnSize(type, size);
}

void MapChildWnd::OnShowWindow(int shown, unsigned long) {
    MegaMap* map = m_WndMap.GetMegaMap();
    if (!map) return;
    map->CahgeMapHdcMem();
    if (shown) m_WndMap.ReDraw();
}

void MapChildWnd::OnCommand(unsigned short notifyCode, unsigned short id, HWND control) {
    if (notifyCode == kCommandToMain && m_hWnd) {
        HWND main = GetAncestor(m_hWnd, GA_ROOT);
        if (main && main != m_hWnd)
            SendMessageA(main, WM_COMMAND, MAKEWPARAM(id, kCommandToMain), (LPARAM)control);
    }
    WndChild::OnCommand(notifyCode, id, control);
}

LRESULT MapChildWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Called from the class library's module: nothing may unwind into it.
    try {
        switch (message) {
        case WM_SETFOCUS:
            if (m_WndMap.m_hWnd) SetFocus(m_WndMap.m_hWnd);
            break;
        case KWM_GETTABIMAGE:
            if (wParam) TabImage((char*)wParam);
            break;
        }
        return WndChild::WndProc(message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

// KWM_GETTABIMAGE: the picture of the window's kind from the program's plug-in pictures; out
// (MAX_PATH) is left as it is for a kind without one or a path that does not fit.
void MapChildWnd::TabImage(char* out) const {
    const char* image = GetWndKind() == kMapWndAnalysis   ? "analysis.bmp"
                        : GetWndKind() == kMapWndTracking ? "tracking.bmp"
                                                          : nullptr;
    char folder[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, folder, MAX_PATH);
    if (image && n > 0 && n < MAX_PATH) {
        char* slash = strrchr(folder, '\\');
        if (slash) *slash = 0;
        char path[MAX_PATH];
        int len = snprintf(path, sizeof(path), "%s\\sys\\Plugins\\imgs\\%s", folder, image);
        if (len > 0 && len < MAX_PATH) strcpy(out, path);
    }
}

ChildWndMap::ChildWndMap() {}
ChildWndMap::~ChildWndMap() {}
void ChildWndMap::GetKindText(char* out, int size) const { LoadText(190, "Анализ данных", out, size); }
void ChildWndMap::OnRouteAdded(AdvMarshrut* route, const TIME_ZONE_INFORMATION&)
{
    // The vehicle stands at the route's start until a graph's cursor moves it.
    if (AddMarshrut(route) && route && route->GetKolToch())
        SetCurTime(route, route->GetMTochka(0)->time, 0);
}
void ChildWndMap::OnRouteStatReady(AdvMarshrut* route, StatWndSettings*, const TIME_ZONE_INFORMATION&)
{
    if (route && route->m_Stat && m_WndMap.FindRoute(route))
        m_WndMap.SetStoianki(route->m_Stat->Stoi, (int)route->m_Stat->count, route);
}
bool ChildWndMap::HoldsRoute(const AdvMarshrut* route) { return route && m_WndMap.FindRoute(route); }
void ChildWndMap::OnRouteSelected(AdvMarshrut* route) { SelectMarshrut(route); }
void ChildWndMap::OnRouteDeleted(AdvMarshrut* route) { DeleteMarshrut(route); }
void ChildWndMap::OnRouteActivated(AdvMarshrut* route, LPARAM value) { CenterMarshrut(route, (const Stoianka*)value); }
void ChildWndMap::OnRouteCursorTime(Marshrut* route, PackedTime time, DWORD index)
{
    SetCurTime(route, time, index);
}

CWMapCur::CWMapCur() {}
CWMapCur::~CWMapCur() {}
void CWMapCur::GetKindText(char* out, int size) const { LoadText(135, "Слежение", out, size); }
