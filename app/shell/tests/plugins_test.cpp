// The plug-in table and broker driven with the project's test plug-ins, a plain window standing
// in for the main window.
#include "plugins.h"

#include "ReserveMemory.h"
#include "support.h"
#include "testplugins.h"

#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using tolvatest::ConfigureTestPlugin;
using tolvatest::InstallTestPlugins;
using tolvatest::PluginJournal;
using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

namespace {

// The host that the window procedure and the two exported callbacks forward to. It is null until
// SetUp has built everything and again from the start of Unload, so all three check it first.
Plugins* g_Host = nullptr;

std::atomic<int> g_Arming{0};  // arming requests the main window got from other threads

// Offers a message to the host before the default handling. The result variable is read only when
// HandleMainMessage returns true, as nothing else sets it.
LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Counted before the host sees the message, so the number does not depend on whether the host
    // handles it.
    if (msg == WM_PLUGINS_ARMPOST)
        ++g_Arming;
    LRESULT result;
    if (g_Host && g_Host->HandleMainMessage(hwnd, msg, wp, lp, &result))
        return result;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

// The host's callbacks as the test plug-ins bind them (under names of the test's own).
extern "C" __declspec(dllexport) int __cdecl TolvaTestSend(PluginMsg msg, void* trailing)
{
    // Without a host the answer is 0, the same as "nobody handled it". A plug-in that calls in
    // while Unload is deleting the host gets this answer.
    return g_Host ? g_Host->BroadcastPluginMessage(msg, trailing) : 0;
}

// Plug-ins find this export by the name that SetUp puts into TOLVA_TP_POST, so renaming the
// function means changing that string as well. The same goes for TolvaTestSend and TOLVA_TP_SEND.
extern "C" __declspec(dllexport) int __cdecl TolvaTestPost(PluginMsg msg, void* trailing)
{
    return g_Host ? g_Host->PostPluginMessage(msg, trailing) : 0;
}

namespace {

// SetUp and TearDown clear the settings of these libraries and no others. A library that a test
// configures has to be listed here, or its settings are not reset for the next test.
const char* const kAll[] = {"tp_full", "tp_proc", "tp_proc2", "tp_proc3", "tp_named", "tp_multi"};

// Gives each test its own folder, journal, main window and host, but loads nothing. A test
// installs the libraries it wants, configures them, and then calls Load; settings such as count
// matter during loading and so must be in place before it.
class PluginsTest : public ::testing::Test {
protected:
    // The folder exists as a member before this runs; the journal, release flag and logs are
    // placed in it. The host comes last because Load needs the window.
    void SetUp() override
    {
        journal_.reset(new PluginJournal(folder_ / "journal.txt"));
        for (const char* p : kAll)
            ConfigureTestPlugin(p, "");
        // The values are names of exports of this program, not addresses; they must match the two
        // functions above letter for letter.
        SetEnvironmentVariableA("TOLVA_TP_SEND", "TolvaTestSend");
        SetEnvironmentVariableA("TOLVA_TP_POST", "TolvaTestPost");
        SetEnvironmentVariableA("TOLVA_TP_RELEASE", (folder_ / "release.flag").c_str());
        SetLogDir((folder_ / "logs").c_str());
        WNDCLASSA wc = {};
        wc.lpfnWndProc = MainProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TolvaPluginsTestMain";
        // The class is not unregistered in TearDown, so in a later test of the same process this
        // call fails and the window is created from the class that is already there.
        RegisterClassA(&wc);
        main_ = CreateWindowExA(0, wc.lpszClassName, "main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                wc.hInstance, nullptr);
        // A failure here leaves SetUp early with host_ and g_Host still null. Googletest then
        // skips the test body but still runs TearDown, where deleting the null host does nothing.
        ASSERT_TRUE(main_ != nullptr);
        host_ = new Plugins;
        host_->SetSendProc(TolvaTestSend);
        // Set last, so the messages sent while the window was being created went to the default
        // procedure.
        g_Host = host_;
    }

    // The plug-ins go first, while the window, the journal and the environment variables they use
    // still exist. Their last lines, such as "unload", are written during that step.
    void TearDown() override
    {
        Unload();
        DestroyWindow(main_);
        SetLogDir(nullptr);
        for (const char* p : kAll)
            ConfigureTestPlugin(p, "");
        SetEnvironmentVariableA("TOLVA_TP_SEND", nullptr);
        SetEnvironmentVariableA("TOLVA_TP_POST", nullptr);
        SetEnvironmentVariableA("TOLVA_TP_RELEASE", nullptr);
        journal_.reset();
    }

    // May be called more than once: a test that checks the exit calls it itself and TearDown calls
    // it again, which then deletes a null pointer. g_Host is cleared before the delete so that
    // callbacks and window messages arriving meanwhile do not enter a host that is being
    // destroyed.
    void Unload()
    {
        g_Host = nullptr;
        delete host_;
        host_ = nullptr;
    }

    // Returns the number of instances loaded, not of libraries: one tp_multi with count=3 gives 3.
    // The folder is passed with its closing backslash.
    int Load() { return host_->Load(main_, (folder_ / "sys\\Plugins\\").c_str()); }

    std::string PluginPath(const char* name) const { return folder_ / (std::string("sys\\Plugins\\") + name + ".dll"); }

    // The library name of a record ("tp_proc2" for "...\tp_proc2.dll 1").
    static std::string LibraryOf(const PluginRecord* rec)
    {
        std::string f = rec->file;
        // With no backslash in the name, find_last_of gives npos, and npos + 1 wraps to 0, so the
        // whole text is kept. Cutting at ".dll" also drops the instance number that may follow it.
        size_t slash = f.find_last_of('\\');
        f = f.substr(slash + 1);
        return f.substr(0, f.find(".dll"));
    }

    // The journal's lines of one library, without the leading name.
    std::vector<std::string> Of(const std::string& lib) const
    {
        std::vector<std::string> out;
        // The space after the name is part of the comparison. It keeps "tp_proc" from collecting
        // the lines of tp_proc2, whose eighth character is a digit.
        for (const std::string& l : journal_->Lines())
            if (l.compare(0, lib.size() + 1, lib + " ") == 0)
                out.push_back(l.substr(lib.size() + 1));
        return out;
    }

    static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                out.push_back(l);
        return out;
    }

    // Joins the contents of whatever .log files lie in the logs folder, so the tests need not know
    // the file's name. With no such file the text is empty, and a search for an expected entry
    // simply fails.
    std::string DatedLog() const
    {
        std::string all;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((folder_ / "logs\\*.log").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE)
            return all;
        do
            all += folder_.Read(std::string("logs\\") + fd.cFileName);
        while (FindNextFileA(h, &fd));
        FindClose(h);
        return all;
    }

