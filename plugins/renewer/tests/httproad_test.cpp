// The HTTP road on its check thread, with its two dialogs answered as an operator would, against
// the simulator's HTTP update server on loopback: the offer, the never-check box, the download
// with its progress, the installer started and the main window told to quit; and every way a
// download is refused: nothing unchecked is kept or started.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ThreadUpdate.h"
#include "Updates.h"
#include "renewerres.h"
#include "renewertest.h"
#include "support.h"

using namespace renewertest;
using tolvatest::WaitFor;

namespace {

const char kOffer[] = "Обновление Tolvaran";
const char kDownload[] = "Загрузка обновления";
const char kFile[] = "tolva_setup.exe";

LONG g_quits = 0;

LRESULT CALLBACK MainProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == XM_UPDATEQUIT) {
        InterlockedIncrement(&g_quits);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

HWND Visible(HWND dlg, int id) { return IsWindowVisible(GetDlgItem(dlg, id)) ? GetDlgItem(dlg, id) : 0; }

class HttpRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_quits = 0;
        m_installer = ReadFile(StubPath());
        ASSERT_FALSE(m_installer.empty());
        m_server.SetInstaller(m_installer);
        m_server.SetCheck("100 от 18.12.2026", kFile);
        ASSERT_TRUE(m_server.Start());
        m_main = MakeMainWindow("RenewerTestMain", "Главное окно", MainProc);
        ASSERT_TRUE(m_main);
        m_ini = m_dir / "UpDataClient.ini";
        m_folder = m_dir / "download";
        Configure(m_server.Port());
    }
    void TearDown() override
    {
        m_check.Stop();
        DestroyWindow(m_main);
        m_server.Stop();
    }
    void Configure(unsigned short port)
    {
        UpdateSettings s = {};
        s.mode = UPDATE_MODE_START;
        strcpy(s.hosts[0], "127.0.0.1");
        strcpy(s.hosts[1], "127.0.0.1");
        s.port = port;
        m_check.Configure(GetModuleHandleA(0), s, m_ini.c_str(), &m_mode);
        m_check.SetMainWindow(m_main);
        m_check.SetDownloadFolder(m_folder.c_str());
    }
    HWND Dialog(const char* caption, DWORD timeout = 10000)
    {
        HWND found = 0;
        WaitFor(
            [&] {
                found = tolvatest::FindTopWhere(
                    [&](HWND w) { return IsWindowVisible(w) && tolvatest::WindowCaption(w) == caption; });
                return found != 0;
            },
            timeout);
        return found;
    }
    void Press(HWND dlg, int id) { PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id)); }
    int Finish(DWORD timeout = 20000)
    {
        EXPECT_TRUE(WaitFor([&] { return !m_check.IsRunning(); }, timeout)) << "the pass ends";
        return m_check.LastResult();
    }
    // Starts a pass and says "Да" on the offer.
    HWND AcceptOffer()
    {
        EXPECT_EQ(m_check.StartPass(), 1);
        HWND offer = Dialog(kOffer);
        EXPECT_TRUE(offer);
        if (offer)
            Press(offer, IDOK);
        return offer;
    }

    SimUpdateHttp m_server;
    std::string m_installer;
    tolvatest::ProgramFolder m_dir;
    std::string m_ini, m_folder;
    volatile int m_mode = UPDATE_MODE_START;
    ThreadUpdate m_check;
    HWND m_main = 0;
};

}  // namespace

TEST_F(HttpRoad, OfferDownloadStartAndQuit)
{
    ASSERT_EQ(m_check.StartPass(), 1);
    EXPECT_EQ(m_check.StartPass(), 0) << "a pass runs: no second one";
    HWND offer = Dialog(kOffer);
    ASSERT_TRUE(offer);
    EXPECT_EQ(tolvatest::ItemText(offer, IDC_NV_VERSION), "100 от 18.12.2026");
    EXPECT_EQ(tolvatest::ItemText(offer, IDC_NV_FILE), kFile);
    EXPECT_TRUE(Visible(offer, IDOK));
    EXPECT_TRUE(Visible(offer, IDCANCEL));
    SendMessageA(GetDlgItem(offer, IDC_NV_NEVER), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !Visible(offer, IDOK); })) << "ticked: no \"Да\"";
    EXPECT_TRUE(Visible(offer, IDCANCEL));
    SendMessageA(GetDlgItem(offer, IDC_NV_NEVER), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return Visible(offer, IDOK) != 0; })) << "unticked: \"Да\" again";
    Press(offer, IDOK);

    HWND download = Dialog(kDownload);
    ASSERT_TRUE(download);
    ASSERT_TRUE(WaitFor([&] { return Visible(download, IDOK) != 0; })) << "saved: the start is asked";
    EXPECT_TRUE(Visible(download, IDC_NV_START));
    EXPECT_EQ(tolvatest::ItemText(download, IDC_NV_PERCENT), "100%");
    std::string saved = m_folder + "\\" + kFile;
    EXPECT_TRUE(ReadFile(saved) == m_installer);
    Press(download, IDOK);
    EXPECT_EQ(Finish(), UPDATE_PASS_STARTED);
    EXPECT_EQ(g_quits, 1);
    EXPECT_TRUE(WaitFor([&] { return Exists(saved + ".ran"); })) << "the installer ran";
    EXPECT_EQ(m_server.Requests("update"), 1);
    EXPECT_EQ(m_server.Requests("get"), 1);
}

