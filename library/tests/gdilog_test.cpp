// The handle log: counting of tracked creations and releases, its records and log lines.
#include "DebugLog.h"

#include "logtest.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

using zorbtest::Has;
using zorbtest::LogFolder;

namespace {

// Installs a log as g_DebugLog for one scope and puts the former pointer back at the end. Declare
// it after the log it installs: locals die in reverse order, so the global is restored before that
// log is destroyed.
class UseLog {
public:
    explicit UseLog(DebugLog* log) : old_(g_DebugLog) { g_DebugLog = log; }
    ~UseLog() { g_DebugLog = old_; }

private:
    DebugLog* old_;
};

// Writes an uncompressed 24-bit bitmap with one grey for its pixels, as the test reads back just
// the size. Returns false if the file cannot be opened.
bool WriteBmp(const std::string& path, int w, int h)
{
    BITMAPFILEHEADER fh = {};
    BITMAPINFOHEADER ih = {};
    // Bitmap rows are padded to a multiple of four bytes: a width of 4 gives 12 with no padding, a
    // width of 3 gives 9 rounded up to 12.
    int stride = (w * 3 + 3) & ~3;
    ih.biSize = sizeof(ih);
    ih.biWidth = w;
    ih.biHeight = h;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(ih);
    fh.bfSize = fh.bfOffBits + stride * h;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fwrite(&fh, sizeof(fh), 1, f);
    fwrite(&ih, sizeof(ih), 1, f);
    std::string row(stride, '\x40');
    for (int y = 0; y < h; ++y)
        fwrite(row.data(), 1, stride, f);
    fclose(f);
    return true;
}

TEST(GdiLog, CountsWithLoggingOffAndWritesNothing)
{
    LogFolder logs;
    DebugLog log;
    UseLog use(&log);
    log.StartLog(false, "g.log", 100000);
    HPEN pen = DbgCreatePen(PS_SOLID, 1, RGB(1, 2, 3), DBGPOS);
    HDC dc = DbgCreateCompatibleDC(0, DBGPOS);
    ASSERT_TRUE(pen && dc);
    EXPECT_EQ(log.m_CountLive, 2);
    EXPECT_EQ(log.m_Serial, 2);
    EXPECT_TRUE(DbgDeleteObject(pen, DBGPOS));
    EXPECT_TRUE(DbgDeleteDC(dc, DBGPOS));
    EXPECT_EQ(log.m_CountLive, 0);
    // The serial number counts creations that succeeded and is not lowered by a release, while the
    // live count goes up and down.
    EXPECT_EQ(log.m_Serial, 2);
    EXPECT_EQ(log.GetRecCount(), 0u);
    EXPECT_TRUE(logs.Read("g.log").empty());
}

TEST(GdiLog, NullReleaseAndRefusedCreation)
{
    DebugLog log;
    UseLog use(&log);
    // A null handle fails before it is counted, so the live count stays at 0 and does not drop to
    // -1.
    EXPECT_EQ(DbgDeleteObject(0, DBGPOS), FALSE);
    EXPECT_EQ(DbgReleaseDC(0, 0, DBGPOS), 0);
    EXPECT_EQ(DbgDeleteDC(0, DBGPOS), FALSE);
    EXPECT_EQ(log.m_CountLive, 0);
    // A creation that fails returns null and takes no serial number.
    EXPECT_EQ(DbgCreateFontIndirect(0, DBGPOS), (HFONT)0);
    EXPECT_EQ(DbgLoadBitmap(0, "no such bitmap", DBGPOS), (HBITMAP)0);
    EXPECT_EQ(log.m_Serial, 0);
}

TEST(GdiLog, ImageLoaderTakesOnlyBitmapFiles)
{
    LogFolder logs;
    DebugLog log;
    UseLog use(&log);
    std::string path = logs.Folder() / "pic.bmp";
    ASSERT_TRUE(WriteBmp(path, 4, 3));
    // One row should load; it also proves that the file itself is good, so the other rows fail
    // because of their type or flags.
    struct Row {
        UINT type, flags;
        bool loads;
    } rows[] = {
        {IMAGE_BITMAP, LR_LOADFROMFILE, true},
        {IMAGE_ICON, LR_LOADFROMFILE, false},
        {IMAGE_CURSOR, LR_LOADFROMFILE, false},
        {IMAGE_BITMAP, LR_LOADFROMFILE | LR_CREATEDIBSECTION, false},
        {IMAGE_BITMAP, 0, false},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " flags " << r.flags);
        HANDLE h = DbgLoadImage(0, path.c_str(), r.type, 0, 0, r.flags, DBGPOS);
        EXPECT_EQ(h != 0, r.loads);
        if (h) {
            BITMAP bm;
            GetObjectA(h, sizeof(bm), &bm);
            EXPECT_EQ(bm.bmWidth, 4);
            EXPECT_EQ(bm.bmHeight, 3);
            DbgDeleteObject(h, DBGPOS);
        }
    }
    // Of the five calls one made an object, hence serial 1; its release in the loop brought the
    // live count back to 0.
    EXPECT_EQ(log.m_Serial, 1);
    EXPECT_EQ(log.m_CountLive, 0);
}

