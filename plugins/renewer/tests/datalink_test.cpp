// The data road against the simulator's update kind, in a program tree of its own: the list
// compared with the installed files, the needed ones fetched into a staging folder, the whole
// checked set made "Sys\UpDate" and the update program started with the main window; and every
// release that must not be kept: hostile names, other bytes, other sizes, a cut link.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SimServer.h"
#include "TCPUpDate.h"
#include "Updates.h"
#include "renewertest.h"
#include "support.h"

using namespace renewertest;
using tolvatest::WaitFor;

namespace {

const HWND kMain = (HWND)(INT_PTR)4321;
const unsigned long v12 = 0x00010002, v34 = 0x00030004;

SimUpdateFile File(const std::string& name, const std::string& bytes, unsigned long a = 0, unsigned long b = 0,
                   unsigned long c = 0, unsigned long d = 0)
{
    SimUpdateFile f;
    f.name = name;
    f.bytes = bytes;
    f.version[0] = a;
    f.version[1] = b;
    f.version[2] = c;
    f.version[3] = d;
    return f;
}

class DataRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tree = m_dir / "tree";
        ASSERT_TRUE(CreateDirectoryA(m_tree.c_str(), 0));
        CreateDirectoryA((m_tree + "\\sys").c_str(), 0);
        CreateDirectoryA((m_tree + "\\sys\\Plugins").c_str(), 0);
        m_stub = ReadFile(StubPath());
        ASSERT_TRUE(WriteFile(m_tree + "\\Tolvaran.exe", m_stub));
        ASSERT_TRUE(WriteFile(m_tree + "\\update.exe", m_stub));
        ASSERT_TRUE(WriteFile(m_tree + "\\sys\\Plugins\\map.dll", "old map"));
        m_sim.SetListenPort(0);
        m_sim.SetRecording(false);
        m_sim.AddUser("oper", "s3cret");
        m_updates.Attach(m_sim);
        ASSERT_EQ(m_sim.Start(), 0);
        m_link.SetProgramFolder(m_tree.c_str());
        m_outside = Outside();
    }
    void TearDown() override
    {
        m_link.Stop();
        m_sim.Stop();
        EXPECT_TRUE(Outside() == m_outside) << "nothing was written beside the program tree";
    }
    // What lies around the tree: the folder that holds it, the tree itself left out.
    std::set<std::string> Outside()
    {
        std::set<std::string> all = Listing(m_dir.Path()), out;
        for (const std::string& p : all)
            if (p != "tree" && p.compare(0, 5, "tree\\") != 0)
                out.insert(p);
        return out;
    }
    // The release: the files and the digest list of them.
    void Release(const std::vector<SimUpdateFile>& files)
    {
        m_updates.Clear();
        for (const SimUpdateFile& f : files)
            m_updates.Add(f);
        m_updates.Add(File(UPDATE_MANIFEST_NAME, SimUpdates::Manifest(files)));
    }
    void Run(int mode = 0) { m_link.Start("127.0.0.1", m_sim.Port(), "oper", "s3cret", kMain, mode); }
    bool Settled(DWORD timeout = 10000)
    {
        return WaitFor(
            [&] {
                int s = m_link.SetState();
                return s == UPDATE_SET_CURRENT || s == UPDATE_SET_HANDED || s == UPDATE_SET_REFUSED;
            },
            timeout);
    }
    std::string In(const std::string& rel) { return m_tree + "\\" + rel; }
    std::vector<std::string> Asked() { return m_updates.Asked(); }

    tolvatest::ProgramFolder m_dir;
    std::string m_tree;
    std::string m_stub;
    std::set<std::string> m_outside;
    SimServer m_sim;
    SimUpdates m_updates;
    TCPUpDate m_link;
};

}  // namespace

