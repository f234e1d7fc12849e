// The scroll-value notification reaches the process's windows, including the calls the system's
// own controls make internally, and stays sound while several threads scroll at once.
#include "ZorbStyle.h"

#include "support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_TopCount{0};
WNDPROC g_ListProc = 0;
std::atomic<int> g_ListCount{0};

// Runs on the thread that created the window, so the plain counter behind the user data needs no
// lock. The pointer is still null for messages that arrive during creation.
LRESULT CALLBACK CountProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == KWM_SCROLLCHANGED) {
        LONG_PTR* n = (LONG_PTR*)GetWindowLongPtrA(h, GWLP_USERDATA);
        if (n)
            ++*n;
        ++g_TopCount;
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

// Counts the notification and ends it here; everything else goes on to the list box's own
// procedure, without which it would neither store strings nor scroll.
LRESULT CALLBACK ListSubclass(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == KWM_SCROLLCHANGED) {
        ++g_ListCount;
        return 0;
    }
    return CallWindowProcA(g_ListProc, h, m, w, l);
}

// Registered once, before any test's threads make their windows.
bool RegisterCounterClass()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CountProc;
    wc.hInstance = GetModuleHandleA(0);
    wc.lpszClassName = "ZorbScrollCounter";
    // A class stays registered for the life of the process, so finding it already there counts as
    // success.
    return RegisterClassA(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The counter must outlive the window, because the window keeps only its address.
HWND MakeCounter(LONG_PTR* counter)
{
    HWND h = CreateWindowExA(0, "ZorbScrollCounter", "", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL,
                             0, 0, 200, 200, 0, 0, GetModuleHandleA(0), 0);
    SetWindowLongPtrA(h, GWLP_USERDATA, (LONG_PTR)counter);
    return h;
}

class ScrollNotify : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(RegisterCounterClass());
        ASSERT_TRUE(InstallScrollNotify());
    }
};

TEST_F(ScrollNotify, EveryScrollFunctionNotifiesAndStillWorks)
{
    LONG_PTR count = 0;
    HWND h = MakeCounter(&count);
    ASSERT_TRUE(h);

    // Range 0 to 100 with a page of 10 allows positions up to 100 - 10 + 1 = 91, so both 5 and the
    // later 40 are stored unclamped.
    SCROLLINFO si = {sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 5, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 5);

    EXPECT_EQ(SetScrollPos(h, SB_VERT, 40, TRUE), 5);  // answers the previous position
    // Still one per setter: the GetScrollPos call in between adds nothing.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 40);

    EXPECT_TRUE(SetScrollRange(h, SB_HORZ, 0, 300, TRUE));
    EXPECT_EQ(count, 3);
    // Starting at -1 makes a read that fills nothing in fail the checks below.
    int lo = -1, hi = -1;
    GetScrollRange(h, SB_HORZ, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 300);
    DestroyWindow(h);
}

TEST_F(ScrollNotify, ReachesTheListBoxOwnScrollCalls)
{
    HWND parent = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, 0, 0,
                                  GetModuleHandleA(0), 0);
    HWND list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY,
                                0, 0, 200, 100, parent, 0, GetModuleHandleA(0), 0);
    ASSERT_TRUE(list);
    g_ListProc = (WNDPROC)SetWindowLongPtrA(list, GWLP_WNDPROC, (LONG_PTR)ListSubclass);
    // Counting starts after creation, so only scrolling caused by the messages below is measured.
    g_ListCount = 0;
    // Only the list box itself sets its scroll bar here: nothing in this test calls the functions.
    for (int i = 0; i < 50; ++i)
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)"строка");
    SendMessageA(list, LB_SETTOPINDEX, 30, 0);
    EXPECT_GT(g_ListCount.load(), 0);
    // Only the size and mask are set; nMax starts at zero, so a positive value must come from the
    // list box.
    SCROLLINFO si = {sizeof(si), SIF_ALL};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
    EXPECT_GT(si.nMax, 0);  // the list box's own values still arrive
    DestroyWindow(parent);
}

TEST_F(ScrollNotify, ManyThreadsScrollingAtOnce)
{
    const int threads = 4, rounds = 300;
    std::vector<std::thread> workers;
    std::atomic<int> wrong{0}, unmade{0};
    std::atomic<DWORD> why{0};
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while workers run; the shared tallies
        // outlive the threads, which are joined before they are read.
        workers.emplace_back([&, t] {
            LONG_PTR count = 0;
            HWND h = MakeCounter(&count);
            if (!h) {
                why = GetLastError();
                ++unmade;
                return;
            }
            SetScrollRange(h, SB_VERT, 0, 1000, FALSE);
            for (int i = 0; i < rounds; ++i) {
                // Each step moves by 7 modulo 1000, so the position changes every round: with t =
                // 0, round 142 gives 994 and round 143 gives 1.
                SetScrollPos(h, SB_VERT, (i * 7 + t) % 1000, TRUE);
                if (GetScrollPos(h, SB_VERT) != (i * 7 + t) % 1000)
                    ++wrong;
            }
            // One notification from SetScrollRange plus one per round makes 301. The worker runs
            // no message loop, so they must arrive within the calls themselves.
            if (count != rounds + 1)
                ++wrong;
            DestroyWindow(h);
        });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(unmade.load(), 0) << "a thread's window could not be made, error " << why.load();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ScrollNotify, AnotherThreadPostsInsteadOfSending)
{
    LONG_PTR count = 0;
    HWND h = MakeCounter(&count);
    SetScrollRange(h, SB_VERT, 0, 100, FALSE);
    // Drops the notification from this thread's own SetScrollRange, leaving just the worker's to
    // count.
    count = 0;
    std::thread worker([h] { SetScrollPos(h, SB_VERT, 20, TRUE); });
    worker.join();  // it never waits for this thread to answer
    EXPECT_TRUE(tolvatest::WaitFor([&] { return count == 1; }, 5000));
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 20);
    DestroyWindow(h);
}

}  // namespace
