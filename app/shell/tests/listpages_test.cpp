// The route, graph, statistics and device pages inside the real settings dialog: a row of each
// editor kind changed, OK pressed, and the stored keys and records read back.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "devicepage.h"
#include "dialoghand.h"
#include "dlgdriver.h"
#include "listpages.h"
#include "mainfram.h"
#include "plugins.h"
#include "propdlg.h"
#include "settingsdlg.h"
#include "support.h"
#include "testplugins.h"
#include "textlist.h"

using tolvatest::BoxAnswerer;
using tolvatest::Driver;
using tolvatest::ProgramFolder;
using tolvatest::SettingsFrame;
using tolvatest::TreeItem;
using tolvatest::WaitOn;

namespace {

// Pages use the same control ids, so the id alone may match a hidden page's control.
// IsWindowVisible also needs the parents to be visible, which leaves the page that shows. Pass
// false to find hidden controls too.
HWND FindChild(HWND parent, int id, bool visibleOnly = true)
{
    return tolvatest::FindChildWhere(
        parent, [&](HWND w) { return GetDlgCtrlID(w) == id && (!visibleOnly || IsWindowVisible(w)); });
}

// The page that shows after the item is selected: the parent of the visible row list.
HWND SelectPage(HWND dlg, const char* title)
{
    HWND tree = FindWindowExA(FindChild(dlg, 10), nullptr, "SysTreeView32", nullptr);
    // Remembered so that the wait below can tell the new page's list from the old one. If the list
    // window stays the same, the condition does not come true, the wait ends by its limit, and the
    // page already showing is returned.
    HWND before = FindChild(dlg, TL_ID_LIST);
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)TreeItem(tree, title));
    HWND list = nullptr;
    WaitOn([&] { return (list = FindChild(dlg, TL_ID_LIST)) != nullptr && (list != before || !before); }, 5000);
    return list ? GetParent(list) : nullptr;
}

// The page's row list as the class library keeps it (read only: the page's thread draws it).
TextList* ListOf(HWND page)
{
    // A null page gives a null list, the loop is skipped and the result is null. The cast below
    // relies on the window with this id being a TextList.
    HWND list = GetDlgItem(page, TL_ID_LIST);
    const KWndPair* pairs = KWnd::TableData();
    for (int i = 0; list && i < KWnd::TableCount(); ++i)
        if (pairs[i].hWnd == list)
            return static_cast<TextList*>(pairs[i].pWnd);
    return nullptr;
}

// The row's place as the list lays it out, measured on the list's own thread (its memory DC is
// not to be shared with this one).
bool RowRect(TextList* list, int row, RECT* r)
{
    // Both placed and the caller's RECT are filled inside the lambda and read right after the
    // call, so this depends on OnWindowThread not returning before the lambda has run.
    bool placed = false;
    tolvatest::OnWindowThread(list->m_hWnd, [&] { placed = list->GetRowRect(row, r); });
    return placed;
}

