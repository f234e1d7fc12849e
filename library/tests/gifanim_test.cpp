// The animated image: frames advance on the worker's pace and reach the window through its own
// thread, a zero delay is slowed down, the fill under transparent pixels, and hostile files.
#include "kgifanim.h"
#include "support.h"
#include "wnd_support.h"
#include "zorb.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <set>
#include <string>

using tolvatest::TestDataDir;
using tolvatest::WaitFor;

namespace {

std::string Fixture(const char* name) { return TestDataDir() + name; }

COLORREF FrameColour(KGifAnimation& a, int x, int y)
{
    wndtest::MemBitmap m(64, 64, RGB(1, 2, 3));
    a.Draw(m.dc());
    return m.Pixel(x, y);
}

TEST(GifAnimation, FramesAdvanceOnTheirDelayAndReachTheWindow)
{
    ZorbStartServices();
    wndtest::OwnHost host;
    KGifAnimation anim;
    EXPECT_EQ(anim.SetParam(Fixture("anim3.gif").c_str(), host.hwnd(), 10, 10, 42, 42), 0);
    ASSERT_EQ(anim.Start(), 1);
    EXPECT_EQ(anim.Start(), 0);  // one thread per image
    // Each frame's colour shows in turn, in the frame that Draw copies at the target rectangle.
    std::set<COLORREF> seen;
    ASSERT_TRUE(WaitFor([&] {
        seen.insert(FrameColour(anim, 20, 20));
        return seen.count(RGB(255, 0, 0)) && seen.count(RGB(0, 255, 0)) && seen.count(RGB(0, 0, 255));
    }));
    EXPECT_EQ(anim.GetFrameCount(), 3);
    EXPECT_EQ(anim.GetLastDelay(), 50);
    EXPECT_EQ(FrameColour(anim, 5, 5), RGB(1, 2, 3));  // outside the target rectangle
    // The frames were copied into the window on this thread (the worker only posts).
    ASSERT_TRUE(WaitFor([&] { return anim.GetFramesShown() >= 3; }));
    anim.Stop();
    unsigned long shown = anim.GetFramesShown();
    tolvatest::PumpMessages();
    EXPECT_LE(anim.GetFramesShown(), shown + 1);  // at most the last posted frame after Stop
}

TEST(GifAnimation, ZeroDelayGetsTheMinimumPause)
{
    ZorbStartServices();
    wndtest::OwnHost host;
    KGifAnimation anim;
    anim.SetParam(Fixture("still0.gif").c_str(), host.hwnd(), 0, 0, 16, 16);
    ASSERT_EQ(anim.Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return anim.GetFramesShown() >= 2; }));  // one frame, drawn again
    EXPECT_EQ(anim.GetFrameCount(), 1);
    EXPECT_EQ(anim.GetLastDelay(), KGIF_MIN_DELAY_MS);
    EXPECT_EQ(FrameColour(anim, 8, 8), RGB(0, 255, 0));
}

TEST(GifAnimation, TransparentPixelsShowRedOrTheBackground)
{
    ZorbStartServices();
    wndtest::OwnHost host;
    {
        KGifAnimation anim;
        anim.SetParam(Fixture("clear_edge.gif").c_str(), host.hwnd(), 0, 0, 8, 8);
        ASSERT_EQ(anim.Start(), 1);
        ASSERT_TRUE(WaitFor([&] { return anim.GetFramesShown() >= 1; }));
        EXPECT_EQ(FrameColour(anim, 0, 0), RGB(255, 0, 0));
        EXPECT_EQ(FrameColour(anim, 3, 3), RGB(0, 0, 255));
    }
    KGifAnimation anim;
    anim.SetParam(Fixture("clear_edge.gif").c_str(), host.hwnd(), 0, 0, 8, 8);
    HDC screen = GetDC(nullptr);
    HBITMAP bk = CreateCompatibleBitmap(screen, 8, 8);
    HDC mem = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, bk);
    HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
    RECT all = {0, 0, 8, 8};
    FillRect(mem, &all, green);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(green);
    anim.SetBkBitmap(bk);
    DeleteObject(bk);  // the animation keeps its own copy
    ASSERT_EQ(anim.Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return anim.GetFramesShown() >= 1; }));
    EXPECT_EQ(FrameColour(anim, 0, 0), RGB(0, 128, 0));
    EXPECT_EQ(FrameColour(anim, 3, 3), RGB(0, 0, 255));
}

TEST(GifAnimation, HostileAndMissingFilesAreRefusedBeforeDecoding)
{
    ZorbStartServices();
    wndtest::OwnHost host;
    // hostile_notable.gif: images with no colour table at all (a fuzz finding: the platform's
    // decoder read through the missing table).
    for (const char* name : {"hostile_wrap.gif", "hostile_3gb.gif", "hostile_notable.gif", "no_such_file.gif"}) {
        SCOPED_TRACE(name);
        KGifAnimation anim;
        anim.SetParam(Fixture(name).c_str(), host.hwnd(), 0, 0, 16, 16);
        ASSERT_EQ(anim.Start(), 1);
        ASSERT_TRUE(WaitFor([&] { return anim.Failed(); }));
        EXPECT_EQ(anim.GetFrameCount(), 0);
        EXPECT_EQ(FrameColour(anim, 4, 4), RGB(1, 2, 3));  // nothing to draw
    }
    // A target rectangle beyond the limit is refused too.
    KGifAnimation huge;
    huge.SetParam(Fixture("anim3.gif").c_str(), host.hwnd(), 0, 0, 40000, 40000);
    ASSERT_EQ(huge.Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return huge.Failed(); }));
}

TEST(GifAnimation, PicturesFromMemoryAreReadAsTheirFilesAre)
{
    ZorbStartServices();
    auto bytes = [](const char* name) {
        std::string b;
        FILE* f = fopen(Fixture(name).c_str(), "rb");
        if (f) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                b.append(buf, n);
            fclose(f);
        }
        return b;
    };
    std::string anim = bytes("anim3.gif"), bad = bytes("hostile_notable.gif");
    ASSERT_FALSE(anim.empty());
    ASSERT_FALSE(bad.empty());
    EXPECT_EQ(KGifAnimation::ReadPicture(anim.data(), anim.size(), 16, 16, 4), 3);
    EXPECT_EQ(KGifAnimation::ReadPicture(bad.data(), bad.size(), 16, 16, 4), -1);
    EXPECT_EQ(KGifAnimation::ReadPicture(anim.data(), 0, 16, 16, 4), -1);
    EXPECT_EQ(KGifAnimation::ReadPicture(anim.data(), anim.size(), 40000, 40000, 4), -1);
}

}  // namespace
