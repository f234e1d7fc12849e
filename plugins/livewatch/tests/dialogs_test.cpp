// The online list's group dialog and service duration dialog on their real templates: what the
// controls show of a record, what OK reads back from them, and the history of durations.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>

#include "DlgParamGroop.h"
#include "DlgTimeTech.h"
#include "support.h"
#include "zorb.h"

namespace {

// Runs two dialogs on a host window that is never shown: a test opens one with CreateDlg, sets its
// controls, sends IDOK or IDCANCEL and asks the dialog object for the result. SendMessage returns
// only after the command is handled, so the result can be read at once, from the object and not
// from the controls. Dialogs supplies the host, and TimeTech adds a folder for the history. Its
// Enter runs one whole session, and the file is all that passes from one session to the next.
struct Dialogs : ::testing::Test {
    HWND host = nullptr;
    void SetUp() override
    {
        ZorbStartServices();
        host = CreateWindowA("STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, 0, 0, GetModuleHandleA(0), 0);
    }
    void TearDown() override { DestroyWindow(host); }
    static std::string Text(HWND dlg, int id) { return tolvatest::ItemText(dlg, id); }
};

// Starts from EmptyGroup so that fields not set here have defined values, and picks values that
// bring the boxes into all three states.
GroupRec Sample()
{
    GroupRec g = EmptyGroup();
    strcpy(g.name, "Грузовики");
    g.timeLimit = -600;
    g.buildMin = 100;
    g.mobile = 1;
    g.vip = 1;
    g.online = 2;
    g.guard = 5;  // "any" as an older file may keep it
    g.guard2 = 1;
    g.guardTime = 30;
    strcpy(g.sensors, "S0&S1");
    strcpy(g.userMask, "iv*");
    strcpy(g.devMask, "dev?");
    return g;
}

TEST_F(Dialogs, TheGroupDialogShowsItsRecordAndGivesItBackUntouched)
{
    DlgParamGroop dlg;
    GroupRec g = Sample();
    dlg.SetGroop(&g);
    ASSERT_EQ(1, dlg.CreateDlg(GetModuleHandleA(0), host, IDD_PARAMGROOP));
    HWND d = dlg.m_hWnd;
    EXPECT_EQ("Группа", tolvatest::WindowCaption(d));
    EXPECT_EQ("Грузовики", Text(d, IDC_GROOP_NAME));
    EXPECT_EQ("<600", Text(d, IDC_GROOP_TIME));
    EXPECT_EQ("100", Text(d, IDC_GROOP_BUILDMIN));
    EXPECT_EQ("0", Text(d, IDC_GROOP_BUILDMAX));
    EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(d, IDC_GROOP_MOBILE));
    EXPECT_EQ((UINT)BST_UNCHECKED, IsDlgButtonChecked(d, IDC_GROOP_STAT));
    EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(d, IDC_GROOP_VIP));
    EXPECT_EQ((UINT)BST_INDETERMINATE, IsDlgButtonChecked(d, IDC_GROOP_ONLINE));
    // The record holds 5 here, beyond the three states a box can show, and it appears as the third
    // one.
    EXPECT_EQ((UINT)BST_INDETERMINATE, IsDlgButtonChecked(d, IDC_GROOP_GUARD));
    EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(d, IDC_GROOP_NOGUARD));
    EXPECT_EQ("30", Text(d, IDC_GROOP_GUARDTIME));
    EXPECT_EQ("S0&S1", Text(d, IDC_GROOP_SENSORS));
    EXPECT_EQ("iv*", Text(d, IDC_GROOP_USER));
    EXPECT_EQ("dev?", Text(d, IDC_GROOP_DEVICE));
    SendMessageA(d, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(IsWindow(d));
    GroupRec back, second;
    dlg.GetGroop(&back, &second);
    // Comparing whole records also means that guard returns as 5 and not as the 2 its box stands
    // for: OK on an untouched dialog must not rewrite such a value.
    EXPECT_EQ(0, memcmp(&g, &back, sizeof g));
    EXPECT_EQ(0, memcmp(&g, &second, sizeof g));
}

