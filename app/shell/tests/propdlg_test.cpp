// The settings dialog with its property tree, run for real: pages are small child dialogs that
// record what the settings dialog tells them; the checks run inside the dialog's own modal loop
// (a message posted before it opens) and end it with the button they choose.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ReserveMemory.h"
#include "mainfram.h"
#include "propdlg.h"
#include "support.h"
#include "testplugins.h"

using tolvatest::PluginJournal;
using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

namespace {

HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

const UINT kRunInside = WM_APP + 77;

// What each page window was told.
struct PageLog {
    int shows = 0;
    void* data = nullptr;
    int oks = 0;
    LPARAM okParam = -1;
    int rootVisible = -1;  // whether the settings dialog was on screen when the page's first
                           // own message after being shown came (what a question there would
                           // stand on), -1 before
};
const UINT kAfterShow = WM_APP + 78;
std::map<HWND, PageLog> g_pages;

INT_PTR CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_INITDIALOG:
        return TRUE;
    case XM_PAGESHOW:
        ++g_pages[hwnd].shows;
        g_pages[hwnd].data = (void*)wp;
        PostMessageA(hwnd, kAfterShow, 0, 0);
        return TRUE;
    case kAfterShow:
        if (g_pages[hwnd].rootVisible < 0)
            g_pages[hwnd].rootVisible = IsWindowVisible(GetAncestor(hwnd, GA_ROOT)) ? 1 : 0;
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            ++g_pages[hwnd].oks;
            g_pages[hwnd].okParam = lp;
            return TRUE;
        }
        break;
    }
    return FALSE;
}

// A hidden page dialog without controls, as the owners make them (a child, or a pop-up when no
// parent is given).
HWND MakePage(HWND parent, DWORD style = WS_CHILD | DS_CONTROL)
{
    alignas(4) static WORD tmpl[12];
    memset(tmpl, 0, sizeof tmpl);
    tmpl[0] = LOWORD(style);
    tmpl[1] = HIWORD(style);
    tmpl[7] = 200;  // cx
    tmpl[8] = 150;  // cy
    HWND page = CreateDialogIndirectParamA(Exe(), (LPCDLGTEMPLATEA)tmpl, parent, PageProc, 0);
    if (page)
        g_pages[page] = PageLog();
    return page;
}

// The owner of the dialog: counts what reaches it and runs the checks posted to it.
int g_fitAtOwner = 0;
std::function<void()> g_inside;
bool g_ranInside = false;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == XM_FITPAGE)
        ++g_fitAtOwner;
    if (msg == kRunInside && g_inside) {
        std::function<void()> fn;
        fn.swap(g_inside);
        g_ranInside = true;
        fn();
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

HWND MakeOwner()
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = Exe();
        wc.lpszClassName = "PropDlgTestOwner";
        RegisterClassA(&wc);
        registered = true;
    }
    return CreateWindowExA(0, "PropDlgTestOwner", "owner", WS_OVERLAPPEDWINDOW, 50, 50, 900, 700, nullptr,
                           nullptr, Exe(), nullptr);
}

// A window of this thread with that caption (the settings dialog).
struct FindCtx {
    const char* caption;
    HWND found;
};

BOOL CALLBACK FindCaption(HWND w, LPARAM lp)
{
    FindCtx* c = (FindCtx*)lp;
    char text[256] = "";
    GetWindowTextA(w, text, sizeof text);
    if (strcmp(text, c->caption) == 0) {
        c->found = w;
        return FALSE;
    }
    return TRUE;
}

HWND FindThreadWindow(const char* caption)
{
    FindCtx ctx = {caption, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), FindCaption, (LPARAM)&ctx);
    return ctx.found;
}