    ProgramFolder folder_;
    std::unique_ptr<PluginJournal> journal_;
    HWND main_ = nullptr;
    // Owned by the fixture and deleted in Unload. It is a plain pointer because a test may unload
    // the host halfway and put a new one in its place; g_Host must then be set to the new one too.
    Plugins* host_ = nullptr;
};

TEST_F(PluginsTest, InstancesOfOneLibraryGetConsecutiveIdsAndNumberedNames)
{
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_multi"}));
    ConfigureTestPlugin("tp_multi", "count=3");
    ASSERT_EQ(3, Load());

    std::string path = PluginPath("tp_multi");
    // The first instance keeps the bare path; numbering starts with " 1" at the second.
    const std::string names[] = {path, path + " 1", path + " 2"};
    // The starting id is read from the host, not assumed; the test relies only on the ids
    // following one another.
    int first = host_->GetPluginId(0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        PluginRecord* rec = host_->GetRecord(i);
        EXPECT_EQ(first + i, rec->id);
        EXPECT_STRCASEEQ(names[i].c_str(), rec->file);
        EXPECT_TRUE(rec->module != nullptr);
        EXPECT_EQ(nullptr, rec->window);
    }
    // Index 3 is one past the last of the three records and is answered with 0.
    EXPECT_EQ(0, host_->GetPluginId(3));

    // Each instance gets its own id, then the first PM_SETHWNDMAIN (no window) goes to the last
    // instance only, then every instance gets the window and the send callback.
    std::vector<std::string> expected = {"count 3", "setid " + std::to_string(first),
                                         "setid " + std::to_string(first + 1), "setid " + std::to_string(first + 2),
                                         "proc 52 id=" + std::to_string(first + 2) + " len=0 num=0 fl=0 w1=0"};
    // The window (52) and the send callback (50) come as a pair per instance, not as one round of
    // each. With count=3 that makes 1 + 3 + 1 + 6 = 11 journal lines.
    for (int i = 0; i < 3; ++i) {
        expected.push_back("proc 52 id=" + std::to_string(first + i) + " len=0 num=0 fl=0 w1=set");
        expected.push_back("proc 50 id=" + std::to_string(first + i) + " len=0 num=0 fl=0 w1=set");
    }
    std::vector<std::string> got = Of("tp_multi");
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(got[i]);
        // Only the beginning is compared, since a "proc" line goes on with further fields. The
        // trailing text is checked separately: while loading it is an empty string, not a null
        // pointer.
        EXPECT_EQ(0u, got[i].find(expected[i]));
        if (got[i].compare(0, 5, "proc ") == 0) {
            EXPECT_NE(std::string::npos, got[i].find("tr=empty"));
        }
    }
}

TEST_F(PluginsTest, LibraryThatRegistersNoInstanceIsFreedUntouched)
{
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_multi"}));
    ConfigureTestPlugin("tp_multi", "count=0");
    EXPECT_EQ(0, Load());
    // The exact list shows that no id was given and no message sent between the count and the
    // unloading.
    std::vector<std::string> want = {"count 0", "unload"};
    EXPECT_EQ(want, Of("tp_multi"));
}

TEST_F(PluginsTest, RefusingTheMainWindowUnloadsTheLibrary)
{
    // tp_proc refuses the first PM_SETHWNDMAIN, tp_proc2 only the one with the window,
    // tp_multi refuses with all of its three instances; tp_proc3 stays.
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_proc", "tp_proc2", "tp_proc3", "tp_multi"}));
    // A setting "a52=0" makes the plug-in answer message 52 with 0. Here 0 and the -1 given to
    // tp_multi both count as a refusal.
    ConfigureTestPlugin("tp_proc", "a52=0");
    ConfigureTestPlugin("tp_proc2", "refusemain=1");
    ConfigureTestPlugin("tp_multi", "count=3;a52=-1");
    ASSERT_EQ(1, Load());
    EXPECT_EQ("tp_proc3", LibraryOf(host_->GetRecord(0)));

    struct Case {
        const char* lib;
        // tp_multi shows a single "proc 52" although it has three instances: the first round goes
        // to the last instance alone, and its refusal drops the whole library. tp_proc2 shows two
        // because it accepts the first and refuses the second.
        std::vector<std::string> starts;
    } cases[] = {
        {"tp_proc", {"proc 52", "unload"}},
        {"tp_proc2", {"proc 52", "proc 52", "unload"}},
        {"tp_multi", {"count 3", "setid", "setid", "setid", "proc 52", "unload"}},
        {"tp_proc3", {"proc 52", "proc 52", "proc 50"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lib);
        std::vector<std::string> got = Of(c.lib);
        ASSERT_EQ(c.starts.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(0u, got[i].find(c.starts[i])) << got[i];
    }
    // The record being gone is not enough; a null module handle shows that the library has left
    // the process, with no reference of a refused instance remaining.
    EXPECT_EQ(nullptr, GetModuleHandleA(PluginPath("tp_proc2").c_str()));
    EXPECT_EQ(nullptr, GetModuleHandleA(PluginPath("tp_multi").c_str()));
}

TEST_F(PluginsTest, NamedEntryPointsAreReachedWithoutPluginProc)
{
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_named"}));
    ConfigureTestPlugin("tp_named", "name=Журнал;play=2;click=9;points=4;fuel=17");
    ASSERT_EQ(1, Load());
    int id = host_->GetPluginId(0);

    // The junk makes sure that the name read back was really written by the call.
    char caption[256] = "junk";
    EXPECT_EQ(1, host_->GetNameWin(id, caption));
    EXPECT_STREQ("Журнал", caption);
    // This call asks the plug-in and stores the answer in its record. The two lookups after it
    // read the record, which is why the journal shows "getwin" once.
    EXPECT_EQ(main_, host_->GetWin(id));
    EXPECT_EQ(main_, host_->GetPluginWnd(id));
    char file[260];
    host_->GetPluginFileByWnd(file, main_);
    EXPECT_STRCASEEQ(PluginPath("tp_named").c_str(), file);

    TIME_ZONE_INFORMATION tz = {};
    tz.Bias = -180;
    host_->SetGrinwich(&tz);
    host_->SetChangeBase("host", 17240, "secret", "oper");
    host_->PreDrawMap(3, nullptr, 640, 480, 1, 2, 3, 4);
    EXPECT_EQ(2, host_->PreDrawMapPlay(3, nullptr, 640, 480, 1, 2, 3, 4));
    // The record starts out zeroed, so the coordinates found in it after the call must come from
    // the arguments. The answer 9 is the plug-in's own, from click=9.
    PluginMouseRecord mouse = {};
    EXPECT_EQ(9, host_->SetClickMap(1, WM_LBUTTONUP, 0, 55.5f, 37.25f, &mouse));
    EXPECT_FLOAT_EQ(55.5f, mouse.lat);
    EXPECT_FLOAT_EQ(37.25f, mouse.lon);
    SYSTEMTIME a = {}, b = {};
    a.wYear = 2024;
    b.wYear = 2025;
    EXPECT_EQ(4, host_->StartReadPointsTimes(77, a, b));
    // The fuel record is a raw block addressed by the REPEARFUEL_ offsets: a text at its start,
    // then the number, two SYSTEMTIME values, the series and the mark. The offsets used here must
    // stay in step with the host's.
    BYTE fuel[72] = {};
    lstrcpyA((char*)fuel, "truck");
    fuel[REPEARFUEL_NUMBER] = 42;
    memcpy(fuel + REPEARFUEL_FIRST, &a, sizeof a);
    memcpy(fuel + REPEARFUEL_LAST, &b, sizeof b);
    fuel[REPEARFUEL_SERIES] = 3;
    fuel[REPEARFUEL_MARK] = 5;
    EXPECT_EQ(1, host_->SetRepearFuel(fuel));
    // The plug-in's 17 comes back twice, as the return value and in the mark byte, where it
    // replaces the 5 stored above.
    EXPECT_EQ(17, host_->GetRepearFuel(fuel));
    EXPECT_EQ(17, fuel[REPEARFUEL_MARK]);
    EXPECT_EQ(1, host_->SetBase(nullptr, 0));

    // Messages cannot reach it.
    EXPECT_EQ(-1, host_->SendPluginMessage(host_->GetRecord(0), MakePluginMsg(60000), nullptr));
    // A broadcast passes over a plug-in without PluginProc, so nobody answering gives 0, while the
    // direct call above reports -1.
    EXPECT_EQ(0, host_->BroadcastPluginMessage(MakePluginMsg(60000), nullptr));

    // The journal was not cleared after loading, so the list starts with the main window handed
    // over by Load. The order must match the calls above, and the two refused messages leave no
    // line.
    std::vector<std::string> want = {
        "hwndmain set",
        "getnamewin",
        "getwin",
        "tz bias=-180",
        "changebase adr=host port=17240 user=oper",
        "predraw kind=3 640x480 1.0 2.0 3.0 4.0",
        "predrawplay kind=3",
        "click kind=1 msg=514 flags=0 55.50 37.25",
        "readpoints dev=77 2024-2025",
        "setfuel truck 42 series=3 2024-2025 mark=5",
        "getfuel truck 42 series=3 2024-2025",
        "setbase count=0 first=0",
    };
    EXPECT_EQ(want, Of("tp_named"));
}

TEST_F(PluginsTest, FallbackMessagesServePluginsWithoutNamedEntryPoints)
{
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_proc"}));
    ConfigureTestPlugin("tp_proc", "name=Events;kind=6");
    ASSERT_EQ(1, Load());
    int id = host_->GetPluginId(0);
    // Drops the lines written while loading, so that index 0 below is the first question asked by
    // the test.
    journal_->Clear();

    char caption[256] = "junk";
    EXPECT_EQ(1, host_->GetNameWin(id, caption));
    EXPECT_STREQ("Events", caption);
    EXPECT_EQ(6, host_->GetPluginKind(id));
    char icon[260];
    EXPECT_EQ(1, host_->GetIconFile(id, icon));
    EXPECT_STRCASEEQ((folder_ / "sys\\Plugins\\imgs\\test.bmp").c_str(), icon);
    // The window is still asked for by message; the journal must show 251 even though nothing came
    // of it.
    EXPECT_EQ(nullptr, host_->GetWin(id));  // answered 0: no window
    TIME_ZONE_INFORMATION tz = {};
    tz.Bias = 120;
    host_->SetGrinwich(&tz);
    EXPECT_EQ(0, host_->SetBase(nullptr, 3));

    // The settings take effect while the library stays loaded. From here the plug-in gives no name
    // and no kind, and an id that does not exist must lead to the same answers.
    ConfigureTestPlugin("tp_proc", "");
    EXPECT_EQ(0, host_->GetNameWin(id, caption));
    EXPECT_STREQ("", caption);
    EXPECT_EQ(-1, host_->GetPluginKind(id));
    EXPECT_EQ(0, host_->GetNameWin(id + 100, caption));
    EXPECT_EQ(-1, host_->GetPluginKind(id + 100));
    EXPECT_EQ(0, host_->GetIconFile(id + 100, icon));

    std::vector<std::string> got = Of("tp_proc");
    // One entry per call above, in order: name, kind, icon, window, time zone with its extra
    // "tz53" line, and base. The calls made after the settings were cleared add more lines, hence
    // the check for at least this many.
    const char* starts[] = {"proc 51 ", "proc 54 ", "proc 56 ", "proc 251 ", "proc 53 ", "tz53 bias=120", "proc 252 "};
    ASSERT_LE(sizeof starts / sizeof *starts, got.size());
    for (size_t i = 0; i < sizeof starts / sizeof *starts; ++i)
        EXPECT_EQ(0u, got[i].find(starts[i])) << got[i];
    // The length passed with the name request is 256, the size of the caption buffer. At index 6
    // it is the 3 that was given to SetBase.
    EXPECT_NE(std::string::npos, got[0].find("len=256"));
    EXPECT_NE(std::string::npos, got[1].find("len=24"));
    EXPECT_NE(std::string::npos, got[6].find("len=3"));
}

TEST_F(PluginsTest, WindowsAreKeptPerInstanceAndFoundByFileOrWindow)
{
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_multi"}));
    ConfigureTestPlugin("tp_multi", "count=2");
    ASSERT_EQ(2, Load());
    int first = host_->GetPluginId(0), second = host_->GetPluginId(1);
    std::string path = PluginPath("tp_multi");

    // PM_GETWIN: 0 and -1 mean no window and leave the record alone; a handle is kept.
    ConfigureTestPlugin("tp_multi", "a251=-1");
    EXPECT_EQ(nullptr, host_->GetWin(second));
    // The setting takes a number, so the window handle is written out in decimal and the plug-in
    // returns it as its answer.
    ConfigureTestPlugin("tp_multi", "a251=" + std::to_string((long long)(INT_PTR)main_));
    EXPECT_EQ(main_, host_->GetWinByFile((path + " 1").c_str()));
    EXPECT_EQ(main_, host_->GetPluginWnd(second));
    // Both instances share one library, yet the handle went only to the record that was asked.
    EXPECT_EQ(nullptr, host_->GetPluginWnd(first));
    ConfigureTestPlugin("tp_multi", "a251=0");
    EXPECT_EQ(nullptr, host_->GetWin(second));
    // GetWin reported no window just now, but the handle stored earlier is still in the record.
    EXPECT_EQ(main_, host_->GetPluginWnd(second));

    // A second real window, so that the records of the two instances can be told apart.
    HWND other = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // The path is passed in capitals to show that records are found by file name regardless of
    // case.
    std::string upper = path;
    CharUpperA(&upper[0]);
    host_->SetPluginWndByFile(upper.c_str(), other);
    EXPECT_EQ(other, host_->GetPluginWnd(first));
    char file[260];
    host_->GetPluginFileByWnd(file, main_);
    EXPECT_STRCASEEQ((path + " 1").c_str(), file);
    // No record holds this handle. The buffer still contains the path from the call before, so the
    // empty text shows that it is cleared on a miss.
    host_->GetPluginFileByWnd(file, (HWND)1);
    EXPECT_STREQ("", file);
    EXPECT_EQ(nullptr, host_->GetWinByFile("nothing.dll"));
    DestroyWindow(other);
}

TEST_F(PluginsTest, HostCallbacksAreBoundByNameAndAnswerZeroWithoutAMainFrame)
{
    // The main module exports all seventeen; with no main frame they do nothing.
    PluginHostCallbacks host;
    // The return value is the number of callbacks found. Adding one to the host's exports and to
    // the binding changes it.
    EXPECT_EQ(17, host.Bind(main_));
    EXPECT_NE(nullptr, host.XSendPluginsMessage);
    EXPECT_EQ(0, host.Send(MakePluginMsg(PM_REDRAWMAPS)));
    EXPECT_EQ(0, host.Post(MakePluginMsg(PM_REDRAWMAPS)));
    // A module without them leaves every callback unbound, and the wrappers answer 0.
    EXPECT_EQ(0, PluginHostCallbacks::BindOne(GetModuleHandleA("kernel32.dll"), host.XSendPluginsMessage,
                                              "XSendPluginsMessage"));
    // The pointer had been bound by Bind; a failed lookup resets it to null and does not leave the
    // old address, and that null is what makes Send answer 0 next.
    EXPECT_EQ(nullptr, host.XSendPluginsMessage);
    EXPECT_EQ(0, host.Send(MakePluginMsg(PM_REDRAWMAPS)));
}

TEST_F(PluginsTest, MapClicksGoToTheBroadcastFirstThenToPSetClickMap)
{
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_full"}));
    ASSERT_EQ(1, Load());
    journal_->Clear();
    struct Case {
        const char* settings;
        int answer;
        // Whether PSetClickMap is expected to be called. In the first case the broadcast of
        // message 950 is answered with 3 and ends the matter; in the other two it is answered with
        // 0, so the named entry point decides, even when its answer is 0 as well.
        bool named;
    } cases[] = {{"a950=3;click=9", 3, false}, {"click=9", 9, true}, {"", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // The counts below are per case, so lines of the previous round must be gone.
        journal_->Clear();
        ConfigureTestPlugin("tp_full", c.settings);
        PluginMouseRecord mouse = {};
        mouse.kind = 3;
        EXPECT_EQ(c.answer, host_->SetClickMap(3, WM_MOUSEMOVE, MK_SHIFT, 1.5f, 2.5f, &mouse));
        // The closing space keeps a shorter number from matching the beginning of a longer one.
        std::string len = "len=" + std::to_string(sizeof(PluginMouseRecord)) + " ";
        EXPECT_EQ(1u, journal_->Matching({"proc 950 ", len.c_str(), "tr=null"}).size());
        EXPECT_EQ(c.named ? 1u : 0u, journal_->Matching({"click kind=3 msg=512 flags=4 1.50 2.50"}).size());
    }
}

TEST_F(PluginsTest, ExitWaitsForARunningHandOverBeforeUnloading)
{
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_full"}));
    // Keeps the plug-in inside the hand-over, so that the exit starts while the worker thread is
    // still in it. Writing release.flag, whose path SetUp published, lets it go.
    ConfigureTestPlugin("tp_full", "hold=20000");
    ASSERT_EQ(1, Load());
    journal_->Clear();
    EXPECT_EQ(1, host_->SetParamServerNet("srv", 1, "p", "u"));
    ASSERT_TRUE(WaitFor([&] { return !journal_->Matching({"server adr=srv"}).empty(); }));
    // While the plug-in is held inside the hand-over, the exit must not reach it.
    bool reachedEarly = true;
    // Unload blocks this thread, so another one has to watch the journal and release the plug-in.
    // It gives a premature "preexit" half a second to show up; the wait running out is the
    // expected outcome.
    std::thread releaser([&] {
        reachedEarly = WaitFor([&] { return !journal_->Matching({"preexit"}).empty(); }, 500);
        folder_.Write("release.flag", "1");
    });
    // Must come before the join, with the releaser already running: it returns only after the flag
    // has been written and the hand-over has ended.
    Unload();
    // reachedEarly is written by the other thread and may be read only after this join.
    releaser.join();
    EXPECT_FALSE(reachedEarly);
    std::vector<std::string> got = journal_->Lines();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(0u, got[0].find("tp_full server adr=srv"));
    EXPECT_EQ("tp_full preexit", got[1]);
    EXPECT_EQ("tp_full unload", got[2]);
}

// Loads three libraries that take messages and one, tp_named, that does not, so each broadcast
// also runs past a plug-in without PluginProc. Tests address the receivers by their position in
// order_, not by library name.
class BrokerTest : public PluginsTest {
protected:
    void SetUp() override
    {
        PluginsTest::SetUp();
        ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_proc", "tp_proc2", "tp_proc3", "tp_named"}));
        ASSERT_EQ(4, Load());
        // The load order is taken from the host and not assumed. tp_named is left out because no
        // message is delivered to it.
        for (unsigned long i = 0; i < host_->GetCount(); ++i) {
            PluginRecord* rec = host_->GetRecord(i);
            if (LibraryOf(rec) != "tp_named")
                order_.push_back({LibraryOf(rec), rec->id});
        }
        ASSERT_EQ(3u, order_.size());
        journal_->Clear();
    }

    // The "proc" lines of every receiver in the order they happened, as "lib msg id".
    std::vector<std::string> Deliveries(unsigned from = 60000) const
    {
        std::vector<std::string> out;
        for (const std::string& l : journal_->Lines()) {
            char lib[32];
            unsigned msg;
            int id;
            // All three fields must be read, so "sent", "pumped" and other lines are skipped. The
            // width 31 leaves room for the terminating zero in lib.
            if (sscanf(l.c_str(), "%31s proc %u id=%d", lib, &msg, &id) == 3 && msg >= from)
                out.push_back(std::string(lib) + " " + std::to_string(msg) + " " + std::to_string(id));
        }
        return out;
    }

    // Builds the same text as Deliveries for one expected delivery. If receiver 1 were tp_proc2
    // with id 5, message 60001 would give "tp_proc2 60001 5".
    std::string Delivery(int receiver, unsigned msg) const
    {
        return order_[receiver].first + " " + std::to_string(msg) + " " + std::to_string(order_[receiver].second);
    }

    std::vector<std::pair<std::string, int>> order_;  // receivers with PluginProc, in load order
};

TEST_F(BrokerTest, BroadcastStopsAtTheFirstNonZeroAnswerAndGivesEachReceiverItsId)
{
    ConfigureTestPlugin(order_[1].first, "a60001=7");
    PluginMsg m = MakePluginMsg(60001);
    // A value no receiver may see: the host puts the id of the plug-in being called in its place.
    m.idPlug = 999;
    EXPECT_EQ(7, host_->BroadcastPluginMessage(m, (void*)"text"));
    // Receiver 2 is missing because the 7 from receiver 1 ends the broadcast.
    std::vector<std::string> want = {Delivery(0, 60001), Delivery(1, 60001)};
    EXPECT_EQ(want, Deliveries());
    EXPECT_TRUE(journal_->Matching({"id=999"}).empty());
    EXPECT_EQ(2u, journal_->Matching({"proc 60001", "tr=text"}).size());

    // Nobody answers: 0, and everybody saw it.
    journal_->Clear();
    EXPECT_EQ(0, host_->BroadcastPluginMessage(MakePluginMsg(60002), nullptr));
    want = {Delivery(0, 60002), Delivery(1, 60002), Delivery(2, 60002)};
    EXPECT_EQ(want, Deliveries());
    EXPECT_EQ(3u, journal_->Matching({"proc 60002", "tr=null"}).size());

    // A direct call of one plug-in.
    journal_->Clear();
    ConfigureTestPlugin(order_[2].first, "a60003=-5");
    EXPECT_EQ(-5, host_->SendPluginMessageId(order_[2].second, MakePluginMsg(60003), nullptr));
    // An unknown id is answered with -1 and reaches nobody, so the journal holds just the one
    // delivery from the line before.
    EXPECT_EQ(-1, host_->SendPluginMessageId(order_[2].second + 1000, MakePluginMsg(60003), nullptr));
    want = {Delivery(2, 60003)};
    EXPECT_EQ(want, Deliveries());
}

TEST_F(BrokerTest, SenderReceivesItsOwnMessageWithItsOwnId)
{
    // Receiver 2 broadcasts 60005 from inside its handler of 60004. That inner round starts again
    // at receiver 0 and ends at receiver 1, which answers 3; the outer broadcast still returns 0,
    // as nobody answered 60004 itself.
    ConfigureTestPlugin(order_[2].first, "send60004=60005");
    ConfigureTestPlugin(order_[1].first, "a60005=3");
    EXPECT_EQ(0, host_->BroadcastPluginMessage(MakePluginMsg(60004), nullptr));
    std::vector<std::string> want = {Delivery(0, 60004), Delivery(1, 60004), Delivery(2, 60004),
                                     Delivery(0, 60005), Delivery(1, 60005)};
    EXPECT_EQ(want, Deliveries());
    EXPECT_EQ(1u, journal_->Matching({order_[2].first.c_str(), "sent 60005 answer=3"}).size());
    EXPECT_TRUE(journal_->Matching({"id=12345"}).empty());

    // The sender itself answers: the message came back to it.
    journal_->Clear();
    ConfigureTestPlugin(order_[0].first, "send60006=60007");
    ConfigureTestPlugin(order_[1].first, "");
    ConfigureTestPlugin(order_[2].first, "");
    // Receiver 0 sends 60007 while handling 60006. Being first in order it gets its own message
    // back before that handler has returned, and answers it with 11.
    ConfigureTestPlugin(order_[0].first, "send60006=60007;a60007=11");
    host_->BroadcastPluginMessage(MakePluginMsg(60006), nullptr);
    EXPECT_EQ(1u, journal_->Matching({order_[0].first.c_str(), "sent 60007 answer=11"}).size());
}

TEST_F(BrokerTest, BroadcastOfTheUserGroupStoresItFirst)
{
    PluginMsg m = MakePluginMsg(PM_SETGROUPUSER);
    // The group is taken from the low part of the flags: 0x1207 gives group 7. The receivers still
    // get the full value, 4615 in decimal.
    m.flags = 0x1207;
    host_->BroadcastPluginMessage(m, nullptr);
    EXPECT_EQ(7, Plugins::GetCurrentUserGroup());
    EXPECT_EQ(3u, journal_->Matching({"proc 300 ", "fl=4615"}).size());
    // The group is the process's: later tests of this program start from no group again.
    m.flags = 0;
    host_->BroadcastPluginMessage(m, nullptr);
    EXPECT_EQ(0, Plugins::GetCurrentUserGroup());
}

TEST_F(BrokerTest, PostedMessagesArriveInOrderWithCopiedPayloads)
{
    char text[16] = "abc";
    // The length 4 includes the terminating zero, so the copy shows up as the bytes 61626300. Had
    // the host kept the pointer, the change to "xyz" below would show instead.
    PluginMsg a = MakePluginMsg(60010, (UINT_PTR)text, 4);
    PluginMsg b = MakePluginMsg(60011);  // no payload: a one-byte block of the host's
    PluginMsg c = MakePluginMsg(60012, 77, 0);  // a plain value does not survive posting
    // The trailing text is not carried along with a post; the receivers see an empty one.
    EXPECT_EQ(1, host_->PostPluginMessage(a, (void*)"dropped"));
    lstrcpyA(text, "xyz");  // the sender's buffer may change at once
    EXPECT_EQ(1, host_->PostPluginMessage(b, nullptr));
    EXPECT_EQ(1, host_->PostPluginMessage(c, nullptr));
    EXPECT_TRUE(Deliveries().empty());  // nothing before the timer

    // Delivery is driven by a timer on the main thread, so it happens while this wait lets
    // messages through. Three messages to three receivers make nine deliveries.
    ASSERT_TRUE(WaitFor([&] { return Deliveries().size() == 9; }));
    std::vector<std::string> want;
    // A message goes to all receivers before the next one is taken from the queue.
    for (unsigned msg : {60010u, 60011u, 60012u})
        for (int r = 0; r < 3; ++r)
            want.push_back(Delivery(r, msg));
    EXPECT_EQ(want, Deliveries());
    EXPECT_EQ(3u, journal_->Matching({"proc 60010 ", "len=4 ", "bytes=61626300 ", "tr=empty", "thread=main"}).size());
    EXPECT_EQ(3u, journal_->Matching({"proc 60011 ", "len=0 ", "w1=set bytes=00 ", "tr=empty"}).size());
    EXPECT_EQ(3u, journal_->Matching({"proc 60012 ", "len=0 ", "w1=set bytes=00 "}).size());

    // The queue starts afresh.
    journal_->Clear();
    // Posting after the queue has run empty must start the delivery again; without that this
    // message would stay queued.
    EXPECT_EQ(1, host_->PostPluginMessage(MakePluginMsg(60013), nullptr));
    ASSERT_TRUE(WaitFor([&] { return Deliveries().size() == 3; }));
}

TEST_F(BrokerTest, PostingStopsAtTheFirstNonZeroAnswer)
{
    // Receiver 0 ends the delivery of 60014 but not of the message queued behind it: 1 + 3 = 4
    // deliveries.
    ConfigureTestPlugin(order_[0].first, "a60014=1");
    EXPECT_EQ(1, host_->PostPluginMessage(MakePluginMsg(60014), nullptr));
    EXPECT_EQ(1, host_->PostPluginMessage(MakePluginMsg(60015), nullptr));
    ASSERT_TRUE(WaitFor([&] { return Deliveries().size() == 4; }));
    std::vector<std::string> want = {Delivery(0, 60014), Delivery(0, 60015), Delivery(1, 60015),
                                     Delivery(2, 60015)};
    EXPECT_EQ(want, Deliveries());
}

TEST_F(BrokerTest, AnUnreadablePayloadIsNotQueued)
{
    // Address 16 lies in the lowest part of the address space, which Windows keeps unmapped, so
    // copying the 8 bytes fails.
    PluginMsg bad = MakePluginMsg(60016, 16, 8);  // a number where the address should be
    // Queues without going through the window, and the pump is then called by hand, so the result
    // does not hang on the timer. The refusal is reported by the 0 and by a line in the log.
    EXPECT_EQ(0, host_->AddPostPluginMessage(bad, nullptr));
    EXPECT_EQ(0, host_->MakePostPluginsMessage());
    EXPECT_TRUE(Deliveries().empty());
    EXPECT_NE(std::string::npos, DatedLog().find("posted message 60016"));
}

TEST_F(BrokerTest, PostsFromAWorkerThreadArriveInOrderOnTheMainThread)
{
    std::thread worker([&] {
        for (unsigned i = 0; i < 5; ++i) {
            // Lives for one turn of the loop, so the host has to copy it before the post returns.
            unsigned value = 100 + i;
            host_->PostPluginMessage(MakePluginMsg(60020 + i, (UINT_PTR)&value, sizeof value), nullptr);
        }
    });
    // This thread handles no messages while it waits here, so a post from another thread must not
    // wait for the main window; if it did, both threads would hang.
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return Deliveries().size() == 15; }));
    std::vector<std::string> want;
    for (unsigned i = 0; i < 5; ++i)
        for (int r = 0; r < 3; ++r)
            want.push_back(Delivery(r, 60020 + i));
    EXPECT_EQ(want, Deliveries());
    EXPECT_EQ(15u, journal_->Matching({"thread=main"}).size());
    // The last message, 60020 + 4, carries the value 104, which is 68 in hex and is stored lowest
    // byte first.
    EXPECT_EQ(3u, journal_->Matching({"proc 60024 ", "bytes=68000000 "}).size());
}

TEST_F(BrokerTest, ABurstOfPostsFromAThreadWakesTheWindowOnceAndKeepsItsOrder)
{
    // A reader thread posting a notice per device of an update block: the window is asked to
    // arm its delivery once for the burst, not once per message, and everything arrives in order.
    const unsigned kBurst = 2000;
    // The counter belongs to the whole program, so what earlier tests left in it is cleared first.
    g_Arming = 0;
    std::thread worker([&] {
        for (unsigned i = 0; i < kBurst; ++i) {
            unsigned value = i;
            host_->PostPluginMessage(MakePluginMsg(61000 + i % 7, (UINT_PTR)&value, sizeof value), nullptr);
        }
    });
    // The main thread handles no messages until the whole burst is queued. That makes the expected
    // number of arming requests exactly one and not a matter of timing.
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return Deliveries(61000).size() == 3 * kBurst; }, 30000));
    EXPECT_EQ(1, g_Arming.load());
    std::vector<std::string> got = Deliveries(61000);
    for (unsigned i = 0; i < kBurst; i += 97)
        EXPECT_EQ(Delivery(0, 61000 + i % 7), got[3 * i]) << i;
    // Once the queue ran dry, the next post arms again.
    std::thread again([&] { host_->PostPluginMessage(MakePluginMsg(61000), nullptr); });
    again.join();
    ASSERT_TRUE(WaitFor([&] { return Deliveries(61000).size() == 3 * kBurst + 3; }));
    // The counter was not reset in between: one request for the burst and one for this post.
    EXPECT_EQ(2, g_Arming.load());
}

