// The test host of one reference book plug-in against the simulator's books: the demo books
// (SimDictionaries) attached, the history plug-in's part played by a BookRelay, the plug-in
// loaded from a fresh folder with a user record of the given rights, and its window made
// (message 251), placed into the host window and shown. For test programs that link the
// simulator library.
#pragma once

#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Dictionaries.h"
#include "bookrelay.h"
#include "simhost.h"
#include "support.h"

namespace tolvatest {

// The dialogs of one caption that open one after another, each handed to the next handler: a
// dialog is taken once the one before it has gone (a new dialog may come with the old one's
// handle, so handles alone do not tell them apart). Runs on a thread of its own; Join waits for
// it (at most 20 s a dialog).
class DialogSeries {
public:
    DialogSeries(std::string caption, std::vector<std::function<void(HWND)>> handlers)
        : m_caption(std::move(caption)), m_handlers(std::move(handlers)), m_thread([this] { Run(); })
    {
    }
    ~DialogSeries() { Join(); }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<int> handled{0};

private:
    void Run()
    {
        for (auto& f : m_handlers) {
            HWND w = nullptr;
            bool seen = WaitFor(
                [&] {
                    w = FindTopWhere([&](HWND c) {
                        char cls[16] = "";
                        GetClassNameA(c, cls, sizeof cls);
                        return IsWindowVisible(c) && !strcmp(cls, "#32770") && WindowCaption(c) == m_caption;
                    });
                    return w != nullptr;
                },
                20000);
            if (!seen)
                return;
            ++handled;
            f(w);
            WaitFor([&] { return !IsWindow(w) || !IsWindowVisible(w); }, 20000);
        }
    }
    std::string m_caption;
    std::vector<std::function<void(HWND)>> m_handlers;
    std::thread m_thread;
};

class BookPluginTest : public PluginSimTest {
protected:
    // Loads sys\Plugins\<dll> with the host's answers of more (0 without), the user record of
    // rights, then beforeWindow (messages before the window), then the window.
    void StartBook(const char* dll, BYTE rights, std::function<int(const PluginMsg&, void*)> more = nullptr,
                   std::function<void()> beforeWindow = nullptr)
    {
        m_books.AddDemo(m_fleet.get());
        m_books.SetRights("oper", SIMDICT_RIGHT_BOOKS);
        m_books.Attach(m_sim);
        std::string rel = std::string("sys\\Plugins\\") + dll;
        ASSERT_TRUE(m_dir.CopyIn(BuiltProgramDir() + rel, rel));
        m_relay.Install(more);
        ASSERT_TRUE(m_host.Load(m_dir / rel));
        ASSERT_TRUE(m_relay.Open(Port(), "oper", "s3cret"));
        SetUser(rights);
        if (beforeWindow)
            beforeWindow();
        m_window = (HWND)(INT_PTR)m_host.Send(MakePluginMsg(PM_GETWIN));
        ASSERT_NE(m_window, nullptr);
        EXPECT_EQ(m_host.Send(MakePluginMsg(PM_GETWIN)), 0) << "the window is made once";
        RECT c;
        GetClientRect(m_host.Window(), &c);
        MoveWindow(m_window, 0, 0, c.right, c.bottom, TRUE);
        ShowWindow(m_window, SW_SHOW);
        ShowWindow(m_host.Window(), SW_SHOWNOACTIVATE);
        m_list = FindWindowExA(m_window, 0, WC_LISTVIEWA, 0);
        m_bar = FindWindowExA(m_window, 0, TOOLBARCLASSNAMEA, 0);
        ASSERT_NE(m_list, nullptr);
    }
    void TearDown() override
    {
        m_relay.Close();
        PluginSimTest::TearDown();
    }
    void SetUser(BYTE rights)
    {
        BYTE user[255] = {rights};
        m_host.Send(MakePluginMsg(PM_SETCURUSER, (UINT_PTR)user, sizeof user));
    }
    bool WaitRows(int n) { return WaitFor([&] { return ListView_GetItemCount(m_list) == n; }, 15000); }
    // A tool bar command as the bar sends it.
    void Command(int id) { SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    void Select(int row)
    {
        ListView_SetItemState(m_list, -1, 0, LVIS_SELECTED);
        ListView_SetItemState(m_list, row, LVIS_SELECTED, LVIS_SELECTED);
    }
    // The row whose first column is text; -1 none.
    int RowOf(const std::string& text)
    {
        for (int i = 0; i < ListView_GetItemCount(m_list); ++i)
            if (ListCell(m_list, i, 0) == text)
                return i;
        return -1;
    }

    SimDictionaries m_books;
    BookRelay m_relay{&m_host};
    ProgramFolder m_dir;
    HWND m_window = nullptr, m_list = nullptr, m_bar = nullptr;
};

}  // namespace tolvatest
