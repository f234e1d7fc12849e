// Full lists, updates, chains, events and forwarded blocks of the online connection, from the
// simulator's fleet into the client's table, the events plug-in stand-in and the host.
#include "lw_test_util.h"

#include <math.h>

#include <algorithm>

using namespace lwtest;

namespace {

template <class T>
void Put(std::string& out, T v)
{
    out.append((const char*)&v, sizeof(v));
}
// The terminating zero is part of the format, so an empty text still takes one byte.
void PutText(std::string& out, const std::string& t)
{
    out += t;
    out.push_back('\0');
}

// Every field of a device of the full list as the fleet gave it.
void ExpectFleetFields(const LastTo& r, const FleetVehicle& v)
{
    // The fixed numbers below are constants that the simulator puts in the full list; the others
    // are derived from the vehicle, so a field read at a wrong offset shows up here.
    EXPECT_EQ(r.objName, v.object);
    EXPECT_EQ(r.cur.time, v.last.time);
    EXPECT_EQ(r.cur.fix, 1);
    EXPECT_FLOAT_EQ(r.cur.lat, v.last.lat);
    EXPECT_FLOAT_EQ(r.cur.lon, v.last.lon);
    EXPECT_EQ(r.cur.speed, v.last.speed);
    EXPECT_FLOAT_EQ(r.valid.lat, v.last.lat);
    EXPECT_FLOAT_EQ(r.valid.lon, v.last.lon);
    EXPECT_EQ(r.cur.status1, v.status1);
    EXPECT_EQ(r.cur.status2, v.status2);
    EXPECT_EQ(r.sensorMask, 0x0F03u);
    EXPECT_EQ(r.maskOut, 0x0100u);
    EXPECT_EQ(r.build, 321);
    // The high word is constant and the low word is the device id cut to 16 bits: an id of 5 gives
    // 0x1F400005.
    EXPECT_EQ(r.cell, (0x1F40u << 16) | (v.deviceId & 0xFFFF));
    EXPECT_EQ(r.deviceId, v.deviceId);
    EXPECT_EQ(r.value652, 652);
    char uniq[32];
    snprintf(uniq, sizeof(uniq), "UN%06u", (unsigned)v.deviceId);
    EXPECT_STREQ(r.uniqName, uniq);
    EXPECT_STREQ(r.sensorNames[0], "Зажигание");
    EXPECT_STREQ(r.sensorNames[11], "Аналог 4");
    EXPECT_EQ(r.analogCoef[3], 13);
    EXPECT_EQ(r.approx[31], 31);
    EXPECT_EQ(r.values713[0], 713);
    EXPECT_EQ(r.values713[2], 721);
    EXPECT_EQ(r.value728, 728);
    EXPECT_EQ(r.changed, 1);
    char address[64];
    snprintf(address, sizeof(address), "ул. Тестовая, %.4f %.4f", v.last.lat, v.last.lon);
    EXPECT_STREQ(r.address, address);
}

// The user record (rights bitmap first) and the group went to the host after the full list.
void ExpectUserAndGroupSent()
{
    // They are blocks of their own, which may come after the list's end.
    ASSERT_TRUE(Eventually([] {
        // Waiting for at least one of each and comparing the exact counts afterwards makes a
        // duplicate fail at its own line instead of as a timeout.
        return Host::Get().Count(PM_STARTHISTORY) >= 1 && Host::Get().Count(PM_SETCURUSER) >= 1 &&
               Host::Get().Count(PM_SETGROUPUSER) >= 1;
    }));
    EXPECT_EQ(Host::Get().Count(PM_STARTHISTORY), 1u);
    std::vector<HostMsg> user = Host::Get().Messages(PM_SETCURUSER);
    ASSERT_EQ(user.size(), 1u);
    // The size is asserted before the copy below, which would otherwise read four bytes from a
    // record that may be too short.
    ASSERT_EQ(user[0].bytes.size(), (size_t)FLEET_USER_RECORD);
    UINT32 rights;
    memcpy(&rights, user[0].bytes.data(), 4);
    EXPECT_EQ(rights, (UINT32)(FLEET_RIGHT_ONLINE | FLEET_RIGHT_EVENTS | FLEET_RIGHT_COMMANDS | FLEET_RIGHT_REALTIME));
    std::vector<HostMsg> gu = Host::Get().Messages(PM_SETGROUPUSER);
    ASSERT_EQ(gu.size(), 1u);
    EXPECT_EQ(gu[0].msg.flags & 0xFF, 7u);
}

// An item with no coordinate part; only the mandatory fields.
std::string ItemWithoutCoordinates()
{
    // The flag LASTTO_NOCOORD stands where other items have 0. After the time come two floats for
    // the last valid point, then three 32-bit values and the state byte, with no fix byte or
    // speed.
    std::string it;
    PutText(it, "A");
    Put<INT32>(it, 1);
    PutText(it, "obj A");
    Put<BYTE>(it, LASTTO_NOCOORD);
    Put<UINT32>(it, 0x1234);
    Put<float>(it, 55.5f);
    Put<float>(it, 37.5f);
    Put<UINT32>(it, 11);
    Put<UINT32>(it, 22);
    Put<UINT32>(it, 0xFF);
    Put<BYTE>(it, 3);
    std::string p;
    // The length word counts itself. The fields above take 38 bytes, so the word holds 40; without
    // the 2 added the reader would look for the next item two bytes too early.
    Put<WORD>(p, (WORD)(it.size() + 2));
    return p + it;
}

// No fix, then only the first four optional fields; its length covers them only, and
// bytes that follow belong to the next item.
std::string ItemWithoutFix()
{
    // Fix byte 3 means no current position, so the item goes on with the time, coordinates and
    // speed of the last valid point. The time 0x1FFF is therefore older than the item's own
    // 0x2000.
    std::string it;
    PutText(it, "B");
    Put<INT32>(it, 2);
    PutText(it, "");
    Put<BYTE>(it, 0);
    Put<UINT32>(it, 0x2000);
    Put<BYTE>(it, 3);
    Put<UINT32>(it, 0x1FFF);
    Put<float>(it, 50.f);
    Put<float>(it, 30.f);
    Put<WORD>(it, 40);
    Put<UINT32>(it, 1);
    Put<UINT32>(it, 2);
    Put<UINT32>(it, 3);
    Put<BYTE>(it, 4);
    // The optional fields start here: output mask, build, service and cell. The item stops after
    // the cell, 53 bytes in, so its length word is 55 and the lock and device id must be left at
    // zero.
    Put<UINT32>(it, 0xAA);
    Put<INT32>(it, 77);
    Put<BYTE>(it, 5);
    Put<UINT32>(it, 0xC0DE);
    std::string p;
    Put<WORD>(p, (WORD)(it.size() + 2));
    return p + it;
}

class Positions : public Online {};

TEST_F(Positions, AFullListFillsEveryFieldOfEveryDevice)
{
    ASSERT_TRUE(Subscribe());
    DeviceOndrel* t = m_client.GetDevices();
    // The count is compared without another wait, so this test relies on Subscribe coming back
    // after the full list has been stored.
    ASSERT_EQ(t->Count(), m_fleet->Count());
    EXPECT_FALSE(t->IsUnsorted());
    LastTo prev;
    for (unsigned long i = 0; i < t->Count(); ++i) {
        LastTo r;
        ASSERT_TRUE(t->CopyRecord(i, &r));
        // The first record has no predecessor. Numbers are compared as unsigned, the order the
        // table is expected to keep, so a negative number would sort after the positive ones.
        if (i) {
            EXPECT_LE((UINT32)prev.number, (UINT32)r.number) << "ordered by number";
        }
        prev = r;
    }
    for (unsigned i = 0; i < m_fleet->Count(); ++i) {
        FleetVehicle v = m_fleet->Vehicle(i);
        SCOPED_TRACE(v.name);
        LastTo r;
        // The loop above went by index; this one looks devices up by name and number, so the
        // search over the sorted table is exercised too.
        ASSERT_TRUE(t->CopyDevice(v.name.c_str(), v.number, &r));
        ExpectFleetFields(r, v);
    }
    // The window heard of the list's beginning, its end with the count and the address pass.
    ASSERT_EQ(m_window.Count(WM_ONLINE_FULLBEGIN), 1u);
    std::vector<NoticeWindow::Notice> loaded = m_window.Notices(WM_ONLINE_LOADED);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].w, 1u);
    EXPECT_EQ((unsigned long)loaded[0].l, m_fleet->Count());
    EXPECT_EQ(m_window.Notices(WM_ONLINE_ADDRESS).back().w, 100u);
    ExpectUserAndGroupSent();
}

