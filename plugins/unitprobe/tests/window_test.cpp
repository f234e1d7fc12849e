// The analysis window: a row per track with its texts, no second row for a track, the rows
// removed one message per track, the statistics command, and the options page on message 250.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "probetest.h"

using probetest::MakeTrack;
using probetest::Sent;
using probetest::Started;

namespace {

// Drives the analysis window through real window messages and checks the list cells and the
// messages recorded by Sent. WithWindow gives the plug-in a host window that is never shown;
// GetWin() then makes the plug-in's window, and Add() hands tracks over as the host would. Where a
// test needs the host to react, it installs an answer function in Sent, which runs inside the
// plug-in's own send call. New tracks go to the top of the list, so row numbers run against the
// order of adding.
struct WithWindow : Started {
    WithWindow()
    {
        host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 600, 400, 0, 0, 0, 0);
        probe->SetMain(host);
    }
    // Runs before the destructor of Started, so the plug-in is destroyed while its host window
    // still exists. The second reset in the base then finds nothing to delete.
    ~WithWindow()
    {
        probe.reset();
        DestroyWindow(host);
    }
    std::string Cell(int row, int column) { return tolvatest::ListCell(probe->Window().list.m_hWnd, row, column); }
    HWND host;
};

// Points 30 seconds apart, starting `first` seconds after 08:00:00. Line(5) ends at 120 seconds,
// 08:02:00, and Line(5, 600) starts at 08:10:00.
std::vector<probetest::Point> Line(int points, int first = 0)
{
    std::vector<probetest::Point> v;
    for (int i = 0; i < points; ++i)
        v.push_back({55.75f, 37.52f + 0.002f * i, first + 30 * i, 30, 1});
    return v;
}

TEST(ProbeWindow, RowsOfTheTracksWithTheirTexts)
{
    WithWindow w;
    // The device's user comes from the history plug-in's record.
    Sent::Get().Answer([](const PluginMsg& m) {
        // Only device 7 gets a user name. For device 12 the answer is 0, and its last column falls
        // back to name and padded number, "car_000012".
        if (m.msg != PM_GETONDRELDEV || !m.data || m.number != 7)
            return 0;
        OndrelDev* rec = (OndrelDev*)m.data;
        EXPECT_EQ(ONDRELDEV_SIZE, rec->size);
        EXPECT_EQ(10u, m.len);
        EXPECT_EQ(1u, m.flags & 0xFF);
        strcpy(rec->username, "Иванов");
        return 1;
    });
    // Added before GetWin() is called, so the window has to pick up tracks that are already in the
    // list.
    AdvMarshrut* before = w.Add(MakeTrack("bus", 7, Line(5)));
    HWND win = w.probe->GetWin();
    ASSERT_TRUE(win);
    EXPECT_EQ("Анализируемые объекты", tolvatest::WindowCaption(win));
    EXPECT_EQ(3, SendMessageA(win, PLUGWND_DOCKPLACE, 0, 0));
    ASSERT_EQ(1, w.probe->Window().list.GetCountItems());   // the track from before the window
    AdvMarshrut* after = w.Add(MakeTrack("car", 12, Line(5, 600)));
    ASSERT_TRUE(before && after);
    ASSERT_EQ(2, w.probe->Window().list.GetCountItems());
    // The newest at the top.
    EXPECT_EQ("car", w.Cell(0, 0));
    EXPECT_EQ("12", w.Cell(0, 1));
    EXPECT_EQ("car_000012", w.Cell(0, 4));
    EXPECT_EQ("bus", w.Cell(1, 0));
    EXPECT_EQ("Иванов", w.Cell(1, 4));
    // Column 2 shows the end of the track and column 3 its start.
    EXPECT_EQ("2026-12-02 08:02:00", w.Cell(1, 2));
    EXPECT_EQ("2026-12-02 08:00:00", w.Cell(1, 3));
    // A track that has a row already: the list stays.
    w.probe->Window().AddRow(after, true);
    EXPECT_EQ(2, w.probe->Window().list.GetCountItems());
    EXPECT_FALSE(w.probe->Window().IsSelected(after));
}

TEST(ProbeWindow, RemovingSelectedRowsSendsOneMessagePerTrack)
{
    WithWindow w;
    ASSERT_TRUE(w.probe->GetWin());
    std::vector<AdvMarshrut*> tracks;
    for (int i = 0; i < 4; ++i)
        tracks.push_back(w.Add(MakeTrack("bus", i, Line(5))));
    // Rows (newest first): 3, 2, 1, 0; select the tracks 3, 1 and 0.
    HWND list = w.probe->Window().list.m_hWnd;
    // Rows 0, 2 and 3 hold the tracks 3, 1 and 0, since row and track number add up to 3.
    for (int row : {0, 2, 3})
        ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
    // The messages go to the host, which hands them back to the plug-in as the host does.
    Sent::Get().Clear();
    UnitProbe* p = w.probe.get();
    // Installed after Clear(), which would drop it. Sent releases its lock before it calls the
    // answer, so RemoveTrack can send messages of its own without a deadlock.
    Sent::Get().Answer([p](const PluginMsg& m) {
        if (m.msg == PM_REFRESHROUTEWNDS)
            p->RemoveTrack(m);
        return 0;
    });
    SendMessageA(list, WM_COMMAND, PROBE_CMD_REMOVE, 0);
    auto removed = Sent::Get().Of(PM_REFRESHROUTEWNDS);
    ASSERT_EQ(3u, removed.size());
    // The messages follow the rows from top to bottom. The removed tracks may be deleted by now,
    // so they are compared as addresses and not read.
    EXPECT_EQ((UINT_PTR)tracks[3], removed[0].data);
    EXPECT_EQ((UINT_PTR)tracks[1], removed[1].data);
    EXPECT_EQ((UINT_PTR)tracks[0], removed[2].data);
    ASSERT_EQ(1, w.probe->Window().list.GetCountItems());
    EXPECT_EQ("bus", w.Cell(0, 0));
    EXPECT_EQ("2", w.Cell(0, 1));
    ASSERT_EQ(1, w.probe->Tracks().Count());
    EXPECT_EQ(tracks[2], w.probe->Tracks().Entry(0)->track);
}

