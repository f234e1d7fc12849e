// The simulator's virtual devices: made, renamed, given members and deleted by blocks 78 and 80,
// each answered with block 79 after the changed device list.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "History.h"
#include "VirtualDevices.h"
#include "simclient.h"

namespace {

// The four bytes in the machine's own order, which is lowest first on Windows. The string may hold
// zero bytes, so it must not pass through a C string.
std::string U32(UINT32 v) { return std::string((const char*)&v, 4); }
// The text with its closing zero byte, which separates it from the number that follows in a block.
std::string Str(const char* s) { return std::string(s) + '\0'; }

// A full simulator with one history client. The members are built from each other by pointer,
// fleet first, then history, then virt, and are destroyed in the opposite order because of how
// they are declared.
struct VirtualLink {
    SimServer sim;
    FleetSettings settings;
    std::unique_ptr<SimFleet> fleet;
    SimDevices devices;
    std::unique_ptr<SimHistory> history;
    std::unique_ptr<SimVirtualDevices> virt;
    SimHistoryClient client;
    VirtualLink()
    {
        settings.vehicles = 10;
        fleet.reset(new SimFleet(settings));
        history.reset(new SimHistory(fleet.get(), &devices));
        virt.reset(new SimVirtualDevices(history.get(), &devices));
        virt->AddDemo(*fleet);
        sim.SetListenPort(0);
        sim.AddUser("oper", "s3cret");
        fleet->Attach(sim);
        devices.Attach(sim);
        history->Attach(sim);
        virt->Attach(sim);
        EXPECT_EQ(0, sim.Start());
        // static because the client keeps just the pointer to the list. Only "err" and block 79
        // end a wait, so the changed device list that comes before the answer is passed over.
        static const char* const words[] = {"err", 0};
        client.words = words;
        client.blockTypes = {79};
    }
    ~VirtualLink()
    {
        client.client.Close();
        sim.Stop();
    }
};

// Joins members into one comparable text, each followed by a blank: a with 1 and b with 2 give
// "a_1 b_2 ".
std::string Names(const std::vector<SimVirtualMember>& members)
{
    std::string s;
    for (const SimVirtualMember& m : members)
        s += m.name + "_" + std::to_string(m.number) + " ";
    return s;
}

}  // namespace

TEST(SimVirtualDevices, DemoGroupsHoldTheFleetsFirstVehicles)
{
    VirtualLink l;
    std::vector<SimVirtualMember> first = l.virt->Members("GROUP1", 1000001);
    // Five of the fleet's ten vehicles, so the last one checked is at index 4.
    ASSERT_EQ(5u, first.size());
    EXPECT_EQ(l.fleet->Vehicle(0).name, first[0].name);
    EXPECT_EQ((UINT32)l.fleet->Vehicle(4).number, first[4].number);
    EXPECT_EQ("Автоколонна 2", l.virt->Label("GROUP2", 1000002));
    std::string list = l.history->DeviceListPayload();
    EXPECT_NE(std::string::npos, list.find("GROUP1"));
    EXPECT_NE(std::string::npos, list.find("Автоколонна 1"));
}

TEST(SimVirtualDevices, BlocksChangeTheDevicesAndAreAnswered)
{
    VirtualLink l;
    ASSERT_TRUE(l.client.LogIn(l.sim.Port(), "oper", "s3cret"));
    // The rows run in this order on one link and build on each other: the demo groups hold 1000001
    // and 1000002, so the new device becomes VIRT3 with 1000003, and GROUP1 is renamed before it
    // is deleted. A member list ends with an empty name and 0. An answer to a delete is 2, a
    // result byte (0 done, 5 unknown device), then the name and number.
    struct Row {
        const char* what;
        unsigned char type;
        std::string payload;
        std::string answer;
        std::function<void(VirtualLink&)> check;
    } rows[] = {
        {"a new device", 78, Str("") + U32(0) + Str("Колонна"), std::string("block 79:\1"),
         [](VirtualLink& l) { EXPECT_EQ("Колонна", l.virt->Label("VIRT3", 1000003)); }},
        {"renamed", 78, Str("GROUP1") + U32(1000001) + Str("Новое имя"), std::string("block 79:\1"),
         [](VirtualLink& l) {
             EXPECT_EQ("Новое имя", l.virt->Label("GROUP1", 1000001));
             EXPECT_NE(std::string::npos, l.history->DeviceListPayload().find("Новое имя"));
         }},
        {"members written", 78,
         Str("GROUP2") + U32(1000002) + Str("Автоколонна 2") + Str("a") + U32(1) + Str("b") + U32(2) + Str("") + U32(0),
         std::string("block 79:\3"),
         [](VirtualLink& l) { EXPECT_EQ("a_1 b_2 ", Names(l.virt->Members("GROUP2", 1000002))); }},
        {"deleted", 80, std::string(1, '\2') + Str("GROUP1") + U32(1000001),
         std::string("block 79:\2") + '\0' + Str("GROUP1") + U32(1000001),
         [](VirtualLink& l) {
             EXPECT_FALSE(l.virt->Holds("GROUP1", 1000001));
             // The device list is checked as well as Holds, since clients learn of the devices
             // from the list.
             EXPECT_EQ(std::string::npos, l.history->DeviceListPayload().find("GROUP1"));
         }},
        {"deleting an unknown one", 80, std::string(1, '\2') + Str("NONE") + U32(1000077),
         std::string("block 79:\2\5") + Str("NONE") + U32(1000077), [](VirtualLink&) {}},
        {"renaming an unknown one", 78, Str("NONE") + U32(1000077) + Str("x"), "err", [](VirtualLink&) {}},
        {"a cut block", 78, "GROUP2", "err", [](VirtualLink&) {}},
        {"another delete kind", 80, std::string(1, '\1') + Str("GROUP2") + U32(1000002), "err",
         [](VirtualLink& l) { EXPECT_TRUE(l.virt->Holds("GROUP2", 1000002)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The answer is compared in full, zero bytes included, as Ask returns a block's body with
        // its length.
        EXPECT_EQ(row.answer, l.client.Ask(row.type, row.payload));
        row.check(l);
    }
}