TEST_F(BrokerTest, AMessagePostedDuringThePumpIsDeliveredByTheSameRun)
{
    // Receiver 1 posts 60031 while 60030 is being delivered.
    ConfigureTestPlugin(order_[1].first, "post60030=60031");
    EXPECT_EQ(1, host_->AddPostPluginMessage(MakePluginMsg(60030), nullptr));
    // A single call has to deliver both messages. The new one waits until 60030 has reached
    // receiver 2 and is then taken by the same loop.
    EXPECT_EQ(0, host_->MakePostPluginsMessage());
    std::vector<std::string> want = {Delivery(0, 60030), Delivery(1, 60030), Delivery(2, 60030),
                                     Delivery(0, 60031), Delivery(1, 60031), Delivery(2, 60031)};
    EXPECT_EQ(want, Deliveries());
    // the plug-in overwrote its buffer right after posting: the host kept its own copy
    EXPECT_EQ(3u, journal_->Matching({"proc 60031 ", "len=10 ", "bytes=706f7374363030333100 "}).size());
}

TEST_F(BrokerTest, ANestedPumpDeliversTheRestAndLeavesTheQueueToTheOuterOne)
{
    // The first receiver opens a modal loop on 60040 that runs until 60042 has arrived: the
    // timer fires inside it and a nested pump delivers 60041 and 60042.
    ConfigureTestPlugin(order_[0].first, "pump60040=60042");
    for (unsigned msg : {60040u, 60041u, 60042u})
        EXPECT_EQ(1, host_->PostPluginMessage(MakePluginMsg(msg), nullptr));
    ASSERT_TRUE(WaitFor([&] { return Deliveries().size() == 9; }));
    // Receiver 0 is still inside 60040 while 60041 and 60042 go to all three. Only when it returns
    // does the outer pump carry on with 60040 for receivers 1 and 2, which is why those two come
    // last.
    std::vector<std::string> want = {Delivery(0, 60040), Delivery(0, 60041), Delivery(1, 60041),
                                     Delivery(2, 60041), Delivery(0, 60042), Delivery(1, 60042),
                                     Delivery(2, 60042), Delivery(1, 60040), Delivery(2, 60040)};
    EXPECT_EQ(want, Deliveries());
    EXPECT_EQ(1u, journal_->Matching({order_[0].first.c_str(), "pumped 60042"}).size());

    // Nothing is left over and the queue works again.
    journal_->Clear();
    ConfigureTestPlugin(order_[0].first, "");
    // Run by hand on a queue that must be empty. A delivery here would mean that the nested or the
    // outer pump had left a message behind.
    EXPECT_EQ(0, host_->MakePostPluginsMessage());
    EXPECT_TRUE(Deliveries().empty());
    EXPECT_EQ(1, host_->AddPostPluginMessage(MakePluginMsg(60043), nullptr));
    EXPECT_EQ(0, host_->MakePostPluginsMessage());
    EXPECT_EQ(3u, Deliveries().size());
}

