// The demo's search operator: in the running main program it types a house of the demo town
// into the map search bar, character by character as the keyboard does, and chooses it (message
// 1034 to the band, the button's choice): the maps are centred on the house and it is marked with
// its text box. Only messages without pointers are sent or posted, so it works from outside the
// program's process.
//
//     findplace.exe ["address"]      exit code 0 when the choice was made
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include "demooperator.h"

namespace {

using demo::Within;

const char kBand[] = "Поиск объекта карты";
const UINT kChoose = WM_USER + 10;

bool IsBand(HWND w)
{
    return lstrcmpiA(demo::ClassOf(w).c_str(), TOOLBARCLASSNAMEA) == 0 && demo::TitleOf(w) == kBand &&
           GetDlgItem(w, 1000) != 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* address = argc > 1 ? argv[1] : "Заречный улица Мира 10";
    HWND band = 0, combo = 0, edit = 0;
    if (!Within(60000, [&] {
            band = demo::FindWindowWhere(IsBand);
            combo = band ? GetDlgItem(band, 1000) : 0;
            edit = combo ? FindWindowExA(combo, 0, "Edit", 0) : 0;
            return edit != 0 && IsWindowVisible(band);
        })) {
        fprintf(stderr, "findplace: no search bar\n");
        return 1;
    }
    for (const char* c = address; *c; ++c)
        PostMessageA(edit, WM_CHAR, (BYTE)*c, 1);
    // The list follows the typing: it holds the house once the last character was taken.
    if (!Within(20000, [&] {
            return SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0) == (LRESULT)strlen(address) &&
                   SendMessageA(combo, CB_GETCOUNT, 0, 0) > 0;
        })) {
        fprintf(stderr, "findplace: nothing found for the address (%d characters taken, %d in the list)\n",
                (int)SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0), (int)SendMessageA(combo, CB_GETCOUNT, 0, 0));
        return 2;
    }
    // The list closes (it would cover the windows below it) and the bar locates what it holds.
    SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
    SendMessageA(band, kChoose, 0, 0);
    printf("findplace: the address was chosen\n");
    return 0;
}
