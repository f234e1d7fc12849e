// The tab strip on a real system tab control: tab images centred on their mask, operations by
// parameter acting on the first match, retitling in place, the plain painted background.
#include "ktabctrl.h"
#include "wnd_support.h"
#include "ZorbHelpers.h"

#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs a tab strip inside a hidden parent window and checks it through both its own methods and
// raw tab control messages. Each test gets a fresh strip and two solid bitmaps written to a
// folder. Helper windows stand in for the windows behind the tabs: their handle is the tab's
// parameter, and their user data holds the picture path they report when a retitled tab asks for
// it. Painting is checked by reading single pixels from memory bitmaps.
HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// A window that answers the tab image query with the path kept in its user data.
LRESULT CALLBACK ImageOwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // wp is the caller's buffer and lp its size in bytes, terminator included. With no path stored
    // the buffer stays untouched, and the answer is 0 either way.
    if (msg == KWM_GETTABIMAGE) {
        const char* path = (const char*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
        if (path && wp)
            lstrcpynA((char*)wp, path, (int)lp);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

class TabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = ImageOwnerProc;
        wc.hInstance = Exe();
        wc.lpszClassName = "ZorbTabTestWindow";
        // The class stays registered after the first test, so later calls in the same process fail
        // harmlessly and the result is not checked.
        RegisterClassA(&wc);
        parent_ = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 400, 60, nullptr,
                                  nullptr, Exe(), nullptr);
        ASSERT_NE(parent_, nullptr);
        ASSERT_TRUE(tab_.Create(Exe(), parent_, wndtest::Rect(0, 0, 400, 40), WS_CHILD | WS_VISIBLE));
        // 16 and 20 pixels are chosen against a 20 pixel image slot: the small picture leaves a
        // border to check, the large one fills the slot.
        ASSERT_TRUE(folder_.Write("s16.bmp", wndtest::SolidBmp(16, 16, RGB(0, 160, 0))));
        ASSERT_TRUE(folder_.Write("s20.bmp", wndtest::SolidBmp(20, 20, RGB(0, 0, 200))));
        small_ = folder_ / "s16.bmp";
        full_ = folder_ / "s20.bmp";
    }
    void TearDown() override
    {
        for (HWND w : windows_)
            DestroyWindow(w);
        // Destroying the parent also destroys the strip's child window, so tab_ is destructed only
        // after its window is gone.
        DestroyWindow(parent_);
    }
    HWND Window(const char* imagePath)
    {
        HWND w = CreateWindowExA(0, "ZorbTabTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr,
                                 nullptr, Exe(), nullptr);
        // Only the pointer is stored, so the string must outlive its use by the window; small_ and
        // full_ do, being fixture members.
        SetWindowLongPtrA(w, GWLP_USERDATA, (LONG_PTR)imagePath);
        windows_.push_back(w);
        return w;
    }
    std::string Text(int i)
    {
        // Larger than the 255 characters a title may keep, so a cut seen by a test does not come
        // from this buffer.
        char buf[300] = "";
        TCITEMA item = {};
        item.mask = TCIF_TEXT;
        item.pszText = buf;
        item.cchTextMax = sizeof buf;
        SendMessageA(tab_.m_hWnd, TCM_GETITEMA, (WPARAM)i, (LPARAM)&item);
        return buf;
    }
    int Image(int i)
    {
        TCITEMA item = {};
        item.mask = TCIF_IMAGE;
        SendMessageA(tab_.m_hWnd, TCM_GETITEMA, (WPARAM)i, (LPARAM)&item);
        return item.iImage;
    }
    static char* T(const char* s) { return const_cast<char*>(s); }

    HWND parent_ = nullptr;
    TabCtrl tab_;
    tolvatest::ProgramFolder folder_;
    std::string small_, full_;
    std::vector<HWND> windows_;
};

}  // namespace

TEST_F(TabTest, ImagesAreCentredOnTheirMask)
{
    // These windows report no picture, so the images can only come from the path argument of
    // AddItem.
    EXPECT_EQ(tab_.AddItem(T("Малая"), Window(nullptr), &small_[0]), 0);
    EXPECT_EQ(tab_.AddItem(T("Полная"), Window(nullptr), &full_[0]), 1);
    // A file that cannot be loaded still gives a tab, but with image -1 and no slot in the list:
    // four tabs, two images.
    std::string missing = folder_ / "none.bmp";
    EXPECT_EQ(tab_.AddItem(T("Без картинки"), Window(nullptr), &missing[0]), 2);
    EXPECT_EQ(tab_.AddItem(T("Пустой путь"), Window(nullptr), T("")), 3);
    EXPECT_EQ(Image(0), 0);
    EXPECT_EQ(Image(1), 1);
    EXPECT_EQ(Image(2), -1);
    EXPECT_EQ(Image(3), -1);
    ASSERT_EQ(ImageList_GetImageCount(tab_.m_hImages), 2);

    // Red occurs in neither picture, so a red pixel means the mask left the background showing.
    wndtest::MemBitmap out(40, 20, RGB(255, 0, 0));
    ImageList_Draw(tab_.m_hImages, 0, out.dc(), 0, 0, ILD_TRANSPARENT);
    ImageList_Draw(tab_.m_hImages, 1, out.dc(), 20, 0, ILD_TRANSPARENT);
    // The 16 pixel picture starts at (20 - 16) / 2 = 2 and ends at 2 + 16 - 1 = 17, so 1 and 18
    // lie just outside it. The second picture is drawn at x = 20 and covers 20 to 39.
    struct Px {
        int x, y;
        COLORREF c;
    } px[] = {
        {0, 0, RGB(255, 0, 0)},   {1, 1, RGB(255, 0, 0)},    {2, 2, RGB(0, 160, 0)},
        {17, 17, RGB(0, 160, 0)}, {18, 18, RGB(255, 0, 0)},  {19, 10, RGB(255, 0, 0)},
        {20, 0, RGB(0, 0, 200)},  {39, 19, RGB(0, 0, 200)},
    };
    for (const Px& p : px) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(out.Pixel(p.x, p.y), p.c);
    }
}

