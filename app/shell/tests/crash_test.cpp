// The crash handler in a process of its own (tolva_crashhost, which arms it and crashes): the
// dump file, the report to the loopback support server, the restart and the close choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crash.h"
#include "support.h"
#include "supportstandin.h"

using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

namespace {

std::string TestBinDir()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

struct Host {
    ProgramFolder folder;
    std::string exe;
    PROCESS_INFORMATION pi = {};
    Host() { exe = folder.CopyIn(TestBinDir() + "tolva_crashhost.exe", "crashhost.exe") ? folder / "crashhost.exe" : ""; }
    ~Host()
    {
        if (pi.hProcess) {
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(pi.hProcess, 77);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
    bool Run(const std::string& args)
    {
        std::string cmd = "\"" + exe + "\" " + args;
        std::vector<char> line(cmd.begin(), cmd.end());
        line.push_back(0);
        STARTUPINFOA si = {sizeof si};
        return CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    }
    DWORD WaitExit()
    {
        // Writing a dump of a whole process under Wine takes tens of seconds on a loaded machine.
        WaitFor([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 120000);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
    bool Has(const char* file) const { return GetFileAttributesA((folder / file).c_str()) != INVALID_FILE_ATTRIBUTES; }
};

}  // namespace

TEST(CrashHandler, DumpIsWrittenAndSentToTheSupportServer)
{
    tolvatest::SupportStandIn server;
    int port = server.Start();
    ASSERT_NE(0, port);
    Host host;
    ASSERT_FALSE(host.exe.empty());
    ASSERT_TRUE(host.Run("127.0.0.1 " + std::to_string(port) + " close send"));
    // The crashed process is replaced by one that ends at once: it leaves with 0.
    EXPECT_EQ(0u, host.WaitExit());
    ASSERT_TRUE(host.Has("tolvaran.dmp"));
    std::string dump = host.folder.Read("tolvaran.dmp");
    ASSERT_GE(dump.size(), 4u);
    EXPECT_EQ("MDMP", dump.substr(0, 4));
    // The dialog named the support server.
    EXPECT_NE(std::string::npos, host.folder.Read("dialog.txt").find("(127.0.0.1)"));

    ASSERT_TRUE(WaitFor([&] { return !server.Reports().empty(); }, 10000));
    tolvatest::SupportStandIn::Report r = server.Reports()[0];
    // The build number is the fourth part of the file version, with no blank before it.
    EXPECT_EQ("sc Tolvaran31 1", r.header);
    EXPECT_EQ((long)dump.size(), r.dumpLength);
    EXPECT_TRUE(r.dump == dump);
    EXPECT_TRUE(r.answered);
    // "Закрыть приложение": no restart.
    EXPECT_FALSE(host.Has("restarted.txt"));
}

TEST(CrashHandler, RestartWithoutSending)
{
    tolvatest::SupportStandIn server;
    int port = server.Start();
    ASSERT_NE(0, port);
    Host host;
    ASSERT_FALSE(host.exe.empty());
    ASSERT_TRUE(host.Run("127.0.0.1 " + std::to_string(port) + " restart nosend"));
    EXPECT_EQ(0u, host.WaitExit());
    EXPECT_TRUE(host.Has("tolvaran.dmp"));
    EXPECT_TRUE(WaitFor([&] { return host.Has("restarted.txt"); }, 60000));
    EXPECT_TRUE(server.Reports().empty());
}

TEST(CrashHandler, NoServerShowsWhereTheDumpIs)
{
    // A port nobody listens on: the stand-in is started and closed again to find one.
    int port;
    {
        tolvatest::SupportStandIn probe;
        port = probe.Start();
        ASSERT_NE(0, port);
    }
    Host host;
    ASSERT_FALSE(host.exe.empty());
    ASSERT_TRUE(host.Run("127.0.0.1 " + std::to_string(port) + " close send"));
    EXPECT_EQ(0u, host.WaitExit());
    std::string box = host.folder.Read("box.txt");
    EXPECT_NE(std::string::npos, box.find("нет связи с сервером127.0.0.1 порт " + std::to_string(port))) << box;
    EXPECT_NE(std::string::npos, box.find("tolvaran.dmp")) << box;
}

TEST(CrashHandler, DumpFileHeldElsewhereEndsWithoutDialog)
{
    Host host;
    ASSERT_FALSE(host.exe.empty());
    HANDLE held = CreateFileA((host.folder / "tolvaran.dmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    ASSERT_TRUE(host.Run("127.0.0.1 1 restart send"));
    DWORD code = host.WaitExit();
    CloseHandle(held);
    EXPECT_NE(STILL_ACTIVE, code);
    EXPECT_NE(0u, code);  // ended by the platform, not replaced
    EXPECT_FALSE(host.Has("dialog.txt"));
    EXPECT_FALSE(host.Has("restarted.txt"));
}

TEST(CrashHandler, ConnectTcpRefusesEmptyHostAndPortZero)
{
    EXPECT_EQ(-1, ConnectTcp("", 80));
    EXPECT_EQ(-1, ConnectTcp(nullptr, 80));
    EXPECT_EQ(-1, ConnectTcp("127.0.0.1", 0));
    char buf[40];
    int n = FormatText40(buf, sizeof buf, "sd %d ", 123456);
    EXPECT_STREQ("sd 123456 ", buf);
    EXPECT_EQ(10, n);
}

TEST(CrashHandler, BuildNumberOfAFileWithoutVersionIsZero)
{
    ProgramFolder f;
    ASSERT_TRUE(f.Write("plain.bin", "not a program"));
    EXPECT_EQ(0, ReadBuildNumber((f / "plain.bin").c_str()));
    EXPECT_EQ(31, ReadBuildNumber((TestBinDir() + "tolva_crashhost.exe").c_str()));
}
