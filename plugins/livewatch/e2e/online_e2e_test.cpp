// The real main program with the real online plug-in and flag library against the simulator:
// a fleet driving on the demo town's streets, shown in a tracking map window. The probe plug-in
// (lwprobe.cpp) reads back the map picture after the online plug-in has drawn it.
#include <gtest/gtest.h>

#include <stdio.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DemoLogin.h"
#include "FlagSettings.h"
#include "Fleet.h"
#include "FleetStreets.h"
#include "SimServer.h"
#include "programrun.h"
#include "support.h"
#include "testplugins.h"

#ifndef TOLVA_DEMO_MAP
#error TOLVA_DEMO_MAP names the map file of the demo town
#endif

using namespace tolvatest;

namespace {

const char kUser[] = "oper";
const char kPassword[] = "s3cret";
const unsigned kVehicles = 30;

// One device line of a drawing.
struct DevDraw {
    std::string name;
    int number = 0;

    double lat = 0, lon = 0;
    int x = -1, y = -1;
    unsigned long colour = 0;
    unsigned display = 0;
    RECT flag = {0, 0, 0, 0};
};

struct Drawing {
    unsigned long serial = 0;
    std::vector<DevDraw> devs;
};

bool IsDotColour(unsigned long c)
{
    return c == 0x0000FF || c == 0xFF00FF || c == 0xFF0000;  // red, magenta, blue (GDI order)
}

// One run of the main program in its own folder against a simulator of its own.
class ProgramRun {
public:
    explicit ProgramRun(const char* password) { started_ = Start(password, &why_); }
    ~ProgramRun() { Stop(); }

    bool Started() const { return started_; }
    const std::string& Why() const { return why_; }
    SimServer& Sim() { return sim_; }
    SimFleet& Fleet() { return *fleet_; }
    unsigned short Port() const { return port_; }
    DWORD Pid() const { return process_.Pid(); }
    bool Running() const { return process_.Running(); }

    std::vector<std::string> Journal() const
    {
        std::vector<std::string> lines;
        std::string text = folder_.Read("probe\\journal.txt");
        std::istringstream in(text);
        std::string l;
        while (std::getline(in, l))
            if (!l.empty())
                lines.push_back(l);
        return lines;
    }

    // The last complete drawing after the given one.
    bool LastDrawing(unsigned long after, Drawing* out) const
    {
        std::vector<std::string> lines = Journal();
        Drawing cur, done;
        bool have = false, inDraw = false;
        for (const std::string& l : lines) {
            unsigned long serial;
            int w, h;
            if (sscanf(l.c_str(), "draw %lu %d %d", &serial, &w, &h) == 3) {
                if (inDraw && cur.serial > after) {
                    done = cur;
                    have = true;
                }
                cur = Drawing();
                cur.serial = serial;
                inDraw = true;
                continue;
            }
            DevDraw d;
            char name[64];
            if (inDraw && sscanf(l.c_str(), "dev %63s %d %lf %lf %d %d %lx %u %ld %ld %ld %ld", name, &d.number, &d.lat,
                                 &d.lon, &d.x, &d.y, &d.colour, &d.display, &d.flag.left, &d.flag.top, &d.flag.right,
                                 &d.flag.bottom) == 12) {
                d.name = name;
                cur.devs.push_back(d);
            }
        }
        // The drawing being written may be incomplete: only one followed by another counts,
        // or the last one once it holds every device.
        if (inDraw && cur.serial > after && cur.devs.size() == kVehicles) {
            done = cur;
            have = true;
        }
        if (have)
            *out = done;
        return have;
    }

    // Waits for a drawing after `after` that pred accepts.
    bool WaitDrawing(unsigned long after, const std::function<bool(const Drawing&)>& pred, DWORD ms, Drawing* out)
    {
        Drawing d;
        bool ok = WaitFor(
            [&] {
                if (!LastDrawing(after, &d))
                    return false;
                after = d.serial;
                return pred(d);
            },
            ms);
        if (out)
            *out = d;
        return ok;
    }

    std::string ClickLines() const
    {
        std::string out;
        for (const std::string& l : Journal())
            if (l.compare(0, 6, "click ") == 0)
                out += l + "; ";
        return out;
    }

