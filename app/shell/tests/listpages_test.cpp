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
#include "dlgdriver.h"
#include "listpages.h"
#include "mainfram.h"
#include "propdlg.h"
#include "support.h"

using tolvatest::BoxAnswerer;
using tolvatest::Driver;
using tolvatest::ProgramFolder;
using tolvatest::WaitOn;

namespace {

HWND FindChild(HWND parent, int id, bool visibleOnly = true)
{
    struct Look {
        int id;
        bool visible;
        HWND found;
    } look = {id, visibleOnly, nullptr};
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM p) -> BOOL {
            Look* l = (Look*)p;
            if (GetDlgCtrlID(w) == l->id && (!l->visible || IsWindowVisible(w))) {
                l->found = w;
                return FALSE;
            }
            return TRUE;
        },
        (LPARAM)&look);
    return look.found;
}

HTREEITEM TreeItem(HWND tree, const std::string& text, HTREEITEM from = nullptr)
{
    HTREEITEM item = from ? from : (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
    for (; item; item = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item)) {
        char t[256] = "";
        TVITEMA it = {};
        it.mask = TVIF_TEXT;
        it.hItem = item;
        it.pszText = t;
        it.cchTextMax = sizeof t;
        SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&it);
        if (text == t)
            return item;
        HTREEITEM child = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)item);
        if (child)
            if (HTREEITEM hit = TreeItem(tree, text, child))
                return hit;
    }
    return nullptr;
}

// The page that shows after the item is selected: the parent of the visible row list.
HWND SelectPage(HWND dlg, const char* title)
{
    HWND tree = FindWindowExA(FindChild(dlg, 10), nullptr, "SysTreeView32", nullptr);
    HWND before = FindChild(dlg, IDC_ROWS_LIST);
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)TreeItem(tree, title));
    HWND list = nullptr;
    WaitOn([&] { return (list = FindChild(dlg, IDC_ROWS_LIST)) != nullptr && (list != before || !before); }, 5000);
    return list ? GetParent(list) : nullptr;
}

void SelectRow(HWND page, int row)
{
    HWND list = GetDlgItem(page, IDC_ROWS_LIST);
    LVITEMA it = {};
    it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    it.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, row, (LPARAM)&it);
}

void Choose(HWND page, int row, const char* text)
{
    SelectRow(page, row);
    HWND combo = GetDlgItem(page, IDC_ROWS_COMBO);
    int i = (int)SendMessageA(combo, CB_FINDSTRINGEXACT, -1, (LPARAM)text);
    SendMessageA(combo, CB_SETCURSEL, i, 0);
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_ROWS_COMBO, CBN_SELCHANGE), (LPARAM)combo);
}

void Type(HWND page, int row, const char* text)
{
    SelectRow(page, row);
    SetDlgItemTextA(page, IDC_ROWS_EDIT, text);
}

std::string Value(HWND page, int row)
{
    char t[256] = "";
    LVITEMA it = {};
    it.iSubItem = 1;
    it.pszText = t;
    it.cchTextMax = sizeof t;
    SendMessageA(GetDlgItem(page, IDC_ROWS_LIST), LVM_GETITEMTEXTA, row, (LPARAM)&it);
    return t;
}

struct BareFrame {
    ProgramFolder folder;
    MainFram frame;
    std::string ini = folder / "Tolvaran.ini";
    bool Start()
    {
        WritePrivateProfileStringA("ServerNet", "Пользователь", "oper", ini.c_str());
        WritePrivateProfileStringA("ServerNet", "adr", "127.0.0.1", ini.c_str());
        WritePrivateProfileStringA("WinGraf", "FirstView", "0", ini.c_str());
        frame.SetProgramDir(folder.Path().c_str());
        frame.m_QuitOnDestroy = false;
        RECT r = {40, 40, 840, 640};
        return frame.Create(GetModuleHandleA(nullptr), nullptr, WS_OVERLAPPEDWINDOW, r, 9, 109) == 1;
    }
    ~BareFrame()
    {
        if (frame.m_hWnd && IsWindow(frame.m_hWnd))
            DestroyWindow(frame.m_hWnd);
    }
    std::string Key(const char* sec, const char* key)
    {
        char t[64] = "";
        GetPrivateProfileStringA(sec, key, "", t, sizeof t, ini.c_str());
        return t;
    }
};

}  // namespace