TEST_F(DataRoad, AWholeReleaseBecomesTheUpdateFolderAndTheUpdateProgramStarts)
{
    std::string newer = m_stub + "newer";
    Release({File("Tolvaran.exe", newer, v12, v34, v12, v34 + 1), File("sys\\Plugins\\map.dll", "new map data"),
             File("sys\\Plugins\\new.dll", "not installed, no version"), File("update.exe", m_stub, v12, v34, v12, v34)});
    Run(UPDATE_MODE_START);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(m_link.SetState(), UPDATE_SET_HANDED);
    std::vector<std::string> want = {UPDATE_MANIFEST_NAME, "Tolvaran.exe", "sys\\Plugins\\map.dll"};
    EXPECT_EQ(Asked(), want) << "the list first, then what is older; a missing unversioned file is not needed";
    EXPECT_TRUE(ReadFile(In("Sys\\UpDate\\Tolvaran.exe")) == newer);
    EXPECT_EQ(ReadFile(In("Sys\\UpDate\\sys\\Plugins\\map.dll")), "new map data");
    EXPECT_TRUE(Exists(In("Sys\\UpDate\\" UPDATE_MANIFEST_NAME)));
    EXPECT_FALSE(Exists(In(UPDATE_STAGING)));
    EXPECT_EQ(ReadFile(In("sys\\Plugins\\map.dll")), "old map") << "the update program installs, not the client";
    ASSERT_TRUE(WaitFor([&] { return Exists(In("update.exe.ran")); }));
    EXPECT_EQ(ReadFile(In("update.exe.ran")), "hw 4321 \n");
    EXPECT_TRUE(WaitFor([&] { return !m_link.IsChecking(); })) << "mode 0: the check job ends after its pass";
    EXPECT_EQ(m_link.Passes(), 1);
    EXPECT_EQ(m_updates.ListRequests(), 1);
}

