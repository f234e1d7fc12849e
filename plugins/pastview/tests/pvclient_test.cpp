// The history client against the simulator over loopback: the login and what follows it, the
// device list, device information, the period download, the relays and the reply handlers'
// bounds.
#include <gtest/gtest.h>

#include <string.h>

#include "DevInfo.h"
#include "advmarshrut.h"
#include "pvhost.h"

using pvtest::Host;
using pvtest::Link;
using pvtest::Seen;
using tolvatest::WaitFor;

namespace {

using tolvatest::Put16;
using tolvatest::Put32;
// Builds the device name and number that open a block about one device.
const auto Head = tolvatest::DeviceHead;

}  // namespace

// Starts a whole session and checks what the server received, in order, and then the device table
// that the answer filled.
TEST(Pastview, LogsInThenSendsTheOffsetAndAsksForTheDeviceList)
{
    Link l;
    ASSERT_TRUE(l.Start());
    std::vector<std::string> u = l.Units();
    // The four units are indexed below, so fewer of them must stop the test here.
    ASSERT_GE(u.size(), 4u);
    // find() returning 0 means that the unit starts with the text; what follows it is left open.
    EXPECT_EQ(0u, u[0].find("set_user_pass oper pw"));
    EXPECT_EQ("block 1", u[1]);
    EXPECT_EQ(0u, u[2].find("set_param gr 10800"));  // three hours east of UTC, in seconds
    EXPECT_EQ(0u, u[3].find("get_base 10800 0 6"));
    // The login block names the history kind.
    SimSession s;
    ASSERT_TRUE(l.sim.GetSession(l.sim.Serials()[0], &s));
    EXPECT_EQ(SESSION_KIND_HISTORY, s.clientKind);
    // The list is the online list's fleet: same names, numbers and ids, each offered to the
    // online plug-in first.
    for (unsigned i = 0; i < l.fleet.Count(); ++i) {
        FleetVehicle v = l.fleet.Vehicle(i);
        OndrelDev* d = l.client.GetDevices()->Find(v.name.c_str(), (unsigned long)v.number);
        ASSERT_NE(nullptr, d) << v.name;
        EXPECT_EQ((INT32)v.deviceId, d->id);
        // The record's text field is fixed in size, so a longer object name is compared by its
        // first 49 characters.
        EXPECT_EQ(v.object.substr(0, 49), d->username);
    }
    EXPECT_EQ(l.fleet.Count(), Host::Get().Of(PM_CHECKONLINEDEV).size());
}

TEST(Pastview, ScriptedLayoutsReplaceTheTableWhole)
{
    Link l;
    ASSERT_TRUE(l.Start());
    std::string two = std::string(1, '\0') + "old" + std::string(1, '\0');
    two[0] = 0;
    // The first byte is a place for the record's length. It is filled in after the last field,
    // since the length counts the whole record, that byte included.
    std::string rec = std::string(1, '\0') + "van" + std::string(1, '\0');
    Put32(rec, 8);
    rec += "Фургон" + std::string(1, '\0');
    Put32(rec, 44);
    Put32(rec, 3);
    rec[0] = (char)rec.size();
    l.history.ScriptDeviceList(rec);
    // Asks for the list a second time in the same session. The count can drop to 1 only if the new
    // list replaces the fleet from the login instead of adding to it.
    ASSERT_EQ(1, l.client.GetBase());
    ASSERT_TRUE(WaitFor([&] { return l.client.GetDevices()->Count() == 1; }));
    // Looked up after the new table is in place, so the pointer belongs to that table.
    OndrelDev* van = l.client.GetDevices()->Find("van", 8);
    ASSERT_NE(nullptr, van);
    EXPECT_EQ(44, van->id);
    EXPECT_STREQ("Фургон", van->username);
    EXPECT_EQ(3u, van->value7512);
}

