// The host's own settings pages, opened from the real settings dialog of a real main frame: each
// control kind changed, OK pressed, and the stored keys read back from the settings file; the
// start-up password box and its registry value.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <thread>

#include "dlgdriver.h"
#include "mainfram.h"
#include "pages.h"
#include "startkeys.h"
#include "startup.h"
#include "settingsdlg.h"
#include "support.h"

using tolvatest::BoxAnswerer;
using tolvatest::Driver;
using tolvatest::FindOwnWindow;
using tolvatest::SettingsFrame;
using tolvatest::TreeItem;
using tolvatest::WaitOn;

namespace {

HWND FindChildOfClass(HWND parent, const char* cls)
{
    return tolvatest::FindChildWhere(parent, [&](HWND w) {
        char c[64];
        GetClassNameA(w, c, sizeof c);
        return lstrcmpiA(c, cls) == 0;
    });
}

// The visible page of the settings dialog that has a control of the id.
HWND PageWith(HWND dlg, int id)
{
    HWND control =
        tolvatest::FindChildWhere(dlg, [&](HWND w) { return GetDlgCtrlID(w) == id && IsWindowVisible(w); });
    return control ? GetParent(control) : nullptr;
}

HWND Select(HWND dlg, const char* title)
{
    HWND tree = FindChildOfClass(dlg, "SysTreeView32");
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)TreeItem(tree, title));
    return tree;
}

bool PassValueExists()
{
    BYTE v[256];
    DWORD n = sizeof v;
    return Reestr::Read(HKEY_LOCAL_MACHINE, STARTPASS_KEY, STARTPASS_VALUE, v, &n);
}

// Answers the two password boxes in turn with the texts (null: "Отмена").
void AnswerPasswords(const char* first, const char* second)
{
    const char* texts[2] = {first, second};
    const char* captions[2] = {"Введите пароль", "Подтверждение пароля"};
    for (int i = 0; i < 2; ++i) {
        HWND w = nullptr;
        if (!WaitOn([&] { return (w = FindOwnWindow(captions[i])) != nullptr; }, 10000))
            return;
        if (texts[i]) {
            SetDlgItemTextA(w, IDC_PASSWORD_TEXT, texts[i]);
            PostMessageA(w, WM_COMMAND, IDOK, 0);
        } else {
            PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
        }
        WaitOn([&] { return !IsWindow(w); });
        if (!texts[i])
            return;
    }
}

}  // namespace

TEST(HostPages, GeneralAndMapPagesStoreTheirKeysAtOk)
{
    SettingsFrame f;
    ASSERT_TRUE(f.Start("Main", "DefGTM", "0"));
    std::string zoneShown;
    bool zoneListEnabledWithDefault = true;
    int detalShown = 0;
    Driver d("Параметры", [&](HWND dlg) {
        HWND page = nullptr;
        WaitOn([&] { return (page = PageWith(dlg, IDC_ALL_ZONE)) != nullptr; });
        // The zone list: westernmost first; choose the third zone.
        HWND zone = GetDlgItem(page, IDC_ALL_ZONE);
        SendMessageA(zone, CB_SETCURSEL, 2, 0);
        char t[256] = "";
        SendMessageA(zone, CB_GETLBTEXT, 2, (LPARAM)t);
        zoneShown = t;
        // "по умолчанию" disables the list; a second click enables it again.
        SendMessageA(GetDlgItem(page, IDC_ALL_DEFAULT), BM_CLICK, 0, 0);
        zoneListEnabledWithDefault = IsWindowEnabled(zone) != FALSE;
        SendMessageA(GetDlgItem(page, IDC_ALL_DEFAULT), BM_CLICK, 0, 0);
        // The lost-connection message off.
        if (IsDlgButtonChecked(page, IDC_ALL_NOCONNECT) == BST_CHECKED)
            SendMessageA(GetDlgItem(page, IDC_ALL_NOCONNECT), BM_CLICK, 0, 0);
        // The map page: the trackbar to its lowest level.
        Select(dlg, "Свойства карт");
        HWND maps = nullptr;
        WaitOn([&] { return (maps = PageWith(dlg, IDC_MAPS_DETAIL)) != nullptr; });
        HWND bar = GetDlgItem(maps, IDC_MAPS_DETAIL);
        detalShown = (int)SendMessageA(bar, TBM_GETPOS, 0, 0);
        SendMessageA(bar, TBM_SETPOS, TRUE, -10);
        PostMessageA(dlg, WM_COMMAND, IDOK, 0);
    });
    SendMessageA(f.frame.m_hWnd, WM_COMMAND, 144, 0);
    ASSERT_TRUE(d.Found());
    EXPECT_FALSE(zoneListEnabledWithDefault);
    EXPECT_EQ(0, detalShown);
    EXPECT_EQ(0, f.IntKey("ServerNet", "msgnoconnect"));
    EXPECT_EQ(0, f.IntKey("Main", "DefGTM"));
    EXPECT_EQ(-10, f.IntKey("Main", "Detal"));  // not 246
    EXPECT_EQ(-10, f.frame.Settings().m_Set.Detal);
    // The chosen zone is what every time display now uses.
    TimeZones zones;
    ASSERT_EQ(1, zones.Load());
    unsigned n = f.frame.Settings().m_Set.namegmt;
    ASSERT_LT(n, zones.GetCount());
    EXPECT_EQ(zoneShown, zones.Zone(n)->display);
    EXPECT_EQ(-zones.Zone(n)->info.Bias * 60, f.IntKey("Main", "GMT"));
    EXPECT_EQ(zones.Zone(n)->info.Bias, f.frame.Settings().m_Set.timezone.Bias);
}

