#include "layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "layout_standins.h"
#include "support.h"

namespace {

using standin::Doc;
using standin::Frame;

std::vector<std::string> Sections(const std::string& ini)
{
    std::vector<char> buf(65500);
    DWORD n = GetPrivateProfileSectionNamesA(buf.data(), (DWORD)buf.size(), ini.c_str());
    std::vector<std::string> out;
    for (const char* p = buf.data(); p < buf.data() + n && *p; p += strlen(p) + 1)
        out.push_back(p);
    return out;
}

std::string Raw(const std::string& ini, const char* sec, const char* key)
{
    char buf[1024];
    GetPrivateProfileStringA(sec, key, "<missing>", buf, sizeof(buf), ini.c_str());
    return buf;
}

RECT Rc(int l, int t, int r, int b)
{
    RECT rc = {l, t, r, b};
    return rc;
}

struct LayoutFile : ::testing::Test {
    tolvatest::ProgramFolder folder;
    std::string ini = folder / "winopen.ini";
    std::string copy = folder / "winopen_t.ini";

    // A frame with a map, a tracking map without map, route information docked right, sensor
    // graphs docked below (active), a plug-in window docked left, a route list without a window
    // and a route window that was closed.
    void Populate(Frame& f)
    {
        Doc* map = f.Open(1, Rc(10, 20, 310, 220));
        map->mapFile = "C:\\maps\\city.kmp";
        map->pos = 2;
        f.Open(3, Rc(0, 0, 200, 100));
        Doc* info = f.Open(5, Rc(5, 5, 105, 305));
        info->panel = 1;
        info->pos = 1;
        info->dockIndex = 2;
        f.reg.Create(2);
        Doc* closed = f.Open(5, Rc(0, 0, 50, 50));
        DestroyWindow(closed->m_hWnd);
        Doc* graf = f.Open(6, Rc(0, 300, 600, 450));
        graf->panel = 3;
        graf->pos = 3;
        graf->dockIndex = 1;
        f.active = graf->m_hWnd;
        Doc* plugin = f.Open(7, Rc(0, 0, 180, 400));
        plugin->pluginFile = "C:\\prog\\sys\\Plugins\\livewatch.dll";
        plugin->panel = 2;
        plugin->pos = 0;
    }
};

TEST_F(LayoutFile, SaveWritesOneSectionPerOpenWindow)
{
    Frame f;
    Populate(f);
    ASSERT_TRUE(SaveLayout(&f, ini.c_str()));
    std::vector<std::string> secs = Sections(ini);
    std::vector<std::string> want = {"MainFram", "W0", "W1", "W2", "W3", "W4", "Spm"};
    EXPECT_EQ(want, secs);
    struct Row {
        const char* sec;
        const char* key;
        const char* value;
    } rows[] = {
        {"MainFram", "acv", "3"},  // the graph window is the fourth saved
        {"W0", "T", "1"},  {"W0", "Ps", "2"}, {"W0", "Pr", "0"}, {"W0", "PosP", "0"},
        {"W0", "Map", "C:\\maps\\city.kmp"}, {"W0", "PluginFile", "<missing>"},
        {"W1", "T", "3"},  {"W1", "Map", "<missing>"},
        {"W2", "T", "5"},  {"W2", "Ps", "1"}, {"W2", "Pr", "1"}, {"W2", "PosP", "2"},
        {"W3", "T", "6"},  {"W3", "Ps", "3"}, {"W3", "Pr", "3"}, {"W3", "PosP", "1"},
        {"W4", "T", "7"},  {"W4", "Pr", "2"}, {"W4", "Map", "<missing>"},
        {"W4", "PluginFile", "C:\\prog\\sys\\Plugins\\livewatch.dll"},
        {"Spm", "pos", "250"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.sec) + " " + r.key);
        EXPECT_EQ(r.value, Raw(ini, r.sec, r.key));
    }
    WINDOWPLACEMENT wp;
    EXPECT_TRUE(GetPrivateProfileStructA("MainFram", "pos", &wp, 44, ini.c_str()));
    ASSERT_TRUE(GetPrivateProfileStructA("W0", "Pos", &wp, 44, ini.c_str()));
    EXPECT_EQ(10, wp.rcNormalPosition.left);
    EXPECT_EQ(220, wp.rcNormalPosition.bottom);
    // no temporary file is left; the first save has no earlier layout to keep
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder / "winopen_n.ini").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(copy.c_str()));
}