// As the user does it: the wheel until the row is in view, then a click on it.
void SelectRow(HWND page, int row)
{
    TextList* list = ListOf(page);
    if (!list)
        return;
    // SendMessageA returns after the page has handled the wheel, so m_nTop is current at each
    // check. The loop stops once the first row in view is at or above the wanted one.
    while (list->m_nTop > row)
        SendMessageA(page, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    RECT r;
    // A page just shown may not have laid out its rows yet: wait for the row's place.
    WaitOn([&] {
        // The delta travels as a signed value in the high word, hence the WORD cast of the
        // negative step. One try makes at most GetCount() steps, so a row that never gets a place
        // cannot keep the loop going.
        for (int i = 0; i < list->GetCount() && !RowRect(list, row, &r); ++i)
            SendMessageA(page, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-WHEEL_DELTA), 0);
        return RowRect(list, row, &r);
    }, 5000);
    // After a timeout there is no valid rectangle to click, so the selection stays as it was.
    if (!RowRect(list, row, &r))
        return;
    // A point near the left edge at half the row's height: a row from 40 to 60 is clicked at y 50.
    LPARAM at = MAKELPARAM(10, (r.top + r.bottom) / 2);
    SendMessageA(list->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(list->m_hWnd, WM_LBUTTONUP, 0, at);
    // The row's editor is the one the next step talks to.
    WaitOn([&] { return list->m_nSel == row && list->GetEditor() != nullptr; }, 5000);
}

// The editor belongs to the selected row, so call SelectRow first. Null when the page has no list.
HWND Editor(HWND page)
{
    TextList* list = ListOf(page);
    return list ? list->GetEditor() : nullptr;
}

// Setting the selection by message does not make a combo box notify its parent, so CBN_SELCHANGE
// is sent by hand; without it the page would not hear of the choice. A text that is not offered
// gives index -1, which clears the selection.
void Choose(HWND page, int row, const char* text)
{
    SelectRow(page, row);
    HWND combo = Editor(page);
    int i = (int)SendMessageA(combo, CB_FINDSTRINGEXACT, -1, (LPARAM)text);
    SendMessageA(combo, CB_SETCURSEL, i, 0);
    SendMessageA(GetParent(combo), WM_COMMAND, MAKEWPARAM(TL_ID_COMBO, CBN_SELCHANGE), (LPARAM)combo);
}

// Replaces the whole text but does not confirm it. The callers go on to another row, another
// device or OK, and the entry is taken up there.
void Type(HWND page, int row, const char* text)
{
    SelectRow(page, row);
    SetWindowTextA(Editor(page), text);
}

// Reads the row as the list shows it, which may differ from the stored value. GetItemText is given
// no size, so the text has to fit in 256 bytes. No list gives an empty string.
std::string Value(HWND page, int row)
{
    char t[256] = "";
    if (TextList* list = ListOf(page))
        list->GetItemText(row, t);
    return t;
}

std::string Text(HWND w)
{
    char t[1024] = "";
    GetWindowTextA(w, t, sizeof t);
    return t;
}

}  // namespace

// The Driver is set up first, because the command sent to the frame opens a dialog that has to be
// worked while the send is still waiting. The lambda goes through three pages and posts OK; the
// keys are compared after that. Rows left alone are checked as well, since saving must not alter
// them.
TEST(ListPages, RouteGraphAndStatisticsPagesStoreTheirKeys)
{
    SettingsFrame f;
    ASSERT_TRUE(f.Start("WinGraf", "FirstView", "0"));
    // Read before the dialog opens: the shown text and the key written later are both compared
    // with this value.
    int corV = f.frame.Settings().m_Opt.CorV;
    std::string grafShown, corShown;
    Driver d("Параметры", [&](HWND dlg) {
        HWND route = SelectPage(dlg, "Маршрут");
        corShown = Value(route, 1);
        Choose(route, 0, "5");
        Choose(route, 3, "клиент");
        HWND graf = SelectPage(dlg, "Гистограмма датчиков");
        grafShown = Value(graf, 0);
        Choose(graf, 1, "3");
        Choose(graf, 2, "Выкл.");
        HWND stat = SelectPage(dlg, "Статистика объекта");
        Choose(stat, 0, "Правя панель");
        Type(stat, 2, "12,5");
        // Posted, not sent, so the lambda can finish without waiting for the dialog to close.
        PostMessageA(dlg, WM_COMMAND, IDOK, 0);
    });
    SendMessageA(f.frame.m_hWnd, WM_COMMAND, 144, 0);
    ASSERT_TRUE(d.Found());
    EXPECT_EQ("Нижняя панель", grafShown);  // a stored 0
    EXPECT_EQ(corV ? "Вкл." : "Выкл.", corShown);
    // The choice "5" is stored as 300, sixty times the number shown.
    EXPECT_EQ("300", f.Key("ParamMar", "TimSt"));
    EXPECT_EQ(std::to_string(corV), f.Key("ParamMar", "CorV"));  // untouched: kept
    EXPECT_EQ("0", f.Key("ParamMar", "approx"));
    EXPECT_EQ("0", f.Key("WinGraf", "FirstView"));  // not chosen: stays 0
    EXPECT_EQ("3", f.Key("WinGraf", "CountWin"));
    EXPECT_EQ("0", f.Key("WinGraf", "vst"));
    // Panels are stored as numbers: the text chosen here becomes 3, while the graph page shows a
    // stored 0 as its lower panel.
    EXPECT_EQ("3", f.Key("WinStat", "FirstView"));
    EXPECT_FLOAT_EQ(10.0f, f.frame.Settings().m_Opt.kfontpr);  // 12,5 is more than 10
}

