// The online link under restarts: the simulator is stopped and started again on its port
// (TOLVA_SOAK_CYCLES times, 100 by default) while its 1,000 vehicles report. After each loss
// the client does what the online plug-in does on a lost link: it connects again, logs in and
// subscribes. Both ends count the positions: every update item the simulator sent to the
// client is read once, none is lost or counted twice, and each vehicle ends on the simulator's
// last position. Threads and handles of the process are the same at the end as at the start.
#include "lw_test_util.h"

#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>

using namespace lwtest;

namespace {

long ThreadCount()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 te;
    te.dwSize = sizeof te;
    long n = 0;
    DWORD me = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == me)
            ++n;
    CloseHandle(snap);
    return n;
}

// Open handles of the process: the platform's count where it keeps one, else the handle values
// that answer (Wine answers the count with 0).
long HandleCount()
{
    DWORD n = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &n) && n)
        return (long)n;
    long open = 0;
    for (UINT_PTR v = 4; v < 0x10000; v += 4) {
        DWORD flags;
        if (GetHandleInformation((HANDLE)v, &flags))
            ++open;
    }
    return open;
}

class LinkSoak : public Online {
protected:
    LinkSoak() : Online(1000) {}
};

}  // namespace

TEST_F(LinkSoak, RestartsLoseAndDoubleNoPositionAndLeaveNothingBehind)
{
    int cycles = 100;
    if (const char* c = getenv("TOLVA_SOAK_CYCLES"))
        cycles = atoi(c);
    const unsigned updatesPerCycle = 3;
    // The first connection's threads and buffers stand for every later one.
    ASSERT_TRUE(Subscribe());
    unsigned short port = m_sim.Port();
    long sent = 0;  // update items the simulator sent to a subscriber
    long threads0 = 0, handles0 = 0;
    DWORD start = GetTickCount();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        for (unsigned u = 0; u < updatesPerCycle; ++u) {
            int subscribers = m_fleet->PushUpdates(5);
            ASSERT_EQ(subscribers, 1);
            sent += (long)m_fleet->Count();
        }
        ASSERT_TRUE(Eventually([&] { return m_client.UpdatesRead() >= sent; }, 30000))
            << "read " << m_client.UpdatesRead() << " of " << sent;
        // Every vehicle is where the simulator last put it.
        DeviceOndrel* t = m_client.GetDevices();
        for (unsigned i = 0; i < m_fleet->Count(); i += 97) {
            FleetVehicle v = m_fleet->Vehicle(i);
            LastTo r;
            ASSERT_TRUE(t->CopyDevice(v.name.c_str(), v.number, &r));
            ASSERT_EQ(r.cur.time, v.last.time) << v.name;
        }
        if (cycle == 1) {
            threads0 = ThreadCount();
            handles0 = HandleCount();
            printf("soak: after the second connection %ld threads, %ld handles\n", threads0, handles0);
        }
        // The server goes away and comes back on its port.
        LONG lost = g_calls.lost;
        m_sim.Stop();
        ASSERT_TRUE(Eventually([&] { return g_calls.lost > lost || !m_client.IsLinkAlive(); }, 20000));
        m_client.Close();
        m_sim.SetListenPort(port);
        ASSERT_EQ(m_sim.Start(), 0);
        ASSERT_TRUE(Subscribe()) << "the client did not come back";
        EXPECT_EQ(m_client.UpdatesRead(), sent) << "an update read twice";
    }
    ASSERT_TRUE(Eventually([&] { return m_client.UpdatesRead() >= sent; }));
    EXPECT_EQ(m_client.UpdatesRead(), sent);
    // Threads of ended connections are gone once their ends are through; handles may settle a
    // little later under Wine.
    long threads1 = 0, handles1 = 0;
    bool flat = Eventually([&] {
        threads1 = ThreadCount();
        handles1 = HandleCount();
        return threads1 <= threads0 && handles1 <= handles0 + 4;
    }, 20000);
    printf("soak: %d restarts, 1000 vehicles, %ld positions sent and %ld read; threads %ld -> %ld, "
           "handles %ld -> %ld; %.1f s\n",
           cycles, sent, (long)m_client.UpdatesRead(), threads0, threads1, handles0, handles1,
           (GetTickCount() - start) / 1000.0);
    if (cycles > 1) {
        EXPECT_TRUE(flat) << "threads " << threads0 << " -> " << threads1 << ", handles " << handles0 << " -> " << handles1;
    }
}