TEST_F(Positions, ItemsWithoutCoordinatesOrOptionalFields)
{
    ASSERT_TRUE(Login());
    // Both items travel in one block, so B is found only if the length of A led the reader to the
    // right byte.
    std::string p = ItemWithoutCoordinates() + ItemWithoutFix();
    ASSERT_TRUE(SendRaw(SimServer::Block(3, p.data(), (unsigned long)p.size())));
    ASSERT_TRUE(Eventually([&] { return g_calls.positionsFull == 1; }));
    LastTo a, b;
    ASSERT_TRUE(m_client.GetDevices()->CopyDevice("A", 1, &a));
    ASSERT_TRUE(m_client.GetDevices()->CopyDevice("B", 2, &b));
    // Without a coordinate part the current point stays at zero, and the two floats of the item go
    // to the valid point.
    EXPECT_EQ(a.cur.fix, 0);
    EXPECT_EQ(a.cur.lat, 0.f);
    EXPECT_FLOAT_EQ(a.valid.lat, 55.5f);
    EXPECT_FLOAT_EQ(a.valid.lon, 37.5f);
    EXPECT_EQ(a.state, 3);
    EXPECT_EQ(a.maskOut, 0u);
    EXPECT_EQ(a.build, 0);
    EXPECT_EQ(a.deviceId, 0u);
    // Here the current fix keeps the 3 that was sent, while time, position and speed land in the
    // valid point.
    EXPECT_EQ(b.cur.fix, 3);
    EXPECT_EQ(b.valid.time, 0x1FFFu);
    EXPECT_FLOAT_EQ(b.valid.lat, 50.f);
    EXPECT_EQ(b.valid.speed, 40);
    EXPECT_EQ(b.maskOut, 0xAAu);
    EXPECT_EQ(b.build, 77);
    EXPECT_EQ(b.service, 5);
    EXPECT_EQ(b.cell, 0xC0DEu);
    EXPECT_EQ(b.lock, 0);
    EXPECT_EQ(b.deviceId, 0u);
}

TEST_F(Positions, UpdatesMoveTheVehiclesAndTellTheEventsPlugin)
{
    ASSERT_TRUE(Subscribe());
    // Drops what the subscription itself sent, so that the counts below belong to the update
    // alone.
    Host::Get().Reset();
    // Read before the push: the reader may apply the block before PushUpdates has even returned,
    // and a later reading would then wait for an update that never comes.
    LONG updates = g_calls.positionsUpdate;
    ASSERT_EQ(m_fleet->PushUpdates(30), 1);
    ASSERT_TRUE(Eventually([&] { return g_calls.positionsUpdate == updates + 1; }));
    for (unsigned i = 0; i < m_fleet->Count(); ++i) {
        FleetVehicle v = m_fleet->Vehicle(i);
        LastTo r;
        ASSERT_TRUE(m_client.GetDevices()->CopyDevice(v.name.c_str(), v.number, &r));
        EXPECT_FLOAT_EQ(r.cur.lat, v.last.lat);
        EXPECT_FLOAT_EQ(r.valid.lon, v.last.lon);
        EXPECT_EQ(r.valid.fix, 1);
        EXPECT_EQ(r.cur.time, v.last.time);
    }
    // One PM_ADDEVENT per device, each a whole record, reaching the events plug-in.
    ASSERT_TRUE(Eventually([&] { return Host::Get().Count(PM_ADDEVENT) >= m_fleet->Count(); }));
    std::vector<HostMsg> add = Host::Get().Messages(PM_ADDEVENT);
    ASSERT_EQ(add.size(), m_fleet->Count());
    EXPECT_EQ(add[0].bytes.size(), (size_t)LASTTO_SIZE);
    EXPECT_EQ(Host::Get().DoubleMessageCount(), (long)m_fleet->Count());
    // Every device of the update was already in the table, so the client has no reason to ask for
    // a new full list.
    EXPECT_EQ(CountReceived("get_all_cur on"), 0u);
}