struct AllCtx {
    const char* caption;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectCaption(HWND w, LPARAM lp)
{
    AllCtx* c = (AllCtx*)lp;
    char text[256] = "";
    GetWindowTextA(w, text, sizeof text);
    if (strcmp(text, c->caption) == 0)
        c->found.push_back(w);
    return TRUE;
}

std::vector<HWND> ThreadWindows(const char* caption)
{
    AllCtx ctx = {caption, {}};
    EnumThreadWindows(GetCurrentThreadId(), CollectCaption, (LPARAM)&ctx);
    return ctx.found;
}

// Runs the dialog; `inside` runs in its modal loop (the dialog is built but not yet shown) and
// answers the button to press.
int RunDialog(DlgProperties& dlg, HWND owner, std::function<int(HWND)> inside)
{
    g_ranInside = false;
    // The posted message waits in the queue until the dialog's loop takes it.
    g_inside = [&dlg, inside] {
        if (!dlg.m_hWnd)
            return;
        HWND hwnd = dlg.m_hWnd;
        int button = inside(hwnd);
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    };
    PostMessageA(owner, kRunInside, 0, 0);
    int r = dlg.DoModal(Exe(), owner, IDD_PROPERTIES);
    tolvatest::PumpMessages();
    EXPECT_TRUE(g_ranInside) << "the checks never ran inside the dialog";
    g_inside = nullptr;
    return r;
}

// ---- Tree helpers -----------------------------------------------------------------------------

std::string Text(HWND tree, HTREEITEM item)
{
    char buf[256] = "";
    TVITEMA it = {};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = item;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&it);
    return buf;
}

HTREEITEM Next(HWND tree, HTREEITEM item, UINT how)
{
    return (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, how, (LPARAM)item);
}

// The tree as text: "A, B[C, D], E".
std::string Outline(HWND tree, HTREEITEM first)
{
    std::string out;
    for (HTREEITEM it = first; it; it = Next(tree, it, TVGN_NEXT)) {
        if (!out.empty())
            out += ", ";
        out += Text(tree, it);
        if (HTREEITEM child = Next(tree, it, TVGN_CHILD))
            out += "[" + Outline(tree, child) + "]";
    }
    return out;
}
std::string Outline(HWND tree) { return Outline(tree, Next(tree, nullptr, TVGN_ROOT)); }

HTREEITEM FindItem(HWND tree, const std::string& text, HTREEITEM first = nullptr)
{
    if (!first)
        first = Next(tree, nullptr, TVGN_ROOT);
    for (HTREEITEM it = first; it; it = Next(tree, it, TVGN_NEXT)) {
        if (Text(tree, it) == text)
            return it;
        if (HTREEITEM child = Next(tree, it, TVGN_CHILD))
            if (HTREEITEM hit = FindItem(tree, text, child))
                return hit;
    }
    return nullptr;
}

std::string Selected(HWND tree)
{
    HTREEITEM it = Next(tree, nullptr, TVGN_CARET);
    return it ? Text(tree, it) : "-";
}

bool Shown(HWND w) { return (GetWindowLongPtrA(w, GWL_STYLE) & WS_VISIBLE) != 0; }

