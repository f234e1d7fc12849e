// The map search bar's work for one keystroke on a town of 33,000 named objects: the dictionary
// words starting with the typed text (mode 0), then the objects holding each word and the typed
// text (mode 1, one query per word, up to the list's 150 entries), as the bar asks them. Beside
// it, one plain scan that reads every object's name and looks for the typed text in it.
// Goal: no slower than the scan, and within one frame (16 ms) at three letters.
//   placefind_bench [--small]   (--small: 3,300 objects, best of three)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "kmpwriter.h"
#include "maplayers.h"
#include "multimegamap.h"

namespace {

const int kListCap = 150;

// The texts of an answer: one after another, each with its zero byte, ended by an empty text.
std::vector<std::string> Texts(const char* list)
{
    std::vector<std::string> out;
    for (const char* p = list; p && *p; p += strlen(p) + 1)
        out.push_back(p);
    return out;
}

// A town of `objects` houses: street kinds, names made of a stem and an ending, house numbers.
bool WriteTown(const std::string& path, unsigned objects)
{
    static const char* kinds[] = {"улица", "проспект", "переулок", "бульвар"};
    static const char* stems[] = {"Зареч", "Лесн", "Садов", "Полев", "Речн", "Сосн", "Берез", "Горн",
                                  "Лугов", "Мирн", "Зарайск", "Солнечн", "Парков", "Кленов", "Озерн"};
    static const char* ends[] = {"ая", "ый", "ое"};
    static const char* districts[] = {"Северный", "Южный", "Центральный", "Заречье"};
    KmpWriter w;
    w.width = 65535;
    w.height = 65535;
    w.lat1 = 55.55;
    w.lon1 = 37.35;
    w.lat2 = 55.95;
    w.lon2 = 37.85;
    w.title = "town";
    int houses = w.AddLayer(200, 13, 0, 255, 1, 1024);
    bench::Random rnd(3300);
    char name[96];
    for (unsigned o = 0; o < objects; ++o) {
        unsigned x = rnd.Next() % 65000, y = rnd.Next() % 65000;
        int oi = w.AddObject(houses, {MakeSPoint(x, y), MakeSPoint(x + 40, y), MakeSPoint(x + 40, y + 40),
                                      MakeSPoint(x, y + 40)});
        unsigned street = o % 180;
        snprintf(name, sizeof name, "%s %s%s", kinds[street % 4], stems[street % 15], ends[street / 60]);
        std::string number = std::to_string(o / 180 + 1);
        w.AddName(houses, oi, kInfoLabel, number.c_str());
        w.AddName(houses, oi, kInfoName2, districts[o % 4]);
        w.AddName(houses, oi, kInfoName1, name);
        w.AddName(houses, oi, kInfoName0, number.c_str());
    }
    return w.Save(path.c_str());
}

// The bar's queries for the typed text; the number of list texts it gets.
int Keystroke(MultiMegaMap& maps, const char* typed)
{
    float lat = 0, lon = 0;
    std::vector<std::string> words = Texts(maps.FindAdrInMap(typed, kFindAdrWords, &lat, &lon));
    if (words.size() == 1)
        return (int)Texts(maps.FindAdrInMap(typed, kFindAdrObjects, &lat, &lon)).size();
    int taken = 0;
    for (size_t i = 0; i < words.size() && taken < kListCap; ++i) {
        std::string q = words[i] + " " + typed;
        int n = (int)Texts(maps.FindAdrInMap(q.c_str(), kFindAdrObjects, &lat, &lon)).size();
        taken += n < kListCap - taken ? n : kListCap - taken;
    }
    return taken;
}

// Every object's name (its three parts) read and searched for the typed text; the number of
// objects that hold it.
int PlainScan(const MapLayers& m, const char* typed)
{
    static const uint16_t parts[] = {kInfoName2, kInfoName1, kInfoName0};
    int found = 0;
    char text[256];
    for (uint32_t l = 0; l < m.KolLayer; ++l)
        for (uint32_t o = 0; o < m.Layer[l].KolMapObj; ++o) {
            bool holds = false;
            for (uint16_t code : parts)
                if (m.GetObjectText(text, sizeof text, (uint16_t)l, (uint16_t)o, code, 0) && strstr(text, typed))
                    holds = true;
            found += holds;
        }
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool small = bench::Small(argc, argv);
    const unsigned objects = small ? 3300 : 33000;
    const int runs = small ? 3 : 9;

    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    std::string path = std::string(tmp) + "placefind_bench.kmp";
    if (!WriteTown(path, objects)) {
        printf("cannot write %s\n", path.c_str());
        return 1;
    }
    MultiMegaMap maps(16);
    MegaMap* town = maps.Load(path.c_str());
    DeleteFileA(path.c_str());
    if (!town || !town->MapLayer) {
        printf("the town did not load\n");
        return 1;
    }

    const char* typed[] = {"Зар", "Зареч", "Сад"};
    bool ok = true;
    for (const char* t : typed) {
        // The two take turns so that a change of the machine's load weighs on both alike.
        int listed = 0, held = 0;
        double keystroke = 1e9, scan = 1e9;
        for (int r = 0; r < runs; ++r) {
            double k = bench::Time([&] { listed = Keystroke(maps, t); });
            double s = bench::Time([&] { held = PlainScan(*town->MapLayer, t); });
            keystroke = k < keystroke ? k : keystroke;
            scan = s < scan ? s : scan;
        }
        printf("%u objects, typed %u letters: %d list texts, %d names hold them\n", objects, (unsigned)strlen(t),
               listed, held);
        printf("  keystroke %.2f ms, plain scan %.2f ms, ratio %.2f (goal at most 1; at three letters within 16 ms)\n",
               keystroke * 1000, scan * 1000, bench::Ratio(keystroke, scan));
        ok = ok && listed > 0 && held > 0;
    }
    return ok ? 0 : 1;
}