// One item of an update block: the device reports a position and a state byte.
std::string UpdateItem(const FleetVehicle& v, float lat, BYTE state)
{
    // The item carries a fix and a time ten seconds past the fleet's last one, and ends after the
    // state byte, without optional fields. The simulator's own vehicle is not changed.
    std::string it;
    PutText(it, v.name);
    Put<INT32>(it, v.number);
    Put<BYTE>(it, 0);
    Put<UINT32>(it, v.last.time + 10);
    Put<BYTE>(it, 1);
    Put<float>(it, lat);
    Put<float>(it, v.last.lon);
    Put<WORD>(it, 30);
    Put<UINT32>(it, 1);
    Put<UINT32>(it, 2);
    Put<BYTE>(it, state);
    std::string item;
    Put<WORD>(item, (WORD)(it.size() + 2));
    return item + it;
}

TEST_F(Positions, ABlockTellsThePluginsOfEachChangedDeviceOnceWithItsLastState)
{
    // A host that posts hears of A and B once each, on its own thread, A as the block left it;
    // one without XPostPluginsMessage is sent every item as the reader applies it.
    const struct {
        // Whether the host offers the posting callback, and how many notices the three items A, B,
        // A then give: posted ones are merged per device, sent ones are not.
        bool post;
        size_t notices;
    } rows[] = {{true, 2}, {false, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.post ? "posted" : "sent");
        // The fixture's client serves both rows, so the connection is closed before the host
        // callbacks are exchanged and the subscription is made afresh.
        m_client.Close();
        m_client.SetHost(Host::Get().Callbacks(true, row.post));
        ASSERT_TRUE(Subscribe());
        Host::Get().Reset();
        FleetVehicle a = m_fleet->Vehicle(0), b = m_fleet->Vehicle(1), c = m_fleet->Vehicle(2);
        // Posted, this gives two notices: A with 53.75 and state 6, then B with 52.5 and state 5.
        // Sent directly, it gives three, and A's first one still has the earlier values.
        std::string p = UpdateItem(a, 51.25f, 4) + UpdateItem(b, 52.5f, 5) + UpdateItem(a, 53.75f, 6);
        ASSERT_TRUE(SendRaw(SimServer::Block(4, p.data(), (unsigned long)p.size())));
        // A block of its own for C: once its notice is in, every notice of the first block is.
        std::string last = UpdateItem(c, 54.f, 7);
        ASSERT_TRUE(SendRaw(SimServer::Block(4, last.data(), (unsigned long)last.size())));
        ASSERT_TRUE(Eventually([&] {
            std::vector<HostMsg> all = Host::Get().Messages(PM_ADDEVENT);
            return !all.empty() && all.back().bytes.size() == (size_t)LASTTO_SIZE &&
                   ((const LastTo*)all.back().bytes.data())->number == c.number;
        }));
        std::vector<HostMsg> add = Host::Get().Messages(PM_ADDEVENT);
        // Takes off the notice for C, which served as the end mark. DoubleMessageCount still
        // includes it, hence the one added below.
        add.pop_back();
        ASSERT_EQ(add.size(), row.notices);
        EXPECT_EQ(Host::Get().DoubleMessageCount(), (long)row.notices + 1);
        std::vector<LastTo> told;
        for (const HostMsg& m : add) {
            ASSERT_EQ(m.bytes.size(), (size_t)LASTTO_SIZE);
            EXPECT_EQ(m.msg.len, (UINT32)LASTTO_SIZE);
            EXPECT_EQ(m.posted, row.post);
            if (row.post)
                EXPECT_EQ(m.thread, Host::Get().HostThread());
            else
                EXPECT_NE(m.thread, Host::Get().HostThread());
            LastTo r;
            memcpy(&r, m.bytes.data(), sizeof r);
            // The record goes out as plain bytes and may be read after the table has changed, so
            // it must not carry a pointer to the table's chain of points.
            EXPECT_EQ(r.chain, nullptr);
            EXPECT_EQ(r.chainCount, 0);
            told.push_back(r);
        }
        // A comes first in both modes: merging keeps the place of a device's first item in the
        // block and takes the contents of its last.
        EXPECT_STREQ(told[0].name, a.name.c_str());
        EXPECT_STREQ(told[1].name, b.name.c_str());
        EXPECT_FLOAT_EQ(told[1].cur.lat, 52.5f);
        EXPECT_EQ(told[1].state, 5);
        // Posted, the merged notice for A is at index 0; sent directly, the final state of A is in
        // the third notice.
        const LastTo& lastA = row.post ? told[0] : told[2];
        EXPECT_EQ(lastA.number, a.number);
        EXPECT_FLOAT_EQ(lastA.cur.lat, 53.75f);
        EXPECT_EQ(lastA.state, 6);
    }
}

TEST_F(Positions, AnUpdateWithoutOptionalFieldsClearsThem)
{
    ASSERT_TRUE(Subscribe());
    FleetVehicle v = m_fleet->Vehicle(0);
    std::string it;
    // An update item is shorter than one of a full list: it has no object name, and with
    // LASTTO_NOCOORD no last valid point either. The two status words and the state follow the
    // time directly.
    PutText(it, v.name);
    Put<INT32>(it, v.number);
    Put<BYTE>(it, LASTTO_NOCOORD);
    Put<UINT32>(it, 0x3333);
    Put<UINT32>(it, 9);
    Put<UINT32>(it, 8);
    Put<BYTE>(it, 6);
    std::string p;
    Put<WORD>(p, (WORD)(it.size() + 2));
    p += it;
    LastTo before;
    ASSERT_TRUE(m_client.GetDevices()->CopyDevice(v.name.c_str(), v.number, &before));
    // The mask has to be non-zero beforehand, or finding it zero after the update would prove
    // nothing.
    ASSERT_NE(before.maskOut, 0u);
    LONG updates = g_calls.positionsUpdate;
    ASSERT_TRUE(SendRaw(SimServer::Block(4, p.data(), (unsigned long)p.size())));
    ASSERT_TRUE(Eventually([&] { return g_calls.positionsUpdate == updates + 1; }));
    LastTo r;
    ASSERT_TRUE(m_client.GetDevices()->CopyDevice(v.name.c_str(), v.number, &r));
    // These fields come from the item; the optional ones below are absent from it and have to read
    // as zero, not keep their earlier values.
    EXPECT_EQ(r.cur.time, 0x3333u);
    EXPECT_EQ(r.cur.status1, 9u);
    EXPECT_EQ(r.state, 6);
    EXPECT_EQ(r.maskOut, 0u);
    EXPECT_EQ(r.build, 0);
    EXPECT_EQ(r.cell, 0u);
    EXPECT_EQ(r.value728, 0);
    // Without a coordinate part the last valid point and its address stay.
    EXPECT_FLOAT_EQ(r.valid.lat, before.valid.lat);
    EXPECT_STREQ(r.address, before.address);
    // Fields the update does not carry stay as the full list gave them.
    EXPECT_EQ(r.deviceId, before.deviceId);
    EXPECT_STREQ(r.uniqName, before.uniqName);
}

