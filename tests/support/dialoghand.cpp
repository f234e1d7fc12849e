#include "dialoghand.h"

#include <string.h>

#include <algorithm>

#include "support.h"

namespace tolvatest {

DialogHand::DialogHand(std::string caption, std::function<void(HWND)> f)
    : m_caption(std::move(caption)), m_f(std::move(f)), m_thread(&DialogHand::Run, this)
{
}

DialogHand::~DialogHand()
{
    Stop();
}

void DialogHand::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<std::string> DialogHand::Texts()
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_texts;
}

void DialogHand::Run()
{
    DWORD start = GetTickCount();
    while (!m_stop && GetTickCount() - start < 20000) {
        // A dialog of this process only: other test programs on the same desktop have boxes
        // with the same captions.
        HWND w = FindTopWhere([&](HWND c) {
            DWORD pid = 0;
            GetWindowThreadProcessId(c, &pid);
            char cls[16] = "";
            GetClassNameA(c, cls, sizeof cls);
            return pid == GetCurrentProcessId() && strcmp(cls, "#32770") == 0 && WindowCaption(c) == m_caption;
        });
        // Each dialog once: a box still closing is not a second one.
        if (w && IsWindowVisible(w) && std::find(m_seen.begin(), m_seen.end(), w) == m_seen.end()) {
            m_seen.push_back(w);
            {
                std::lock_guard<std::mutex> l(m_lock);
                m_texts.push_back(WindowStaticText(w));
            }
            // Counted before f acts: whoever sees what f did sees the count.
            ++m_count;
            m_f(w);
            while (!m_stop && IsWindow(w))
                Sleep(10);
        }
        Sleep(10);
    }
}

void Press(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

}  // namespace tolvatest
