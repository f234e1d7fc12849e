// The object cards and pictures of the simulator's history connections, with the right that
// writing them needs, and the demo cards of the fleet.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Cards.h"
#include "Fleet.h"
#include "SimServer.h"
#include "TCPSession.h"
#include "simclient.h"
#include "support.h"

using tolvatest::WaitFor;

namespace {

std::string U32(UINT32 v)
{
    return std::string((const char*)&v, 4);
}

std::string Named(const char* name, UINT32 number)
{
    return std::string(name) + '\0' + U32(number);
}

struct CardLink {
    SimServer sim;
    SimFleet fleet;
    SimDevices devices;   // the users' rights
    SimCards cards{&devices};
    SimHistoryClient history;
    TCPSession& client = history.client;
    CardLink()
    {
        sim.SetListenPort(0);
        sim.AddUser("editor", "e");
        sim.AddUser("viewer", "v");
        devices.SetRights("editor", SIMCARD_RIGHT_CARDS);
        devices.SetRights("viewer", 0x0F);   // every right but the cards'
        cards.AddDemoCards(fleet, 3);
        cards.Attach(sim);
        EXPECT_EQ(0, sim.Start());
        static const char* const words[] = {"err", "send_msg", 0};
        history.words = words;
        history.blockTypes = {43, 51};
    }
    ~CardLink()
    {
        client.Close();
        sim.Stop();
    }
    bool LogIn(const char* user, const char* pass) { return history.LogIn(sim.Port(), user, pass); }
    std::string Wait(const void* data, unsigned long length) { return history.Wait(data, length); }
    std::string Command(const std::string& text) { return Wait(text.data(), (unsigned long)text.size()); }
    std::string Ask(unsigned char type, const std::string& payload) { return history.Ask(type, payload); }
    // A block the simulator takes without answering, followed by a command that it answers, so
    // that the block has been handled when this returns.
    void Put(unsigned char type, const std::string& payload)
    {
        client.SendBlock(type, payload.data(), (unsigned long)payload.size());
        Command("get_imgobj none_0;");
    }
};

}  // namespace

TEST(SimCards, DemoCardCarriesTextsPeopleInputsAndPicture)
{
    CardLink l;
    ASSERT_TRUE(l.LogIn("viewer", "v"));
    FleetVehicle v = l.fleet.Vehicle(1);
    std::string key = v.name + "_" + std::to_string(v.number);
    std::string card = l.Command("get_cardobj " + key + ";");
    std::string head = "block 43:" + Named(v.name.c_str(), (UINT32)v.number);
    ASSERT_EQ(card.substr(0, head.size()), head);
    std::string body = card.substr(head.size());
    INT32 objectNumber = 0;
    memcpy(&objectNumber, body.data(), 4);
    EXPECT_EQ(objectNumber, 1001);
    EXPECT_NE(body.find("Заречный, ул. Лесная, 2"), std::string::npos);
    EXPECT_NE(body.find("Петров П.П."), std::string::npos);
    // The tail: a whole device record with the input names, then the picture name.
    std::string pictureName = "plan_" + std::to_string(v.number) + ".jpg";
    ASSERT_GT(body.size(), pictureName.size() + 1);
    EXPECT_EQ(body.substr(body.size() - pictureName.size() - 1), pictureName + '\0');
    EXPECT_NE(body.find("Зажигание"), std::string::npos);

    std::string picture = l.Command("get_imgobj " + key + ";");
    std::string pictureHead = "block 51:" + Named(v.name.c_str(), (UINT32)v.number) + pictureName + '\0' + '\0';
    ASSERT_EQ(picture.substr(0, pictureHead.size()), pictureHead);
    UINT32 size = 0;
    memcpy(&size, picture.data() + pictureHead.size(), 4);
    ASSERT_GT(size, 100u);
    ASSERT_EQ(picture.size(), pictureHead.size() + 4 + size);
    EXPECT_EQ(picture.substr(pictureHead.size() + 4, 2), "\xFF\xD8");   // a JPEG file

    // A device without a card: the name alone; and without a picture, size 0.
    EXPECT_EQ(l.Command("get_cardobj van_7;"), "block 43:" + Named("van", 7));
    EXPECT_EQ(l.Command("get_imgobj van_7;"), "block 51:" + Named("van", 7) + std::string(2, '\0') + U32(0));
    EXPECT_EQ(l.Command("get_cardobj van;"), "err");
}

TEST(SimCards, WritesNeedTheRightToEditCards)
{
    struct Row {
        const char* user;
        const char* password;
        bool allowed;
    };
    const Row rows[] = {{"viewer", "v", false}, {"editor", "e", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.user);
        CardLink l;
        l.cards.SetCard("bus", 12, U32(5) + "old", std::string(), "old.jpg");
        l.cards.SetPicture("bus", 12, "old.jpg", "old bytes");
        ASSERT_TRUE(l.LogIn(r.user, r.password));
        std::string refusal = "send_msg Нет прав: изменение карточки объекта";
        std::string write = Named("bus", 12) + U32(9) + "new";
        std::string picture = Named("bus", 12) + "C:\\maps\\yard.jpg" + '\0' + '\0' + U32(3) + "abc";
        if (!r.allowed) {
            EXPECT_EQ(l.Ask(44, write), refusal);
            EXPECT_EQ(l.Ask(50, picture), refusal);
            EXPECT_EQ(l.cards.Body("bus", 12), U32(5) + "old");
            EXPECT_EQ(l.cards.PictureBytes("bus", 12), "old bytes");
            continue;
        }
        l.Put(44, write);
        EXPECT_EQ(l.cards.Body("bus", 12), U32(9) + "new");
        l.Put(50, picture);
        EXPECT_EQ(l.cards.PictureName("bus", 12), "yard.jpg");
        EXPECT_EQ(l.Command("get_imgobj bus_12;"), "block 51:" + Named("bus", 12) + "yard.jpg" + '\0' + '\0' + U32(3) + "abc");
        // A record of size 0 deletes the picture and the card's picture name.
        l.Put(50, Named("bus", 12) + '\0' + '\0' + U32(0));
        EXPECT_EQ(l.cards.PictureName("bus", 12), "");
        EXPECT_EQ(l.cards.PictureBytes("bus", 12), "");
        // A picture record whose size runs past its bytes is refused.
        EXPECT_EQ(l.Ask(50, Named("bus", 12) + "x.jpg" + '\0' + '\0' + U32(99) + "abc"), "err");
    }
}
