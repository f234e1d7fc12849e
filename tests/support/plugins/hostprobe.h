// The host probe: a plug-in that the end-to-end tests load into the real main program. It binds
// every host callback by name, stands in for the history plug-in (device records, refuel
// corrections, object cards, point reads), records every call and message it receives, and runs
// scenarios that the test asks for, journalling one line per check.
//
// Threads: the exports and PluginProc run on whatever thread the host calls them on; a scenario
// runs on a thread of its own and asks the main thread for work through the probe's hidden
// window (OnMain), so that it can wait with deadlines while the main thread keeps pumping.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "plugin.h"

namespace probe {

// ---------------------------------------------------------------------------------------------
// Module state.

extern HINSTANCE g_Module;
extern HWND g_Main;           // the host's main window
extern DWORD g_MainThread;    // its thread
extern HWND g_Win;            // the probe's hidden window (main thread)
extern PluginHostCallbacks g_Cb;
extern int g_BoundCount;
extern volatile LONG g_Id;    // the id from PSetIdPlug
extern HANDLE g_Redrawn;      // set (auto-reset) by every PM_REDRAWMAPS with word 1 = -1
extern HWND volatile g_OwnWindow;  // the window the probe answers PM_GETWIN with (0: none)

bool OnMainThread();

// One line appended to the journal file named by TOLVA_PROBE_JOURNAL.
void Journal(const char* fmt, ...);

// ---------------------------------------------------------------------------------------------
// What the probe saw: every PluginProc call and every export call, in order.

struct Obs {
    long seq = 0;
    std::string what;          // "msg" for PluginProc, else the export's name
    PluginMsg m = {};          // PluginProc: the record as received
    void* trailing = nullptr;
    std::string trailText;     // the trailing text when it was one (empty otherwise)
    bool trailEmpty = false;   // the trailing pointer pointed to an empty text
    DWORD thread = 0;
    bool main = false;
    DWORD tick = 0;
    INT_PTR a[10] = {};        // export arguments (ints and pointers), message details
    float f[8] = {};
    std::string s;             // a text argument or a copy of a message's text
    std::vector<BYTE> bytes;   // a copy of the data a message or export pointed to
};

void Record(Obs o);
long LastSeq();
// All observations after seq that match.
std::vector<Obs> Since(long seq, const std::function<bool(const Obs&)>& pred);
// Waits (up to ms) until pred matches an observation after seq; copies it to out.
bool WaitObs(long seq, const std::function<bool(const Obs&)>& pred, DWORD ms, Obs* out = nullptr);
// Waits until at least n observations after seq match.
bool WaitCount(long seq, const std::function<bool(const Obs&)>& pred, size_t n, DWORD ms);
inline std::function<bool(const Obs&)> IsMsg(UINT32 id)
{
    return [id](const Obs& o) { return o.what == "msg" && o.m.msg == id; };
}
inline std::function<bool(const Obs&)> IsCall(const char* name)
{
    std::string n = name;
    return [n](const Obs& o) { return o.what == n; };
}

// ---------------------------------------------------------------------------------------------
// What the probe answers (scenarios change it while they run).

struct Answers {
    volatile LONG procAnswer[8][2];  // {message id, answer} pairs for PluginProc; id 0 = free
    volatile LONG points;            // PStartReadPointsTimes
    volatile LONG fuel;              // PGetRepearFuel
    volatile LONG click;             // PSetClickMap
    volatile LONG play;              // PPreDrawMapPlay
    volatile LONG readDop;           // PGetReadDopInfoOndrelDev
    volatile LONG writeDop;          // PSetWriteDopInfoOndrelDev
    volatile LONG noDevices;         // PGetOndrelDevice answers null for everything
};
extern Answers g_Ans;
void SetProcAnswer(UINT32 id, int answer);  // answer 0 removes it

// The history double's device table.
const int kDevices = 3;
extern OndrelDev* g_Devices[kDevices];
const OndrelDev* DeviceByIndex(int i);

// ---------------------------------------------------------------------------------------------
// Scenarios.

struct Abort {};  // thrown by a scenario helper that cannot go on (the line is journalled)

class Scenario {
public:
    explicit Scenario(const std::string& name) : name_(name) {}
    const std::string& Name() const { return name_; }

    // One journal line "check <scenario> <check> ok|FAIL <detail>"; returns cond.
    bool Check(const char* check, bool cond, const char* fmt = "", ...);
    void Note(const char* fmt, ...);
    [[noreturn]] void Fail(const char* check, const char* fmt, ...);
    int Failed() const { return failed_; }
    int Checks() const { return checks_; }

