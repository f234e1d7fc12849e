// The event history client's test bench: the simulator with the demo fleet and its event log, a
// host whose online plug-in completes the fleet's devices (message 209) with their server ids,
// and a window on the test's thread that records what the client tells it.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "EventLog.h"
#include "Fleet.h"
#include "SimServer.h"
#include "TCPEvents.h"
#include "plugin.h"
#include "simwire.h"
#include "support.h"

namespace eltest {

struct Host {
    std::mutex lock;
    std::vector<PluginMsg> seen;
    SimFleet* fleet = 0;     // the devices the online plug-in knows
    static Host& Get()
    {
        static Host h;
        return h;
    }
    size_t Count(UINT32 id)
    {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (const PluginMsg& m : seen)
            n += m.msg == id;
        return n;
    }
    static int TOLVA_CALL Send(PluginMsg m, void*)
    {
        Host& h = Get();
        {
            std::lock_guard<std::mutex> g(h.lock);
            h.seen.push_back(m);
        }
        if (m.msg != PM_CHECKONLINEDEV || !m.data)
            return 0;
        OndrelDev* d = (OndrelDev*)m.data;
        for (unsigned i = 0; h.fleet && i < h.fleet->Count(); ++i) {
            FleetVehicle v = h.fleet->Vehicle(i);
            if (v.name == d->name && (UINT32)v.number == d->number) {
                d->id = (INT32)v.deviceId;
                return 0;
            }
        }
        return 2;
    }
    PluginHostCallbacks Callbacks()
    {
        PluginHostCallbacks c;
        memset(&c, 0, sizeof c);
        c.XSendPluginsMessage = Send;
        return c;
    }
};

// A window that keeps the messages the client sends and posts it.
struct Recorder {
    HWND hwnd = 0;
    struct Got {
        UINT msg;
        WPARAM w;
        LPARAM l;
    };
    std::vector<Got> got;
    std::vector<std::string> days;   // the day copies posted, layout digit first
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l)
    {
        Recorder* self = (Recorder*)GetWindowLongPtrA(h, GWLP_USERDATA);
        if (self && m >= 2000 && m < 30000) {
            self->got.push_back({m, w, l});
            if (m == WM_EVENTLOG_DAY && l) {
                EventDayData* d = (EventDayData*)l;
                self->days.push_back(std::to_string(d->layout) + std::string(d->bytes, d->length));
                FreeDayData(d);
            }
            return 0;
        }
        return DefWindowProcA(h, m, w, l);
    }
    Recorder()
    {
        WNDCLASSA wc;
        memset(&wc, 0, sizeof wc);
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(0);
        wc.lpszClassName = "EventLogRecorder";
        RegisterClassA(&wc);
        hwnd = CreateWindowA("EventLogRecorder", "", 0, 0, 0, 10, 10, HWND_MESSAGE, 0, wc.hInstance, 0);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)this);
    }
    ~Recorder() { DestroyWindow(hwnd); }
    size_t Count(UINT msg) const
    {
        size_t n = 0;
        for (const Got& g : got)
            n += g.msg == msg;
        return n;
    }
};

// The simulator with the fleet and its event log over the week of 1 March 2024.
struct Link {
    SimServer sim;
    SimFleet fleet;
    SimEventLog log{&fleet};
    TCPEvents client;
    Link()
    {
        Host::Get().seen.clear();
        Host::Get().fleet = &fleet;
        sim.SetListenPort(0);
        sim.AddUser("oper", "pw");
        log.SetWeekStart(2024, 3, 1);
        log.Attach(sim);
        EXPECT_EQ(0, sim.Start());
        client.SetHost(Host::Get().Callbacks());
        TIME_ZONE_INFORMATION zone = tolvatest::FixedZone(-180);
        client.SetTimeZone(zone);
    }
    ~Link()
    {
        client.SetWindow(0);
        client.Close();
        sim.Stop();
        Host::Get().fleet = 0;
    }
    bool Start()
    {
        client.Start("127.0.0.1", sim.Port(), "oper", "pw");
        client.WaitStarted(10000);
        return tolvatest::WaitFor([&] { return client.GetDevices()->Count() == fleet.Count(); });
    }
    std::vector<std::string> Units() { return tolvatest::ReceivedUnits(sim); }
    // Whether a text went out (the units carry no terminator).
    bool Sent(std::string prefix)
    {
        if (!prefix.empty() && prefix.back() == ';')
            prefix.pop_back();
        return !tolvatest::ReceivedStarting(sim, prefix).empty();
    }
};

}  // namespace eltest