namespace {

// A server stand-in for the device page: reads fill the sensor names after a while (on the
// page's worker thread), writes are kept.
class FakeStore : public DeviceStore {
public:
    // The sleep keeps the page busy long enough for a test to look at it during a read. onUiThread
    // stays true once a read has come on the thread that made the store, so one wrong call among
    // many is still seen.
    int Read(OndrelDev* d) override
    {
        Sleep(delay);
        for (int i = 0; i < 12; ++i)
            wsprintfA(d->inputs[i], "Вход %d", i + 1);
        reads++;
        onUiThread = onUiThread || GetCurrentThreadId() == uiThread;
        return 1;
    }
    int Write(OndrelDev* d) override
    {
        // The test polls Written() while the page may still be storing, hence the lock. A copy of
        // the record is kept, so later edits of the device do not change what was written.
        std::lock_guard<std::mutex> l(m);
        written.push_back(*d);
        return 1;
    }
    // Returns a copy made under the lock, so the caller can index it while further writes come in.
    std::vector<OndrelDev> Written()
    {
        std::lock_guard<std::mutex> l(m);
        return written;
    }
    DWORD delay = 0;
    // Taken from the thread that constructs the store, so construct it on the thread that creates
    // the page; otherwise the onUiThread check compares with the wrong thread.
    DWORD uiThread = GetCurrentThreadId();
    std::atomic<int> reads{0};
    std::atomic<bool> onUiThread{false};

private:
    std::mutex m;
    std::vector<OndrelDev> written;
};

}  // namespace