TEST_F(BrokerTest, PostingWithoutAMainWindowIsRefused)
{
    // Load was not called on this host, so it has no window to deliver through, and the post
    // answers 0.
    Plugins empty;
    EXPECT_EQ(0, empty.PostPluginMessage(MakePluginMsg(60050), nullptr));
}

TEST_F(BrokerTest, ACrashOrAnExceptionInOnePlugInCountsAsNotHandled)
{
    ConfigureTestPlugin(order_[0].first, "crash=60060");
#ifdef _WIN64
    ConfigureTestPlugin(order_[1].first, "throw=60060");
#else
    // In the 32-bit build a C++ exception cannot leave the module whose runtime threw it: the
    // plug-in's own runtime ends the program before the host sees anything, so plug-ins catch
    // their own there. Only the crash can be fenced.
    ConfigureTestPlugin(order_[1].first, "");
#endif
    // Receiver 2 stands behind the two that fail, so getting its 5 shows that the broadcast went
    // on past both.
    ConfigureTestPlugin(order_[2].first, "a60060=5");
    EXPECT_EQ(5, host_->BroadcastPluginMessage(MakePluginMsg(60060), nullptr));
    std::vector<std::string> want = {Delivery(0, 60060), Delivery(1, 60060), Delivery(2, 60060)};
    EXPECT_EQ(want, Deliveries());
    std::string log = DatedLog();
    EXPECT_NE(std::string::npos, log.find(order_[0].first + ".dll: PluginProc (message 60060) crashed")) << log;
#ifdef _WIN64
    EXPECT_NE(std::string::npos, log.find(order_[1].first + ".dll: PluginProc (message 60060) threw")) << log;
#endif

    // A crash inside a message that a plug-in sends from its own handler ends only the inner call.
    journal_->Clear();
    // The settings of receiver 2 no longer answer 60060, so the inner broadcast ends with 0. Its
    // handler then continues and answers the outer message with 4.
    ConfigureTestPlugin(order_[2].first, "send60061=60060;a60061=4");
    EXPECT_EQ(4, host_->BroadcastPluginMessage(MakePluginMsg(60061), nullptr));
    EXPECT_EQ(1u, journal_->Matching({order_[2].first.c_str(), "sent 60060 answer=0"}).size());

    // Posted messages too.
    journal_->Clear();
    ConfigureTestPlugin(order_[2].first, "");
    EXPECT_EQ(1, host_->PostPluginMessage(MakePluginMsg(60060), nullptr));
    // Queued behind the message that crashes. Six deliveries show that the crash ended neither the
    // round over the receivers nor the pump.
    EXPECT_EQ(1, host_->PostPluginMessage(MakePluginMsg(60062), nullptr));
    ASSERT_TRUE(WaitFor([&] { return Deliveries().size() == 6; }));
}

