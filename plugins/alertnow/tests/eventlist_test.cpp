/*
 * Tests the event list window over a real event store: row order, bans, owner drawing, the fonts
 * made from event flags, and the position an event centres on. An event is stored first and then
 * offered to the window, which may refuse it a row. Rows are tied to the store by record id and
 * look their event up when drawn, so a row can outlive its event. Drawing is checked by sending
 * the draw message with a memory bitmap in place of the screen.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EventList.h"
#include "memorypicture.h"
#include "packedtime.h"
#include "support.h"

namespace {

class EventListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        bans = std::string(dir) + "tolva_list_bans.fbn";
        ini = std::string(dir) + "tolva_paramctrl.ini";
        DeleteFileA(bans.c_str());
        DeleteFileA(ini.c_str());
        wnd.reset(new CurEventMainWnd(store, bans.c_str(), ini.c_str()));
        RECT r = {0, 0, 600, 300};
        ASSERT_TRUE(wnd->Create(GetModuleHandleA(0), 0, WS_POPUP, r, 4501, 0));
    }
    void TearDown() override
    {
        if (wnd->m_hWnd)
            DestroyWindow(wnd->m_hWnd);
        wnd.reset();
        DeleteFileA(bans.c_str());
    }
    // Stores an event and offers it to the window, returning its id, or 0 if the store refused it.
    // The second serves as the event's value too, and all other parts of the time are fixed, so it
    // alone decides the order.
    UINT32 Add(int number, int second, BYTE fontFlags = 0, COLORREF text = 0, COLORREF back = 0)
    {
        CurEventExt ext = {};
        ext.fontFlags = fontFlags;
        ext.textColor = (INT32)text;
        ext.backColor = (INT32)back;
        CurEventArgs a = {TimeFun::PackTime(2024, 5, 1, 10, 0, second), "truck", number, "Дверь", second, 0,
                          "открыта", 0, back};
        // The store stays locked from the insertion until the row is added, since the returned
        // pointer refers to a record the store owns.
        CurSensorEvent::Guard g(store);
        const CurEventRecord* r = store.AddEvent(a, ext);
        if (!r)
            return 0;
        CurEventRecord copy = *r;
        wnd->AddEventRow(copy);
        return copy.id;
    }
    // The row drawn into a memory bitmap; the colour at (x, y) of the row.
    COLORREF DrawnPixel(int row, int x, int y, int* inkPixels = nullptr)
    {
        tolvatest::MemoryPicture picture(600, 40);
        HDC mem = picture.dc();
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_LISTVIEW;
        dis.CtlID = EVLIST_ID;
        dis.itemID = row;
        dis.hwndItem = wnd->List().m_hWnd;
        dis.hDC = mem;
        dis.rcItem = RECT{0, 0, 600, 20};
        // Owner-draw requests go to the parent of the list, so the message is sent to the main
        // window and not to the list.
        SendMessageA(wnd->m_hWnd, WM_DRAWITEM, EVLIST_ID, (LPARAM)&dis);
        COLORREF c = GetPixel(mem, x, y);
        if (inkPixels) {
            *inkPixels = 0;
            // This corner lies right of the counted area and shows the row's background. Each
            // pixel in the left 200 columns that differs from it counts as ink.
            COLORREF bk = GetPixel(mem, 598, 2);
            for (int py = 0; py < 20; ++py)
                for (int px = 0; px < 200; ++px)
                    *inkPixels += GetPixel(mem, px, py) != bk;
        }
        return c;
    }

    CurSensorEvent store;
    std::unique_ptr<CurEventMainWnd> wnd;
    std::string bans, ini;
};

TEST_F(EventListTest, RowsStayNewestFirstWhateverTheArrivalOrder)
{
    // Declarators are evaluated from left to right, so the ids follow the order a, b, c, d. The
    // seconds 10, 30, 20, 30 must then give the rows d, b, c, a.
    UINT32 a = Add(1, 10), b = Add(2, 30), c = Add(3, 20), d = Add(4, 30);
    ASSERT_EQ(wnd->RowCount(), 4);
    EXPECT_EQ(wnd->RowId(0), d);  // equal times: the later arrival on top
    EXPECT_EQ(wnd->RowId(1), b);
    EXPECT_EQ(wnd->RowId(2), c);
    EXPECT_EQ(wnd->RowId(3), a);
    EXPECT_EQ(ListView_GetItemCount(wnd->List().m_hWnd), 4);
    char text[64];
    // Column 3 holds the device number, and the top row is d, from device 4.
    ASSERT_TRUE(wnd->CellText(0, 3, text, sizeof text));
    EXPECT_STREQ(text, "4");
    wnd->DeleteEventRow(b);
    EXPECT_EQ(wnd->RowCount(), 3);
    EXPECT_EQ(ListView_GetItemCount(wnd->List().m_hWnd), 3);
}

TEST_F(EventListTest, ABannedEventGetsNoRowButStaysStored)
{
    // Only the sensor and the number are filled in, so the ban covers each event of that sensor on
    // device 7, and the different letter case does not matter.
    wnd->Bans().Add(MakeBan("7", "ДВЕРЬ", "", "", ""));
    Add(7, 1);
    Add(8, 2);
    EXPECT_EQ(store.Count(), 2u);
    ASSERT_EQ(wnd->RowCount(), 1);
    char text[64];
    wnd->CellText(0, 3, text, sizeof text);
    EXPECT_STREQ(text, "8");
}

TEST_F(EventListTest, RowsDrawInTheirEventsColoursAndFont)
{
    Add(1, 1, 0, RGB(0, 0, 0), RGB(255, 0, 0));         // red background
    Add(2, 2, 0, RGB(0, 0, 0), 0);                      // no background: the list's own
    // The low three bits are the style and the size sits above them: 1 | (2 << 3) is 17, bold at
    // size 2.
    Add(3, 3, 1 | (2 << 3), RGB(0, 0, 0), RGB(0, 0, 255));  // bold and large on blue
    Add(4, 4, 0, RGB(0, 0, 0), RGB(0, 0, 255));         // plain on blue
    // Rows top first: 4, 3, 2, 1.
    EXPECT_EQ(DrawnPixel(3, 598, 2), RGB(255, 0, 0));
    EXPECT_EQ(DrawnPixel(2, 598, 2), wnd->List().m_crBkgr);
    int boldInk = 0, plainInk = 0;
    EXPECT_EQ(DrawnPixel(1, 598, 2, &boldInk), RGB(0, 0, 255));
    EXPECT_EQ(DrawnPixel(0, 598, 2, &plainInk), RGB(0, 0, 255));
    EXPECT_GT(boldInk, plainInk);  // the bold, large font covers more of the row
    // A row whose event left the store draws plainly.
    {
        CurSensorEvent::Guard g(store);
        // Only the store is changed and the window is not told, so the row stays in the list with
        // an id that no longer finds a record.
        store.DeleteLast();  // the event of device 1
    }
    EXPECT_EQ(DrawnPixel(3, 598, 2), wnd->List().m_crBkgr);
}

TEST(EventFont, FlagsMakeTheFont)
{
    HFONT base = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    LOGFONTA lb;
    GetObjectA(base, sizeof lb, &lb);
    // Without a style and at size 1 the base font would do as it is, so no font is made and null
    // comes back.
    EXPECT_EQ(MakeEventFont(base, 0, 1), nullptr);
    HFONT large = MakeEventFont(base, 0, 2);
    ASSERT_NE(large, nullptr);
    LOGFONTA lf;
    GetObjectA(large, sizeof lf, &lf);
    EXPECT_EQ(lf.lfWidth, lb.lfWidth * 2);
    // The cast cuts towards zero: a height of -11 gives -13.2 and so -13.
    EXPECT_EQ(lf.lfHeight, (LONG)(lb.lfHeight * 1.2));
    EXPECT_EQ(lf.lfWeight, lb.lfWeight);
    // Each font made belongs to the caller, who deletes it; the stock base font is left alone.
    DeleteObject(large);
    // 7 sets all three style bits: 1 bold, 2 italic and 4 underline.
    HFONT bold = MakeEventFont(base, 7, 1);
    GetObjectA(bold, sizeof lf, &lf);
    EXPECT_EQ(lf.lfWeight, 800);
    EXPECT_TRUE(lf.lfItalic && lf.lfUnderline);
    DeleteObject(bold);
}

}  // namespace

namespace {

TEST(EventFocus, NoOnlineEntryMeansNoCentring)
{
    // The current and the last valid latitude differ, 55.7 against 55.1, so the result tells which
    // point was taken. Fix 1 takes the current one and fix 3 the last valid one.
    struct Row {
        const char* what;
        bool entry;
        BYTE fix;
        float curLat, validLat;
        bool centres;
        float lat;
    } rows[] = {
        {"no entry", false, 0, 0, 0, false, 0},
        {"an entry without a position", true, 1, 0, 0, false, 0},
        {"a valid current fix", true, 1, 55.7f, 55.1f, true, 55.7f},
        {"no current fix: the last valid point", true, 3, 55.7f, 55.1f, true, 55.1f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The record starts zeroed, and the row without an entry leaves it so: number 0 and an
        // empty name.
        CurEventRecord rec = {};
        if (r.entry) {
            rec.entry.number = 12;
            strcpy(rec.entry.name, "bus");
            rec.entry.cur.fix = r.fix;
            rec.entry.cur.lat = r.curLat;
            // A zero latitude brings a zero longitude with it, which makes the whole position
            // count as absent even though the fix is 1.
            rec.entry.cur.lon = r.curLat ? 37.5f : 0;
            rec.entry.valid.lat = r.validLat;
            rec.entry.valid.lon = r.validLat ? 37.6f : 0;
        }
        float lat = -1, lon = -1;
        EXPECT_EQ(EventPosition(rec, &lat, &lon), r.centres);
        if (r.centres)
            EXPECT_FLOAT_EQ(lat, r.lat);
    }
}

}  // namespace
