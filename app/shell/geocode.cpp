/*
 * Answers two lookups from the object layers of the loaded maps: the address text around a
 * geographic point, and the coordinates of objects whose name fits a query. For an address, the
 * point becomes a grid position and growing squares around it are searched, one object kind after
 * another, with the parts found joined into one text. For a query, words are matched first against
 * a map's dictionary and then against the full object name, and the centre of the object's
 * rectangle becomes the result.
 */
#include "geocode.h"

#include <string.h>

#include <initializer_list>

#include "hostlogic.h"
#include "mapbase.h"

namespace {

const int kTextRoom = 256;  // 255 characters and the terminator

// The four passes of the address search, in order.
const int kPassKinds[4] = {200, 300, 100, 150};
// Indexes into kPassKinds, not kinds: pass 0 looks for kind 200 and pass 2 for kind 100.
const int kBuildingPass = 0;
const int kDistrictPass = 2;

int ClampGrid(long v, float limit)
{
    // The cap of 65535 matches the 16 bits a packed coordinate has. With a limit of 1000.7, 1200
    // becomes 1000 and -3 becomes 0.
    long top = limit >= 65535.0f ? 65535 : (long)limit;
    if (top < 0)
        top = 0;
    return (int)(v < 0 ? 0 : v > top ? top : v);
}

void Append(char* to, const char* text, const char* separator)
{
    // A separator is put only behind existing text. Both strncat calls allow for the text already
    // there, so the result stops at 255 characters.
    size_t n = strlen(to);
    if (n && separator) {
        strncat(to, separator, kTextRoom - 1 - strlen(to));
    }
    strncat(to, text, kTextRoom - 1 - strlen(to));
}

}  // namespace

void AddressSearchSquare(unsigned x, unsigned y, int half, float gridWidth, float gridHeight, uint32_t* c1,
                         uint32_t* c2)
{
    // The square of the radius is cut at the map's edges: 16-bit arithmetic would wrap a corner
    // past an edge round to the far side and turn the square inside out.
    *c1 = PackPoint(ClampGrid((long)x - half, gridWidth), ClampGrid((long)y - half, gridHeight));
    *c2 = PackPoint(ClampGrid((long)x + half, gridWidth), ClampGrid((long)y + half, gridHeight));
}

bool FindAddressNear(MultiMegaMap& maps, char* text, float latitude, float longitude)
{
    if (!text)
        return false;
    MegaMap* map = maps.FindMapInPoint(latitude, longitude);
    MapLayers* layers = map ? map->GetMapLayers(0) : nullptr;
    if (!layers)
        return false;
    uint32_t point = 0;
    if (map->GeoInMapPoint(&point, latitude, longitude) != 0)
        return false;
    const unsigned x = PointX(point), y = PointY(point);
    const float unit = layers->Proj.kmPerUnit;
    // Written this way the test also stops NaN, before unit divides the radius.
    if (!(unit > 0))
        return false;
    // Steps of at least two grid units make the square grow each round: with unit 0.1, the radii
    // 0.01, 0.21 and 0.41 give half widths 0, 2 and 4.
    const float step = unit > 0.05f ? 2 * unit : 0.05f;

    char address[kTextRoom] = "", spare[kTextRoom] = "";
    bool done[4] = {false, false, false, false};
    for (int pass = 0; pass < 4; ++pass) {
        if (done[pass])
            continue;
        for (float r = 0.01f; r < 2.51f && !done[pass]; r += step) {
            int half = (int)(r / unit);
            uint32_t c1, c2;
            AddressSearchSquare(x, y, half, layers->Info.width, layers->Info.height, &c1, &c2);
            ObjRef hits[2];
            // Room of hits on the way in, number found on the way out, so it is set again for each
            // square.
            uint16_t count = 2;
            layers->FindObjectsInRect(c1, c2, kPassKinds[pass], hits, &count);
            for (uint16_t h = 0; h < count && !done[pass]; ++h) {
                for (int code : {kInfoName2, kInfoName1}) {
                    if (code == kInfoName1 && spare[0])
                        continue;
                    uint16_t words[255];
                    uint32_t len = 255;
                    if (!layers->GetObjectInfo(hits[h].lay, hits[h].obj, (uint16_t)code, words, &len, 0) || !len)
                        continue;
                    char found[kTextRoom] = "";
                    layers->WordsToText(found, sizeof found, words, len);
                    if (!found[0])
                        continue;
                    if (pass == kDistrictPass)
                        TrimDistrictText(found);
                    // Text that is empty after trimming, or already part of the address, adds
                    // nothing but still ends the pass.
                    bool contained = !found[0] || strstr(address, found) != nullptr;
                    if (!contained) {
                        // The first kInfoName1 text is kept as a fallback and leaves the pass
                        // open, so wider squares can still give a kInfoName2 text.
                        if (code == kInfoName1) {
                            lstrcpynA(spare, found, sizeof spare);
                            continue;
                        }
                        Append(address, found, ", ");
                    }
                    done[pass] = true;
                    // A building with a kInfoName2 text is a full answer: the other passes are
                    // skipped.
                    if (pass == kBuildingPass && code == kInfoName2)
                        done[0] = done[1] = done[2] = done[3] = true;
                    break;
                }
            }
        }
    }
    if (!address[0])
        lstrcpynA(address, spare, sizeof address);
    // The caller's buffer holds its text and 255 more characters.
    strncat(text, address, 255);
    // True even when nothing was found; the text then stays as it was.
    return true;
}

