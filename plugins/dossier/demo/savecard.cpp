// The card window's demo operator: in the running main program (the demo started with
// TOLVA_DEMO_CARDS=1, run on the program's desktop:
//     wine explorer /desktop=tolvaran,1280x1024 savecard.exe [contract]
// ) it waits for the first device's card, writes a new contract number into it, saves it with
// "Сохранить" and "Да", opens the second device's card and then the first one's again, so that
// the card shown last is the one read back from the server. It sends only messages that carry
// no pointers into the program's process, or text messages the system copies across.
//
// Prints each step; exit code 0 when the card read back holds the new contract number.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "demooperator.h"
#include "dossierres.h"

namespace {

using demo::Within;

HWND g_window = 0;   // the card window: the dialog holding the device list
HWND g_contract = 0;

bool IsCardWindow(HWND w)
{
    HWND list = GetDlgItem(w, IDC_WND_DEVICES);
    return list && lstrcmpiA(demo::ClassOf(list).c_str(), "ComboBox") == 0;
}

std::string Text(HWND w)
{
    char t[256] = "";
    SendMessageA(w, WM_GETTEXT, sizeof t, (LPARAM)t);   // the edit's text, not its caption
    return t;
}

HWND Question()
{
    for (HWND w = FindWindowExA(0, 0, "#32770", 0); w; w = FindWindowExA(0, w, "#32770", 0))
        if (IsWindowVisible(w) && GetDlgItem(w, IDYES))
            return w;
    return 0;
}

void ShowDevice(HWND list, int index)
{
    SendMessageA(list, CB_SETCURSEL, index, 0);
    SendMessageA(g_window, WM_COMMAND, MAKEWPARAM(IDC_WND_DEVICES, CBN_SELCHANGE), (LPARAM)list);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string contract = argc > 1 ? argv[1] : "D-0100-saved";
    if (!Within(60000, [] {
            g_window = demo::FindWindowWhere(IsCardWindow);
            g_contract = demo::FindChildWhere(g_window, [](HWND w) {
                return GetDlgCtrlID(w) == IDC_CARD_CONTRACT && !Text(w).empty();
            });
            return g_contract != 0;
        })) {
        fprintf(stderr, "savecard: no card in the card window\n");
        return 1;
    }
    printf("savecard: fetched contract %s\n", Text(g_contract).c_str());
    SendMessageA(g_contract, WM_SETTEXT, 0, (LPARAM)contract.c_str());
    PostMessageA(GetDlgItem(g_window, IDOK), BM_CLICK, 0, 0);
    HWND question = 0;
    if (!Within(10000, [&] { return (question = Question()) != 0; })) {
        fprintf(stderr, "savecard: saving asked nothing\n");
        return 2;
    }
    PostMessageA(question, WM_COMMAND, IDYES, (LPARAM)GetDlgItem(question, IDYES));
    if (!Within(10000, [&] { return !IsWindow(question); })) {
        fprintf(stderr, "savecard: the question stayed\n");
        return 3;
    }
    HWND list = GetDlgItem(g_window, IDC_WND_DEVICES);
    if (SendMessageA(list, CB_GETCOUNT, 0, 0) < 2) {
        fprintf(stderr, "savecard: fewer than two devices\n");
        return 4;
    }
    // The server answers in order: the second card comes after the write went through.
    ShowDevice(list, 1);
    if (!Within(10000, [&] { return Text(g_contract) != contract; })) {
        fprintf(stderr, "savecard: the second device's card did not come\n");
        return 5;
    }
    printf("savecard: second device's contract %s\n", Text(g_contract).c_str());
    ShowDevice(list, 0);
    bool back = Within(10000, [&] { return Text(g_contract) == contract; });
    printf("savecard: read back %s\n", Text(g_contract).c_str());
    return back ? 0 : 6;
}
