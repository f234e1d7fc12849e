// Document windows on real windows: what they tell their container, how they ask their
// ancestors, and the move menu's command path. Each test destroys its windows while their
// objects live: windows left to the objects' destructors upset later tests of the program.
#include "wndchild.h"
#include "wnd_support.h"

#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using wndtest::Rect;

namespace {

HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

struct Msg {
    UINT message;
    WPARAM w;
    LPARAM l;
};

// A container that records the frame protocol and answers what it is told to.
class Container : public KWnd {
public:
    // Kept in order of arrival, so got.back() is the latest message. The answers below stay 0,
    // which stands for no answer, until a test sets them.
    std::vector<Msg> got;
    LRESULT typeAnswer = 0, rectAnswer = 0, cmdAnswer = 0, setPosAnswer = 0;
    LRESULT WndProc(UINT m, WPARAM w, LPARAM l) override
    {
        // Two ranges of frame messages are recorded and the rest goes to KWnd, so ordinary window
        // traffic does not disturb the counts.
        if ((m >= KWM_CHILDCLOSED && m <= KWM_GETTABIMAGE) ||
            (m >= KWM_GETMAINTYPE && m <= KWM_CHILDSETPOS)) {
            got.push_back({m, w, l});
            switch (m) {
            case KWM_GETMAINTYPE: return typeAnswer;
            case KWM_CHILDRECT: return rectAnswer;
            case KWM_CHILDCMD: return cmdAnswer;
            case KWM_CHILDSETPOS: return setPosAnswer;
            }
            // A recorded message without an answer field gets 0 and does not reach KWnd::WndProc.
            return 0;
        }
        return KWnd::WndProc(m, w, l);
    }
    int Count(UINT m) const
    {
        int n = 0;
        for (auto& g : got)
            n += g.message == m;
        return n;
    }
};

class ShortTitle : public WndChild {
public:
    void OnGetShortText(char* b, int size) override { lstrcpynA(b, "short", size); }
};

TEST(DocumentWindow, AsksAncestorsNearestFirstAndStopsAtTheFirstAnswer)
{
    Container outer, inner;
    ASSERT_TRUE(outer.Create(Exe(), wndtest::VisibleHost(), WS_CHILD | WS_VISIBLE, Rect(0, 0, 300, 300), 0, 0));
    ASSERT_TRUE(inner.Create(Exe(), outer.m_hWnd, WS_CHILD | WS_VISIBLE, Rect(0, 0, 200, 200), 0, 0));
    WndChild doc;
    ASSERT_TRUE(doc.Create(Exe(), inner.m_hWnd, WS_CHILD | WS_VISIBLE | WS_CAPTION, Rect(0, 0, 100, 100), 0, 0));
    // The style passed to Create above lacks WS_CLIPCHILDREN, so the document must add it itself.
    EXPECT_TRUE(GetWindowLongPtrA(doc.m_hWnd, GWL_STYLE) & WS_CLIPCHILDREN);

    // Both containers answer 0 here, so the question passes inner, reaches outer and comes back as
    // 0, leaving one record in each.
    EXPECT_EQ(doc.GetMainWndType(1), 0);
    EXPECT_EQ(inner.Count(KWM_GETMAINTYPE), 1);
    EXPECT_EQ(outer.Count(KWM_GETMAINTYPE), 1);
    outer.typeAnswer = 4;
    EXPECT_EQ(doc.GetMainWndType(1), 4);
    // Outer would still answer 4. Getting 2 shows that inner is asked first, and outer's count
    // stays at the 2 reached by the previous question.
    inner.typeAnswer = 2;
    EXPECT_EQ(doc.GetMainWndType(1), 2);
    EXPECT_EQ(outer.Count(KWM_GETMAINTYPE), 2);  // the nearer answer stopped the question
    // Argument 2 asks with KWM_GETMAINPOS, which Container records but answers with 0.
    EXPECT_EQ(doc.GetMainWndType(2), 0);
    EXPECT_EQ(inner.Count(KWM_GETMAINPOS), 1);
    size_t before = inner.got.size();
    EXPECT_EQ(doc.GetMainWndType(3), 0);
    EXPECT_EQ(inner.got.size(), before);  // nothing asked

    // Inner's answer is still 0, so the request must go on to outer. It has to carry the
    // document's own handle, not that of inner, the window between them.
    outer.setPosAnswer = 1;
    doc.ChildSetPos(2);
    ASSERT_EQ(outer.Count(KWM_CHILDSETPOS), 1);
    EXPECT_EQ(outer.got.back().w, (WPARAM)doc.m_hWnd);
    EXPECT_EQ(outer.got.back().l, 2);
    // Destroying outer takes inner and the document with it, while all three objects are still
    // alive.
    DestroyWindow(outer.m_hWnd);
}

TEST(DocumentWindow, TellsItsContainerTextMaximizeActivationAndDestruction)
{
    Container box;
    ASSERT_TRUE(box.Create(Exe(), wndtest::VisibleHost(), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, Rect(0, 0, 300, 300), 0, 0));
    WndChild* doc = new WndChild;
    ASSERT_TRUE(doc->Create(Exe(), box.m_hWnd, WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, Rect(0, 0, 100, 100), 0, 0));
    HWND h = doc->m_hWnd;

    SetWindowTextA(h, "Карта один");
    ASSERT_EQ(box.Count(KWM_CHILDTEXT), 1);
    EXPECT_EQ(box.got.back().w, (WPARAM)h);
    char buf[300];
    // The filler leaves no zero byte in the buffer, so the string can end only where the handler
    // puts a terminator.
    memset(buf, 'x', sizeof buf);
    SendMessageA(h, KWM_GETSHORTTEXT, (WPARAM)buf, 256);
    EXPECT_STREQ(buf, "Карта один");
    std::string longText(400, 'a');
    SetWindowTextA(h, longText.c_str());
    SendMessageA(h, KWM_GETSHORTTEXT, (WPARAM)buf, 256);
    // Of the 400 letters 255 fit, since the size of 256 includes the terminator.
    EXPECT_EQ(strlen(buf), 255u);

    ShowWindow(h, SW_SHOWMAXIMIZED);
    EXPECT_GE(box.Count(KWM_CHILDMAXIMIZED), 1);
    // Maximized: no caption or frame.
    RECT wr, cr;
    GetWindowRect(h, &wr);
    GetClientRect(h, &cr);
    // The client rectangle starts at 0, so its right and bottom are sizes, while the window
    // rectangle is in screen coordinates and needs the subtraction. Equal sizes mean that no frame
    // is left.
    EXPECT_EQ(cr.right, wr.right - wr.left);
    EXPECT_EQ(cr.bottom, wr.bottom - wr.top);
    ShowWindow(h, SW_RESTORE);
    GetWindowRect(h, &wr);
    GetClientRect(h, &cr);
    EXPECT_LT(cr.bottom, wr.bottom - wr.top);

    // Creating and maximizing may already have sent activation notices, so the clicks are counted
    // from here.
    int before = box.Count(KWM_CHILDACTIVATE);
    SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(box.Count(KWM_CHILDACTIVATE), before + 1);
    // A click in a content window, seen as a parent notice.
    SendMessageA(h, WM_PARENTNOTIFY, WM_LBUTTONDOWN, MAKELPARAM(5, 5));
    EXPECT_EQ(box.Count(KWM_CHILDACTIVATE), before + 2);
    EXPECT_EQ(SendMessageA(h, KWM_CHILDCMD, (WPARAM)h, 2), 0);

    // The window goes before its object: the container must receive the object's address as the
    // last message, and the object must have cleared m_hWnd. It survives this, so the test deletes
    // it.
    DestroyWindow(h);
    ASSERT_EQ(box.Count(KWM_CHILDCLOSED), 1);
    EXPECT_EQ(box.got.back().w, (WPARAM)h);
    EXPECT_EQ(box.got.back().l, (LPARAM)doc);
    EXPECT_EQ(doc->m_hWnd, nullptr);
    delete doc;

    ShortTitle t;
    ASSERT_TRUE(t.Create(Exe(), box.m_hWnd, WS_CHILD, Rect(0, 0, 50, 50), 0, 0));
    SendMessageA(t.m_hWnd, KWM_GETSHORTTEXT, (WPARAM)buf, 256);
    EXPECT_STREQ(buf, "short");
    DestroyWindow(box.m_hWnd);
}

TEST(DocumentWindow, MoveCommandAsksTheRememberedContainerThenTellsTheFormerParent)
{
    Container centre, other;
    ASSERT_TRUE(centre.Create(Exe(), wndtest::VisibleHost(), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, Rect(0, 0, 300, 300), 0, 0));
    ASSERT_TRUE(other.Create(Exe(), wndtest::VisibleHost(), WS_CHILD | WS_VISIBLE, Rect(300, 0, 600, 300), 0, 0));
    WndChild doc;
    ASSERT_TRUE(doc.Create(Exe(), centre.m_hWnd, WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, Rect(0, 0, 100, 100), 0, 0));

    // The first two fields are the container's answers, the last two the expected counts. A rect
    // answer of 0 ends the move before any command; 3 with cmd 0 sends the command but no closing
    // notice; 3 with cmd 1 gives both.
    struct Case {
        LRESULT rect, cmd;
        int cmds, closed;
    } cases[] = {{0, 1, 0, 0}, {3, 0, 1, 0}, {3, 1, 1, 1}};
    for (const Case& c : cases) {
        // Names the failing case in one number: rect 3 and cmd 1 show as 31.
        SCOPED_TRACE(c.rect * 10 + c.cmd);
        centre.got.clear();
        centre.rectAnswer = c.rect;
        centre.cmdAnswer = c.cmd;
        SendMessageA(doc.m_hWnd, WM_COMMAND, 4, 0);
        EXPECT_EQ(centre.Count(KWM_CHILDRECT), 1);
        EXPECT_EQ(centre.Count(KWM_CHILDCMD), c.cmds);
        EXPECT_EQ(centre.Count(KWM_CHILDCLOSED), c.closed);
        for (auto& g : centre.got)
            if (g.message == KWM_CHILDCMD)
                EXPECT_EQ(g.l, 4);
    }
    // Other ids are not the move menu's.
    centre.got.clear();
    SendMessageA(doc.m_hWnd, WM_COMMAND, 5, 0);
    EXPECT_TRUE(centre.got.empty());
    DestroyWindow(centre.m_hWnd);
    DestroyWindow(other.m_hWnd);
}

TEST(DocumentWindow, PrintGoesToTheContentWindow)
{
    Container box;
    ASSERT_TRUE(box.Create(Exe(), wndtest::VisibleHost(), WS_CHILD, Rect(0, 0, 100, 100), 0, 0));
    WndChild doc;
    ASSERT_TRUE(doc.Create(Exe(), box.m_hWnd, WS_CHILD, Rect(0, 0, 100, 100), 0, 0));
    // Without a content window there is nobody to pass the request to, and the answer is 0.
    EXPECT_EQ(SendMessageA(doc.m_hWnd, KWM_PRINTCHILD, 2, 0), 0);
    Container content;
    content.typeAnswer = 0;
    ASSERT_TRUE(content.Create(Exe(), doc.m_hWnd, WS_CHILD, Rect(0, 0, 10, 10), 0, 0));
    // The same request must now arrive at the new child with its wParam of 2 unchanged.
    SendMessageA(doc.m_hWnd, KWM_PRINTCHILD, 2, 0);
    ASSERT_EQ(content.Count(KWM_PRINTCHILD), 1);
    EXPECT_EQ(content.got.back().w, 2u);
    DestroyWindow(box.m_hWnd);
}

}  // namespace