TEST_F(LayoutFile, RestoreThroughTheFrame)
{
    {
        Frame f;
        Populate(f);
        ASSERT_TRUE(SaveLayout(&f, ini.c_str()));
    }
    EXPECT_EQ(0, Doc::live);
    Frame g;
    ASSERT_EQ(5, LoadPositions(&g, ini.c_str()));
    ASSERT_EQ(5u, g.reg.GetCount());
    const int kinds[] = {1, 3, 5, 6, 7};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kinds[i], g.reg.GetKind(i));
        ASSERT_TRUE(g.reg.GetWnd(i));
        // shown (the frame itself is not, in a test)
        EXPECT_TRUE(GetWindowLongPtrA(g.reg.GetWnd(i)->m_hWnd, GWL_STYLE) & WS_VISIBLE);
    }
    Doc* map = static_cast<Doc*>(g.reg.GetWnd(0));
    Doc* mapcur = static_cast<Doc*>(g.reg.GetWnd(1));
    Doc* info = static_cast<Doc*>(g.reg.GetWnd(2));
    Doc* graf = static_cast<Doc*>(g.reg.GetWnd(3));
    Doc* plugin = static_cast<Doc*>(g.reg.GetWnd(4));
    EXPECT_EQ("C:\\maps\\city.kmp", map->mapFile);
    EXPECT_EQ("0", mapcur->mapFile);  // no map: the default, which loads nothing
    EXPECT_EQ("C:\\prog\\sys\\Plugins\\livewatch.dll", plugin->pluginFile);
    WINDOWPLACEMENT wp = {sizeof(wp)};
    GetWindowPlacement(map->m_hWnd, &wp);
    EXPECT_EQ(10, wp.rcNormalPosition.left);
    EXPECT_EQ(20, wp.rcNormalPosition.top);
    EXPECT_EQ(310, wp.rcNormalPosition.right);
    // windows of the tabbed client keep their place and get no position inside a panel
    EXPECT_EQ(g.client.hwnd, GetParent(map->m_hWnd));
    EXPECT_EQ(-1, map->childSetPos);
    EXPECT_EQ(-1, mapcur->childSetPos);
    // docked windows: right and left to the side splitter, bottom to the lower one
    EXPECT_EQ(g.side.hwnd, GetParent(info->m_hWnd));
    EXPECT_EQ(g.lower.hwnd, GetParent(graf->m_hWnd));
    EXPECT_EQ(g.side.hwnd, GetParent(plugin->m_hWnd));
    EXPECT_EQ(1, info->childSetPos);
    EXPECT_EQ(3, graf->childSetPos);
    EXPECT_EQ(0, plugin->childSetPos);
    std::vector<std::string> docks;
    for (const std::string& c : g.calls)
        if (c.rfind("dock", 0) == 0)
            docks.push_back(c);
    std::vector<std::string> wantDocks = {"dock side 3", "dock lower 1", "dock side 1"};
    EXPECT_EQ(wantDocks, docks);
    // the tabbed client heard that each docked window left it
    std::vector<WPARAM> left;
    for (auto& m : g.client.got)
        if (m.first == KWM_CHILDCLOSED)
            left.push_back(m.second);
    std::vector<WPARAM> wantLeft = {(WPARAM)info->m_hWnd, (WPARAM)graf->m_hWnd,
                                    (WPARAM)plugin->m_hWnd};
    EXPECT_EQ(wantLeft, left);
    EXPECT_EQ(2, info->setDockIndex);
    EXPECT_EQ(1, graf->setDockIndex);
    EXPECT_EQ("250", g.splitterLoaded);
    EXPECT_EQ(3, g.activated);
    EXPECT_EQ("activate 3", g.calls.back());

    // saving the restored layout gives the same file
    std::string first = folder.Read("winopen.ini");
    g.active = graf->m_hWnd;
    ASSERT_TRUE(SaveLayout(&g, ini.c_str()));
    EXPECT_EQ(Sections(copy), Sections(ini));
    EXPECT_EQ(first, folder.Read("winopen_t.ini"));
}