TEST_F(BrokerTest, FaultsThatASystemLibraryHandlesItselfAreLeftToIt)
{
    // The plug-in causes a fault that the system library deals with internally. The answer 6 shows
    // that its handler ran to the end; a host that stepped in at the first sign of the fault would
    // have cut it short and logged a crash.
    ConfigureTestPlugin(order_[0].first, "probe=60070;a60070=6");
    EXPECT_EQ(6, host_->BroadcastPluginMessage(MakePluginMsg(60070), nullptr));
    EXPECT_EQ(1u, journal_->Matching({order_[0].first.c_str(), "probe bad=1 len=0"}).size());
    EXPECT_EQ(std::string::npos, DatedLog().find("crashed"));
}

TEST_F(BrokerTest, AnUnhandledFaultInsideASystemLibraryEndsOnlyThatCall)
{
    // Receiver 0 would answer 6, but the fault ends its call before that. The broadcast goes on
    // and takes the 8 from receiver 1.
    ConfigureTestPlugin(order_[0].first, "syscrash=60071;a60071=6");
    ConfigureTestPlugin(order_[1].first, "a60071=8");
    EXPECT_EQ(8, host_->BroadcastPluginMessage(MakePluginMsg(60071), nullptr));
    EXPECT_TRUE(journal_->Matching({"syscrash survived"}).empty());
    EXPECT_NE(std::string::npos, DatedLog().find(order_[0].first + ".dll: PluginProc (message 60071) crashed"));
}

