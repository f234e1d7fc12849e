// The card plug-in beside the real history plug-in in the real main program, when the test put
// them there with a fleet of five vehicles with demo cards on the simulator: the history
// connection started as the online plug-in starts it, the card window opened from the host's
// menu lists the five, the selected device's card comes from the server and shows, a new
// contract saved with "Да" is read back from the server; and, once the test has taken the card
// right from the user on the server, a save is refused with the server's message and the card
// read again keeps its contract.
#include "hostprobe.h"

#include <string>

#include "dossierres.h"

namespace probe {
namespace {

const int kDevices = 5;             // the test's fleet
const char kSaved[] = "Д-7777";     // the contract the first scenario saves
const char kRefused[] = "Д-6666";   // the one the refused save tries

struct CardWindow {
    HWND win = 0;       // the window holding the device list
    HWND list = 0;
    HWND contract = 0;  // the shown card's contract
};

std::string ClassName(HWND w)
{
    char cls[32] = "";
    GetClassNameA(w, cls, sizeof cls);
    return cls;
}

bool FindCardWindow(CardWindow* c)
{
    for (HWND w : AllWindows()) {
        HWND list = GetDlgItem(w, IDC_WND_DEVICES);
        if (!list || ClassName(list) != "ComboBox")
            continue;
        for (HWND x : AllWindows())
            if (GetDlgCtrlID(x) == IDC_CARD_CONTRACT && IsChild(w, x)) {
                *c = {w, list, x};
                return true;
            }
    }
    return false;
}

// The card window, opened from the host's menu when it is not open yet (its commands are 9000
// and the plug-in's id).
bool OpenCardWindow(Scenario& s, CardWindow* c)
{
    for (int id = 0; id < 16 && !FindCardWindow(c); ++id)
        if (id != g_Id)
            s.OnMain([&] { SendMessageA(g_Main, WM_COMMAND, 9000 + id, 0); });
    return s.Check("window", FindCardWindow(c), "no card window");
}

int Count(const CardWindow& c) { return (int)SendMessageA(c.list, CB_GETCOUNT, 0, 0); }

std::string Contract(const CardWindow& c) { return WindowText(c.contract); }

void Select(Scenario& s, const CardWindow& c, int index)
{
    s.OnMain([&] {
        SendMessageA(c.list, CB_SETCURSEL, index, 0);
        SendMessageA(c.win, WM_COMMAND, MAKEWPARAM(IDC_WND_DEVICES, CBN_SELCHANGE), (LPARAM)c.list);
    });
}

// "Сохранить" answered "Да" with the contract changed to text.
void SaveContract(Scenario& s, const CardWindow& c, const char* text)
{
    s.OnMain([&] { SetWindowTextA(c.contract, text); });
    Scenario::Task* save = s.OnMainAsync([&] { SendMessageA(c.win, WM_COMMAND, IDOK, 0); });
    s.Check("asked", Press("Внимание!", IDYES, 20000), "no \"Внимание!\" question");
    s.Finish(save, 30000);
}

// Shows the second device's card and then the selected one's again: the server answers in
// order, so the card shown last was read from it after the save.
bool ReadBack(Scenario& s, const CardWindow& c, int index, const std::string& want)
{
    Select(s, c, index == 0 ? 1 : 0);
    Poll([&] { return Contract(c) != want; }, 20000);
    Select(s, c, index);
    return Poll([&] { return Contract(c) == want; }, 20000);
}

int Selected(const CardWindow& c) { return (int)SendMessageA(c.list, CB_GETCURSEL, 0, 0); }

void ScCardWindow(Scenario& s)
{
    // The history connection starts as the online plug-in starts it after its login.
    Send(Msg(PM_STARTHISTORY));
    CardWindow c;
    if (!OpenCardWindow(s, &c))
        return;
    s.Check("list", Poll([&] { return Count(c) == kDevices; }, 30000), "%d devices listed", Count(c));
    // The demo cards' contracts are "Д-0100" on.
    bool shown = Poll([&] { return Contract(c).compare(0, 4, "Д-01") == 0; }, 30000);
    if (!s.Check("fetched", shown, "contract \"%s\"", Contract(c).c_str()))
        return;
    s.Note("fetched %s", Contract(c).c_str());
    int index = Selected(c);
    SaveContract(s, c, kSaved);
    s.Check("read-back", ReadBack(s, c, index, kSaved), "contract \"%s\"", Contract(c).c_str());
}

void ScCardRefused(Scenario& s)
{
    CardWindow c;
    if (!OpenCardWindow(s, &c))
        return;
    if (!s.Check("shown", Poll([&] { return Contract(c) == kSaved; }, 20000), "contract \"%s\"",
                 Contract(c).c_str()))
        return;
    int index = Selected(c);
    SaveContract(s, c, kRefused);
    // The server's refusal in the host's "Сообщение сервера" window.
    HWND box = 0;
    bool shown = Poll([&] {
        for (HWND w : FindTopWindows("Сообщение сервера", "#32770"))
            for (HWND x : AllWindows())
                if (IsChild(w, x) && WindowText(x).find("Нет прав") != std::string::npos) {
                    box = w;
                    return true;
                }
        return false;
    }, 20000);
    s.Check("refused", shown, "no \"Нет прав\" from the server");
    if (box)
        PostMessageA(box, WM_CLOSE, 0, 0);
    s.Check("kept", ReadBack(s, c, index, kSaved), "contract \"%s\"", Contract(c).c_str());
}

}  // namespace

const ScenarioEntry kCardScenarios[] = {
    {"cardwindow", ScCardWindow},
    {"cardrefused", ScCardRefused},
    {nullptr, nullptr},
};

}  // namespace probe
