// A hand on the dialogs a test opens: while the test's thread sits in a dialog's own loop, a
// thread of the hand finds each dialog of this process with the caption as it shows and runs f
// on it (f acts by messages: posts a button, sets a text). Each dialog once; the hand looks for
// 20 s at the most and keeps the text each dialog showed.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvatest {

class DialogHand {
public:
    DialogHand(std::string caption, std::function<void(HWND)> f);
    ~DialogHand();
    DialogHand(const DialogHand&) = delete;
    DialogHand& operator=(const DialogHand&) = delete;

    // Stops looking and waits for the hand's thread (the destructor does it too).
    void Stop();
    // The static texts of each dialog handled, in order.
    std::vector<std::string> Texts();

    std::atomic<int> m_count{0};   // dialogs handled

private:
    void Run();
    std::string m_caption;
    std::function<void(HWND)> m_f;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_texts;
    std::vector<HWND> m_seen;
    std::thread m_thread;
};

// Posts a button's click (BN_CLICKED from the control) to a dialog.
void Press(HWND dialog, int id);

}  // namespace tolvatest
