// The fleet on the demo town: the streets come from the map set's street layer, and the vehicles
// stay on them as they drive.
#include <gtest/gtest.h>

#include <math.h>

#include "DemoLogin.h"
#include "Fleet.h"
#include "FleetStreets.h"
#include "secretstore.h"
#include "support.h"

#ifndef TOLVA_DEMO_MAP
#error TOLVA_DEMO_MAP names the map file of the demo town
#endif

namespace {

// Turns the Unix path into one for Wine's Z: drive, so "/maps/town.kmp" becomes
// "Z:\maps\town.kmp".
std::string DemoMap()
{
    std::string s = std::string("Z:") + TOLVA_DEMO_MAP;
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return s;
}

// Distance in metres from a point to the nearest street.
double ToStreets(const std::vector<FleetRoad>& roads, double lat, double lon)
{
    double best = 1e9;
    // Treats the surroundings as flat, with degrees turned into metres. A degree of longitude
    // shrinks with the cosine of the latitude, to about 62 km at 56 degrees.
    const double ky = 111200.0, kx = 111200.0 * cos(lat * 3.14159265358979 / 180.0);
    for (const FleetRoad& r : roads)
        for (size_t k = 1; k < r.size(); ++k) {
            double ax = r[k - 1].lon * kx, ay = r[k - 1].lat * ky, bx = r[k].lon * kx, by = r[k].lat * ky;
            double px = lon * kx, py = lat * ky;
            double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
            double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
            // Clamping keeps the nearest point on the segment. For a segment from 0 to 10 and a
            // point at 14 on the same line, t is 1.4, becomes 1, and the distance is 4. A segment
            // of zero length uses t = 0, which avoids a division by zero.
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            double ex = ax + t * dx - px, ey = ay + t * dy - py;
            best = std::min(best, sqrt(ex * ex + ey * ey));
        }
    return best;
}

}  // namespace

TEST(FleetStreets, TheStreetLayerOfTheDemoTownIsRead)
{
    std::vector<FleetRoad> roads;
    std::string why;
    ASSERT_TRUE(LoadFleetStreets(DemoMap().c_str(), &roads, &why)) << why;
    // The bounds below would hold trivially for an empty list, so the number of roads is checked
    // first.
    EXPECT_GE(roads.size(), 5u);
    for (const FleetRoad& r : roads)
        for (const FleetLatLon& p : r) {
            EXPECT_GT(p.lat, 55.99);
            EXPECT_LT(p.lat, 56.03);
            EXPECT_GT(p.lon, 36.99);
            EXPECT_LT(p.lon, 37.05);
        }
    // The reason is still empty after the successful load above, so the check that follows proves
    // the failed load filled it.
    EXPECT_FALSE(LoadFleetStreets("Z:\\no\\such\\town.kmp", &roads, &why));
    EXPECT_FALSE(why.empty());
}

TEST(FleetStreets, VehiclesDriveAlongTheStreets)
{
    FleetSettings fs;
    fs.vehicles = 40;
    std::string why;
    // The fleet gets the same roads that the distances are measured against, so they have to be
    // loaded before it is constructed.
    ASSERT_TRUE(LoadFleetStreets(DemoMap().c_str(), &fs.roads, &why)) << why;
    SimFleet fleet(fs);
    std::vector<FleetPoint> start;
    for (unsigned i = 0; i < fleet.Count(); ++i)
        start.push_back(fleet.Vehicle(i).last);
    for (int step = 0; step < 30; ++step) {
        fleet.Step(10);
        for (unsigned i = 0; i < fleet.Count(); ++i) {
            FleetPoint p = fleet.Vehicle(i).last;
            // Checked after every step, so a vehicle that leaves the streets and returns is caught
            // too. The limit is in metres.
            ASSERT_LT(ToStreets(fs.roads, p.lat, p.lon), 3.0) << "vehicle " << i << " step " << step;
        }
    }
    int moved = 0;
    // Each comparison adds 1 for a vehicle whose latitude or longitude differs from its start, so
    // the sum equals the count only if none stands where it began.
    for (unsigned i = 0; i < fleet.Count(); ++i)
        moved += fleet.Vehicle(i).last.lat != start[i].lat || fleet.Vehicle(i).last.lon != start[i].lon;
    EXPECT_EQ(moved, (int)fleet.Count());
}

TEST(DemoLogin, TheProgramsLoginIsStoredWithThePasswordProtected)
{
    tolvatest::ProgramFolder folder;
    std::string ini = folder / "Tolvaran.ini";
    // The user name begins with the password but goes on, so the later search for "demo" followed
    // by a carriage return does not match the user's own line.
    ASSERT_TRUE(StoreProgramLogin(ini.c_str(), "127.0.0.1", 17555, "demoacc", "demo"));
    char text[64];
    GetPrivateProfileStringA("ServerNet", "adr", "", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(GetPrivateProfileIntA("ServerNet", "port", 0, ini.c_str()), 17555u);
    GetPrivateProfileStringA("ServerNet", "Пользователь", "", text, sizeof text, ini.c_str());
    EXPECT_STREQ(text, "demoacc");
    // Nowhere in the clear.
    EXPECT_EQ(folder.Read("Tolvaran.ini").find("demo\r"), std::string::npos);
    char pass[20];
    // The scrambled form is accepted as well, because storing falls back to it without data
    // protection; the password text is compared only for the protected form.
    SecretForm form = ReadSecretStruct(ini.c_str(), "ServerNet", "pass", pass, sizeof pass);
    if (form == kSecretProtected)
        EXPECT_STREQ(pass, "demo");
    else
        EXPECT_EQ(form, kSecretScrambled);
}
