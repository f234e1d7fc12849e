// The tile plug-in's entry as the host drives it: its exports, a menu of its own for every copy
// the host loads with a pair of commands of its own, the options page, the cursor message, and
// the view kept over a restart.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "kmenu.h"
#include "pluginhost.h"
#include "records.h"
#include "secretstore.h"
#include "support.h"

using tolvatest::PluginHost;
using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

namespace {

// Drives the built tile plug-in DLL through PluginHost and checks what shows outside it: answers
// to messages, windows and the settings file. The first test loads four copies from folders of
// their own; RecordMenu, set as the host's answer, turns their PM_INSERTMENU messages into
// MenuEntry records, and the command numbers found there go back to the copies through Proc. The
// second test takes one copy through a session, ends it and loads the DLL again from the same
// folder, so the settings file alone carries the view and password across.
typedef void(TOLVA_CALL* PFN_AddInOpt)(void*);

std::string BuiltPlugin() { return tolvatest::BuiltProgramDir() + "sys\\Plugins\\tilesource.dll"; }

// A menu entry as the host receives it with PM_INSERTMENU.
struct MenuEntry {
    std::string title;
    // Runs parallel to texts: the same index in both is one submenu item.
    std::vector<unsigned> commands;
    std::vector<std::string> texts;
    int position;
};

// Records every menu the plug-ins insert, read while the menu objects live.
int RecordMenu(std::vector<MenuEntry>* out, const PluginMsg& m)
{
    if (m.msg != PM_INSERTMENU || !m.data)
        return 0;
    KMenu* top = (KMenu*)m.data;
    for (unsigned long i = 0; i < top->GetCount(); ++i) {
        KMenuItem* it = top->GetItem((int)i);
        MenuEntry e;
        e.title = it->text;
        // The low byte of the flags is the place in the menu bar; the higher bits are cut off so
        // that they cannot disturb the comparison with 0.
        e.position = (int)(m.flags & 0xFF);
        // The subMenu test sits in the loop condition, so an item without a submenu gives an entry
        // with empty lists instead of a null dereference.
        for (unsigned long j = 0; it->subMenu && j < it->subMenu->GetCount(); ++j) {
            e.commands.push_back(it->subMenu->GetItem((int)j)->id);
            e.texts.push_back(it->subMenu->GetItem((int)j)->text);
        }
        out->push_back(e);
    }
    return 0;
}

// Takes the place of the host's options tree: PSetAddInOpt receives it, and AddPage keeps what the
// plug-in adds for the test to look at.
struct PageTree : Interface {
    struct Added {
        std::string title;
        HWND page;
    };
    std::vector<Added> added;
    void AddPage(const char* group, const char* title, HWND page, void*) override
    {
        EXPECT_TRUE(!group || !*group);
        // A null title is stored as an empty string, because a std::string cannot be built from a
        // null pointer.
        added.push_back({title ? title : "", page});
    }
};

// Calls one module's PluginProc directly, past the host, so a test can tell which copy answered. A
// missing export gives -100, which none of the answers 0 and 1 expected below can be mistaken for.
int Proc(HMODULE m, const PluginMsg& msg)
{
    PFN_PluginProc proc = (PFN_PluginProc)GetProcAddress(m, "PluginProc");
    return proc ? proc(msg, 0) : -100;
}

HWND WindowTitle(HWND w, std::string* title)
{
    char text[128] = "";
    GetWindowTextA(w, text, sizeof text);
    *title = text;
    return w;
}

}  // namespace