TEST_F(PluginsTest, ServerLoginIsHandedOverOnAWorkerThread)
{
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_named", "tp_proc"}));
    ASSERT_EQ(2, Load());
    journal_->Clear();
    char stored[80] = "10.0.0.1 main office";
    EXPECT_EQ(1, host_->SetParamServerNet(stored, 17240, "pw", "oper"));
    EXPECT_STREQ("10.0.0.1 main office", stored);
    char title[128];
    GetWindowTextA(main_, title, sizeof title);
    EXPECT_STREQ("10.0.0.1 [oper]", title);
    // The hand-over runs on another thread, so the journal is complete only once it has ended.
    ASSERT_TRUE(WaitFor([&] { return !host_->IsHandOverRunning(); }));
    EXPECT_EQ(1u, journal_->Matching({"tp_named server adr=10.0.0.1 port=17240 user=oper pass=pw thread=other"}).size());
    // A plug-in without the named entry point gets message 40 instead, on the same worker thread,
    // and notes the login in a line of its own.
    EXPECT_EQ(1u, journal_->Matching({"tp_proc proc 40 ", "len=0 ", "thread=other"}).size());
    EXPECT_EQ(1u, journal_->Matching({"tp_proc server40 ", "adr=10.0.0.1 port=17240 user=oper pass=pw reserved=0 hist=0"}).size());
}

