// What the tests of the map views and map windows share: the demo town, plain host windows and
// a parent that records what the map windows send up their chain.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "kmpwriter.h"
#include "support.h"
#include "wndmap.h"

namespace maptest {

// The small town of the engine's tests (tests/data/smalltown.txt): a few streets and buildings
// whose every name and place the tests know.
inline std::string TownPath() { return tolvatest::TestDataDir() + "smalltown.kmp"; }
// The demo town of the program folder (made by tools/maketown).
inline std::string DemoTownPath() { return tolvatest::TestDataDir() + "..\\..\\demo\\town.kmp"; }

// An empty map set of 1000 x 1000 grid units over 0.01 degrees of latitude and 0.02 of
// longitude from 56 N, 37 E.
inline KmpWriter SquareSet() {
    KmpWriter w;
    w.width = 1000;
    w.height = 1000;
    w.lat1 = 56.0;
    w.lon1 = 37.0;
    w.lat2 = 56.01;
    w.lon2 = 37.02;
    return w;
}

// A top-level window without frame (client area = window), hidden; `hook` sees every message
// first and answers it when it sets *handled.
class HostWnd {
public:
    typedef std::function<LRESULT(UINT, WPARAM, LPARAM, bool*)> Hook;

    HostWnd(int width, int height, HWND parent = nullptr) {
        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = Proc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
            wc.lpszClassName = "TolvaMapTestHost";
            RegisterClassA(&wc);
            registered = true;
        }
        DWORD style = parent ? (WS_CHILD | WS_VISIBLE) : WS_POPUP;
        hwnd = CreateWindowExA(0, "TolvaMapTestHost", "", style, 0, 0, width, height, parent,
                               nullptr, GetModuleHandleA(nullptr), this);
    }
    ~HostWnd() {
        if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    HostWnd(const HostWnd&) = delete;
    HostWnd& operator=(const HostWnd&) = delete;

    HWND hwnd = nullptr;
    Hook hook;

private:
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_NCCREATE)
            SetWindowLongPtrA(h, GWLP_USERDATA, (LONG_PTR)((CREATESTRUCTA*)l)->lpCreateParams);
        HostWnd* self = (HostWnd*)GetWindowLongPtrA(h, GWLP_USERDATA);
        if (self && self->hook) {
            bool handled = false;
            LRESULT r = self->hook(m, w, l, &handled);
            if (handled) return r;
        }
        return DefWindowProcA(h, m, w, l);
    }
};

// The main window's side of the map windows: records WM_MAPPREDRAW and WM_MAPCLICK and answers
// the mouse messages with `answer`.
struct Recorder {
    explicit Recorder(int width = 600, int height = 400) : host(width, height) {
        host.hook = [this](UINT m, WPARAM w, LPARAM, bool* handled) -> LRESULT {
            if (m == WM_MAPPREDRAW) {
                preDraws.push_back((WndMap*)w);
                if (onPreDraw) onPreDraw((WndMap*)w);
                *handled = true;
                return 1;
            }
            if (m == WM_MAPCLICK) {
                clicks.push_back(*(const MapMouseRec*)w);
                *handled = true;
                return answer;
            }
            return 0;
        };
    }
    HostWnd host;
    std::vector<WndMap*> preDraws;
    std::vector<MapMouseRec> clicks;
    LRESULT answer = 0;
    std::function<void(WndMap*)> onPreDraw;
};

inline LPARAM XY(int x, int y) { return MAKELPARAM(x, y); }

inline COLORREF PixelAt(const _MemHDCMap* r, int x, int y) {
    return r && r->hdc ? GetPixel(r->hdc, x, y) : CLR_INVALID;
}

}  // namespace maptest
