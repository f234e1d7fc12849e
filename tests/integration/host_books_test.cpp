// The real main program with the real history and online plug-ins and the three reference books
// against the simulator: each book's window is docked below the maps, asks for its list through
// the history plug-in, and the server's reply, relayed back and posted to the main thread, fills
// it; the machinery register shows its list once the online plug-in told the server's version.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "Dictionaries.h"
#include "probe_run.h"
#include "probe_sim.h"
#include "programrun.h"

using namespace tolvatest;

TEST(HostBooks, TheRealProgramFillsTheThreeBooksThroughTheHistoryPlugin)
{
    ProbeFleetServer server;
    SimDictionaries books;
    books.AddDemo(&server.fleet);
    books.SetRights("oper", 0xFFFFFFFFu);
    books.Attach(server.sim);
    ASSERT_EQ(server.sim.Start(), 0);
    EndSharedRun();

    ProgramFolder folder;
    ASSERT_TRUE(CopyProgramFolder(BuiltProgramDir(), folder.Path(), {"logs"}, {".ini", ".log", ".dmp", "_t"}));
    std::string why;
    auto prepare = WithPluginsAndLogin({"pastview.dll", "livewatch.dll", "equipreg.dll", "areabook.dll", "crewbook.dll"},
                                       server.sim.Port(), "oper", "s3cret");
    ASSERT_TRUE(prepare(folder, &why)) << why;
    std::string layout = "[MainFram]\r\nacv=0\r\n";
    const char* dlls[] = {"equipreg.dll", "areabook.dll", "crewbook.dll"};
    for (int i = 0; i < 3; ++i)
        layout += "[W" + std::to_string(i) + "]\r\nT=7\r\nPluginFile=" + folder / "sys\\Plugins\\" + dlls[i] + "\r\nPr=3\r\n";
    ASSERT_TRUE(folder.Write("winopen.ini", layout));

    ProgramProcess program;
    ASSERT_TRUE(program.Start(folder, {}, &why)) << why;
    const struct { const char* caption; int rows; } lists[] = {{"Техника", 12}, {"Участки", 3}, {"Персонал", 12}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.caption);
        int rows = -1;
        bool filled = WaitFor(
            [&] {
                HWND list = program.ChildWhere([&](HWND w) {
                    char cls[32] = "";
                    GetClassNameA(w, cls, sizeof cls);
                    return !strcmp(cls, WC_LISTVIEWA) && WindowCaption(GetParent(w)) == l.caption;
                });
                rows = list ? (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) : -1;
                return rows == l.rows;
            },
            90000);
        EXPECT_TRUE(filled) << "rows: " << rows;
    }
    HWND main = program.MainWindow();
    HWND machinery = program.ChildWhere([](HWND w) {
        char cls[32] = "";
        GetClassNameA(w, cls, sizeof cls);
        return !strcmp(cls, WC_LISTVIEWA) && WindowCaption(GetParent(w)) == "Техника";
    });
    ASSERT_NE(machinery, nullptr);
    EXPECT_TRUE(WaitFor([&] { return (GetWindowLongA(machinery, GWL_STYLE) & WS_VISIBLE) != 0; }, 30000))
        << "the server's version (57 from the online plug-in) shows the register's list";
    program.Close(main);
    server.sim.Stop();
}