TEST_F(PluginsTest, ACrashDuringTheHandOverEndsOnlyThatPlugInsCall)
{
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_named", "tp_full"}));
    ConfigureTestPlugin("tp_named", "crashserver=1");
    ConfigureTestPlugin("tp_full", "crashserver=1");
    ASSERT_EQ(2, Load());
    journal_->Clear();
    EXPECT_EQ(1, host_->SetParamServerNet("srv", 5, "p", "u"));
    ASSERT_TRUE(WaitFor([&] { return !host_->IsHandOverRunning(); }));
    // Both plug-ins write this line before they crash, so two lines show that the crash of one did
    // not keep the login from the other.
    EXPECT_EQ(2u, journal_->Matching({"server adr=srv port=5 user=u pass=p thread=other"}).size());
    std::string log = DatedLog();
    for (const char* lib : {"tp_named", "tp_full"})
        EXPECT_NE(std::string::npos, log.find(std::string(lib) + ".dll: PSetParamServerNet crashed")) << log;
    // The thread ended normally: the next change starts a new one.
    EXPECT_EQ(1, host_->SetParamServerNet("srv2", 5, "p", "u"));
    ASSERT_TRUE(WaitFor([&] { return !host_->IsHandOverRunning(); }));
    EXPECT_EQ(2u, journal_->Matching({"server adr=srv2 "}).size());
}

