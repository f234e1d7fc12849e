// tallybook.dll as the main program reaches it: its answers, its menus, and the one-device
// report from the parameters dialog to the report window, with the route handed over from
// another thread. The test program stands in for the main program's callbacks.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "dialoghand.h"
#include "gridout_support.h"
#include "pluginhost.h"
#include "screenshot.h"
#include "support.h"
#include "tallybookres.h"
#include "testroutes.h"

namespace {

// One call the plug-in made to XStartReadPointsTimes, with its arguments as they came, so that a
// test can compare the asked period with what the dialog showed.
struct Read {
    int device;
    SYSTEMTIME start, end;
};
// Function-local statics make the lock on first use, whichever of the callers comes first: the
// comma expression initializes it and then yields true for made. It is never deleted, so a late
// call during shutdown still finds it.
CRITICAL_SECTION* ReadLock()
{
    static CRITICAL_SECTION lock;
    static bool made = (InitializeCriticalSection(&lock), true);
    (void)made;
    return &lock;
}
// Guarded by ReadLock(): the exported function appends, SetUp clears, and tests look at it through
// Reads().
std::vector<Read> g_reads;
// Read outside the lock when the export answers, hence atomic.
std::atomic<bool> g_refuseReads{false};

// Returns a copy taken under the lock, so a test can index and compare it while the plug-in may
// still be adding calls.
std::vector<Read> Reads()
{
    EnterCriticalSection(ReadLock());
    std::vector<Read> r = g_reads;
    LeaveCriticalSection(ReadLock());
    return r;
}

}  // namespace

// The main program's track request, as the plug-in binds it.
TOLVA_EXTERN_C __declspec(dllexport) BOOL TOLVA_CALL XStartReadPointsTimes(int device, SYSTEMTIME start, SYSTEMTIME end)
{
    EnterCriticalSection(ReadLock());
    // Recorded before the answer is chosen, so a refused request would be counted in Reads() as
    // well.
    g_reads.push_back(Read{device, start, end});
    LeaveCriticalSection(ReadLock());
    return g_refuseReads ? FALSE : TRUE;
}