    void Click(const DevDraw& d)
    {
        char line[128];
        snprintf(line, sizeof line, "click %s %d %d\n", d.name.c_str(), d.number, ++clicks_);
        folder_.Write("probe\\command.txt", line);
    }

    // A visible window of the program with the caption; its static texts in *text.
    HWND FindBox(const std::string& caption, std::string* text = nullptr) const
    {
        return process_.Titled(caption, text);
    }

    HWND MainWindow() const { return process_.MainWindow(); }

private:
    // The simulator with the fleet on the demo town's streets.
    bool StartSimulator(std::string* why)
    {
        std::vector<FleetRoad> roads;
        std::string townPath = folder_ / "town.kmp";
        if (!CopyFileA(WinePath(TOLVA_DEMO_MAP).c_str(), townPath.c_str(), FALSE)) {
            *why = "cannot copy the demo town";
            return false;
        }
        if (!LoadFleetStreets(townPath.c_str(), &roads, why))
            return false;
        FleetSettings fs;
        fs.vehicles = kVehicles;
        fs.roads = roads;
        fleet_.reset(new SimFleet(fs));
        fleet_->SetRights(kUser, 0xFFFFFFFFu, 1);
        sim_.SetListenPort(0);
        sim_.AddUser(kUser, kPassword);
        fleet_->Attach(sim_);
        if (sim_.Start() != 0) {
            *why = "the simulator does not start";
            return false;
        }
        port_ = (unsigned short)sim_.Port();
        return true;
    }

    // The program folder: the built one without its plug-ins and leftovers, the online plug-in
    // and the probe, the login, the flag settings, the window layout and the probe's devices.
    bool LayOutFolder(const char* password, std::string* why)
    {
        std::string prog = BuiltProgramDir();
        if (!CopyProgramFolder(prog, folder_.Path(), {"logs", "maps"}, {".ini", ".log", ".dmp"}) ||
            !folder_.CopyIn(prog + "sys\\Plugins\\livewatch.dll", "sys\\Plugins\\livewatch.dll") ||
            !folder_.CopyIn(TestPluginDir() + "lwprobe.dll", "sys\\Plugins\\lwprobe.dll")) {
            *why = "cannot lay out the program folder from " + prog;
            return false;
        }
        std::string ini = folder_ / "Tolvaran.ini";
        if (!StoreProgramLogin(ini.c_str(), "127.0.0.1", port_, kUser, password)) {
            *why = "cannot store the login";
            return false;
        }
        // Small pennants until a flag is opened: the dots of the town stay mostly in sight.
        FlagSettings flags;
        DefaultFlagSettings(&flags);
        flags.fullFlag = 0;
        SaveFlagSettings(ini.c_str(), &flags);
        folder_.Write("winopen.ini", "[MainFram]\r\nacv=1\r\n[W0]\r\nT=3\r\nMap=" + (folder_ / "town.kmp") + "\r\n");
        folder_.Write("sys\\Plugins\\Online.ini", "[ParamOnLine]\r\nreconnect=1\r\ncountpo=10\r\n");
        CreateDirectoryA((folder_ / "probe").c_str(), nullptr);
        std::string devices;
        for (unsigned i = 0; i < fleet_->Count(); ++i) {
            FleetVehicle v = fleet_->Vehicle(i);
            devices += v.name + " " + std::to_string(v.number) + "\n";
        }
        folder_.Write("probe\\devices.txt", devices);
        return true;
    }

    bool Start(const char* password, std::string* why)
    {
        if (!StartSimulator(why) || !LayOutFolder(password, why))
            return false;
        if (!process_.Start(folder_, {{"TOLVA_LWPROBE_DIR", folder_ / "probe"}}, why))
            return false;
        bool ready = WaitFor(
            [&] {
                for (const std::string& l : Journal())
                    if (l.compare(0, 6, "ready ") == 0)
                        return true;
                return !Running();
            },
            60000);
        if (!ready || !Running()) {
            *why = "the probe never became ready";
            return false;
        }
        return true;
    }

    void Stop()
    {
        process_.Close(MainWindow());
        sim_.Stop();
    }