TEST(Pastview, DeviceInformationReadWrittenAndRefused)
{
    Link l;
    ASSERT_TRUE(l.Start());
    FleetVehicle v = l.fleet.Vehicle(0);
    OndrelDev mine;
    // Name, number and size are all the caller gives. The rest is zero, so what is checked below
    // came from the answer.
    memset(&mine, 0, sizeof mine);
    strcpy(mine.name, v.name.c_str());
    mine.number = (UINT32)v.number;
    mine.size = ONDRELDEV_SIZE;
    // The fields are checked with no further wait, so the call has to return with the answer
    // already in the record.
    ASSERT_EQ(1, l.client.GetDevInfo(&mine));
    EXPECT_STREQ("Вход 1", mine.inputs[0]);
    EXPECT_STREQ("демо", mine.note);
    EXPECT_EQ(300, mine.linkPeriod);
    EXPECT_EQ(90, mine.speedPermitted);
    EXPECT_EQ(0xFF, mine.inputEvents[0]);
    EXPECT_EQ(nullptr, mine.myear);

    // Nothing changed: nothing is sent, the answer is 0.
    size_t before = l.sim.ReceivedCount();
    EXPECT_EQ(PASTVIEW_WRITE_NOTSENT, l.client.WriteDevInfo(mine));
    // A change is sent, answered 1, and the server keeps it.
    strcpy(mine.note, "новая заметка");
    mine.speedPermitted = 70;
    EXPECT_EQ(PASTVIEW_WRITE_SENT, l.client.WriteDevInfo(mine));
    ASSERT_TRUE(WaitFor([&] { return l.sim.ReceivedCount() == before + 1; }));
    std::string stored = l.devices.Info(v.name.c_str(), (unsigned long)v.number);
    EXPECT_NE(std::string::npos, stored.find("новая заметка"));
    // The server's copy reads back as what was written.
    OndrelDev again = mine;
    // The note is wiped in the copy, so the text checked below can come only from the server.
    memset(again.note, 0, sizeof again.note);
    ASSERT_EQ(1, l.client.GetDevInfo(&again));
    EXPECT_STREQ("новая заметка", again.note);
    EXPECT_EQ(70, again.speedPermitted);

    // An unknown device: 0 and nothing sent.
    OndrelDev unknown = mine;
    strcpy(unknown.name, "nobody");
    EXPECT_EQ(0, l.client.GetDevInfo(&unknown));
    EXPECT_EQ(PASTVIEW_WRITE_NOTSENT, l.client.WriteDevInfo(unknown));
    // A send that fails: the link is gone and cannot be had again.
    mine.speedPermitted = 71;
    l.sim.Stop();
    // Until the client has noticed the loss, the write could still find a link that looks alive.
    ASSERT_TRUE(WaitFor([&] { return !l.client.IsLinkAlive(); }));
    EXPECT_EQ(PASTVIEW_WRITE_NOTSENT, l.client.WriteDevInfo(mine));
}

// The layout of the answer alone tells the client that the server is old. From then on it converts
// what it reads and refuses to write.
TEST(Pastview, AnOldServersInputTextsAreConvertedAndLaterWritesRefused)
{
    Link l;
    ASSERT_TRUE(l.Start());
    FleetVehicle v = l.fleet.Vehicle(1);
    // The older layout: after the note, twelve texts each with a length byte, no 32-bit length.
    std::string info;
    Put32(info, 1);
    for (int i = 0; i < 12; ++i)
        info += "in" + std::string(1, '\0');
    Put32(info, 2);
    info += "u" + std::string(1, '\0');
    Put32(info, 0);
    info += '\0';
    for (int i = 0; i < 4; ++i)
        Put32(info, 0);
    // The note ends here. A newer server would send a 32-bit length next; this one sends the byte
    // 3 and the three letters, then eleven empty texts of one zero byte each.
    info += "n" + std::string(1, '\0');
    info += std::string(1, (char)3) + "abc";
    for (int i = 1; i < 12; ++i)
        info += std::string(1, '\0');
    l.devices.AddDevice(v.name.c_str(), (unsigned long)v.number, info);
    // Filled through the callback's last argument, as the callback itself captures nothing.
    struct Notice {
        int count = 0;
        std::string text, caption;
    } notice;
    l.client.SetNotice(
        [](const char* text, const char* caption, void* arg) {
            Notice* n = (Notice*)arg;
            ++n->count;
            n->text = text;
            n->caption = caption;
        },
        &notice);
    OndrelDev d;
    memset(&d, 0, sizeof d);
    strcpy(d.name, v.name.c_str());
    d.number = (UINT32)v.number;
    d.size = ONDRELDEV_SIZE;
    ASSERT_EQ(1, l.client.GetDevInfo(&d));
    EXPECT_TRUE(l.client.IsOldServer());
    // The converted table starts with 0xFF, has the first text's length 3 at offset 7 and its
    // letters from offset 9.
    EXPECT_EQ(0xFF, d.inputEvents[0]);
    EXPECT_EQ(3, d.inputEvents[7]);
    EXPECT_EQ(0, memcmp(d.inputEvents + 9, "abc", 3));
    std::vector<Seen> told = Host::Get().Of(PM_SETDEVTABLE);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(1u, told.back().data);
    // A real change, so the refusal comes from the server's age and not from having nothing to
    // write.
    d.speedPermitted = 5;
    size_t before = l.sim.ReceivedCount();
    EXPECT_EQ(PASTVIEW_WRITE_NOTSENT, l.client.WriteDevInfo(d));
    // The user is told once, and the server gets nothing.
    EXPECT_EQ(1, notice.count);
    EXPECT_EQ(PASTVIEW_OLDSERVER_TEXT, notice.text);
    EXPECT_EQ(PASTVIEW_OLDSERVER_CAPTION, notice.caption);
    EXPECT_EQ(before, l.sim.ReceivedCount());
}