namespace {

// Builds a device record with everything but size, id, number and the two names at zero; flags are
// added by the caller. strcpy checks no length, so both names must fit their fields.
OndrelDev Record(int id, const char* name, unsigned number, const char* user)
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

// Each test gets its own program folder with fresh copies of the DLLs. Loading is left to Load()
// rather than SetUp, so that a test can first write the options file. Members are destroyed in
// reverse order: the host goes before the devices its answer function reads and before the folder
// it loaded from.
class Tallybook : public ::testing::Test {
protected:
    void SetUp() override
    {
        plugins = folder / "sys\\Plugins";
        std::string built = tolvatest::BuiltProgramDir() + "sys\\Plugins\\";
        ASSERT_TRUE(CopyFileA((built + "tallybook.dll").c_str(), (plugins + "\\tallybook.dll").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA((built + "gridout.dll").c_str(), (plugins + "\\gridout.dll").c_str(), FALSE));
        // The recorded calls are global and outlive a test, so what an earlier test left must go;
        // several tests wait for the list to become non-empty.
        EnterCriticalSection(ReadLock());
        g_reads.clear();
        LeaveCriticalSection(ReadLock());
        g_refuseReads = false;
        // Three kinds of device: one with a user name, one without, which the dialog then lists as
        // name and six-digit number ("car_000021"), and one marked as fixed in place, for which
        // events are asked instead of a track.
        devices = {Record(4, "bus", 17, "Автобус 5"), Record(9, "car", 21, ""), Record(12, "post", 3, "Пост")};
        devices[2].flags = ONDRELDEV_FIXEDPOS;
    }
    // Loads the DLL, gives the host its answers and then hands over the device table, in that
    // order, so a question asked during PSetBase already finds an answer. False when the DLL does
    // not load or has no PSetBase.
    bool Load()
    {
        if (!host.Load(plugins + "\\tallybook.dll"))
            return false;
        // Answers just one question: the message's number is a device id and its data a buffer for
        // a whole OndrelDev. An unknown id, a missing buffer or another message gets 0, and the
        // buffer is left as it was.
        host.SetAnswer([this](const PluginMsg& m, void*) {
            if (m.msg != PM_GETONDRELDEVID || !m.data)
                return 0;
            for (const OndrelDev& d : devices)
                if (d.id == (int)m.number) {
                    memcpy((void*)m.data, &d, sizeof d);
                    return 1;
                }
            return 0;
        });
        auto setBase = host.Entry<PFN_PSetBase>("PSetBase");
        if (setBase)
            setBase((char*)devices.data(), (int)devices.size());
        return setBase != nullptr;
    }
    int Send(UINT32 id, UINT_PTR data = 0, UINT32 len = 0)
    {
        return host.Send(MakePluginMsg(id, data, len));
    }

    tolvatest::ProgramFolder folder;
    std::string plugins;
    std::vector<OndrelDev> devices;
    tolvatest::PluginHost host;
};

TEST_F(Tallybook, AnswersOfItsMessages)
{
    // Written before Load(), so the options are there from the plug-in's first look.
    ASSERT_TRUE(folder.Write("sys\\Plugins\\Report.ini", "[Report]\r\nDirsave=D:\\Отчёты\r\nОткрывать Excel=0\r\n"));
    ASSERT_TRUE(Load());
    char name[256] = "";
    auto getName = host.Entry<int(TOLVA_CALL*)(char*)>("PGetNamePlugin");
    ASSERT_TRUE(getName);
    // The answer is the name's length: "Report" has 6 characters.
    EXPECT_EQ(6, getName(name));
    EXPECT_STREQ("Report", name);
    // The filler text shows up in the last check if the plug-in answers 1 without writing the
    // folder.
    char dir[MAX_PATH] = "untouched";
    // The length is given because the text holds control bytes: 10 characters of key, a space,
    // "a", 01, "b", 02 make 15, and the closing zero makes 16. The literal is split before "b",
    // which would otherwise be read as another hex digit of the \x01 escape.
    std::string events = std::string("bus_000017 a\x01" "b\x02", 15) + std::string(1, '\0');
    std::string noKey = "bus000017 text";
    struct Row {
        const char* what;
        PluginMsg msg;
        int answer;
    } rows[] = {
        {"351: the reports folder", MakePluginMsg(PM_GETREPORTDIR, (UINT_PTR)dir, MAX_PATH), 1},
        {"351 without a buffer", MakePluginMsg(PM_GETREPORTDIR), 1},
        {"352: the open flag", MakePluginMsg(PM_GETREPORTFLAG), 0},
        {"45 with a key", MakePluginMsg(PM_SHOWEVENTREPORT, (UINT_PTR)events.data(), (UINT32)events.size()), 0},
        {"45 without '_'", MakePluginMsg(PM_SHOWEVENTREPORT, (UINT_PTR)noKey.data(), (UINT32)noKey.size()), 0},
        {"45 empty", MakePluginMsg(PM_SHOWEVENTREPORT), 0},
        {"404 without a route", MakePluginMsg(PM_REPORTMARSHRUT), 0},
        {"1000 another command", MakePluginMsg(PM_MENUCOMMAND, 10049), 0},
        {"an unknown message", MakePluginMsg(999), 0},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.answer, host.Send(r.msg));
    }
    // Only the first row passed this buffer, so the folder read from Report.ini must have come
    // from it.
    EXPECT_STREQ("D:\\Отчёты", dir);
}

// With no Report.ini the open flag is 1 and the reports folder lies beside the running program.
// That is the test executable's folder, not the temporary one the plug-in was copied to.
TEST_F(Tallybook, DefaultOptionsWithoutAFile)
{
    ASSERT_TRUE(Load());
    EXPECT_EQ(1, Send(PM_GETREPORTFLAG));
    char dir[MAX_PATH] = "";
    EXPECT_EQ(1, Send(PM_GETREPORTDIR, (UINT_PTR)dir, MAX_PATH));
    char exe[MAX_PATH];
    GetModuleFileNameA(0, exe, MAX_PATH);
    *strrchr(exe, '\\') = 0;
    EXPECT_EQ(std::string(exe) + "\\Reports", dir);
}

// The classic menu: one popup "Отчёт" at the top of the second submenu, whatever the number of
// PSetHwndMain calls; the image menu is sent with each of them.
TEST_F(Tallybook, MenusOfTheMainWindow)
{
    ASSERT_TRUE(Load());
    HMENU bar = CreateMenu();
    HMENU first = CreatePopupMenu(), second = CreatePopupMenu();
    // An item already in the submenu lets the test tell "at the top" from "at the end": the new
    // popup must push it to position 1.
    AppendMenuA(second, MF_STRING, 500, "Другое");
    AppendMenuA(bar, MF_POPUP, (UINT_PTR)first, "Файл");
    AppendMenuA(bar, MF_POPUP, (UINT_PTR)second, "Сервис");
    SetMenu(host.Window(), bar);
    // Drops the calls recorded so far, so that the two PM_INSERTMENU counted below belong to the
    // two setMain calls.
    host.Forget();
    auto setMain = host.Entry<PFN_PSetHwndMain>("PSetHwndMain");
    ASSERT_TRUE(setMain);
    setMain(host.Window());
    setMain(host.Window());
    // One popup and "Другое". A second popup from the repeated call would make it 3.
    ASSERT_EQ(2, GetMenuItemCount(second));
    char text[64] = "";
    GetMenuStringA(second, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ("Отчёт", text);
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    // GetMenuItemID gives -1 for an item that opens a submenu, so the popup's own id has to be
    // read through MENUITEMINFO.
    info.fMask = MIIM_ID | MIIM_SUBMENU;
    ASSERT_TRUE(GetMenuItemInfoA(second, 0, TRUE, &info));
    EXPECT_EQ((UINT)MENU_REPORT, info.wID);
    ASSERT_TRUE(info.hSubMenu);
    EXPECT_EQ((UINT)CMD_ONEDEVICE, GetMenuItemID(info.hSubMenu, 0));
    EXPECT_EQ((UINT)CMD_STOPS, GetMenuItemID(info.hSubMenu, 1));
    GetMenuStringA(second, 1, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ("Другое", text);
    std::vector<tolvatest::HostCall> menus = host.Calls(PM_INSERTMENU);
    ASSERT_EQ(2u, menus.size());
    for (const tolvatest::HostCall& c : menus) {
        EXPECT_EQ(1u, c.msg.flags & 0xFF);
        EXPECT_NE(0u, c.msg.data);
    }
    // Detached first, so the window does not keep a dead handle. DestroyMenu then takes the
    // submenus with it, the plug-in's popup included.
    SetMenu(host.Window(), 0);
    DestroyMenu(bar);
}

// Reads the combo box's entries.
std::vector<std::string> ComboTexts(HWND box)
{
    std::vector<std::string> out;
    // A missing box or an error gives 0 or -1, and the loop then yields an empty list.
    int n = (int)SendMessageA(box, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        char t[64] = "";
        // CB_GETLBTEXT is told no buffer size, so every entry must be shorter than 64 bytes.
        SendMessageA(box, CB_GETLBTEXT, (WPARAM)i, (LPARAM)t);
        out.push_back(t);
    }
    return out;
}

// Reads a date picker of the dialog. The result stays all zero when the dialog has no control with
// that id.
SYSTEMTIME Picker(HWND dlg, int id)
{
    SYSTEMTIME t = {};
    SendDlgItemMessageA(dlg, id, DTM_GETSYSTEMTIME, 0, (LPARAM)&t);
    return t;
}

// Finds a list of the report window by id and class together. GetDlgItem would not do, as it looks
// at direct children only and the lists sit deeper; the class check passes over another control
// with the same id.
HWND ReportList(HWND dlg, int id)
{
    return tolvatest::FindChildWhere(dlg, [&](HWND w) {
        char name[32] = "";
        GetClassNameA(w, name, sizeof name);
        return GetDlgCtrlID(w) == id && strcmp(name, WC_LISTVIEWA) == 0;
    });
}

// PGetWin blocks until the dialog is closed, so the two hands are set up beforehand and do the
// work meanwhile. One fills in the dialog, presses OK and plays the main program by handing over
// the route; the other reads the report window and closes it. Results go into locals that are
// checked after both have stopped.
TEST_F(Tallybook, OneDeviceReportFromTheDialogToTheWindow)
{
    ASSERT_TRUE(Load());
    AdvMarshrut route, other;
    route.device = devices[0];
    other.device = devices[1];
    // Each piece is {standing, seconds, sensors}. The two 600-second stands between drives are the
    // two stops expected in the report.
    MakeRoute(route, "bus", 17, {{false, 300, 0}, {true, 600, 0}, {false, 300, 0}, {true, 600, 0}, {false, 60, 0}});
    MakeRoute(other, "car", 21, {{false, 300, 0}});
    auto handOver = host.Entry<PFN_PSetAdvMarshrut>("PSetAdvMarshrut");
    ASSERT_TRUE(handOver);
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::vector<std::string> entries;
    SYSTEMTIME start = {}, end = {};
    std::string vehicle, shot;
    // -1 tells "the report never opened" from "it opened with no stops".
    int stops = -1;
    bool disabledWhileRead = false, enabledAfter = false;
    tolvatest::DialogHand report("Отчёт", [&](HWND w) {
        vehicle = tolvatest::ListCell(ReportList(w, IDC_GENERAL), 0, 1);
        stops = (int)SendMessageA(ReportList(w, IDC_STOPS), LVM_GETITEMCOUNT, 0, 0);
        shot = tolvatest::SaveWindowPicture(w, "report.png");
        // Everything is read before this, because the press closes the window.
        tolvatest::Press(w, IDCANCEL);
    });
    tolvatest::DialogHand params("Формирование отчёта", [&](HWND w) {
        HWND box = GetDlgItem(w, IDC_DEVICE);
        entries = ComboTexts(box);
        start = Picker(w, IDC_START);
        end = Picker(w, IDC_END);
        // CB_SELECTSTRING takes the first entry beginning with the text; -1 starts the search at
        // the top.
        SendMessageA(box, CB_SELECTSTRING, (WPARAM)-1, (LPARAM) "Автобус 5");
        tolvatest::Press(w, IDOK);
        // The route is the answer to a request, so it is handed over only once the plug-in has
        // asked for the period. The button's disabled state is sampled in between, while the
        // answer is still due.
        tolvatest::WaitFor([] { return !Reads().empty(); });
        disabledWhileRead = !IsWindowEnabled(GetDlgItem(w, IDOK));
        handOver(&other);  // another device's route is not this report's
        handOver(&route);
        // Both conditions are needed: the report must have been dealt with and the button given
        // back before the dialog is cancelled.
        tolvatest::WaitFor([&] { return report.m_count == 1 && IsWindowEnabled(GetDlgItem(w, IDOK)); }, 20000);
        // Read again instead of taken as true, since the wait may also have run out.
        enabledAfter = IsWindowEnabled(GetDlgItem(w, IDOK));
        tolvatest::Press(w, IDCANCEL);
    });
    auto getWin = host.Entry<PFN_PGetWin>("PGetWin");
    ASSERT_TRUE(getWin);
    EXPECT_EQ(nullptr, getWin());  // modal: returns when the dialog is closed
    params.Stop();
    report.Stop();
    // The list is sorted, not in the order of the device table: the Latin entry comes before the
    // Cyrillic ones, although "bus" was first in the table.
    EXPECT_EQ((std::vector<std::string>{"car_000021", "Автобус 5", "Пост"}), entries);
    // The first opening without settings: yesterday 08:00 to today 08:00.
    SYSTEMTIME yesterday = tolvatest::MakeTime(now.wYear, now.wMonth, now.wDay, 8);
    {
        FILETIME ft;
        SystemTimeToFileTime(&yesterday, &ft);
        ULARGE_INTEGER u = {{ft.dwLowDateTime, ft.dwHighDateTime}};
        // One day in FILETIME's units of 100 ns: 86400 s times 10,000,000. Going through FILETIME
        // carries the borrow, so the day before the 1st becomes the last of the previous month.
        u.QuadPart -= 864000000000ull;
        ft = {u.LowPart, u.HighPart};
        FileTimeToSystemTime(&ft, &yesterday);
    }
    // Compared as text built from the fields down to seconds, so milliseconds and day of the week
    // in the picker's value play no part.
    EXPECT_EQ(tolvatest::ShowTime(yesterday), tolvatest::ShowTime(tolvatest::MakeTime(start.wYear, start.wMonth, start.wDay, start.wHour, start.wMinute, start.wSecond)));
    EXPECT_EQ(tolvatest::ShowTime(tolvatest::MakeTime(now.wYear, now.wMonth, now.wDay, 8)),
              tolvatest::ShowTime(tolvatest::MakeTime(end.wYear, end.wMonth, end.wDay, end.wHour, end.wMinute, end.wSecond)));
    std::vector<Read> reads = Reads();
    // One press of OK makes one request, and the other device's route brought no further one.
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(4, reads[0].device);
    EXPECT_EQ(start.wDay, reads[0].start.wDay);
    EXPECT_EQ(8, reads[0].end.wHour);
    EXPECT_TRUE(disabledWhileRead);
    EXPECT_TRUE(enabledAfter);
    // The chosen device's record is asked for once, by its id 4, which is neither its place in the
    // list nor its number 17.
    ASSERT_EQ(1u, host.Count(PM_GETONDRELDEVID));
    EXPECT_EQ(4u, host.Calls(PM_GETONDRELDEVID)[0].msg.number);
    EXPECT_EQ(1, report.m_count);
    EXPECT_EQ("Автобус 5 bus_000017", vehicle);
    EXPECT_EQ(2, stops);
    EXPECT_FALSE(shot.empty());
    // The period's length and start are kept for the next opening.
    std::string ini = plugins + "\\tallybook.ini";
    SYSTEMTIME kept;
    // GetPrivateProfileStruct fails unless the stored size equals the one asked for, so the checks
    // also pin the types: a whole SYSTEMTIME here, six ints for the span.
    EXPECT_TRUE(GetPrivateProfileStructA("TIME", "STARTTIME", &kept, sizeof kept, ini.c_str()));
    int span[6];
    ASSERT_TRUE(GetPrivateProfileStructA("TIME", "DELTATIME", span, sizeof span, ini.c_str()));
    EXPECT_EQ(1, span[0]);  // one day
}

// The period read from the server reaches the plug-in as the main program passes on what the
// history plug-in loads: the route in parts, without statistics. The parts of the chosen device
// make one route, whose report shows every stop; another device's part is not taken.
TEST_F(Tallybook, ReportOfARouteReadInParts)
{
    ASSERT_TRUE(Load());
    AdvMarshrut whole;
    whole.device = devices[0];
    MakeRoute(whole, "bus", 17, {{false, 300, 0}, {true, 600, 0}, {false, 300, 0}, {true, 600, 0}, {false, 60, 0}});
    ASSERT_EQ(2, whole.m_Stat->count);
    // Cut in the second drive: a stop on each side.
    DWORD n = whole.GetKolToch(), cut = 120;
    // Makes sure the second part has at least one point.
    ASSERT_GT(n, cut);
    std::vector<std::string> images;
    for (int half = 0; half < 2; ++half) {
        // A part gets the device's name, its number and its points, but no statistics: MakeRoute
        // is not used on it.
        AdvMarshrut part;
        strcpy(part.deviceName, whole.deviceName);
        part.deviceNumber = whole.deviceNumber;
        // The first part takes points 0 to 119, the second 120 to n-1, so none is lost or doubled
        // at the cut.
        for (DWORD i = half ? cut : 0; i < (half ? n : cut); ++i)
            ASSERT_EQ(1, part.AddMTochka(whole.GetMTochka(i)));
        int length = 0;
        BYTE* image = part.SaveMarshrutMas(&length);
        ASSERT_TRUE(image);
        // The image is binary and may hold zeros, so it is copied by length. SaveMarshrutMas's
        // buffer is then given back through FreeMarshrutMas, its own counterpart.
        images.push_back(std::string((const char*)image, (size_t)length));
        Marshrut::FreeMarshrutMas(image);
    }
    // Sends one part as the main program would. The record lives only for the length of the call
    // and points at the caller's image and device; the minimum stop comes from the whole route, so
    // the joined parts are judged by the same threshold.
    auto added = [&](const std::string& image, OndrelDev* dev) {
        PluginRouteAdded rec;
        memset(&rec, 0, sizeof rec);
        rec.image = (UINT_PTR)image.data();
        rec.length = (INT32)image.size();
        rec.minStop = whole.stopTime;
        rec.device = (UINT_PTR)dev;
        Send(PM_ROUTEADDED, (UINT_PTR)&rec, sizeof rec);
    };
    std::string vehicle;
    int stops = -1;
    tolvatest::DialogHand report("Отчёт", [&](HWND w) {
        vehicle = tolvatest::ListCell(ReportList(w, IDC_GENERAL), 0, 1);
        stops = (int)SendMessageA(ReportList(w, IDC_STOPS), LVM_GETITEMCOUNT, 0, 0);
        tolvatest::Press(w, IDCANCEL);
    });
    tolvatest::DialogHand params("Формирование отчёта", [&](HWND w) {
        SendMessageA(GetDlgItem(w, IDC_DEVICE), CB_SELECTSTRING, (WPARAM)-1, (LPARAM) "Автобус 5");
        tolvatest::Press(w, IDOK);
        tolvatest::WaitFor([] { return !Reads().empty(); });
        // Sent first and with the same points, so that if it were taken the route would start from
        // the wrong device's part.
        added(images[0], &devices[1]);  // the other device's
        added(images[0], &devices[0]);
        added(images[1], &devices[0]);
        tolvatest::WaitFor([&] { return report.m_count == 1 && IsWindowEnabled(GetDlgItem(w, IDOK)); }, 20000);
        tolvatest::Press(w, IDCANCEL);
    });
    auto getWin = host.Entry<PFN_PGetWin>("PGetWin");
    ASSERT_TRUE(getWin);
    getWin();
    params.Stop();
    report.Stop();
    EXPECT_EQ(1, report.m_count);
    EXPECT_EQ("Автобус 5 bus_000017", vehicle);
    // The stops lie on either side of the cut, so a report made from one part alone would show 1.
    EXPECT_EQ(2, stops);
    // Without the report waiting, a part is not taken: no second report comes.
    added(images[0], &devices[0]);
    EXPECT_EQ(1, report.m_count);
}

// A device without period reads (and "События" ticked) asks the history for its events; the
// answer gives the button back.
TEST_F(Tallybook, EventsAreAskedForADeviceWithoutPeriodReads)
{
    ASSERT_TRUE(Load());
    std::string command;
    bool disabled = false, enabledAgain = false;
    tolvatest::DialogHand params("Формирование отчёта", [&](HWND w) {
        SendDlgItemMessageA(w, IDC_DEVICE, CB_SELECTSTRING, (WPARAM)-1, (LPARAM) "Пост");
        tolvatest::Press(w, IDOK);
        // The request goes out as a history command, not as a track read, so the wait is on the
        // host's calls and not on Reads().
        tolvatest::WaitFor([&] { return host.Count(PM_SENDCMDHIST) == 1; });
        disabled = !IsWindowEnabled(GetDlgItem(w, IDOK));
        std::vector<tolvatest::HostCall> sent = host.Calls(PM_SENDCMDHIST);
        if (!sent.empty()) {
            // c_str() ends the text at its first zero byte, so the last character checked below is
            // the command's own and not a terminator.
            command = sent[0].bytes.c_str();
            EXPECT_EQ(12u, sent[0].msg.number);
        }
        // 11 characters of key, a space, "x" and 02 make 14, and a closing zero follows. The key
        // is the asked device's name and number.
        std::string answer = std::string("post_000003 x\x02", 14) + std::string(1, '\0');
        host.Send(MakePluginMsg(PM_SHOWEVENTREPORT, (UINT_PTR)answer.data(), (UINT32)answer.size()));
        enabledAgain = tolvatest::WaitFor([&] { return IsWindowEnabled(GetDlgItem(w, IDOK)) != 0; });
        tolvatest::Press(w, IDCANCEL);
    });
    host.Entry<PFN_PGetWin>("PGetWin")();
    params.Stop();
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(enabledAgain);
    // Position 0 means the command begins with this text; a find elsewhere or none at all fails.
    EXPECT_EQ(0, command.find("get_hevent post_000003 ")) << command;
    EXPECT_EQ(';', command.empty() ? 0 : command.back());
    EXPECT_TRUE(Reads().empty());
}

// A period that ends before it starts is refused with the date error; nothing is asked.
TEST_F(Tallybook, PeriodEndingBeforeItsStartIsRefused)
{
    ASSERT_TRUE(Load());
    SYSTEMTIME endAfter = {};
    tolvatest::DialogHand error("Ошибка", [&](HWND w) { tolvatest::Press(w, IDOK); });
    tolvatest::DialogHand params("Формирование отчёта", [&](HWND w) {
        SYSTEMTIME s = Picker(w, IDC_START);
        SYSTEMTIME e = s;
        // One minute before the start, borrowing an hour when the minutes are 0: the default start
        // 08:00 gives 07:59 on the same day.
        e.wMinute = s.wMinute ? s.wMinute - 1 : 59;
        e.wHour = s.wMinute ? s.wHour : s.wHour - 1;
        SendDlgItemMessageA(w, IDC_END, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&e);
        tolvatest::Press(w, IDOK);
        tolvatest::WaitFor([&] { return error.m_count == 1; });
        // The error box disables its owner while it is open. The end is read only after the dialog
        // is usable again, when the handler has moved on.
        tolvatest::WaitFor([&] { return IsWindowEnabled(w) != 0; });
        endAfter = Picker(w, IDC_END);
        tolvatest::Press(w, IDCANCEL);
    });
    host.Entry<PFN_PGetWin>("PGetWin")();
    params.Stop();
    error.Stop();
    EXPECT_EQ(1, error.m_count);
    EXPECT_TRUE(Reads().empty());
    // The refusal comes before any question: not even the device's record was asked for.
    EXPECT_EQ(0u, host.Count(PM_GETONDRELDEVID));
    EXPECT_EQ(8, endAfter.wHour);  // the end set back to the start
    EXPECT_EQ(0, endAfter.wMinute);
}

}  // namespace

namespace {

// The dialog's kept state: the device whose text the saved one begins (any case), else the first
// of the sorted list; the saved start and the end at the saved span from it, kept when the start
// is changed.
TEST_F(Tallybook, SavedDeviceStartAndSpan)
{
    ASSERT_TRUE(Load());
    std::string ini = plugins + "\\tallybook.ini";
    struct Row {
        const char* saved;
        const char* chosen;
    } rows[] = {{"авт", "Автобус 5"}, {"ПОСТ", "Пост"}, {"zzz", "car_000021"}};
    // The DLL is loaded once and the dialog opened three times, so the saved state must be read at
    // each opening. All three values are written anew for every row, over whatever the previous
    // closing left.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.saved);
        SYSTEMTIME start = tolvatest::MakeTime(2026, 2, 27, 22, 30);
        int span[6] = {2, 3, 0, 0, 0, 0};  // 2 days 3 hours
        ASSERT_TRUE(WritePrivateProfileStringA("DEVICE", "DEVICE", r.saved, ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileStructA("TIME", "STARTTIME", &start, sizeof start, ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileStructA("TIME", "DELTATIME", span, sizeof span, ini.c_str()));
        std::string chosen, shownStart, shownEnd, movedEnd;
        tolvatest::DialogHand params("Формирование отчёта", [&](HWND w) {
            char t[64] = "";
            GetDlgItemTextA(w, IDC_DEVICE, t, sizeof t);
            chosen = t;
            SYSTEMTIME s = Picker(w, IDC_START), e = Picker(w, IDC_END);
            shownStart = tolvatest::ShowTime(tolvatest::MakeTime(s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute));
            shownEnd = tolvatest::ShowTime(tolvatest::MakeTime(e.wYear, e.wMonth, e.wDay, e.wHour, e.wMinute));
            SYSTEMTIME later = tolvatest::MakeTime(2026, 12, 31, 23, 0);
            SendDlgItemMessageA(w, IDC_START, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&later);
            // The notification is sent by hand, so the test does not rely on the control sending
            // one for a date set by message. The picker is changed first: a handler that reads the
            // control and one that reads change.st see the same date.
            NMDATETIMECHANGE change = {};
            change.nmhdr.hwndFrom = GetDlgItem(w, IDC_START);
            change.nmhdr.idFrom = IDC_START;
            change.nmhdr.code = DTN_DATETIMECHANGE;
            change.dwFlags = GDT_VALID;
            change.st = later;
            SendMessageA(w, WM_NOTIFY, IDC_START, (LPARAM)&change);
            e = Picker(w, IDC_END);
            movedEnd = tolvatest::ShowTime(tolvatest::MakeTime(e.wYear, e.wMonth, e.wDay, e.wHour, e.wMinute));
            tolvatest::Press(w, IDCANCEL);
        });
        host.Entry<PFN_PGetWin>("PGetWin")();
        params.Stop();
        EXPECT_EQ(r.chosen, chosen);
        EXPECT_EQ("2026-02-27 22:30:00", shownStart);
        // 27 February 22:30 plus 2 days is 1 March 22:30, as 2026 is no leap year, and 3 hours
        // more give 2 March 01:30.
        EXPECT_EQ("2026-03-02 01:30:00", shownEnd);  // across the month's end
        EXPECT_EQ("2027-01-03 02:00:00", movedEnd);  // and the year's
    }
}

}  // namespace