// Children of the page panel that are marked visible.
std::vector<HWND> ShownPages(HWND panel)
{
    std::vector<HWND> out;
    for (HWND c = GetWindow(panel, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (Shown(c))
            out.push_back(c);
    return out;
}

std::string WindowText(HWND w)
{
    char buf[256] = "";
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
}

// How a plug-in reaches the dialog: the first slot of the object it was given.
#ifdef _WIN64
#define PLUGIN_THISCALL
#else
#define PLUGIN_THISCALL __attribute__((thiscall))
#endif
typedef void(PLUGIN_THISCALL* AddPageSlot)(void* self, const char* group, const char* title, HWND page, void* data);

void AddLikeAPlugin(void* tree, const char* group, const char* title, HWND page, void* data)
{
    AddPageSlot fn = (*(AddPageSlot**)tree)[0];
    fn(tree, group, title, page, data);
}

struct Fixture {
    HWND owner;
    Fixture() : owner(MakeOwner())
    {
        g_pages.clear();
        g_fitAtOwner = 0;
    }
    ~Fixture()
    {
        DestroyWindow(owner);
        tolvatest::PumpMessages();
    }
};

}  // namespace

// ---- The page registry -------------------------------------------------------------------------

TEST(PropertyPages, PluginsAddThroughTheFirstSlotWithTextsCutToTheirFields)
{
    DlgProperties dlg;
    void* tree = dlg.GetInterface();
    std::string sixty(60, 'x');
    std::string group55(55, 'g');
    int a = 0, b = 0;
    HWND w1 = (HWND)(UINT_PTR)0x1234, w2 = (HWND)(UINT_PTR)0x5678;
    AddLikeAPlugin(tree, nullptr, "Сообщения", w1, &a);
    AddLikeAPlugin(tree, "Информационные окна", sixty.c_str(), w2, &b);
    AddLikeAPlugin(tree, "Информационные окна", nullptr, w1, &a);  // no title: nothing
    AddLikeAPlugin(tree, group55.c_str(), "Группа", nullptr, nullptr);
    AddLikeAPlugin(tree, "", "Пустая группа", w1, nullptr);

    struct Want {
        const char* group;
        std::string title;
        HWND page;
        void* data;
    } want[] = {
        {"", "Сообщения", w1, &a},
        {"Информационные окна", sixty.substr(0, 49), w2, &b},
        {nullptr, "Группа", nullptr, nullptr},
        {"", "Пустая группа", w1, nullptr},
    };
    ASSERT_EQ(4u, dlg.PageCount());
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const PropertyPage* p = dlg.Page(i);
        std::string group = want[i].group ? want[i].group : group55.substr(0, 49);
        EXPECT_EQ(group, std::string(p->group));
        EXPECT_EQ(want[i].title, std::string(p->title));
        EXPECT_EQ(want[i].page, p->page);
        EXPECT_EQ(want[i].data, p->data);
        // The rest of each field is zero.
        for (size_t k = strlen(p->title); k < sizeof p->title; ++k)
            EXPECT_EQ(0, p->title[k]);
        for (size_t k = strlen(p->group); k < sizeof p->group; ++k)
            EXPECT_EQ(0, p->group[k]);
    }
}

// ---- Building the tree -------------------------------------------------------------------------

TEST(PropertyPages, GroupsAreTopLevelTitlesRegisteredEarlierAndMatchedExactly)
{
    Fixture f;
    DlgProperties dlg;
    std::string sixty(60, 'w');
    struct Reg {
        const char* group;
        std::string title;
    } regs[] = {
        {nullptr, "Система"},
        {nullptr, "Информационные окна"},
        {"Информационные окна", "Список"},
        {"информационные окна", "Регистр"},   // the case differs: top level
        {"Нет такой", "Сирота"},              // no such item: top level
        {"Поздняя", "Раньше группы"},         // its group comes later: top level
        {nullptr, "Поздняя"},
        {"Список", "Глубже"},                 // only top-level items are groups
        {"Информационные окна", "Архив"},
        {"Информационные окна", sixty},       // shown cut
    };
    for (const Reg& r : regs)
        dlg.AddPage(r.group, r.title.c_str(), MakePage(f.owner), nullptr);

    std::string cut = sixty.substr(0, 49);
    int r = RunDialog(dlg, f.owner, [&](HWND) {
        HWND tree = dlg.m_Tree.m_hTree;
        EXPECT_EQ("Система, Информационные окна[Список, Архив, " + cut +
                      "], Регистр, Сирота, Раньше группы, Поздняя, Глубже",
                  Outline(tree));
        EXPECT_EQ("Система", Selected(tree));
        EXPECT_FALSE(GetWindowLongPtrA(tree, GWL_STYLE) & TVS_NOSCROLL);
        EXPECT_TRUE(Shown(tree));
        EXPECT_TRUE(Shown(dlg.m_Tree.m_hWnd));
        // Selecting a group sorts what is under it.
        SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)FindItem(tree, "Информационные окна"));
        // In the platform's order for the user's language: Latin letters before Cyrillic.
        EXPECT_EQ("Система, Информационные окна[" + cut +
                      ", Архив, Список], Регистр, Сирота, Раньше группы, Поздняя, Глубже",
                  Outline(tree));
        // Pages cannot join once the tree is built (the items point at the records).
        unsigned long before = dlg.PageCount();
        dlg.AddPage(nullptr, "Поздно", MakePage(f.owner), nullptr);
        EXPECT_EQ(before, dlg.PageCount());
        EXPECT_EQ(nullptr, FindItem(tree, "Поздно"));
        return IDCANCEL;
    });
    EXPECT_EQ(IDCANCEL, r);
}