TEST_F(Positions, AnUnknownDeviceInAnUpdateIsAddedAndTheRestOfTheBlockStillApplies)
{
    ASSERT_TRUE(Subscribe());
    // Forgets the commands of the subscription, so the count at the end covers just the request
    // caused by the unknown device.
    m_sim.ClearReceived();
    // Moves the fleet without sending anything, so the items built from it below differ from what
    // the table holds.
    m_fleet->Step(20);
    std::string p = m_fleet->UpdateItem(0);
    {
        // A device the full list did not contain, placed second of four items, so there are known
        // devices to apply both before and after it.
        std::string it;
        PutText(it, "Новый");
        Put<INT32>(it, 999);
        Put<BYTE>(it, 0);
        Put<UINT32>(it, 0x4444);
        Put<BYTE>(it, 1);
        Put<float>(it, 56.f);
        Put<float>(it, 38.f);
        Put<WORD>(it, 12);
        Put<UINT32>(it, 1);
        Put<UINT32>(it, 2);
        Put<BYTE>(it, 0);
        Put<WORD>(p, (WORD)(it.size() + 2));
        p += it;
    }
    p += m_fleet->UpdateItem(1);
    p += m_fleet->UpdateItem(2);
    LONG updates = g_calls.positionsUpdate;
    // The simulator answers the request for a full list as usual; hold it back so the table
    // shows what the update itself did.
    m_sim.Script("get_all_cur", "");
    // The counter goes up once for the block, not per item, so reaching updates + 1 means all four
    // items have been handled.
    ASSERT_TRUE(SendRaw(SimServer::Block(4, p.data(), (unsigned long)p.size())));
    ASSERT_TRUE(Eventually([&] { return g_calls.positionsUpdate == updates + 1; }));
    LastTo r;
    ASSERT_TRUE(m_client.GetDevices()->CopyDevice("Новый", 999, &r));
    EXPECT_FLOAT_EQ(r.cur.lat, 56.f);
    // The address follows from the address worker, after the position.
    EXPECT_TRUE(Eventually([&] { return m_client.GetDevices()->CopyDevice("Новый", 999, &r) && r.address[0] != 0; }));
    for (unsigned i = 0; i < 3; ++i) {
        FleetVehicle v = m_fleet->Vehicle(i);
        ASSERT_TRUE(m_client.GetDevices()->CopyDevice(v.name.c_str(), v.number, &r));
        EXPECT_FLOAT_EQ(r.cur.lat, v.last.lat) << "item " << i;
        EXPECT_EQ(r.cur.time, v.last.time);
    }
    // The new device is inserted at its place by number, so the table grows by one and lookups
    // need no new sort.
    EXPECT_EQ(m_client.GetDevices()->Count(), m_fleet->Count() + 1);
    EXPECT_FALSE(m_client.GetDevices()->IsUnsorted());
    // One unknown device leads to one request for a full list, though the item itself has already
    // been added.
    ASSERT_TRUE(Eventually([&] { return CountReceived("get_all_cur on") == 1; }));
}

TEST_F(Positions, ChainsOfLastPoints)
{
    // The second argument is the chain length asked for; each device is then expected to hold
    // exactly 15 points.
    ASSERT_TRUE(Subscribe(true, 15));
    for (unsigned i = 0; i < m_fleet->Count(); ++i) {
        FleetVehicle v = m_fleet->Vehicle(i);
        _MTochka pts[LASTTO_MAXCHAIN];
        int n = m_client.GetDevices()->CopyChain(v.name.c_str(), v.number, pts, LASTTO_MAXCHAIN);
        ASSERT_EQ(n, 15);
        // Oldest first; the last one is where the vehicle is now.
        EXPECT_EQ(pts[14].time, v.last.time);
        EXPECT_FLOAT_EQ(pts[14].lat, v.last.lat);
        EXPECT_EQ(pts[14].fix, 1);
        EXPECT_EQ(pts[14].status1, v.last.status1);
    }
    // An empty chain and a chain longer than any kept: 500 points stay, the next item is read.
    FleetVehicle a = m_fleet->Vehicle(0), b = m_fleet->Vehicle(1);
    std::string p;
    PutText(p, a.name);
    Put<INT32>(p, a.number);
    // A count of zero is a valid item with no points after it, and must leave A with an empty
    // chain in place of its 15 points.
    Put<WORD>(p, 0);
    PutText(p, b.name);
    Put<INT32>(p, b.number);
    Put<WORD>(p, 600);
    // Even points have fix 3 and take 13 bytes, odd ones have fix 1 and take 23 with their
    // coordinates and speed. The reader has to parse the 100 points it does not keep as well, or
    // it would lose the start of C.
    for (int k = 0; k < 600; ++k) {
        Put<UINT32>(p, (UINT32)(k + 1));
        Put<BYTE>(p, (BYTE)(k % 2 ? 1 : 3));
        if (k % 2) {
            Put<float>(p, 50.f + k);
            Put<float>(p, 30.f);
            Put<WORD>(p, 5);
        }
        Put<UINT32>(p, 0);
        Put<UINT32>(p, 0);
    }
    FleetVehicle c = m_fleet->Vehicle(2);
    PutText(p, c.name);
    Put<INT32>(p, c.number);
    Put<WORD>(p, 1);
    Put<UINT32>(p, 77);
    Put<BYTE>(p, 3);
    Put<UINT32>(p, 5);
    Put<UINT32>(p, 6);
    LONG chains = g_calls.chains;
    ASSERT_TRUE(SendRaw(SimServer::Block(5, p.data(), (unsigned long)p.size())));
    ASSERT_TRUE(Eventually([&] { return g_calls.chains == chains + 1; }));
    // Larger than the longest chain kept, so the 500 found for B comes from the table's limit and
    // not from the size of this buffer.
    std::vector<_MTochka> pts(LASTTO_MAXCHAIN + 10);
    EXPECT_EQ(m_client.GetDevices()->CopyChain(a.name.c_str(), a.number, pts.data(), (int)pts.size()), 0);
    ASSERT_EQ(m_client.GetDevices()->CopyChain(b.name.c_str(), b.number, pts.data(), (int)pts.size()), 500);
    EXPECT_EQ(pts[0].time, 1u);
    // The first 500 points are kept, not the last. Index 499 is odd, so it has a position, 50 +
    // 499 = 549; index 0 is even and its latitude stays zero.
    EXPECT_EQ(pts[499].time, 500u);
    EXPECT_FLOAT_EQ(pts[499].lat, 50.f + 499);
    EXPECT_EQ(pts[0].lat, 0.f);
    ASSERT_EQ(m_client.GetDevices()->CopyChain(c.name.c_str(), c.number, pts.data(), (int)pts.size()), 1);
    // C was read correctly only if all 600 points of B were stepped over.
    EXPECT_EQ(pts[0].time, 77u);
    EXPECT_EQ(pts[0].status2, 6u);
}