// Two devices share one page window. The lambda waits for the first read, edits two rows, switches
// to the second device and types a speed that is refused, then posts OK. Afterwards both the
// records in devs and the copies in the store are checked, so an edit lost at the switch or at OK
// would show.
TEST(ListPages, DevicePageKeepsEditsAcrossDevicesAndChecksValues)
{
    static OndrelDev devs[2];
    memset(devs, 0, sizeof devs);
    for (int i = 0; i < 2; ++i) {
        devs[i].size = ONDRELDEV_SIZE;
        devs[i].number = 100 + i;
        wsprintfA(devs[i].name, "dev%d", i);
    }
    devs[0].correctInput = 8;  // stored out of the offered range
    devs[0].correctSpeed = 40;
    FakeStore store;
    // Must stay longer than the 200 ms limit of the WM_NULL check below. A read on the page's own
    // thread would hold that message for up to 400 ms and make it time out.
    store.delay = 400;
    DlgProperties dlg;
    DlgDeviceProp page;
    TIME_ZONE_INFORMATION z = {};
    page.SetDevices(devs, 2, &z, &store);
    page.SetUser("oper", true);
    HWND owner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(1, page.CreateDlg(GetModuleHandleA(nullptr), owner, IDD_LISTPAGE));
    // The first entry is the parent in the tree, and the next two name it as theirs. All three
    // carry the same page window; the last argument tells which device an entry stands for.
    dlg.AddPage(nullptr, "Устройства OndrelNet", page.m_hWnd, nullptr);
    dlg.AddPage("Устройства OndrelNet", "dev0_000100", page.m_hWnd, &devs[0]);
    dlg.AddPage("Устройства OndrelNet", "dev1_000101", page.m_hWnd, &devs[1]);
    dlg.m_hInitPage = page.m_hWnd;
    dlg.m_pInitData = &devs[0];
    // Has to exist before OK is posted: the refused value brings up a message box, and nothing
    // else here would close it.
    BoxAnswerer box("Ошибка данных", IDOK);
    bool answeredWhileReading = false;
    int sensorChoices = 0;
    std::string sensorShown, sensorTitle, sensorHelp;
    Driver d("Параметры", [&](HWND w) {
        // The first device is being read: the page answers meanwhile.
        DWORD_PTR r;
        answeredWhileReading = SendMessageTimeoutA(page.m_hWnd, WM_NULL, 0, 0, SMTO_BLOCK, 200, &r) != 0;
        // Shown() alone is not enough, since the page can have the device while its read is still
        // running. Values are read and edited only when both conditions hold.
        WaitOn([&] { return page.Shown() == &devs[0] && !page.IsBusy(); });
        sensorShown = Value(page.m_hWnd, 10);
        SelectRow(page.m_hWnd, 10);
        sensorChoices = (int)SendMessageA(Editor(page.m_hWnd), CB_GETCOUNT, 0, 0);
        sensorTitle = Text(GetDlgItem(page.m_hWnd, IDC_PAGE_TITLE));
        sensorHelp = Text(GetDlgItem(page.m_hWnd, IDC_PAGE_HELP));
        Type(page.m_hWnd, 12, "1,25");
        Type(page.m_hWnd, 5, "заметка первого");
        // Another device before OK: the first one's edits are stored, not lost.
        SelectPage(w, "dev1_000101");
        WaitOn([&] { return page.Shown() == &devs[1] && !page.IsBusy(); });
        Type(page.m_hWnd, 11, "70000");  // more than the field holds
        PostMessageA(w, WM_COMMAND, IDOK, 0);
    });
    // Returns only when the dialog has ended, so the strings and counts filled by the lambda can
    // be read below.
    ASSERT_EQ(IDOK, dlg.DoModal(GetModuleHandleA(nullptr), owner, IDD_PROPERTIES));
    EXPECT_TRUE(answeredWhileReading);
    EXPECT_FALSE(store.onUiThread);
    EXPECT_EQ("Выкл.", sensorShown);
    EXPECT_EQ(8, sensorChoices);  // off and sensors 1 to 7
    // The selected row's title and its help text from the program's text table.
    EXPECT_EQ("Коррекция координат по датчику", sensorTitle);
    EXPECT_FALSE(sensorHelp.empty());
    EXPECT_STREQ("заметка первого", devs[0].note);
    // The field holds hundredths: "1,25" becomes 125.
    EXPECT_EQ(125, devs[0].correctAccel);
    // This row was selected but not changed. The stored 8 was shown as off, and storing the page
    // turns it into 0.
    EXPECT_EQ(0, devs[0].correctInput);
    // Writing may finish after the dialog has closed, so wait for both records before indexing.
    // The first device comes first because it was stored at the switch.
    ASSERT_TRUE(WaitOn([&] { return store.Written().size() == 2; }, 5000));
    EXPECT_STREQ("заметка первого", store.Written()[0].note);
    EXPECT_EQ(ONDRELDEV_SIZE, store.Written()[0].size);
    // The refused speed keeps the field and says so.
    ASSERT_EQ(1, box.Count());
    EXPECT_NE(std::string::npos, box.Texts()[0].find("Коррекция координат по скорости"));
    EXPECT_EQ(0, devs[1].correctSpeed);
    DestroyWindow(owner);
}

