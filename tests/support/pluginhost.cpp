/*
 * Plays the main program for one plug-in library: it makes a window that belongs to the test
 * program's own instance, loads the library, tells it that window and records what the library
 * calls back. The exported callbacks find the object through g_current, so they answer 0 while no
 * host lives. Calls can come from several threads, so the record and the answer function are kept
 * under m_lock. Unloading runs the plug-in's own exit before the library is freed.
 */
#include "pluginhost.h"

#include <string.h>

namespace tolvatest {

namespace {

PluginHost* g_current = nullptr;
const char kHostClass[] = "TolvaTestPluginHost";
const UINT32 kMaxCopy = 1u << 20;

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// What word 1 points to, when the bytes can be read.
std::string CopyOfData(const PluginMsg& msg)
{
    // A length above 1 MB (1 << 20 is 1048576 bytes) is not copied: the call is still recorded,
    // with its message words and an empty string.
    if (!msg.data || !msg.len || msg.len > kMaxCopy || IsBadReadPtr((const void*)msg.data, msg.len))
        return std::string();
    return std::string((const char*)msg.data, msg.len);
}

}  // namespace

PluginHost::PluginHost() : m_module(nullptr), m_window(nullptr), m_id(1), m_redraws(0)
{
    InitializeCriticalSection(&m_lock);
    // The window of the test program's instance: the plug-in binds the callbacks from it.
    HINSTANCE self = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = self;
    wc.lpszClassName = kHostClass;
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    m_window = CreateWindowExA(0, kHostClass, "Tolvaran", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 800, 600, 0, 0,
                               self, 0);
    g_current = this;
}

PluginHost::~PluginHost()
{
    // The library goes first, while the window, g_current and the lock still exist, so callbacks
    // made during its exit still reach this object.
    Unload();
    if (m_window)
        DestroyWindow(m_window);
    if (g_current == this)
        g_current = nullptr;
    DeleteCriticalSection(&m_lock);
}

PluginHost* PluginHost::Current() { return g_current; }

bool PluginHost::Load(const std::string& fullPath, Kind kind)
{
    Unload();
    // The altered search path makes Windows look for the library's own dependencies in the
    // library's folder, which needs a full path here.
    m_module = LoadLibraryExA(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m_module || kind == kLibrary)
        return m_module != nullptr;
    auto setId = Entry<PFN_PSetIdPlug>("PSetIdPlug");
    if (setId)
        setId(m_id);
    auto setMain = Entry<PFN_PSetHwndMain>("PSetHwndMain");
    if (setMain) {
        setMain(m_window);
        return true;
    }
    // Without PSetHwndMain the library is asked twice, with a null window and then with the real
    // one. An answer below 1 to either is a refusal, and so is a missing PluginProc, for which
    // Send gives 0.
    if (Send(MakePluginMsg(PM_SETHWNDMAIN, 0)) < 1 || Send(MakePluginMsg(PM_SETHWNDMAIN, (UINT_PTR)m_window)) < 1) {
        FreeLibrary(m_module);
        m_module = nullptr;
        return false;
    }
    Send(MakePluginMsg(PM_SETSENDPROC, (UINT_PTR)GetProcAddress(GetModuleHandleA(nullptr), "XSendPluginsMessage")));
    return true;
}

void PluginHost::Unload()
{
    if (!m_module)
        return;
    auto preExit = Entry<PFN_PSetPreExit>("PSetPreExit");
    if (preExit)
        preExit();
    FreeLibrary(m_module);
    m_module = nullptr;
}

int PluginHost::Send(PluginMsg msg, void* trailing)
{
    auto proc = Entry<PFN_PluginProc>("PluginProc");
    if (!proc)
        return 0;
    msg.idPlug = m_id;
    // A null trailing argument becomes an empty text, so the plug-in gets a readable pointer.
    return proc(msg, trailing ? trailing : (void*)"");
}

HWND PluginHost::ShowPluginWindow()
{
    auto getWin = Entry<PFN_PGetWin>("PGetWin");
    HWND w = getWin ? getWin() : nullptr;
    if (!w || w == (HWND)-1)
        return nullptr;
    RECT c;
    GetClientRect(m_window, &c);
    SetParent(w, m_window);
    MoveWindow(w, 0, 0, c.right, c.bottom, TRUE);
    ShowWindow(w, SW_SHOW);
    ShowWindow(m_window, SW_SHOWNOACTIVATE);
    UpdateWindow(m_window);
    return w;
}

std::vector<HostCall> PluginHost::Calls(UINT32 id) const
{
    EnterCriticalSection(&m_lock);
    std::vector<HostCall> out;
    // Id 0 takes the calls of every message; the copies stay valid after Forget.
    for (const HostCall& c : m_calls)
        if (!id || c.msg.msg == id)
            out.push_back(c);
    LeaveCriticalSection(&m_lock);
    return out;
}

size_t PluginHost::Count(UINT32 id) const { return Calls(id).size(); }

void PluginHost::Forget()
{
    EnterCriticalSection(&m_lock);
    m_calls.clear();
    LeaveCriticalSection(&m_lock);
}

void PluginHost::SetAnswer(std::function<int(const PluginMsg&, void*)> answer)
{
    EnterCriticalSection(&m_lock);
    m_answer = std::move(answer);
    LeaveCriticalSection(&m_lock);
}

int PluginHost::OnCall(const PluginMsg& msg, void* trailing, bool posted)
{
    HostCall c;
    c.msg = msg;
    c.bytes = CopyOfData(msg);
    c.posted = posted;
    c.thread = GetCurrentThreadId();
    EnterCriticalSection(&m_lock);
    m_calls.push_back(c);
    // Copied under the lock and run outside it: a slow answer does not hold up callbacks from
    // other threads, and SetAnswer may replace the original meanwhile.
    std::function<int(const PluginMsg&, void*)> answer = m_answer;
    LeaveCriticalSection(&m_lock);
    // A posted message gets 1 and does not reach the answer function; a sent one gets its answer,
    // or 0 when none is set.
    return !posted && answer ? answer(msg, trailing) : (posted ? 1 : 0);
}

}  // namespace tolvatest

// ---- The host callbacks, exported by the test program as the main program exports them --------

using tolvatest::PluginHost;

TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XSendPluginsMessage(PluginMsg msg, void* trailing)
{
    PluginHost* h = PluginHost::Current();
    return h ? h->OnCall(msg, trailing, false) : 0;
}

TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XPostPluginsMessage(PluginMsg msg, void* trailing)
{
    PluginHost* h = PluginHost::Current();
    return h ? h->OnCall(msg, trailing, true) : 0;
}

TOLVA_EXTERN_C __declspec(dllexport) void TOLVA_CALL XRedrawAllWndMap(void)
{
    if (PluginHost* h = PluginHost::Current())
        h->OnRedraw();
}
