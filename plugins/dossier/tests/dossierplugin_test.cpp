// The card plug-in loaded by its full path into a test host: the card window with its device
// list and save, the rights, the card viewer (viewing, editing, a card held back while editing),
// the embeddable card dialog, the card files and the options.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CardModule.h"
#include "CardWindows.h"
#include "Cards.h"
#include "HostCalls.h"
#include "cardtest.h"
#include "dossierres.h"
#include "peers.h"
#include "pluginhost.h"
#include "support.h"

using tolvatest::WaitFor;

namespace {

struct CardHost {
    std::mutex lock;
    std::vector<std::string> gets;     // "<name>_<number>" of each card request
    std::vector<std::string> writes;   // the written records
    void Clear()
    {
        std::lock_guard<std::mutex> g(lock);
        gets.clear();
        writes.clear();
    }
    size_t Gets()
    {
        std::lock_guard<std::mutex> g(lock);
        return gets.size();
    }
    std::string LastGet()
    {
        std::lock_guard<std::mutex> g(lock);
        return gets.empty() ? std::string() : gets.back();
    }
    std::vector<std::string> Writes()
    {
        std::lock_guard<std::mutex> g(lock);
        return writes;
    }
} g_cardHost;

}  // namespace

// This test program stands for the main program's card relays.
TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XGetCardObject(const char* name, int number)
{
    std::lock_guard<std::mutex> g(g_cardHost.lock);
    g_cardHost.gets.push_back(std::string(name ? name : "") + "_" + std::to_string(number));
    return 1;
}

TOLVA_EXTERN_C __declspec(dllexport) int TOLVA_CALL XWriteCardObject(void* record, int length)
{
    std::lock_guard<std::mutex> g(g_cardHost.lock);
    g_cardHost.writes.push_back(std::string((const char*)record, record && length > 0 ? (size_t)length : 0));
    return 1;
}

namespace {

OndrelDev Device(const char* name, UINT32 number, const char* user, int id)
{
    OndrelDev d;
    memset(&d, 0, sizeof d);
    d.size = ONDRELDEV_SIZE;
    d.id = id;
    d.number = number;
    strcpy(d.name, name);
    strcpy(d.username, user);
    return d;
}

std::string Card(const char* title)
{
    const char* texts[6] = {"Д-1", "111", "222", title, "Заречная, 5", "автобус"};
    const char* people[1][5] = {{"Орлов", "водитель", "1", "двор", "1"}};
    return SimCards::MakeBody(5, texts, people, 1);
}

// A tail of an empty device part and a picture name.
std::string U32Tail(const char* picture = "")
{
    UINT32 zero = 0;
    return std::string((const char*)&zero, 4) + picture + std::string(1, '\0');
}

using cardtest::Text;
const auto Shown = cardtest::Visible;

// A card as the history connection's thread hands it on.
void ArriveFromAnotherThread(tolvatest::PluginHost& host, const char* name, int number, const std::string& body)
{
    auto set = host.Entry<PFN_PSetCardObject>("PSetCardObject");
    ASSERT_TRUE(set);
    std::thread t([&] { set(name, number, (void*)body.data(), (unsigned)body.size()); });
    t.join();
}

PluginMsg UserRecord(BYTE* record, bool cards)
{
    memset(record, 0, 255);
    record[0] = cards ? 0xFF : 0xEF;   // bit 4: object cards
    return MakePluginMsg(PM_SETCURUSER, (UINT_PTR)record, 255);
}

class DossierPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_cardHost.Clear();
        // A settings file of its own: the plug-in's folder is the built one.
        ASSERT_TRUE(host.Load(tolvatest::BuiltProgramDir() + "sys\\Plugins\\dossier.dll"));
        devices[0] = Device("bus", 1, "Автобус 1", 11);
        devices[1] = Device("truck", 2, "", 12);
        devices[2] = Device("van", 3, "Фургон", 13);
        auto setBase = host.Entry<PFN_PSetBase>("PSetBase");
        ASSERT_TRUE(setBase);
        setBase((char*)devices, 3);
    }
    tolvatest::PluginHost host;
    OndrelDev devices[3];
};

}  // namespace

