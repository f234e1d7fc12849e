#include "probe_run.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "kmpwriter.h"
#include "testplugins.h"

#ifndef TOLVA_DEMO_MAP
#error TOLVA_DEMO_MAP names the map file of the demo town
#endif

namespace tolvatest {

const char* const kBareScenarios[] = {
    "bind",   "send",   "post",       "msg101",     "msg102",    "msg254", "msg301",
    "msg350-420", "msg400", "msg421-423", "msg570-900-901", "msg705", "msg709-711", "msg800",
    "msg890", "msg930", "msg990", "cards", "initbase", "nomap", "readpoints",
    "fuel",   "route",  "redraw",     "wndmsgs",    nullptr};

const char* const kMapScenarios[] = {"mapready", "distance", "screengeo", "findadress", "findkoor",
                                     "msg208",   "msg904",   "msg255",    "click",      "center",
                                     "msg900",   "replay",   nullptr};

namespace {

const UINT kRunMessage = WM_APP + 1;  // the probe's: wParam = index of the scenario
const UINT kQuitWithoutAsking = 9225;

// The test's own small town: building names whose first part carries the house number.
const char kOwnTown[] =
    u8"# Test town for the house number search: 2 x 2 km at 50 N 30 E.\n"
    u8"map 2000 2000 50.0 30.0 50.01 30.02\n"
    u8"title Пробный\n"
    u8"flag 1\n"
    u8"layer 200 13 0 255 1 64\n"
    u8"style 255 0 fill=D9D0C9 pen=0,1,A09080\n"
    u8"obj 100,100 300,100 300,300 100,300\n"
    u8"part 4098 улица Ленина 1\n"
    u8"obj 400,100 600,100 600,300 400,300\n"
    u8"part 4098 улица Ленина 1 а\n"
    u8"obj 700,100 900,100 900,300 700,300\n"
    u8"part 4098 улица Ленина 12\n"
    u8"obj 1000,100 1200,100 1200,300 1000,300\n"
    u8"part 4098 улица Ленина 1а\n"
    u8"obj 100,600 300,600 300,800 100,800\n"
    u8"part 4098 улица Мира 7\n";

std::string WinePath(const char* unixPath)
{
    std::string s = unixPath;
    if (!s.empty() && s[0] == '/')
        s = "Z:" + s;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

bool EndsWith(const std::string& s, const char* tail)
{
    size_t n = strlen(tail);
    return s.size() >= n && _stricmp(s.c_str() + s.size() - n, tail) == 0;
}

// Copies the built program folder: the program, its libraries and pictures, but none of the
// real plug-ins and nothing a run left behind.
bool CopyTree(const std::string& from, const std::string& to, const std::string& rel)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((from + rel + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    bool ok = true;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..")
            continue;
        std::string r = rel + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (_stricmp(r.c_str(), "logs") == 0)
                continue;
            CreateDirectoryA((to + r).c_str(), nullptr);
            ok = CopyTree(from, to, r + "\\") && ok;
            continue;
        }
        if (EndsWith(name, ".ini") || EndsWith(name, ".log") || EndsWith(name, ".dmp") || EndsWith(name, "_t"))
            continue;
        if (_stricmp(rel.c_str(), "sys\\Plugins\\") == 0 && EndsWith(name, ".dll"))
            continue;
        ok = CopyFileA((from + r).c_str(), (to + r).c_str(), FALSE) && ok;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return ok;
}

struct ChildFind {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK ChildTop(HWND w, LPARAM lp)
{
    ChildFind* f = (ChildFind*)lp;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == f->pid && IsWindowVisible(w))
        f->found.push_back(w);
    return TRUE;
}

std::string Caption(HWND w)
{
    WCHAR wt[256] = {0};
    InternalGetWindowText(w, wt, 256);
    char t[512] = {0};
    WideCharToMultiByte(CP_ACP, 0, wt, -1, t, sizeof t, nullptr, nullptr);
    return t;
}

}  // namespace

ProbeRun::ProbeRun(const Options& options) : options_(options)
{
    journal_ = folder_ / "probe-journal.txt";
    std::string why;
    started_ = Layout(&why) && Start(&why);
    if (!started_) {
        why_ = why;
        Stop();
    }
}

ProbeRun::~ProbeRun() { Stop(); }

bool ProbeRun::Layout(std::string* why)
{
    std::string prog = BuiltProgramDir();
    if (GetFileAttributesA((prog + "Tolvaran.exe").c_str()) == INVALID_FILE_ATTRIBUTES) {
        *why = "no built program in " + prog;
        return false;
    }
    if (!CopyTree(prog, folder_.Path(), "")) {
        *why = "cannot copy the program folder " + prog;
        return false;
    }
    if (!InstallTestPlugins(folder_, {"hostprobe"})) {
        *why = "cannot copy hostprobe.dll from " + TestPluginDir();
        return false;
    }
    if (!options_.maps)
        return true;
    std::string demo = folder_ / "town.kmp";
    if (!CopyFileA(WinePath(TOLVA_DEMO_MAP).c_str(), demo.c_str(), FALSE)) {
        *why = std::string("cannot copy the demo map ") + TOLVA_DEMO_MAP;
        return false;
    }
    KmpWriter w;
    std::string error;
    std::string own = folder_ / "probetown.kmp";
    if (!ParseMapText(kOwnTown, &w, &error) || !w.Save(own.c_str())) {
        *why = "cannot make the test town: " + error;
        return false;
    }
    // Two analysis map windows: the test town, then the demo town, which is the active one.
    std::string layout = "[MainFram]\r\nacv=1\r\n[W0]\r\nT=1\r\nMap=" + own + "\r\n[W1]\r\nT=1\r\nMap=" + demo +
                         "\r\n";
    if (!folder_.Write("winopen.ini", layout)) {
        *why = "cannot write winopen.ini";
        return false;
    }
    return true;
}

bool ProbeRun::Start(std::string* why)
{
    std::string list;
    for (const std::string& s : options_.scenarios)
        list += (list.empty() ? "" : ",") + s;
    DeleteFileA(journal_.c_str());
    SetEnvironmentVariableA("TOLVA_PROBE_JOURNAL", journal_.c_str());
    SetEnvironmentVariableA("TOLVA_PROBE_SCENARIOS", list.c_str());
    std::string exe = folder_ / "Tolvaran.exe";
    std::string cmd = "\"" + exe + "\"";
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOA si = {sizeof si};
    BOOL made = CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder_.Path().c_str(), &si, &pi_);
    SetEnvironmentVariableA("TOLVA_PROBE_JOURNAL", nullptr);
    SetEnvironmentVariableA("TOLVA_PROBE_SCENARIOS", nullptr);
    if (!made) {
        *why = "cannot start " + exe;
        return false;
    }
    // The probe writes "ready main=<hwnd> probe=<hwnd> ..." once the program is up.
    std::string ready;
    bool up = WaitFor(
        [&] {
            for (const std::string& l : Lines())
                if (l.compare(0, 6, "ready ") == 0)
                    ready = l;
            return !ready.empty() || !Running() || Crashed();
        },
        60000);
    if (!up || ready.empty()) {
        *why = "the probe never became ready (" + std::string(Running() ? "running" : "ended") +
               "); windows: " + ChildWindows() + "; journal:";
        for (const std::string& l : Lines())
            *why += "\n  " + l;
        return false;
    }
    unsigned long mainWnd = 0, probeWnd = 0;
    if (sscanf(ready.c_str(), "ready main=%lx probe=%lx", &mainWnd, &probeWnd) != 2 || !probeWnd) {
        *why = "bad ready line: " + ready;
        return false;
    }
    main_ = (HWND)(UINT_PTR)mainWnd;
    probe_ = (HWND)(UINT_PTR)probeWnd;
    return true;
}

bool ProbeRun::Running() const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

bool ProbeRun::Crashed() const
{
    ChildFind f = {pi_.dwProcessId, {}};
    EnumWindows(ChildTop, (LPARAM)&f);
    for (HWND w : f.found)
        if (Caption(w) == "Необходимо перезапустить программу")
            return true;
    return false;
}

std::string ProbeRun::ChildWindows() const
{
    ChildFind f = {pi_.dwProcessId, {}};
    EnumWindows(ChildTop, (LPARAM)&f);
    std::string out;
    for (HWND w : f.found) {
        std::string text = WindowStaticText(w);
        out += "[" + Caption(w) + (text.empty() ? "" : ": " + text) + "] ";
    }
    return out.empty() ? "none" : out;
}

void ProbeRun::Stop()
{
    if (!pi_.hProcess)
        return;
    if (Running() && main_ && IsWindow(main_))
        PostMessageA(main_, kQuitWithoutAsking, 0, 0);
    if (!WaitFor([&] { return !Running(); }, 20000)) {
        fprintf(stderr, "the main program did not close (windows: %s); ending it\n", ChildWindows().c_str());
        TerminateProcess(pi_.hProcess, 77);
        WaitForSingleObject(pi_.hProcess, 10000);
    }
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
    pi_ = PROCESS_INFORMATION();
}

std::vector<std::string> ProbeRun::Lines() const
{
    return tolvatest::ReadJournalLines(journal_, true);
}

ProbeRun::Result ProbeRun::Run(const std::string& scenario, DWORD timeoutMs)
{
    Result r;
    auto it = std::find(options_.scenarios.begin(), options_.scenarios.end(), scenario);
    if (it == options_.scenarios.end()) {
        r.failure = "not a scenario of this run";
        return r;
    }
    if (!started_ || !Running()) {
        r.failure = "the main program is not running";
        return r;
    }
    size_t from = Lines().size();
    PostMessageA(probe_, kRunMessage, (WPARAM)(it - options_.scenarios.begin()), 0);
    std::string begin = "begin " + scenario, end = "end " + scenario + " ";
    std::string check = "check " + scenario + " ", note = "note " + scenario + " ";
    bool done = WaitFor(
        [&] {
            std::vector<std::string> lines = Lines();
            for (size_t i = from; i < lines.size(); ++i)
                if (lines[i].compare(0, end.size(), end) == 0)
                    return true;
            return !Running() || Crashed();
        },
        timeoutMs);
    std::vector<std::string> lines = Lines();
    for (size_t i = from; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.compare(0, check.size(), check) == 0)
            r.checks.push_back(l);
        else if (l.compare(0, note.size(), note) == 0)
            r.notes.push_back(l);
        else if (l.compare(0, end.size(), end) == 0) {
            r.ended = true;
            break;
        }
    }
    if (!r.ended) {
        r.failure = !Running() ? "the main program ended" : Crashed() ? "the main program crashed" :
                    done ? "no end line" : "no end line within the time";
        r.failure += "; windows: " + ChildWindows();
        // Nothing more can be asked of a program that stopped answering: the next test starts
        // a new one.
        if (Running()) {
            TerminateProcess(pi_.hProcess, 78);
            WaitForSingleObject(pi_.hProcess, 10000);
        }
        started_ = false;
        dead_ = true;
        why_ = "scenario " + scenario + ": " + r.failure;
    }
    return r;
}