TEST(Pastview, APeriodDownloadReachesTheHostWholeAndInOrder)
{
    Link l;
    // Small blocks make the period arrive in several parts, so that their order can be checked.
    l.history.SetPointsPerBlock(700);
    ASSERT_TRUE(l.Start());
    FleetVehicle v = l.fleet.Vehicle(2);
    // Two days in local time (UTC + 3): the server's points from 05:00 UTC of the first day.
    SYSTEMTIME a = {2026, 12, 0, 1, 0, 0, 0, 0}, b = {2026, 12, 0, 2, 23, 59, 59, 0};
    ASSERT_EQ(1, l.client.ReadPointsTimes(v.name.c_str(), (unsigned long)v.number, a, b));
    std::vector<SimTrackPoint> expected =
        l.history.Points(v.name.c_str(), v.number, SimHistory::Pack({2026, 11, 0, 30, 21, 0, 0, 0}),
                         SimHistory::Pack({2026, 12, 0, 2, 20, 59, 59, 0}));
    // More than 2000 points at 700 a block means at least three blocks.
    ASSERT_GT(expected.size(), 2000u);
    // Rounds up, so that a last, partly filled block counts: 2001 points give 2700 / 700 = 3.
    size_t blocks = (expected.size() + 699) / 700;
    ASSERT_TRUE(WaitFor([&] { return Host::Get().Routes() == blocks; }, 20000));
    // The images are read after the route thread is done with them.
    ASSERT_TRUE(l.client.WaitRoutesDone(10000));
    // Runs on across all images. Each point is compared with the next expected one, so a lost,
    // repeated or swapped block shows at its first point.
    size_t at = 0;
    std::vector<std::string> images = Host::Get().routes;
    for (const std::string& image : images) {
        AdvMarshrut route;
        ASSERT_EQ(MARSHRUT_LOAD_OK, route.LoadONDFromMas((const DWORD*)image.data(), (DWORD)image.size(), 0));
        EXPECT_EQ(v.number, route.deviceNumber);
        for (DWORD i = 0; i < route.GetKolToch(); ++i, ++at) {
            ASSERT_LT(at, expected.size());
            // The low 29 bits are compared; the top three are masked out on both sides.
            EXPECT_EQ(expected[at].time & 0x1FFFFFFF, route.GetMTochka(i)->time & 0x1FFFFFFF) << at;
        }
    }
    EXPECT_EQ(expected.size(), at);
    // The request as the server got it: local and UTC years, the UTC times, the closing 1.
    std::string req;
    // The request is found by its type byte 18 followed by the name, and `req` starts at the name.
    // A later match replaces an earlier one.
    for (const SimUnit& u : l.sim.Received())
        if (u.bytes.find(std::string(1, (char)18) + v.name) != std::string::npos)
            req = u.bytes.substr(u.bytes.find((char)18) + 1);
    ASSERT_FALSE(req.empty());
    // Skips the name, its closing zero and the 4-byte number: for a name of 3 letters the year
    // byte is at 8. The start time follows at p + 1 and the second year byte at p + 5.
    size_t p = v.name.size() + 5;
    EXPECT_EQ(26, (BYTE)req[p]);
    UINT32 start;
    memcpy(&start, &req[p + 1], 4);
    EXPECT_EQ(SimHistory::Pack({2026, 11, 0, 30, 21, 0, 0, 0}), start);
    EXPECT_EQ(26, (BYTE)req[p + 5]);
    EXPECT_EQ(1, (BYTE)req.back());
    // The progress of the large blocks went to the host.
    size_t routeReports = 0;
    for (const Seen& s : Host::Get().Of(PM_SETPROGRESS)) {
        PluginProgress r;
        memcpy(&r, s.bytes.data(), sizeof r);
        EXPECT_TRUE(r.kind == 16 || r.kind == 10) << r.kind;  // the route blocks and the device list
        EXPECT_GE(r.done, 100);
        EXPECT_LE(r.done, r.total);
        // The comparison adds 1 for a route report and 0 for the device list.
        routeReports += r.kind == 16;
    }
    EXPECT_GE(routeReports, blocks);
}

TEST(Pastview, YearsMonthsDaysAndTheLastBlock)
{
    Link l;
    ASSERT_TRUE(l.Start());
    FleetVehicle v = l.fleet.Vehicle(3);
    const char* name = v.name.c_str();
    unsigned long number = (unsigned long)v.number;
    ASSERT_EQ(1, l.client.RequestYears(name, number));
    OndrelDev* d = l.client.GetDevices()->Find(name, number);
    // RequestYears returns once the question is sent; the table appears when the answer has been
    // read.
    ASSERT_TRUE(WaitFor([&] { return d->myear != nullptr; }));
    MSQYear* years = (MSQYear*)d->myear;
    EXPECT_EQ(26, years[0].year);
    // Months count from 0, so index 10 is November.
    EXPECT_EQ(1, years[0].months[10][0]);  // November and December
    EXPECT_EQ(1, years[0].months[11][0]);
    EXPECT_EQ(0, years[0].months[0][0]);
    ASSERT_EQ(1, l.client.RequestMonth(name, number, 2026, 12));
    // A day's slot is 12 bytes, so the 6th starts at 12 * 5 = 60. The month's answer goes into the
    // table already held, and `years` stays good.
    ASSERT_TRUE(WaitFor([&] { return years[0].months[11][12 * 5] == 1; }));  // the 6th
    // Month 13 is refused before anything is sent.
    EXPECT_EQ(0, l.client.RequestMonth(name, number, 2026, 13));
    ASSERT_EQ(1, l.client.GetLastBlock(name, number));
    ASSERT_TRUE(WaitFor([&] { return Host::Get().Routes() == 1; }));
    // A name that would break a command is never sent.
    size_t before = l.sim.ReceivedCount();
    // A semicolon ends a text command and a space parts its words, so either one in a name would
    // change what the server reads.
    EXPECT_EQ(0, l.client.GetLastBlock("a;b", 1));
    EXPECT_EQ(0, l.client.GetLastBlock("a b", 1));
    OndrelDev bad;
    memset(&bad, 0, sizeof bad);
    strcpy(bad.name, "x;get_base");
    EXPECT_EQ(0, l.client.GetDevInfo(&bad));
    // Covers all three refusals at once: none of them put a unit on the link.
    EXPECT_EQ(before, l.sim.ReceivedCount());
}

