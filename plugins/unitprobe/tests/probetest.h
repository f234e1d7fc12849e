// What the analysis plug-in's tests share: tracks made point by point and their track images,
// the stub that records the messages the plug-in sends, and a plug-in object started in a folder
// of its own.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Probe.h"
#include "marshrut.h"
#include "packedtime.h"
#include "support.h"

namespace probetest {

// The map view of the tests: the town square of 0.1 degrees on 600 x 400 pixels.
const ProbeView kView = {600, 400, 55.70f, 37.50f, 55.80f, 37.60f};

struct Point {
    float lat, lon;
    int second;      // seconds after 08:00:00 on 2 December 2026 (UTC)
    WORD speed;
    BYTE fix;        // 1 valid, 3 no coordinates
};

inline PackedTime At(int second)
{
    return TimeFun::PackTime(2026, 12, 2, 8 + second / 3600, second / 60 % 60, second % 60);
}

// A track of these points, with its device and the header point at the first point.
inline AdvMarshrut* MakeTrack(const char* name, int number, const std::vector<Point>& points)
{
    AdvMarshrut* t = new AdvMarshrut();
    strncpy(t->deviceName, name, sizeof t->deviceName - 1);
    t->deviceNumber = number;
    for (const Point& p : points) {
        _MTochka m = {};
        m.time = At(p.second);
        m.lat = p.lat;
        m.lon = p.lon;
        m.speed = p.speed;
        m.fix = p.fix;
        t->AddMTochka(&m);
    }
    if (!points.empty()) {
        t->headerPoint = *t->GetMTochka(0);
        t->firstTime = t->headerPoint.time;
        t->lastTime = t->GetMTochka(t->GetKolToch() - 1)->time;
    }
    return t;
}

// A drive east along a street, a ten-minute stop, and on: one point every 30 s.
inline std::vector<Point> DriveWithStop(float lat = 55.75f, float lon = 37.52f)
{
    std::vector<Point> v;
    int s = 0;
    for (int i = 0; i < 20; ++i, s += 30)
        v.push_back({lat, lon + 0.002f * i, s, 40, 1});
    float stopLon = lon + 0.002f * 20;
    for (int i = 0; i < 21; ++i, s += 30)
        v.push_back({lat, stopLon, s, 0, 1});
    for (int i = 1; i <= 15; ++i, s += 30)
        v.push_back({lat, stopLon + 0.002f * i, s, 40, 1});
    return v;
}

// The track's image as the project's track writer writes it.
inline std::string Image(AdvMarshrut* t)
{
    int length = 0;
    BYTE* image = t->SaveMarshrutMas(&length);
    std::string s(image ? (const char*)image : "", image ? (size_t)length : 0);
    Marshrut::FreeMarshrutMas(image);
    return s;
}

// Every message the plug-in sends, with a copy of the bytes word 1 points to (word 2 of them,
// at most 64 KiB) where that is an address; the answer is 0.
class Sent {
public:
    static Sent& Get()
    {
        static Sent s;
        return s;
    }
    static int TOLVA_CALL Send(PluginMsg m, void*)
    {
        Sent& s = Get();
        std::function<int(const PluginMsg&)> answer;
        {
            std::lock_guard<std::mutex> hold(s.lock);
            s.msgs.push_back(m);
            answer = s.answer;
        }
        return answer ? answer(m) : 0;
    }
    // What the messages are answered (null: 0).
    void Answer(std::function<int(const PluginMsg&)> a)
    {
        std::lock_guard<std::mutex> hold(lock);
        answer = a;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(lock);
        msgs.clear();
        answer = nullptr;
    }
    std::vector<PluginMsg> Of(UINT32 id)
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<PluginMsg> out;
        for (const PluginMsg& m : msgs)
            if (m.msg == id)
                out.push_back(m);
        return out;
    }
    std::mutex lock;
    std::vector<PluginMsg> msgs;
    std::function<int(const PluginMsg&)> answer;
};

// A plug-in object started in a fresh folder (its settings file there), sending into Sent.
struct Started {
    Started()
    {
        Sent::Get().Clear();
        folder = dir.Path();
        folder.pop_back();
        probe.reset(new UnitProbe());
        probe->Start(GetModuleHandleA(0), folder, &Sent::Send);
    }
    ~Started() { probe.reset(); }
    // A track handed over as the host hands it (message 403); the track of the list, or null.
    AdvMarshrut* Add(AdvMarshrut* source, BYTE serverStats = 0)
    {
        std::string image = Image(source);
        PluginRouteAdded rec = {};
        rec.image = (UINT_PTR)image.data();
        rec.length = (INT32)image.size();
        rec.approx = serverStats;
        rec.minStop = 180;
        PluginMsg m = MakePluginMsg(PM_ROUTEADDED, (UINT_PTR)&rec, sizeof rec);
        int before = probe->Tracks().Count();
        probe->RouteAdded(m);
        delete source;
        return probe->Tracks().Count() > before ? probe->Tracks().Entry(probe->Tracks().Count() - 1)->track : 0;
    }
    // Waits (pumping messages) for the track's statistics to be made.
    bool StatsMade(AdvMarshrut* t)
    {
        return tolvatest::WaitFor([&] { return t->busy == 0; }, 20000) && t->m_Stat;
    }
    tolvatest::ProgramFolder dir;
    std::string folder;
    std::unique_ptr<UnitProbe> probe;
};

}  // namespace probetest
