// The host probe's module: its state, journal and records, the history double's exports, the
// hidden window through which scenarios are started and main-thread work is done, and the
// helpers the scenario files share. See hostprobe.h.
//
// Environment:
//   TOLVA_PROBE_JOURNAL    the journal file (lines are appended; nothing is written without it)
//   TOLVA_PROBE_SCENARIOS  the scenario names of this run, separated by ','; the test posts
//                          WM_PROBE_RUN with the index of one of them to the probe's window
//   TOLVA_PROBE_CONF       initial answers: "points=N;fuel=N;click=N;play=N;readdop=N;writedop=N"
// Journal lines: "ready main=<hwnd> probe=<hwnd> bound=<n>", "begin <scenario>",
// "check <scenario> <check> ok|FAIL <detail>", "note <scenario> <text>",
// "end <scenario> checks=<n> failed=<n>", and "call <export> <arguments>" for each call of the
// history double's exports.
#include "hostprobe.h"
#include "plugconf.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>

namespace probe {

HINSTANCE g_Module = 0;
HWND g_Main = 0;
DWORD g_MainThread = 0;
HWND g_Win = 0;
// Bound in PSetHwndMain. Send and Post go through it, so scenarios can call the host after that
// export has run.
PluginHostCallbacks g_Cb;
int g_BoundCount = 0;
volatile LONG g_Id = 0;
// An auto-reset event that PluginProc sets on PM_REDRAWMAPS with word 1 equal to 0xFFFFFFFF. One
// signal releases one wait, and several signals before a wait count as one.
HANDLE g_Redrawn = 0;
// While set, this window is what PluginProc answers to PM_GETWIN; null leaves that message to the
// answer table.
HWND volatile g_OwnWindow = 0;
Answers g_Ans;
OndrelDev* g_Devices[kDevices];

namespace {

const UINT WM_PROBE_RUN = WM_APP + 1;    // wParam = index into TOLVA_PROBE_SCENARIOS
const UINT WM_PROBE_TASK = WM_APP + 2;   // lParam = Scenario::Task*
const UINT_PTR kReadyTimer = 1;
const char kWinClass[] = "TolvaHostProbe";

CRITICAL_SECTION g_Lock;
// Null until the first Record. Its entries stand in rising seq order, which Since relies on; reads
// and writes take g_Lock.
std::vector<Obs>* g_Obs = nullptr;
long g_Seq = 0;
volatile LONG g_ChangeBase = 0;
DWORD g_ReadyWaitStart = 0;
bool g_Ready = false;
PVOID g_Veh = nullptr;

// One no-access page behind a Tripwire's data. A null page marks a free slot; hits counts the
// touches caught since the page was last closed.
struct Guard {
    BYTE* page;
    size_t size;
    volatile LONG hits;
};
// The number of Tripwires that can be watched at once. One made while the slots are full gets no
// entry, and its Hits answers -1.
const int kGuards = 16;
Guard g_Guards[kGuards];

long Setting(const char* key, long def)
{
    char conf[512];
    if (!GetEnvironmentVariableA("TOLVA_PROBE_CONF", conf, sizeof conf))
        return def;
    return PlugConfValue(conf, key, def);
}

// Turns a touch of a guard page into a count. The page is opened and the faulting instruction runs
// again, so the host's overrun goes through and the process lives on. The page then stays open, so
// later touches are not counted until Rearm closes it. Faults at other addresses pass on to the
// next handler.
LONG CALLBACK TripwireHandler(EXCEPTION_POINTERS* ep)
{
    if (ep->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
        ep->ExceptionRecord->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    // For an access violation the second information word is the address that was touched; the
    // first tells reading from writing.
    BYTE* at = (BYTE*)ep->ExceptionRecord->ExceptionInformation[1];
    for (Guard& g : g_Guards) {
        if (g.page && at >= g.page && at < g.page + g.size) {
            DWORD old;
            VirtualProtect(g.page, g.size, PAGE_READWRITE, &old);
            InterlockedIncrement(&g.hits);
            return EXCEPTION_CONTINUE_EXECUTION;
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Builds the records the history double hands out: ids 101 to 103 with numbers 5001 to 5003. They
// differ on purpose for the scenarios: the third has no input names and carries a fixed position.
void MakeDevices()
{
    static const char* names[kDevices] = {"Зонд-1", "Зонд-2", "Зонд-3"};
    for (int i = 0; i < kDevices; ++i) {
        // Zeroed memory, so each field not set below reads as 0 or as an empty text.
        OndrelDev* d = (OndrelDev*)calloc(1, sizeof(OndrelDev));
        d->size = ONDRELDEV_SIZE;
        d->id = 101 + i;
        d->number = 5001 + i;
        lstrcpynA(d->name, names[i], sizeof d->name);
        lstrcpynA(d->username, "оператор", sizeof d->username);
        d->fromList = 1;
        // The last device has no sensor names: the device page refuses to work on it.
        for (int k = 0; k < 12 && i < kDevices - 1; ++k)
            wsprintfA(d->inputs[k], "Вход %d", k + 1);
        if (i == 2) {
            d->flags = ONDRELDEV_FIXEDPOS;
            d->fixX = 56.01f;
            d->fixY = 37.02f;
        }
        g_Devices[i] = d;
    }
}

// Copies a text that may lack its end. Each byte is probed before it is read, so a text running up
// to an unreadable page gives what stands before that page, and max bounds the rest.
void CopyText(Obs& o, const char* p, size_t max)
{
    if (!p || IsBadReadPtr(p, 1))
        return;
    size_t n = 0;
    while (n < max && !IsBadReadPtr(p + n, 1) && p[n])
        ++n;
    o.s.assign(p, n);
}

// All or nothing: when some part of the n bytes cannot be read, the observation keeps no bytes,
// and a scenario sees an empty vector where it expected data.
void CopyBytes(Obs& o, const void* p, size_t n)
{
    if (!p || !n || IsBadReadPtr(p, n))
        return;
    o.bytes.assign((const BYTE*)p, (const BYTE*)p + n);
}

// What of a message's data the scenarios look at later (the sender's memory is gone by then).
void CopyPayload(Obs& o, const PluginMsg& m)
{
    const void* p = (const void*)m.data;
    // Most cases copy a fixed size, whatever length word the sender gave. CopyBytes probes the
    // range first, so a wrong pointer shows as missing bytes.
    switch (m.msg) {
    case PM_EDITSENSOREVENT:
        CopyBytes(o, p, 3280);
        break;
    case PM_ROUTEADDED:
        // The record holds further pointers, to the route image and to the device, so each is
        // probed and copied separately. The numbers go to a[0] to a[6], the device's name to s and
        // the image to bytes, at most 65536 of them.
        if (p && m.len >= sizeof(PluginRouteAdded) && !IsBadReadPtr(p, sizeof(PluginRouteAdded))) {
            PluginRouteAdded r;
            memcpy(&r, p, sizeof r);
            o.a[0] = (INT_PTR)r.image;
            o.a[1] = r.length;
            o.a[2] = r.approx;
            o.a[3] = r.minStop;
            o.a[4] = r.correct;
            o.a[5] = (INT_PTR)r.device;
            if (r.image && r.length > 0)
                CopyBytes(o, (const void*)r.image, (size_t)std::min(r.length, 65536));
            if (r.device && !IsBadReadPtr((const void*)r.device, 80)) {
                const OndrelDev* d = (const OndrelDev*)r.device;
                o.a[6] = d->number;
                o.s.assign(d->name, strnlen(d->name, sizeof d->name));
            }
        }
        break;
    case PM_CENTERMAPS:
    case PM_CENTERDEVICE:
        if (p && !IsBadReadPtr(p, 8))
            memcpy(o.f, p, 8);
        break;
    case PM_SETCLICKMAP:
        CopyBytes(o, p, sizeof(PluginMouseRecord));
        break;
    case PM_PREDRAWMAP:
        CopyBytes(o, p, 32);
        break;
    case PM_SETPROGRESS:
        CopyBytes(o, p, 12);
        break;
    case PM_SEARCHINMAPS:
        CopyBytes(o, p, 272);
        break;
    case PM_FINDADRESS:
        CopyBytes(o, p, 264);
        break;
    case PM_SETCURUSER:
        CopyBytes(o, p, 255);
        break;
    case PM_SERVERMESSAGE:
        CopyText(o, (const char*)p, 4096);
        break;
    case PM_SETADVMARSHRUT:
        CopyBytes(o, p, std::min<UINT32>(m.len, 64));
        break;
    case PM_GETPRINTFONT:
        CopyBytes(o, p, 4);
        break;
    default:
        // For messages from 60000 up the length word counts, within 1 to 256 bytes: a length of 0
        // copies one byte, 40 copies 40 and 1000 copies 256.
        if (m.msg >= 60000)
            CopyBytes(o, p, std::min<UINT32>(m.len ? m.len : 1, 256));
        break;
    }
}

void Ready()
{
    // KillTimer does not take back a WM_TIMER already in the queue, so a late tick can still come
    // here; the flag keeps the ready line single.
    if (g_Ready)
        return;
    g_Ready = true;
    KillTimer(g_Win, kReadyTimer);
    Journal("ready main=%lx probe=%lx bound=%d thread=%lu", (unsigned long)(UINT_PTR)g_Main,
            (unsigned long)(UINT_PTR)g_Win, g_BoundCount, g_MainThread);
}

// Runs one scenario on a thread of its own, which leaves the main thread free to serve the host
// and the tasks the scenario posts to it. Begin and end lines frame the checks, and the end line
// comes after a failure too.
DWORD WINAPI ScenarioThread(void* arg)
{
    const ScenarioEntry* e = (const ScenarioEntry*)arg;
    Scenario s(e->name);
    Journal("begin %s", e->name);
    try {
        // Abort comes from Scenario::Fail, which has already written the failed check, so it is
        // swallowed. Another exception becomes a failed check of its own.
        e->fn(s);
    } catch (Abort&) {
    } catch (...) {
        s.Check("exception", false, "the scenario threw");
    }
    // Waits for tasks the scenario started and did not finish. They must end before the end line
    // gives the totals and before s goes away.
    s.Park();
    Journal("end %s checks=%d failed=%d", e->name, s.Checks(), s.Failed());
    return 0;
}

// Each table ends at an entry with a null name. The first match wins, so a name used in two tables
// would run the one from the earlier table.
const ScenarioEntry* FindScenario(const char* name)
{
    for (const ScenarioEntry* table : {kMessageScenarios, kCallScenarios, kMapScenarios, kBasePointScenarios,
                                         kCardScenarios, kRouteScenarios, kEventScenarios})
        for (const ScenarioEntry* e = table; e->name; ++e)
            if (strcmp(e->name, name) == 0)
                return e;
    return nullptr;
}

// Starts the scenario at a place in the list. Each way out before the thread starts writes an end
// line with failed=1, so a test that waits for the end line gets a result.
void StartScenario(int index)
{
    char list[2048];
    if (!GetEnvironmentVariableA("TOLVA_PROBE_SCENARIOS", list, sizeof list)) {
        Journal("end ? checks=0 failed=1 no scenario list");
        return;
    }
    char* p = list;
    // Steps over index commas. With the list "a,b,c" and index 1, p ends at "b,c", and the cut at
    // the next comma leaves "b"; index 3 runs out of commas and p becomes null.
    for (int i = 0; i < index && p; ++i) {
        p = strchr(p, ',');
        if (p)
            ++p;
    }
    if (!p) {
        Journal("end #%d checks=0 failed=1 no such index", index);
        return;
    }
    char* end = strchr(p, ',');
    if (end)
        *end = 0;
    const ScenarioEntry* e = FindScenario(p);
    if (!e) {
        Journal("end %s checks=0 failed=1 unknown scenario", p);
        return;
    }
    // The window procedure must return at once: the scenario needs this thread's message loop to
    // run its tasks. Closing the handle does not stop the thread.
    HANDLE t = CreateThread(0, 0, ScenarioThread, (void*)e, 0, 0);
    if (t)
        CloseHandle(t);
    else
        Journal("end %s checks=0 failed=1 no thread", p);
}

}  // namespace

// A piece of work handed to another thread. The finished flag is for looking without waiting
// (Done). The event is manual-reset, so it stays signalled and can be waited on more than once, as
// Wait followed by Finish does.
struct Scenario::Task {
    std::function<void()> fn;
    HANDLE done;
    volatile LONG finished;
};

namespace {

void RunTask(Scenario::Task* t)
{
    // Nothing may leave here: an exception would pass into the system's window dispatch or out of
    // the thread's start function.
    try {
        t->fn();
    } catch (...) {
        Journal("note task threw");
    }
    // The flag is set before the event, so whoever wakes on the event also sees Done true.
    // SetEvent must stay the last use of t, because Finish deletes the task as soon as it wakes.
    InterlockedExchange(&t->finished, 1);
    SetEvent(t->done);
}

DWORD WINAPI WorkerThread(void* arg)
{
    RunTask((Scenario::Task*)arg);
    return 0;
}

// Serves the probe's window on the thread that made it, which is how scenario threads get work
// done on the main thread. A task that opens a modal dialog does not block the next ones: the
// dialog's loop dispatches them while the first is still inside its call.
LRESULT CALLBACK ProbeWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PROBE_RUN:
        StartScenario((int)wp);
        return 0;
    case WM_PROBE_TASK:
        RunTask((Scenario::Task*)lp);
        return 0;
    case WM_TIMER:
        if (wp == kReadyTimer) {
            // Ready once start-up has handed over the login (PSetChangeBase) and the message
            // loop runs; a host that never calls it is ready a few seconds after its window shows.
            if (g_ChangeBase && IsWindowVisible(g_Main))
                Ready();
            else if (IsWindowVisible(g_Main)) {
                // Zero means that the wait has not begun. The first tick with a visible main
                // window starts it, and with a tick every 50 ms Ready follows a little over 6
                // seconds later.
                if (!g_ReadyWaitStart)
                    g_ReadyWaitStart = GetTickCount();
                else if (GetTickCount() - g_ReadyWaitStart > 6000)
                    Ready();
            }
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool OnMainThread() { return GetCurrentThreadId() == g_MainThread; }

// Appends one line to the journal file, opening and closing the file for each line, so the test
// can read along while the host runs and lines written before a crash are kept.
void Journal(const char* fmt, ...)
{
    char path[MAX_PATH];
    if (!GetEnvironmentVariableA("TOLVA_PROBE_JOURNAL", path, sizeof path))
        return;
    char line[2048];
    va_list ap;
    va_start(ap, fmt);
    // Two bytes are held back for the line end. _vsnprintf gives a negative number when the text
    // is cut and may then leave out the terminator, so the length is measured below with a bound.
    int n = _vsnprintf(line, sizeof line - 2, fmt, ap);
    va_end(ap);
    if (n < 0 || n > (int)sizeof line - 2)
        n = (int)strnlen(line, sizeof line - 2);
    // Line breaks inside the text become spaces: the reader of the journal takes one line for one
    // entry.
    for (int i = 0; i < n; ++i)
        if (line[i] == '\n' || line[i] == '\r')
            line[i] = ' ';
    line[n++] = '\n';
    // The file may be held by a process that does not share it. The open is tried 200 times with a
    // pause of at least 1 ms; after that the line is dropped, so the host is not held up for long.
    for (int tries = 0; tries < 200; ++tries) {
        // Opened for appending only, each write goes to the end of the file, so lines from several
        // threads do not overwrite each other.
        HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD w;
            WriteFile(f, line, (DWORD)n, &w, 0);
            CloseHandle(f);
            return;
        }
        Sleep(1);
    }
}

// Stamps an observation with its thread and time and adds it to the list. Journalling happens
// before the lock is taken, so a slow file does not block other threads; two calls made at the
// same moment may therefore stand in another order in the journal than in the list.
void Record(Obs o)
{
    o.thread = GetCurrentThreadId();
    o.main = o.thread == g_MainThread;
    o.tick = GetTickCount();
    // The double's exports are journalled as they are called (the drawing ones, which come with
    // every picture and every replay tick, only count).
    if (o.what != "msg" && o.what != "posted" && o.what != "hosted" && o.what.compare(0, 8, "PPreDraw") != 0)
        Journal("call %s %ld %ld %ld %ld \"%s\" thread=%s", o.what.c_str(), (long)o.a[0], (long)o.a[1], (long)o.a[2],
                (long)o.a[3], o.s.c_str(), o.main ? "main" : "other");
    EnterCriticalSection(&g_Lock);
    // The number is given under the same lock as the push; numbered outside it, two threads could
    // push out of order and Since would miss entries.
    o.seq = ++g_Seq;
    if (!g_Obs)
        g_Obs = new std::vector<Obs>;
    g_Obs->push_back(std::move(o));
    LeaveCriticalSection(&g_Lock);
}

// The mark to take before an action: passed to Since, WaitObs or WaitCount, it limits them to what
// was recorded afterwards.
long LastSeq()
{
    EnterCriticalSection(&g_Lock);
    long s = g_Seq;
    LeaveCriticalSection(&g_Lock);
    return s;
}

// Returns copies of the matching observations newer than seq. The predicate runs while g_Lock is
// held, so it must be short and must not wait for another thread that records.
std::vector<Obs> Since(long seq, const std::function<bool(const Obs&)>& pred)
{
    std::vector<Obs> out;
    EnterCriticalSection(&g_Lock);
    if (g_Obs) {
        // Observations are in sequence order: find the first after seq from the back.
        size_t i = g_Obs->size();
        // With numbers 1 to 100 and seq 97 this takes three steps back and stops at the entry
        // numbered 98, without a walk through the older ones.
        while (i > 0 && (*g_Obs)[i - 1].seq > seq)
            --i;
        for (; i < g_Obs->size(); ++i)
            if (pred((*g_Obs)[i]))
                out.push_back((*g_Obs)[i]);
    }
    LeaveCriticalSection(&g_Lock);
    return out;
}

// Looks every 5 ms until something matches, and looks at least once even with ms 0. The earliest
// match goes to out. On the main thread the wait would also stop the messages it may be waiting
// for.
bool WaitObs(long seq, const std::function<bool(const Obs&)>& pred, DWORD ms, Obs* out)
{
    DWORD start = GetTickCount();
    for (;;) {
        std::vector<Obs> v = Since(seq, pred);
        if (!v.empty()) {
            if (out)
                *out = v.front();
            return true;
        }
        if (GetTickCount() - start > ms)
            return false;
        Sleep(5);
    }
}

// True once at least n observations match, so extra ones do not fail it; an n of 0 is true at
// once.
bool WaitCount(long seq, const std::function<bool(const Obs&)>& pred, size_t n, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (Since(seq, pred).size() >= n)
            return true;
        if (GetTickCount() - start > ms)
            return false;
        Sleep(5);
    }
}

// Sets what PluginProc answers to one message. The table has eight pairs and an id of 0 marks a
// free one. Answer 0 is the default for messages not listed, so setting it removes the pair; with
// eight others in use a new id is not taken.
void SetProcAnswer(UINT32 id, int answer)
{
    EnterCriticalSection(&g_Lock);
    int freeSlot = -1;
    for (int i = 0; i < 8; ++i) {
        if ((UINT32)g_Ans.procAnswer[i][0] == id) {
            g_Ans.procAnswer[i][1] = answer;
            if (!answer)
                g_Ans.procAnswer[i][0] = 0;
            LeaveCriticalSection(&g_Lock);
            return;
        }
        if (!g_Ans.procAnswer[i][0] && freeSlot < 0)
            freeSlot = i;
    }
    if (answer && freeSlot >= 0) {
        g_Ans.procAnswer[freeSlot][0] = (LONG)id;
        g_Ans.procAnswer[freeSlot][1] = answer;
    }
    LeaveCriticalSection(&g_Lock);
}

static int ProcAnswer(UINT32 id)
{
    EnterCriticalSection(&g_Lock);
    int a = 0;
    for (int i = 0; i < 8; ++i)
        if ((UINT32)g_Ans.procAnswer[i][0] == id)
            a = g_Ans.procAnswer[i][1];
    LeaveCriticalSection(&g_Lock);
    return a;
}

const OndrelDev* DeviceByIndex(int i) { return i >= 0 && i < kDevices ? g_Devices[i] : nullptr; }

// ---------------------------------------------------------------------------------------------
// Scenario helpers.

bool Scenario::Check(const char* check, bool cond, const char* fmt, ...)
{
    // The array starts as zeros and the last byte stays out of reach of _vsnprintf, so a longer
    // text is cut at 1499 characters and still has its end.
    char detail[1500] = "";
    if (fmt && *fmt) {
        va_list ap;
        va_start(ap, fmt);
        _vsnprintf(detail, sizeof detail - 1, fmt, ap);
        va_end(ap);
    }
    ++checks_;
    if (!cond)
        ++failed_;
    Journal("check %s %s %s %s", name_.c_str(), check, cond ? "ok" : "FAIL", detail);
    // Handed back so that a scenario can skip steps that depend on this check.
    return cond;
}

void Scenario::Note(const char* fmt, ...)
{
    char text[1500] = "";
    va_list ap;
    va_start(ap, fmt);
    _vsnprintf(text, sizeof text - 1, fmt, ap);
    va_end(ap);
    Journal("note %s %s", name_.c_str(), text);
}

// Ends the scenario with a failed check: it does not return, so the code after a call may rely on
// the condition having held.
void Scenario::Fail(const char* check, const char* fmt, ...)
{
    char detail[1500] = "";
    va_list ap;
    va_start(ap, fmt);
    _vsnprintf(detail, sizeof detail - 1, fmt, ap);
    va_end(ap);
    // The finished text goes through "%s"; used as a format itself, a percent sign in it would be
    // read as another argument.
    Check(check, false, "%s", detail);
    // Tasks still running may use variables of the scenario's functions by reference. They must
    // end before the throw unwinds those variables.
    Park();
    throw Abort();
}

// Queues fn for the main thread and returns at once, for calls that block there, such as one that
// opens a dialog. The task belongs to the scenario until Finish or Park deletes it; the pointer is
// dead after that.
Scenario::Task* Scenario::OnMainAsync(const std::function<void()>& fn)
{
    Task* t = new Task;
    t->fn = fn;
    t->done = CreateEventA(0, TRUE, FALSE, 0);
    t->finished = 0;
    tasks_.push_back(t);
    // Already on the main thread, the task runs right here: a posted one could not start while its
    // caller waits on the same thread.
    if (OnMainThread())
        RunTask(t);
    else if (!PostMessageA(g_Win, WM_PROBE_TASK, 0, (LPARAM)t))
        Fail("main-task", "cannot post to the probe's window");
    return t;
}

// Runs fn on a fresh thread, to see how the host takes calls that do not come from its main
// thread. Ownership is as in OnMainAsync.
Scenario::Task* Scenario::OnWorkerAsync(const std::function<void()>& fn)
{
    Task* t = new Task;
    t->fn = fn;
    t->done = CreateEventA(0, TRUE, FALSE, 0);
    t->finished = 0;
    tasks_.push_back(t);
    HANDLE h = CreateThread(0, 0, WorkerThread, t, 0, 0);
    if (!h)
        Fail("worker-task", "no thread");
    // The thread runs on without its handle; its end is told by the task's event.
    CloseHandle(h);
    return t;
}

bool Scenario::Done(Task* t) { return t->finished != 0; }

bool Scenario::Wait(Task* t, DWORD ms) { return WaitForSingleObject(t->done, ms) == WAIT_OBJECT_0; }

// Waits for the task and then frees it. On a timeout Fail takes over, and its Park goes on
// waiting, so a task is not freed under a thread that still uses it.
void Scenario::Finish(Task* t, DWORD ms)
{
    if (!Wait(t, ms))
        Fail("task", "a call into the host did not return within %lu ms", ms);
    auto it = std::find(tasks_.begin(), tasks_.end(), t);
    if (it != tasks_.end())
        tasks_.erase(it);
    CloseHandle(t->done);
    delete t;
}

// Waits for fn to end, or fails the scenario after parking, so fn may capture the caller's
// variables by reference.
void Scenario::OnMain(const std::function<void()>& fn, DWORD ms) { Finish(OnMainAsync(fn), ms); }

void Scenario::OnWorker(const std::function<void()>& fn, DWORD ms) { Finish(OnWorkerAsync(fn), ms); }

void Scenario::Park()
{
    std::vector<Task*> left;
    // The list is emptied first, so the second Park, which ScenarioThread runs after a Fail, finds
    // nothing left to wait for or to delete twice.
    left.swap(tasks_);
    for (Task* t : left) {
        if (WaitForSingleObject(t->done, 20000) != WAIT_OBJECT_0) {
            // What it uses lives on this thread's stack: stay until it ends, however long.
            ++failed_;
            // The failure and the end line are written before the endless wait, so the test gets
            // its result although this thread may stay here for good.
            Journal("check %s unfinished FAIL a call into the host never returned", name_.c_str());
            Journal("end %s checks=%d failed=%d", name_.c_str(), checks_, failed_);
            WaitForSingleObject(t->done, INFINITE);
        }
        CloseHandle(t->done);
        delete t;
    }
}

void Scenario::DrainMain()
{
    // Posted messages are handled in order, so when this empty task has run, those posted earlier
    // to the main thread have been taken from the queue. Paint and timer messages are made only
    // when the queue is empty and are not covered.
    OnMain([] {});
}

// ---------------------------------------------------------------------------------------------

Tripwire::Tripwire(size_t size) : base_(nullptr), data_(nullptr), size_(size), page_(0)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    page_ = si.dwPageSize;
    // Rounds up to whole pages and adds one for the guard. With 4096-byte pages a size of 100
    // takes 1 page plus the guard; the data starts at offset 3996, so data[100], the first byte
    // too far, is the first byte of the guard. The price is alignment: a start at the end of a
    // page is aligned only as well as size is.
    size_t pages = (size + page_ - 1) / page_;
    base_ = (BYTE*)VirtualAlloc(0, (pages + 1) * page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!base_)
        return;
    BYTE* guard = base_ + pages * page_;
    data_ = guard - size;
    memset(base_, 0, pages * page_);
    DWORD old;
    VirtualProtect(guard, page_, PAGE_NOACCESS, &old);
    EnterCriticalSection(&g_Lock);
    for (Guard& g : g_Guards)
        if (!g.page) {
            g.page = guard;
            g.size = page_;
            g.hits = 0;
            break;
        }
    LeaveCriticalSection(&g_Lock);
}

Tripwire::~Tripwire()
{
    if (!base_)
        return;
    BYTE* guard = data_ + size_;
    // The slot is given up before the memory: the handler must not match a page that has been
    // released and may be in use again.
    EnterCriticalSection(&g_Lock);
    for (Guard& g : g_Guards)
        if (g.page == guard)
            g.page = nullptr;
    LeaveCriticalSection(&g_Lock);
    VirtualFree(base_, 0, MEM_RELEASE);
}

// 0 means that nothing went past the end; -1 means that this tripwire is not watched, either
// because the memory was not to be had or because the slots were full.
LONG Tripwire::Hits() const
{
    BYTE* guard = data_ + size_;
    for (const Guard& g : g_Guards)
        if (g.page == guard)
            return g.hits;
    return -1;
}

// Needed before a second measurement, because the first hit leaves the guard page open.
void Tripwire::Rearm()
{
    BYTE* guard = data_ + size_;
    for (Guard& g : g_Guards)
        if (g.page == guard) {
            DWORD old;
            VirtualProtect(guard, page_, PAGE_NOACCESS, &old);
            g.hits = 0;
        }
}

// Two lower-case digits a byte, high half first: the bytes 0A FF give "0aff".
std::string Hex(const void* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    const BYTE* b = (const BYTE*)p;
    for (size_t i = 0; i < n; ++i) {
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

namespace {

// What the EnumWindows callback looks for. With all set, the filters are passed over and hidden
// windows are taken too.
struct Collect {
    std::vector<HWND>* out;
    const char* caption;
    const char* cls;
    bool all;
};

// Reads the title the system keeps, without sending a message, so it also works while the window's
// own thread is stuck in a call.
std::string InternalText(HWND w)
{
    WCHAR wt[512] = {0};
    InternalGetWindowText(w, wt, 512);
    char t[1024] = {0};
    WideCharToMultiByte(CP_ACP, 0, wt, -1, t, sizeof t, 0, 0);
    return t;
}

// The return value is TRUE throughout because FALSE would end the enumeration. A null or empty
// class and a null caption match everything, while an empty caption matches untitled windows only.
// Classes compare without regard to case, captions exactly.
BOOL CALLBACK CollectTop(HWND w, LPARAM lp)
{
    Collect* c = (Collect*)lp;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != GetCurrentProcessId())
        return TRUE;
    if (c->all) {
        c->out->push_back(w);
        return TRUE;
    }
    if (!IsWindowVisible(w))
        return TRUE;
    if (c->cls && *c->cls) {
        char cls[64] = "";
        GetClassNameA(w, cls, sizeof cls);
        if (lstrcmpiA(cls, c->cls) != 0)
            return TRUE;
    }
    if (c->caption && InternalText(w) != c->caption)
        return TRUE;
    c->out->push_back(w);
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND w, LPARAM lp)
{
    ((std::vector<HWND>*)lp)->push_back(w);
    return TRUE;
}

BOOL CALLBACK CollectStatics(HWND w, LPARAM lp)
{
    char cls[32] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") == 0) {
        std::string t = WindowText(w);
        std::string* out = (std::string*)lp;
        if (!t.empty()) {
            if (!out->empty())
                *out += " | ";
            *out += t;
        }
    }
    return TRUE;
}

}  // namespace

std::vector<HWND> FindTopWindows(const char* caption, const char* cls)
{
    std::vector<HWND> out;
    Collect c = {&out, caption, cls, false};
    EnumWindows(CollectTop, (LPARAM)&c);
    return out;
}

// Top windows of this process, hidden ones too, each followed by its descendants; EnumChildWindows
// goes down through all levels by itself.
std::vector<HWND> AllWindows()
{
    std::vector<HWND> top, out;
    Collect c = {&top, nullptr, nullptr, true};
    EnumWindows(CollectTop, (LPARAM)&c);
    for (HWND w : top) {
        out.push_back(w);
        EnumChildWindows(w, CollectChild, (LPARAM)&out);
    }
    return out;
}

std::string WindowText(HWND w)
{
    char buf[4096] = "";
    DWORD_PTR got = 0;
    // The text is asked of the window itself, with a limit of 3 seconds, because its thread may be
    // busy in the host; after that the title kept by the system has to do.
    if (!SendMessageTimeoutA(w, WM_GETTEXT, sizeof buf, (LPARAM)buf, SMTO_ABORTIFHUNG, 3000, &got))
        return InternalText(w);
    buf[sizeof buf - 1] = 0;
    return buf;
}

std::string DialogStaticTexts(HWND w)
{
    std::string out;
    EnumChildWindows(w, CollectStatics, (LPARAM)&out);
    return out;
}

DWORD ThreadOf(HWND w) { return GetWindowThreadProcessId(w, 0); }

// The main thread's visible dialogs that are not in known. A scenario lists the dialogs before its
// action and passes that list here to find what the action opened.
std::vector<HWND> NewDialogs(const std::vector<HWND>& known)
{
    std::vector<HWND> out;
    for (HWND w : FindTopWindows(nullptr, "#32770"))
        if (ThreadOf(w) == g_MainThread && std::find(known.begin(), known.end(), w) == known.end())
            out.push_back(w);
    return out;
}

// Closes a dialog by steps that grow stronger: Cancel, then OK for a box that does not react to
// it, then WM_CLOSE. The first two get about a second each (100 times 10 ms). Posting keeps the
// caller out of the dialog's code, and the call belongs on another thread than the dialog's, since
// the pauses dispatch no messages.
void Dismiss(HWND w)
{
    if (!IsWindow(w))
        return;
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    for (int i = 0; i < 100 && IsWindow(w) && IsWindowVisible(w); ++i)
        Sleep(10);
    if (IsWindow(w) && IsWindowVisible(w))
        PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    for (int i = 0; i < 100 && IsWindow(w) && IsWindowVisible(w); ++i)
        Sleep(10);
    if (IsWindow(w) && IsWindowVisible(w))
        PostMessageA(w, WM_CLOSE, 0, 0);
}

PluginMsg Msg(UINT32 id, UINT_PTR w1, UINT32 w2) { return MakePluginMsg(id, w1, w2); }

// A longer name is cut to PLUGINMSG_NAMELEN - 1 characters and still gets its terminator.
void SetName(PluginMsg& m, const char* name) { lstrcpynA(m.name, name, PLUGINMSG_NAMELEN); }

int Send(const PluginMsg& m, void* trailing) { return g_Cb.Send(m, trailing); }

int Post(const PluginMsg& m, void* trailing) { return g_Cb.Post(m, trailing); }

namespace {

// Puts a word with its high byte first, whatever the machine's order: 0xA0000115 becomes A0 00 01
// 15.
void PutBE(std::vector<BYTE>& b, UINT32 w)
{
    b.push_back((BYTE)(w >> 24));
    b.push_back((BYTE)(w >> 16));
    b.push_back((BYTE)(w >> 8));
    b.push_back((BYTE)w);
}

// Packs a time from the low bits up: 6 bits of seconds, 6 of minutes, 5 of hours, 5 of days, 4 of
// months, 3 of the year modulo 8, then a set bit 29. For 2024-03-05 10:00:00 the year part is 2024
// % 8 = 0 and the word is 0x20CAA000.
UINT32 TimeWord(int year, int month, int day, int hour, int minute, int second)
{
    return (UINT32)second | ((UINT32)minute << 6) | ((UINT32)hour << 12) | ((UINT32)day << 17) |
           ((UINT32)month << 22) | ((UINT32)(year % 8) << 26) | (1u << 29);
}

// Packs degrees into bits 20 to 27, whole minutes into bits 14 to 19 and ten-thousandths of a
// minute below; bit 29 marks a longitude, bit 28 a negative value. Latitude 56.5 is 56 degrees 30
// minutes and gives 0x43878000. The fraction is cut, not rounded, so a value read back can be
// smaller by up to a ten-thousandth of a minute.
UINT32 CoordWord(double v, bool longitude)
{
    UINT32 w = 0x40000000u | (longitude ? (1u << 29) : 0) | (v < 0 ? (1u << 28) : 0);
    v = fabs(v);
    UINT32 deg = (UINT32)v;
    double m = (v - deg) * 60;
    UINT32 minutes = (UINT32)m;
    UINT32 frac = (UINT32)((m - minutes) * 10000);
    return w | (deg << 20) | (minutes << 14) | frac;
}

}  // namespace

// Builds a route as the host reads it: a header of 21 words (84 bytes, the block record included),
// then five words (20 bytes) a point, so 3 points make 144 bytes. The order of the pushes is the
// layout; one added or dropped moves everything behind it.
std::vector<BYTE> RouteImage(const char* device, UINT32 number, int points)
{
    std::vector<BYTE> b;
    PutBE(b, 0xA0000115u);  // block record: track header, 21 words
    char name[16] = {0};
    // The field has 16 bytes: a shorter name is filled up with zeros, one of 16 or more fills it
    // without a terminator.
    memcpy(name, device, strnlen(device, sizeof name));
    b.insert(b.end(), name, name + 16);
    b.push_back(0);  // header byte
    // The last six decimal digits go in as packed decimal, two to a byte, filled from the back:
    // 5001 gives 00 50 01, and 1234567 would lose its first digit and give 23 45 67.
    UINT32 digits = number % 1000000;
    BYTE bcd[3];
    for (int i = 2; i >= 0; --i) {
        BYTE lo = (BYTE)(digits % 10);
        digits /= 10;
        BYTE hi = (BYTE)(digits % 10);
        digits /= 10;
        bcd[i] = (BYTE)((hi << 4) | lo);
    }
    b.insert(b.end(), bcd, bcd + 3);
    b.push_back(0);     // device type
    b.push_back(0);     // header word 1
    b.push_back(0);
    b.push_back(0);     // header flags
    PutBE(b, TimeWord(2024, 3, 5, 10, 0, 0));
    // The route ends one minute after its last point, which lies at minute points - 1. The count
    // goes straight into the minute field, so it has to stay below 60.
    PutBE(b, TimeWord(2024, 3, 5, 10, points, 0));
    PutBE(b, 0);        // header position, not given
    PutBE(b, 0);
    PutBE(b, 0);        // speed byte, header word 2, header byte 2
    PutBE(b, 0x80000000u);
    PutBE(b, 0x90000000u);
    b.insert(b.end(), 28, 0);  // settings block
    // One point a minute, each 0.001 degree further north and east, which gives scenarios times
    // and places they can work out. The fourth word carries the point's index in its low bits.
    for (int i = 0; i < points; ++i) {
        PutBE(b, TimeWord(2024, 3, 5, 10, i, 0));
        PutBE(b, CoordWord(56.010 + 0.001 * i, false));
        PutBE(b, CoordWord(37.020 + 0.001 * i, true));
        PutBE(b, 0x80000000u | (UINT32)i);
        PutBE(b, 0x90000000u);
    }
    return b;
}

// The distance in kilometres between two places given in degrees, worked out here so that
// scenarios can hold the host's own distances against it.
double EllipsoidKm(double lat1, double lon1, double lat2, double lon2)
{
    // Vincenty's inverse formula on WGS-84.
    const double a = 6378137.0, f = 1 / 298.257223563, b = a * (1 - f);
    const double rad = 3.14159265358979323846 / 180;
    double L = (lon2 - lon1) * rad;
    double U1 = atan((1 - f) * tan(lat1 * rad)), U2 = atan((1 - f) * tan(lat2 * rad));
    double sinU1 = sin(U1), cosU1 = cos(U1), sinU2 = sin(U2), cosU2 = cos(U2);
    double lambda = L, prev, sinSigma, cosSigma, sigma, cosSqAlpha, cos2SigmaM;
    int iter = 0;
    do {
        double sinL = sin(lambda), cosL = cos(lambda);
        sinSigma = sqrt((cosU2 * sinL) * (cosU2 * sinL) +
                        (cosU1 * sinU2 - sinU1 * cosU2 * cosL) * (cosU1 * sinU2 - sinU1 * cosU2 * cosL));
        // The two places coincide: the distance is 0, and the division by sinSigma below would
        // fail.
        if (sinSigma == 0)
            return 0;
        cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosL;
        sigma = atan2(sinSigma, cosSigma);
        double sinAlpha = cosU1 * cosU2 * sinL / sinSigma;
        cosSqAlpha = 1 - sinAlpha * sinAlpha;
        // Along the equator cosSqAlpha is 0 and the quotient has no value; the term is then taken
        // as 0.
        cos2SigmaM = cosSqAlpha ? cosSigma - 2 * sinU1 * sinU2 / cosSqAlpha : 0;
        double C = f / 16 * cosSqAlpha * (4 + f * (4 - 3 * cosSqAlpha));
        prev = lambda;
        lambda = L + (1 - C) * f * sinAlpha *
                         (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
    } while (fabs(lambda - prev) > 1e-12 && ++iter < 200);
    double uSq = cosSqAlpha * (a * a - b * b) / (b * b);
    double A = 1 + uSq / 16384 * (4096 + uSq * (-768 + uSq * (320 - 175 * uSq)));
    double B = uSq / 1024 * (256 + uSq * (-128 + uSq * (74 - 47 * uSq)));
    double dSigma = B * sinSigma *
                    (cos2SigmaM + B / 4 * (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
                                           B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) *
                                               (-3 + 4 * cos2SigmaM * cos2SigmaM)));
    return b * A * (sigma - dSigma) / 1000.0;
}

}  // namespace probe

// =============================================================================================
// Exports. Every one catches what its own code may throw: nothing may leave this module.

using namespace probe;

namespace {

Obs CallObs(const char* name)
{
    Obs o;
    o.what = name;
    return o;
}

// Makes the probe's window without showing it. A window's messages go to the thread that made it,
// so this has to run on the main thread. The result of the registration is not looked at: if the
// class is missing, the window fails and tells it.
bool SetUpWindow()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ProbeWndProc;
    wc.hInstance = g_Module;
    wc.lpszClassName = kWinClass;
    RegisterClassA(&wc);
    g_Win = CreateWindowExA(0, kWinClass, "Зонд хоста", WS_POPUP, 0, 0, 10, 10, 0, 0, g_Module, 0);
    return g_Win != 0;
}

}  // namespace

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetIdPlug(int id)
{
    InterlockedExchange(&g_Id, id);
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    try {
        g_Main = main;
        // Taken from the window, not from the caller, so the journal can tell whether the host
        // made this call on its main thread. It is set before Record, which compares against it.
        g_MainThread = main ? GetWindowThreadProcessId(main, 0) : GetCurrentThreadId();
        g_BoundCount = g_Cb.Bind(main);
        static const char* names[] = {"XSendPluginsMessage", "XPostPluginsMessage", "XWriteCardObject",
                                      "XSetCardObject",      "XGetCardObject",      "XFindAdress",
                                      "XInitBase",           "XCenterMaps",         "XDistance",
                                      "XRedrawAllWndMap",    "XFindGetKoor",        "XGeoInScreen",
                                      "XScreenInGeo",        "XStartReadPointsTimes", "GSetRepearFuel",
                                      "GGetRepearFuel",      "XAddMarshrut"};
        HMODULE host = main ? (HMODULE)GetWindowLongPtrA(main, GWLP_HINSTANCE) : GetModuleHandleA(0);
        std::string missing;
        // Looks the names up one by one in the module that owns the main window, so the journal
        // tells which callbacks a host lacks and not just how many were bound.
        for (const char* n : names)
            if (!GetProcAddress(host, n))
                missing += std::string(" ") + n;
        Journal("hwndmain bound=%d thread=%s missing:%s", g_BoundCount,
                GetCurrentThreadId() == g_MainThread ? "main" : "other", missing.c_str());
        Obs o = CallObs("PSetHwndMain");
        o.a[0] = (INT_PTR)main;
        Record(o);
        // A repeated call binds the callbacks again but keeps the first window and its timer.
        if (!g_Win && SetUpWindow())
            SetTimer(g_Win, kReadyTimer, 50, 0);
    } catch (...) {
    }
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetChangeBase(const char* address, int port, const char*, const char*)
{
    try {
        Obs o = CallObs("PSetChangeBase");
        o.a[0] = port;
        if (address)
            o.s = address;
        Record(o);
        // Set after the record is made, so the call is on the list by the time the timer reports
        // ready. The last two arguments are left out of the record.
        InterlockedExchange(&g_ChangeBase, 1);
    } catch (...) {
    }
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit(void)
{
    try {
        Journal("preexit");
        if (g_Win) {
            KillTimer(g_Win, kReadyTimer);
            DestroyWindow(g_Win);
            g_Win = 0;
        }
        // Windows the scenarios made whose procedure lives here go before the library does.
        for (HWND w : AllWindows()) {
            // DestroyWindow works only for windows of the calling thread, so others are passed
            // over. Windows with a parent or an owner go together with it.
            if ((HINSTANCE)GetWindowLongPtrA(w, GWLP_HINSTANCE) == g_Module && GetParent(w) == 0 &&
                ThreadOf(w) == GetCurrentThreadId())
                DestroyWindow(w);
        }
    } catch (...) {
    }
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PluginProc(PluginMsg m, void* trailing)
{
    try {
        Obs o;
        o.what = "msg";
        o.m = m;
        o.trailing = trailing;
        // CopyText writes to o.s, so the trailing text is moved to trailText and o.s emptied
        // before CopyPayload may use it. For an unreadable pointer trailEmpty keeps its initial
        // value.
        if (trailing && !IsBadReadPtr(trailing, 1)) {
            CopyText(o, (const char*)trailing, 255);
            o.trailText = o.s;
            o.trailEmpty = o.s.empty();
            o.s.clear();
        }
        CopyPayload(o, m);
        Record(o);
        // Signalled after Record, so whoever wakes on the event already finds the message on the
        // list.
        if (m.msg == PM_REDRAWMAPS && (UINT32)m.data == 0xFFFFFFFFu && g_Redrawn)
            SetEvent(g_Redrawn);
        if (m.msg == PM_SETHWNDMAIN)
            return 1;
        if (m.msg == PM_GETWIN && g_OwnWindow)
            return (int)(INT_PTR)g_OwnWindow;
        return ProcAnswer(m.msg);
    } catch (...) {
        return 0;
    }
}

#ifndef HOSTPROBE_BESIDE_HISTORY
TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetCountOndrelDev(void)
{
    try {
        Record(CallObs("PGetCountOndrelDev"));
    } catch (...) {
    }
    return kDevices;
}

// Fills the caller's array, at most kDevices records. Each record's size word, set by the caller
// beforehand, limits how much is written, while the step between records stays ONDRELDEV_SIZE.
TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetAllOndrelDev(char* records, int capacity)
{
    try {
        Obs o = CallObs("PGetAllOndrelDev");
        o.a[0] = (INT_PTR)records;
        o.a[1] = capacity;
        int n = 0;
        if (records && capacity > 0) {
            INT32 minSize = 0x7FFFFFFF, maxSize = 0;
            for (int i = 0; i < capacity && i < kDevices; ++i) {
                OndrelDev* to = (OndrelDev*)(records + (size_t)i * ONDRELDEV_SIZE);
                INT32 size = to->size;
                minSize = std::min(minSize, size);
                maxSize = std::max(maxSize, size);
                // A size of 200 gets the first 200 bytes, a larger one than ONDRELDEV_SIZE is cut
                // to that, and a negative one gets nothing. The smallest and largest sizes seen go
                // to a[2] and a[3] for the scenarios.
                INT32 copy = std::max(0, std::min(size, ONDRELDEV_SIZE));
                memcpy(to, g_Devices[i], (size_t)copy);
                // The copy has just overwritten the size word with the full size; the number of
                // bytes really written is put back when there is room for it.
                if (copy >= 4)
                    to->size = copy;
                ++n;
            }
            o.a[2] = minSize;
            o.a[3] = maxSize;
        }
        o.a[4] = n;
        Record(o);
        return n;
    } catch (...) {
        return 0;
    }
}

// Name and number must both match. The result points to the probe's own record, not to a copy, so
// what the host writes there stays for later calls; noDevices makes the answer null for each
// device.
TOLVA_PLUGIN_EXPORT OndrelDev* TOLVA_CALL PGetOndrelDevice(const char* name, int number)
{
    try {
        Obs o = CallObs("PGetOndrelDevice");
        if (name)
            o.s = name;
        o.a[0] = number;
        OndrelDev* found = nullptr;
        if (!g_Ans.noDevices && name)
            for (OndrelDev* d : g_Devices)
                if (strcmp(d->name, name) == 0 && (int)d->number == number)
                    found = d;
        o.a[1] = (INT_PTR)found;
        Record(o);
        return found;
    } catch (...) {
        return nullptr;
    }
}

// The extra-data exports of the history plug-in: the record the host handed over.
int RecordDeviceCall(const char* name, OndrelDev* rec, int answer)
{
    try {
        Obs o = CallObs(name);
        o.a[0] = (INT_PTR)rec;
        if (rec) {
            o.a[1] = rec->size;
            o.a[2] = rec->number;
            o.s.assign(rec->name, strnlen(rec->name, sizeof rec->name));
        }
        Record(o);
        return answer;
    } catch (...) {
        return 0;
    }
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetReadDopInfoOndrelDev(OndrelDev* rec)
{
    return RecordDeviceCall("PGetReadDopInfoOndrelDev", rec, g_Ans.readDop);
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetWriteDopInfoOndrelDev(OndrelDev* rec)
{
    return RecordDeviceCall("PSetWriteDopInfoOndrelDev", rec, g_Ans.writeDop);
}
#endif  // HOSTPROBE_BESIDE_HISTORY

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PStartReadPointsTimes(int device, SYSTEMTIME start, SYSTEMTIME end)
{
    try {
        Obs o = CallObs("PStartReadPointsTimes");
        o.a[0] = device;
        // The two times are kept as raw bytes, 16 each: the start at 0 to 15, the end at 16 to 31.
        o.bytes.resize(2 * sizeof(SYSTEMTIME));
        memcpy(&o.bytes[0], &start, sizeof start);
        memcpy(&o.bytes[sizeof start], &end, sizeof end);
        Record(o);
        return g_Ans.points;
    } catch (...) {
        return 0;
    }
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetRepearFuel(const char* name, int number, BYTE series, SYSTEMTIME first,
                                                  SYSTEMTIME last, BYTE mark)
{
    try {
        Obs o = CallObs("PSetRepearFuel");
        // Only the address of the name is kept, not its text, as in the card calls below.
        o.a[0] = (INT_PTR)name;
        o.a[1] = number;
        o.a[2] = series;
        o.a[3] = mark;
        o.bytes.resize(2 * sizeof(SYSTEMTIME));
        memcpy(&o.bytes[0], &first, sizeof first);
        memcpy(&o.bytes[sizeof first], &last, sizeof last);
        Record(o);
    } catch (...) {
    }
    return 0;
}

#ifndef HOSTPROBE_BESIDE_HISTORY
TOLVA_PLUGIN_EXPORT BYTE TOLVA_CALL PGetRepearFuel(const char* name, int number, BYTE series, SYSTEMTIME first,
                                                   SYSTEMTIME last)
{
    try {
        Obs o = CallObs("PGetRepearFuel");
        o.a[0] = (INT_PTR)name;
        o.a[1] = number;
        o.a[2] = series;
        o.bytes.resize(2 * sizeof(SYSTEMTIME));
        memcpy(&o.bytes[0], &first, sizeof first);
        memcpy(&o.bytes[sizeof first], &last, sizeof last);
        Record(o);
    } catch (...) {
    }
    // The setting is cut to a byte: 42 stays 42, 300 would come out as 44.
    return (BYTE)g_Ans.fuel;
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetCardObject(const char* name, int number)
{
    try {
        Obs o = CallObs("PGetCardObject");
        o.a[0] = (INT_PTR)name;
        o.a[1] = number;
        Record(o);
    } catch (...) {
    }
    return 1;
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PWriteCardObject(void* record, int length)
{
    try {
        Obs o = CallObs("PWriteCardObject");
        o.a[0] = (INT_PTR)record;
        o.a[1] = length;
        Record(o);
    } catch (...) {
    }
    return 1;
}
#endif  // HOSTPROBE_BESIDE_HISTORY

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetCardObject(const char* name, int number, void* body, unsigned length)
{
    try {
        Obs o = CallObs("PSetCardObject");
        o.a[0] = (INT_PTR)name;
        o.a[1] = number;
        o.a[2] = (INT_PTR)body;
        o.a[3] = (INT_PTR)length;
        Record(o);
    } catch (...) {
    }
    return 1;
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetBase(char* records, int count)
{
    try {
        Obs o = CallObs("PSetBase");
        o.a[0] = (INT_PTR)records;
        o.a[1] = count;
        // Per record: its size word, id and number, and the name.
        if (records)
            for (int i = 0; i < count && i < 3; ++i) {
                const OndrelDev* d = (const OndrelDev*)(records + (size_t)i * ONDRELDEV_SIZE);
                // Three words a record, for three records at most: the first fills a[2] to a[4],
                // the third a[8] to a[10]. The name is kept for the first one alone.
                o.a[2 + 3 * i] = d->size;
                o.a[3 + 3 * i] = d->id;
                o.a[4 + 3 * i] = d->number;
                if (i == 0)
                    o.s.assign(d->name, strnlen(d->name, sizeof d->name));
            }
        Record(o);
    } catch (...) {
    }
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetAdvMarshrut(void* route)
{
    try {
        Obs o = CallObs("PSetAdvMarshrut");
        // The route pointer is kept as a number and not followed, as in the three exports after
        // this one.
        o.a[0] = (INT_PTR)route;
        Record(o);
    } catch (...) {
    }
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetMakeStat(void** routes, int count)
{
    try {
        Obs o = CallObs("PSetMakeStat");
        o.a[0] = (INT_PTR)routes;
        o.a[1] = count;
        Record(o);
    } catch (...) {
    }
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetDelMar(void* route)
{
    try {
        Obs o = CallObs("PSetDelMar");
        o.a[0] = (INT_PTR)route;
        Record(o);
    } catch (...) {
    }
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PGetInfoPoint(void* info)
{
    try {
        Obs o = CallObs("PGetInfoPoint");
        o.a[0] = (INT_PTR)info;
        Record(o);
    } catch (...) {
    }
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetClickMap(int kind, int mouseMsg, int mouseFlags, float lat, float lon)
{
    try {
        Obs o = CallObs("PSetClickMap");
        o.a[0] = kind;
        o.a[1] = mouseMsg;
        o.a[2] = mouseFlags;
        o.f[0] = lat;
        o.f[1] = lon;
        Record(o);
    } catch (...) {
    }
    return g_Ans.click;
}

// Both drawing calls of the host take the same arguments.
void RecordDrawCall(const char* name, int kind, HDC hdc, int width, int height, float x1, float y1, float x2,
                    float y2)
{
    try {
        // Record keeps names that begin with PPreDraw out of the journal; an export named
        // otherwise would write a line for each picture.
        Obs o = CallObs(name);
        o.a[0] = kind;
        o.a[1] = (INT_PTR)hdc;
        o.a[2] = width;
        o.a[3] = height;
        o.f[0] = x1;
        o.f[1] = y1;
        o.f[2] = x2;
        o.f[3] = y2;
        Record(o);
    } catch (...) {
    }
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PPreDrawMap(int kind, HDC hdc, int width, int height, float x1, float y1,
                                                float x2, float y2)
{
    RecordDrawCall("PPreDrawMap", kind, hdc, width, height, x1, y1, x2, y2);
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PPreDrawMapPlay(int kind, HDC hdc, int width, int height, float x1, float y1,
                                                   float x2, float y2)
{
    RecordDrawCall("PPreDrawMapPlay", kind, hdc, width, height, x1, y1, x2, y2);
    return g_Ans.play;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_Module = instance;
        // The lock comes first: each export that records takes it, and the host may call in as
        // soon as the library is loaded.
        InitializeCriticalSection(&g_Lock);
        memset((void*)&g_Ans, 0, sizeof g_Ans);
        g_Ans.points = Setting("points", 1);
        g_Ans.fuel = Setting("fuel", 42);
        g_Ans.click = Setting("click", 0);
        g_Ans.play = Setting("play", 0);
        g_Ans.readDop = Setting("readdop", 1);
        g_Ans.writeDop = Setting("writedop", 1);
        MakeDevices();
        g_Redrawn = CreateEventA(0, FALSE, FALSE, 0);
        // The 1 puts the handler at the front of the chain, so guard pages are dealt with before
        // another handler takes the fault for a crash.
        g_Veh = AddVectoredExceptionHandler(1, TripwireHandler);
    } else if (reason == DLL_PROCESS_DETACH) {
        // The handler's code leaves memory with this library, so it must not stay in the chain.
        if (g_Veh)
            RemoveVectoredExceptionHandler(g_Veh);
    }
    return TRUE;
}