TEST_F(Dialogs, TheGroupDialogReadsItsFieldsAtOkOnly)
{
    // The time limit as typed: "<" at most that old, ">" or a bare number at least.
    const struct {
        const char* typed;
        INT32 limit;
    } times[] = {{"<600", -600}, {">600", 600}, {"600", 600}, {"", 0}, {"< 30", -30}, {"abc", 0}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.typed);
        DlgParamGroop dlg;
        // SetGroop is not called, so the dialog starts from an empty group; boxes left alone keep
        // its values, such as 0 for mobile and 2 for guard.
        ASSERT_EQ(1, dlg.CreateDlg(GetModuleHandleA(0), host, IDD_PARAMGROOP));
        HWND d = dlg.m_hWnd;
        EXPECT_EQ("", Text(d, IDC_GROOP_TIME));
        EXPECT_EQ((UINT)BST_INDETERMINATE, IsDlgButtonChecked(d, IDC_GROOP_ONLINE)) << "an empty group lets any pass";
        SetDlgItemTextA(d, IDC_GROOP_NAME, "Очень длинное имя для группы");
        SetDlgItemTextA(d, IDC_GROOP_TIME, t.typed);
        SetDlgItemTextA(d, IDC_GROOP_BUILDMAX, "70000");
        CheckDlgButton(d, IDC_GROOP_STAT, BST_CHECKED);
        CheckDlgButton(d, IDC_GROOP_ONLINE, BST_CHECKED);
        SetDlgItemTextA(d, IDC_GROOP_DEVICE, "*van");
        SendMessageA(d, WM_COMMAND, IDOK, 0);
        GroupRec g;
        dlg.GetGroop(&g);
        EXPECT_EQ(t.limit, g.timeLimit);
        EXPECT_STREQ("Очень длинное имя д", g.name) << "its first 19 characters";
        // 70000 is held at the top of the 16-bit range; simply cut to 16 bits it would be 4464.
        EXPECT_EQ(0xFFFF, g.buildMax);
        EXPECT_EQ(1, g.stat);
        EXPECT_EQ(0, g.mobile);
        EXPECT_EQ(1, g.online);
        EXPECT_EQ(2, g.guard);
        EXPECT_STREQ("*van", g.devMask);
    }
    // Cancel keeps the record it was given.
    DlgParamGroop dlg;
    GroupRec g = Sample();
    dlg.SetGroop(&g);
    ASSERT_EQ(1, dlg.CreateDlg(GetModuleHandleA(0), host, IDD_PARAMGROOP));
    SetDlgItemTextA(dlg.m_hWnd, IDC_GROOP_NAME, "Другая");
    SendMessageA(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    GroupRec back;
    dlg.GetGroop(&back);
    EXPECT_STREQ("Грузовики", back.name);
}

struct TimeTech : Dialogs {
    tolvatest::ProgramFolder folder;
    std::string History() { return folder / "timetech.cmb"; }
    std::string Stored()
    {
        // A missing file and an empty one are told apart, which lets a test claim that no history
        // was written.
        if (GetFileAttributesA(History().c_str()) == INVALID_FILE_ATTRIBUTES)
            return "(none)";
        return folder.Read("timetech.cmb");
    }
    // Opens the dialog on the history, types the text and presses OK: the duration.
    unsigned long Enter(const char* text, int* items = nullptr, std::string* first = nullptr)
    {
        // The dialog object is new each time, so whatever it knows of earlier entries has come
        // from the file.
        DlgTimeTech dlg;
        dlg.SetHistoryFile(History().c_str());
        EXPECT_EQ(1, dlg.CreateDlg(GetModuleHandleA(0), host, IDD_TIMETECH));
        HWND box = GetDlgItem(dlg.m_hWnd, IDC_TIMETECH_TIME);
        // The count and the text are taken before the box is overwritten, so they show what the
        // dialog offers on opening.
        if (items)
            *items = (int)SendMessageA(box, CB_GETCOUNT, 0, 0);
        if (first) {
            char t[256] = "";
            GetWindowTextA(box, t, sizeof t);
            *first = t;
        }
        SetWindowTextA(box, text);
        SendMessageA(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
        return dlg.Seconds();
    }
};

TEST_F(TimeTech, TheFirstDurationIsFourHoursAndNewOnesGoToTheTopOfTheHistory)
{
    int items = 0;
    std::string first;
    // With no file yet, the one item comes from the dialog itself; it reaches the file only when
    // another duration is entered, as the next step shows.
    EXPECT_EQ(144u, Enter("144", &items, &first));
    EXPECT_EQ(1, items);
    EXPECT_EQ("14400 (4 часа)", first);
    EXPECT_EQ("(none)", Stored()) << "144 begins the first item: the history stays as it is";

    EXPECT_EQ(3600u, Enter("3600"));
    EXPECT_EQ("3600\n14400 (4 часа)\n", Stored());
    EXPECT_EQ(14400u, Enter("14400 (4 часа)", &items, &first));
    EXPECT_EQ(2, items);
    EXPECT_EQ("3600", first);
    EXPECT_EQ("14400 (4 часа)\n3600\n", Stored()) << "an item chosen again moves to the top, once";
    // Leading blanks are skipped and the words after the number are ignored, giving 90 and not
    // 5400; the history stores the text as typed, blanks included.
    EXPECT_EQ(90u, Enter("  90 минут"));
    EXPECT_EQ(0u, Enter("")) << "nothing typed: no duration and no history";
    EXPECT_EQ("  90 минут\n14400 (4 часа)\n3600\n", Stored());
}

TEST_F(TimeTech, TheHistoryKeepsTwentyItemsOfTwoHundredCharacters)
{
    std::string file;
    for (int i = 0; i < 20; ++i)
        file += std::to_string(100 + i) + "\r\n";
    // With this line the box holds 21 items. Entering 5 puts it on top and twenty are written, 5
    // and 100 to 118, so 119 and this line drop out.
    file += std::string(300, '7') + "\n";  // a hand-made line too long for an item
    folder.Write("timetech.cmb", file);
    int items = 0;
    std::string first;
    EXPECT_EQ(5u, Enter("5", &items, &first));
    EXPECT_EQ(21, items);
    EXPECT_EQ("100", first) << "lines are read without their line ends";
    std::string want = "5\n";
    for (int i = 0; i < 19; ++i)
        want += std::to_string(100 + i) + "\n";
    EXPECT_EQ(want, Stored());
}

}  // namespace