namespace {

// The history plug-in's side of the memory editor: the record with its memory images, the
// fetch requests and the commands sent.
class MemoryStore : public FakeStore {
public:
    // 64 bytes make the first image and 192 the second; the texts and sizes expected by the editor
    // test are worked out from these lengths.
    MemoryStore() : image(64, 0), second(192, 0) {}
    int GetRecord(OndrelDev* d) override
    {
        onUiThread = onUiThread || GetCurrentThreadId() == uiThread;
        // Counts calls, so missing is the number of requests that come back without images. With
        // 10 the eleventh call delivers them; with 11 the test expects the page to have given up
        // by then.
        if (++records <= missing)
            return 1;  // not fetched yet: no image behind the record
        // The record gets pointers into the store's own vectors. They stay valid only while the
        // store lives and the vectors are not resized, so change the images before the page asks
        // for the record.
        d->eprom = image.data();
        d->leneprom = (UINT16)image.size();
        d->dmemtune = second.data();
        d->lendmemtune = (UINT16)second.size();
        d->dmemtune_key = key;
        d->lendmemtune_key = sizeof key;
        return 1;
    }
    void RequestMemory(const OndrelDev&) override { ++fetches; }
    int SendMemoryCommands(const OndrelDev& d, const std::string& text) override
    {
        sent.push_back(text);
        sentTo = d.number;
        return 1;
    }
    std::vector<BYTE> image, second;
    BYTE key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int missing = 0;
    std::atomic<int> records{0};
    int fetches = 0;
    std::vector<std::string> sent;
    UINT32 sentTo = 0;
};

// Answers the page's question without a message box, and keeps it as caption, a bar and the text,
// so a test can compare both in one string.
class MemoryPage : public DlgDeviceProp {
public:
    std::vector<std::string> questions;
    int answer = IDYES;

protected:
    int Ask(const char* text, const char* caption) override
    {
        questions.push_back(std::string(caption) + "|" + text);
        return answer;
    }
};

// An unset variable leaves the buffer empty, so a library that was not called reads as "".
std::string Env(const char* name)
{
    char v[512] = "";
    GetEnvironmentVariableA(name, v, sizeof v);
    return v;
}

}  // namespace

// The test libraries are steered through environment variables: one says which bytes to edit, one
// what the editor answers, and one comes back with the call it got. Each row runs a fresh store
// and page through read, selection and EditMemory, then compares that call, temp.txt, the question
// and the commands sent.
TEST(ListPages, DeviceMemoryEditorMakesTheCommandsAndTheFile)
{
    ProgramFolder folder;
    for (const char* lib : {"memtune.dll", "ghostlink.dll"})
        ASSERT_TRUE(folder.CopyIn(tolvatest::TestPluginDir() + "devtools\\" + lib, lib)) << lib;
    // The command for the edit X82=7A. Hex 82 is 130, and 130 / 64 gives block 2, which covers
    // bytes 128 to 191. The whole block is written out in hex, with 7A at 130 and 00 elsewhere.
    std::string block2 = "'AT+TWEX0002";
    for (int i = 128; i < 192; ++i)
        block2 += i == 130 ? "7A" : "00";
    block2 += "'\n";
    struct Row {
        const char* what;
        UINT32 number;
        const char* edits;
        const char* answer;  // what the editor answers
        int missing;         // requests before the record has its images
        int ask;             // the user's answer to sending
        const char* library; // the editor called, null: none
        std::string text;    // what temp.txt and the command hold, empty: no file, no question
    } rows[] = {
        {"one byte", 5001, "1A=3F", "1", 0, IDYES, "memtune", "'AT+TWEE001A3F'\n'readeprom'\n"},
        {"second image", 5001, "X82=7A", "1", 0, IDYES, "memtune", block2 + "'readexeprom'\n'readeprom'\n"},
        {"nothing edited", 5001, "", "1", 0, IDYES, "memtune", ""},
        {"cancelled", 5001, "1A=3F", "2", 0, IDYES, "memtune", ""},
        {"not sent", 5001, "00=01", "1", 0, IDNO, "memtune", "'AT+TWEE000001'\n'readeprom'\n"},
        {"images after ten requests", 5001, "00=01", "1", 10, IDYES, "memtune", "'AT+TWEE000001'\n'readeprom'\n"},
        {"no images at all", 5001, "00=01", "1", 11, IDYES, nullptr, ""},
        {"outside device", 1000001, "3F=10", "1", 0, IDYES, "ghostlink", "'AT+TWEE003F10'\n'readeprom'\n"},
    };
    HWND owner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The file and the variable outlive a row. Left in place, they would make a row that calls
        // no editor or writes no file look as if it had.
        DeleteFileA((folder / "temp.txt").c_str());
        SetEnvironmentVariableA("TOLVA_MEMTUNE_LAST", nullptr);
        SetEnvironmentVariableA("TOLVA_MEMTUNE_EDIT", row.edits);
        SetEnvironmentVariableA("TOLVA_MEMTUNE_ANSWER", row.answer);
        // Static, so the page gets the same address in each row; the fields are therefore cleared
        // and filled anew.
        static OndrelDev dev;
        memset(&dev, 0, sizeof dev);
        dev.size = ONDRELDEV_SIZE;
        dev.number = row.number;
        lstrcpynA(dev.name, "truck", sizeof dev.name);
        MemoryStore store;
        store.missing = row.missing;
        MemoryPage page;
        page.answer = row.ask;
        TIME_ZONE_INFORMATION z = {};
        page.SetDevices(&dev, 1, &z, &store);
        page.SetUser("oper", true);
        page.SetProgramDir(folder.Path().c_str());
        ASSERT_EQ(1, page.CreateDlg(GetModuleHandleA(nullptr), owner, IDD_LISTPAGE));
        // Hands the device to the page, which then reads it in the background; the wait below
        // covers both steps.
        SendMessageA(page.m_hWnd, 3725, (WPARAM)&dev, 0);
        ASSERT_TRUE(tolvatest::WaitFor([&] { return page.Shown() == &dev && !page.IsBusy(); }));
        // Selecting the row fetches the images ahead.
        SelectRow(page.m_hWnd, 7);
        EXPECT_EQ(1, store.fetches);
        page.EditMemory();
        EXPECT_FALSE(store.onUiThread) << "the record comes with server data: not on the page's thread";
        std::string last = Env("TOLVA_MEMTUNE_LAST");
        if (row.library)
            EXPECT_EQ(std::string(row.library) + ";0;64,8,0,192", last);
        else
            EXPECT_EQ("", last);
        std::string file = folder.Read("temp.txt");
        EXPECT_EQ(row.text, file);
        if (row.text.empty()) {
            EXPECT_TRUE(page.questions.empty());
            EXPECT_TRUE(store.sent.empty());
        } else {
            ASSERT_EQ(1u, page.questions.size());
            EXPECT_EQ("Внимание!|Создан файл " + folder.Path() + "temp.txt\nОтправить на сервер?", page.questions[0]);
            // The file is written before the question, so it is there after a No as well; only the
            // sending depends on the answer.
            if (row.ask == IDYES) {
                ASSERT_EQ(1u, store.sent.size());
                EXPECT_EQ(row.text, store.sent[0]);
                EXPECT_EQ(row.number, store.sentTo);
            } else {
                EXPECT_TRUE(store.sent.empty());
            }
        }
        // The editor works on copies: the history plug-in's images are not changed.
        EXPECT_EQ(std::vector<BYTE>(64, 0), store.image);
        DestroyWindow(page.m_hWnd);
    }
    // The environment belongs to the whole process, so the settings are removed before other tests
    // run.
    SetEnvironmentVariableA("TOLVA_MEMTUNE_EDIT", nullptr);
    SetEnvironmentVariableA("TOLVA_MEMTUNE_ANSWER", nullptr);
    DestroyWindow(owner);
}