TEST_F(PluginsTest, ALoginChangedDuringAHandOverIsHandedOverAfterIt)
{
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_named", "tp_proc"}));
    ASSERT_EQ(2, Load());
    journal_->Clear();
    // Holds the first hand-over open, so that the next two logins arrive while it is running.
    ConfigureTestPlugin("tp_named", "hold=20000");
    EXPECT_EQ(1, host_->SetParamServerNet("first", 1, "p1", "u1"));
    ASSERT_TRUE(WaitFor([&] { return !journal_->Matching({"server adr=first"}).empty(); }));
    // The answer 2 means the login was kept for later, as against 1 for a hand-over started at
    // once. One login is kept: "third" replaces "second", which no plug-in gets to see.
    EXPECT_EQ(2, host_->SetParamServerNet("second", 2, "p2", "u2"));
    EXPECT_EQ(2, host_->SetParamServerNet("third", 3, "p3", "u3"));  // the newest one wins
    char title[128];
    // The title follows the newest login at once, although the plug-ins have not been given it
    // yet.
    GetWindowTextA(main_, title, sizeof title);
    EXPECT_STREQ("third [u3]", title);
    EXPECT_TRUE(host_->IsHandOverRunning());
    // Cleared before the flag is written, so that the hand-over of "third" that follows is not
    // held as well.
    ConfigureTestPlugin("tp_named", "");
    folder_.Write("release.flag", "1");
    ASSERT_TRUE(WaitFor([&] { return !host_->IsHandOverRunning(); }));
    std::vector<std::string> servers;
    for (const std::string& l : journal_->Lines())
        if (l.find("server") != std::string::npos)
            servers.push_back(l.substr(0, l.find(" port")));
    // Two plug-ins and two logins handed over, "first" and "third".
    ASSERT_EQ(4u, servers.size());
    // Whatever the load order, each login reached both plug-ins, the first before the third.
    EXPECT_EQ(2, std::count_if(servers.begin(), servers.begin() + 2, [](const std::string& s) { return s.find("adr=first") != std::string::npos; }));
    EXPECT_EQ(2, std::count_if(servers.begin() + 2, servers.end(), [](const std::string& s) { return s.find("adr=third") != std::string::npos; }));

    // A later change starts a new hand-over.
    EXPECT_EQ(1, host_->SetParamServerNet("fourth", 4, "p4", "u4"));
    ASSERT_TRUE(WaitFor([&] { return !host_->IsHandOverRunning(); }));
    EXPECT_EQ(2u, journal_->Matching({"adr=fourth"}).size());
}

TEST_F(PluginsTest, LibrariesAreUnloadedAtExitInLoadOrder)
{
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_full", "tp_proc", "tp_named"}));
    ConfigureTestPlugin("tp_full", "count=3");
    ASSERT_EQ(5, Load());
    // The expected lines are built from the records before Unload, as they are gone afterwards.
    // tp_full has three records: three "preexit" lines, then one "unload" after the last of them.
    // tp_proc writes no "preexit".
    std::vector<std::string> want;
    for (unsigned long i = 0; i < host_->GetCount(); ++i) {
        std::string lib = LibraryOf(host_->GetRecord(i));
        if (lib != "tp_proc")
            want.push_back(lib + " preexit");
        // one reference per instance: the library goes with its last record
        if (i + 1 == host_->GetCount() || LibraryOf(host_->GetRecord(i + 1)) != lib)
            want.push_back(lib + " unload");
    }
    // The expected list covers the exit alone, so the lines from loading must go before Unload
    // runs.
    journal_->Clear();
    Unload();
    EXPECT_EQ(want, journal_->Lines());
    for (const char* lib : {"tp_full", "tp_proc", "tp_named"})
        EXPECT_EQ(nullptr, GetModuleHandleA(PluginPath(lib).c_str())) << lib;
}

TEST_F(PluginsTest, ALibraryThatCannotBeLoadedIsReportedAndSkipped)
{
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_proc"}));
    // Of the three additions only this one counts as a plug-in to load. The .bak file and the
    // folder named like a library must be passed over without a message, so exactly one box
    // appears.
    ASSERT_TRUE(folder_.Write("sys\\Plugins\\broken.dll", "not a library"));
    ASSERT_TRUE(folder_.Write("sys\\Plugins\\tp_proc.dll.bak", "not a library"));
    CreateDirectoryA((folder_ / "sys\\Plugins\\folder.dll").c_str(), nullptr);
    // Has to be in place before Load, which shows the error in a message box and would otherwise
    // wait for someone to close it.
    tolvatest::BoxAnswerer box(PluginPath("broken"));
    EXPECT_EQ(1, Load());
    EXPECT_EQ("tp_proc", LibraryOf(host_->GetRecord(0)));
    ASSERT_EQ(1, box.Count());
    EXPECT_EQ(0u, box.Texts()[0].find("Error Code ")) << box.Texts()[0];
}

TEST_F(PluginsTest, ImportedLibrariesComeFromThePlugInsFolderNeverFromTheCurrentOne)
{
    ASSERT_TRUE(InstallTestPlugins(folder_, {"tp_dep"}));
    std::string helper = tolvatest::TestPluginDir() + "deps\\tp_helper.dll";
    CreateDirectoryA((folder_ / "cwd").c_str(), nullptr);
    ASSERT_TRUE(folder_.CopyIn(helper, "cwd\\tp_helper.dll"));
    char before[MAX_PATH];
    GetCurrentDirectoryA(sizeof before, before);
    // The current folder belongs to the whole process. The old one is restored right after the
    // block, before the second half of the test.
    SetCurrentDirectoryA((folder_ / "cwd").c_str());
    {
        tolvatest::BoxAnswerer box(PluginPath("tp_dep"));
        EXPECT_EQ(0, Load());
        ASSERT_EQ(1, box.Count());
        // 126, or 7E in hex, is the Windows error for a module that was not found; here it is the
        // helper that tp_dep imports, although a copy lies in the current folder.
        EXPECT_EQ(0u, box.Texts()[0].find("Error Code 126 7Eh")) << box.Texts()[0];
    }
    SetCurrentDirectoryA(before);

    // Beside the plug-in it is found.
    Unload();
    // The second attempt starts with a fresh host, and g_Host must point to it as well, since
    // Unload cleared it.
    host_ = new Plugins;
    g_Host = host_;
    ASSERT_TRUE(folder_.CopyIn(helper, "sys\\Plugins\\deps.bin"));
    ASSERT_TRUE(MoveFileA((folder_ / "sys\\Plugins\\deps.bin").c_str(), (folder_ / "sys\\Plugins\\tp_helper.dll").c_str()));
    EXPECT_EQ(1, Load());  // tp_helper itself answers nothing and is unloaded again
    ASSERT_EQ(1, (int)host_->GetCount());
    EXPECT_EQ("tp_dep", LibraryOf(host_->GetRecord(0)));
    // tp_dep is the only plug-in loaded, so the 42 is its answer and shows that it works with the
    // helper beside it.
    EXPECT_EQ(42, host_->BroadcastPluginMessage(MakePluginMsg(60000), nullptr));
}

TEST_F(PluginsTest, NoPluginFolderMeansNoPlugins)
{
    // A missing folder is not an error: Load returns 0 and the calls below must still give their
    // neutral answers with no records to go through.
    EXPECT_EQ(0, host_->Load(main_, (folder_ / "nowhere\\").c_str()));
    EXPECT_EQ(0, host_->BroadcastPluginMessage(MakePluginMsg(60000), nullptr));
    EXPECT_EQ(0, host_->GetCountOndrelDev());
    EXPECT_EQ(nullptr, host_->GetOndrelDevice("x", 1));
    BYTE fuel[72] = {};
    fuel[REPEARFUEL_MARK] = 9;
    // With nobody to ask, the mark already in the record is returned, here the 9 set above.
    EXPECT_EQ(9, host_->GetRepearFuel(fuel));
    EXPECT_EQ(0, host_->GetCardObject("x", 1));
}

}  // namespace