TEST(GdiLog, RecordsReportsAndErrorLines)
{
    // Declared outside the inner block, so the folder is still there when the files are read after
    // the log is gone.
    LogFolder logs;
    {
        DebugLog log;
        UseLog use(&log);
        log.StartLog(true, "zorb_gdi.log", 100000);
        auto lines = logs.ReadLines("zorb_gdi.log");
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "---srart debug---");
        int d, mo, y, h, mi, s;
        EXPECT_EQ(sscanf(lines[1].c_str(), "---Report memory %2d-%2d-%2d %2d:%2d:%2d---", &d, &mo, &y, &h, &mi, &s), 6);
        EXPECT_EQ(lines[2], "count : 0");
        EXPECT_EQ(lines[3], "max dbg count:   1024");

        HBRUSH brush = DbgCreateSolidBrush(RGB(9, 9, 9), "..\\src\\Paint.cpp", "void Paint::Fill(HDC)", 17);
        ASSERT_TRUE(brush);
        ASSERT_EQ(log.GetRecCount(), 1u);
        // The record holds the serial number, a tab, the file name without its folder, the
        // function without return type and arguments, and the line: "void Paint::Fill(HDC)"
        // becomes "Paint::Fill".
        EXPECT_STREQ(log.GetRecord(0)->text, "1\tPaint.cpp Paint::Fill 17");
        EXPECT_EQ(log.GetRecord(0)->handle, (void*)brush);
        HDC dc = DbgGetDC(0, "w.cpp", "W::Draw", 3);  // stays live for the last-values file
        ASSERT_TRUE(dc);
        EXPECT_TRUE(DbgDeleteObject(brush, "..\\src\\Paint.cpp", "Paint::Fill", 30));
        EXPECT_EQ(log.GetRecCount(), 1u);

        // A release the system refuses: the count already moved, the error is logged.
        HGDIOBJ bogus = (HGDIOBJ)(UINT_PTR)0x00ABCDE0;
        EXPECT_FALSE(DbgDeleteObject(bogus, "a/b/Bad.cpp", "Bad::Go", 44));
        lines = logs.ReadLines("zorb_gdi.log");
        EXPECT_TRUE(Has(lines, "error Bad.cpp Bad::Go 44"));
        EXPECT_TRUE(Has(lines, "---warning delete address---"));
        EXPECT_TRUE(Has(lines, "2\tBad.cpp Bad::Go 44"));
        EXPECT_EQ(log.m_CountLive, 0);  // the dc (+1) and the refused release (-1)
        // The log is closed while the dc is still recorded, and the dc is then released by the
        // plain system call. Released earlier through the tracked call, it would not give the
        // "count : 1" read below.
        log.EndLog();
        ReleaseDC(0, dc);
    }
    auto lines = logs.ReadLines("zorb_gdi.log");
    EXPECT_TRUE(Has(lines, "---last values---"));
    EXPECT_EQ(lines.back(), "---end debug---");
    auto last = logs.ReadLines("lastgdi.log");
    ASSERT_GE(last.size(), 2u);
    // A prefix test; the rest of the line is left open.
    EXPECT_EQ(last[0].rfind("---zorb_gdi.log ", 0), 0u) << last[0];
    EXPECT_EQ(last[1], "count : 1");
}

TEST(GdiLog, RecordArrayGrowsByTen)
{
    LogFolder logs;
    DebugLog log;
    log.StartLog(true, "g.log", 100000);
    // The addresses of these elements serve as 1025 distinct, non-null handles.
    static int handles[1025];
    for (int i = 0; i < 1024; ++i)
        log.AddDbgInfo(&handles[i], 0, "h");
    EXPECT_EQ(log.GetRecMax(), 1024u);
    // The first 1024 records fit without growth. The next one raises the limit to 1034 and leaves
    // a line naming the method in the log.
    EXPECT_FALSE(Has(logs.ReadLines("g.log"), "DebugLog::AddDbgInfo"));
    log.AddDbgInfo(&handles[1024], 0, "h");
    EXPECT_EQ(log.GetRecMax(), 1034u);
    EXPECT_EQ(log.GetRecCount(), 1025u);
    EXPECT_TRUE(Has(logs.ReadLines("g.log"), "DebugLog::AddDbgInfo"));
}

}  // namespace