TEST_F(TabTest, OperationsActOnTheFirstMatch)
{
    HWND p = Window(nullptr), q = Window(nullptr);
    tab_.AddItem(T("Первый"), p, nullptr);
    tab_.AddItem(T("Второй"), p, nullptr);
    tab_.AddItem(T("Другой"), q, nullptr);
    EXPECT_EQ(tab_.FindItemParam((LONG_PTR)p), 0);
    EXPECT_EQ(tab_.FindItemParam((LONG_PTR)q), 2);
    EXPECT_EQ(tab_.FindItemParam(12345), -1);
    EXPECT_EQ(tab_.GetParamItem(2), (LONG_PTR)q);
    EXPECT_EQ(tab_.GetParamItem(7), 0);

    // Selecting q first moves the selection to tab 2, so the later 0 proves that selecting p
    // acted, and on tab 0 rather than tab 1.
    tab_.SelectItemParam((LONG_PTR)q);
    EXPECT_EQ(SendMessageA(tab_.m_hWnd, TCM_GETCURSEL, 0, 0), 2);
    tab_.SelectItemParam((LONG_PTR)p);
    EXPECT_EQ(SendMessageA(tab_.m_hWnd, TCM_GETCURSEL, 0, 0), 0);

    tab_.SetItemText((LONG_PTR)p, T("Новый"));
    EXPECT_EQ(Text(0), "Новый");
    EXPECT_EQ(Text(1), "Второй");

    // Tabs 0 and 1 share p. Only the first goes, and the second moves down to index 0 with its
    // parameter intact.
    tab_.DeleteItemParam((LONG_PTR)p);
    ASSERT_EQ(SendMessageA(tab_.m_hWnd, TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(Text(0), "Второй");
    EXPECT_EQ(tab_.GetParamItem(0), (LONG_PTR)p);
    tab_.DeleteItemParam(12345);  // no such tab: nothing happens
    EXPECT_EQ(SendMessageA(tab_.m_hWnd, TCM_GETITEMCOUNT, 0, 0), 2);
}

TEST_F(TabTest, RetitlingReplacesTheImageInPlace)
{
    HWND w = Window(small_.c_str());
    tab_.AddItem(T("Окно"), w, &small_[0]);
    ASSERT_EQ(ImageList_GetImageCount(tab_.m_hImages), 1);
    // If each retitling appended an image, the count would reach 6 here.
    for (int i = 0; i < 5; ++i)
        tab_.SetItemText((LONG_PTR)w, T("Окно с новым именем"));
    EXPECT_EQ(ImageList_GetImageCount(tab_.m_hImages), 1);
    EXPECT_EQ(Image(0), 0);
    EXPECT_EQ(Text(0), "Окно с новым именем");

    // The window now gives another picture: it takes the same slot.
    SetWindowLongPtrA(w, GWLP_USERDATA, (LONG_PTR)full_.c_str());
    tab_.SetItemText((LONG_PTR)w, T("Окно"));
    EXPECT_EQ(ImageList_GetImageCount(tab_.m_hImages), 1);
    wndtest::MemBitmap out(20, 20, RGB(255, 0, 0));
    ImageList_Draw(tab_.m_hImages, Image(0), out.dc(), 0, 0, ILD_TRANSPARENT);
    // The corner tells the pictures apart: the small one is transparent there and would leave red.
    EXPECT_EQ(out.Pixel(0, 0), (COLORREF)RGB(0, 0, 200));

    // A window giving no image leaves the tab without one.
    SetWindowLongPtrA(w, GWLP_USERDATA, 0);
    tab_.SetItemText((LONG_PTR)w, T("Без картинки"));
    EXPECT_EQ(Image(0), -1);

    // A title of 300 characters is cut to 255.
    std::string longText(300, 'z');
    tab_.SetItemText((LONG_PTR)w, &longText[0]);
    EXPECT_EQ(Text(0).size(), 255u);
}

TEST_F(TabTest, PlainLookPaintsTheLightenedFace)
{
    tab_.AddItem(T("Один"), Window(nullptr), nullptr);
    tab_.AddItem(T("Два"), Window(nullptr), nullptr);
    HBITMAP bmp = nullptr;
    HDC dc = tab_.DrawInMem(bmp);
    ASSERT_NE(dc, nullptr);
    RECT first = {};
    // Index 1 is the second tab. The right edge of a RECT is exclusive, so right - 1 is the tab's
    // last pixel column.
    SendMessageA(tab_.m_hWnd, TCM_GETITEMRECT, 1, (LPARAM)&first);
    // Right of the last tab and below the tabs: the plain background.
    EXPECT_EQ(GetPixel(dc, 390, 2) & 0xFFFFFF, 0xDCDCDCu);
    EXPECT_EQ(GetPixel(dc, 390, 38) & 0xFFFFFF, 0xDCDCDCu);
    // The unselected second tab ends in a separator line of the dark colour.
    EXPECT_EQ(GetPixel(dc, first.right - 1, (first.top + first.bottom) / 2) & 0xFFFFFF,
              GetStyleColor(6) & 0xFFFFFF);
    // The DC goes first, because a bitmap cannot be deleted while it is selected into one. The
    // caller of DrawInMem releases both.
    DeleteDC(dc);
    DeleteObject(bmp);
}
