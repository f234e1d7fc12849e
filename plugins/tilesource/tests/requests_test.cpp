// The request throttle of the tile window and the server link's request texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TCPmap.h"
#include "TileRequests.h"

namespace {

struct Sends {
    std::vector<std::string> sent;
    bool answer = true;
    TileSender Sender()
    {
        return [this](long s, long c, long r, bool f) {
            sent.push_back(std::to_string(s) + "/" + std::to_string(c) + "/" + std::to_string(r) + (f ? " rd" : ""));
            return answer;
        };
    }
};

}  // namespace

TEST(TileRequests, PendingTilesAreNotAskedForAgainUntilTheyExpire)
{
    TileRequests q;
    Sends s;
    EXPECT_TRUE(q.Request(5, 1, 2, 1, 0, false, 1000, 18, s.Sender()));
    EXPECT_FALSE(q.Request(5, 1, 2, 1, 0, false, 5000, 18, s.Sender())) << "still pending";
    EXPECT_TRUE(q.Request(5, 1, 2, 2, 0, false, 5000, 18, s.Sender())) << "another provider is another tile";
    EXPECT_TRUE(q.Request(5, 1, 2, 1, 0, true, 6000, 18, s.Sender())) << "forced";
    EXPECT_TRUE(q.Request(5, 1, 2, 1, 0, false, 16001, 18, s.Sender())) << "expired after 10 s";
    EXPECT_EQ(s.sent, (std::vector<std::string>{"5/1/2", "5/1/2", "5/1/2 rd", "5/1/2"}));
    EXPECT_EQ(q.Count(), 1u) << "the expired ones went";
}

TEST(TileRequests, AtMostTwiceTheTilesOfTheViewWait)
{
    TileRequests q;
    Sends s;
    for (long c = 0; c < 10; ++c)
        EXPECT_TRUE(q.Request(8, c, 0, 1, 0, false, 100, 3, s.Sender()));
    EXPECT_EQ(s.sent.size(), 5u) << "fewer than 2 x 3 pending, the new one included";
    EXPECT_EQ(q.Count(), 5u);
    EXPECT_EQ(q.FailTime(), 0u) << "the limit alone records no failure";
}

TEST(TileRequests, AFailedSendPausesEveryRequestForFiveSeconds)
{
    TileRequests q;
    Sends s;
    s.answer = false;
    EXPECT_TRUE(q.Request(8, 0, 0, 1, 0, false, 1000, 10, s.Sender()));
    EXPECT_EQ(q.FailTime(), 1000u);
    EXPECT_EQ(q.Count(), 0u);
    s.answer = true;
    q.Request(8, 1, 0, 1, 0, false, 3000, 10, s.Sender());
    q.Request(8, 2, 0, 1, 0, false, 6000, 10, s.Sender());
    EXPECT_EQ(s.sent.size(), 1u) << "nothing within 5 s of the failure";
    EXPECT_FALSE(q.ShowStatus(12000)) << "a failure older than 10 s hides the status text";
    q.Request(8, 3, 0, 1, 0, false, 6001, 10, s.Sender());
    EXPECT_EQ(s.sent.size(), 2u);
    EXPECT_EQ(q.FailTime(), 0u);
    EXPECT_TRUE(q.ShowStatus(12000));
}

// A tile is taken only as the answer to a pending request of the same provider and view.
TEST(TileRequests, ArrivalsMatchTheirOwnProviderAndView)
{
    TileRequests q;
    Sends s;
    q.Request(9, 4, 5, 2, 1, false, 10, 4, s.Sender());
    EXPECT_FALSE(q.TakeArrival(9, 4, 6, 2, 1, 20)) << "not asked for";
    EXPECT_TRUE(q.TakeArrival(9, 4, 5, 2, 1, 20));
    EXPECT_FALSE(q.TakeArrival(9, 4, 5, 2, 1, 20)) << "taken once";

    // The provider changes while a tile is on its way, and the new one asks for the same
    // address: the first tile to come answers the old request and is not taken; the second is.
    q.Request(9, 7, 7, 2, 1, false, 30, 4, s.Sender());
    q.Clear();
    q.Request(9, 7, 7, 5, 0, false, 40, 4, s.Sender());
    EXPECT_FALSE(q.TakeArrival(9, 7, 7, 5, 0, 50)) << "the late tile of provider 2";
    EXPECT_TRUE(q.TakeArrival(9, 7, 7, 5, 0, 60));
    EXPECT_EQ(q.Count(), 0u);
}

TEST(TCPmap, RequestTexts)
{
    char text[TCPMAP_REQUEST_MAX];
    int n = TCPmap::FormatRequest(text, 11, 1234, 56789, 1, 0, false);
    EXPECT_STREQ(text, "gmi ms 11 nx 1234 ny 56789 tm 1 tv 0;");
    EXPECT_EQ(n, (int)strlen(text));
    TCPmap::FormatRequest(text, 0, 131071, 0, 6, 2, true);
    EXPECT_STREQ(text, "gmi ms 0 nx 131071 ny 0 tm 6 tv 2 rd;");
}
