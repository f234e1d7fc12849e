// The real main program in a program tree of its own with the real update plug-in: the HTTP
// road offers a newer build, downloads and starts its installer and the program quits; the data
// road fetches a release into "Sys\UpDate" and starts the real update program, which closes the
// program (its operator says yes), installs the release with a backup and reports it.
#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "DemoLogin.h"
#include "SimServer.h"
#include "UpdateRules.h"
#include "Updates.h"
#include "programrun.h"
#include "renewertest.h"
#include "support.h"

using namespace tolvatest;
using renewertest::Exists;
using renewertest::ReadFile;
using renewertest::StubPath;

namespace {

const char kUser[] = "oper";
const char kPassword[] = "s3cret";

// Polls, because the windows looked for belong to other processes and appear in their own time.
// Hidden windows are passed over before match is asked; the result is 0 when the time runs out.
HWND Top(const std::function<bool(HWND)>& match, DWORD timeout = 60000)
{
    HWND found = 0;
    WaitFor(
        [&] {
            found = FindTopWhere([&](HWND w) { return IsWindowVisible(w) && match(w); });
            return found != 0;
        },
        timeout);
    return found;
}

HWND Titled(const char* caption, DWORD timeout = 60000)
{
    return Top([&](HWND w) { return WindowCaption(w) == caption; }, timeout);
}

// An item the dialog does not have counts as not shown.
bool ShownItem(HWND dlg, int id) { return IsWindowVisible(GetDlgItem(dlg, id)) != 0; }

// Posted rather than sent, so the test does not block while the dialog's process handles the
// click, and can go on to look for the next window.
void Press(HWND dlg, int id) { PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id)); }

// Gives each test its own copy of the program, an HTTP update host and a data server, so both
// roads can run without touching an installed system.
class UpdateProgramTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_stub = ReadFile(StubPath());
        // The stub serves as installer and as release file; an empty one would make the later byte
        // comparisons prove nothing.
        ASSERT_FALSE(m_stub.empty());
        m_http.SetInstaller(m_stub);
        ASSERT_TRUE(m_http.Start());
        m_sim.SetListenPort(0);
        m_sim.AddUser(kUser, kPassword);
        m_updates.Attach(m_sim);
        ASSERT_EQ(m_sim.Start(), 0);
        std::string prog = BuiltProgramDir();
        ASSERT_TRUE(CopyProgramFolder(prog, m_folder.Path(), {"logs", "maps"}, {".ini", ".log", ".dmp"}));
        ASSERT_TRUE(m_folder.CopyIn(prog + "sys\\Plugins\\renewer.dll", "sys\\Plugins\\renewer.dll"));
        std::string ini = m_folder / "sys\\Plugins\\UpDataClient.ini";
        // Must be written before the program starts, as the plug-in reads its settings on load. A
        // missing mode would mean off, and neither road would run. Both hosts lead to the same
        // simulator.
        WritePrivateProfileStringA("ParamUpdate", "rej", "0", ini.c_str());
        WritePrivateProfileStringA("ParamUpdate", "host1", "127.0.0.1", ini.c_str());
        WritePrivateProfileStringA("ParamUpdate", "host2", "127.0.0.1", ini.c_str());
        WritePrivateProfileStringA("ParamUpdate", "port", std::to_string(m_http.Port()).c_str(), ini.c_str());
        // Taken from the copied program, so the tests can offer a build relative to whatever was
        // built.
        m_build = ProgramBuild((m_folder / "Tolvaran.exe").c_str());
    }
    void TearDown() override
    {
        m_process.Close(m_process.MainWindow());
        m_sim.Stop();
        m_http.Stop();
    }
    // Reports the reason here and returns the result, because a fatal assertion cannot be used in
    // a function that returns a value; callers assert on it.
    bool Start()
    {
        std::string why;
        bool ok = m_process.Start(m_folder, {}, &why);
        EXPECT_TRUE(ok) << why;
        return ok;
    }

    SimUpdateHttp m_http;
    SimServer m_sim;
    // Members are destroyed in reverse order: the process before the folder it runs from, and the
    // updates before the server they are attached to.
    SimUpdates m_updates;
    ProgramFolder m_folder;
    ProgramProcess m_process;
    std::string m_stub;
    unsigned long m_build = 0;
};

}  // namespace

