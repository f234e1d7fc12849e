// A plug-in loaded beside the real online plug-in in the real main program by the end-to-end
// tests. It draws nothing: after the online plug-in has drawn a tracking map it reads back the
// pixels at the projected positions of the devices the test names, and it clicks flags through
// the host's map click message when the test asks. Everything goes into a journal the test reads.
//
//   TOLVA_LWPROBE_DIR: folder of "devices.txt" (one "name number" line each, from the test),
//   "journal.txt" (written here) and "command.txt" ("click <name> <number> <serial>").
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "plugin.h"
#include "projection.h"
#include "records.h"

namespace {

struct Dev {
    std::string name;
    int number;
};

std::string g_dir;
std::vector<Dev> g_devs;
PFN_XSendPluginsMessage g_send = 0;
HWND g_timerWnd = 0;
int g_lastSerial = 0;
unsigned long g_draws = 0;

// The last tracking view.
struct View {
    bool set;
    int width, height;
    float c[4];
    HDC dc;
} g_view = {false, 0, 0, {0, 0, 0, 0}, 0};

void Journal(const char* line)
{
    std::string p = g_dir + "journal.txt";
    FILE* f = fopen(p.c_str(), "ab");
    if (!f)
        return;
    fprintf(f, "%s\n", line);
    fclose(f);
}

void ReadDevices()
{
    std::string p = g_dir + "devices.txt";
    FILE* f = fopen(p.c_str(), "rb");
    if (!f)
        return;
    char name[64];
    int number;
    while (fscanf(f, "%63s %d", name, &number) == 2)
        g_devs.push_back(Dev{name, number});
    fclose(f);
}

bool State(const Dev& d, LastTo* out)
{
    if (!g_send)
        return false;
    memset(out, 0, sizeof *out);
    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = PM_GETONLINESTATE;
    m.data = (UINT_PTR)out;
    m.len = sizeof *out;
    lstrcpynA(m.name, d.name.c_str(), PLUGINMSG_NAMELEN);
    m.number = (UINT32)d.number;
    return g_send(m, 0) != 0 && out->number == d.number;
}

void Click(const Dev& d)
{
    LastTo r;
    if (!g_view.set || !State(d, &r)) {
        Journal("click none");
        return;
    }
    // The middle of the part of the flag's rectangle that is in view, in degrees of the last view.
    int l = r.flagRect[0] < 0 ? 0 : r.flagRect[0], t = r.flagRect[1] < 0 ? 0 : r.flagRect[1];
    int rr = r.flagRect[2] > g_view.width - 1 ? g_view.width - 1 : r.flagRect[2];
    int b = r.flagRect[3] > g_view.height - 1 ? g_view.height - 1 : r.flagRect[3];
    int x = (l + rr) / 2, y = (t + b) / 2;
    Projection p;
    p.Init(g_view.c[0], g_view.c[2], g_view.c[1], g_view.c[3], g_view.height, g_view.width, 0);
    float lat = 0, lon = 0;
    p.ScreenInGeoReadOnly((float)(g_view.height - y), (float)x, &lat, &lon);
    PluginMouseRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.kind = 3;
    rec.width = g_view.width;
    rec.height = g_view.height;
    memcpy(rec.view, g_view.c, sizeof rec.view);
    rec.x = x;
    rec.y = y;
    rec.lat = lat;
    rec.lon = lon;
    rec.hdc = (UINT_PTR)g_view.dc;
    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = PM_SETCLICKMAP;
    m.data = (UINT_PTR)&rec;
    m.len = sizeof rec;
    int answers[2];
    rec.mouseMsg = WM_LBUTTONDOWN;
    answers[0] = g_send(m, 0);
    rec.mouseMsg = WM_LBUTTONUP;
    answers[1] = g_send(m, 0);
    char line[160];
    snprintf(line, sizeof line, "click %s %d at %d,%d down=%d up=%d", d.name.c_str(), d.number, x, y, answers[0],
             answers[1]);
    Journal(line);
}

LRESULT CALLBACK TimerProc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_TIMER) {
        std::string p = g_dir + "command.txt";
        FILE* f = fopen(p.c_str(), "rb");
        if (f) {
            char name[64];
            int number = 0, serial = 0;
            if (fscanf(f, "click %63s %d %d", name, &number, &serial) == 3 && serial != g_lastSerial) {
                g_lastSerial = serial;
                Click(Dev{name, number});
            }
            fclose(f);
        }
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

}  // namespace

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    char dir[MAX_PATH] = "";
    GetEnvironmentVariableA("TOLVA_LWPROBE_DIR", dir, sizeof dir);
    g_dir = dir;
    if (!g_dir.empty() && g_dir.back() != '\\')
        g_dir += '\\';
    HMODULE host = (HMODULE)GetWindowLongPtrA(main, GWLP_HINSTANCE);
    g_send = (PFN_XSendPluginsMessage)GetProcAddress(host ? host : GetModuleHandleA(0), "XSendPluginsMessage");
    ReadDevices();
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = TimerProc;
    wc.hInstance = GetModuleHandleA("lwprobe.dll");
    wc.lpszClassName = "LwProbeTimer";
    RegisterClassA(&wc);
    g_timerWnd = CreateWindowA("LwProbeTimer", "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, wc.hInstance, 0);
    SetTimer(g_timerWnd, 1, 200, 0);
    char line[64];
    snprintf(line, sizeof line, "ready devices=%u", (unsigned)g_devs.size());
    Journal(line);
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PPreDrawMap(int kind, HDC hdc, int width, int height, float lat1, float lon1,
                                                float lat2, float lon2)
{
    if (kind != 3 || !hdc)
        return;
    g_view.set = true;
    g_view.width = width;
    g_view.height = height;
    g_view.c[0] = lat1;
    g_view.c[1] = lon1;
    g_view.c[2] = lat2;
    g_view.c[3] = lon2;
    g_view.dc = hdc;
    ++g_draws;
    Projection p;
    p.Init(lat1, lat2, lon1, lon2, height, width, 0);
    char line[320];
    snprintf(line, sizeof line, "draw %lu %d %d", g_draws, width, height);
    Journal(line);
    for (const Dev& d : g_devs) {
        LastTo r;
        if (!State(d, &r))
            continue;
        bool in = p.PointInView(r.cur.lat, r.cur.lon);
        int x = in ? (int)p.LonInX(r.cur.lon) : -1, y = in ? (int)(height - p.LatInY(r.cur.lat)) : -1;
        // Inside the dot, left of a pennant's pole (which stands on the point itself).
        COLORREF c = in ? GetPixel(hdc, x - 1, y + 1) : CLR_INVALID;
        snprintf(line, sizeof line, "dev %s %d %.6f %.6f %d %d %06lX %u %d %d %d %d", d.name.c_str(), d.number,
                 r.cur.lat, r.cur.lon, x, y, (unsigned long)c, (unsigned)r.display, r.flagRect[0], r.flagRect[1],
                 r.flagRect[2], r.flagRect[3]);
        Journal(line);
    }
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit(void)
{
    if (g_timerWnd)
        DestroyWindow(g_timerWnd);
    g_timerWnd = 0;
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PluginProc(PluginMsg msg, void*)
{
    return msg.msg == PM_SETHWNDMAIN ? 1 : 0;
}