TEST_F(Positions, EventsReachTheEventsPluginWithTheirExtension)
{
    ASSERT_TRUE(Subscribe(true));
    FleetVehicle v = m_fleet->Vehicle(3);
    // The result 1 means the event went out to the subscribed connection; for the viewer without
    // the right the same call gives 0.
    ASSERT_EQ(m_fleet->PushEvent(3, FLEET_EVENT_ALARM, 5, "Тревожная кнопка", "Водитель"), 1);
    ASSERT_TRUE(Eventually([&] { return m_window.Count(WM_ONLINE_EVENT) == 1; }));
    ASSERT_EQ(Host::Get().EventCount(), 1);
    DoubleEvent e = Host::Get().Event(0);
    EXPECT_STREQ(e.name, v.name.c_str());
    EXPECT_EQ(e.number, v.number);
    EXPECT_EQ(e.time, v.last.time);
    EXPECT_STREQ(e.text1, "Тревожная кнопка");
    EXPECT_STREQ(e.text2, "Водитель");
    EXPECT_EQ(e.value1, 5);
    EXPECT_EQ(e.show, 1);
    EXPECT_EQ(e.kind, FLEET_EVENT_ALARM);
    EXPECT_EQ(e.value2, (int)(v.deviceId * 10));
    // The event is handed over together with the device's record, so the receiver need not look
    // the device up.
    EXPECT_TRUE(e.hadRecord);
    EXPECT_STREQ(e.record.name, v.name.c_str());
    EXPECT_EQ(e.ext.color, (int)(v.deviceId * 10));
    EXPECT_EQ(e.ext.fontFlags, 7);
    EXPECT_EQ(e.ext.textColor, (int)v.deviceId);
    EXPECT_EQ(e.ext.backColor, FLEET_EVENT_BACK);
    EXPECT_STREQ(e.ext.soundFile, "зона Склад");
    // The stand-in took it: the device is marked, and the window was told with a copy.
    LastTo r;
    ASSERT_TRUE(m_client.GetDevices()->CopyDevice(v.name.c_str(), v.number, &r));
    // The mark depends on the answer of the events plug-in; with the answer 0 in the next test it
    // stays clear.
    EXPECT_EQ(r.eventFlag, 1);
    NoticeWindow::Notice n = m_window.Notices(WM_ONLINE_EVENT)[0];
    EXPECT_EQ(n.text, v.name);
    ASSERT_TRUE(n.hadRecord);
    EXPECT_EQ(n.record.number, v.number);
}

TEST_F(Positions, LinkAndStateEventsChangeTheRecord)
{
    ASSERT_TRUE(Subscribe(true));
    FleetVehicle v = m_fleet->Vehicle(1);
    // A link event with a non-zero value sets the alarm bit and one with 0 clears it. A state
    // event stores the low byte of its value: 0x1206 gives 0x06. The state -1 means that this case
    // does not check it.
    struct Case {
        unsigned char kind;
        INT32 value;
        BYTE alarm;
        int state;
    } cases[] = {
        {FLEET_EVENT_LINK, 5, LASTTO_ALARM, -1},
        {FLEET_EVENT_LINK, 0, 0, -1},
        {FLEET_EVENT_STATE, 0x1206, 0, 0x06},
    };
    Host::Get().SetAnswer(0);
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.kind);
        ASSERT_EQ(m_fleet->PushEvent(1, c.kind, c.value), 1);
        ++seen;
        // Notices pile up over the cases, so the wait is for the running total; waiting for 1
        // would pass at once from the second case on.
        ASSERT_TRUE(Eventually([&] { return m_window.Count(WM_ONLINE_EVENT) == seen; }));
        LastTo r;
        ASSERT_TRUE(m_client.GetDevices()->CopyDevice(v.name.c_str(), v.number, &r));
        EXPECT_EQ(r.alarm & LASTTO_ALARM, c.alarm);
        if (c.state >= 0) {
            EXPECT_EQ(r.state, c.state);
        }
        EXPECT_EQ(r.eventFlag, 0) << "the stand-in declined the event";
    }
}

TEST_F(Positions, WithoutTheEventWindowFlagTheShowFlagIsCleared)
{
    // The events are still passed on; the flag just turns off the request to show them.
    m_client.SetEventWindowFlag(0);
    ASSERT_TRUE(Subscribe(true));
    ASSERT_EQ(m_fleet->PushEvent(0, FLEET_EVENT_ALARM), 1);
    ASSERT_TRUE(Eventually([&] { return Host::Get().EventCount() == 1; }));
    EXPECT_EQ(Host::Get().Event(0).show, 0);
}

