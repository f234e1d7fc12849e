// The real main program with the host probe and two analysis map windows (the demo town and the
// test's own small town with house numbers): the callbacks and messages that work on maps.
#include <gtest/gtest.h>

#include "probe_run.h"

using tolvatest::ExpectScenario;

namespace {

void Maps(const char* scenario, DWORD ms = 90000) { ExpectScenario(true, scenario, ms); }

}  // namespace

// The map window draws and hands PPreDrawMap its view (later scenarios use that view).
TEST(HostMaps, MapWindowDraws) { Maps("mapready"); }
TEST(HostMaps, Distance) { Maps("distance"); }
TEST(HostMaps, ScreenAndGeoRoundTrip) { Maps("screengeo"); }
// XFindAdress, also at the map's south-west corner, where the search area must stop at the edge.
TEST(HostMaps, FindAdress) { Maps("findadress"); }
TEST(HostMaps, FindGetKoor) { Maps("findkoor"); }
TEST(HostMaps, SearchInMaps208) { Maps("msg208"); }
TEST(HostMaps, FindAdress904) { Maps("msg904"); }
TEST(HostMaps, MapCursor255) { Maps("msg255"); }
// 950 first, then PSetClickMap when nobody consumed the event.
TEST(HostMaps, MouseOnTheMap) { Maps("click"); }
TEST(HostMaps, CenterMaps) { Maps("center"); }
TEST(HostMaps, RedrawMaps900) { Maps("msg900"); }
TEST(HostMaps, ReplayTicks) { Maps("replay"); }
