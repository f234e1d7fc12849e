// The events plug-in's settings page "Сообщения" in the real main program, beside the real fetch
// pool and history plug-ins, when the test put them there against the simulator: the page asks
// the server for its sensor-event settings through the fetch pool and shows them; the button of
// the first group row opens the host's sensor-event dialog; cancelled, nothing is written; with
// OK the block goes to the server through the history connection (the test reads it there).
#include "hostprobe.h"

#include <string>

namespace probe {
namespace {

const int kTitleLabel = 1003;  // the page's state line: empty once the server's settings came
const int kList = 1001;
const int kGroupButton = 1078;

struct PageTree : Interface {
    void AddPage(const char*, const char* title, HWND p, void*) override
    {
        page = p;
        text = title ? title : "";
    }
    HWND page = 0;
    std::string text;
};

HWND PageList(HWND page)
{
    for (HWND w = GetWindow(page, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        char cls[32] = "";
        GetClassNameA(w, cls, sizeof cls);
        if (GetDlgCtrlID(w) == kList && lstrcmpiA(cls, "Static") != 0)
            return w;
    }
    return 0;
}

// Clicks down the list until a row with the in-place button is selected (the first group row).
HWND OpenGroupButton(Scenario& s, HWND list)
{
    HWND button = 0;
    for (int y = 2; y < 300 && !button; y += 3) {
        s.OnMain([&] {
            SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, y));
            SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(40, y));
        });
        button = GetDlgItem(list, kGroupButton);
    }
    return button;
}

// Presses the group button and answers the host's dialog with `answer`; true when it came.
bool EditOnce(Scenario& s, HWND button, int answer)
{
    Scenario::Task* t = s.OnMainAsync([button] { SendMessageA(button, BM_CLICK, 0, 0); });
    bool came = Press("События датчика", answer, 15000);
    s.Finish(t, 20000);
    return came;
}

void ScEventsPage(Scenario& s)
{
    HMODULE events = GetModuleHandleA("alertnow.dll");
    auto add = events ? (PFN_PSetAddInOpt)GetProcAddress(events, "PSetAddInOpt") : nullptr;
    if (!add)
        s.Fail("loaded", "the events plug-in is not loaded");
    Send(Msg(PM_STARTHISTORY));
    PageTree tree;
    std::string state = "(none)";
    // The fetch pool serves once the host has handed it the server.
    Poll([&] {
        s.OnMain([&] {
            add(&tree);
            state = tree.page ? WindowText(GetDlgItem(tree.page, kTitleLabel)) : "(no page)";
        });
        return tree.page && state.empty();
    }, 30000);
    s.Check("page", tree.page && tree.text == "Сообщения", "page \"%s\"", tree.text.c_str());
    s.Check("read", state.empty(), "state \"%s\"", state.c_str());
    if (!tree.page)
        return;
    s.OnMain([&] { MoveWindow(tree.page, 0, 0, 600, 600, FALSE); });
    HWND list = PageList(tree.page);
    HWND button = list ? OpenGroupButton(s, list) : 0;
    if (!s.Check("button", button != 0, "no group row with a button"))
        return;
    s.Check("cancel", EditOnce(s, button, IDCANCEL), "the host's dialog did not come");
    if (!IsWindow(button))
        button = OpenGroupButton(s, list);
    s.Check("ok", button && EditOnce(s, button, IDOK), "the host's dialog did not come");
}

}  // namespace

const ScenarioEntry kEventScenarios[] = {
    {"eventspage", ScEventsPage},
    {nullptr, nullptr},
};

}  // namespace probe