// The points come from a plug-in copied to where the page looks below the program folder. Choosing
// one has to change four things in the record together: the point's number, the fixed-position
// flag and both coordinates.
TEST(ListPages, DeviceTypeOffersTheStationaryBasePoints)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.CopyIn(tolvatest::TestPluginDir() + "devtools\\Anchorsites.dll", "sys\\Plugins\\Anchorsites.dll"));
    static OndrelDev dev;
    memset(&dev, 0, sizeof dev);
    dev.size = ONDRELDEV_SIZE;
    dev.number = 5001;
    // The page has to turn this number into the point's name, which row 4 then shows.
    dev.basePoint = 7;
    lstrcpynA(dev.name, "truck", sizeof dev.name);
    FakeStore store;
    DlgDeviceProp page;
    TIME_ZONE_INFORMATION z = {};
    page.SetDevices(&dev, 1, &z, &store);
    page.SetUser("oper", true);
    page.SetProgramDir(folder.Path().c_str());
    HWND owner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(1, page.CreateDlg(GetModuleHandleA(nullptr), owner, IDD_LISTPAGE));
    SendMessageA(page.m_hWnd, 3725, (WPARAM)&dev, 0);
    ASSERT_TRUE(tolvatest::WaitFor([&] { return page.Shown() == &dev && !page.IsBusy(); }));
    EXPECT_EQ("Склад", Value(page.m_hWnd, 4));
    SelectRow(page.m_hWnd, 4);
    HWND combo = Editor(page.m_hWnd);
    ASSERT_NE(nullptr, combo);
    EXPECT_EQ(3, (int)SendMessageA(combo, CB_GETCOUNT, 0, 0)) << "mobile and the two stationary points";
    EXPECT_EQ(CB_ERR, (int)SendMessageA(combo, CB_FINDSTRINGEXACT, -1, (LPARAM)"Перекрёсток"));
    Choose(page.m_hWnd, 4, "База");
    // No settings dialog is around the page here, so OK goes straight to the page to make it store
    // the row.
    SendMessageA(page.m_hWnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(11, dev.basePoint);
    // Only this bit is compared; other flags may have any value.
    EXPECT_EQ(ONDRELDEV_FIXEDPOS, dev.flags & ONDRELDEV_FIXEDPOS);
    EXPECT_FLOAT_EQ(55.80f, dev.fixX);
    EXPECT_FLOAT_EQ(37.70f, dev.fixY);
    // OK may already have closed the page, so it is destroyed only if its window still exists.
    if (IsWindow(page.m_hWnd))
        DestroyWindow(page.m_hWnd);
    DestroyWindow(owner);
}