    // Runs fn on the main thread and waits for it. A task that does not run within ms fails the
    // scenario; the thread then waits for it for good, so that nothing it uses goes away.
    void OnMain(const std::function<void()>& fn, DWORD ms = 20000);
    // Starts fn on the main thread without waiting; Wait() later.
    struct Task;
    Task* OnMainAsync(const std::function<void()>& fn);
    // Runs fn on a new worker thread and waits for it.
    void OnWorker(const std::function<void()>& fn, DWORD ms = 20000);
    Task* OnWorkerAsync(const std::function<void()>& fn);
    bool Done(Task* t);
    // Waits for a task; false (and the task kept) when it did not end in time.
    bool Wait(Task* t, DWORD ms);
    // Ends a task that has ended, or fails and parks the thread until it ends.
    void Finish(Task* t, DWORD ms = 20000);
    // Parks on every unfinished task (called at the end of a scenario).
    void Park();

    // Waits until everything posted to the main thread so far has been dispatched.
    void DrainMain();

private:
    std::string name_;
    int checks_ = 0;
    int failed_ = 0;
    std::vector<Task*> tasks_;
};

typedef void (*ScenarioFn)(Scenario& s);
struct ScenarioEntry {
    const char* name;
    ScenarioFn fn;
};
// The tables of the scenario files.
extern const ScenarioEntry kMessageScenarios[];
extern const ScenarioEntry kCallScenarios[];
extern const ScenarioEntry kMapScenarios[];
extern const ScenarioEntry kBasePointScenarios[];
extern const ScenarioEntry kCardScenarios[];
extern const ScenarioEntry kRouteScenarios[];
extern const ScenarioEntry kEventScenarios[];

// The window of the demo town's view (0 when there is none).
HWND DemoView(Scenario& s);

// ---------------------------------------------------------------------------------------------
// Helpers the scenarios share.

// A buffer whose last byte is followed by a page that must not be touched: any access to it is
// counted and then let through (the page is made accessible), so a host that reads or writes
// past the given size is caught without crashing the program.
class Tripwire {
public:
    explicit Tripwire(size_t size);
    ~Tripwire();
    BYTE* Data() const { return data_; }
    size_t Size() const { return size_; }
    // Accesses to the guard page since the buffer was made (or re-armed).
    LONG Hits() const;
    void Rearm();

private:
    BYTE* base_;
    BYTE* data_;
    size_t size_;
    size_t page_;
};

std::string Hex(const void* p, size_t n);
// Visible top-level windows of this process with that caption (any class when cls is empty).
std::vector<HWND> FindTopWindows(const char* caption, const char* cls = "");
// Every window of the process (top-level and their descendants).
std::vector<HWND> AllWindows();
std::string WindowText(HWND w);
std::string DialogStaticTexts(HWND w);
DWORD ThreadOf(HWND w);
// Visible dialog-class top-level windows of the main thread that are not in `known`.
std::vector<HWND> NewDialogs(const std::vector<HWND>& known);
// Closes a dialog or message box by its cancel (and as a last resort, its close) command.
void Dismiss(HWND w);

PluginMsg Msg(UINT32 id, UINT_PTR w1 = 0, UINT32 w2 = 0);
void SetName(PluginMsg& m, const char* name);
// The host's send and post, through the bound callbacks (0 when unbound).
int Send(const PluginMsg& m, void* trailing = nullptr);
int Post(const PluginMsg& m, void* trailing = nullptr);

// A route image in the recorded track format: a header naming the device and `points` points.
std::vector<BYTE> RouteImage(const char* device, UINT32 number, int points);

// The distance on the WGS-84 ellipsoid in km (reference for XDistance).
double EllipsoidKm(double lat1, double lon1, double lat2, double lon2);

// Polls cond every 50 ms up to ms.
template <class F>
bool Poll(F cond, DWORD ms)
{
    DWORD start = GetTickCount();
    while (!cond()) {
        if (GetTickCount() - start > ms)
            return false;
        Sleep(50);
    }
    return true;
}

// Presses a button of the first visible dialog of that caption when it shows.
inline bool Press(const char* caption, int button, DWORD ms)
{
    return Poll([&] {
        std::vector<HWND> w = FindTopWindows(caption, "#32770");
        if (w.empty())
            return false;
        PostMessageA(w[0], WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        return true;
    }, ms);
}

}  // namespace probe
