// Drives a modal dialog from another thread while the test's thread sits in the dialog's loop:
// finds the dialog by its caption and runs the steps on it.
#pragma once

#include <windows.h>

#include "support.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace tolvatest {

// Polls cond without pumping (the dialog's own thread pumps) until it holds or ms pass.
inline bool WaitOn(const std::function<bool()>& cond, DWORD ms = 15000)
{
    DWORD start = GetTickCount();
    while (!cond()) {
        if (GetTickCount() - start > ms)
            return false;
        Sleep(15);
    }
    return true;
}

// Runs f on the thread of w and returns when it has run: for reads that touch the window's own
// drawing objects (a memory DC used by two threads at once measures garbage).
inline void OnWindowThread(HWND w, const std::function<void()>& f)
{
    struct Call {
        static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam)
        {
            const CWPSTRUCT* m = (const CWPSTRUCT*)lParam;
            if (code == HC_ACTION && m && m->message == Message() && m->lParam == (LPARAM)Pending())
                (*Pending())();
            return CallNextHookEx(nullptr, code, wParam, lParam);
        }
        static UINT Message() { return RegisterWindowMessageA("TolvaTestOnWindowThread"); }
        static const std::function<void()>*& Pending()
        {
            static const std::function<void()>* p = nullptr;
            return p;
        }
    };
    DWORD thread = GetWindowThreadProcessId(w, nullptr);
    if (thread == GetCurrentThreadId()) {
        f();
        return;
    }
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, Call::Proc, nullptr, thread);
    if (!hook)
        return;
    Call::Pending() = &f;
    SendMessageA(w, Call::Message(), 0, (LPARAM)&f);
    Call::Pending() = nullptr;
    UnhookWindowsHookEx(hook);
}

// The window that has the focus on the thread of w.
inline HWND FocusOf(HWND w)
{
    GUITHREADINFO info = {sizeof info};
    return GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) ? info.hwndFocus : nullptr;
}

// A visible top-level window of this process with the caption, or null.
inline HWND FindOwnWindow(const std::string& caption)
{
    return FindTopWhere([&](HWND w) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        char t[512];
        return pid == GetCurrentProcessId() && IsWindowVisible(w) && GetWindowTextA(w, t, sizeof t) &&
               caption == t;
    });
}

class Driver {
public:
    Driver(std::string caption, std::function<void(HWND)> fn) : caption_(caption), fn_(fn)
    {
        thread_ = std::thread([this] {
            HWND w = nullptr;
            WaitOn([&] { return (w = FindOwnWindow(caption_)) != nullptr; }, 20000);
            found_ = w != nullptr;
            if (w)
                fn_(w);
        });
    }
    ~Driver() { thread_.join(); }
    bool Found() const { return found_; }

private:
    std::string caption_;
    std::function<void(HWND)> fn_;
    std::thread thread_;
    std::atomic<bool> found_{false};
};

}  // namespace tolvatest