    ProgramFolder folder_;
    SimServer sim_;
    std::unique_ptr<SimFleet> fleet_;
    unsigned short port_ = 0;
    ProgramProcess process_;
    bool started_ = false;
    std::string why_;
    int clicks_ = 0;
};

std::unique_ptr<ProgramRun> g_run;

ProgramRun& Shared()
{
    if (!g_run)
        g_run.reset(new ProgramRun(kPassword));
    return *g_run;
}

class EndRun : public ::testing::Environment {
public:
    void TearDown() override { g_run.reset(); }
};
const bool g_registered = (::testing::AddGlobalTestEnvironment(new EndRun), true);

// Devices of the drawing at the simulator's positions whose pixel shows a dot; how many of
// those in view.
int AtSimulatorPositions(ProgramRun& run, const Drawing& d, int* inView, std::string* detail)
{
    std::map<std::string, FleetVehicle> sim;
    for (unsigned i = 0; i < run.Fleet().Count(); ++i) {
        FleetVehicle v = run.Fleet().Vehicle(i);
        sim[v.name + "_" + std::to_string(v.number)] = v;
    }
    std::string name;
    int number = 0;
    // What the flags (drawn over every dot) cover: each box, and its stem below it.
    auto covered = [&](int x, int y) {
        for (const DevDraw& o : d.devs) {
            const RECT& f = o.flag;
            if (f.right <= f.left || (o.name == name && o.number == number))
                continue;
            int stem = f.bottom - f.top > 20 ? 20 : 0;
            if (x >= f.left - 4 && x <= f.right + 4 && y >= f.top - 4 && y <= f.bottom + stem + 4)
                return true;
        }
        return false;
    };
    int good = 0;
    *inView = 0;
    for (const DevDraw& dev : d.devs) {
        auto it = sim.find(dev.name + "_" + std::to_string(dev.number));
        if (it == sim.end() || dev.x < 0)
            continue;
        bool same = fabs(dev.lat - it->second.last.lat) < 1e-5 && fabs(dev.lon - it->second.last.lon) < 1e-5;
        if (!same) {
            if (detail && detail->size() < 400)
                *detail += dev.name + " position; ";
            ++*inView;
            continue;
        }
        name = dev.name;
        number = dev.number;
        if (covered(dev.x, dev.y))
            continue;
        ++*inView;
        if (IsDotColour(dev.colour))
            ++good;
        else if (detail && detail->size() < 400)
            *detail += dev.name + " colour " + std::to_string(dev.colour) + "; ";
    }
    return good;
}

}  // namespace

TEST(OnlineOnTheMap, VehiclesAppearWhereTheSimulatorPutThemAndMoveOnTheNextUpdate)
{
    ProgramRun& run = Shared();
    ASSERT_TRUE(run.Started()) << run.Why();
    (void)g_registered;
    std::string detail;
    int inView = 0;
    Drawing d;
    bool ok = run.WaitDrawing(
        0,
        [&](const Drawing& x) {
            detail.clear();
            int good = AtSimulatorPositions(run, x, &inView, &detail);
            return inView >= 5 && good * 10 >= inView * 8;
        },
        90000, &d);
    ASSERT_TRUE(ok) << "in view " << inView << " of " << d.devs.size() << ": " << detail;

    // The next update: the simulator moves every vehicle; the map shows them at the new places.
    std::map<std::string, std::pair<double, double>> before;
    for (const DevDraw& dev : d.devs)
        before[dev.name] = std::make_pair(dev.lat, dev.lon);
    ASSERT_GT(run.Fleet().PushUpdates(30), 0);
    Drawing moved;
    ok = run.WaitDrawing(
        d.serial,
        [&](const Drawing& x) {
            detail.clear();
            int good = AtSimulatorPositions(run, x, &inView, &detail);
            int changed = 0;
            for (const DevDraw& dev : x.devs)
                if (before.count(dev.name) && (before[dev.name].first != dev.lat || before[dev.name].second != dev.lon))
                    ++changed;
            return changed >= (int)kVehicles / 2 && inView >= 5 && good * 10 >= inView * 8;
        },
        30000, &moved);
    EXPECT_TRUE(ok) << "after the update, in view " << inView << ": " << detail;
}