TEST_F(Positions, EventItemsWithoutTheExtensionForAnOlderModule)
{
    // Both ends have to change together: the simulator leaves the extension out, and the client
    // with version 28 does not expect it. If just one changed, the reader would take the items
    // apart wrongly.
    m_fleet->SetEventExtension(false);
    m_client.SetOwnVersionLow(28);
    ASSERT_TRUE(Subscribe(true));
    ASSERT_EQ(m_fleet->PushEvent(2, FLEET_EVENT_ALARM, 1, "one"), 1);
    ASSERT_EQ(m_fleet->PushEvent(4, FLEET_EVENT_ALARM, 2, "two"), 1);
    ASSERT_TRUE(Eventually([&] { return Host::Get().EventCount() == 2; }));
    DoubleEvent e = Host::Get().Event(1);
    EXPECT_STREQ(e.text1, "two");
    EXPECT_EQ(e.ext.fontFlags, 0);
    // With no extension the background colour is filled from value2, and the font flags stay zero.
    EXPECT_EQ(e.ext.backColor, e.value2);
}

TEST_F(Positions, TheModulesOwnVersionAsksForTheExtension)
{
    // The tests carry the plug-in's file version: 29 in the third number.
    EXPECT_GT(m_client.GetOwnVersionLow(), 28u);
}

TEST_F(Positions, EventsAreIgnoredWhenTheEventsFlagIsOff)
{
    // The server still sends the events, as it was subscribed with them; the flag is turned off
    // afterwards, so it is the client that drops them.
    ASSERT_TRUE(Subscribe(true));
    m_client.SetEventsFlag(0);
    // Two raw blocks are awaited from this reading on, the event and the reply to get_param, which
    // shows that the event was read before the zero counts are checked.
    LONG raw = g_calls.raw;
    ASSERT_EQ(m_fleet->PushEvent(0, FLEET_EVENT_ALARM), 1);
    m_client.SendCmd("get_param uf;");
    // The answer comes after the event block on the same connection.
    ASSERT_TRUE(Eventually([&] { return g_calls.raw >= raw + 2; }));
    // Lets a notice that was wrongly posted to the window arrive, so that the zero below is not
    // just a matter of timing.
    tolvatest::PumpMessages();
    EXPECT_EQ(Host::Get().EventCount(), 0);
    EXPECT_EQ(m_window.Count(WM_ONLINE_EVENT), 0u);
}

TEST_F(Positions, ForwardedBlocksArriveAsHostMessages)
{
    ASSERT_TRUE(Login());
    Host::Get().Reset();
    struct Case {
        unsigned char type;
        UINT32 id;
    } cases[] = {{54, PM_SETCURUSER}, {103, PM_WARNINGSREPLY}, {104, PM_FLEETSTATREPLY}, {143, PM_ADDEVENTBLOCK}};
    // Everything goes out in a single write, so the reader also has to separate binary blocks from
    // each other and from the text command at the end.
    std::string all;
    for (const Case& c : cases) {
        std::string payload = "payload of " + std::to_string(c.type);
        all += SimServer::Block(c.type, payload.data(), (unsigned long)payload.size());
    }
    std::string ignored = "x";
    // Types 2 and 200 have no host message. Their one byte of payload must still be consumed, or
    // the send_msg behind them would not be recognised.
    all += SimServer::Block(2, ignored.data(), 1) + SimServer::Block(200, ignored.data(), 1);
    all += "send_msg end;";
    ASSERT_TRUE(SendRaw(all));
    // The closing send_msg is handled last, so once its message is in, the four forwarded blocks
    // are too. With it the total comes to five.
    ASSERT_TRUE(Eventually([&] { return Host::Get().Count(PM_SERVERMESSAGE) == 1; }));
    std::vector<HostMsg> msgs = Host::Get().Messages();
    ASSERT_EQ(msgs.size(), 5u) << "types 2 and 200 pass unnoticed";
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(msgs[i].msg.msg, cases[i].id);
        EXPECT_EQ(msgs[i].bytes, "payload of " + std::to_string(cases[i].type));
    }
    EXPECT_EQ(Host::Get().DoubleMessageCount(), 1) << "the event block went on to the events plug-in";
}

TEST_F(Positions, LockedAndRegisteredDevicesFromReplyWords)
{
    ASSERT_TRUE(Subscribe());
    FleetVehicle v = m_fleet->Vehicle(5);
    // Reply words name a device by its name and number joined with an underscore.
    std::string key = v.name + "_" + std::to_string(v.number);
    Host::Get().Reset();
    // Three well-formed words for one device, then one with no underscore and one whose name is
    // longer than a record can hold. Together they must give a single PM_SERVEREVENT and leave the
    // device unlocked.
    ASSERT_TRUE(SendRaw("lock_dev " + key + ";unlock_dev " + key + ";unlock_dev " + key +
                        ";lock_dev nounderscore;lock_dev " + std::string(40, 'x') + "_1;send_msg end;"));
    ASSERT_TRUE(Eventually([&] { return Host::Get().Count(PM_SERVERMESSAGE) == 1; }));
    std::vector<HostMsg> ev = Host::Get().Messages(PM_SERVEREVENT);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_STREQ(ev[0].msg.name, v.name.c_str());
    EXPECT_EQ((INT32)ev[0].msg.number, v.number);
    LastTo r;
    ASSERT_TRUE(m_client.GetDevices()->CopyDevice(v.name.c_str(), v.number, &r));
    EXPECT_EQ(r.lock & LASTTO_LOCKED, 0);
}