TEST(TilePluginEntry, EveryCopyGetsItsOwnMenuAndCommands)
{
    const int kCopies = 4;
    ProgramFolder dir;
    std::vector<std::string> paths;
    for (int i = 0; i < kCopies; ++i) {
        std::string rel = "copy" + std::to_string(i) + "\\tilesource.dll";
        CreateDirectoryA((dir / ("copy" + std::to_string(i))).c_str(), 0);
        ASSERT_TRUE(dir.CopyIn(BuiltPlugin(), rel));
        // Starts each copy as kind 3, so the type=1 looked for at the end can only have been
        // written by the second command.
        ASSERT_TRUE(dir.Write("copy" + std::to_string(i) + "\\tilesource.ini", "[main]\r\ntype=3\r\n"));
        paths.push_back(dir / rel);
    }
    // Declared before the host, so it is destroyed after it: the answer callback holds a reference
    // to this vector.
    std::vector<MenuEntry> menus;
    PluginHost host;
    // Must be set before Load; a menu inserted while the first copy starts would otherwise go
    // unrecorded.
    host.SetAnswer([&](const PluginMsg& m, void*) { return RecordMenu(&menus, m); });
    ASSERT_TRUE(host.Load(paths[0]));
    // The host loads copy 0 and the loop below loads the rest by hand. Index n has to mean the
    // same copy in paths, modules and menus.
    std::vector<HMODULE> modules = {host.Module()};
    for (int i = 1; i < kCopies; ++i) {
        // Different full paths give separate modules with their own globals, although the file
        // name is the same. The flag makes Windows look for the DLL's dependencies in the copy's
        // own folder.
        HMODULE m = LoadLibraryExA(paths[i].c_str(), 0, LOAD_WITH_ALTERED_SEARCH_PATH);
        ASSERT_TRUE(m);
        ((PFN_PSetHwndMain)GetProcAddress(m, "PSetHwndMain"))(host.Window());
        modules.push_back(m);
    }
    ASSERT_EQ(menus.size(), (size_t)kCopies);
    // Collects the commands of all copies, so insert reports a number that any earlier copy
    // already used. Four copies with two commands each must leave eight different numbers.
    std::set<unsigned> all;
    for (int n = 0; n < kCopies; ++n) {
        SCOPED_TRACE(testing::Message() << "copy " << n);
        const MenuEntry& e = menus[n];
        EXPECT_EQ(e.title, n ? "Карта с сервера (" + std::to_string(n) + ")" : std::string("Карта с сервера"));
        EXPECT_EQ(e.position, 0) << "the first menu of the menu bar";
        ASSERT_EQ(e.commands.size(), 2u);
        EXPECT_EQ(e.texts[0], "Слежение");
        EXPECT_EQ(e.texts[1], "Анализирование");
        for (unsigned c : e.commands) {
            EXPECT_GE(c, 10001u);
            EXPECT_LE(c, 10049u);
            EXPECT_TRUE(all.insert(c).second) << c << " is another copy's command too";
        }
    }
    // Each command opens the window of its own copy only, of the kind it names.
    for (int n = 0; n < kCopies; ++n) {
        SCOPED_TRACE(testing::Message() << "copy " << n);
        unsigned tracking = menus[n].commands[0];
        // Offers the command to every copy in turn; the owner answers 1 and the others 0. With n =
        // 2 the answers must be 0, 0, 1, 0.
        for (int other = 0; other < kCopies; ++other)
            EXPECT_EQ(Proc(modules[other], MakePluginMsg(PM_MENUCOMMAND, tracking)), other == n ? 1 : 0) << other;
        // The window handle comes back as an int. Windows handles have 32 significant bits, so
        // widening through INT_PTR restores them in a 64-bit build too.
        HWND w = (HWND)(INT_PTR)Proc(modules[n], MakePluginMsg(PM_GETWIN));
        ASSERT_TRUE(IsWindow(w));
        std::string title;
        WindowTitle(w, &title);
        EXPECT_EQ(title, n ? "Карта слежения (" + std::to_string(n) + ")" : std::string("Карта слежения"));
        // With the window open the other command changes its kind, registers nothing and is kept.
        size_t registered = host.Count(PM_REGISTERWND);
        EXPECT_EQ(Proc(modules[n], MakePluginMsg(PM_MENUCOMMAND, menus[n].commands[1])), 0);
        EXPECT_EQ(host.Count(PM_REGISTERWND), registered);
        WindowTitle(w, &title);
        // Compares the start of the title only, because later copies have their number after it.
        EXPECT_EQ(title.find("Карта анализирования"), 0u) << title;
        std::string ini = dir.Read("copy" + std::to_string(n) + "\\tilesource.ini");
        EXPECT_NE(ini.find("type=1"), std::string::npos) << ini;
    }
    // Modules loaded by hand are freed by hand, last one first; copy 0 belongs to the host and
    // goes with Unload.
    for (int i = kCopies - 1; i >= 1; --i)
        FreeLibrary(modules[i]);
    host.Unload();
}