TEST(OnlineOnTheMap, AClickOnAFlagOpensItAndASecondOneClosesIt)
{
    ProgramRun& run = Shared();
    ASSERT_TRUE(run.Started()) << run.Why();
    Drawing d;
    ASSERT_TRUE(run.WaitDrawing(0, [](const Drawing& x) {
        for (const DevDraw& dev : x.devs)
            if (dev.flag.right > dev.flag.left)
                return true;
        return false;
    }, 60000, &d));
    // The flag drawn last is on top: nothing covers it.
    const DevDraw* target = nullptr;
    for (const DevDraw& dev : d.devs)
        if (dev.flag.right > dev.flag.left && (dev.display & 1) == 0)
            target = &dev;
    ASSERT_NE(target, nullptr);
    DevDraw t = *target;
    // The device is not moved meanwhile: the view of the click is that of the drawing.
    run.Click(t);
    Drawing open;
    EXPECT_TRUE(run.WaitDrawing(d.serial, [&](const Drawing& x) {
        for (const DevDraw& dev : x.devs)
            if (dev.name == t.name && dev.number == t.number)
                return (dev.display & 1) != 0;
        return false;
    }, 20000, &open)) << "the flag did not open; " << run.ClickLines();
    // The open flag is the detailed one: larger than before.
    for (const DevDraw& dev : open.devs)
        if (dev.name == t.name && dev.number == t.number) {
            EXPECT_GE((dev.flag.bottom - dev.flag.top) * (dev.flag.right - dev.flag.left),
                      (t.flag.bottom - t.flag.top) * (t.flag.right - t.flag.left));
            t = dev;
        }
    run.Click(t);
    EXPECT_TRUE(run.WaitDrawing(open.serial, [&](const Drawing& x) {
        for (const DevDraw& dev : x.devs)
            if (dev.name == t.name && dev.number == t.number)
                return (dev.display & 1) == 0;
        return false;
    }, 20000, nullptr)) << "the flag did not close; " << run.ClickLines();
}

TEST(OnlineOnTheMap, ADroppedConnectionShowsTheLostConnectionNoticeAndReconnects)
{
    ProgramRun& run = Shared();
    ASSERT_TRUE(run.Started()) << run.Why();
    Drawing d;
    ASSERT_TRUE(run.WaitDrawing(0, [](const Drawing& x) { return !x.devs.empty(); }, 60000, &d));
    unsigned short port = run.Port();
    run.Sim().Stop();
    // The host shows its notice when the timer the online plug-in armed runs out (30 s) while
    // the reconnect attempts still fail.
    std::string text;
    HWND notice = nullptr;
    bool shown = WaitFor([&] {
        notice = run.FindBox("Ошибка связи", &text);
        HWND main = run.MainWindow();
        return notice != nullptr || (main && WindowCaption(main).find("сервер не отвечает") != std::string::npos);
    }, 60000);
    EXPECT_TRUE(shown) << "no lost-connection notice";
    if (notice)
        PostMessageA(notice, WM_COMMAND, IDOK, 0);
    // The server comes back on its port: the plug-in connects again and the fleet is back.
    run.Sim().SetListenPort(port);
    ASSERT_EQ(run.Sim().Start(), 0);
    Drawing back;
    EXPECT_TRUE(run.WaitDrawing(0, [&](const Drawing& x) {
        return x.serial > d.serial && x.devs.size() == kVehicles && run.Fleet().Subscribers() > 0;
    }, 60000, &back)) << "no reconnect";
}

TEST(OnlineLogin, ARefusedLoginSaysSo)
{
    g_run.reset();  // one program at a time
    ProgramRun run("wrong");
    ASSERT_TRUE(run.Started()) << run.Why();
    std::string text;
    HWND box = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (box = run.FindBox("Сервер OnLine", &text)) != nullptr; }, 60000));
    EXPECT_NE(text.find("Неверное имя пользователя или пароль."), std::string::npos) << text;
    if (box)
        PostMessageA(box, WM_COMMAND, IDOK, 0);
}
