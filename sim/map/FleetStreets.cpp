/*
 * Loads a map set, chooses its line layers and converts each line object into one road in degrees.
 * The roads are cleared first, so a failed load leaves none from an earlier call.
 */
#include "FleetStreets.h"

#include "maplayers.h"
#include "megamap.h"

namespace {

bool IsLineLayer(const _Lay& l) { return l.Type == kTypeLine || l.Type == kTypeLine2; }

}  // namespace

bool LoadFleetStreets(const char* kmpPath, std::vector<FleetRoad>* roads, std::string* why)
{
    roads->clear();
    MegaMap map;
    int r = kmpPath ? map.LoadMap(kmpPath, 0) : -1;
    MapLayers* set = map.GetMapLayers(0);
    if (r != 0 || !set) {
        *why = std::string("cannot load the map set ") + (kmpPath ? kmpPath : "(none)");
        return false;
    }
    bool streets = false;
    // The choice is made for the whole set before reading: a single street layer is enough to
    // leave out the line layers of other kinds.
    for (uint32_t i = 0; i < set->KolLayer; ++i)
        streets = streets || (IsLineLayer(set->Layer[i]) && set->Layer[i].Kind == FLEET_STREET_KIND);
    for (uint32_t i = 0; i < set->KolLayer; ++i) {
        const _Lay& l = set->Layer[i];
        if (!IsLineLayer(l) || (streets && l.Kind != FLEET_STREET_KIND))
            continue;
        for (uint32_t o = 0; o < l.KolMapObj; ++o) {
            const _MapObj& obj = l.MapObj[o];
            if (!obj.Po || obj.KolPo < 2)
                continue;
            FleetRoad road;
            for (uint32_t k = 0; k < obj.KolPo; ++k) {
                float lat = 0, lon = 0;
                // A point that does not convert is skipped and its neighbours are joined; an
                // object left with one point gives no road.
                if (map.MapInGeo((float)obj.Po[k].x, (float)obj.Po[k].y, &lat, &lon))
                    road.push_back(FleetLatLon{lat, lon});
            }
            if (road.size() >= 2)
                roads->push_back(road);
        }
    }
    if (roads->empty()) {
        *why = std::string("the map set has no streets: ") + kmpPath;
        return false;
    }
    return true;
}
