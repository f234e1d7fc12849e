// The update program's install on a program tree of its own: the release checked against its
// digest list before anything moves, the replaced files backed up, the new ones moved into
// place with their subfolders, and a failure half way rolled back so that every file is as it
// was; the command line it is started with.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "UpdateSteps.h"
#include "renewertest.h"
#include "support.h"
#include "updatecheck.h"

namespace {

// A file's bytes, "<none>" when there is no such file.
std::string Read(const std::string& path)
{
    return renewertest::Exists(path) ? renewertest::ReadFile(path) : "<none>";
}

void Write(const std::string& path, const std::string& bytes)
{
    MakeUpdateFolders(path.c_str(), true);
    ASSERT_TRUE(renewertest::WriteFile(path, bytes)) << path;
}

// Every file and folder under root ("name\" for a folder) with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (const std::string& p : renewertest::Listing(root)) {
        DWORD a = GetFileAttributesA((root + p).c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
            out[p + "\\"] = "";
        else
            out[p] = Read(root + p);
    }
    return out;
}

std::string Hex(const std::string& bytes)
{
    unsigned char d[UPDATE_DIGEST_SIZE];
    char text[2 * UPDATE_DIGEST_SIZE + 1] = "";
    UpdateDigest(bytes.data(), bytes.size(), d);
    UpdateDigestText(d, text);
    return text;
}

class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_dir.Path();
        m_root.pop_back();
        Write(m_dir / "Tolvaran.exe", "old main");
        Write(m_dir / "sys\\Plugins\\a.dll", "old a");
        Write(m_dir / "Sys\\LastUpDate\\prev.dll", "the backup before");
    }
    // A release file in "Sys\UpDate" and its line in the digest list.
    void New(const std::string& rel, const std::string& bytes, bool listed = true)
    {
        Write(m_dir / ("Sys\\UpDate\\" + rel), bytes);
        if (listed)
            m_manifest += Hex(bytes) + "  " + rel + "\n";
    }
    void List() { Write(m_dir / "Sys\\UpDate\\" UPDATE_MANIFEST_NAME, m_manifest); }

    tolvatest::ProgramFolder m_dir;
    std::string m_root;
    std::string m_manifest;
};

}  // namespace

TEST_F(Install, BackupAndInstallWithSubfolders)
{
    New("Tolvaran.exe", "new main");
    New("sys\\Plugins\\a.dll", "new a");
    New("sys\\Plugins\\b.dll", "new b, not installed before");
    List();
    int asked = 0;
    InstallResult r = InstallRelease(m_root, [&](DWORD, const std::string&, const std::string&, int) { return ++asked, true; },
                                     nullptr);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.installed, 3);
    EXPECT_EQ(asked, 0) << "a file with nothing installed needs no backup and asks nothing";
    EXPECT_EQ(Read(m_dir / "Tolvaran.exe"), "new main");
    EXPECT_EQ(Read(m_dir / "sys\\Plugins\\a.dll"), "new a");
    EXPECT_EQ(Read(m_dir / "sys\\Plugins\\b.dll"), "new b, not installed before");
    EXPECT_EQ(Read(m_dir / "Sys\\LastUpDate\\Tolvaran.exe"), "old main");
    EXPECT_EQ(Read(m_dir / "Sys\\LastUpDate\\sys\\Plugins\\a.dll"), "old a");
    EXPECT_EQ(Read(m_dir / "Sys\\LastUpDate\\prev.dll"), "<none>") << "the new backup replaced the one before";
    EXPECT_EQ(Read(m_dir / "Sys\\UpDate\\Tolvaran.exe"), "<none>");
    EXPECT_EQ(Read(m_dir / "Sys\\LastUpDate\\sys\\Plugins\\b.dll"), "<none>");
    EXPECT_FALSE(GetFileAttributesA((m_dir / UPDATE_BACKUP_NEXT).c_str()) != INVALID_FILE_ATTRIBUTES);
}

TEST_F(Install, AFailureHalfWayLeavesEveryFileAsItWas)
{
    New("Tolvaran.exe", "new main");
    New("sys\\Plugins\\a.dll", "new a");
    New("zfolder\\c.dll", "its folder is not installed");  // the install of this one fails
    List();
    std::map<std::string, std::string> before = Snapshot(m_dir.Path());
    InstallResult r = InstallRelease(m_root, nullptr, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.rolledBack);
    EXPECT_NE(r.why.find("zfolder"), std::string::npos) << r.why;
    std::map<std::string, std::string> after = Snapshot(m_dir.Path());
    after.erase("sys\\Plugins\\");  // (folders are compared too; the backup's are gone again)
    before.erase("sys\\Plugins\\");
    EXPECT_TRUE(after == before);
    for (const auto& f : before) {
        SCOPED_TRACE(f.first);
        EXPECT_EQ(after[f.first], f.second);
    }
}

TEST_F(Install, AReleaseThatIsNotTheListedOneMovesNothing)
{
    struct Row {
        const char* why;
        const char* extra;        // a release file outside the list, or null
        bool corrupt;             // a listed file with other bytes
        bool list;                // the digest list is there
    } rows[] = {
        {"a file the list does not name", "sys\\unlisted.dll", false, true},
        {"a file with other bytes", nullptr, true, true},
        {"no digest list", nullptr, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        RemoveUpdateTree((m_dir / "Sys\\UpDate").c_str());
        m_manifest.clear();
        New("Tolvaran.exe", "new main");
        if (r.extra)
            New(r.extra, "smuggled", false);
        if (r.list)
            List();
        if (r.corrupt)
            Write(m_dir / "Sys\\UpDate\\Tolvaran.exe", "new mains");
        std::map<std::string, std::string> before = Snapshot(m_dir.Path());
        InstallResult result = InstallRelease(m_root, nullptr, nullptr);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.rolledBack) << "refused before anything moved";
        EXPECT_TRUE(Snapshot(m_dir.Path()) == before);
    }
}

TEST_F(Install, NothingToInstallSucceeds)
{
    InstallResult r = InstallRelease(m_root, nullptr, nullptr);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.installed, 0);
    EXPECT_EQ(Read(m_dir / "Sys\\LastUpDate\\prev.dll"), "the backup before");
}

TEST(UpdateCommandLine, TheMainWindowAndTheWaitLimit)
{
    struct Row {
        const char* line;
        INT_PTR hw;
        DWORD wait;
    } rows[] = {
        {"hw 1234 ", 1234, 30000}, {"x hw   77", 77, 30000}, {"", 0, 30000}, {"hw", 0, 30000},
        {"hw 5 wait 250", 5, 250}, {"wait 0 hw 9 ", 9, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ((INT_PTR)ReadMainWindow(r.line), r.hw);
        EXPECT_EQ(ReadWaitLimit(r.line, 30000), r.wait);
    }
}
