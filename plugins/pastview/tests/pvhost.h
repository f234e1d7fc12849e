// A recording host for the history client: the callbacks it calls, each message kept with a
// copy of its bytes, and the route images handed to XAddMarshrut.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "Devices.h"
#include "Fleet.h"
#include "History.h"
#include "HistoryRoutes.h"
#include "SimServer.h"
#include "TCPastview.h"
#include "plugin.h"
#include "simwire.h"
#include "support.h"

namespace pvtest {

// One recorded callback call, holding its own copies of the name, bytes and spare text, so a test
// can still read them after the sender has freed or reused its memory.
struct Seen {
    UINT32 msg;
    UINT_PTR data;
    UINT32 len;
    std::string name;
    UINT32 number;
    UINT32 flags;
    std::string bytes;   // len bytes at data (when len and data)
    std::string spare;   // the text at word 16, when there is one
    // True for calls through XPostPluginsMessage, false for XSendPluginsMessage and
    // XSetCardObject.
    bool posted;
};

struct Host {
    std::mutex lock;
    std::vector<Seen> seen;
    std::vector<std::string> routes;
    HANDLE routeGate = 0;   // when set, XAddMarshrut waits for it
    int answer209 = 0;

    // The callbacks are static functions and XAddMarshrut gets no context argument, so they reach
    // the recording through this one process-wide instance.
    static Host& Get()
    {
        static Host h;
        return h;
    }
    // Empties only the recordings; routeGate and answer209 keep their values.
    void Clear()
    {
        std::lock_guard<std::mutex> g(lock);
        seen.clear();
        routes.clear();
    }
    // Returns copies taken under the lock, so a test can walk the result while other threads go on
    // recording.
    std::vector<Seen> Of(UINT32 id)
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<Seen> v;
        for (const Seen& s : seen)
            if (s.msg == id)
                v.push_back(s);
        return v;
    }
    size_t Routes()
    {
        std::lock_guard<std::mutex> g(lock);
        return routes.size();
    }
    // Builds the record before taking the lock, so the lock is held only for the append. The
    // result is answer209 for PM_CHECKONLINEDEV and 0 for every other message.
    static int Keep(PluginMsg m, bool posted, size_t limit)
    {
        Seen s;
        s.msg = m.msg;
        s.data = m.data;
        s.len = m.len;
        // The bounded length copes with a name that fills its field without a terminator.
        s.name.assign(m.name, strnlen(m.name, sizeof m.name));
        s.number = m.number;
        s.flags = m.flags;
        // A block over the limit (1u << 24 is 16777216 bytes) leaves bytes empty, unless one of
        // the two statistics messages below applies; those are copied at a fixed size when len is
        // 0 or over the limit.
        if (m.data && m.len && m.len <= limit)
            s.bytes.assign((const char*)m.data, m.len);
        else if (m.data && m.msg == PM_FLEETSTATDATA)
            s.bytes.assign((const char*)m.data, 316);
        else if (m.data && m.msg == PM_FLEETSTATPOINTS)
            s.bytes.assign((const char*)m.data, 604);
        if (m.spare)
            s.spare = (const char*)m.spare;
        s.posted = posted;
        std::lock_guard<std::mutex> g(Get().lock);
        Get().seen.push_back(s);
        return m.msg == PM_CHECKONLINEDEV ? Get().answer209 : 0;
    }
    static int TOLVA_CALL Send(PluginMsg m, void*) { return Keep(m, false, 1u << 24); }
    static int TOLVA_CALL Post(PluginMsg m, void*) { return Keep(m, true, 1u << 24); }
    static int TOLVA_CALL AddRoute(const char* image, int length)
    {
        // The wait comes before the lock, so a held route doesn't stop other messages from being
        // recorded or read. After 30 seconds the route is recorded even if the gate was never set.
        HANDLE gate = Get().routeGate;
        if (gate)
            WaitForSingleObject(gate, 30000);
        std::lock_guard<std::mutex> g(Get().lock);
        Get().routes.push_back(std::string(image, (size_t)length));
        return 0;
    }
    // Turns the card call into a message with id 43, so tests find it with Of(43).
    static int TOLVA_CALL SetCard(const char* name, int number, void* body, unsigned length)
    {
        PluginMsg m;
        // Zeroing also clears spare, which Keep would otherwise follow as a text pointer.
        memset(&m, 0, sizeof m);
        m.msg = 43;
        lstrcpynA(m.name, name, sizeof m.name);
        m.number = (UINT32)number;
        m.data = (UINT_PTR)body;
        m.len = length;
        return Keep(m, false, 1u << 24);
    }
    PluginHostCallbacks Callbacks()
    {
        PluginHostCallbacks c;
        memset(&c, 0, sizeof c);
        c.XSendPluginsMessage = Send;
        c.XPostPluginsMessage = Post;
        c.XAddMarshrut = AddRoute;
        c.XSetCardObject = SetCard;
        return c;
    }
};

// The simulator with the demo fleet, its device information and history, and a client logged in.
struct Link {
    SimServer sim;
    SimFleet fleet;
    SimDevices devices;
    // Takes the addresses of fleet and devices, so it must be declared after them.
    SimHistory history{&fleet, &devices};
    TCPastview client;
    Link()
    {
        Host::Get().Clear();
        // Port 0 lets the system pick a free port; Start reads the real one from sim.Port().
        sim.SetListenPort(0);
        sim.AddUser("oper", "pw");
        devices.SetRights("oper", SIMDEV_RIGHT_DEVICES);
        history.SetRouteWriter(SimTrackImage);
        history.SetWeekStart(2026, 11, 30);
        fleet.Attach(sim);
        devices.Attach(sim);
        history.Attach(sim);
        EXPECT_EQ(0, sim.Start());
        client.SetHost(Host::Get().Callbacks());
        TIME_ZONE_INFORMATION zone = tolvatest::FixedZone(-180);
        client.SetTimeZone(zone);
        client.SetStartHour(6);
    }
    ~Link()
    {
        client.Close();
        sim.Stop();
        SetEvent(Host::Get().routeGate);
    }
    // True once the client is logged in and its device table has as many entries as the fleet;
    // login alone would let a test run before the list arrived.
    bool Start()
    {
        client.Start("127.0.0.1", sim.Port(), "oper", "pw");
        client.WaitStarted(10000);
        return tolvatest::WaitFor([&] { return client.IsLoggedIn() && client.GetDevices()->Count() == fleet.Count(); });
    }
    // Units the simulator got, texts as they are and blocks as "block <type>".
    std::vector<std::string> Units() { return tolvatest::ReceivedUnits(sim); }
};

}  // namespace pvtest