TEST(Pastview, YearListsAndDayBlocksKeepToTheirTables)
{
    Link l;
    ASSERT_TRUE(l.Start());
    FleetVehicle v = l.fleet.Vehicle(0);
    OndrelDev* d = l.client.GetDevices()->Find(v.name.c_str(), (unsigned long)v.number);
    std::string years = Head(v.name.c_str(), (UINT32)v.number);
    // Fourteen entries for the years 10 to 23, more than the table takes. The low half of each is
    // the year, and bit 16 is set above it.
    for (int k = 0; k < 14; ++k)
        Put32(years, (UINT32)(10 + k) | (1u << 16));
    // InData is called on the test's own thread, so the result can be checked at once with no
    // waiting.
    l.client.InData(12, (const unsigned char*)years.data(), (unsigned long)years.size());
    MSQYear* t = (MSQYear*)d->myear;
    ASSERT_NE(nullptr, t);
    // Entry k holds year 10 + k, so the tenth and last entry is 19.
    EXPECT_EQ(19, t[9].year);  // ten entries; the rest of the list is not kept
    // Day blocks for a year the table lacks, and for months 0 and 13, change nothing.
    for (int code : {(2030 << 4) | 1, (2010 << 4) | 0, (2010 << 4) | 13, (2010 << 4) | 2}) {
        std::string month = Head(v.name.c_str(), (UINT32)v.number);
        Put16(month, (WORD)code);
        // 31 slots of 12 bytes make 372. The 7 is a mark that is easy to find in the table.
        month += std::string(372, '\x07');
        l.client.InData(14, (const unsigned char*)month.data(), (unsigned long)month.size());
    }
    EXPECT_EQ(7, t[0].months[1][5]);  // 2010-02 replaced
    // The other months of 2010 must not show the mark, so a month of 0 or 13 has not spilled into
    // a neighbour.
    for (int mo = 0; mo < 12; ++mo) {
        if (mo != 1) {
            EXPECT_NE(7, t[0].months[mo][5]) << mo;
        }
    }
}

// Routes are handed to the host on a thread of their own through a queue of fixed length. When it
// is full, further routes are refused and counted, and the reader is not held up.
TEST(Pastview, TheReaderNeverWaitsForTheRouteThread)
{
    Link l;
    ASSERT_TRUE(l.Start());
    // Manual reset and closed at first: the host stops in its first route, and one SetEvent later
    // lets all the routes through.
    Host::Get().routeGate = CreateEventA(0, TRUE, FALSE, 0);
    std::string route = "R";
    // Twenty more than the queue takes, so that some must be refused even though one route is
    // already with the host.
    for (int i = 0; i < PASTVIEW_ROUTE_QUEUE + 20; ++i)
        l.history.PushBlock(16, route);
    // The reader goes on with what follows while the host holds the first route.
    l.history.PushBlock(45, "after");
    // This block came after all the routes. Once it is heard, each route before it has been either
    // queued or refused.
    ASSERT_TRUE(WaitFor([&] { return !Host::Get().Of(45).empty(); }));
    EXPECT_GT(l.client.RoutesRefused(), 0u);
    EXPECT_LE(l.client.RoutesWaiting(), (size_t)PASTVIEW_ROUTE_QUEUE);
    SetEvent(Host::Get().routeGate);
    ASSERT_TRUE(WaitFor([&] { return l.client.RoutesWaiting() == 0; }));
    // An empty queue is not enough, since the route last taken from it may still be with the host.
    // The event may be closed only after this.
    ASSERT_TRUE(l.client.WaitRoutesDone(10000));
    CloseHandle(Host::Get().routeGate);
    Host::Get().routeGate = 0;
    // Each route pushed is either refused or delivered, so the two counts add up to what was sent.
    EXPECT_EQ(PASTVIEW_ROUTE_QUEUE + 20 - l.client.RoutesRefused(), Host::Get().Routes());
}