TEST(ProbeWindow, StatisticsOfTheSelectedTracksAndActivation)
{
    WithWindow w;
    ASSERT_TRUE(w.probe->GetWin());
    AdvMarshrut* a = w.Add(MakeTrack("a", 1, probetest::DriveWithStop()));
    AdvMarshrut* b = w.Add(MakeTrack("b", 2, probetest::DriveWithStop()));
    HWND list = w.probe->Window().list.m_hWnd;
    // Index -1 applies the state to every row.
    ListView_SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
    std::vector<UINT_PTR> handed;
    Sent::Get().Answer([&](const PluginMsg& m) {
        // The message carries an array of len track pointers. They are copied here, during the
        // call, because Sent keeps only the message and not the array behind it.
        if (m.msg == PM_REPEARFUELCHANGED)
            for (UINT32 i = 0; i < m.len; ++i)
                handed.push_back(((UINT_PTR*)m.data)[i]);
        return 0;
    });
    SendMessageA(list, WM_COMMAND, PROBE_CMD_STAT, 0);
    // In row order, each after its own statistics were made.
    ASSERT_EQ(2u, handed.size());
    EXPECT_EQ((UINT_PTR)b, handed[0]);
    EXPECT_EQ((UINT_PTR)a, handed[1]);
    EXPECT_EQ(0, a->busy);
    EXPECT_EQ(0, b->busy);
    // Activating a row highlights its track.
    Sent::Get().Clear();
    // Built by hand as the list control would send it to its parent. Row 1 is track "a", because
    // "b" was added later and stands above it.
    NMITEMACTIVATE act = {};
    act.hdr.hwndFrom = list;
    act.hdr.idFrom = PROBE_LIST_ID;
    act.hdr.code = LVN_ITEMACTIVATE;
    act.iItem = 1;
    SendMessageA(w.probe->Window().m_hWnd, WM_NOTIFY, PROBE_LIST_ID, (LPARAM)&act);
    auto updated = Sent::Get().Of(PM_ROUTEUPDATED);
    ASSERT_EQ(1u, updated.size());
    EXPECT_EQ((UINT_PTR)a, updated[0].data);
    EXPECT_STREQ("a", updated[0].name);
    EXPECT_EQ(1u, updated[0].number);
}

TEST(ProbeWindow, AutoOpenSelectsTheNewTrackAndOpensItsStatistics)
{
    WithWindow w;
    w.probe->Options().autoOpen = 1;
    ASSERT_TRUE(w.probe->GetWin());
    w.Add(MakeTrack("a", 1, Line(5)));
    AdvMarshrut* b = w.Add(MakeTrack("b", 2, Line(5)));
    EXPECT_TRUE(w.probe->Window().IsSelected(b));
    // Entry(0) is the first track: selecting the second must also take the selection away from it.
    EXPECT_FALSE(w.probe->Window().IsSelected(w.probe->Tracks().Entry(0)->track));
    auto updated = Sent::Get().Of(PM_ROUTEUPDATED);
    ASSERT_EQ(2u, updated.size());
    EXPECT_EQ((UINT_PTR)b, updated[1].data);
    // The statistics are reported only after they are made in the background, so this waits, while
    // the two update messages above are expected at once.
    EXPECT_TRUE(tolvatest::WaitFor([] { return Sent::Get().Of(PM_REPEARFUELCHANGED).size() >= 2; }));
}

TEST(ProbeWindow, OptionsPageUnderInformationWindows)
{
    WithWindow w;
    ASSERT_TRUE(w.probe->GetWin());
    // Records what the plug-in passes to AddPage. Null texts are stored as empty strings, since a
    // std::string cannot be built from null.
    struct Pages : Interface {
        void AddPage(const char* group, const char* title, HWND page, void*) override
        {
            groups.push_back(group ? group : "");
            titles.push_back(title ? title : "");
            pages.push_back(page);
        }
        std::vector<std::string> groups, titles;
        std::vector<HWND> pages;
    } tree;
    // A null tree is answered with 0; the single page counted below shows that only the second
    // call added one.
    EXPECT_EQ(0, w.probe->AddOptionsPage(nullptr));
    w.probe->AddOptionsPage(&tree);
    ASSERT_EQ(1u, tree.pages.size());
    EXPECT_EQ("Информационные окна", tree.groups[0]);
    EXPECT_EQ("Анализируемые объекты", tree.titles[0]);
    EXPECT_TRUE(IsWindow(tree.pages[0]));
    EXPECT_EQ(w.probe->Window().m_hWnd, GetParent(tree.pages[0]));
}

}  // namespace