TEST(PropertyPages, TheInitialPageAndDataPickTheFirstSelection)
{
    Fixture f;
    int d1 = 1, d2 = 2, stranger = 3;
    // Pages shown go with the dialog's windows: each opening has pages of its own.
    HWND general, devices, report;
    const HWND kDevices = (HWND)1, kReport = (HWND)2;
    struct Case {
        const char* name;
        HWND page;
        void* data;
        const char* selected;
        const char* outline;  // the device group's children are sorted when it is selected
    } cases[] = {
        {"nothing asked", nullptr, nullptr, "Система", "Б-2, А-1"},
        {"a device", kDevices, &d1, "А-1", "Б-2, А-1"},
        {"the device group", kDevices, nullptr, "Устройства OndrelNet", "А-1, Б-2"},
        {"a device not listed", kDevices, &stranger, "Система", "Б-2, А-1"},
        {"a plug-in's page, the last of its items", kReport, nullptr, "Отчёт 2", "Б-2, А-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        general = MakePage(f.owner);
        devices = MakePage(f.owner);
        report = MakePage(f.owner);
        HWND initial = c.page == kDevices ? devices : c.page == kReport ? report : nullptr;
        DlgProperties dlg;
        dlg.AddPage(nullptr, "Система", general, nullptr);
        dlg.AddPage(nullptr, "Информационные окна", nullptr, nullptr);
        dlg.AddPage(nullptr, "Устройства OndrelNet", devices, nullptr);
        dlg.AddPage("Устройства OndrelNet", "Б-2", devices, &d2);
        dlg.AddPage("Устройства OndrelNet", "А-1", devices, &d1);
        dlg.AddPage(nullptr, "Отчёт", report, nullptr);
        dlg.AddPage(nullptr, "Отчёт 2", report, nullptr);
        dlg.m_hInitPage = initial;
        dlg.m_pInitData = c.data;
        RunDialog(dlg, f.owner, [&](HWND) {
            HWND tree = dlg.m_Tree.m_hTree;
            EXPECT_EQ(c.selected, Selected(tree));
            EXPECT_EQ(c.outline, Outline(tree, Next(tree, FindItem(tree, "Устройства OndrelNet"), TVGN_CHILD)));
            // Only the page of the selected item was shown, once, with that item's data.
            HWND want = strcmp(c.selected, "Система") == 0 ? general : initial;
            for (HWND page : {general, devices, report})
                EXPECT_EQ(page == want ? 1 : 0, g_pages[page].shows);
            EXPECT_EQ(strcmp(c.selected, "А-1") == 0 ? (void*)&d1 : nullptr, g_pages[want].data);
            return IDCANCEL;
        });
    }
}

// A page that asks something as soon as it was shown (the device page's data errors) asks over
// the settings dialog on screen: the dialog is not left hidden behind the question.
TEST(PropertyPages, TheDialogIsOnScreenBeforeThePageShownFirstAnswers)
{
    Fixture f;
    HWND page = MakePage(f.owner);
    DlgProperties dlg;
    dlg.AddPage(nullptr, "Система", page, nullptr);
    int visible = -1;
    RunDialog(dlg, f.owner, [&](HWND) {
        WaitFor([&] { return g_pages[page].rootVisible >= 0; }, 5000);
        visible = g_pages[page].rootVisible;
        return IDCANCEL;
    });
    EXPECT_EQ(1, visible);
}

// ---- Showing pages -----------------------------------------------------------------------------

TEST(PropertyPages, TheSelectedPageFillsThePagePanelAndThePreviousOneHides)
{
    Fixture f;
    int device = 7;
    HWND general = MakePage(f.owner), maps = MakePage(f.owner), popup = MakePage(nullptr, WS_POPUP);
    HWND gone = MakePage(f.owner);
    ASSERT_TRUE(general && maps && popup && gone);
    DlgProperties dlg;
    dlg.AddPage(nullptr, "Система", general, nullptr);
    dlg.AddPage(nullptr, "Свойства карт", maps, &device);
    dlg.AddPage(nullptr, "Информационные окна", nullptr, nullptr);
    dlg.AddPage("Информационные окна", "Слежение", popup, nullptr);
    dlg.AddPage(nullptr, "Снятая", gone, nullptr);

    RunDialog(dlg, f.owner, [&](HWND hwnd) {
        Properties& p = dlg.m_Tree;
        HWND tree = p.m_hTree, panel = p.m_PagePanel.m_hWnd;

        // Where the splitter stands: inside the dialog, above the buttons, the tree 30% wide.
        RECT client, split, cancel, treePanel, pagePanel;
        GetClientRect(hwnd, &client);
        GetWindowRect(p.m_hWnd, &split);
        MapWindowPoints(nullptr, hwnd, (POINT*)&split, 2);
        GetWindowRect(GetDlgItem(hwnd, IDCANCEL), &cancel);
        EXPECT_EQ(5, split.left);
        EXPECT_EQ(10, split.top);
        EXPECT_EQ(client.right - 5, split.right);
        EXPECT_EQ(client.bottom - (cancel.bottom - cancel.top) - 10, split.bottom);
        int width = split.right - split.left;
        GetWindowRect(p.m_TreePanel.m_hWnd, &treePanel);
        GetWindowRect(panel, &pagePanel);
        MapWindowPoints(nullptr, p.m_hWnd, (POINT*)&treePanel, 2);
        MapWindowPoints(nullptr, p.m_hWnd, (POINT*)&pagePanel, 2);
        int treeWidth = (int)(width * (1 - 0.7f) - 6);
        EXPECT_EQ(0, treePanel.left);
        EXPECT_EQ(treeWidth, treePanel.right);
        EXPECT_EQ(treeWidth + 12, pagePanel.left);  // the bar between them is 6 wide
        EXPECT_EQ(width - 1, pagePanel.right);
        EXPECT_EQ(IDC_PROP_TREEPANEL, GetDlgCtrlID(p.m_TreePanel.m_hWnd));
        EXPECT_EQ(IDC_PROP_PAGEPANEL, GetDlgCtrlID(panel));
        EXPECT_EQ(IDC_PROP_TREE, GetDlgCtrlID(tree));
        EXPECT_EQ(p.m_TreePanel.m_hWnd, GetParent(tree));

        struct Step {
            const char* item;
            HWND page;      // the page shown, or null for an empty panel
            void* data;
        } steps[] = {
            {"Свойства карт", maps, &device},
            {"Слежение", popup, nullptr},  // made as a pop-up: becomes a child of the panel
            {"Информационные окна", nullptr, nullptr},
            {"Система", general, nullptr},
            {"Снятая", nullptr, nullptr},  // its owner destroyed it meanwhile
            {"Свойства карт", maps, &device},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.item);
            if (strcmp(s.item, "Снятая") == 0)
                DestroyWindow(gone);
            int shows = s.page ? g_pages[s.page].shows : 0;
            HTREEITEM item = FindItem(tree, s.item);
            EXPECT_NE(nullptr, item);
            if (!item)
                continue;
            SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)item);
            std::vector<HWND> shown = ShownPages(panel);
            if (!s.page) {
                EXPECT_TRUE(shown.empty()) << shown.size() << " pages still shown";
                continue;
            }
            EXPECT_EQ(shows + 1, g_pages[s.page].shows);
            EXPECT_EQ(s.data, g_pages[s.page].data);
            EXPECT_EQ(s.item, WindowText(s.page));
            EXPECT_EQ(panel, GetParent(s.page));
            EXPECT_TRUE(GetWindowLongPtrA(s.page, GWL_STYLE) & WS_CHILD);
            EXPECT_EQ(1u, shown.size());
            EXPECT_EQ(s.page, shown.empty() ? nullptr : shown[0]);
            RECT pc, pr;
            GetClientRect(panel, &pc);
            GetWindowRect(s.page, &pr);
            MapWindowPoints(nullptr, panel, (POINT*)&pr, 2);
            EXPECT_EQ(0, pr.left);
            EXPECT_EQ(0, pr.top);
            EXPECT_EQ(pc.right, pr.right);
            EXPECT_EQ(pc.bottom, pr.bottom);
        }
        // The dialog answers its own sizing request: nothing goes past it to its owner.
        EXPECT_EQ(0, g_fitAtOwner);
        return IDCANCEL;
    });
    EXPECT_EQ(0, g_fitAtOwner);
}