TEST(Pastview, EachRelayReachesTheHost)
{
    Link l;
    ASSERT_TRUE(l.Start());
    FleetVehicle v = l.fleet.Vehicle(0);
    std::string dev = Head(v.name.c_str(), (UINT32)v.number);
    // One kind of block: its type and payload, the message it becomes, whether that is posted or
    // sent, and the low byte of its flags.
    struct Row {
        unsigned char type;
        std::string payload;
        UINT32 msg;
        bool posted;
        std::string bytes;   // what word 1 carries
        UINT32 flags;
    } rows[] = {
        {45, "report", 45, false, "report", 0},
        {79, "virt", PM_VIRTDEVCMD, false, "virt", 79},
        {94, "sheet", PM_SHEETREPLY, true, "sheet", 0},
        {96, "consig", PM_CONSIGREPLY, true, "consig", 0},
        {100, "mach", PM_MACHINERYREPLY, true, "mach", 0},
        {101, "dic", PM_DICREPLY, true, "dic", 0},
        {102, "people", PM_PEOPLEREPLY, true, "people", 0},
        {106, "acts", PM_WORKACTREPLY, true, "acts", 0},
        {104, "stat", PM_FLEETSTATREPLY, false, "stat", 0},
        {105, "hist", PM_HISTORYBLOCK, false, "hist", 0},
        {51, dev + "picture", PM_CARDOBJREPLY, false, "picture", 0},
        {87, std::string(1, (char)2) + dev + "script", PM_SCRIPTDATA, false, "script", 2},
        {43, dev + "card", 43, false, "card", 0},
        {61, dev + "stats", PM_SETADVMARSHRUT, false, "stats", 0},
    };
    for (const Row& r : rows)
        l.history.PushBlock(r.type, r.payload);
    // A script block opens with a kind byte. Kind 2 in the table is passed on with the 2 in its
    // flags; kind 5 should bring no message, which the count after the loop checks.
    l.history.PushBlock(87, std::string(1, (char)5) + dev + "ignored");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        ASSERT_TRUE(WaitFor([&] { return !Host::Get().Of(r.msg).empty(); }));
        Seen s = Host::Get().Of(r.msg).front();
        EXPECT_EQ(r.bytes, s.bytes);
        EXPECT_EQ(r.posted, s.posted);
        EXPECT_EQ(r.flags, s.flags & 0xFF);
        // These four carry the device head. It is taken off the payload and handed on as name and
        // number, with the name cut to 39 characters.
        if (r.type == 51 || r.type == 87 || r.type == 61 || r.type == 43) {
            EXPECT_EQ(v.name.substr(0, 39), s.name);
            EXPECT_EQ((UINT32)v.number, s.number);
        }
    }
    EXPECT_EQ(1u, Host::Get().Of(PM_SCRIPTDATA).size());

    // Type 63 and 65: the fleet statistics records.
    std::string b63 = std::string(1, '\0') + dev;
    Put16(b63, 360);
    Put32(b63, 11);
    Put32(b63, 22);
    l.history.PushBlock(63, b63);
    ASSERT_TRUE(WaitFor([&] { return !Host::Get().Of(PM_FLEETSTATDATA).empty(); }));
    std::string r63 = Host::Get().Of(PM_FLEETSTATDATA)[0].bytes;
    // c_str() + 4 reads up to the zero, so the check also covers the end of the name.
    EXPECT_EQ(v.name, std::string(r63.c_str() + 4));
    EXPECT_EQ(v.object.substr(0, 49), std::string(r63.c_str() + 44));
    UINT32 w;
    memcpy(&w, &r63[312], 4);
    EXPECT_EQ(22u, w);
    std::string b65 = std::string(1, '\0') + v.name + std::string(1, '\0');
    // The ten numbers are their own indexes, so the 9 found at offset 76 is the last of them.
    for (int i = 0; i < 10; ++i)
        Put32(b65, (UINT32)i);
    b65 += '\x01';
    b65 += "text" + std::string(1, '\0');
    l.history.PushBlock(65, b65);
    ASSERT_TRUE(WaitFor([&] { return !Host::Get().Of(PM_FLEETSTATPOINTS).empty(); }));
    std::string r65 = Host::Get().Of(PM_FLEETSTATPOINTS)[0].bytes;
    memcpy(&w, &r65[76], 4);
    EXPECT_EQ(9u, w);
    EXPECT_STREQ("text", r65.c_str() + 88);
    EXPECT_EQ(0, r65[272]);
}

