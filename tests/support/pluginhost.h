// A host for one plug-in in a test: a host window on the test's thread that loads the library by
// its full path, hands it the window as the main program does after loading, and answers the
// host callbacks the plug-in binds from it (the test program exports them): messages sent and
// posted are recorded with a copy of what word 1 points to, and a sent message gets the answer
// the test sets. One host at a time: the callbacks reach the one that lives.
//
// simhost.h adds the simulator started per test; screenshot.h (library tolva_testpictures) saves
// a window's picture.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "plugin.h"

namespace tolvatest {

struct HostCall {
    PluginMsg msg;
    std::string bytes;  // what word 1 pointed to (word 2 bytes), when it could be read
    bool posted;        // came through XPostPluginsMessage
    DWORD thread;       // the caller's thread
};

class PluginHost {
public:
    // kPlugin: loaded as the main program loads a plug-in of its folder (PSetIdPlug, then
    // PSetHwndMain, or messages 52 and 50 for a library without it). kLibrary: a library that
    // plug-ins load themselves (the flag library): loaded, nothing called.
    enum Kind { kPlugin, kLibrary };

    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // False when the library does not load or refuses the main window (then it is unloaded).
    bool Load(const std::string& fullPath, Kind kind = kPlugin);
    // PSetPreExit, then the library is freed. The destructor does it too.
    void Unload();

    HMODULE Module() const { return m_module; }
    HWND Window() const { return m_window; }
    template <class F>
    F Entry(const char* name) const
    {
        return m_module ? (F)GetProcAddress(m_module, name) : nullptr;
    }
    // The plug-in's PluginProc with the instance id in word 15; 0 without one.
    int Send(PluginMsg msg, void* trailing = nullptr);
    // The plug-in's own window (PGetWin) placed into the host window and shown; null without.
    HWND ShowPluginWindow();

    std::vector<HostCall> Calls(UINT32 id = 0) const;
    size_t Count(UINT32 id) const;
    void Forget();
    void SetAnswer(std::function<int(const PluginMsg&, void*)> answer);
    LONG Redraws() const { return m_redraws; }

    static PluginHost* Current();
    // The callbacks' side (called through the exports).
    int OnCall(const PluginMsg& msg, void* trailing, bool posted);
    void OnRedraw() { InterlockedIncrement(&m_redraws); }

private:
    HMODULE m_module;
    HWND m_window;
    int m_id;
    mutable CRITICAL_SECTION m_lock;
    std::vector<HostCall> m_calls;
    std::function<int(const PluginMsg&, void*)> m_answer;
    volatile LONG m_redraws;
};

}  // namespace tolvatest