TEST_F(UpdateProgramTree, TheHttpRoadStartsTheInstallerAndTheProgramQuits)
{
    char name[64];
    // The installer is saved in a folder common to the whole machine, so the process id keeps
    // simultaneous test runs apart.
    snprintf(name, sizeof name, "tolva_setup_%lu.exe", GetCurrentProcessId());
    // One above the program's own build is the smallest newer one: for 65541 the answer reads
    // "65542 (test)", whose leading number is compared while the dialog shows the whole text.
    m_http.SetCheck(std::to_string(m_build + 1) + " (test)", name);
    ASSERT_TRUE(Start());
    HWND offer = Titled("Обновление Tolvaran");
    ASSERT_TRUE(offer) << "the offer of the newer build";
    EXPECT_EQ(ItemText(offer, 1001), std::to_string(m_build + 1) + " (test)");
    Press(offer, IDOK);
    HWND download = Titled("Загрузка обновления");
    ASSERT_TRUE(download);
    // The dialog is up while the download still runs, so the press waits until the button is
    // shown.
    ASSERT_TRUE(WaitFor([&] { return ShownItem(download, IDOK); }, 30000));
    Press(download, IDOK);
    EXPECT_TRUE(WaitFor([&] { return !m_process.Running(); }, 30000)) << "the program quit on the notice";
    char common[MAX_PATH] = "";
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(0, CSIDL_COMMON_APPDATA, 0, 0, common)));
    std::string saved = std::string(common) + "\\tolvaran\\update\\" + name;
    // Compared inside EXPECT_TRUE so that a failure does not print the whole executable.
    EXPECT_TRUE(ReadFile(saved) == m_stub);
    // The stub leaves this marker beside itself when it runs, in its own time after the program
    // has quit.
    EXPECT_TRUE(WaitFor([&] { return Exists(saved + ".ran"); })) << "the installer ran";
    DeleteFileA((saved + ".ran").c_str());
    DeleteFileA(saved.c_str());
}

TEST_F(UpdateProgramTree, TheDataRoadHandsTheReleaseToTheUpdateProgram)
{
    m_http.SetCheck("0", "setup.exe");  // nothing newer on the HTTP road
    SimUpdateFile extra;
    extra.name = "sys\\Plugins\\extra.exe";
    extra.bytes = m_stub;
    extra.version[0] = extra.version[2] = 0x00010002;
    extra.version[1] = extra.version[3] = 0x00030004;
    SimUpdateFile list;
    list.name = UPDATE_MANIFEST_NAME;
    list.bytes = SimUpdates::Manifest({extra});
    m_updates.Add(extra);
    m_updates.Add(list);
    // Stored before the start, because the data road gets its server and login from the main
    // program's settings.
    ASSERT_TRUE(StoreProgramLogin((m_folder / "Tolvaran.ini").c_str(), "127.0.0.1", m_sim.Port(), kUser, kPassword));
    ASSERT_TRUE(Start());
    HWND update = Titled("Автоматическое обновление");
    ASSERT_TRUE(update) << "the update program was started";
    // The release is already staged here, before the operator agrees to install it; the installed
    // copy is checked at the end.
    EXPECT_TRUE(ReadFile(m_folder / "Sys\\UpDate\\sys\\Plugins\\extra.exe") == m_stub);
    Press(update, IDOK);
    // The update program asks the program to close; its operator agrees.
    HWND ask = Top([](HWND w) { return WindowStaticText(w).find("Завершить работу приложения?") != std::string::npos; });
    ASSERT_TRUE(ask);
    PostMessageA(ask, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
    EXPECT_TRUE(WaitFor([&] { return !m_process.Running(); }, 30000));
    EXPECT_TRUE(WaitFor([&] { return ItemText(update, 1002) == "Обновление завершено.\nЗагрузить программу?"; }, 60000))
        << ItemText(update, 1002);
    EXPECT_TRUE(ReadFile(m_folder / "sys\\Plugins\\extra.exe") == m_stub);
    // Declines the offer to load the program again, so the test leaves none running.
    Press(update, IDCANCEL);
    // The inner timeout of 0 leaves the repeating to WaitFor; with the default, a look for the
    // closed window would last a minute.
    EXPECT_TRUE(WaitFor([&] { return !Titled("Автоматическое обновление", 0); }));
}