TEST(Pastview, AMemoryImageGoesOnWithItsOwnLength)
{
    Link l;
    ASSERT_TRUE(l.Start());
    FleetVehicle v = l.fleet.Vehicle(0);
    // The head is text, a group word and name_number, closed by a zero. Four parts follow, each
    // behind its own 16-bit length.
    std::string b = "grp " + v.name + "_" + std::to_string(v.number) + std::string(1, '\0');
    for (const std::string& part : {std::string(300, 'i'), std::string(5, 'k'), std::string(3, 'n'), std::string(2, 'l')}) {
        Put16(b, (WORD)part.size());
        b += part;
    }
    l.history.PushBlock(52, b);
    ASSERT_TRUE(WaitFor([&] { return !Host::Get().Of(PM_EPROMDATA).empty(); }));
    Seen s = Host::Get().Of(PM_EPROMDATA)[0];
    // The host gets the first part alone, with its true length; the lengths of all four are kept
    // in the device's record.
    EXPECT_EQ(300u, s.len);
    EXPECT_EQ(std::string(300, 'i'), s.bytes);
    EXPECT_EQ("grp", s.spare);
    OndrelDev* d = l.client.GetDevices()->Find(v.name.c_str(), (unsigned long)v.number);
    EXPECT_EQ(300, d->leneprom);
    EXPECT_EQ(5, d->lendmemtune_key);
    EXPECT_EQ(3, d->lendmemtune_namekey);
    EXPECT_EQ(2, d->lendmemtune);
    EXPECT_EQ(0, d->eprom[300]);  // the spare byte
    // A part that claims more than is there drops the block.
    std::string cut = "grp " + v.name + "_" + std::to_string(v.number) + std::string(1, '\0');
    // The length says 60000 and five bytes follow. The block has to be dropped before it touches
    // the record, so the 300 from the good block must still stand.
    Put16(cut, 60000);
    cut += "short";
    l.client.InData(52, (const unsigned char*)cut.data(), (unsigned long)cut.size());
    EXPECT_EQ(300, d->leneprom);
}

TEST(Pastview, EveryFuellingRecordsTimesBecomeLocal)
{
    Link l;
    ASSERT_TRUE(l.Start());
    // Two records on two lines, with their times in the fourth and fifth columns in UTC. The
    // second record shows that the conversion goes on past the first line.
    l.history.PushText("set_filling 2 2 a\tb\tc\t2026-12-01 21:30:00\t2026-12-01 22:00:00\tz\n"
                       "d\te\tf\t2026-12-02 01:00:00\t2026-12-02 02:15:00\tz;");
    ASSERT_TRUE(WaitFor([&] { return !Host::Get().Of(PM_NOTANKERDATA).empty(); }));
    std::string text = Host::Get().Of(PM_NOTANKERDATA)[0].bytes;
    // 21:30 plus three hours is 00:30 of the next day, so the date has to move as well.
    EXPECT_NE(std::string::npos, text.find("\t2026-12-02 00:30:00\t2026-12-02 01:00:00\t"));
    EXPECT_NE(std::string::npos, text.find("\t2026-12-02 04:00:00\t2026-12-02 05:15:00\t"));
    // An answer with nothing in it still reaches the host: no data, but with its number 7.
    l.history.PushText("set_filling_l 7 0;");
    ASSERT_TRUE(WaitFor([&] { return !Host::Get().Of(PM_NOSHEETS).empty(); }));
    Seen none = Host::Get().Of(PM_NOSHEETS)[0];
    EXPECT_EQ(7u, none.data);
    EXPECT_EQ(0u, none.len);
    EXPECT_EQ(1u, none.flags & 0xFF);
    l.history.PushText("send_msg Сервер перезапускается;");
    ASSERT_TRUE(WaitFor([&] { return !Host::Get().Of(PM_SERVERMESSAGE).empty(); }));
    // The closing semicolon belongs to the command and is not part of the message.
    EXPECT_EQ("Сервер перезапускается", Host::Get().Of(PM_SERVERMESSAGE)[0].bytes);
}

TEST(Pastview, RefuelAndWaitedBlocks)
{
    Link l;
    ASSERT_TRUE(l.Start());
    FleetVehicle v = l.fleet.Vehicle(4);
    std::string rec = "refuel";
    ASSERT_EQ(1, l.client.SendDeviceBlock(29, v.name.c_str(), (unsigned long)v.number, rec.data(), (unsigned long)rec.size()));
    // A block with no payload of its own goes out as a null pointer with length 0.
    ASSERT_EQ(1, l.client.SendDeviceBlock(30, v.name.c_str(), (unsigned long)v.number, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return l.client.RefuelAnswer() == 1; }));
    // The simulator files the record under name_number, the form that device nodes and image heads
    // also use, here without padding.
    EXPECT_EQ("refuel", l.history.Refuels()[v.name + "_" + std::to_string(v.number)]);
    SessionReply reply;
    std::string ask = std::string(1, (char)2) + "question";
    // Sends type 81 and waits for a block of type 81. The simulator gives the question back, its
    // leading byte included.
    ASSERT_EQ(SESSION_WAIT_ANSWERED, l.client.SendCmdWait(81, ask.data(), (unsigned long)ask.size(), 81, 5000, &reply));
    EXPECT_EQ(ask, std::string((const char*)reply.bytes.GetData(), reply.bytes.GetLength()));
}