namespace {

std::unique_ptr<ProbeRun> g_Run;
bool g_RunMaps = false;

class EndRunEnvironment : public ::testing::Environment {
public:
    void TearDown() override { EndSharedRun(); }
};

const bool g_Registered = (::testing::AddGlobalTestEnvironment(new EndRunEnvironment), true);

}  // namespace

ProbeRun& SharedRun(bool maps)
{
    (void)g_Registered;
    // A run that never started is not tried again (each try waits for the probe); one that a
    // stuck scenario ended is.
    if (!g_Run || g_RunMaps != maps || g_Run->Dead() || (g_Run->Started() && !g_Run->Running())) {
        g_Run.reset();
        ProbeRun::Options o;
        for (const char* const* s = maps ? kMapScenarios : kBareScenarios; *s; ++s)
            o.scenarios.push_back(*s);
        o.maps = maps;
        g_Run.reset(new ProbeRun(o));
        g_RunMaps = maps;
    }
    return *g_Run;
}

void EndSharedRun() { g_Run.reset(); }

void ExpectScenario(bool maps, const char* scenario, DWORD timeoutMs)
{
    ProbeRun& run = SharedRun(maps);
    ASSERT_TRUE(run.Started()) << run.Why();
    ProbeRun::Result r = run.Run(scenario, timeoutMs);
    for (const std::string& n : r.notes)
        printf("%s\n", n.c_str());
    size_t failed = 0;
    for (const std::string& c : r.checks) {
        // "check <scenario> <name> ok|FAIL <detail>"
        size_t a = c.find(' '), b = c.find(' ', a + 1), d = c.find(' ', b + 1);
        if (d == std::string::npos || c.compare(d + 1, 4, "FAIL") == 0) {
            ADD_FAILURE() << c;
            ++failed;
        }
    }
    EXPECT_TRUE(r.ended) << scenario << ": " << r.failure;
    EXPECT_FALSE(r.checks.empty()) << scenario << " made no check";
    if (failed)
        printf("%s: %u of %u checks failed\n", scenario, (unsigned)failed, (unsigned)r.checks.size());
}

}  // namespace tolvatest