TEST_F(HttpRoad, NoOnTheOfferAndOnTheStart)
{
    struct Row {
        const char* why;
        bool never;
        int mode;
        const char* file;
    } rows[] = {
        {"\"Нет\" alone changes nothing", false, UPDATE_MODE_START, ""},
        {"\"Нет\" with the box ticked turns the checks off", true, UPDATE_MODE_OFF, "rej=2"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        m_mode = UPDATE_MODE_START;
        DeleteFileA(m_ini.c_str());
        ASSERT_EQ(m_check.StartPass(), 1);
        HWND offer = Dialog(kOffer);
        ASSERT_TRUE(offer);
        if (r.never)
            SendMessageA(GetDlgItem(offer, IDC_NV_NEVER), BM_CLICK, 0, 0);
        Press(offer, IDCANCEL);
        EXPECT_EQ(Finish(), UPDATE_PASS_DECLINED);
        EXPECT_EQ(m_mode, r.mode);
        EXPECT_NE(ReadFile(m_ini).find(r.file), std::string::npos);
        EXPECT_EQ(m_server.Requests("get"), 0);
    }

    HWND offer = AcceptOffer();
    ASSERT_TRUE(offer);
    HWND download = Dialog(kDownload);
    ASSERT_TRUE(download);
    ASSERT_TRUE(WaitFor([&] { return Visible(download, IDCANCEL) != 0; }));
    Press(download, IDCANCEL);
    EXPECT_EQ(Finish(), UPDATE_PASS_NOTSTARTED);
    EXPECT_EQ(g_quits, 0);
    EXPECT_FALSE(Exists(m_folder + "\\" + kFile + ".ran"));
}

TEST_F(HttpRoad, WhatIsNotTheAnnouncedInstallerIsNeitherKeptNorStarted)
{
    struct Row {
        const char* why;
        SimHttpFault fault;
        int status;
        std::string digest;
    } rows[] = {
        {"other bytes", SIM_HTTP_WRONG, 0, ""},
        {"cut half way", SIM_HTTP_CUT, 0, ""},
        {"status 500", SIM_HTTP_STATUS, 500, ""},
        {"status 301", SIM_HTTP_STATUS, 301, ""},
        {"a zero length", SIM_HTTP_ZERO, 0, ""},
        {"one chunk without a length", SIM_HTTP_CHUNK, 0, ""},
        {"the digest of something else", SIM_HTTP_NONE, 0,
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {"stalled half way", SIM_HTTP_STALL, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        m_server.SetFault("get", r.fault, r.status);
        m_server.SetCheck("100", kFile, r.digest);
        ASSERT_TRUE(AcceptOffer());
        EXPECT_EQ(Finish(), UPDATE_PASS_REFUSED);
        EXPECT_FALSE(Exists(m_folder + "\\" + kFile)) << "nothing kept";
        EXPECT_FALSE(Dialog(kDownload, 0)) << "nothing offered to start";
        EXPECT_EQ(g_quits, 0);
    }
}

TEST_F(HttpRoad, AnswersThatOfferNothing)
{
    struct Row {
        const char* why;
        std::string body;
        SimHttpFault fault;
        int status;
        int result;
        int asked;
    } rows[] = {
        {"the build equals the program's (0: no version)", "0 от 18.12.2026\r\nsetup.exe\r\n", SIM_HTTP_NONE, 0,
         UPDATE_PASS_CURRENT, 2},
        {"no digest line", "100\r\nsetup.exe\r\n", SIM_HTTP_NONE, 0, UPDATE_PASS_CURRENT, 2},
        {"a name with a folder", "100\r\n..\\setup.exe\r\n" + std::string(64, 'a') + "\r\n", SIM_HTTP_NONE, 0,
         UPDATE_PASS_CURRENT, 2},
        {"no line break", "100", SIM_HTTP_NONE, 0, UPDATE_PASS_NOANSWER, 1},
        {"a zero length", "100\r\nsetup.exe\r\n", SIM_HTTP_ZERO, 0, UPDATE_PASS_NOANSWER, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        int before = m_server.Requests("update");
        m_server.SetCheckBody(r.body);
        m_server.SetFault("update", r.fault, r.status);
        ASSERT_EQ(m_check.StartPass(), 1);
        EXPECT_EQ(Finish(), r.result);
        EXPECT_EQ(m_server.Requests("update") - before, r.asked);
        EXPECT_FALSE(Dialog(kOffer, 0));
    }
}

TEST_F(HttpRoad, AnAnswerWithStatus301IsStillUsed)
{
    m_server.SetFault("update", SIM_HTTP_STATUS, 301);
    ASSERT_EQ(m_check.StartPass(), 1);
    HWND offer = Dialog(kOffer);
    ASSERT_TRUE(offer);
    Press(offer, IDCANCEL);
    EXPECT_EQ(Finish(), UPDATE_PASS_DECLINED);
}

TEST_F(HttpRoad, HostsThatRefuseEndThePassAfterTwentyAttemptsEach)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    ASSERT_EQ(bind(s, (sockaddr*)&a, sizeof a), 0);
    getsockname(s, (sockaddr*)&a, &len);
    closesocket(s);  // a port nobody listens on
    Configure(ntohs(a.sin_port));
    ASSERT_EQ(m_check.StartPass(), 1);
    EXPECT_EQ(Finish(30000), UPDATE_PASS_NOHOST);
    EXPECT_EQ(m_check.Attempts(0), 21);
    EXPECT_EQ(m_check.Attempts(1), 20);
    ASSERT_EQ(m_check.StartPass(), 1);
    EXPECT_EQ(Finish(), UPDATE_PASS_NOHOST);
    EXPECT_EQ(m_check.Attempts(0), 22) << "later passes end at the same point";
}