TEST_F(Positions, TextsFromTheServerAreCutToTheirFields)
{
    ASSERT_TRUE(Login());
    // Each text is longer than its field: 100 letters are cut to 27, 200 to 49, 60 to 20 and 80 to
    // 24.
    std::string longName(100, 'N'), longObj(200, 'O'), longUniq(60, 'U'), longSensor(80, 'S');
    std::string it;
    PutText(it, longName);
    Put<INT32>(it, 42);
    PutText(it, longObj);
    Put<BYTE>(it, 0);
    Put<UINT32>(it, 1);
    Put<BYTE>(it, 1);
    Put<float>(it, 1.f);
    Put<float>(it, 2.f);
    Put<WORD>(it, 3);
    Put<UINT32>(it, 4);
    Put<UINT32>(it, 5);
    // From here on the small numbers differ from field to field, so a value that ends up in its
    // neighbour is noticed.
    Put<UINT32>(it, 6);
    Put<BYTE>(it, 7);
    Put<UINT32>(it, 8);
    Put<INT32>(it, 9);
    Put<BYTE>(it, 10);
    Put<UINT32>(it, 11);
    Put<BYTE>(it, 12);
    Put<UINT32>(it, 13);
    Put<INT32>(it, 14);
    PutText(it, longUniq);
    for (int i = 0; i < 12; ++i)
        PutText(it, longSensor);
    for (int i = 0; i < 4 + 32; ++i)
        Put<BYTE>(it, 0x5A);
    Put<INT32>(it, 15);
    Put<INT32>(it, 16);
    Put<INT32>(it, 17);
    Put<INT32>(it, 18);
    Put<UINT32>(it, 1);
    std::string p;
    Put<WORD>(p, (WORD)(it.size() + 2));
    p += it;
    // A second item whose name never ends before the block does: dropped, nothing read past it.
    Put<WORD>(p, 40);
    p += std::string(38, 'Z');
    ASSERT_TRUE(SendRaw(SimServer::Block(3, p.data(), (unsigned long)p.size())));
    ASSERT_TRUE(Eventually([&] { return g_calls.positionsFull == 1; }));
    ASSERT_EQ(m_client.GetDevices()->Count(), 1u);
    LastTo r;
    ASSERT_TRUE(m_client.GetDevices()->CopyRecord(0, &r));
    EXPECT_EQ(std::string(r.name), std::string(27, 'N'));
    EXPECT_EQ(std::string(r.objName), std::string(49, 'O'));
    EXPECT_EQ(std::string(r.uniqName), std::string(20, 'U'));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(std::string(r.sensorNames[i]), std::string(24, 'S'));
    EXPECT_EQ(r.number, 42);
    // These fields follow the overlong name and sensor texts. They are right only if the reader
    // went on after the end of each sent text, not after the part it kept.
    EXPECT_EQ(r.deviceId, 13u);
    EXPECT_EQ(r.values713[2], 17);
    EXPECT_EQ(r.value728, 18);
    EXPECT_EQ(r.alarm & LASTTO_ALARM, LASTTO_ALARM);
    // The lookup uses the name as stored, cut to 27 letters; the key in the table is the cut name.
    EXPECT_TRUE(m_client.GetDevices()->FindDevice(std::string(27, 'N').c_str(), 42) != 0);
}

TEST_F(Positions, TruncatedBlocksKeepWhatCameBefore)
{
    ASSERT_TRUE(Subscribe());
    std::string full = m_fleet->FullListPayload();
    // Every cut of the list's first two items: no crash, no device made of half an item.
    size_t first = *(const WORD*)full.data();
    // An item's length includes its length word, so the first length is also the offset of the
    // second item.
    size_t second = *(const WORD*)(full.data() + first);
    std::string lead = full.substr(0, first + second);
    // Steps of 7 bytes put the cuts in many different fields while keeping the number of lists
    // small. The end is left out, so the second item is never complete.
    for (size_t cut = 1; cut < lead.size(); cut += 7) {
        SCOPED_TRACE(cut);
        LONG n = g_calls.positionsFull;
        std::string p = lead.substr(0, cut);
        ASSERT_TRUE(SendRaw(SimServer::Block(3, p.data(), (unsigned long)p.size())));
        ASSERT_TRUE(Eventually([&] { return g_calls.positionsFull == n + 1; }));
        unsigned long count = m_client.GetDevices()->Count();
        // A full list replaces the table, so the whole fleet from Subscribe must be gone. The
        // bound allows for the item the cut falls in: one device while the cut is inside the first
        // item, two after that.
        EXPECT_LE(count, cut >= first ? 2u : 1u);
        for (unsigned long i = 0; i < count; ++i) {
            LastTo r;
            ASSERT_TRUE(m_client.GetDevices()->CopyRecord(i, &r));
            // Compares four bytes, which are the four letters of the prefix when the text has one
            // byte per letter.
            EXPECT_EQ(std::string(r.name).substr(0, 4), "Борт");
        }
    }
}

TEST_F(Positions, TheAddressPassReportsProgressAndCanBeCancelled)
{
    // The fake clock jumps past the two seconds with every address looked up.
    struct Jumping {
        static DWORD Read(void* self)
        {
            // Each reading moves the time on by 700 ms, so three readings make 2100 and pass the
            // two seconds without real waiting.
            DWORD* t = (DWORD*)self;
            *t += 700;
            return *t;
        }
    };
    // The client keeps using this address after the test body, until the fixture is torn down, so
    // the counter must not be a plain local.
    static DWORD t = 0;
    m_client.SetClock(&Jumping::Read, &t);
    // Set before Subscribe, because the address pass runs as part of it. The answer to the first
    // notice does not stop the pass; the answer to the second does.
    m_window.progressAnswer = 1;
    ASSERT_TRUE(Subscribe());
    std::vector<NoticeWindow::Notice> p = m_window.Notices(WM_ONLINE_ADDRESS);
    // Asserted first so that the indexes below exist; the exact count is checked further down.
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p[0].w, 0u) << "the first notice only says the pass runs";
    EXPECT_NE(p[0].text.find("\nул. Тестовая"), std::string::npos);
    EXPECT_GT(p[1].w, 0u);
    EXPECT_EQ(p.size(), 3u) << "the answer 1 to the second notice stopped the pass";
    // A cancelled pass still ends with 100, so a window waiting for the end is not left hanging.
    EXPECT_EQ(p[2].w, 100u);
    EXPECT_LT(Host::Get().addressCalls, (LONG)m_fleet->Count());
}

TEST_F(Positions, ALostConnectionEmptiesTheTable)
{
    ASSERT_TRUE(Subscribe());
    ASSERT_GT(m_client.GetDevices()->Count(), 0u);
    m_sim.CloseConnection(ServerSerial());
    ASSERT_TRUE(Eventually([&] { return g_calls.lost == 1; }));
    // Checked without waiting: the table has to be emptied before the lost callback is counted.
    // The window's notice may come later, so that one is waited for.
    EXPECT_EQ(m_client.GetDevices()->Count(), 0u);
    EXPECT_TRUE(Eventually([&] { return m_window.Count(WM_ONLINE_LOST) == 1; }));
}