TEST_F(DataRoad, TheListAgainstTheInstalledFiles)
{
    ASSERT_TRUE(WriteFile(In("plain.txt"), "12345"));
    struct Row {
        const char* why;
        SimUpdateFile file;
        bool asked;
    } rows[] = {
        {"a versioned file that is missing", File("sys\\Plugins\\missing.dll", "m", 1, 0, 0, 0), true},
        {"an unversioned file that is missing", File("missing.txt", "m"), false},
        {"a higher installed version, whatever the size", File("Tolvaran.exe", "short", v12, v34 - 1, v12, v34), false},
        {"the installed version", File("Tolvaran.exe", "short", v12, v34, v12, v34), false},
        {"a newer file version", File("Tolvaran.exe", "newer", v12, v34, v12, v34 + 1), true},
        {"an unversioned file of another size", File("plain.txt", "123456"), true},
        {"an unversioned file of its size", File("plain.txt", "54321"), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        m_updates.Clear();
        Release({r.file});
        int before = (int)Asked().size();
        Run(UPDATE_MODE_START);
        ASSERT_TRUE(Settled());
        std::vector<std::string> asked = Asked();
        asked.erase(asked.begin(), asked.begin() + std::min<size_t>(asked.size(), before));
        if (r.asked) {
            EXPECT_EQ(m_link.SetState(), UPDATE_SET_HANDED);
            EXPECT_TRUE(std::find(asked.begin(), asked.end(), r.file.name) != asked.end());
        } else {
            EXPECT_EQ(m_link.SetState(), UPDATE_SET_CURRENT);
            EXPECT_TRUE(asked.empty()) << "nothing asked, the link closed";
        }
        m_link.Stop();
        RemoveUpdateTree(In("Sys\\UpDate").c_str());
    }
}

TEST_F(DataRoad, HostileNamesAreRefusedAndNothingIsWritten)
{
    const char* names[] = {"..\\evil.dll",     "..\\..\\evil.dll", "sys\\..\\..\\evil.dll", "C:\\evil.dll",
                           "\\evil.dll",       "/evil.dll",        "map.dll:stream",       "NUL",
                           "sys\\CON.txt",     "LPT1.dll",         "x.dll;get_fileupdate y",
                           "\\\\host\\share\\evil.dll"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::set<std::string> tree = Listing(m_tree);
        Release({File(name, "evil bytes", 9, 9, 9, 9), File("sys\\Plugins\\map.dll", "new map data")});
        int before = (int)Asked().size();
        Run(UPDATE_MODE_START);
        ASSERT_TRUE(Settled());
        EXPECT_EQ(m_link.SetState(), UPDATE_SET_REFUSED);
        EXPECT_EQ((int)Asked().size(), before) << "nothing of the release is asked for";
        EXPECT_TRUE(Listing(m_tree) == tree);
        EXPECT_TRUE(Outside() == m_outside);
        m_link.Stop();
    }
    EXPECT_FALSE(Exists(In("update.exe.ran")));
}

TEST_F(DataRoad, FilesThatAreNotTheListedOnesLeaveNothingBehind)
{
    ASSERT_TRUE(CreateDirectoryA(In("Sys\\UpDate").c_str(), 0));
    ASSERT_TRUE(WriteFile(In("Sys\\UpDate\\earlier.dll"), "a set made before"));
    struct Row {
        const char* why;
        std::string served;       // the bytes the server sends for map.dll
        SimFault fault;           // on "get_fileupdate"
        int state;                // once the pass is over
    } rows[] = {
        {"other bytes of the listed size", "NEW MAP DATA", SimFault(), UPDATE_SET_REFUSED},
        {"another size: dropped, the file still waits", "new map", SimFault(), UPDATE_SET_WAITING},
        {"the link cut in a file", "", SimFault(SIM_FAULT_CUT), UPDATE_SET_NONE},
        {"no answer at all", "", SimFault(SIM_FAULT_DROP), UPDATE_SET_WAITING},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Release({File("sys\\Plugins\\map.dll", "new map data")});
        if (!r.served.empty())
            m_updates.SetServedBytes("sys\\Plugins\\map.dll", r.served);
        m_sim.ClearFaults();
        if (r.fault.kind != SIM_FAULT_NONE)
            m_sim.SetFault("get_fileupdate", r.fault);
        Run(UPDATE_MODE_START);
        if (r.fault.kind != SIM_FAULT_DROP) {
            ASSERT_TRUE(WaitFor([&] { return m_updates.Asked().size() >= 2; })) << "both files asked for";
        }
        ASSERT_TRUE(WaitFor([&] { return m_link.SetState() == r.state; }));
        EXPECT_EQ(m_link.HandOvers(), 0);
        m_link.Stop();
        EXPECT_TRUE(WaitFor([&] { return !Exists(In(UPDATE_STAGING)); })) << "the staging folder goes";
        EXPECT_EQ(ReadFile(In("Sys\\UpDate\\earlier.dll")), "a set made before") << "the set before stays";
        EXPECT_FALSE(Exists(In("Sys\\UpDate\\sys")));
        m_updates.Clear();
    }
    m_sim.ClearFaults();
    EXPECT_FALSE(Exists(In("update.exe.ran")));

    // A staging folder left by a pass that never ended goes with the next list.
    ASSERT_TRUE(CreateDirectoryA(In(UPDATE_STAGING).c_str(), 0));
    ASSERT_TRUE(WriteFile(In(UPDATE_STAGING "\\left.dll"), "left over"));
    Release({File("sys\\Plugins\\map.dll", "new map data")});
    Run(UPDATE_MODE_START);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(m_link.SetState(), UPDATE_SET_HANDED);
    EXPECT_FALSE(Exists(In("Sys\\UpDate\\left.dll")));
    EXPECT_FALSE(Exists(In("Sys\\UpDate\\earlier.dll"))) << "a whole new set replaces the one before";
    EXPECT_EQ(ReadFile(In("Sys\\UpDate\\sys\\Plugins\\map.dll")), "new map data");
}

TEST_F(DataRoad, AReleaseWithoutItsDigestListIsRefused)
{
    m_updates.Clear();
    m_updates.Add(File("sys\\Plugins\\map.dll", "new map data"));
    Run(UPDATE_MODE_START);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(m_link.SetState(), UPDATE_SET_REFUSED);
    EXPECT_TRUE(Asked().empty());
}

TEST_F(DataRoad, WithoutAServerOrInModeOffNothingHappens)
{
    Release({File("sys\\Plugins\\map.dll", "new map data")});
    m_link.Start(0, 0, 0, 0, kMain, UPDATE_MODE_START);
    EXPECT_TRUE(WaitFor([&] { return !m_link.IsChecking(); }));
    EXPECT_EQ(m_link.Passes(), 0) << "no host or port: every pass fails at the connect";
    m_link.Start("127.0.0.1", m_sim.Port(), "oper", "s3cret", kMain, UPDATE_MODE_OFF);
    EXPECT_FALSE(m_link.IsChecking());
    EXPECT_EQ(m_updates.ListRequests(), 0);
    m_link.Start("127.0.0.1", m_sim.Port(), "oper", "this password is far too long", kMain, UPDATE_MODE_START);
    EXPECT_TRUE(WaitFor([&] { return !m_link.IsChecking(); }));
    EXPECT_EQ(m_updates.ListRequests(), 0) << "a password longer than its field is not sent cut";
}
