// The progress bar drawn for real: its memory image read back pixel by pixel.
#include "progbar.h"
#include "marshrut.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

class ProgBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Hidden: a shown top-level window takes seconds to go away on a display without a
        // window manager.
        parent = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 500, 100, 0, 0, GetModuleHandleA(0), 0);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override
    {
        bar.reset();
        DestroyWindow(parent);
    }
    void Make(int w, int h)
    {
        bar.reset(new ProgBar);
        RECT r = {0, 0, w, h};
        ASSERT_EQ(bar->Create(GetModuleHandleA(0), parent, r, 77), 1);
    }
    COLORREF At(int x, int y) { return GetPixel(bar->m_hdcMem, x, y); }
    // The colour in the middle of cell i of a bar of the given height.
    COLORREF Cell(int i, int h = 24) { return At(2 + i * (h - 3) + (h - 4) / 2, h / 2); }

    HWND parent = 0;
    std::unique_ptr<ProgBar> bar;
};

const COLORREF kBlue = RGB(0, 0, 255);
const COLORREF kWhite = RGB(255, 255, 255);

}  // namespace

TEST_F(ProgBarTest, CellsForThePosition)
{
    Make(424, 24);
    EXPECT_EQ(GetDlgCtrlID(bar->m_hWnd), 77);
    EXPECT_EQ(GetWindowLongA(bar->m_hWnd, GWL_STYLE) & 0xFFFF000F, 0x50000008);
    ASSERT_NE(bar->m_hdcMem, nullptr);
    EXPECT_EQ(bar->m_nCell, 20);
    EXPECT_NEAR(bar->m_fCells, 424.0f / 21, 1e-4);
    bar->SetRange(0, 100);
    bar->SetPos(50);
    EXPECT_EQ(bar->m_nFilled, 10);
    struct {
        int cell;
        COLORREF colour;
    } cells[] = {{0, kBlue},          {1, kBlue},          {2, kBlue},
                 {9, RGB(98, 0, 156)}, {10, kWhite},       {19, kWhite}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(Cell(c.cell), c.colour);
    }
    // The frame and the gaps between the cells.
    EXPECT_EQ(At(0, 0), RGB(0x48, 0x7E, 0xB6));
    EXPECT_EQ(At(423, 23), RGB(0x48, 0x7E, 0xB6));
    EXPECT_EQ(At(1, 12), kWhite);
    EXPECT_EQ(At(22, 12), kWhite) << "the gap after cell 0";
    EXPECT_EQ(At(21, 12), kBlue) << "the last column of cell 0";
    EXPECT_EQ(At(10, 1), kWhite);
    EXPECT_EQ(At(10, 22), kWhite);
}

TEST_F(ProgBarTest, EmptyFullAndBeyond)
{
    // 430 / 21 = 20.48 cells: the last one fits only in part.
    Make(430, 24);
    bar->SetRange(0, 100);
    bar->SetPos(0);
    EXPECT_EQ(bar->m_nFilled, 0);
    EXPECT_EQ(Cell(0), kWhite);
    // Full: every whole cell.
    bar->SetPos(100);
    EXPECT_EQ(bar->m_nFilled, 20);
    EXPECT_NE(Cell(19), kWhite);
    EXPECT_EQ(At(425, 12), kWhite);
    // Beyond the maximum: the part cell too, cut two pixels before the right edge, and no more.
    bar->SetPos(200);
    EXPECT_NE(At(425, 12), kWhite);
    EXPECT_EQ(At(428, 12), kWhite);
    EXPECT_EQ(At(429, 12), RGB(0x48, 0x7E, 0xB6));
    bar->SetPos(1000000000);
    EXPECT_EQ(At(428, 12), kWhite);
    bar->SetPos(-5);
    EXPECT_EQ(Cell(0), kWhite);
}

TEST_F(ProgBarTest, RangeAndPositionMessages)
{
    Make(424, 24);
    EXPECT_EQ(SendMessageA(bar->m_hWnd, WM_USER + 1, 0, MAKELPARAM(10, 60)), 0);
    EXPECT_EQ(bar->m_nMin, 10);
    EXPECT_EQ(bar->m_nMax, 60);
    EXPECT_EQ(bar->m_nPos, 0);
    EXPECT_EQ(SendMessageA(bar->m_hWnd, WM_USER + 2, 25, 0), 0);
    // The minimum enters only through the width of the range.
    EXPECT_EQ(bar->m_nFilled, (int)(424.0f / 21 / 50 * 25));
    EXPECT_EQ(Cell(9), RGB(98, 0, 156));
    EXPECT_EQ(Cell(10), kWhite);
}