TEST(TilePluginEntry, ExportsPageCursorAndTheViewOverARestart)
{
    ProgramFolder dir;
    ASSERT_TRUE(dir.CopyIn(BuiltPlugin(), "sys\\Plugins\\tilesource.dll"));
    ASSERT_TRUE(dir.Write("sys\\Plugins\\tilesource.ini",
                          "[main]\r\nmsrv=0\r\nuser=karta\r\npass=Tajna77\r\nscale=6\r\nlat=56.0135\r\nlon=37.024\r\n"
                          "typemap=5\r\n"));
    // Has to be a full path: the Windows profile functions look for a bare file name in the
    // Windows folder.
    std::string ini = dir / "sys\\Plugins\\tilesource.ini";
    {
        PluginHost host;
        ASSERT_TRUE(host.Load(dir / "sys\\Plugins\\tilesource.dll"));
        EXPECT_TRUE(host.Entry<FARPROC>("PPGetWin"));
        EXPECT_FALSE(host.Entry<FARPROC>("PGetWin")) << "the host asks for the window with PM_GETWIN";
        // The password found in the clear is stored protected at once.
        std::string text = dir.Read("sys\\Plugins\\tilesource.ini");
        // The file is read straight after Load, before the page or the window is used, so the
        // start alone must have replaced the clear password.
        EXPECT_EQ(text.find("Tajna77"), std::string::npos) << text;
        char back[128] = "";
        // Any stored form will do here; the exact form is checked after the restart. The last byte
        // of the zeroed buffer is held back, so the text stays terminated.
        EXPECT_NE(ReadSecretStruct(ini.c_str(), "main", "pass", back, sizeof back - 1), kSecretMissing);

        PageTree tree;
        host.Entry<PFN_AddInOpt>("PSetAddInOpt")(&tree);
        ASSERT_EQ(tree.added.size(), 1u);
        EXPECT_EQ(tree.added[0].title, "Карта с сервера");
        EXPECT_TRUE(IsWindow(tree.added[0].page));
        EXPECT_TRUE(GetDlgItem(tree.added[0].page, 1006)) << "the page of dialog 102";

        // The page's OK: a cache size above the limit is said in a box and stored as 512; the
        // provider and view typed there are kept.
        {
            HWND page = tree.added[0].page;
            // Has to exist before OK is sent: SendMessage returns only after the page has handled
            // the command, and the box opens during that call.
            tolvatest::BoxAnswerer boxes("Внимание!");
            SetDlgItemTextA(page, 1006, "600");
            SendMessageA(page, WM_COMMAND, IDOK, 0);
            ASSERT_EQ(boxes.Count(), 1);
            EXPECT_EQ(boxes.Texts()[0].find("Максимальный размер файлы 512 Мб"), 0u);
            // The default of 0 makes a missing key fail instead of passing for a stored size.
            EXPECT_EQ(GetPrivateProfileIntA("main", "sizeimj", 0, ini.c_str()), 512u);
            EXPECT_EQ(GetPrivateProfileIntA("main", "typemap", 0, ini.c_str()), 5u);
            EXPECT_TRUE(IsWindow(page)) << "the page stays for the next time";
        }

        HWND w = (HWND)(INT_PTR)host.Send(MakePluginMsg(PM_GETWIN));
        ASSERT_TRUE(IsWindow(w));
        SetWindowPos(w, 0, 0, 0, 400, 300, SWP_NOZORDER);
        // A click reaches the plug-ins as the 60-byte click record of the map windows.
        SendMessageA(w, WM_MOUSEMOVE, 0, MAKELPARAM(120, 80));
        // Button down and up at the same point make a click rather than a drag. The single record
        // expected carries WM_LBUTTONUP, so it belongs to the release.
        SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, 80));
        SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(120, 80));
        std::vector<tolvatest::HostCall> clicks = host.Calls(PM_SETCLICKMAP);
        ASSERT_EQ(clicks.size(), 1u);
        EXPECT_EQ(clicks[0].msg.len, sizeof(PluginMouseRecord));   // 60 in the 32-bit build
        ASSERT_EQ(clicks[0].bytes.size(), sizeof(PluginMouseRecord));
        PluginMouseRecord click;
        memcpy(&click, clicks[0].bytes.data(), sizeof click);
        EXPECT_EQ(click.hwnd, (UINT_PTR)w);
        EXPECT_EQ(click.mouseMsg, WM_LBUTTONUP);
        EXPECT_EQ(click.x, 120);
        EXPECT_EQ(click.y, 80);
        // Elements 0 and 2 of view are the lower and upper latitude of the map shown, and the
        // clicked point must lie between them.
        EXPECT_GT(click.lat, click.view[0]);
        EXPECT_LT(click.lat, click.view[2]);
        // The class cursor before any message, to which the last row of the table must return.
        HCURSOR own = (HCURSOR)GetClassLongPtrA(w, GCLP_HCURSOR);
        HCURSOR cross = LoadCursor(0, IDC_CROSS);
        // The rows depend on their order, each starting from the cursor the one before left. Flags
        // 0 and 2 change nothing, flag 1 sets the cross, a null cursor with flag 0 leaves the
        // cross, and null with flag 1 brings the window's own cursor back.
        struct CursorRow {
            HCURSOR sent;
            int flags;
            HCURSOR after;
        } cursors[] = {{cross, 0, own}, {cross, 2, own}, {cross, 1, cross}, {0, 0, cross}, {0, 1, own}};
        for (const CursorRow& c : cursors) {
            SCOPED_TRACE(testing::Message() << "cursor " << c.sent << " flags " << c.flags);
            PluginMsg m = MakePluginMsg(PM_SETMAPCURSOR, (UINT_PTR)c.sent);
            m.flags = (UINT32)c.flags;
            host.Send(m);
            EXPECT_EQ((HCURSOR)GetClassLongPtrA(w, GCLP_HCURSOR), c.after);
        }
        // A latitude of 0 is no position; a real one centres the window.
        float zero[2] = {0.0f, 40.0f}, place[2] = {56.02f, 37.03f};
        host.Send(MakePluginMsg(PM_CENTERMAPS, (UINT_PTR)zero, sizeof zero));
        host.Send(MakePluginMsg(PM_CENTERMAPS, (UINT_PTR)place, sizeof place));
        // One wheel step of +120 takes the scale from the 6 in the file to the 5 expected below,
        // while the centre must stay where PM_CENTERMAPS put it.
        SendMessageA(w, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
        // Comes before Unload, as the host announces its exit; the file is read only after both.
        host.Entry<PFN_PSetPreExit>("PSetPreExit")();
        host.Unload();
    }
    std::string text = dir.Read("sys\\Plugins\\tilesource.ini");
    EXPECT_NE(text.find("scale=5"), std::string::npos) << text;
    char number[32];
    // A missing key leaves an empty text, which atof turns into 0, far outside the tolerance.
    GetPrivateProfileStringA("main", "lat", "", number, sizeof number, ini.c_str());
    EXPECT_NEAR(atof(number), 56.02, 0.001) << text;
    GetPrivateProfileStringA("main", "lon", "", number, sizeof number, ini.c_str());
    EXPECT_NEAR(atof(number), 37.03, 0.001) << text;
    EXPECT_NE(text.find("typemap=5"), std::string::npos) << text;
    // The next start opens the window on the saved view.
    PluginHost host;
    ASSERT_TRUE(host.Load(dir / "sys\\Plugins\\tilesource.dll"));
    HWND w = (HWND)(INT_PTR)host.Send(MakePluginMsg(PM_GETWIN));
    ASSERT_TRUE(IsWindow(w));
    // Counted before the resize, so the wait ends only on an overlay sent after this point and not
    // on one already recorded.
    size_t overlays = host.Count(PM_PREDRAWMAP);
    SetWindowPos(w, 0, 0, 0, 400, 300, SWP_NOZORDER);
    ASSERT_TRUE(WaitFor([&] { return host.Count(PM_PREDRAWMAP) > overlays; }));
    std::vector<tolvatest::HostCall> calls = host.Calls(PM_PREDRAWMAP);
    MapOverlayRecord o;
    ASSERT_EQ(calls.back().bytes.size(), sizeof o);
    memcpy(&o, calls.back().bytes.data(), sizeof o);
    // The middle of the overlay's edges is compared with the saved centre, with a tolerance ten
    // times wider than for the numbers in the file.
    EXPECT_NEAR((o.latBottom + o.latTop) / 2, 56.02, 0.01);
    EXPECT_NEAR((o.lonLeft + o.lonRight) / 2, 37.03, 0.01);
    // The password is still the one typed, now read from its protected form.
    char back[128] = "";
    // Where Windows data protection is unavailable the password is stored scrambled, so the
    // expected form follows the machine the test runs on.
    EXPECT_EQ(ReadSecretStruct(ini.c_str(), "main", "pass", back, sizeof back - 1),
              SecretProtectionAvailable() ? kSecretProtected : kSecretScrambled);
    if (SecretProtectionAvailable()) {
        EXPECT_STREQ(back, "Tajna77");
    }
    host.Unload();
}
