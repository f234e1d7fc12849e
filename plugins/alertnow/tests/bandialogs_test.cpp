/*
 * Runs the two ban dialogs as real windows, without a message loop, and checks that edits and
 * selections reach the ban records behind them. The add dialog hands its fields over in ReadBack;
 * the list dialog works on the caller's ban store and saves it to the given file whenever a ban is
 * lifted.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "BanDialogs.h"
#include "dialogguard.h"
#include "support.h"

namespace {

const auto Text = tolvatest::ItemText;

TEST(BanDialogs, AddDialogShowsAndReadsBackTheFiveFields)
{
    TOLVA_SKIP_WHERE_EDITS_FAULT();
    DlgAddBan dlg(MakeBan("15", "Дверь", "открыта", "1", "2"));
    ASSERT_TRUE(dlg.CreateDlg(GetModuleHandleA(0), 0, IDD_ADD_BAN));
    EXPECT_EQ(Text(dlg.m_hWnd, IDC_BAN_NUMBER), "15");
    EXPECT_EQ(Text(dlg.m_hWnd, IDC_BAN_SENSOR), "Дверь");
    EXPECT_EQ(Text(dlg.m_hWnd, IDC_BAN_STATUS), "2");
    SetDlgItemTextA(dlg.m_hWnd, IDC_BAN_EVENT, "закрыта, снова");
    SetDlgItemTextA(dlg.m_hWnd, IDC_BAN_NUMBER, std::string(60, '9').c_str());  // longer than its field
    // The record changes only here: the 60 nines are cut to the field size less one for the
    // terminator, while the comma in the event is still kept. It is Add that blanks it.
    dlg.ReadBack();
    EXPECT_STREQ(dlg.ban.event, "закрыта, снова");
    EXPECT_EQ(strlen(dlg.ban.number), sizeof dlg.ban.number - 1);
    StBanEvent bans;
    EXPECT_STREQ(bans.Add(dlg.ban)->event, "закрыта  снова");  // the comma became a blank
    DestroyWindow(dlg.m_hWnd);
}

TEST(BanDialogs, ListShowsEveryBanAndAllowLiftsTheSelectedOne)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    std::string file = std::string(dir) + "tolva_banlist_dlg.fbn";
    StBanEvent bans;
    bans.Add(MakeBan("1", "Дверь", "открыта", "1", ""));
    bans.Add(MakeBan("2", "Топливо", "слив", "", ""));
    bans.Add(MakeBan("3", "Связь", "", "", ""));
    DlgBanList dlg(bans, file.c_str(), (std::string(dir) + "tolva_banlist.ini").c_str());
    ASSERT_TRUE(dlg.CreateDlg(GetModuleHandleA(0), 0, IDD_BAN_LIST));
    HWND list = GetDlgItem(dlg.m_hWnd, IDC_BAN_LIST);
    ASSERT_EQ(ListView_GetItemCount(list), 3);
    char text[64];
    // The column is picked by its header text, so the wording must match the header of the list.
    dlg.list.GetItemText(1, (char*)"Датчик", text, sizeof text);
    EXPECT_STREQ(text, "Топливо");
    EXPECT_FALSE(dlg.list.AllowSelected());  // nothing selected
    ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_TRUE(dlg.list.AllowSelected());
    EXPECT_EQ(ListView_GetItemCount(list), 2);
    ASSERT_EQ(bans.Count(), 2u);
    // Lifting index 1 moves ban 3 up from index 2, so the row and the record must go together to
    // keep their indexes equal.
    EXPECT_STREQ(bans.At(1).number, "3");
    StBanEvent saved;
    ASSERT_EQ(saved.Load(file.c_str()), 1);
    EXPECT_EQ(saved.Count(), 2u);  // written back at once
    DestroyWindow(dlg.m_hWnd);
    DeleteFileA(file.c_str());
}

}  // namespace