TEST(ListPages, RouteGraphAndStatisticsPagesStoreTheirKeys)
{
    BareFrame f;
    ASSERT_TRUE(f.Start());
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
        PostMessageA(dlg, WM_COMMAND, IDOK, 0);
    });
    SendMessageA(f.frame.m_hWnd, WM_COMMAND, 144, 0);
    ASSERT_TRUE(d.Found());
    EXPECT_EQ("Нижняя панель", grafShown);  // a stored 0
    EXPECT_EQ(corV ? "Вкл." : "Выкл.", corShown);
    EXPECT_EQ("300", f.Key("ParamMar", "TimSt"));
    EXPECT_EQ(std::to_string(corV), f.Key("ParamMar", "CorV"));  // untouched: kept
    EXPECT_EQ("0", f.Key("ParamMar", "approx"));
    EXPECT_EQ("0", f.Key("WinGraf", "FirstView"));  // not chosen: stays 0
    EXPECT_EQ("3", f.Key("WinGraf", "CountWin"));
    EXPECT_EQ("0", f.Key("WinGraf", "vst"));
    EXPECT_EQ("3", f.Key("WinStat", "FirstView"));
    EXPECT_FLOAT_EQ(10.0f, f.frame.Settings().m_Opt.kfontpr);  // 12,5 is more than 10
}

namespace {

// A server stand-in for the device page: reads fill the sensor names after a while (on the
// page's worker thread), writes are kept.
class FakeStore : public DeviceStore {
public:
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
        std::lock_guard<std::mutex> l(m);
        written.push_back(*d);
        return 1;
    }
    std::vector<OndrelDev> Written()
    {
        std::lock_guard<std::mutex> l(m);
        return written;
    }
    DWORD delay = 0;
    DWORD uiThread = GetCurrentThreadId();
    std::atomic<int> reads{0};
    std::atomic<bool> onUiThread{false};

private:
    std::mutex m;
    std::vector<OndrelDev> written;
};

}  // namespace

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
    store.delay = 400;
    DlgProperties dlg;
    DlgDeviceProp page;
    TIME_ZONE_INFORMATION z = {};
    page.SetDevices(devs, 2, &z, &store);
    page.SetUser("oper", true);
    HWND owner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(1, page.CreateDlg(GetModuleHandleA(nullptr), owner, IDD_LISTPAGE));
    dlg.AddPage(nullptr, "Устройства OndrelNet", page.m_hWnd, nullptr);
    dlg.AddPage("Устройства OndrelNet", "dev0_000100", page.m_hWnd, &devs[0]);
    dlg.AddPage("Устройства OndrelNet", "dev1_000101", page.m_hWnd, &devs[1]);
    dlg.m_hInitPage = page.m_hWnd;
    dlg.m_pInitData = &devs[0];
    BoxAnswerer box("Ошибка данных", IDOK);
    bool answeredWhileReading = false;
    int sensorChoices = 0;
    std::string sensorShown;
    Driver d("Параметры", [&](HWND w) {
        // The first device is being read: the page answers meanwhile.
        DWORD_PTR r;
        answeredWhileReading = SendMessageTimeoutA(page.m_hWnd, WM_NULL, 0, 0, SMTO_BLOCK, 200, &r) != 0;
        WaitOn([&] { return page.Shown() == &devs[0] && !page.IsBusy(); });
        sensorShown = Value(page.m_hWnd, 10);
        SelectRow(page.m_hWnd, 10);
        sensorChoices = (int)SendDlgItemMessageA(page.m_hWnd, IDC_ROWS_COMBO, CB_GETCOUNT, 0, 0);
        Type(page.m_hWnd, 12, "1,25");
        Type(page.m_hWnd, 5, "заметка первого");
        // Another device before OK: the first one's edits are stored, not lost.
        SelectPage(w, "dev1_000101");
        WaitOn([&] { return page.Shown() == &devs[1] && !page.IsBusy(); });
        Type(page.m_hWnd, 11, "70000");  // more than the field holds
        PostMessageA(w, WM_COMMAND, IDOK, 0);
    });
    ASSERT_EQ(IDOK, dlg.DoModal(GetModuleHandleA(nullptr), owner, IDD_PROPERTIES));
    EXPECT_TRUE(answeredWhileReading);
    EXPECT_FALSE(store.onUiThread);
    EXPECT_EQ("Выкл.", sensorShown);
    EXPECT_EQ(8, sensorChoices);  // off and sensors 1 to 7
    EXPECT_STREQ("заметка первого", devs[0].note);
    EXPECT_EQ(125, devs[0].correctAccel);
    EXPECT_EQ(0, devs[0].correctInput);
    ASSERT_TRUE(WaitOn([&] { return store.Written().size() == 2; }, 5000));
    EXPECT_STREQ("заметка первого", store.Written()[0].note);
    EXPECT_EQ(ONDRELDEV_SIZE, store.Written()[0].size);
    // The refused speed keeps the field and says so.
    ASSERT_EQ(1, box.Count());
    EXPECT_NE(std::string::npos, box.Texts()[0].find("Коррекция координат по скорости"));
    EXPECT_EQ(0, devs[1].correctSpeed);
    DestroyWindow(owner);
}