TEST(DevInfoBlock, AReadEndingAfterTheNoteLeavesTheRestAndTheWriteRoundTrips)
{
    OndrelDev r;
    memset(&r, 0, sizeof r);
    // Values set beforehand show whether a reading that stops early leaves these fields alone.
    r.speedPermitted = 33;
    r.linkPeriod = 44;
    std::string info = SimHistory::DefaultInfo("user");
    // One past the note's closing zero, so the cut block ends exactly after a complete note.
    size_t noteEnd = info.find("демо") + strlen("демо") + 1;
    MakeMasCmd m;
    m.AttachMas(info.data(), (unsigned long)noteEnd);
    // Starts as true, so the false below shows that the reader sets it even when the block ends
    // early.
    bool older = true;
    ReadDevInfo(m, &r, &older);
    EXPECT_FALSE(older);
    EXPECT_STREQ("демо", r.note);
    EXPECT_EQ(33, r.speedPermitted);
    EXPECT_EQ(44, r.linkPeriod);
    EXPECT_EQ(0, r.inputEvents[0]);
    // A note of 256 bytes or more ends the reading there.
    std::string longNote = info.substr(0, info.find("демо")) + std::string(300, 'n') + std::string(1, '\0') +
                           info.substr(noteEnd);
    OndrelDev q;
    memset(&q, 0, sizeof q);
    m.AttachMas(longNote.data(), (unsigned long)longNote.size());
    ReadDevInfo(m, &q, &older);
    // The field takes 255 letters and a zero. The link period after the note stays 0, because the
    // reading has stopped.
    EXPECT_EQ(255u, strlen(q.note));
    EXPECT_EQ(0, q.linkPeriod);

    // Whole: what the write sends reads back as the record.
    OndrelDev full;
    memset(&full, 0, sizeof full);
    m.AttachMas(info.data(), (unsigned long)info.size());
    ReadDevInfo(m, &full, &older);
    // The information block holds no name or number, so they are set by hand before the write,
    // which needs them.
    strcpy(full.name, "bus");
    full.number = 9;
    full.flags = ONDRELDEV_FIXEDPOS;
    // 55.5 has an exact float value, so it can be compared for equality after the round trip.
    full.fixX = 55.5f;
    MakeMasCmd out;
    ASSERT_EQ(0, BuildDevInfoWrite(full, &out));
    OndrelDev back;
    memset(&back, 0, sizeof back);
    MakeMasCmd in;
    in.AttachMas(out.GetData(), out.GetLength());
    char name[60];
    UINT32 number;
    // The write puts name and number first and the reader does not expect them, so they are taken
    // off here.
    ASSERT_EQ(0, in.GetStr(name, sizeof name));
    ASSERT_EQ(0, in.GetInt(&number));
    ReadDevInfo(in, &back, &older);
    // Name and number were not read into the record; without them it would differ from `full`.
    strcpy(back.name, "bus");
    back.number = 9;
    // False means that the merge found nothing that differs.
    EXPECT_FALSE(MergeDevInfo(&back, full));
    EXPECT_EQ(55.5f, back.fixX);
}

namespace {

// Filled by the window procedure. Windows runs that on the thread that created the window, here
// the test's, so there is no lock.
struct WindowLog {
    std::vector<UINT> messages;
    PastviewDay day;
    WPARAM dayRecord = 0;
};
WindowLog g_window;
// Raised by the client's refresh callback with an interlocked call, as that may come on another
// thread. It is global because the callback captures nothing.
volatile LONG g_refreshes = 0;

LRESULT CALLBACK HistoryWindowProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    // Relies on the WM_PASTVIEW messages having values between these two; one outside the range
    // would go to DefWindowProcA unrecorded.
    if (m >= WM_PASTVIEW_LOADING && m <= WM_PASTVIEW_DAY) {
        g_window.messages.push_back(m);
        if (m == WM_PASTVIEW_DAY) {
            // The message carries a pointer. The day is copied while it is handled, because the
            // test looks at it later.
            memcpy(&g_window.day, (const void*)l, sizeof g_window.day);
            g_window.dayRecord = w;
        }
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

bool Heard(UINT m)
{
    for (UINT x : g_window.messages)
        if (x == m)
            return true;
    return false;
}

}  // namespace

TEST(Pastview, TheHistoryWindowHearsOfListsYearsDaysAndRoutes)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HistoryWindowProc;
    wc.hInstance = GetModuleHandleA(0);
    wc.lpszClassName = "PvHistoryWindow";
    RegisterClassA(&wc);
    // A message-only window: it is not shown and gets no broadcasts, but it does get what is sent
    // to it directly.
    HWND win = CreateWindowA("PvHistoryWindow", "", 0, 0, 0, 10, 10, HWND_MESSAGE, 0, wc.hInstance, 0);
    ASSERT_NE(nullptr, win);
    // Clears what an earlier run in the same process may have left.
    g_window = WindowLog();
    g_refreshes = 0;
    {
        Link l;
        // Set before Start, or the messages about the first device list would be missed.
        l.client.SetWindow(win);
        l.client.SetBaseRefresh([] { InterlockedIncrement(&g_refreshes); });
        ASSERT_TRUE(l.Start());
        ASSERT_TRUE(WaitFor([] { return Heard(WM_PASTVIEW_TABLE); }));
        EXPECT_TRUE(Heard(WM_PASTVIEW_LOADING));
        EXPECT_TRUE(WaitFor([] { return g_refreshes == 1; }));
        FleetVehicle v = l.fleet.Vehicle(5);
        ASSERT_EQ(1, l.client.RequestYears(v.name.c_str(), (unsigned long)v.number));
        ASSERT_TRUE(WaitFor([] { return Heard(WM_PASTVIEW_YEARS); }));
        ASSERT_EQ(1, l.client.RequestDay(v.name.c_str(), (unsigned long)v.number, 2026, 12, 3));
        ASSERT_TRUE(WaitFor([] { return Heard(WM_PASTVIEW_DAY); }));
        EXPECT_EQ(4, g_window.day.count);  // two drives: their starts and ends
        EXPECT_EQ(2026, g_window.day.year);
        EXPECT_EQ(12, g_window.day.month);
        EXPECT_EQ(3, g_window.day.day);
        EXPECT_EQ(SimHistory::Pack({2026, 12, 0, 3, 8, 0, 0, 0}), g_window.day.times[0]);
        // The message names the device by a pointer to its record in the client's table, not by a
        // copy.
        EXPECT_EQ((WPARAM)l.client.GetDevices()->Find(v.name.c_str(), (unsigned long)v.number), g_window.dayRecord);
        // The device head built by hand: the name, a zero and the number's four bytes. The block's
        // arrival is told to the window too.
        l.history.PushBlock(61, v.name + std::string(1, '\0') + std::string((const char*)&v.number, 4) + "stat");
        ASSERT_TRUE(WaitFor([] { return Heard(WM_PASTVIEW_ROUTE); }));
    }
    DestroyWindow(win);
}