TEST(HostPages, ZonesAreListedWestFirstKeepingTheirOrder)
{
    TimeZones zones;
    ASSERT_EQ(1, zones.Load());
    ASSERT_GT(zones.GetCount(), 10u);
    ASSERT_EQ(1, zones.Load());  // twice: the same list once
    unsigned long count = zones.GetCount();
    TimeZones again;
    again.Load();
    EXPECT_EQ(count, again.GetCount());
    MainSettingsRecord set;
    memset(&set, 0, sizeof set);
    set.namegmt = 250;  // beyond the list: the first item
    DlgAllProp page;
    page.SetSettings(&set);
    HWND owner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(1, page.CreateDlg(GetModuleHandleA(nullptr), owner, IDD_ALLPROP));
    HWND list = GetDlgItem(page.m_hWnd, IDC_ALL_ZONE);
    EXPECT_EQ(0, SendMessageA(list, CB_GETCURSEL, 0, 0));
    int items = (int)SendMessageA(list, CB_GETCOUNT, 0, 0);
    EXPECT_EQ((int)count, items);
    const TimeZoneRecord* prev = nullptr;
    for (int i = 0; i < items; ++i) {
        const TimeZoneRecord* z = (const TimeZoneRecord*)SendMessageA(list, CB_GETITEMDATA, i, 0);
        if (prev) {
            EXPECT_GE(prev->info.Bias, z->info.Bias);
            if (prev->info.Bias == z->info.Bias)
                EXPECT_LT(prev, z);  // equal biases: the list's order
        }
        prev = z;
    }
    // The style is shown, not changed here.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_ALL_STYLE)));
    DestroyWindow(page.m_hWnd);
    DestroyWindow(owner);
}

TEST(HostPages, StartupPasswordBox)
{
    // A value of the program's key that is not the password must survive its removal.
    ASSERT_TRUE(Reestr::Write(HKEY_LOCAL_MACHINE, STARTPASS_KEY, "keep", "1", 1));
    StoreStartPassword("");
    MainSettingsRecord set;
    memset(&set, 0, sizeof set);
    DlgAllProp page;
    page.SetSettings(&set);
    HWND owner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(1, page.CreateDlg(GetModuleHandleA(nullptr), owner, IDD_ALLPROP));
    HWND box = GetDlgItem(page.m_hWnd, IDC_ALL_PASSWORD);
    EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(page.m_hWnd, IDC_ALL_PASSWORD));
    struct Case {
        const char* what;
        const char* first;
        const char* second;
        bool stored;
        int errorBoxes;
    } cases[] = {
        {"first entry cancelled", nullptr, nullptr, false, 0},
        {"confirmation cancelled", "abc", nullptr, false, 0},
        {"entries differ", "abc", "abd", false, 1},
        {"entries equal", "abc", "abc", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreStartPassword("");
        CheckDlgButton(page.m_hWnd, IDC_ALL_PASSWORD, BST_UNCHECKED);
        BoxAnswerer warn("Внимание!", IDOK);
        std::thread answer([&] { AnswerPasswords(c.first, c.second); });
        SendMessageA(box, BM_CLICK, 0, 0);  // runs the password boxes inside this call
        answer.join();
        EXPECT_EQ(c.stored, PassValueExists());
        EXPECT_EQ(c.stored ? BST_CHECKED : BST_UNCHECKED, IsDlgButtonChecked(page.m_hWnd, IDC_ALL_PASSWORD));
        EXPECT_EQ(c.errorBoxes, warn.Count());
    }
    // Unchecking removes the password at once, and only the password.
    SendMessageA(box, BM_CLICK, 0, 0);
    EXPECT_FALSE(PassValueExists());
    char keep[8] = "";
    DWORD n = sizeof keep;
    EXPECT_TRUE(Reestr::Read(HKEY_LOCAL_MACHINE, STARTPASS_KEY, "keep", keep, &n));
    DestroyWindow(page.m_hWnd);
    Reestr::Delete(HKEY_LOCAL_MACHINE, STARTPASS_KEY);
}