namespace {

// A server whose device has no sensor names.
class NamelessStore : public FakeStore {
public:
    // Reports success like the base class but leaves the names as the cleared record had them,
    // empty. It also skips the read counter and the thread check.
    int Read(OndrelDev*) override { return 1; }
};

}  // namespace

// Each row presses the button of one list row. With sensor names an editor opens, gets OK, and the
// changed copy is written without an OK on the page itself. Without names no editor opens, nothing
// is written, and a data error is said instead.
TEST(ListPages, DeviceSensorsAndServiceMessagesAreEditedOnACopyAndStored)
{
    ProgramFolder folder;
    struct Row {
        const char* what;
        int row;
        bool names;
        const char* dialog;  // the editor that opens, null: none
        const char* box;     // the data error said, null: none
    } rows[] = {
        {"sensors", 3, true, "Датчики", nullptr},
        {"sensors of a device without names", 3, false, nullptr, "Error code 3"},
        {"service messages", 8, true, "Служебные сообщения", nullptr},
    };
    HWND owner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        static OndrelDev dev;
        memset(&dev, 0, sizeof dev);
        dev.size = ONDRELDEV_SIZE;
        dev.number = 5001;
        lstrcpynA(dev.name, "truck", sizeof dev.name);
        FakeStore named;
        NamelessStore nameless;
        // Both operands are objects with names, so this refers to the chosen store itself and not
        // to a copy cut down to FakeStore; the overridden Read stays in effect.
        FakeStore& store = row.names ? named : nameless;
        DlgDeviceProp page;
        TIME_ZONE_INFORMATION z = {};
        page.SetDevices(&dev, 1, &z, &store);
        page.SetUser("oper", true);
        page.SetProgramDir(folder.Path().c_str());
        ASSERT_EQ(1, page.CreateDlg(GetModuleHandleA(nullptr), owner, IDD_LISTPAGE));
        // Made before the device is handed over, because reading a device without names already
        // brings up the first box.
        BoxAnswerer box("Ошибка данных", IDOK);
        SendMessageA(page.m_hWnd, 3725, (WPARAM)&dev, 0);
        ASSERT_TRUE(tolvatest::WaitFor([&] { return page.Shown() == &dev && !page.IsBusy(); }));
        SelectRow(page.m_hWnd, row.row);
        std::unique_ptr<Driver> d;
        // The button's message does not return while the editor is open, so whoever presses its OK
        // must be waiting beforehand.
        if (row.dialog)
            d.reset(new Driver(row.dialog, [](HWND w) { PostMessageA(w, WM_COMMAND, IDOK, 0); }));
        SendMessageA(page.m_hWnd, WM_COMMAND, MAKEWPARAM(TL_ID_BUTTON, BN_CLICKED), 0);
        if (d) {
            d.reset();
            // Stored at once after the editor's OK, from its copy.
            ASSERT_TRUE(WaitOn([&] { return store.Written().size() == 1; }, 5000));
            // The name was filled in by FakeStore::Read, so finding it here shows that the written
            // copy holds the data read from the server.
            EXPECT_STREQ("Вход 1", store.Written()[0].inputs[0]);
        } else {
            EXPECT_TRUE(store.Written().empty());
        }
        if (row.box) {
            ASSERT_TRUE(box.WaitCount(2));  // "Error code 5" after the read, then the refusal
            EXPECT_NE(std::string::npos, box.Texts()[1].find(row.box));
        }
        DestroyWindow(page.m_hWnd);
    }
    DestroyWindow(owner);
}