TEST(Pastview, ABrokenDownloadDropsTheBlockThenArrivingAndKeepsTheNextOnes)
{
    Link l;
    ASSERT_TRUE(l.Start());
    FleetVehicle v = l.fleet.Vehicle(3);
    std::vector<SimTrackPoint> points =
        l.history.Points(v.name.c_str(), v.number, SimHistory::Pack({2026, 12, 0, 2, 8, 0, 0, 0}),
                         SimHistory::Pack({2026, 12, 0, 2, 9, 0, 0, 0}));
    ASSERT_GT(points.size(), 50u);
    // The length in the header counts the type byte as well as the image, so an image of 100 bytes
    // is sent as 101.
    auto frame = [](const std::string& image) {
        return "data " + std::to_string(image.size() + 1) + " " + std::string(1, (char)16) + image;
    };
    std::string first = frame(SimTrackImage(v.name, v.number, points));
    // Another device number on the same points tells the second block from the first.
    std::string second = frame(SimTrackImage(v.name, v.number + 1000, points));
    struct Row {
        const char* what;
        bool breakMidway;   // the break comes while the first block is part way in
    };
    const Row rows[] = {{"a break while the block arrives", true}, {"no break", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both rows share one session, so the host's record is emptied here and the drop counter
        // is compared with its value before the row.
        Host::Get().Clear();
        unsigned long droppedBefore = l.client.BlocksDropped();
        size_t half = first.size() / 2;
        // Half a block leaves the client waiting in the middle, the one moment at which a break
        // has a block to drop.
        ASSERT_EQ(1, l.sim.SendToAll(first.substr(0, half)));
        // The client has the first half: its progress went to the host.
        ASSERT_TRUE(WaitFor([] {
            for (const Seen& s : Host::Get().Of(PM_SETPROGRESS)) {
                PluginProgress r;
                memcpy(&r, s.bytes.data(), sizeof r);
                if (r.kind == 16 && r.done < r.total)
                    return true;
            }
            return false;
        }));
        if (row.breakMidway) {
            // Emptied first, so that the command found below is the one from this row.
            l.sim.ClearReceived();
            ASSERT_EQ(1, l.client.BreakDownload());
            ASSERT_TRUE(WaitFor([&] {
                for (const SimUnit& u : l.sim.Received())
                    if (u.bytes.compare(0, 14, "break_download") == 0)
                        return true;
                return false;
            }));
        }
        // The rest of the first block still arrives after the break. The client has to read it to
        // its end and throw it away, or it would look for the next header in the middle of an
        // image.
        ASSERT_EQ(1, l.sim.SendToAll(first.substr(half) + second));
        // With a break the second block alone is delivered; without one, both are.
        size_t expected = row.breakMidway ? 1 : 2;
        ASSERT_TRUE(WaitFor([&] { return Host::Get().Routes() == expected; }));
        ASSERT_TRUE(l.client.WaitRoutesDone(10000));
        EXPECT_EQ(droppedBefore + (row.breakMidway ? 1 : 0), l.client.BlocksDropped());
        // The block after the break is handed on whole.
        AdvMarshrut route;
        // The last route is the second block in both rows.
        ASSERT_EQ(MARSHRUT_LOAD_OK, route.LoadONDFromMas((const DWORD*)Host::Get().routes.back().data(),
                                                         (DWORD)Host::Get().routes.back().size(), 0));
        EXPECT_EQ(v.number + 1000, route.deviceNumber);
        EXPECT_EQ(points.size(), route.GetKolToch());
    }
}