// ---- Confirming --------------------------------------------------------------------------------

TEST(PropertyPages, OkTellsEveryLivePageOnceAndCancelTellsNone)
{
    for (int button : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
        Fixture f;
        int d1 = 1, d2 = 2;
        HWND general = MakePage(f.owner), devices = MakePage(f.owner), gone = MakePage(f.owner),
             last = MakePage(f.owner);
        DlgProperties dlg;
        dlg.AddPage(nullptr, "Система", general, nullptr);
        dlg.AddPage(nullptr, "Устройства OndrelNet", devices, nullptr);
        dlg.AddPage("Устройства OndrelNet", "А-1", devices, &d1);
        dlg.AddPage("Устройства OndrelNet", "Б-2", devices, &d2);
        dlg.AddPage(nullptr, "Снятая", gone, nullptr);
        dlg.AddPage(nullptr, "Информационные окна", nullptr, nullptr);
        dlg.AddPage(nullptr, "Отчёт", last, nullptr);
        int r = RunDialog(dlg, f.owner, [&](HWND) {
            // Shown once and unshown pages are told alike.
            SendMessageA(dlg.m_Tree.m_hTree, TVM_SELECTITEM, TVGN_CARET,
                         (LPARAM)FindItem(dlg.m_Tree.m_hTree, "Б-2"));
            DestroyWindow(gone);
            return button;
        });
        EXPECT_EQ(button == IDOK ? 1 : 2, r);
        int told = button == IDOK ? 1 : 0;
        for (HWND page : {general, devices, last}) {
            EXPECT_EQ(told, g_pages[page].oks);
            if (told) {
                EXPECT_EQ(0, g_pages[page].okParam);
            }
        }
        EXPECT_EQ(0, g_pages[gone].oks);
    }
}