TEST_F(DossierPlugin, CardWindowListsFetchesShowsAndSaves)
{
    auto getWin = host.Entry<PFN_PGetWin>("PGetWin");
    HWND wnd = getWin();
    ASSERT_TRUE(wnd);
    HWND list = GetDlgItem(wnd, IDC_WND_DEVICES);
    ASSERT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 3);
    std::vector<std::string> items;
    for (int i = 0; i < 3; ++i) {
        char t[64];
        SendMessageA(list, CB_GETLBTEXT, i, (LPARAM)t);
        items.push_back(t);
    }
    // Sorted by text; a device without a user name is listed by its card key.
    EXPECT_NE(std::find(items.begin(), items.end(), "truck_000002"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "Автобус 1"), items.end());
    // The first item (the key, Latin letters sort first) is selected and its card asked for.
    int selected = (int)SendMessageA(list, CB_GETITEMDATA, SendMessageA(list, CB_GETCURSEL, 0, 0), 0);
    ASSERT_EQ(selected, 12);
    EXPECT_EQ(g_cardHost.LastGet(), "truck_2");
    EXPECT_EQ(SendMessageA(wnd, 10036, 0, 0), 3);   // docked in the right panel by default
    char image[MAX_PATH] = "";
    SendMessageA(wnd, KWM_GETTABIMAGE, (WPARAM)image, MAX_PATH);
    EXPECT_NE(strstr(image, "\\imgs\\cardobj.bmp"), nullptr);

    // A card of another device is not shown; the selected device's card is, from any thread.
    HWND cardDlg = tolvatest::FindChildWhere(wnd, [](HWND w) {
        return GetDlgItem(w, IDC_CARD_OBJNAME) && GetDlgItem(w, IDC_CARD_CONTRACT);
    });
    ASSERT_TRUE(cardDlg);
    ArriveFromAnotherThread(host, "van", 3, Card("Чужой"));
    ArriveFromAnotherThread(host, "truck", 2, Card("Склад"));
    ASSERT_TRUE(WaitFor([&] { return Text(cardDlg, IDC_CARD_OBJNAME) == "Склад"; }));
    EXPECT_TRUE(IsWindowEnabled(GetParent(GetParent(cardDlg))));

    // Save answered No sends nothing; Yes sends the card, no picture write for a text edit,
    // and asks for the card again.
    SetDlgItemTextA(cardDlg, IDC_CARD_OBJNAME, "Склад 2");
    size_t gets = g_cardHost.Gets();
    {
        tolvatest::BoxAnswerer no("Внимание!", IDNO);
        SendMessageA(wnd, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(no.Count(), 1);
    }
    EXPECT_TRUE(g_cardHost.Writes().empty());
    {
        tolvatest::BoxAnswerer yes("Внимание!", IDYES);
        SendMessageA(wnd, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(yes.Count(), 1);
    }
    auto writes = g_cardHost.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].substr(0, 6), std::string("truck\0", 6));
    EXPECT_NE(writes[0].find("Склад 2"), std::string::npos);
    EXPECT_EQ(host.Count(PM_SENDCMDWAIT), 0u);
    EXPECT_EQ(g_cardHost.Gets(), gets + 1);

    // Message 711 selects a listed device; an unknown one changes nothing.
    PluginMsg cur = MakePluginMsg(PM_SETCURDEVICE);
    strcpy(cur.name, "van");
    cur.number = 3;
    host.Send(cur);
    EXPECT_EQ(g_cardHost.LastGet(), "van_3");
    strcpy(cur.name, "ghost");
    host.Send(cur);
    EXPECT_EQ(g_cardHost.LastGet(), "van_3");
}