TEST_F(ProgBarTest, NothingDrawnWithoutARangeAndNoRepaintForTheSameCount)
{
    Make(424, 24);
    bar->SetPos(50);
    EXPECT_EQ(bar->m_nPos, 50);
    EXPECT_EQ(bar->m_nFilled, 0);
    EXPECT_EQ(Cell(0), kWhite);
    bar->SetRange(5, 5);
    bar->SetPos(3);
    EXPECT_EQ(Cell(0), kWhite);

    bar->SetRange(0, 100);
    bar->SetPos(50);
    // A mark in the image stays while the filled count does not change.
    SetPixel(bar->m_hdcMem, 300, 12, RGB(1, 2, 3));
    bar->SetPos(50);
    bar->SetPos(51);
    EXPECT_EQ(At(300, 12), RGB(1, 2, 3));
    bar->SetPos(60);
    EXPECT_EQ(At(300, 12), kWhite);
    // A new range clears the cells at once.
    bar->SetRange(0, 10);
    EXPECT_EQ(bar->m_nPos, 0);
    EXPECT_EQ(Cell(0), kWhite);
}

TEST_F(ProgBarTest, ResizeRebuildsTheImage)
{
    Make(424, 24);
    bar->SetRange(0, 100);
    bar->SetPos(50);
    MoveWindow(bar->m_hWnd, 0, 0, 212, 14, TRUE);
    EXPECT_EQ(bar->m_nCell, 10);
    EXPECT_NEAR(bar->m_fCells, 212.0f / 11, 1e-4);
    EXPECT_EQ(bar->m_nFilled, (int)(212.0f / 11 / 100 * 50));
    EXPECT_EQ(Cell(0, 14), kBlue);
    EXPECT_EQ(Cell(bar->m_nFilled, 14), kWhite);
    // A bar too low for cells draws its frame only.
    MoveWindow(bar->m_hWnd, 0, 0, 100, 4, TRUE);
    EXPECT_EQ(bar->m_fCells, 0.0f);
    bar->SetPos(80);
    EXPECT_EQ(bar->m_nFilled, 0);
}

TEST(ProgBar, BeforeItsWindowExists)
{
    ProgBar bar;
    EXPECT_EQ(bar.m_crFrame, 0xB67E48u);
    EXPECT_EQ(bar.m_crBack, 0xFFFFFFu);
    EXPECT_EQ(bar.m_nHead, 10);
    EXPECT_EQ(bar.m_nGap, 1);
    bar.SetRange(0, 10);
    bar.SetPos(5);
    EXPECT_EQ(bar.m_nPos, 5);
    EXPECT_EQ(bar.m_hdcMem, nullptr);
    RECT r = {0, 0, 10, 10};
    EXPECT_EQ(bar.Create(GetModuleHandleA(0), (HWND)(INT_PTR)0x7FFF0, r, 1), 0)
        << "no window without a parent";
}

// A loader drives the bar through the standard progress messages.
TEST_F(ProgBarTest, DrivenByATrackLoader)
{
    Make(200, 14);
    std::vector<BYTE> image;
    auto put = [&](DWORD w) {
        for (int shift = 24; shift >= 0; shift -= 8)
            image.push_back((BYTE)(w >> shift));
    };
    for (int i = 0; i < 2000; ++i)
        put((DWORD)(i % 60) | (DWORD)((i / 60) % 60) << 6 | 10u << 12 | 1u << 17 | 5u << 22);
    Marshrut r;
    r.LoadONDFromMas((const DWORD*)image.data(), (DWORD)image.size(), bar->m_hWnd);
    EXPECT_EQ(r.GetKolToch(), 2000u);
    // Half the bar's width is the range; the position ends near its end.
    EXPECT_EQ(bar->m_nMax, 100);
    EXPECT_GE(bar->m_nPos, 99);
    EXPECT_EQ(bar->m_nFilled, (int)((double)bar->m_fCells / 100 * bar->m_nPos));
    EXPECT_GE(bar->m_nFilled, 17);
}