// Uses the memtune.dll built with the program in place of the test library, and works its real
// dialog: one edit is changed, OK pressed, and the resulting command compared. The answer to the
// sending question is MemoryPage's default, yes.
TEST(ListPages, TheProgramsMemoryEditorTurnsAnEditIntoItsCommand)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.CopyIn(tolvatest::BuiltProgramDir() + "memtune.dll", "memtune.dll"));
    // The history plug-in's images: an empty memory (phone fields 0xFF) of device TRUCK 5001
    // and an empty extended block.
    MemoryStore store;
    // The store is resized before the page asks for the record, since GetRecord hands out pointers
    // to these bytes and takes the lengths from the vectors.
    store.image.assign(1024, 0);
    memset(store.image.data() + 512, 0xFF, 160);
    // Five bytes without the ending zero; the byte after them is already 0 from the fill above.
    memcpy(store.image.data() + 288, "TRUCK", 5);
    store.image[1022] = 0x50;
    store.image[1023] = 0x01;
    store.second.assign(7168, 0);
    static OndrelDev dev;
    memset(&dev, 0, sizeof dev);
    dev.size = ONDRELDEV_SIZE;
    dev.number = 5001;
    lstrcpynA(dev.name, "TRUCK", sizeof dev.name);
    Plugins host;
    // Broadcast before the editor opens. The same message with flags 0 follows at the end, so the
    // setting made for this test is not left standing.
    PluginMsg group = MakePluginMsg(PM_SETGROUPUSER);
    group.flags = 3;
    host.BroadcastPluginMessage(group, nullptr);
    HWND owner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    MemoryPage page;
    TIME_ZONE_INFORMATION z = {};
    page.SetDevices(&dev, 1, &z, &store);
    page.SetUser("oper", true);
    page.SetProgramDir(folder.Path().c_str());
    ASSERT_EQ(1, page.CreateDlg(GetModuleHandleA(nullptr), owner, IDD_LISTPAGE));
    SendMessageA(page.m_hWnd, 3725, (WPARAM)&dev, 0);
    ASSERT_TRUE(tolvatest::WaitFor([&] { return page.Shown() == &dev && !page.IsBusy(); }));
    // The editor's period edit (on its first page, the one shown) takes 200: 0xC8 is stored.
    tolvatest::DialogHand hand("Параметры устройства (TRUCK_005001)", [](HWND w) {
        HWND period = tolvatest::FindChildWhere(w, [](HWND c) { return GetDlgCtrlID(c) == 1002 && IsWindowVisible(c); });
        SetWindowTextA(period, "200");
        tolvatest::Press(w, IDOK);
    });
    page.EditMemory();
    // Stopped before its counter is read, so the count is final: exactly one dialog was handled.
    hand.Stop();
    EXPECT_EQ(1, hand.m_count.load());
    ASSERT_EQ(1u, store.sent.size());
    // 200 is C8 in hex and goes to address 000E, which is 14; that is why byte 14 of the store's
    // image is the one checked below.
    EXPECT_EQ("'AT+TWEE000EC8'\n'readeprom'\n", store.sent[0]);
    EXPECT_EQ(0, store.image[14]) << "the editor works on copies";
    group.flags = 0;
    host.BroadcastPluginMessage(group, nullptr);
    DestroyWindow(page.m_hWnd);
    DestroyWindow(owner);
}