TEST_F(DossierPlugin, RightFourGuardsTheCardWindow)
{
    auto getWin = host.Entry<PFN_PGetWin>("PGetWin");
    HWND wnd = getWin();
    ASSERT_TRUE(wnd);
    BYTE record[255];
    host.Send(UserRecord(record, false));
    EXPECT_FALSE(IsWindow(wnd));
    tolvatest::BoxAnswerer box("Ошибка");
    EXPECT_FALSE(getWin());
    ASSERT_TRUE(box.WaitCount(1));
    EXPECT_NE(box.Texts()[0].find("Недостаточно прав"), std::string::npos);
    host.Send(UserRecord(record, true));
    EXPECT_TRUE(getWin());
}

TEST_F(DossierPlugin, ViewerViewsEditsAndHoldsBackACardWhileEditing)
{
    auto top = [] {
        return tolvatest::FindTopWhere([](HWND w) {
            return IsWindowVisible(w) && tolvatest::WindowCaption(w).rfind("Карточка объекта (", 0) == 0;
        });
    };
    PluginMsg show = MakePluginMsg(PM_SHOWCARDOBJ);
    strcpy(show.name, "van");
    show.number = 3;
    host.Send(show);   // the option is off: nothing opens
    EXPECT_FALSE(top());
    show.flags = 1;
    host.Send(show);
    HWND viewer = top();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(tolvatest::WindowCaption(viewer), "Карточка объекта (Фургон)");
    EXPECT_EQ(g_cardHost.LastGet(), "van_3");
    EXPECT_FALSE(Shown(viewer, IDC_VIEW_TOFILE));
    EXPECT_FALSE(Shown(viewer, IDC_VIEW_FROMFILE));

    HWND general = tolvatest::FindChildWhere(viewer, [](HWND w) { return GetDlgItem(w, IDC_CARD_CONTRACT) != 0; });
    ASSERT_TRUE(general);
    ArriveFromAnotherThread(host, "van", 3, Card("Фургон 3"));
    ASSERT_TRUE(WaitFor([&] { return Text(general, IDC_CARD_OBJNAME) == "Фургон 3"; }));
    HWND name = GetDlgItem(general, IDC_CARD_OBJNAME);
    EXPECT_TRUE(GetWindowLongA(name, GWL_STYLE) & ES_READONLY);

    // Without right 4 the viewer stays read-only.
    BYTE record[255];
    host.Send(UserRecord(record, false));
    {
        tolvatest::BoxAnswerer box("Ошибка");
        SendMessageA(viewer, WM_COMMAND, IDC_VIEW_EDIT, 0);
        EXPECT_EQ(box.Count(), 1);
    }
    EXPECT_TRUE(GetWindowLongA(name, GWL_STYLE) & ES_READONLY);
    host.Send(UserRecord(record, true));

    SendMessageA(viewer, WM_COMMAND, IDC_VIEW_EDIT, 0);
    EXPECT_FALSE(GetWindowLongA(name, GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(Shown(viewer, IDC_VIEW_TOFILE));
    EXPECT_EQ(Text(viewer, IDC_VIEW_SAVE), "Сохранить");
    SetDlgItemTextA(general, IDC_CARD_OBJNAME, "Правка");
    // A card that arrives now waits; the edits stay.
    ArriveFromAnotherThread(host, "van", 3, Card("С сервера"));
    tolvatest::PumpMessages();
    EXPECT_EQ(Text(general, IDC_CARD_OBJNAME), "Правка");
    {
        tolvatest::BoxAnswerer yes("Внимание!", IDYES);
        SendMessageA(viewer, WM_COMMAND, IDC_VIEW_SAVE, 0);
        EXPECT_EQ(yes.Count(), 1);
    }
    auto writes = g_cardHost.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_NE(writes[0].find("Правка"), std::string::npos);
    EXPECT_EQ(Text(viewer, IDC_VIEW_EDIT), "Изменить");
    EXPECT_TRUE(GetWindowLongA(name, GWL_STYLE) & ES_READONLY);
    // The card held back is shown once editing is over.
    EXPECT_EQ(Text(general, IDC_CARD_OBJNAME), "С сервера");
    SendMessageA(viewer, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(IsWindow(viewer));
}

TEST_F(DossierPlugin, EmbeddedCardShowsOnlyItsKey)
{
    auto embed = host.Entry<PFN_PGetHWNDCardObject>("PGetHWNDCardObject");
    ASSERT_TRUE(embed);
    HWND dlg = embed(host.Window());
    ASSERT_TRUE(dlg);
    SendMessageA(dlg, CM_SETCARDKEY, (WPARAM) "truck_000002", 0);
    HWND general = tolvatest::FindChildWhere(dlg, [](HWND w) { return GetDlgItem(w, IDC_CARD_LPHONES) != 0; });
    ASSERT_TRUE(general);   // the view layout
    ArriveFromAnotherThread(host, "bus", 1, Card("Не этот"));
    ArriveFromAnotherThread(host, "truck", 2, Card("Грузовик"));
    ASSERT_TRUE(WaitFor([&] { return Text(general, IDC_CARD_OBJNAME) == "Грузовик"; }));
    EXPECT_EQ(Text(general, IDC_CARD_PHONE1), "111 222");
    // A second call makes a new dialog in place of the first.
    HWND again = embed(host.Window());
    EXPECT_TRUE(again);
    EXPECT_FALSE(IsWindow(dlg) && dlg != again);
}

TEST(DossierFiles, CardFileOfAnotherDeviceAsksFirst)
{
    tolvatest::ProgramFolder folder;
    SetCardModule(GetModuleHandleA(0), (folder / "dossier.ini").c_str());
    HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, 0);
    DlgShowCard viewer;
    viewer.opening = 1;
    ASSERT_TRUE(viewer.CreateDlg(CardInstance(), owner, IDD_CARD_VIEWER));
    viewer.card.SetCardKey("bus_000001");
    std::string body = Card("Склад А") + U32Tail();
    ASSERT_TRUE(viewer.card.SetCardObject("bus", 1, body.data(), body.size()));
    std::string path = folder / "1.ocd";
    ASSERT_TRUE(viewer.SaveCardFile(path.c_str()));
    // Without a picture chosen the file ends in a second length of 0.
    std::string image = folder.Read("1.ocd");
    ASSERT_GE(image.size(), 8u);
    EXPECT_EQ(image.substr(image.size() - 4), std::string(4, '\0'));

    // The same file in the viewer of another device: No loads nothing, Yes loads the texts and
    // people and keeps the picture name and inputs of the device shown.
    viewer.card.SetCardKey("van_000003");
    std::string vanBody = Card("Фургон") + U32Tail("van.jpg");
    ASSERT_TRUE(viewer.card.SetCardObject("van", 3, vanBody.data(), vanBody.size()));
    HWND g = viewer.card.general.m_hWnd;
    {
        tolvatest::BoxAnswerer no("Внимание!", IDNO);
        EXPECT_FALSE(viewer.LoadCardFile(path.c_str()));
        EXPECT_EQ(no.Count(), 1);
    }
    EXPECT_EQ(Text(g, IDC_CARD_OBJNAME), "Фургон");
    {
        tolvatest::BoxAnswerer yes("Внимание!", IDYES);
        EXPECT_TRUE(viewer.LoadCardFile(path.c_str()));
    }
    EXPECT_EQ(Text(g, IDC_CARD_OBJNAME), "Склад А");
    EXPECT_EQ(Text(g, IDC_CARD_PICTURE), "van.jpg");
    EXPECT_STREQ(viewer.card.general.devName, "van");
    // A file of the device itself loads without a question.
    std::string vanPath = folder / "3.ocd";
    ASSERT_TRUE(viewer.SaveCardFile(vanPath.c_str()));
    EXPECT_TRUE(viewer.LoadCardFile(vanPath.c_str()));
    EXPECT_FALSE(viewer.LoadCardFile((folder / "none.ocd").c_str()));
    DestroyWindow(viewer.m_hWnd);
    DestroyWindow(owner);
}

TEST(DossierFiles, OptionsReadAndWritten)
{
    tolvatest::ProgramFolder folder;
    std::string ini = folder / "dossier.ini";
    struct Row {
        const char* file;
        BYTE pos, view;
        const char* savedView;
    };
    const Row rows[] = {
        {"", 3, 0, "0"},
        {"[prmcard]\r\npos=7\r\nviewclkonline=5\r\n", 7, 1, "1"},
        {"[prmcard]\r\npos=1\r\nviewclkonline=0\r\n", 1, 0, "0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        DeleteFileA(ini.c_str());
        if (*r.file) {
            ASSERT_TRUE(folder.Write("dossier.ini", r.file));
        }
        ParamCard p;
        DlgOpti::LoadParam(&p, ini.c_str());
        EXPECT_EQ(p.pos, r.pos);
        EXPECT_EQ(p.viewOnSelect, r.view);
        DlgOpti::SaveParam(p, ini.c_str());
        char v[16];
        GetPrivateProfileStringA("prmcard", "viewclkonline", "", v, sizeof v, ini.c_str());
        EXPECT_STREQ(v, r.savedView);
    }
}

namespace {

std::string ReadAll(const std::string& path)
{
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

struct PageTree : Interface {
    std::vector<std::string> titles;
    HWND page = 0;
    void AddPage(const char* group, const char* title, HWND p, void*) override
    {
        titles.push_back(std::string(group ? group : "") + "/" + (title ? title : ""));
        if (p)
            page = p;
    }
};

}  // namespace

TEST(DossierOptions, StoredOptionsTakeEffectAndTheirPageWritesThemBack)
{
    std::string ini = tolvatest::BuiltProgramDir() + "sys\\Plugins\\dossier.ini";
    std::string before = ReadAll(ini);
    WritePrivateProfileStringA("prmcard", "pos", "1", ini.c_str());
    WritePrivateProfileStringA("prmcard", "viewclkonline", "5", ini.c_str());
    {
        tolvatest::PluginHost host;
        ASSERT_TRUE(host.Load(tolvatest::BuiltProgramDir() + "sys\\Plugins\\dossier.dll"));
        OndrelDev d = Device("bus", 1, "Автобус 1", 11);
        host.Entry<PFN_PSetBase>("PSetBase")((char*)&d, 1);
        HWND wnd = host.Entry<PFN_PGetWin>("PGetWin")();
        ASSERT_TRUE(wnd);
        EXPECT_EQ(SendMessageA(wnd, 10036, 0, 0), 1);   // the left panel
        // A stored 5 counts as on: selecting an object opens the viewer.
        PluginMsg show = MakePluginMsg(PM_SHOWCARDOBJ);
        strcpy(show.name, "bus");
        show.number = 1;
        host.Send(show);
        HWND viewer = tolvatest::FindTopWhere([](HWND w) {
            return IsWindowVisible(w) && tolvatest::WindowCaption(w) == "Карточка объекта (Автобус 1)";
        });
        EXPECT_TRUE(viewer);
        // A device that is not in the base closes the viewer and opens none.
        strcpy(show.name, "ghost");
        show.flags = 1;
        host.Send(show);
        EXPECT_FALSE(IsWindow(viewer));

        PageTree tree;
        host.Entry<PFN_PSetAddInOpt>("PSetAddInOpt")(&tree);
        ASSERT_TRUE(tree.page);
        EXPECT_NE(std::find(tree.titles.begin(), tree.titles.end(), "Информационные окна/Карточка объекта"),
                  tree.titles.end());
        SendMessageA(tree.page, WM_COMMAND, IDOK, 0);
    }
    char v[16];
    GetPrivateProfileStringA("prmcard", "viewclkonline", "", v, sizeof v, ini.c_str());
    EXPECT_STREQ(v, "1");
    GetPrivateProfileStringA("prmcard", "pos", "", v, sizeof v, ini.c_str());
    EXPECT_STREQ(v, "1");
    if (before.empty())
        DeleteFileA(ini.c_str());
    else
        WriteAll(ini, before);
}
