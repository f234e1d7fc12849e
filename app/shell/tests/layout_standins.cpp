/*
 * Stands in for the main frame with real Win32 windows plus an in-memory log. Frame makes a
 * top-level window with three recording children, opens documents through its registry under the
 * client child, and keeps the facts set for a document on the Doc itself. Several requests also
 * append a short text to calls, so their order can be checked, while messages from WM_USER up
 * collect in the recorder of the window that got them.
 */
#include "layout_standins.h"

#include <cstdio>
#include <cstring>

namespace standin {

int Doc::live = 0;

static LRESULT CALLBACK RecorderProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    // The pointer is set only after CreateWindowExA has returned, so the messages sent during
    // creation find null here and just get the default handling.
    Recorder* rec = (Recorder*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    if (rec && msg >= WM_USER)
        rec->got.push_back({msg, w});
    return DefWindowProcA(hwnd, msg, w, l);
}

HWND MakeRecorder(Recorder* rec, HWND parent, const char* text)
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = RecorderProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "StandInRecorder";
        RegisterClassA(&wc);
        registered = true;
    }
    DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW;
    rec->hwnd = CreateWindowExA(0, "StandInRecorder", text, style, 0, 0, 800, 600, parent, NULL,
                                GetModuleHandleA(NULL), NULL);
    SetWindowLongPtrA(rec->hwnd, GWLP_USERDATA, (LONG_PTR)rec);
    return rec->hwnd;
}

// Shared by every Frame: each constructor overwrites its hwnd, so Frame::frame is the handle to
// use.
static Recorder g_FrameRec;

Frame::Frame()
{
    frame = MakeRecorder(&g_FrameRec, NULL, "frame");
    MakeRecorder(&client, frame, "client");
    MakeRecorder(&side, frame, "side");
    MakeRecorder(&lower, frame, "lower");
    SetStandInFactories(reg);
}

Frame::~Frame()
{
    // The registry is freed while the parent windows still exist; destroying the frame would take
    // its child windows along.
    reg.Free();
    DestroyWindow(frame);
}

Doc* Frame::Open(int kind, RECT placement)
{
    Doc* d = AsDoc(reg.Create(kind));
    if (!d)
        return 0;
    char text[32];
    snprintf(text, sizeof(text), "doc%d", kind);
    strcpy(d->m_szText, text);
    d->Create(GetModuleHandleA(NULL), client.hwnd, WS_CHILD | WS_VISIBLE | WS_CAPTION, placement,
              900 + number++, 0);
    return d;
}

bool Frame::GetMapFile(KWnd* wnd, char* out, int size)
{
    if (AsDoc(wnd)->mapFile.empty())
        return false;
    // Copies at most size - 1 characters and ends the text with a zero.
    lstrcpynA(out, AsDoc(wnd)->mapFile.c_str(), size);
    return true;
}

bool Frame::GetPluginFile(KWnd* wnd, char* out, int size)
{
    if (AsDoc(wnd)->pluginFile.empty())
        return false;
    lstrcpynA(out, AsDoc(wnd)->pluginFile.c_str(), size);
    return true;
}

void Frame::SaveSplitters(const char* ini)
{
    WritePrivateProfileStringA("Spm", "pos", "250", ini);
    calls.push_back("save splitters");
}

void Frame::AttachMap(KWnd* wnd, int kind, const char* mapFile)
{
    AsDoc(wnd)->mapFile = mapFile;
    calls.push_back("map " + std::to_string(kind) + " " + mapFile);
}

void Frame::AttachPlugin(KWnd* wnd, const char* pluginFile)
{
    AsDoc(wnd)->pluginFile = pluginFile;
    calls.push_back(std::string("plugin ") + pluginFile);
}

bool Frame::AddWindow(KWnd* wnd, int kind)
{
    RECT r = {0, 0, 200, 150};
    // Logged before the window is made, so a failed creation is in calls too.
    calls.push_back("add " + std::to_string(kind));
    // The id comes from the counter Open uses as well, so documents made either way get different
    // ids.
    return wnd->Create(GetModuleHandleA(NULL), client.hwnd, WS_CHILD | WS_CAPTION, r,
                       900 + number++, 0) != 0;
}

void Frame::RequestDock(KWnd* wnd, LayoutSplitter splitter, int code)
{
    HWND to = splitter == LAYOUT_SIDE_SPLITTER ? side.hwnd : lower.hwnd;
    SetParent(wnd->m_hWnd, to);
    calls.push_back(std::string("dock ") + (splitter == LAYOUT_SIDE_SPLITTER ? "side " : "lower ") +
                    std::to_string(code));
}

void Frame::ChildSetPos(KWnd* wnd, int pos)
{
    AsDoc(wnd)->childSetPos = pos;
}

void Frame::SetDockPanelIndex(KWnd* wnd, int index)
{
    AsDoc(wnd)->setDockIndex = index;
}

void Frame::LoadSplitters(const char* ini)
{
    char buf[32];
    GetPrivateProfileStringA("Spm", "pos", "", buf, sizeof(buf), ini);
    splitterLoaded = buf;
    calls.push_back("load splitters");
}

void Frame::ActivateDocument(int index)
{
    activated = index;
    calls.push_back("activate " + std::to_string(index));
}

}  // namespace standin