bool FindObjectsByName(MultiMegaMap& maps, char** texts, float* lats, float* lons, int max, const char* query,
                       unsigned short house, const char* suffix)
{
    if (!texts || !lats || !lons || max <= 0 || !query)
        return false;
    char words[10][50];
    int nwords = SplitQueryWords(query, words);
    int stored = 0;
    for (unsigned long m = 0; m < maps.GetCount(); ++m) {
        MegaMap* map = maps.GetMap(m);
        MapLayers* layers = map ? map->GetMapLayers(0) : nullptr;
        if (!layers)
            continue;
        Slovary& dict = layers->Sl;
        for (int w = 0; w < nwords; ++w) {
            for (uint32_t e = 0; e < dict.KolSlov; ++e) {
                const _Slov& entry = dict.Slov[e];
                if (!entry.text || !FindNoCase(entry.text, words[w]))
                    continue;
                for (uint16_t k = 0; k < entry.count; ++k) {
                    uint16_t lay = entry.namlay[k], obj = entry.namobj[k];
                    char name[kTextRoom];
                    if (!layers->GetObjectText(name, sizeof name, lay, obj, kInfoName2, 0) || !name[0])
                        continue;
                    // Word w already matched in the dictionary entry; the others have to occur in
                    // the full name.
                    bool all = true;
                    for (int o = 0; o < nwords && all; ++o)
                        all = o == w || FindNoCase(name, words[o]) != nullptr;
                    if (!all || !TextHasHouse(name, house, suffix))
                        continue;
                    _MapObj* object = layers->GetObject(lay, obj);
                    if (!object || !object->Re)
                        continue;
                    const _SRECT& re = *object->Re;
                    int cx = re.x0 + (re.x1 - re.x0) / 2, cy = re.y0 + (re.y1 - re.y0) / 2;
                    float geo[2];
                    if (!map->MapPointInGeo(geo, PackPoint(cx & 0xFFFF, cy & 0xFFFF)))
                        continue;
                    // An object can be reached through several words, so a result with the same
                    // centre is stored once.
                    bool seen = false;
                    for (int s = 0; s < stored && !seen; ++s)
                        seen = lats[s] == geo[0] && lons[s] == geo[1];
                    if (seen)
                        continue;
                    lats[stored] = geo[0];
                    lons[stored] = geo[1];
                    if (texts[stored])
                        lstrcpynA(texts[stored], name, kTextRoom);
                    if (++stored >= max)
                        return true;
                }
            }
        }
    }
    return stored > 0;
}