TEST_F(LayoutFile, FallsBackToTheKeptCopy)
{
    {
        Frame f;
        Populate(f);
        ASSERT_TRUE(SaveLayout(&f, ini.c_str()));
        ASSERT_TRUE(SaveLayout(&f, ini.c_str()));
    }
    // the layout file is gone (a crash between two steps of an older save, a user's mistake)
    ASSERT_TRUE(DeleteFileA(ini.c_str()));
    WINDOWPLACEMENT wp;
    EXPECT_TRUE(ReadFramePlacement(ini.c_str(), &wp));
    EXPECT_EQ(sizeof(wp), wp.length);
    Frame g;
    EXPECT_EQ(5, LoadPositions(&g, ini.c_str()));
    // a file without the frame's section is no layout either
    WritePrivateProfileStringA("Other", "x", "1", ini.c_str());
    Frame h;
    EXPECT_EQ(5, LoadPositions(&h, ini.c_str()));
}

TEST_F(LayoutFile, NoLayoutRestoresNothing)
{
    Frame g;
    WINDOWPLACEMENT wp;
    EXPECT_FALSE(ReadFramePlacement(ini.c_str(), &wp));
    EXPECT_EQ(-1, LoadPositions(&g, ini.c_str()));
    EXPECT_EQ(0u, g.reg.GetCount());
    EXPECT_EQ(-1, g.activated);
}

TEST_F(LayoutFile, AFileWithWindowsButNoFrameSectionIsRestored)
{
    WritePrivateProfileStringA("W0", "T", "7", ini.c_str());
    WritePrivateProfileStringA("W0", "PluginFile", "x.dll", ini.c_str());
    Frame g;
    EXPECT_EQ(1, LoadPositions(&g, ini.c_str()));
    EXPECT_EQ(0, g.activated) << "no \"acv\": the first window";
}

TEST_F(LayoutFile, AFailedSaveKeepsTheOldLayout)
{
    Frame f;
    Populate(f);
    ASSERT_TRUE(SaveLayout(&f, ini.c_str()));
    std::string before = folder.Read("winopen.ini");
    // the temporary file cannot be made: a folder of that name is in the way
    ASSERT_TRUE(CreateDirectoryA((folder / "winopen_n.ini").c_str(), NULL));
    f.active = NULL;
    EXPECT_FALSE(SaveLayout(&f, ini.c_str()));
    EXPECT_EQ(before, folder.Read("winopen.ini"));
    RemoveDirectoryA((folder / "winopen_n.ini").c_str());
}

TEST_F(LayoutFile, HandWrittenFileKeepsEachWindowsOwnValues)
{
    // A record without a window before the others, unknown kinds and a section that is no
    // window: each restored window still gets the values of its own section.
    const char* text =
        "[MainFram]\r\nacv=3\r\n"
        "[W0]\r\nT=2\r\nPosP=7\r\n"
        "[W1]\r\nT=5\r\nPr=1\r\nPs=2\r\nPosP=4\r\n"
        "[W2]\r\nT=4\r\n"
        "[Wx]\r\nT=5\r\n"
        "[W3]\r\nT=6\r\nPr=0\r\nPs=5\r\nPosP=1\r\n"
        "[W4]\r\nT=8\r\n";
    ASSERT_TRUE(folder.Write("winopen.ini", text));
    Frame g;
    ASSERT_EQ(2, LoadPositions(&g, ini.c_str()));
    Doc* info = static_cast<Doc*>(g.reg.GetWnd(0));
    Doc* graf = static_cast<Doc*>(g.reg.GetWnd(1));
    EXPECT_EQ(5, info->kind);
    EXPECT_EQ(4, info->setDockIndex);
    EXPECT_EQ(2, info->childSetPos);
    EXPECT_EQ(6, graf->kind);
    EXPECT_EQ(1, graf->setDockIndex);
    EXPECT_EQ(-1, graf->childSetPos);  // Pr 0: Ps is not applied
    EXPECT_EQ(1, g.activated);         // W3 is now record 1
}

}  // namespace