TEST_F(Positions, TheReaderGoesOnWhileTheWindowThreadIsBusy)
{
    ASSERT_TRUE(Subscribe(true));
    // Limits how long the reader waits for the window to take a notice; the update behind the
    // event gets through after that time.
    m_client.SetSendTimeout(200);
    // From here the test thread does not pump: the event notice cannot be delivered at once.
    ASSERT_EQ(m_fleet->PushEvent(0, FLEET_EVENT_ALARM), 1);
    LONG updates = g_calls.positionsUpdate;
    ASSERT_EQ(m_fleet->PushUpdates(10), 1);
    DWORD end = GetTickCount() + 10000;
    // Sleeps instead of pumping, which would deliver the notice and end the situation under test.
    // Ten seconds leave ample room over the 200 ms limit.
    while (g_calls.positionsUpdate == updates && GetTickCount() < end)
        Sleep(5);
    EXPECT_EQ(g_calls.positionsUpdate, updates + 1);
}

TEST_F(Positions, DeviceCommandsAreCheckedAgainstTheUsersRights)
{
    ASSERT_TRUE(Subscribe());
    FleetVehicle v = m_fleet->Vehicle(2);
    LONG updates = g_calls.positionsUpdate;
    // The simulator answers this command with an update block that has bit 0 of the service byte
    // set, so the wait is on the update counter.
    m_client.SendCmd(("set_param ol " + v.name + "_" + std::to_string(v.number) + " 1;").c_str());
    ASSERT_TRUE(Eventually([&] { return g_calls.positionsUpdate == updates + 1; }));
    LastTo r;
    ASSERT_TRUE(m_client.GetDevices()->CopyDevice(v.name.c_str(), v.number, &r));
    EXPECT_EQ(r.service & 1, 1);
    m_client.SendCmd(("tech_stat 1 " + std::to_string(v.deviceId) + " 3600;").c_str());
    ASSERT_TRUE(Eventually([&] { return g_calls.positionsUpdate == updates + 2; }));
    ASSERT_TRUE(m_client.GetDevices()->CopyDevice(v.name.c_str(), v.number, &r));
    // The second command adds bit 2 and must leave bit 0 alone: 1 | 4 = 5.
    EXPECT_EQ(r.service & 5, 5);
}

// Tests with a login that lacks rights; Login is called with that user's own name and password.
class Viewer : public Online {};

TEST_F(Viewer, AUserWithoutTheRightsGetsNoEventsAndNoCommands)
{
    ASSERT_TRUE(Login("viewer", "v1ew"));
    m_client.SetEventsFlag(1);
    // Sends the start commands directly, events included, because the server is expected to refuse
    // part of them.
    m_client.SendStartCommands(5, 24, true, 0);
    ASSERT_TRUE(Eventually([&] { return g_calls.positionsFull == 1 && Host::Get().Count(PM_SETCURUSER) == 1; }));
    EXPECT_EQ(Host::Get().Count(PM_SERVERMESSAGE), 1u) << "events refused";
    EXPECT_EQ(m_fleet->PushEvent(0, FLEET_EVENT_ALARM), 0);
    FleetVehicle v = m_fleet->Vehicle(0);
    m_client.SendCmd(("set_param ol " + v.name + "_" + std::to_string(v.number) + " 1;").c_str());
    m_client.SendCmd(("tech_stat 1 " + std::to_string(v.deviceId) + " 60;").c_str());
    // One message came from the refused events and one comes for each of the two commands, three
    // in all. Index 1 below is therefore the reply to set_param.
    ASSERT_TRUE(Eventually([&] { return Host::Get().Count(PM_SERVERMESSAGE) == 3; }));
    EXPECT_NE(Host::Get().Messages(PM_SERVERMESSAGE)[1].bytes.find("Нет прав"), std::string::npos);
    // The refusal must also hold on the server's side: the vehicle's service byte is unchanged
    // there.
    EXPECT_EQ(m_fleet->Vehicle(0).service, 0);
    std::vector<HostMsg> gu = Host::Get().Messages(PM_SETGROUPUSER);
    ASSERT_EQ(gu.size(), 1u);
    EXPECT_EQ(gu[0].msg.flags & 0xFF, 2u);
}

}  // namespace

namespace {

class Concurrent : public Online {};

TEST_F(Concurrent, CopiesStayWholeWhileTheReaderRebuildsTheTable)
{
    ASSERT_TRUE(Subscribe(false));
    std::vector<FleetVehicle> vs;
    // The vehicles are copied once up front, so the reading loop compares against fixed names and
    // numbers.
    for (unsigned i = 0; i < m_fleet->Count(); ++i)
        vs.push_back(m_fleet->Vehicle(i));
    LONG full = g_calls.positionsFull;
    const int lists = 15;
    // Queues 15 full lists with updates in between, so the reader keeps replacing records for as
    // long as the loop below runs.
    for (int k = 0; k < lists; ++k) {
        m_client.SendCmd("get_all_cur on;");
        m_fleet->PushUpdates(5);
    }
    // The test thread reads while the reader frees and rebuilds the records underneath.
    int copies = 0;
    _MTochka chain[LASTTO_MAXCHAIN];
    DWORD end = GetTickCount() + 20000;
    while (g_calls.positionsFull < full + lists && GetTickCount() < end) {
        for (const FleetVehicle& v : vs) {
            LastTo r;
            // Failing to find a device is allowed, as the table may be between two lists. A copy
            // that does succeed must be of the right device, complete and without a chain pointer.
            if (m_client.GetDevices()->CopyDevice(v.name.c_str(), v.number, &r)) {
                ASSERT_EQ(r.number, v.number);
                ASSERT_EQ(std::string(r.name), v.name);
                ASSERT_EQ(r.chain, nullptr);
                ++copies;
            }
            int n = m_client.GetDevices()->CopyChain(v.name.c_str(), v.number, chain, LASTTO_MAXCHAIN);
            ASSERT_LE(n, LASTTO_MAXCHAIN);
        }
        // GetRecord hands out a pointer into the table itself, not a copy. The lock has to span
        // the count and the reads, or the reader could free a record in the middle of the loop.
        m_client.GetDevices()->Lock();
        for (unsigned long i = 0; i < m_client.GetDevices()->Count(); ++i)
            ASSERT_NE(m_client.GetDevices()->GetRecord(i), nullptr);
        m_client.GetDevices()->Unlock();
    }
    EXPECT_EQ(g_calls.positionsFull, full + lists);
    // If every lookup had failed, the checks inside the loop would never have run; this makes sure
    // some copies were compared.
    EXPECT_GT(copies, 0);
    EXPECT_EQ(m_client.GetDevices()->Count(), m_fleet->Count());
}

}  // namespace