// ---- From the main frame -----------------------------------------------------------------------

namespace {

struct FrameSetup {
    ProgramFolder folder;
    PluginJournal journal;
    MainFram frame;

    FrameSetup() : journal(folder / "journal.txt", {"tp_proc"}) {}
    bool Start()
    {
        tolvatest::ConfigureTestPlugin("tp_proc", "kind=2;name=Журнал");
        if (!tolvatest::InstallTestPlugins(folder, {"tp_proc"}))
            return false;
        frame.SetProgramDir(folder.Path().c_str());
        frame.m_QuitOnDestroy = false;
        RECT r = {40, 40, 840, 640};
        return frame.Create(Exe(), nullptr, WS_OVERLAPPEDWINDOW, r, 9, 109) == 1;
    }
    // Opens the settings dialog the way message 3624 does; `inside` runs while it is up and
    // answers the button. False when no settings dialog came up.
    bool Open(int code, OndrelDev* device, std::function<int(HWND)> inside)
    {
        HWND runner = MakeOwner();
        bool ran = false, found = false;
        g_inside = [&] {
            ran = true;
            HWND dlg = FindThreadWindow("Параметры");
            found = dlg != nullptr;
            if (dlg)
                PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(inside(dlg), BN_CLICKED), 0);
        };
        PostMessageA(frame.m_hWnd, WM_OPENPROPERTIES, (WPARAM)code, (LPARAM)device);
        PostMessageA(runner, kRunInside, 0, 0);
        bool done = WaitFor([&] { return ran && !FindThreadWindow("Параметры"); });
        g_inside = nullptr;
        DestroyWindow(runner);
        return done && found;
    }
};

