// maketown: generates the demo town "Заречный" and its style file.
//   maketown <folder>      writes <folder>\town.kmp, <folder>\0001.res and the street names
//                          <folder>\labels.txt
//
// A town of about 20,000 inhabitants on 3 x 3 km: four districts, a river with an embankment on
// each bank, a park, a forest, a cemetery, an industrial zone, a street grid of main streets and
// a few hundred named side streets, and some six thousand buildings numbered along their
// streets (odd numbers on the left of a street's direction, even on the right). The same seed
// gives the same town: the files are committed beside this tool.
//
// Texts here are compiled into code page 1251, as the map set stores them.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kmpwriter.h"
#include "maplayers.h"
#include "resfilewriter.h"

namespace {

// A small deterministic generator: the town must not change with the C library.
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed) {}
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int Range(int lo, int hi) { return lo + (int)(Next() % (uint32_t)(hi - lo + 1)); }
};

uint32_t Rgb(int r, int g, int b) { return (uint32_t)(r | (g << 8) | (b << 16)); }  // COLORREF
uint32_t Quad(int r, int g, int b) { return (uint32_t)((r << 16) | (g << 8) | b); }  // RGBQUAD

struct Rect {
    int x0, y0, x1, y1;
    bool Meets(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool Holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

const int kGrid = 10000;
const char kTown[] = "Заречный";

// Where nothing is built and no side street runs.
const Rect kRiver = {0, 2230, kGrid, 2770};
const Rect kPark = {6000, 6000, 8000, 8000};
const Rect kForest = {250, 250, 2600, 1500};
const Rect kCemetery = {2800, 450, 3700, 1350};
const Rect kIndustry = {6400, 300, 9700, 1900};
// The building at улица Мира 10 stands where the map windows' tests look for it.
const Rect kMira10 = {4100, 5300, 4700, 5900};

// The style file's patterns, by number.
enum {
    kPatPark, kPatForest, kPatWater, kPatIndustry, kPatNorth, kPatCentre, kPatSouth, kPatRiverside,
    kPatCemetery, kPatSquare, kPatCount
};

ResPattern Dots(int size, uint32_t ground, uint32_t dot, int step, int bits) {
    ResPattern p = ResPattern::Filled(size, size, bits, {ground, dot}, 0);
    for (int y = 0; y < size; y += step)
        for (int x = (y / step) % 2 ? step / 2 : 0; x < size; x += step) p.At(x, y) = 1;
    return p;
}

void WriteStyleFile(ResFileWriter* res) {
    Rng r(7);
    // Park: grass with small round tree crowns (8 bits).
    {
        ResPattern p = ResPattern::Filled(16, 16, 8, {Quad(190, 228, 170), Quad(120, 185, 100), Quad(80, 150, 70)}, 0);
        const int cx[3] = {3, 11, 7}, cy[3] = {3, 6, 12};
        for (int t = 0; t < 3; ++t)
            for (int y = -2; y <= 2; ++y)
                for (int x = -2; x <= 2; ++x)
                    if (x * x + y * y <= 4) p.At((cx[t] + x + 16) % 16, (cy[t] + y + 16) % 16) = x * x + y * y <= 1 ? 2 : 1;
        res->Add(p);
    }
    // Forest: dense dark crowns (8 bits, biSizeImage left 0 as older tools wrote it).
    {
        ResPattern p = ResPattern::Filled(16, 16, 8, {Quad(150, 200, 140), Quad(90, 150, 85), Quad(60, 115, 60)}, 0);
        for (int i = 0; i < 40; ++i) p.At(r.Range(0, 15), r.Range(0, 15)) = (uint32_t)r.Range(1, 2);
        for (int y = 0; y < 16; y += 4)
            for (int x = (y / 4) % 2 * 2; x < 16; x += 4) p.At(x, y) = 2;
        p.writeSizeImage = false;
        res->Add(p);
    }
    // Water: light blue with wave lines (4 bits).
    {
        ResPattern p = ResPattern::Filled(16, 8, 4, {Quad(160, 200, 240), Quad(120, 170, 225)}, 0);
        for (int x = 0; x < 16; ++x) {
            int y = (int)std::lround(2 + 1.2 * std::sin(x * 3.14159265 / 8));
            p.At(x, y) = 1;
        }
        res->Add(p);
    }
    // Industry: grey diagonal hatching (1 bit).
    {
        ResPattern p = ResPattern::Filled(8, 8, 1, {Quad(222, 216, 222), Quad(170, 160, 170)}, 0);
        for (int i = 0; i < 8; ++i) p.At(i, 7 - i) = 1;
        res->Add(p);
    }
    // The four districts: the same light ground with their own faint dots (1 bit each).
    res->Add(Dots(8, Quad(244, 240, 232), Quad(226, 218, 204), 4, 1));
    res->Add(Dots(8, Quad(246, 238, 228), Quad(232, 214, 196), 4, 1));
    res->Add(Dots(8, Quad(240, 242, 234), Quad(218, 224, 206), 4, 1));
    res->Add(Dots(8, Quad(238, 240, 240), Quad(214, 222, 226), 4, 1));
    // Cemetery: small crosses on pale green (24 bits, no colour table).
    {
        ResPattern p = ResPattern::Filled(12, 12, 24, {}, Quad(206, 222, 200));
        for (int i = 2; i <= 8; ++i) p.At(5, i) = Quad(120, 130, 120);
        for (int i = 3; i <= 7; ++i) p.At(i, 4) = Quad(120, 130, 120);
        res->Add(p);
    }
    // Squares: paving stones (8 bits).
    {
        ResPattern p = ResPattern::Filled(8, 8, 8, {Quad(232, 226, 218), Quad(205, 198, 190)}, 0);
        for (int i = 0; i < 8; ++i) {
            p.At(i, 0) = 1;
            p.At(0, i) = 1;
            p.At(i, 4) = 1;
        }
        res->Add(p);
    }
}

// ---- Street names -----------------------------------------------------------------------------

const char* kPersons[] = {
    "Гагарина", "Пушкина", "Лермонтова", "Чехова", "Толстого", "Горького", "Кирова", "Чкалова",
    "Фрунзе", "Калинина", "Куйбышева", "Свердлова", "Маяковского", "Есенина", "Некрасова", "Гоголя",
    "Островского", "Тургенева", "Крылова", "Ломоносова", "Менделеева", "Попова", "Королёва",
    "Циолковского", "Жукова", "Кутузова", "Суворова", "Нахимова", "Матросова", "Гастелло",
    "Космонавтов", "Строителей", "Энтузиастов", "Металлургов", "Железнодорожников", "Мичурина",
    "Тимирязева", "Павлова", "Пирогова", "Герцена", "Белинского", "Добролюбова", "Радищева",
    "Грибоедова", "Шевченко", "Комарова", "Титова", "Терешковой", "Фурманова", "Чапаева", "Щорса",
    "Ватутина", "Гончарова", "Достоевского", "Короленко", "Карла Маркса", "Энгельса",
    "Луначарского", "Крупской", "Володарского", "Орджоникидзе", "Плеханова", "Баумана", "Шолохова",
    "Твардовского", "Блока", "Чайковского", "Глинки", "Репина", "Шишкина", "Левитана", "Сурикова",
};
struct Adjective {
    const char* fem;   // with "улица", before it
    const char* masc;  // with "переулок" and "проезд", before them
};
const Adjective kAdjectives[] = {
    {"Лесная", "Лесной"}, {"Школьная", "Школьный"}, {"Полевая", "Полевой"}, {"Луговая", "Луговой"},
    {"Зелёная", "Зелёный"}, {"Солнечная", "Солнечный"}, {"Цветочная", "Цветочный"},
    {"Молодёжная", "Молодёжный"}, {"Советская", "Советский"}, {"Заводская", "Заводской"},
    {"Вокзальная", "Вокзальный"}, {"Почтовая", "Почтовый"}, {"Береговая", "Береговой"},
    {"Озёрная", "Озёрный"}, {"Сосновая", "Сосновый"}, {"Берёзовая", "Берёзовый"}, {"Липовая", "Липовый"},
    {"Кленовая", "Кленовый"}, {"Рябиновая", "Рябиновый"}, {"Вишнёвая", "Вишнёвый"},
    {"Яблоневая", "Яблоневый"}, {"Каштановая", "Каштановый"}, {"Новая", "Новый"},
    {"Северная", "Северный"}, {"Южная", "Южный"}, {"Восточная", "Восточный"}, {"Западная", "Западный"},
    {"Первомайская", "Первомайский"}, {"Октябрьская", "Октябрьский"}, {"Пионерская", "Пионерский"},
    {"Комсомольская", "Комсомольский"}, {"Спортивная", "Спортивный"}, {"Парковая", "Парковый"},
    {"Светлая", "Светлый"}, {"Весенняя", "Весенний"}, {"Кооперативная", "Кооперативный"},
    {"Огородная", "Огородный"}, {"Рабочая", "Рабочий"}, {"Трудовая", "Трудовой"},
    {"Нагорная", "Нагорный"}, {"Ключевая", "Ключевой"}, {"Родниковая", "Родниковый"},
    {"Прудовая", "Прудовой"}, {"Мельничная", "Мельничный"}, {"Кирпичная", "Кирпичный"},
    {"Песчаная", "Песчаный"}, {"Степная", "Степной"}, {"Дачная", "Дачный"},
};

// Every side street gets a name of its own, drawn from a shuffled pool.
std::vector<std::string> NamePool(Rng& r) {
    std::vector<std::string> pool;
    for (const char* p : kPersons) {
        pool.push_back(std::string("улица ") + p);
        pool.push_back(std::string("переулок ") + p);
        pool.push_back(std::string("проезд ") + p);
    }
    for (const Adjective& a : kAdjectives) {
        pool.push_back(std::string(a.fem) + " улица");
        pool.push_back(std::string(a.masc) + " переулок");
    }
    for (size_t i = pool.size(); i > 1; --i) std::swap(pool[i - 1], pool[r.Next() % i]);
    return pool;
}

// ---- The town ---------------------------------------------------------------------------------

struct Street {
    std::string name;
    bool horizontal;
    int at;          // y of a horizontal street, x of a vertical one
    int from, to;    // its extent along its direction (west to east, south to north)
    bool main;
    std::vector<int> stops;  // where cross streets meet it (its vertices)
    int object = -1;
    int layer = -1;
};

struct House {
    int street;
    bool left;     // on the left of the street's direction: odd numbers
    int along;     // place along the street, for the numbering
    Rect rect;
    bool fixedTen; // улица Мира 10
};

bool Free(const Rect& r, const std::vector<Rect>& blocked) {
    for (const Rect& b : blocked)
        if (r.Meets(b)) return false;
    return r.x0 >= 50 && r.y0 >= 50 && r.x1 <= kGrid - 50 && r.y1 <= kGrid - 50;
}

std::vector<SPOINT> Box(const Rect& r) {
    return {MakeSPoint(r.x0, r.y0), MakeSPoint(r.x1, r.y0), MakeSPoint(r.x1, r.y1), MakeSPoint(r.x0, r.y1)};
}

// A house number never holds "10" on улица Мира but for the one at kMira10, so that searching for
// "Мира 10" finds that building alone.
bool NumberAllowed(const std::string& street, int n) {
    if (street != "улица Мира") return true;
    return std::to_string(n).find("10") == std::string::npos;
}

class Town {
public:
    KmpWriter w;
    int districts[4], green, water, industry, buildings, sideStreets, mainStreets, points;

    Town() : rng_(20261217) {}

    bool Build() {
        w.width = w.height = (float)kGrid;
        w.lat1 = 56.0;
        w.lon1 = 37.0;
        w.lat2 = 56.027;
        w.lon2 = 37.048;
        w.title = kTown;
        w.flag = 1;
        MakeLayers();
        AreasAndWater();
        PlanStreets();
        PlaceHouses();
        WriteStreets();
        WriteHouses();
        PointsOfInterest();
        return true;
    }

private:
    Rng rng_;
    std::vector<Street> streets_;
    std::vector<House> houses_;
    std::vector<Rect> blocked_;

    void MakeLayers() {
        // Drawn in this order, the first lowest.
        for (int d = 0; d < 4; ++d) districts[d] = w.AddLayer(100, kTypeArea, 0, 255, 1, 1);
        green = w.AddLayer(110, kTypeArea, 0, 255, 1, 16);
        water = w.AddLayer(120, kTypeArea, 0, 255, 1, 16);
        industry = w.AddLayer(130, kTypeArea, 0, 255, 1, 16);
        buildings = w.AddLayer(200, kTypeArea, 0, 80, 1, 1024);
        sideStreets = w.AddLayer(300, kTypeLine, 0, 120, 1, 256);
        mainStreets = w.AddLayer(300, kTypeLine, 0, 255, 1, 64);
        points = w.AddLayer(500, kTypePoint, 0, 30, 1, 64);

        KmpStyleRange s;
        // Districts, a layer each for its own pattern; their names only on the whole town.
        for (int d = 0; d < 4; ++d) {
            s = KmpStyleRange();
            s.maxLevel = 255, s.minLevel = 121, s.pattern = kPatNorth + d, s.penStyle = 2, s.penWidth = 1;
            s.penColour = Rgb(190, 170, 150), s.font = true, s.fontHeight = 18, s.fontWeight = 700;
            s.textColour = Rgb(150, 120, 100);
            w.AddStyle(districts[d], s);
            s.minLevel = 0, s.maxLevel = 120, s.font = false, s.penStyle = 5;
            w.AddStyle(districts[d], s);
        }
        // Green areas and water: patterns, names from the district level on.
        s = KmpStyleRange();
        s.maxLevel = 60, s.minLevel = 0, s.pattern = kPatPark, s.penStyle = 0, s.penWidth = 1;
        s.penColour = Rgb(110, 170, 95), s.font = true, s.fontHeight = 13, s.fontItalic = true;
        s.textColour = Rgb(40, 100, 40);
        w.AddStyle(green, s);
        s.maxLevel = 255, s.minLevel = 61, s.font = false;
        w.AddStyle(green, s);
        s = KmpStyleRange();
        s.maxLevel = 60, s.minLevel = 0, s.pattern = kPatWater, s.penStyle = 0, s.penWidth = 1;
        s.penColour = Rgb(90, 140, 200), s.font = true, s.fontHeight = 14, s.fontItalic = true;
        s.textColour = Rgb(30, 80, 160);
        w.AddStyle(water, s);
        s.maxLevel = 255, s.minLevel = 61, s.font = false;
        w.AddStyle(water, s);
        s = KmpStyleRange();
        s.pattern = kPatIndustry, s.penStyle = 0, s.penWidth = 1, s.penColour = Rgb(150, 140, 150);
        w.AddStyle(industry, s);
        // Buildings: house numbers at the street level only.
        s = KmpStyleRange();
        s.maxLevel = 12, s.minLevel = 0, s.fill = Rgb(217, 208, 201), s.penStyle = 0, s.penWidth = 1;
        s.penColour = Rgb(160, 144, 128), s.font = true, s.fontHeight = 11, s.textColour = Rgb(90, 80, 70);
        w.AddStyle(buildings, s);
        s.maxLevel = 80, s.minLevel = 13, s.font = false;
        w.AddStyle(buildings, s);
        // Side streets: wider with names as one comes closer.
        s = KmpStyleRange();
        s.maxLevel = 12, s.minLevel = 0, s.penStyle = 0, s.penWidth = 9, s.penColour = Rgb(255, 255, 255);
        s.font = true, s.fontHeight = 13, s.textColour = Rgb(60, 60, 60);
        w.AddStyle(sideStreets, s);
        s.maxLevel = 40, s.minLevel = 13, s.penWidth = 4, s.fontHeight = 11;
        w.AddStyle(sideStreets, s);
        s.maxLevel = 120, s.minLevel = 41, s.penWidth = 1, s.penColour = Rgb(176, 168, 152), s.font = false;
        w.AddStyle(sideStreets, s);
        // Main streets.
        s = KmpStyleRange();
        s.maxLevel = 12, s.minLevel = 0, s.penStyle = 0, s.penWidth = 14, s.penColour = Rgb(250, 214, 120);
        s.font = true, s.fontHeight = 15, s.fontWeight = 700, s.textColour = Rgb(50, 40, 20);
        w.AddStyle(mainStreets, s);
        s.maxLevel = 120, s.minLevel = 13, s.penWidth = 6, s.fontHeight = 13;
        w.AddStyle(mainStreets, s);
        s.maxLevel = 255, s.minLevel = 121, s.penWidth = 3, s.font = false;
        w.AddStyle(mainStreets, s);
        // Points of interest.
        s = KmpStyleRange();
        s.pointKind = 1, s.fill = Rgb(200, 40, 40), s.penStyle = 0, s.penWidth = 1, s.penColour = Rgb(90, 0, 0);
        s.font = true, s.fontHeight = 12, s.textColour = Rgb(120, 0, 0);
        w.AddStyle(points, s);
    }

    void Area(int layer, const std::vector<SPOINT>& pts, const char* name, int kind) {
        int o = w.AddObject(layer, pts);
        if (name) {
            w.AddName(layer, o, kInfoLabel, name);
            w.AddName(layer, o, (uint16_t)kind, name);
        }
    }

    void AreasAndWater() {
        Area(districts[0], Box({0, 5000, 5000, kGrid}), "Северный район", kInfoName2);
        Area(districts[1], Box({5000, 5000, kGrid, kGrid}), "Центральный район", kInfoName2);
        Area(districts[2], Box({0, 2500, kGrid, 5000}), "Южный район", kInfoName2);
        Area(districts[3], Box({0, 0, kGrid, 2500}), "Заречье", kInfoName2);

        Area(green, Box(kPark), "парк Победы", kInfoName2);
        Area(green, {MakeSPoint(250, 250), MakeSPoint(2600, 250), MakeSPoint(2600, 1100), MakeSPoint(2200, 1500),
                     MakeSPoint(250, 1500)},
             "лес Заречный", kInfoName2);
        Area(green, Box(kCemetery), "кладбище", kInfoName2);
        Area(green, Box({4650, 4150, 4950, 4450}), "сквер Ленина", kInfoName2);
        Area(green, Box({2100, 6100, 2600, 6500}), "сквер Школьный", kInfoName2);

        // The river winds a little between its embankments.
        std::vector<SPOINT> river;
        for (int x = 0; x <= kGrid; x += 250) river.push_back(MakeSPoint(x, 2700 + (int)(40 * std::sin(x / 900.0))));
        for (int x = kGrid; x >= 0; x -= 250) river.push_back(MakeSPoint(x, 2300 + (int)(40 * std::sin(x / 700.0))));
        Area(water, river, "река Тихая", kInfoName2);
        Area(water, {MakeSPoint(6600, 6500), MakeSPoint(7300, 6400), MakeSPoint(7500, 6900), MakeSPoint(7000, 7300),
                     MakeSPoint(6500, 7000)},
             "пруд Парковый", kInfoName2);
        Area(water, {MakeSPoint(5300, 600), MakeSPoint(6000, 500), MakeSPoint(6200, 1100), MakeSPoint(5500, 1300)},
             "пруд Заводской", kInfoName2);

        Area(industry, Box(kIndustry), "промзона", kInfoName2);

        blocked_ = {kRiver, kPark, kForest, kCemetery, kIndustry, kMira10, {4650, 4150, 4950, 4450},
                    {2100, 6100, 2600, 6500}, {5250, 550, 6250, 1350}};
    }

    int AddStreet(const std::string& name, bool horizontal, int at, int from, int to, bool main) {
        Street s;
        s.name = name;
        s.horizontal = horizontal;
        s.at = at;
        s.from = from;
        s.to = to;
        s.main = main;
        streets_.push_back(s);
        return (int)streets_.size() - 1;
    }

    // The lines of the grid, main streets first; side streets are cut at the main streets, at
    // the river and wherever they would cross a park or a zone.
    void PlanStreets() {
        std::vector<std::string> pool = NamePool(rng_);
        size_t next = 0;
        auto name = [&]() { return next < pool.size() ? pool[next++] : "проезд " + std::to_string(next++); };

        const int hMain[] = {4000, 6000, 8000};
        const char* hMainName[] = {"улица Ленина", "улица Мира", "Гагаринский проспект"};
        const int vMain[] = {2000, 5000, 8000};
        const char* vMainName[] = {"Садовая улица", "проспект Победы", "улица Кооперации"};
        for (int i = 0; i < 3; ++i) AddStreet(hMainName[i], true, hMain[i], 150, kGrid - 150, true);
        for (int i = 0; i < 3; ++i) AddStreet(vMainName[i], false, vMain[i], 150, kGrid - 150, true);
        AddStreet("Набережная улица", true, 2150, 150, kGrid - 150, true);
        AddStreet("Речная улица", true, 2850, 150, kGrid - 150, true);

        std::vector<int> hLines, vLines;
        for (int y = 450; y < kGrid - 200; y += rng_.Range(250, 310)) hLines.push_back(y);
        for (int x = 400; x < kGrid - 200; x += rng_.Range(300, 360)) vLines.push_back(x);
        auto nearMain = [](int v, const int* mains, int n, int gap) {
            for (int i = 0; i < n; ++i)
                if (std::abs(v - mains[i]) < gap) return true;
            return false;
        };
        const int hBreak[] = {150, 2000, 3500, 5000, 6500, 8000, kGrid - 150};
        const int vBreak[] = {150, 2150, 2850, 4000, 6000, 8000, kGrid - 150};
        const int hAll[] = {2150, 2850, 4000, 6000, 8000};
        for (int y : hLines) {
            if (nearMain(y, hAll, 5, 130) || (y > 2050 && y < 2950)) continue;
            for (int k = 0; k + 1 < 7; ++k) Segment(true, y, hBreak[k], hBreak[k + 1], name);
        }
        for (int x : vLines) {
            if (nearMain(x, vMain, 3, 150)) continue;
            for (int k = 0; k + 1 < 7; ++k) {
                if (vBreak[k] == 2150) continue;  // the river lies between the embankments
                Segment(false, x, vBreak[k], vBreak[k + 1], name);
            }
        }
        // The vertices of every street: its ends and where other streets meet it.
        for (Street& s : streets_) {
            s.stops = {s.from, s.to};
            for (const Street& o : streets_) {
                if (o.horizontal == s.horizontal) continue;
                if (o.at > s.from && o.at < s.to && s.at >= o.from && s.at <= o.to) s.stops.push_back(o.at);
            }
            std::sort(s.stops.begin(), s.stops.end());
            s.stops.erase(std::unique(s.stops.begin(), s.stops.end()), s.stops.end());
        }
    }

    // A side street between two breaks, cut where it meets blocked ground.
    template <class Namer>
    void Segment(bool horizontal, int at, int from, int to, Namer& name) {
        std::vector<std::pair<int, int>> pieces = {{from, to}};
        std::vector<Rect> zones = {kPark, kForest, kCemetery, kIndustry, kRiver, kMira10};
        for (const Rect& z : zones) {
            std::vector<std::pair<int, int>> out;
            int zAt0 = horizontal ? z.y0 : z.x0, zAt1 = horizontal ? z.y1 : z.x1;
            int z0 = horizontal ? z.x0 : z.y0, z1 = horizontal ? z.x1 : z.y1;
            for (auto p : pieces) {
                if (at < zAt0 - 40 || at > zAt1 + 40 || p.second <= z0 || p.first >= z1) {
                    out.push_back(p);
                    continue;
                }
                if (z0 - p.first > 200) out.push_back({p.first, z0 - 40});
                if (p.second - z1 > 200) out.push_back({z1 + 40, p.second});
            }
            pieces = out;
        }
        if (pieces.empty()) return;
        std::string n = name();
        for (auto p : pieces)
            if (p.second - p.first >= 200) AddStreet(n, horizontal, at, p.first, p.second, false);
    }

    // Houses along both sides of every street, set back from it.
    void PlaceHouses() {
        // Mira 10 first, so that nothing else takes its place.
        for (size_t i = 0; i < streets_.size(); ++i)
            if (streets_[i].name == "улица Мира") houses_.push_back({(int)i, false, 4400, kMira10, true});
        std::vector<Rect> taken = blocked_;
        for (const Street& s : streets_) {
            for (int k = 0; k + 1 < (int)s.stops.size(); ++k) {
                int a = s.stops[k] + 60, b = s.stops[k + 1] - 60;
                for (int side = 0; side < 2; ++side) {
                    int pos = a;
                    while (true) {
                        // Blocks of flats in the centre and along the main streets.
                        bool central = std::abs(pos - 5000) < 1800 && std::abs(s.at - 5000) < 1800;
                        bool big = s.main || central;
                        int front = big ? rng_.Range(140, 220) : rng_.Range(55, 85);
                        int depth = big ? rng_.Range(70, 120) : rng_.Range(32, 48);
                        int width = front - (big ? rng_.Range(25, 45) : rng_.Range(12, 22));
                        int setback = s.main ? 45 : 24;
                        if (pos + width > b) break;
                        Rect r;
                        int inner = s.at + (side == 0 ? setback : -setback);
                        int outer = s.at + (side == 0 ? setback + depth : -setback - depth);
                        if (s.horizontal)
                            r = {pos, std::min(inner, outer), pos + width, std::max(inner, outer)};
                        else
                            r = {std::min(inner, outer), pos, std::max(inner, outer), pos + width};
                        // Side 0 lies north of a horizontal street (its left) and east of a
                        // vertical one (its right).
                        bool left = s.horizontal ? side == 0 : side == 1;
                        if (Free(r, taken)) {
                            Rect margin = {r.x0 - 10, r.y0 - 10, r.x1 + 10, r.y1 + 10};
                            taken.push_back(margin);
                            houses_.push_back({(int)(&s - streets_.data()), left, pos, r, false});
                        }
                        pos += front;
                    }
                }
            }
        }
    }

  public:
    // The street names, each once, in the order of the streets.
    std::vector<std::string> StreetNames() const {
        std::vector<std::string> names;
        for (const Street& s : streets_)
            if (std::find(names.begin(), names.end(), s.name) == names.end()) names.push_back(s.name);
        return names;
    }

  private:
    void WriteStreets() {
        for (Street& s : streets_) {
            std::vector<SPOINT> pts;
            for (int v : s.stops) {
                // Side streets bend a little between crossings, as old streets do.
                int off = s.main ? 0 : ((v * 7 + s.at * 3) % 31) - 15;
                if (v == s.from || v == s.to) off = 0;
                pts.push_back(s.horizontal ? MakeSPoint(v, s.at + off) : MakeSPoint(s.at + off, v));
            }
            s.layer = s.main ? mainStreets : sideStreets;
            s.object = w.AddObject(s.layer, pts);
            w.AddName(s.layer, s.object, kInfoLabel, s.name.c_str());
            w.AddName(s.layer, s.object, kInfoName1, s.name.c_str());
        }
        // The bridges of the two streets that cross the river.
        int o = w.AddObject(mainStreets, {MakeSPoint(5000, 2230), MakeSPoint(5000, 2770)});
        w.AddName(mainStreets, o, kInfoLabel, "мост Речной");
        w.AddName(mainStreets, o, kInfoName1, "мост Речной");
        w.AddData(mainStreets, o, 0x8100, {7, 3, 1});
        o = w.AddObject(mainStreets, {MakeSPoint(2000, 2230), MakeSPoint(2000, 2770)});
        w.AddName(mainStreets, o, kInfoLabel, "мост Садовый");
        w.AddName(mainStreets, o, kInfoName1, "мост Садовый");
    }

    void WriteHouses() {
        // Numbers run along each street from its start: odd on the left, even on the right.
        // Pieces of one street cut by a park share its name and its numbering.
        std::map<std::string, std::vector<House*>> byName[2];
        for (House& h : houses_) byName[h.left ? 1 : 0][streets_[h.street].name].push_back(&h);
        for (int side = 0; side < 2; ++side) {
            for (auto& e : byName[side]) {
                std::vector<House*>& list = e.second;
                std::stable_sort(list.begin(), list.end(), [](const House* a, const House* b) { return a->along < b->along; });
                int n = side ? 1 : 2;
                for (House* h : list) {
                    int number;
                    if (h->fixedTen) {
                        number = 10;
                    } else {
                        while (!NumberAllowed(e.first, n)) n += 2;
                        number = n;
                        n += 2;
                    }
                    std::string num = std::to_string(number);
                    int o = w.AddObject(buildings, Box(h->rect));
                    w.AddName(buildings, o, kInfoLabel, num.c_str());
                    w.AddName(buildings, o, kInfoName2, kTown);
                    w.AddName(buildings, o, kInfoName1, e.first.c_str());
                    w.AddName(buildings, o, kInfoName0, num.c_str());
                }
            }
        }
    }

    void PointsOfInterest() {
        struct Poi {
            int x, y;
            const char* name;
        } pois[] = {
            {3500, 5000, "школа №1"},     {5200, 4200, "почта"},       {4800, 6200, "аптека"},
            {9000, 1000, "вокзал"},       {5150, 4700, "администрация"}, {2300, 6300, "школа №2"},
            {7000, 6100, "стадион"},      {5600, 3700, "рынок"},       {8200, 5400, "больница"},
            {3300, 3100, "детский сад"},  {6900, 8600, "школа №3"},    {1200, 4300, "библиотека"},
        };
        for (const Poi& p : pois) {
            int o = w.AddObject(points, {MakeSPoint(p.x, p.y)});
            w.AddName(points, o, kInfoLabel, p.name);
            w.AddName(points, o, kInfoName1, p.name);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: maketown <folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    ResFileWriter res;
    WriteStyleFile(&res);
    if (res.Count() != kPatCount || !res.Save((dir + "0001.res").c_str())) {
        fprintf(stderr, "maketown: cannot write %s0001.res\n", dir.c_str());
        return 1;
    }
    Town town;
    town.Build();
    // The labels of the streets, for the text renderer's benchmark (one a line, code page 1251).
    std::vector<uint8_t> labels;
    for (const std::string& n : town.StreetNames()) {
        labels.insert(labels.end(), n.begin(), n.end());
        labels.push_back('\n');
    }
    if (!WriteFileBytes((dir + "labels.txt").c_str(), labels)) {
        fprintf(stderr, "maketown: cannot write %slabels.txt\n", dir.c_str());
        return 1;
    }
    std::string kmp = dir + "town.kmp";
    if (!town.w.Save(kmp.c_str())) {
        fprintf(stderr, "maketown: %s not written: %s\n", kmp.c_str(), town.w.Error().c_str());
        return 1;
    }
    MapLayers check;
    if (check.LoadMapKmp(kmp.c_str(), NULL) != 0) {
        fprintf(stderr, "maketown: %s does not read back: %s\n", kmp.c_str(), check.LoadFault ? check.LoadFault : "");
        return 1;
    }
    unsigned long objects = 0;
    for (uint32_t i = 0; i < check.KolLayer; ++i) objects += check.Layer[i].KolMapObj;
    printf("%s: %u layers, %lu objects (%u buildings, %u side and %u main street objects), %u words\n", kmp.c_str(),
           check.KolLayer, objects, check.Layer[town.buildings].KolMapObj, check.Layer[town.sideStreets].KolMapObj,
           check.Layer[town.mainStreets].KolMapObj, check.Sl.KolSlov);
    return 0;
}
