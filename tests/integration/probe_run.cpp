/*
 * Runs a private copy of the built main program with a probe plug-in inside and turns what the
 * probe writes into test results. A run lays out a program folder, starts the program and waits
 * for the probe's ready line; after that each scenario is asked for by a posted window message and
 * answered by lines in a journal file, which is polled until the scenario's end line comes. Tests
 * that need no special set-up share one running program, replaced when the map set changes or the
 * program is gone. Tests with a server build their own run and give it a step that adds plug-ins
 * and a login to the folder.
 */
#include "probe_run.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "DemoLogin.h"
#include "kmpwriter.h"
#include "testplugins.h"

#ifndef TOLVA_DEMO_MAP
#error TOLVA_DEMO_MAP names the map file of the demo town
#endif

namespace tolvatest {

// Ends with a null pointer, which stops the loop in SharedRun. A test can only ask for names
// listed here: Run refuses others without posting anything. The order fixes the index posted to
// the probe, not the order in which scenarios run.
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

}  // namespace

// Nothing is thrown when the set-up fails: the reason is kept for Why(), and callers must look at
// Started() first. The destructor then calls Stop a second time, so closing has to bear a program
// that is already gone.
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
    // None of the real plug-ins and nothing a run left behind.
    if (!CopyProgramFolder(prog, folder_.Path(), {"logs"}, {".ini", ".log", ".dmp", "_t"})) {
        *why = "cannot copy the program folder " + prog;
        return false;
    }
    if (!InstallTestPlugins(folder_, {options_.probe})) {
        *why = std::string("cannot copy ") + options_.probe + ".dll from " + TestPluginDir();
        return false;
    }
    // Runs after the copy, which leaves .ini files out, so what the step writes is not lost to it.
    // The step fills in the reason itself.
    if (options_.prepare && !options_.prepare(folder_, why))
        return false;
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
    // The names are joined with commas in the order of options_.scenarios, because Run later sends
    // only a position: with "cardwindow,cardrefused" the index 1 means cardrefused.
    std::string list;
    for (const std::string& s : options_.scenarios)
        list += (list.empty() ? "" : ",") + s;
    // A ready line from an earlier journal would end the wait below at once, with window handles
    // of another process.
    DeleteFileA(journal_.c_str());
    if (!process_.Start(folder_, {{"TOLVA_PROBE_JOURNAL", journal_}, {"TOLVA_PROBE_SCENARIOS", list}}, why))
        return false;
    // The probe writes "ready main=<hwnd> probe=<hwnd> ..." once the program is up.
    std::string ready;
    // The wait also ends when the program exits or shows its crash window, so a failed start does
    // not cost the whole minute. That is why an empty ready line is tested separately afterwards.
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
    // Window handles have 32 significant bits even in 64-bit Windows, so an unsigned long holds
    // them. A zero probe handle is refused because PostMessage with a null window posts to the
    // calling thread's own queue.
    if (sscanf(ready.c_str(), "ready main=%lx probe=%lx", &mainWnd, &probeWnd) != 2 || !probeWnd) {
        *why = "bad ready line: " + ready;
        return false;
    }
    main_ = (HWND)(UINT_PTR)mainWnd;
    probe_ = (HWND)(UINT_PTR)probeWnd;
    return true;
}

bool ProbeRun::Running() const { return process_.Running(); }

// A crashed program may still be running behind its message window, so the window's caption is
// what tells, not the process state.
bool ProbeRun::Crashed() const
{
    for (HWND w : process_.Windows())
        if (WindowCaption(w) == "Необходимо перезапустить программу")
            return true;
    return false;
}

std::string ProbeRun::ChildWindows() const
{
    std::string out;
    for (HWND w : process_.Windows()) {
        std::string text = WindowStaticText(w);
        out += "[" + WindowCaption(w) + (text.empty() ? "" : ": " + text) + "] ";
    }
    return out.empty() ? "none" : out;
}

