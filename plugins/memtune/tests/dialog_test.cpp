// The memory editor's windows for real: the dialog with its six pages through the library's
// exports and through the dialog class, the device-name edit, the tables page and its plot.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "MemPages.h"
#include "dialoghand.h"
#include "memorypicture.h"
#include "peers.h"
#include "screenshot.h"
#include "support.h"

namespace {

using tolvatest::DialogHand;
using tolvatest::ItemText;
using tolvatest::Press;

// Copies the text with its NUL and leaves the bytes after it as they were, so "TRUCK7" at 288
// changes 288 to 294 and the pattern stays from 295 on. Nothing checks the bounds: the text and
// its NUL must fit between at and the end of the vector.
void PutText(std::vector<BYTE>& b, int at, const char* text) { memcpy(b.data() + at, text, strlen(text) + 1); }

// An image whose every field holds what its control shows back unchanged: texts that end inside
// their fields, phone numbers, a time zone of the list; the other bytes a pattern.
std::vector<BYTE> WellFormedImage()
{
    // The block is 16 bytes longer than the 1,024 the layout needs. The byte comparisons run over
    // the whole vector, so a write past the layout would show there.
    std::vector<BYTE> im(1024 + 16);
    for (size_t i = 0; i < im.size(); ++i)
        im[i] = (BYTE)(i * 13 + 5);
    PutText(im, 288, "TRUCK7");
    PutText(im, 304, "internet.apn");
    PutText(im, 704, "*100#");
    // Ten phone fields of 16 bytes. The last digit tells them apart: the one at 512 ends in 0, the
    // one at 656 in 9, so a page that mixed up two fields would change bytes.
    for (int at = 512; at <= 656; at += 16) {
        std::string number = "+7900123456" + std::to_string((at - 512) / 16);
        EncodePhone(number.c_str(), im.data() + at);
    }
    // The low bits hold the time zone's place in its list, here 3, and the top bit is one that a
    // new choice must keep: choosing entry 5 turns 0x83 into 0x85.
    im[464] = 0x83;
    // These three bytes appear as hex digits after the device name in the dialog's caption:
    // "TRUCK7_123456". The DialogHand objects are given that caption, so changing a byte here
    // means changing their captions too.
    im[1021] = 0x12;
    im[1022] = 0x34;
    im[1023] = 0x56;
    return im;
}

// The extended block that goes with the image: eight action texts from 0 and the texts of events
// 15 to 21 from 896, each in a field of 64 bytes. The rest keeps a pattern, so a stray write can
// be seen.
std::vector<BYTE> WellFormedExt()
{
    std::vector<BYTE> ext(7168 + 16);
    for (size_t i = 0; i < ext.size(); ++i)
        ext[i] = (BYTE)(i * 7 + 1);
    // The texts of the extended block are padded with NULs.
    for (int n = 0; n < 8; ++n)
        memset(ext.data() + 64 * n, 0, 64);
    memset(ext.data() + 896, 0, 7 * 64);
    for (int n = 0; n < 8; ++n)
        PutText(ext, 64 * n, ("action " + std::to_string(n + 1)).c_str());
    // Event 15 lies at 896 and event 21 at 896 + 64 * 6 = 1280, so these texts end at 1344.
    for (int e = 15; e <= 21; ++e)
        PutText(ext, 896 + 64 * (e - 15), ("event " + std::to_string(e)).c_str());
    return ext;
}

// The result points into the vectors and owns nothing, so they must outlive the dialog and must
// not be resized while it uses them. The key bytes stand in for the key's name as well. A null ext
// gives a block with no extended part.
MemBlocks BlocksOf(std::vector<BYTE>& image, std::vector<BYTE>* ext, std::vector<BYTE>& key)
{
    return {image.data(), (WORD)image.size(), key.data(), (WORD)key.size(), key.data(), (WORD)key.size(),
            ext ? ext->data() : nullptr, (WORD)(ext ? ext->size() : 0)};
}

void SelectTab(HWND dialog, int index)
{
    HWND tabs = GetDlgItem(dialog, IDC_MEMTUNE_TABS);
    TabCtrl_SetCurSel(tabs, index);
    // TabCtrl_SetCurSel moves the selection without telling the parent. The notification is
    // therefore sent by hand, as a click would cause it, and the dialog swaps its pages on it.
    NMHDR h = {tabs, IDC_MEMTUNE_TABS, (UINT)TCN_SELCHANGE};
    SendMessageA(dialog, WM_NOTIFY, IDC_MEMTUNE_TABS, (LPARAM)&h);
}

// A parent for pages made on their own.
struct Parent {
    // The window has to be visible, because IsWindowVisible reports a control as hidden when any
    // of its ancestors is. Declared first in a test, it is destroyed last, after the page objects.
    HWND hwnd = CreateWindowA("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, 0, 0, 0, 0);
    ~Parent() { DestroyWindow(hwnd); }
};

}  // namespace

// The expected blocks are worked out on copies before the dialog runs, then compared with the
// edited ones byte by byte. This catches both a missing change and a write to a byte that no edit
// named.
TEST(MemoryDialog, OkWritesThePagesIntoTheBlocks)
{
    struct Edit {
        int page, control;
        const char* text;   // null: toggle the check box
    };
    struct Row {
        const char* what;
        std::vector<Edit> edits;
        int selectZone;     // -1: as it was
        std::function<void(std::vector<BYTE>&, std::vector<BYTE>&)> expect;
    } rows[] = {
        {"unchanged pages write the same bytes", {}, -1, [](std::vector<BYTE>&, std::vector<BYTE>&) {}},
        {"edits on five pages",
         {{0, 1002, "200"}, {0, 1038, nullptr}, {0, 1017, "+79001234567"}, {1, 1030, "10.0.0.7"},
          {2, 1002, "go"}, {2, 1004, nullptr}, {4, 1001, "90"}, {3, 1020, "12"}},
         5,
         [](std::vector<BYTE>& im, std::vector<BYTE>& ext) {
             // The pattern gave this byte 14 * 13 + 5 = 187, so 200 is a real change. A field left
             // as it was shown would not be written.
             im[14] = 200;
             im[33] ^= 0x80;
             EncodePhone("+79001234567", im.data() + 512);
             memcpy(im.data() + 88, "\x0A\x00\x00\x07", 4);
             // The whole field is cleared first, since a new text is stored padded with NULs.
             // Without that the tail of "action 2" would be expected to remain behind "go".
             memset(ext.data() + 64, 0, 64);
             memcpy(ext.data() + 64, "go", 2);
             im[403] ^= 0x01;
             // The control shows one more than the byte holds, so 90 is stored as 89.
             im[383] = 89;
             im[435] = 12;
             im[464] = (BYTE)(5 | (im[464] & 0x80));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<BYTE> image = WellFormedImage(), ext = WellFormedExt(), key(8, 0x11);
        std::vector<BYTE> wantImage = image, wantExt = ext;
        row.expect(wantImage, wantExt);
        // The group is not 0, which would open the dialog for viewing only and leave the blocks
        // unchanged.
        DlgMain dlg(GetModuleHandleA(nullptr), 3);
        dlg.SetBlocks(BlocksOf(image, &ext, key));
        bool okButton = false;
        int tabs = 0;
        std::vector<bool> shownFirst, shownThird;
        std::string period, name;
        // Run does not return until the dialog ends, so the hand must be set up before it. Its
        // callback reads and changes the controls while the dialog is open, and the expectations
        // check what it collected afterwards.
        DialogHand hand("Параметры устройства (TRUCK7_123456)", [&](HWND w) {
            okButton = GetDlgItem(w, IDOK) != nullptr;
            tabs = TabCtrl_GetItemCount(GetDlgItem(w, IDC_MEMTUNE_TABS));
            for (int i = 0; i < 6; ++i)
                shownFirst.push_back(IsWindowVisible(dlg.Page(i)->m_hWnd) != 0);
            tolvatest::SaveWindowPicture(w, "main.png");
            SelectTab(w, 2);
            tolvatest::SaveWindowPicture(w, "sensors.png");
            for (int i = 0; i < 6; ++i)
                shownThird.push_back(IsWindowVisible(dlg.Page(i)->m_hWnd) != 0);
            SelectTab(w, 5);
            tolvatest::SaveWindowPicture(w, "tables.png");
            period = ItemText(dlg.Page(0)->m_hWnd, 1002);
            name = ItemText(dlg.Page(0)->m_hWnd, 1001);
            // The edits go straight to the controls of their pages, though the tables page is the
            // one in front. OK must collect the hidden pages too.
            for (const Edit& e : row.edits) {
                HWND page = dlg.Page(e.page)->m_hWnd;
                if (e.text)
                    SetDlgItemTextA(page, e.control, e.text);
                else
                    CheckDlgButton(page, e.control, IsDlgButtonChecked(page, e.control) ? BST_UNCHECKED : BST_CHECKED);
            }
            // CB_SETCURSEL sends the parent no CBN_SELCHANGE, so the page can learn of the new
            // choice only by reading the combo box at OK.
            if (row.selectZone >= 0)
                SendDlgItemMessageA(dlg.Page(0)->m_hWnd, 1059, CB_SETCURSEL, row.selectZone, 0);
            Press(w, IDOK);
        });
        EXPECT_EQ(1, dlg.Run(nullptr));
        hand.Stop();
        ASSERT_EQ(1, hand.m_count.load());
        EXPECT_TRUE(okButton);
        EXPECT_EQ(6, tabs);
        EXPECT_EQ((std::vector<bool>{true, false, false, false, false, false}), shownFirst);
        EXPECT_EQ((std::vector<bool>{false, false, true, false, false, false}), shownThird);
        EXPECT_EQ(std::to_string(WellFormedImage()[14]), period);
        EXPECT_EQ("TRUCK7", name);
        for (size_t i = 0; i < image.size(); ++i)
            ASSERT_EQ(wantImage[i], image[i]) << "image byte " << i;
        for (size_t i = 0; i < ext.size(); ++i)
            ASSERT_EQ(wantExt[i], ext[i]) << "extended byte " << i;
        // The key is handed to the dialog for both key and key name, and no edit touches it, so it
        // must come back as it was.
        EXPECT_EQ(std::vector<BYTE>(8, 0x11), key);
    }
}

// Goes through the exports as the main program does. The group is set first because PSetEDprom
// reads it when it builds the dialog, and it stays in the library for later calls.
TEST(MemoryDialog, TheLibraryShowsOnlyForGroupZero)
{
    HMODULE lib = LoadLibraryA((tolvatest::BuiltProgramDir() + "memtune.dll").c_str());
    ASSERT_TRUE(lib);
    auto group = (PFN_PSetGroupUser)GetProcAddress(lib, "PSetGroupUser");
    auto edit = (PFN_PSetEDprom)GetProcAddress(lib, "PSetEDprom");
    ASSERT_TRUE(group && edit);
    struct Row {
        int group;
        const char* caption;
        int result;
        bool okButton;
        bool pagesEnabled;
    } rows[] = {
        {0, "Параметры устройства (TRUCK7_123456) режим просмотра", 2, false, false},
        {5, "Параметры устройства (TRUCK7_123456)", 1, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        EXPECT_EQ(row.group, group(row.group));
        std::vector<BYTE> image = WellFormedImage(), ext = WellFormedExt(), key(8, 0x22);
        std::vector<BYTE> before = image;
        // Starts as true so that the view-only row, which expects no OK button, fails if the
        // callback did not run.
        bool okButton = true;
        int pages = 0, enabled = 0;
        DialogHand hand(row.caption, [&](HWND w) {
            okButton = GetDlgItem(w, IDOK) != nullptr;
            // The pages are children of the tab control, not of the dialog. "#32770" is the
            // system's dialog class, which tells them from other child windows.
            for (HWND c = GetWindow(GetDlgItem(w, IDC_MEMTUNE_TABS), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                char cls[16] = "";
                GetClassNameA(c, cls, sizeof cls);
                if (strcmp(cls, "#32770") == 0) {
                    ++pages;
                    enabled += IsWindowEnabled(c) != 0;
                }
            }
            // View only: OK has no effect, the cancel ends the dialog.
            SetDlgItemTextA(FindWindowExA(GetDlgItem(w, IDC_MEMTUNE_TABS), nullptr, "#32770", nullptr), 1002, "1");
            // In the editing row this press ends the dialog with result 1. In the view-only row it
            // does nothing, so the cancel that follows ends the dialog with result 2.
            Press(w, IDOK);
            Press(w, IDCANCEL);
        });
        int r = edit(nullptr, image.data(), (WORD)image.size(), key.data(), 8, key.data(), 8, ext.data(),
                     (WORD)ext.size());
        hand.Stop();
        EXPECT_EQ(row.result, r);
        EXPECT_EQ(row.okButton, okButton);
        EXPECT_EQ(6, pages);
        EXPECT_EQ(row.pagesEnabled ? 6 : 0, enabled);
        // Only the view-only row must leave the image alone: the callback has put "1" into a
        // control, and even that may not reach the bytes.
        if (!row.group) {
            EXPECT_EQ(before, image);
        }
    }
    FreeLibrary(lib);
}

// Each row first enters a refused text, then an accepted one, in the same run of the dialog. The
// refusal must leave the dialog open, otherwise the second OK could not give result 1.
TEST(MemoryDialog, ANumberOutOfItsRangeIsRefusedAndNotStored)
{
    struct Row {
        const char* what;
        int page, control;
        const char* refused;
        const char* taken;
        int at;
        BYTE stored;
        const char* range;
    } rows[] = {
        {"period 300", 0, 1002, "300", "200", 14, 200, "(0 - 255)"},
        {"Bluetooth limit 0", 4, 1001, "0", "256", 383, 255, "(1 - 256)"},
        {"register of three digits", 4, 1016, "1FF", "ff", 448, 0xFF, "(0 - 255)"},
        {"a letter in a number", 2, 1032, "1a", "7", 436, 7, "(0 - 255)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<BYTE> image = WellFormedImage(), ext = WellFormedExt(), key(8, 0);
        DlgMain dlg(GetModuleHandleA(nullptr), 3);
        dlg.SetBlocks(BlocksOf(image, &ext, key));
        tolvatest::BoxAnswerer boxes("Внимание!");
        std::vector<BYTE> atRefusal;
        DialogHand hand("Параметры устройства (TRUCK7_123456)", [&](HWND w) {
            HWND page = dlg.Page(row.page)->m_hWnd;
            SetDlgItemTextA(page, row.control, row.refused);
            Press(w, IDOK);
            // Waits for the refusal's message box, so that the snapshot below is taken after the
            // first OK was refused and before the second one writes.
            if (!boxes.WaitCount(1))
                return;
            atRefusal = image;
            SetDlgItemTextA(page, row.control, row.taken);
            Press(w, IDOK);
        });
        EXPECT_EQ(1, dlg.Run(nullptr));
        hand.Stop();
        ASSERT_EQ(1, boxes.Count());
        EXPECT_NE(std::string::npos, boxes.Texts()[0].find(row.range));
        EXPECT_EQ(WellFormedImage(), atRefusal) << "a refused OK writes nothing";
        // The stored byte need not equal the number typed: the Bluetooth limit 256 is kept as 255,
        // and the register is read as hex, so "ff" gives 0xFF while "1FF" is too large.
        EXPECT_EQ(row.stored, image[row.at]);
    }
}

TEST(MemoryDialog, UntouchedFieldsKeepTheirBytes)
{
    // Bytes the controls cannot show back as they are: texts without their NUL, phones of "*",
    // "#", "p" and "w", a time zone byte of 14, event texts without NUL padding.
    std::vector<BYTE> image(1024), ext(7168), key(8, 0);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (BYTE)('A' + i % 26);
    for (size_t i = 0; i < ext.size(); ++i)
        ext[i] = (BYTE)('a' + i % 26);
    // Sixteen bytes fill the name field and leave no room for a NUL. The next byte, at 304, is 'A'
    // + 304 % 26 = 'S', so reading past the field would add letters to the caption expected below.
    memcpy(image.data() + 288, "ABCDEFGHIJKLMNOP", 16);
    EncodePhone("*100#", image.data() + 512);
    EncodePhone("+7p900w1#", image.data() + 528);
    image[464] = 14;
    image[1021] = 0x00;
    image[1022] = 0x00;
    // The caption keeps leading zeros: the bytes 0, 0 and 7 give "000007".
    image[1023] = 0x07;
    const std::vector<BYTE> wantImage = image, wantExt = ext;
    DlgMain dlg(GetModuleHandleA(nullptr), 3);
    dlg.SetBlocks(BlocksOf(image, &ext, key));
    std::string phone1, phone2;
    int zone = 0;
    DialogHand hand("Параметры устройства (ABCDEFGHIJKLMNOP_000007)", [&](HWND w) {
        phone1 = ItemText(dlg.Page(0)->m_hWnd, 1017);
        phone2 = ItemText(dlg.Page(0)->m_hWnd, 1018);
        zone = (int)SendDlgItemMessageA(dlg.Page(0)->m_hWnd, 1059, CB_GETCURSEL, 0, 0);
        Press(w, IDOK);
    });
    EXPECT_EQ(1, dlg.Run(nullptr));
    hand.Stop();
    EXPECT_EQ("*100#", phone1);
    EXPECT_EQ("+7p900w1#", phone2);
    // CB_GETCURSEL returns -1 when nothing is selected, as the list has no entry for 14. OK must
    // then leave the byte at 14 and not store the missing choice.
    EXPECT_EQ(-1, zone);
    for (size_t i = 0; i < image.size(); ++i)
        ASSERT_EQ(wantImage[i], image[i]) << "image byte " << i;
    for (size_t i = 0; i < ext.size(); ++i)
        ASSERT_EQ(wantExt[i], ext[i]) << "extended byte " << i;
}

TEST(MemoryDialog, BlocksShorterThanTheirLayoutCountAsMissing)
{
    // An extended block under 7,168 bytes: the pages show it missing and OK leaves it alone.
    std::vector<BYTE> image = WellFormedImage(), ext = WellFormedExt(), key(8, 0);
    // One byte under the minimum of 7,168, the closest length that still counts as missing. The
    // copy is taken after the cut, so the comparison covers just what the dialog was given.
    ext.resize(7167);
    const std::vector<BYTE> wantExt = ext;
    DlgMain dlg(GetModuleHandleA(nullptr), 3);
    dlg.SetBlocks(BlocksOf(image, &ext, key));
    std::string action, event;
    bool noTables = false;
    DialogHand hand("Параметры устройства (TRUCK7_123456)", [&](HWND w) {
        action = ItemText(dlg.Page(2)->m_hWnd, 1001);
        event = ItemText(dlg.Page(3)->m_hWnd, 1001);
        SelectTab(w, 5);
        noTables = IsWindowVisible(GetDlgItem(dlg.Page(5)->m_hWnd, IDC_GAUGE_NODATA)) != 0;
        // Text typed into a page that has no block behind it must be dropped at OK. The image is
        // still there, so the dialog itself ends with 1.
        SetDlgItemTextA(dlg.Page(2)->m_hWnd, 1002, "lost");
        Press(w, IDOK);
    });
    EXPECT_EQ(1, dlg.Run(nullptr));
    hand.Stop();
    EXPECT_EQ(kNoExtendedData, action);
    EXPECT_EQ(kNoExtendedData, event);
    EXPECT_TRUE(noTables);
    EXPECT_EQ(wantExt, ext);
    EXPECT_EQ(nullptr, CheckedBlocks(BlocksOf(image, &ext, key)).ext);

    // An image under 1,024 bytes: the editor does not open.
    HMODULE lib = LoadLibraryA((tolvatest::BuiltProgramDir() + "memtune.dll").c_str());
    ASSERT_TRUE(lib);
    auto group = (PFN_PSetGroupUser)GetProcAddress(lib, "PSetGroupUser");
    auto edit = (PFN_PSetEDprom)GetProcAddress(lib, "PSetEDprom");
    ASSERT_TRUE(group && edit);
    group(3);
    std::vector<BYTE> shortImage(1023, 0);
    // The result alone proves little, since a cancelled dialog gives 2 as well. This hand would
    // cancel a dialog that opened, and its count of 0 shows that there was none.
    DialogHand any("Параметры устройства", [](HWND w) { Press(w, IDCANCEL); });
    EXPECT_EQ(2, edit(nullptr, shortImage.data(), (WORD)shortImage.size(), key.data(), 8, key.data(), 8, ext.data(),
                      (WORD)ext.size()));
    any.Stop();
    EXPECT_EQ(0, any.m_count.load());
    EXPECT_EQ(std::vector<BYTE>(1023, 0), shortImage);
    EXPECT_EQ(nullptr, CheckedBlocks({shortImage.data(), 1023, nullptr, 0, nullptr, 0, nullptr, 0}).image);
    // The group outlives the call, so it is set back to view only before the library is released.
    group(0);
    FreeLibrary(lib);
}

// The name edit treats its input in two ways: typed characters outside the allowed set are dropped
// without a message, while set or pasted text goes in whole and brings a warning.
TEST(MemoryDialog, DeviceNameTakesOnlyItsCharacters)
{
    Parent parent;
    std::vector<BYTE> image = WellFormedImage(), key(8, 0);
    DlgProperties page;
    page.SetBlocks(BlocksOf(image, nullptr, key));
    ASSERT_TRUE(page.CreateDlg(GetModuleHandleA(nullptr), parent.hwnd, MEMPAGE_MAIN));
    HWND edit = GetDlgItem(page.m_hWnd, 1001);
    ASSERT_TRUE(edit);
    struct Row {
        const char* what;
        std::vector<WPARAM> typed;
        const char* text;
    } rows[] = {
        {"capitals and digits", {'A', '7', '_', '('}, "TRUCK7A7_("},
        {"a small letter is dropped", {'a', 'B'}, "TRUCK7B"},
        {"Cyrillic is dropped", {0xE6, 0xC6}, "TRUCK7"},
        {"a blank is dropped", {' '}, "TRUCK7"},
        {"backspace still works", {8, 8}, "TRUC"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tolvatest::BoxAnswerer boxes("Внимание!");
        SendMessageA(edit, WM_SETTEXT, 0, (LPARAM) "TRUCK7");
        // WM_SETTEXT leaves the caret at the start. Moving it behind the sixth character makes
        // typed characters append and lets backspace remove "7" and then "K". Backspace arrives as
        // WM_CHAR 8, so the filter has to let it through.
        SendMessageA(edit, EM_SETSEL, 6, 6);
        for (WPARAM c : row.typed)
            SendMessageA(edit, WM_CHAR, c, 1);
        EXPECT_EQ(row.text, ItemText(page.m_hWnd, 1001));
        EXPECT_EQ(0, boxes.Count());
    }
    // Set or pasted texts with other characters are warned about and taken all the same.
    auto clip = [&](const char* text) {
        // The clipboard is opened for a real window because EmptyClipboard makes that window the
        // owner. With a null window SetClipboardData would fail.
        ASSERT_TRUE(OpenClipboard(parent.hwnd));
        EmptyClipboard();
        if (text) {
            HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, strlen(text) + 1);
            strcpy((char*)GlobalLock(g), text);
            GlobalUnlock(g);
            // From here the system owns the memory, so it is not freed. The clipboard must also be
            // closed again before WM_PASTE, because the edit opens it itself.
            SetClipboardData(CF_TEXT, g);
        }
        CloseClipboard();
    };
    struct Given {
        const char* what;
        const char* set;     // a text set, else a paste
        const char* paste;   // the clipboard (null: empty)
        int warnings;
        const char* text;
    } given[] = {
        {"set with small letters", "abc", nullptr, 1, "abc"},
        {"set of allowed characters", "BUS-1", nullptr, 0, "BUS-1"},
        {"pasted small letters", nullptr, "abc", 1, "Xabc"},
        {"pasted capitals", nullptr, "ABC", 0, "XABC"},
        {"nothing on the clipboard", nullptr, nullptr, 0, "X"},
    };
    for (const Given& g : given) {
        SCOPED_TRACE(g.what);
        SendMessageA(edit, WM_SETTEXT, 0, (LPARAM) "X");
        // Pasted text lands behind the "X", giving "Xabc", while a set text replaces it, giving
        // "abc".
        SendMessageA(edit, EM_SETSEL, 1, 1);
        tolvatest::BoxAnswerer boxes("Внимание!");
        if (g.set) {
            SendMessageA(edit, WM_SETTEXT, 0, (LPARAM)g.set);
        } else {
            clip(g.paste);
            SendMessageA(edit, WM_PASTE, 0, 0);
        }
        EXPECT_EQ(g.text, ItemText(page.m_hWnd, 1001));
        EXPECT_EQ(g.warnings, boxes.Count());
        if (g.warnings) {
            EXPECT_NE(std::string::npos, boxes.Texts()[0].find(kBadNameText));
        }
    }
    DestroyWindow(page.m_hWnd);
}

// Checks the layout table against the dialog templates: each field of these five pages needs a
// control of the class that fits its kind. A field is found by page and control together, since
// control numbers repeat between pages. The tables page is left out, as it is no FieldPage.
TEST(MemoryDialog, EveryFieldHasItsControlOnItsPage)
{
    Parent parent;
    std::vector<BYTE> image = WellFormedImage(), ext = WellFormedExt(), key(8, 0);
    DlgProperties main;
    DlgProperties1 internet;
    DlgProperties2 sensors;
    DlgProperties3 events;
    DlgProperties4 service;
    struct Row {
        int page;
        DlgProp* dlg;
    } rows[] = {{MEMPAGE_MAIN, &main}, {MEMPAGE_INTERNET, &internet}, {MEMPAGE_SENSORS, &sensors},
                {MEMPAGE_EVENTS, &events}, {MEMPAGE_SERVICE, &service}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        row.dlg->SetBlocks(BlocksOf(image, &ext, key));
        ASSERT_TRUE(row.dlg->CreateDlg(GetModuleHandleA(nullptr), parent.hwnd, (unsigned)row.page));
        size_t n = 0;
        const MemField* f = MemFields(&n);
        for (size_t i = 0; i < n; ++i) {
            if (f[i].page != row.page)
                continue;
            HWND c = GetDlgItem(row.dlg->m_hWnd, f[i].control);
            ASSERT_TRUE(c) << "control " << f[i].control;
            char cls[32] = "";
            GetClassNameA(c, cls, sizeof cls);
            int entries = 0;
            bool list = MemChoices(f[i].kind, &entries) != nullptr;
            std::string want = f[i].kind == MEMF_FLAG ? "Button" : list ? "ComboBox" : "Edit";
            EXPECT_STREQ(want.c_str(), cls) << "control " << f[i].control;
            if (list) {
                // A combo box must hold as many entries as its kind has choices, since the
                // selected position is what the field stores.
                EXPECT_EQ(entries, SendMessageA(c, CB_GETCOUNT, 0, 0)) << "control " << f[i].control;
            }
        }
        DestroyWindow(row.dlg->m_hWnd);
    }
}

// The steps build on each other: the line drawn in table 1 is what gets saved to a file and packed
// at OK, and the loaded files supply the values checked in tables 3 and 4.
TEST(GaugePage, ListsLinesAndFiles)
{
    Parent parent;
    std::vector<BYTE> image = WellFormedImage(), ext(7168, 0), key(8, 0);
    image[992] = 0;   // table 1: the values as they are
    image[993] = 3;   // table 2 shows three times its values
    GaugeTableSet set;
    UnpackGauges(image.data(), ext.data(), &set);
    // The tables hold raw values and the multiplier counts only for display, so 700 is listed as
    // 2100 with the factor 3. Packing it into the block lets the page read it as device data.
    set.tables[1][5] = 700;
    PackGauges(set, ext.data());
    DlgProperties5 page;
    page.SetBlocks(BlocksOf(image, &ext, key));
    ASSERT_TRUE(page.CreateDlg(GetModuleHandleA(nullptr), parent.hwnd, MEMPAGE_TABLES));
    HWND list1 = GetDlgItem(page.m_hWnd, 1043), list2 = GetDlgItem(page.m_hWnd, 1045);
    EXPECT_EQ(256, ListView_GetItemCount(list1));
    EXPECT_EQ(1024, ListView_GetItemCount(list2));
    EXPECT_EQ(256, ListView_GetItemCount(GetDlgItem(page.m_hWnd, 1050)));
    EXPECT_EQ("2100", tolvatest::ListCell(list2, 5, 0));
    EXPECT_EQ("5", tolvatest::ListCell(list2, 5, 1));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page.m_hWnd, IDC_GAUGE_NODATA)));
    for (int t = 0; t < GAUGE_TABLES; ++t) {
        RECT r = {};
        GetWindowRect(page.Plot(t).m_hWnd, &r);
        MapWindowPoints(nullptr, page.m_hWnd, (POINT*)&r, 2);
        EXPECT_TRUE(IsWindow(page.Plot(t).m_hWnd)) << "plot " << t + 1;
        EXPECT_EQ(168, r.right - r.left) << "plot " << t + 1;
    }

    // The line of table 1 from its edits and its button.
    const int edits[4] = {1051, 1052, 1053, 1054};
    // The third and fourth edits are a value and its entry: the line runs from 0 at entry 0 to 100
    // at entry 10. That is 10 per entry, hence 30 at entry 3.
    const char* values[4] = {"0", "0", "100", "10"};
    for (int i = 0; i < 4; ++i)
        SetDlgItemTextA(page.m_hWnd, edits[i], values[i]);
    SendMessageA(page.m_hWnd, WM_COMMAND, MAKEWPARAM(1055, BN_CLICKED), (LPARAM)GetDlgItem(page.m_hWnd, 1055));
    EXPECT_EQ("30", tolvatest::ListCell(list1, 3, 0));
    EXPECT_EQ("100", tolvatest::ListCell(list1, 10, 0));
    // The table has entries 0 to 255, so 256 is the first one outside. With the value 5 a line
    // drawn all the same would change entry 10, which has to stay at 100.
    SetDlgItemTextA(page.m_hWnd, 1054, "256");
    SetDlgItemTextA(page.m_hWnd, 1053, "5");
    SendMessageA(page.m_hWnd, WM_COMMAND, MAKEWPARAM(1055, BN_CLICKED), (LPARAM)GetDlgItem(page.m_hWnd, 1055));
    EXPECT_EQ("100", tolvatest::ListCell(list1, 10, 0)) << "a point outside the table changes nothing";

    // Files: a table of another size is refused with its message, a saved one comes back.
    tolvatest::ProgramFolder dir;
    std::vector<WORD> small(256, 4);
    ASSERT_EQ(GAUGE_FILE_OK, SaveGaugeFile((dir / "small.gtb").c_str(), small));
    {
        tolvatest::BoxAnswerer boxes("Внимание");
        // The file has 256 entries and this table 1,024. The load must stop before it touches the
        // table, which the unchanged 700 shows.
        page.LoadTable(1, (dir / "small.gtb").c_str());
        ASSERT_EQ(1, boxes.Count());
        EXPECT_NE(std::string::npos, boxes.Texts()[0].find("Данный файл имеет другой размер таблицы."));
    }
    EXPECT_EQ(700, page.Set().tables[1][5]);
    page.SaveTable(0, (dir / "one.gtb").c_str());
    page.LoadTable(3, (dir / "small.gtb").c_str());
    EXPECT_EQ("4", tolvatest::ListCell(GetDlgItem(page.m_hWnd, 1050), 200, 0));

    // A file's values above what the table stores are clamped, with a warning.
    std::vector<WORD> big(1024, 10);
    big[3] = 5000;
    // The table stores 10 bits per entry, so 1023 is the largest value and 1024 the first to be
    // clamped. Entry 5 with its 10 shows that values in range are kept.
    big[4] = 1024;
    ASSERT_EQ(GAUGE_FILE_OK, SaveGaugeFile((dir / "big.gtb").c_str(), big));
    {
        tolvatest::BoxAnswerer boxes("Внимание");
        page.LoadTable(2, (dir / "big.gtb").c_str());
        ASSERT_EQ(1, boxes.Count());
        EXPECT_NE(std::string::npos, boxes.Texts()[0].find("1023"));
    }
    EXPECT_EQ(1023, page.Set().tables[2][3]);
    EXPECT_EQ(1023, page.Set().tables[2][4]);
    EXPECT_EQ(10, page.Set().tables[2][5]);

    // OK packs the tables back.
    page.OnOk();
    EXPECT_EQ(0xFF, ext[0x1600 + 3]);
    // The low bytes of this table's 1,024 entries start at 0x1600, and four entries share each
    // byte of high bits from 0x1A00. Clamped to 1023 = 0x3FF, entry 3 gives 0xFF in the first part
    // and 3 in the second.
    EXPECT_EQ(0x03, ext[0x1A00] & 0x03) << "entry 3: bits 9-8 in bits 1-0 of its high-bits byte";
    EXPECT_EQ(100, ext[0x1000 + 10]);
    EXPECT_EQ(4, ext[0x1B00 + 200]);
    // 700 is 0x2BC, so its low byte is 0xBC. The raw value is packed, not the 2100 shown in the
    // list.
    EXPECT_EQ(0xBC, ext[0x1100 + 5]);
    std::vector<WORD> one(256);
    EXPECT_EQ(GAUGE_FILE_OK, LoadGaugeFile((dir / "one.gtb").c_str(), &one));
    // The file was saved after the line was drawn, so entry 5 holds 5 * 10 = 50.
    EXPECT_EQ(50, one[5]);
    DestroyWindow(page.m_hWnd);
}

TEST(GaugePage, WithoutTheExtendedBlockOnlyTheNoDataTextShows)
{
    Parent parent;
    std::vector<BYTE> image = WellFormedImage(), key(8, 0);
    DlgProperties5 page;
    page.SetBlocks(BlocksOf(image, nullptr, key));
    ASSERT_TRUE(page.CreateDlg(GetModuleHandleA(nullptr), parent.hwnd, MEMPAGE_TABLES));
    // The page itself must be shown before its controls are asked, because IsWindowVisible is
    // false for children of a hidden window.
    ShowWindow(page.m_hWnd, SW_SHOW);
    std::vector<int> visible;
    for (HWND c = GetWindow(page.m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindowVisible(c))
            visible.push_back(GetDlgCtrlID(c));
    // The braces make a list of one number, the control's id. Round brackets would make a vector
    // of that many zeros.
    EXPECT_EQ(std::vector<int>{IDC_GAUGE_NODATA}, visible);
    EXPECT_EQ("Нет данных!\nНеобходимо прочитать exeprom с устройства.", ItemText(page.m_hWnd, IDC_GAUGE_NODATA));
    page.OnOk();   // nothing to write to
    DestroyWindow(page.m_hWnd);
}

// Draws without creating the plot's window: Draw needs only a device context and a size, so the
// pixels can be read from a memory picture.
TEST(GaugePage, PlotDrawsAxesGridTicksAndCurve)
{
    GaugeTableSet set;
    for (int t = 0; t < GAUGE_TABLES; ++t) {
        set.tables[t].assign((size_t)GaugeLength(t), 0);
        set.multipliers[t] = 1;
    }
    // Values equal to their entries make the curve a straight diagonal. The point checked at (85,
    // 83) lies 83 pixels right of the vertical axis at x = 2 and 83 above the horizontal one at y
    // = 166.
    for (int i = 0; i < 256; ++i)
        set.tables[0][i] = (WORD)i;
    GrafWnd plot;
    plot.SetTables(&set, 0);
    tolvatest::MemoryPicture pic(168, 178, tolvatest::MemoryPicture::kTopDown32);
    // Starting from white shows that Draw paints the whole area itself: the black points,
    // including the one below the horizontal axis, can come only from it.
    pic.Fill(WHITE_BRUSH);
    plot.Draw(pic.dc(), 168, 178);
    struct Row {
        const char* what;
        int x, y;
        DWORD rgb;
    } rows[] = {
        {"background", 150, 20, 0x000000},
        {"below the plot", 150, 175, 0x000000},
        {"vertical axis", 2, 40, 0xFFFF00},
        {"horizontal axis", 120, 166, 0xFFFF00},
        {"grid every 25 entries", 34, 30, 0x191919},
        {"tick on the vertical axis", 5, 84, 0xFF0000},
        {"curve half way", 85, 83, 0x00FF00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.rgb, pic.At(row.x, row.y)) << std::hex << pic.At(row.x, row.y);
    }
}
