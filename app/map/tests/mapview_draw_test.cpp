/*
 * Draws small maps for real and judges the result by reading pixels back. SquareView writes a map
 * set to a test folder, loads it and binds it to a host window; a test then changes the view,
 * calls ReDraw and looks at the picture that GetMapHdcMem(0) returns. MapPointInScreen answers for
 * the last drawing, so it is called after ReDraw. Hooks on the host windows catch the presentation
 * message, which lets a test act in the middle of a drawing.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "ReserveMemory.h"
#include "drawtest.h"
#include "maptest.h"
#include "megamap.h"

using namespace drawtest;
using maptest::HostWnd;
using maptest::PixelAt;

namespace {

const COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

// A 1000 x 1000 map with one blue square, shown whole in a 200 x 200 view.
struct SquareView {
    SquareView() : host(200, 200) {
        KmpWriter w = maptest::SquareSet();
        int l = w.AddLayer(100, 13, 0, 255, 1, 16);
        w.layers[l].hasStyle = true;
        w.layers[l].style = Range(255, 0, {Fill(kBlue), Pen(5, 1, 0)});
        w.AddObject(l, MapFixture::Box(100, 100, 600, 600));
        main = dir / "main.kmp";
        // LoadMap gives 0 for success and is skipped when Save fails; either failure leaves ok
        // false and no window bound, so tests assert ok first.
        ok = w.Save(main.c_str()) && map.LoadMap(main.c_str(), nullptr) == 0;
        if (ok) {
            map.SetWindow(host.hwnd, nullptr);
            map.ShowAll();
        }
    }
    // Members are destroyed in reverse order: the map goes before the window it is bound to, and
    // the folder holding main.kmp goes last.
    tolvatest::ProgramFolder dir;
    std::string main;
    HostWnd host;
    MegaMap map;
    bool ok = false;
};

TEST(MapViewDrawing, AdditionalLayersAreDrawnAboveAtTheirOwnLevel) {
    SquareView v;
    ASSERT_TRUE(v.ok);
    // The additional set: a red square over part of the blue one, drawn only while the visible
    // part of the map's width gives a level of at most 200 (the main level is far higher).
    KmpWriter w = maptest::SquareSet();
    int l = w.AddLayer(10000, 13, 0, 200, 1, 16);
    w.layers[l].hasStyle = true;
    w.layers[l].style = Range(255, 0, {Fill(kRed), Pen(5, 1, 0)});
    w.AddObject(l, MapFixture::Box(300, 300, 500, 500));
    std::string extra = v.dir / "extra.kmp";
    ASSERT_TRUE(w.Save(extra.c_str()));
    NEW_OBJ(v.map.DopLayer, MapLayers);
    ASSERT_EQ(0, v.map.DopLayer->LoadMapKmp(extra.c_str(), nullptr));

    ASSERT_TRUE(v.map.ReDraw());
    const _MemHDCMap* own = v.map.GetMapHdcMem(0);
    int px[2];
    // (400, 400) lies in both squares, (200, 200) only in the blue one.
    SPOINT mid = MakeSPoint(400, 400), blue = MakeSPoint(200, 200);
    ASSERT_TRUE(v.map.MapPointInScreen(px, &blue));
    EXPECT_EQ(kBlue, PixelAt(own, px[0], px[1]));
    ASSERT_TRUE(v.map.MapPointInScreen(px, &mid));
    // Whole map visible: level 512 for the additional set, above its 200.
    EXPECT_EQ(kBlue, PixelAt(own, px[0], px[1]));

    // A third of the width visible: the additional level is 1/3 * 512 = 170, drawn over blue.
    v.map.SetScale(v.map.GetScale() / 3);
    // About 333 of the 1000 units are in view, so this centre puts the window at roughly 233 to
    // 567. That is clear of the map's edges, so the centre is not shifted and the drawn record's
    // middle must be 400.
    v.map.SetCenter(400, 400);
    ASSERT_TRUE(v.map.ReDraw());
    ASSERT_TRUE(v.map.MapPointInScreen(px, &mid));
    EXPECT_EQ(kRed, PixelAt(own, px[0], px[1]));
    EXPECT_NEAR(400.0f, (own->left + own->right) / 2, 1.0f) << "the record keeps the view it was drawn at";
}

TEST(MapViewDrawing, RedrawAskedDuringAnotherIsDoneAfterIt) {
    SquareView a, b;
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    int bPresented = 0, asked = 0;
    b.host.hook = [&](UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m == WM_MAPDRAWMAINHDC) {
            ++bPresented;
            *handled = true;
        }
        return 0;
    };
    a.host.hook = [&](UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m != WM_MAPDRAWMAINHDC) return 0;
        // Only the first presentation asks for more drawing; the counter also shows afterwards
        // that this view was presented once.
        if (asked++ == 0) {
            EXPECT_FALSE(b.map.ReDraw()) << "not now";
            EXPECT_FALSE(b.map.ReDraw()) << "asked twice, remembered once";
            EXPECT_EQ(0, bPresented);
        }
        *handled = true;
        return 0;
    };
    EXPECT_TRUE(a.map.ReDraw());
    EXPECT_EQ(1, asked);
    EXPECT_EQ(1, bPresented) << "drawn once when the first drawing ended";

    // A view destroyed while its redraw is remembered is forgotten.
    MegaMap* gone = new MegaMap;
    ASSERT_EQ(0, gone->LoadMap(a.main.c_str(), nullptr));
    HostWnd h(100, 100);
    gone->SetWindow(h.hwnd, nullptr);
    gone->ShowAll();
    asked = 0;
    a.host.hook = [&](UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m != WM_MAPDRAWMAINHDC) return 0;
        if (asked++ == 0) {
            EXPECT_FALSE(gone->ReDraw());
            // The view dies after its request was refused and remembered, but before the outer
            // drawing ends. If the request outlived it, the end of that drawing would use a
            // deleted object.
            delete gone;
            gone = nullptr;
        }
        *handled = true;
        return 0;
    };
    EXPECT_TRUE(a.map.ReDraw());
    EXPECT_EQ(1, asked);
}

TEST(MapViewDrawing, StyleFileBesideTheModuleGivesPatterns) {
    SquareView v;
    ASSERT_TRUE(v.ok);
    // The file holds one 4 x 4 pattern: columns 0 and 1 are red, 2 and 3 green.
    ASSERT_TRUE(v.dir.Write("0001.res", StyleFile(1, {Dib24(4, 4, [](int x, int) {
                                                    return x < 2 ? RGB(255, 0, 0) : RGB(0, 255, 0);
                                                })})));
    EXPECT_EQ(1, v.map.SetFileRes((v.dir / "0001.res").c_str()));
    ASSERT_NE(nullptr, v.map.MapDraw->Bru);
    EXPECT_EQ(0, v.map.SetFileRes((v.dir / "none.res").c_str()));
    EXPECT_EQ(nullptr, v.map.MapDraw->Bru) << "no file, no style set";
}

}  // namespace