void ProbeRun::Stop()
{
    process_.Close(main_, [&] {
        fprintf(stderr, "the main program did not close (windows: %s); ending it\n", ChildWindows().c_str());
    });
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
    // Counted before the message is posted: lines of earlier scenarios are left out, and a quick
    // answer is not missed. With 12 lines in the journal, the search starts at index 12.
    size_t from = Lines().size();
    PostMessageA(probe_, kRunMessage, (WPARAM)(it - options_.scenarios.begin()), 0);
    std::string begin = "begin " + scenario, end = "end " + scenario + " ";
    // The space after the name keeps one scenario from matching another that begins alike, such as
    // "route" and "routes".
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
    // Read once more after the wait, so an end line written just before the program exited still
    // counts. Whether the scenario ended is decided here, not by the result of the wait.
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
        // The window list must be taken before the kill, while there are still windows to name.
        r.failure += "; windows: " + ChildWindows();
        // Nothing more can be asked of a program that stopped answering: the next test starts
        // a new one.
        process_.Kill(78);
        // Later calls of Run on this object now fail at once, and SharedRun sees a dead run and
        // makes a new one. A scenario that reaches its end line with failed checks does not come
        // here, and the program stays in use.
        started_ = false;
        dead_ = true;
        why_ = "scenario " + scenario + ": " + r.failure;
    }
    return r;
}

namespace {

std::unique_ptr<ProbeRun> g_Run;
bool g_RunMaps = false;

// Closes the shared program after the last test, while the test framework is still up, instead of
// leaving it to the destruction of globals. The framework owns and deletes the object.
class EndRunEnvironment : public ::testing::Environment {
public:
    void TearDown() override { EndSharedRun(); }
};

const bool g_Registered = (::testing::AddGlobalTestEnvironment(new EndRunEnvironment), true);

}  // namespace

// The reference holds only until the next call that replaces or ends the run. Asking for the other
// map set closes the current program, so mixing both kinds of test costs a restart at each change.
ProbeRun& SharedRun(bool maps)
{
    (void)g_Registered;
    // A run that never started is not tried again (each try waits for the probe); one that a
    // stuck scenario ended is.
    if (!g_Run || g_RunMaps != maps || g_Run->Dead() || (g_Run->Started() && !g_Run->Running())) {
        // The old program is closed before the new one is constructed; assigning the new run
        // directly would have both running for a while.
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

// Called by tests before they start a run of their own, so that the shared program is not running
// beside it. Does nothing when there is no shared run.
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
        // For "check bind x ok" the spaces are at 5, 10 and 12, and the verdict starts at 13. A
        // line with no third space has no verdict and counts as failed.
        if (d == std::string::npos || c.compare(d + 1, 4, "FAIL") == 0) {
            ADD_FAILURE() << c;
            ++failed;
        }
    }
    EXPECT_TRUE(r.ended) << scenario << ": " << r.failure;
    // A scenario that ends without checking anything must not pass.
    EXPECT_FALSE(r.checks.empty()) << scenario << " made no check";
    if (failed)
        printf("%s: %u of %u checks failed\n", scenario, (unsigned)failed, (unsigned)r.checks.size());
}

// The assertion leaves only this function; a caller that must not go on wraps the call in
// ASSERT_NO_FATAL_FAILURE. Failed checks are not fatal, so all of them are reported.
void ExpectAllPassed(const ProbeRun::Result& r)
{
    ASSERT_TRUE(r.ended) << r.failure;
    for (const std::string& c : r.checks)
        EXPECT_EQ(c.find(" FAIL "), std::string::npos) << c;
    EXPECT_FALSE(r.checks.empty());
}

std::function<bool(ProgramFolder& folder, std::string* why)> WithPluginAndLogin(const char* plugin, unsigned port,
                                                                             const char* user, const char* password)
{
    return WithPluginsAndLogin({plugin}, port, user, password);
}

std::function<bool(ProgramFolder& folder, std::string* why)> WithPluginsAndLogin(
    std::initializer_list<const char*> plugins, unsigned port, const char* user, const char* password)
{
    std::vector<std::string> files;
    for (const char* plugin : plugins)
        files.push_back(std::string("sys\\Plugins\\") + plugin);
    // The returned function runs later, in Layout, so it holds copies of the strings and not the
    // caller's pointers or the plug-in list, which may be gone by then.
    std::string login = user, secret = password;
    return [=](ProgramFolder& folder, std::string* why) {
        for (const std::string& file : files)
            if (!folder.CopyIn(BuiltProgramDir() + file, file)) {
                *why = "cannot copy " + file;
                return false;
            }
        std::string ini = folder / "Tolvaran.ini";
        if (!StoreProgramLogin(ini.c_str(), "127.0.0.1", port, login.c_str(), secret.c_str())) {
            *why = "cannot store the login";
            return false;
        }
        return true;
    };
}

}  // namespace tolvatest