BOOL CALLBACK FindTree(HWND w, LPARAM lp)
{
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (lstrcmpiA(cls, "SysTreeView32") != 0)
        return TRUE;
    *(HWND*)lp = w;
    return FALSE;
}

std::string TreeOutline(HWND dlg)
{
    HWND tree = nullptr;
    EnumChildWindows(dlg, FindTree, (LPARAM)&tree);
    return tree ? Outline(tree) : "no tree";
}

}  // namespace

TEST(SettingsDialog, TheFrameOpensItWithThePluginsAskedAndCancelPutsTheRouteSettingsBack)
{
    FrameSetup s;
    ASSERT_TRUE(s.Start());
    MainSettings& set = s.frame.Settings();
    INT32 timSt = set.m_Opt.TimSt;

    struct Case {
        const char* name;
        int code;
        bool withDevice;
        int button;
    } cases[] = {
        {"general, cancelled", 0, false, IDCANCEL},
        {"a device, cancelled", 33, true, IDCANCEL},
        {"a plug-in's page, confirmed", 5000, false, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.journal.Clear();
        OndrelDev* device = nullptr;
        if (c.withDevice) {
            device = (OndrelDev*)TrackNewMas(ONDRELDEV_SIZE, __FILE__, __LINE__, "test", "device", "OndrelDev");
            ASSERT_NE(nullptr, device);
            memset(device, 0, ONDRELDEV_SIZE);
            device->size = ONDRELDEV_SIZE;
            lstrcpynA(device->name, "Зонд", sizeof device->name);
            device->number = 5001;
        }
        std::string outline;
        size_t asked = 0, askedAgain = 0;
        size_t dialogsAtRequest = 0;
        bool opened = s.Open(c.code, device, [&](HWND dlg) {
            outline = TreeOutline(dlg);
            // The plug-ins were offered the dialog before it came up.
            asked = s.journal.Matching({"tp_proc proc 250 ", "thread=main"}).size();
            // A request while it is up (this loop dispatches it) opens no second dialog; one that
            // did open is cancelled by the check that follows the request into its loop.
            HWND runner = MakeOwner();
            bool counted = false;
            g_inside = [&] {
                std::vector<HWND> all = ThreadWindows("Параметры");
                dialogsAtRequest = all.size();
                counted = true;
                for (HWND w : all)
                    if (w != dlg)
                        PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            };
            PostMessageA(s.frame.m_hWnd, WM_OPENPROPERTIES, 0, 0);
            PostMessageA(runner, kRunInside, 0, 0);
            WaitFor([&] { return counted; }, 5000);
            g_inside = nullptr;
            DestroyWindow(runner);
            askedAgain = s.journal.Matching({"tp_proc proc 250 "}).size();
            // What the route page would change lives in the settings themselves.
            set.m_Opt.TimSt = timSt + 77;
            return c.button;
        });
        ASSERT_TRUE(opened);
        EXPECT_EQ("Система, Свойства карт, Информационные окна[Гистограмма датчиков, Статистика объекта], "
                  "Маршрут, Устройства OndrelNet",
                  outline);
        EXPECT_EQ(1u, asked);
        EXPECT_EQ(1u, dialogsAtRequest);
        EXPECT_EQ(1u, askedAgain);
        // Cancel puts the route settings back; OK has the route page store what it shows.
        EXPECT_EQ(timSt, set.m_Opt.TimSt);
        set.m_Opt.TimSt = timSt;
    }
    DestroyWindow(s.frame.m_hWnd);
}
