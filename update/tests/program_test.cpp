// The update program as a program of its own in a program tree: its dialog with the countdown,
// the main window asked to close and its process waited for, the install, the result, the
// restart of the main program with "hw <window> ", and one instance only.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "renewertest.h"
#include "support.h"
#include "updatecheck.h"

using tolvatest::WaitFor;

namespace {

// Dialog() picks the update window out of the top-level windows by this exact caption.
const char kTitle[] = "Автоматическое обновление";
// Counts the WM_CLOSE messages MainProc receives; SetUp sets it back to 0, so a count never
// carries over from the test before.
LONG g_closes = 0;

LRESULT CALLBACK MainProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_CLOSE) {
        InterlockedIncrement(&g_closes);
        return 0;  // the program stays: the update program has to find that out itself
    }
    return DefWindowProcA(w, m, wp, lp);
}

std::string Read(const std::string& path)
{
    return renewertest::Exists(path) ? renewertest::ReadFile(path) : "<none>";
}

class UpdateProgram : public ::testing::Test {
protected:
    // Builds a tree with one installed file and a release that replaces it. The stub takes the
    // place of the main program, and the tests read the command line it was started with from
    // "Tolvaran.exe.ran".
    void SetUp() override
    {
        g_closes = 0;
        std::string prog = tolvatest::BuiltProgramDir();
        ASSERT_TRUE(CopyFileA((prog + "update.exe").c_str(), (m_dir / "update.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA((prog + "Zorb.dll").c_str(), (m_dir / "Zorb.dll").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(renewertest::StubPath().c_str(), (m_dir / "Tolvaran.exe").c_str(), FALSE));
        ASSERT_TRUE(m_dir.Write("sys\\Plugins\\a.dll", "old a"));
        MakeUpdateFolders((m_dir / "Sys\\UpDate\\sys\\Plugins\\a.dll").c_str(), true);
        ASSERT_TRUE(m_dir.Write("Sys\\UpDate\\sys\\Plugins\\a.dll", "new a"));
        unsigned char d[UPDATE_DIGEST_SIZE];
        // 64 hex digits of a SHA-256 digest and the closing zero.
        char hex[65];
        // 5 is the length of "new a" without its closing zero. The digest has to cover exactly the
        // bytes written above, or the release is refused before anything moves.
        UpdateDigest("new a", 5, d);
        UpdateDigestText(d, hex);
        ASSERT_TRUE(m_dir.Write("Sys\\UpDate\\" UPDATE_MANIFEST_NAME, std::string(hex) + "  sys\\Plugins\\a.dll\n"));
    }
    void TearDown() override
    {
        // A test that stopped at a failed ASSERT leaves its update program running. Its dialog
        // would make the next test's instance end at once, so it is terminated here.
        for (PROCESS_INFORMATION& pi : m_started) {
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(pi.hProcess, 9);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        if (m_main)
            DestroyWindow(m_main);
    }
    // Returns the process handle, or 0 when the start failed. The handle stays owned by m_started
    // and is closed in TearDown, so callers must not close it.
    HANDLE Start(const std::string& arguments)
    {
        // No application name is passed to CreateProcessA, so it takes the program from this line;
        // the quotes keep a path with blanks in one piece.
        std::string line = "\"" + (m_dir / "update.exe") + "\" " + arguments;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(0, &line[0], 0, 0, FALSE, 0, 0, m_dir.Path().c_str(), &si, &pi))
            return 0;
        m_started.push_back(pi);
        return pi.hProcess;
    }
    // Waits until the dialog is visible, not merely created; 0 when the time runs out.
    HWND Dialog()
    {
        HWND found = 0;
        WaitFor([&] {
            found = tolvatest::FindTopWhere(
                [](HWND w) { return IsWindowVisible(w) && tolvatest::WindowCaption(w) == kTitle; });
            return found != 0;
        });
        return found;
    }
    // The window belongs to the test process, which goes on running, so the update program's wait
    // for that process has to run into its limit.
    HWND MakeMain()
    {
        m_main = renewertest::MakeMainWindow("UpdateTestMain", "Tolvaran", MainProc);
        return m_main;
    }
    bool Ended(HANDLE process) { return WaitFor([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }); }

    tolvatest::ProgramFolder m_dir;
    std::vector<PROCESS_INFORMATION> m_started;
    HWND m_main = 0;
};

}  // namespace

TEST_F(UpdateProgram, CountdownInstallResultAndRestart)
{
    HWND main = MakeMain();
    ASSERT_TRUE(main);
    char arguments[64];
    // A window 1234 gives "hw 1234 wait 300": 300 ms instead of the default 30000 keeps the test
    // short.
    snprintf(arguments, sizeof arguments, "hw %d wait 300", (int)(INT_PTR)main);
    HANDLE process = Start(arguments);
    ASSERT_TRUE(process);
    HWND dlg = Dialog();
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(WaitFor([&] { return tolvatest::ItemText(dlg, IDOK) == "через 30 сек."; })) << "the countdown";
    // Posted, not sent: a sent click would return only after its handler, which may be held up by
    // the message box the test has yet to answer.
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // The main window answered WM_CLOSE and stayed: its process did not end within the limit.
    HWND box = 0;
    ASSERT_TRUE(WaitFor([&] {
        box = tolvatest::FindTopWhere([](HWND w) {
            return IsWindowVisible(w) && tolvatest::WindowStaticText(w).find("Закройте Tolvaran") != std::string::npos;
        });
        return box != 0;
    }));
    EXPECT_EQ(g_closes, 1);
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(WaitFor([&] { return tolvatest::ItemText(dlg, 1002) == "Обновление завершено.\nЗагрузить программу?"; }))
        << tolvatest::ItemText(dlg, 1002);
    EXPECT_EQ(Read(m_dir / "sys\\Plugins\\a.dll"), "new a");
    EXPECT_EQ(Read(m_dir / "Sys\\LastUpDate\\sys\\Plugins\\a.dll"), "old a");
    EXPECT_TRUE(WaitFor([&] { return tolvatest::ItemText(dlg, 1003) == "через 30 сек."; })) << "the restart countdown";
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
    ASSERT_TRUE(Ended(process));
    // The restarted program runs on its own, so its file may appear only after the update program
    // has ended.
    ASSERT_TRUE(WaitFor([&] { return Read(m_dir / "Tolvaran.exe.ran") != "<none>"; }));
    // The wait limit is not handed on: "hw 1234 wait 300" is cut to "hw 1234", and " \n" makes it
    // "hw 1234 \n".
    EXPECT_EQ(Read(m_dir / "Tolvaran.exe.ran"), std::string(arguments).substr(0, std::string(arguments).find(" wait")) + " \n");
}

TEST_F(UpdateProgram, OneInstanceAndCancelChangesNothing)
{
    HANDLE first = Start("hw 0 ");
    ASSERT_TRUE(first);
    HWND dlg = Dialog();
    ASSERT_TRUE(dlg);
    // Started only once the first dialog is visible, because a second instance recognises the
    // first by its window title.
    HANDLE second = Start("hw 0 ");
    ASSERT_TRUE(second);
    EXPECT_TRUE(Ended(second)) << "a second instance ends at once";
    EXPECT_EQ(WaitForSingleObject(first, 0), (DWORD)WAIT_TIMEOUT);
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(Ended(first));
    EXPECT_EQ(Read(m_dir / "sys\\Plugins\\a.dll"), "old a");
    EXPECT_EQ(Read(m_dir / "Tolvaran.exe.ran"), "<none>") << "no restart";
}

TEST_F(UpdateProgram, AFailedInstallSaysSoAndStillOffersTheRestart)
{
    // SetUp listed the digest of "new a", so these bytes no longer match it and the check fails
    // before any file moves.
    ASSERT_TRUE(m_dir.Write("Sys\\UpDate\\sys\\Plugins\\a.dll", "other bytes"));
    HANDLE process = Start("hw 0 ");
    HWND dlg = Dialog();
    ASSERT_TRUE(dlg);
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(WaitFor([&] { return tolvatest::ItemText(dlg, 1002) == "Ошибка обновления.\nЗагрузить программу?"; }));
    EXPECT_EQ(Read(m_dir / "sys\\Plugins\\a.dll"), "old a");
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
    EXPECT_TRUE(Ended(process));
    EXPECT_TRUE(WaitFor([&] { return Read(m_dir / "Tolvaran.exe.ran") == "hw 0 \n"; }));
}
