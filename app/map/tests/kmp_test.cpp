/*
 * Writes small map set files with KmpWriter, loads them with MapLayers and compares the loaded
 * model with the writer's own lists. The writer's data can also be taken as Units, the separate
 * byte runs of the file; a test alters some of them, joins them with KmpWriter::Assemble and
 * checks whether LoadMapKmp takes the file or refuses it with 1. A load that runs out of memory
 * may answer -666 instead. A refused load must leave the model empty even if a map was loaded
 * before. The map key and the allocation countdown outlive a test, so one that changes them has to
 * put them back.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kmpwriter.h"
#include "mapalloc.h"
#include "maplayers.h"
#include "shifr.h"
#include "support.h"

namespace {

// One byte vector per unit of the file, indexed by the kUnit constants. A count and the data it
// counts are separate units, so a test that shortens the data must rewrite the count as well,
// unless the mismatch is what it wants to show.
typedef std::vector<std::vector<uint8_t>> Units;

SPOINT S(unsigned x, unsigned y) { return MakeSPoint(x, y); }

// Records what a progress bar receives.
struct ProgressProbe {
    // The window procedure is static and has no probe to write to, so the log is shared by the
    // whole process; that is why a new probe clears it.
    static std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>>& Log() {
        static std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>> log;
        return log;
    }
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        // 0x401 and 0x402 are WM_USER + 1 and WM_USER + 2, which a progress bar takes as
        // PBM_SETRANGE and PBM_SETPOS. Other messages go unrecorded, so creating the window does
        // not disturb the count.
        if (m == 0x401 || m == 0x402) Log().push_back({m, {w, l}});
        return DefWindowProcA(h, m, w, l);
    }
    HWND hwnd;
    ProgressProbe() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "TolvaMapProgressProbe";
        // A second probe in the same process would find the class registered already; the failure
        // is ignored, since the class then still serves CreateWindowA.
        RegisterClassA(&wc);
        hwnd = CreateWindowA("TolvaMapProgressProbe", "", 0, 0, 0, 10, 10, NULL, NULL,
                             wc.hInstance, NULL);
        Log().clear();
    }
    ~ProgressProbe() { DestroyWindow(hwnd); }
};

// A small map set with every kind of thing a file can hold.
KmpWriter SmallMap() {
    KmpWriter w;
    w.width = 1000;
    w.height = 800;
    w.lat1 = 56.0;
    w.lon1 = 37.0;
    w.lat2 = 56.01;
    w.lon2 = 37.02;
    // The flag differs from 1, the value a file without header loads with, so a loaded 3 must have
    // come from the file.
    w.flag = 3;
    w.title = "Заречный";
    // The last argument is the number of group cells, which have to form a square grid: 16 is 4 by
    // 4, 64 is 8 by 8, and the last layer below has none.
    int streets = w.AddLayer(300, 12, 2, 9, 1, 16);
    w.AddStyleRange(streets, 255, 0, -1, 0, 3, 0xFFFFFF, -1);
    int o = w.AddObject(streets, {S(100, 100), S(900, 100)});  // straight: zero height
    w.AddName(streets, o, 1, "улица Ленина");
    // The same text under a second number gives the object the word Ленина twice, yet the
    // dictionary is expected to list the object once for it.
    w.AddName(streets, o, 4097, "улица Ленина");
    o = w.AddObject(streets, {S(500, 50), S(500, 750)});  // straight: zero width
    w.AddName(streets, o, 1, "проспект Мира");
    o = w.AddObject(streets, {S(100, 700), S(300, 650), S(600, 720)});
    // 0xFFFF sits in the middle so that reading back can tell a data value from the end of an
    // entry: 3 values must return, not 1.
    w.AddData(streets, o, 0x8100, {7, 0xFFFF, 9});
    int areas = w.AddLayer(200, 13, 0, 255, 1, 64);
    w.AddStyleRange(areas, 255, 10, 0xAABBCC, -1, 0, 0, -1);
    w.AddStyleRange(areas, 9, 0, -1, 0, 1, 0, -1);
    o = w.AddObject(areas, {S(200, 200), S(400, 200), S(400, 400), S(200, 400)});  // counter-clockwise
    w.AddName(areas, o, 4098, "Заречный");
    w.AddName(areas, o, 4097, "улица Ленина");
    w.AddName(areas, o, 4096, "1");
    o = w.AddObject(areas, {S(600, 200), S(600, 400), S(800, 400), S(800, 200)});
    int points = w.AddLayer(500, 17, 0, 255, 1, 4);
    o = w.AddObject(points, {S(350, 500)});
    w.AddName(points, o, 1, "почта");
    o = w.AddObject(points, {S(10, 10), S(20, 20)});
    w.AddLayer(900, 12, 0, 255, 0, 0);  // empty and hidden
    return w;
}

// A failed write is reported with EXPECT because gtest's ASSERT macros need a function returning
// void; the path is returned in either case.
std::string Save(const tolvatest::ProgramFolder& f, KmpWriter& w, const char* name) {
    std::string path = f / name;
    EXPECT_TRUE(w.Save(path.c_str()));
    return path;
}

// Writes the units as the test left them, past the checks that KmpWriter::Save makes, so that
// contradictory counts and indices can reach the loader.
std::string SaveUnits(const tolvatest::ProgramFolder& f, const Units& u, const char* name) {
    std::string path = f / name;
    EXPECT_TRUE(WriteFileBytes(path.c_str(), KmpWriter::Assemble(u)));
    return path;
}

// Units are plain bytes in which a field may start at an offset unsuited to its type, so the value
// is copied out with memcpy and not read through a cast pointer. The caller keeps at + sizeof(T)
// within the unit.
template <class T>
T Get(const std::vector<uint8_t>& u, size_t at) {
    T v;
    memcpy(&v, u.data() + at, sizeof(T));
    return v;
}
// Calls name T to fix the width written: a bare 7 would be deduced as int and overwrite four bytes
// where a 16-bit field has two.
template <class T>
void Set(std::vector<uint8_t>& u, size_t at, T v) {
    memcpy(u.data() + at, &v, sizeof(T));
}
// Gives a count or length unit its four bytes, in the machine's own order.
std::vector<uint8_t> U32(uint32_t v) {
    std::vector<uint8_t> u(4);
    memcpy(u.data(), &v, 4);
    return u;
}

void ExpectEmpty(const MapLayers& m) {
    EXPECT_EQ(0u, m.KolLayer);
    EXPECT_EQ(nullptr, m.Layer);
    EXPECT_EQ(0u, m.MasPo.count);
    EXPECT_EQ(0u, m.Sl.KolSlov);
    // Info is compared as raw bytes with a zeroed copy, so padding and the characters behind the
    // title's end have to be zero too; a title merely cut to length 0 would fail.
    MapInfo zero;
    memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(0, memcmp(&zero, &m.Info, sizeof(zero)));
}

TEST(MapSetFile, WrittenAndLoadedAsWritten) {
    tolvatest::ProgramFolder f;
    KmpWriter w = SmallMap();
    Units units;
    ASSERT_TRUE(w.BuildUnits(&units));
    std::string path = Save(f, w, "small.kmp");
    MapLayers m;
    ProgressProbe probe;
    ASSERT_EQ(0, m.LoadMapKmp(path.c_str(), probe.hwnd));

    auto& log = ProgressProbe::Log();
    // One range message and nine positions are expected. In the range message the low word of
    // LPARAM is the minimum and the high word the maximum, so 0x90000 means 0 to 9, and the
    // positions then run from 1 to 9 in order.
    ASSERT_EQ(10u, log.size());
    EXPECT_EQ(0x401u, log[0].first);
    EXPECT_EQ(0u, log[0].second.first);
    EXPECT_EQ(0x90000, log[0].second.second);
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(0x402u, log[i].first);
        EXPECT_EQ((WPARAM)i, log[i].second.first);
    }

    EXPECT_STREQ(path.c_str(), m.Info.path);
    EXPECT_EQ(3, m.Info.flag);
    EXPECT_STREQ("Заречный", m.Info.title);
    EXPECT_FLOAT_EQ(1000.0f, m.Info.width);
    EXPECT_FLOAT_EQ(800.0f, m.Info.height);
    // 57.295780181884766 is 180/pi rounded to float and widened to double. 56 degrees give about
    // 0.977 radians, where neighbouring floats lie some 6e-8 apart, so rounding costs at most
    // about 3e-8 and stays within 1e-7.
    EXPECT_NEAR(56.0 / 57.295780181884766, m.Info.lat1, 1e-7);
    EXPECT_NEAR(37.02 / 57.295780181884766, m.Info.lon2, 1e-7);
    // The corners pass through float radians: a few hundredths of a unit off the degrees.
    EXPECT_NEAR(0.0, m.Proj.LatInY(56.0), 0.5);
    // 800 units over 0.01 degrees make about 80000 units to a degree. An error of 3e-8 radians is
    // 1.7e-6 degrees, so it can move the result by roughly 0.14 of a unit at most, well inside
    // 0.5.
    EXPECT_NEAR(800.0, m.Proj.LatInY(56.01), 0.5);
    // Starting from the stored corner instead of the round degrees takes that rounding out, which
    // allows the much tighter limit.
    EXPECT_NEAR(0.0, m.Proj.LatInY(m.Info.lat1 * 57.295780181884766), 1e-6);

    ASSERT_EQ(4u, m.KolLayer);
    for (uint32_t li = 0; li < 4; ++li) {
        SCOPED_TRACE(li);
        const KmpLayer& wl = w.layers[li];
        const _Lay& L = m.Layer[li];
        EXPECT_EQ(wl.kind, L.Kind);
        EXPECT_EQ(wl.type, L.Type);
        EXPECT_EQ(wl.minLevel, L.MinLevel);
        EXPECT_EQ(wl.maxLevel, L.MaxLevel);
        EXPECT_EQ(wl.mode, L.Mode);
        EXPECT_EQ(wl.cells, L.KolGroop);
        ASSERT_EQ(wl.objects.size(), L.KolMapObj);
        EXPECT_EQ(L.KolMapObj, L.resmem);
        EXPECT_EQ(wl.hasStyle, L.DpIfo != nullptr);
        if (wl.hasStyle) {
            // DpIfo starts with a 32-bit length that does not count itself; the style bytes follow
            // at offset 4. The four bytes go through a vector because Get reads from one.
            EXPECT_EQ(wl.style.size(), Get<uint32_t>(std::vector<uint8_t>(L.DpIfo, L.DpIfo + 4), 0));
            EXPECT_EQ(0, memcmp(wl.style.data(), L.DpIfo + 4, wl.style.size()));
        }
        for (uint32_t o = 0; o < L.KolMapObj; ++o) {
            SCOPED_TRACE(o);
            const _MapObj& obj = L.MapObj[o];
            // These are the writer's points after it has turned the outline, so this comparison
            // alone cannot show the turn; the literal coordinates further down do.
            const std::vector<SPOINT>& pts = wl.objects[o].points;
            ASSERT_EQ(pts.size(), obj.KolPo);
            for (size_t q = 0; q < pts.size(); ++q) {
                EXPECT_EQ(pts[q].x, obj.Po[q].x);
                EXPECT_EQ(pts[q].y, obj.Po[q].y);
            }
            // The minima start at the top of the 16-bit range and the maxima at 0, so the first
            // point replaces them. For the first street y1 comes out as 100, the same as y0.
            unsigned x0 = 65535, y0 = 65535, x1 = 0, y1 = 0;
            for (auto& p : pts) {
                x0 = std::min<unsigned>(x0, p.x);
                y0 = std::min<unsigned>(y0, p.y);
                x1 = std::max<unsigned>(x1, p.x);
                y1 = std::max<unsigned>(y1, p.y);
            }
            EXPECT_EQ(x0, obj.Re->x0);
            EXPECT_EQ(y1, obj.Re->y1);
            // Every object is listed in the group cell of each of its points.
            for (auto& p : pts) {
                // A cell's list is a count followed by that many object numbers, so the numbers
                // run from list + 1 up to list + 1 + list[0]. In the list 2, 0, 5 object 5 is
                // found at list + 2; for a missing object std::find returns the end, which fails
                // the check.
                const uint16_t* list = L.Groop[m.CellOfPoint(&L, PackPoint(p))];
                ASSERT_NE(nullptr, list);
                EXPECT_NE(list + 1 + list[0], std::find(list + 1, list + 1 + list[0], (uint16_t)o));
            }
        }
    }
    // The writer turned the counter-clockwise outline round, as the map view keeps them.
    EXPECT_EQ(200, m.Layer[1].MapObj[0].Po[0].x);
    EXPECT_EQ(400, m.Layer[1].MapObj[0].Po[0].y);
    EXPECT_EQ(400, m.Layer[1].MapObj[0].Po[1].x);
    EXPECT_EQ(400, m.Layer[1].MapObj[0].Po[1].y);

    char text[256];
    EXPECT_TRUE(m.GetObjectText(text, sizeof(text), 0, 0, 1, 0));
    EXPECT_STREQ("улица Ленина", text);
    EXPECT_TRUE(m.GetObjectText(text, sizeof(text), 0, 1, 1, 0));
    EXPECT_STREQ("проспект Мира", text);
    EXPECT_TRUE(m.GetObjectText(text, sizeof(text), 1, 0, 4098, 0));
    EXPECT_STREQ("Заречный", text);
    EXPECT_TRUE(m.GetObjectText(text, sizeof(text), 1, 0, 4096, 0));
    EXPECT_STREQ("1", text);
    // The buffer still holds "1" from the call before, so the empty string shows that a miss
    // clears it as well as returning false.
    EXPECT_FALSE(m.GetObjectText(text, sizeof(text), 1, 1, 1, 0));
    EXPECT_STREQ("", text);
    EXPECT_EQ(nullptr, m.Layer[1].MapObj[1].RasInfo);
    // len starts with another value, so the 3 must have been set by the call. It counts 16-bit
    // values, not bytes.
    uint32_t len = 10;
    uint16_t* data = m.FindInfo(0, 2, 0x8100, &len, 0);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(3u, len);
    EXPECT_EQ(0xFFFF, data[1]);

    ASSERT_EQ(w.Words().size(), m.Sl.KolSlov);
    for (uint32_t i = 0; i < m.Sl.KolSlov; ++i) EXPECT_EQ(w.Words()[i], m.Sl.Word(i));
    _Slov* lenina = m.Sl.FindWord("Ленина");
    ASSERT_NE(nullptr, lenina);
    ASSERT_EQ(2, lenina->count);  // the street and the house
    // namlay and namobj run side by side: the same index in both names one object. Entry 0 is
    // object 0 of layer 0, and entry 1 lies in layer 1.
    EXPECT_EQ(0, lenina->namlay[0]);
    EXPECT_EQ(0, lenina->namobj[0]);
    EXPECT_EQ(1, lenina->namlay[1]);
    // SerchNach takes a writable buffer and may rewrite the query in it, so a string literal would
    // not do.
    char q[] = "ул лен";
    EXPECT_EQ(1, m.Sl.SerchNach(q));
    EXPECT_STREQ("улица", m.Sl.Word(m.Sl.NamSovp[0]));

    // Loading again gives the same model.
    ASSERT_EQ(0, m.LoadMapKmp(path.c_str(), NULL));
    // The second load replaces the first and does not add to it: 4 layers, not 8.
    EXPECT_EQ(4u, m.KolLayer);
    EXPECT_EQ(w.Words().size(), m.Sl.KolSlov);
    EXPECT_EQ(5000u, m.reservemem);
}

// The header unit is a flag byte followed by the title, and its length is stored in a unit of its
// own. The three blocks share m, so a title or flag left over from the block before would show.
TEST(MapSetFile, HeaderVariants) {
    tolvatest::ProgramFolder f;
    Units u;
    KmpWriter w = SmallMap();
    ASSERT_TRUE(w.BuildUnits(&u));
    MapLayers m;
    {
        Units v = u;
        v[kUnitHeaderLen] = U32(0);
        v[kUnitHeader].clear();
        ASSERT_EQ(0, m.LoadMapKmp(SaveUnits(f, v, "h0.kmp").c_str(), NULL));
        // With no header at all the flag falls back to 1 and the title to an empty string.
        EXPECT_EQ(1, m.Info.flag);
        EXPECT_STREQ("", m.Info.title);
    }
    {
        Units v = u;
        v[kUnitHeader].assign(60, 'A');
        v[kUnitHeader][0] = 7;
        v[kUnitHeaderLen] = U32(60);
        ASSERT_EQ(0, m.LoadMapKmp(SaveUnits(f, v, "h60.kmp").c_str(), NULL));
        EXPECT_EQ(7, m.Info.flag);
        // The 60 bytes are the flag and 59 letters; the loaded title keeps 49 of them.
        EXPECT_EQ(49u, strlen(m.Info.title));
    }
    {
        Units v = u;
        v[kUnitHeader].assign(1, 9);
        v[kUnitHeaderLen] = U32(1);
        ASSERT_EQ(0, m.LoadMapKmp(SaveUnits(f, v, "h1.kmp").c_str(), NULL));
        EXPECT_EQ(9, m.Info.flag);
        EXPECT_STREQ("", m.Info.title);
    }
}

TEST(MapSetFile, StyleRecordsOwnersAndLayerLimits) {
    tolvatest::ProgramFolder f;
    MapLayers m;
    {
        // A style record of length 0 leaves its layer without style; the next goes on.
        KmpWriter w = SmallMap();
        w.layers[0].hasStyle = false;
        ASSERT_EQ(0, m.LoadMapKmp(Save(f, w, "s0.kmp").c_str(), NULL));
        EXPECT_EQ(nullptr, m.Layer[0].DpIfo);
        ASSERT_NE(nullptr, m.Layer[1].DpIfo);
        EXPECT_EQ(w.layers[1].style.size(), *(const uint32_t*)m.Layer[1].DpIfo);
    }
    {
        // Owner pairs out of order: objects after the first pair out of order get no info.
        KmpWriter w = SmallMap();
        Units u;
        ASSERT_TRUE(w.BuildUnits(&u));
        std::vector<uint8_t>& own = u[kUnitOwners];
        // A pair is two 16-bit numbers, layer then object, so four bytes; the check makes sure
        // that the two pairs copied next exist.
        ASSERT_GE(own.size(), 12u);
        // Swap the first two pairs (0,0) and (0,1).
        std::vector<uint8_t> a(own.begin(), own.begin() + 4), b(own.begin() + 4, own.begin() + 8);
        // The pairs now begin (0,1), (0,0). Object 1 finds its pair, but (0,0) comes after object
        // 0 has been passed and holds up the pairs behind it, so the house in layer 1 goes without
        // info as well.
        std::copy(b.begin(), b.end(), own.begin());
        std::copy(a.begin(), a.end(), own.begin() + 4);
        ASSERT_EQ(0, m.LoadMapKmp(SaveUnits(f, u, "own.kmp").c_str(), NULL));
        EXPECT_EQ(nullptr, m.Layer[0].MapObj[0].RasInfo);
        EXPECT_NE(nullptr, m.Layer[0].MapObj[1].RasInfo);
        EXPECT_EQ(nullptr, m.Layer[1].MapObj[0].RasInfo);
    }
    {
        // No owner count at all: the map loads without info.
        KmpWriter w = SmallMap();
        Units u;
        ASSERT_TRUE(w.BuildUnits(&u));
        // The owner count and the owners are the last two units, so emptying both merely ends the
        // file earlier.
        u[kUnitOwnerCount].clear();
        u[kUnitOwners].clear();
        ASSERT_EQ(0, m.LoadMapKmp(SaveUnits(f, u, "noown.kmp").c_str(), NULL));
        EXPECT_EQ(nullptr, m.Layer[0].MapObj[0].RasInfo);
    }
    // 10000 layers are the most that load. Both files are written without complaint, so the
    // refusal at 10001 is the loader's own, and KolLayer must then drop from 10000 to 0.
    for (uint32_t layers : {10000u, 10001u}) {
        SCOPED_TRACE(layers);
        KmpWriter w;
        w.width = w.height = 100;
        for (uint32_t i = 0; i < layers; ++i) w.AddLayer(1, 12, 0, 255, 1, 0);
        int expect = layers <= 10000 ? 0 : 1;
        EXPECT_EQ(expect, m.LoadMapKmp(Save(f, w, "many.kmp").c_str(), NULL));
        EXPECT_EQ(expect == 0 ? layers : 0u, m.KolLayer);
        if (expect == 0) {
            // A layer without objects or cells still gets non-null Groop and MapObj.
            EXPECT_EQ(0u, m.Layer[9999].KolMapObj);
            EXPECT_NE(nullptr, m.Layer[9999].Groop);
            EXPECT_NE(nullptr, m.Layer[9999].MapObj);
        }
    }
}

TEST(MapSetFile, DamagedFilesAreRefusedCleanly) {
    tolvatest::ProgramFolder f;
    KmpWriter w = SmallMap();
    Units u;
    ASSERT_TRUE(w.BuildUnits(&u));
    MapLayers m;
    EXPECT_EQ(1, m.LoadMapKmp((f / "missing.kmp").c_str(), NULL));
    EXPECT_EQ(1, m.LoadMapKmp(nullptr, NULL));

    // Captureless lambdas convert to function pointers, so a change works on the units handed to
    // it and keeps no state. The 9000 layers of the second case are within the limit of 10000 and
    // thus reach the check against the file's contents. In a layer record the 32-bit object count
    // lies at byte 16.
    struct Damage {
        const char* what;
        void (*apply)(Units&);
    } damages[] = {
        {"layer count 10001", [](Units& v) { v[kUnitLayerCount] = U32(10001); }},
        {"layer count beyond the file", [](Units& v) { v[kUnitLayerCount] = U32(9000); }},
        {"objects beyond the file",
         [](Units& v) { Set<uint32_t>(v[kUnitLayers], 16, 0x00FFFFFF); }},
        {"group list running past its store",
         [](Units& v) {
             size_t n = v[kUnitGroups].size();
             // Taken as a list's count, 7 in the last word calls for seven object numbers where
             // the store has ended.
             Set<uint16_t>(v[kUnitGroups], n - 2, 7);
         }},
        {"group list naming an object of no layer",
         [](Units& v) {
             // The first non-empty list of layer 0.
             std::vector<uint8_t>& g = v[kUnitGroups];
             // An empty list is a lone count of 0, so the first word that is not 0 is a count and
             // the word after it the list's first object number. Layer 0 holds objects 0 to 2,
             // which makes 3 the first number that names none.
             for (size_t at = 0; at < g.size(); at += 2)
                 if (Get<uint16_t>(g, at)) {
                     Set<uint16_t>(g, at + 2, 3);
                     break;
                 }
         }},
        {"style record longer than its store",
         [](Units& v) { Set<uint32_t>(v[kUnitStyles], 0, 5000); }},
        {"style range longer than its record",
         [](Units& v) { Set<uint16_t>(v[kUnitStyles], 4, 200); }},
        {"style store ending inside a record's length",
         [](Units& v) {
             v[kUnitStyles].resize(v[kUnitStyles].size() - 2);
             // The length is corrected along with the store. Left as it was, it would shift the
             // reading of the units behind it, and the file would be refused for that and not for
             // the broken record.
             v[kUnitStyleLen] = U32((uint32_t)v[kUnitStyles].size());
         }},
        {"fewer rectangles than objects",
         [](Units& v) {
             v[kUnitRects].resize(v[kUnitRects].size() - 8);
             // A rectangle is four 16-bit numbers, 8 bytes; the count is kept true so that the
             // shortage against the layers' objects is what remains wrong.
             v[kUnitRectCount] = U32((uint32_t)v[kUnitRects].size() / 8);
         }},
        {"fewer point counts than objects",
         [](Units& v) {
             v[kUnitKo].resize(v[kUnitKo].size() - 2);
             v[kUnitKoCount] = U32((uint32_t)v[kUnitKo].size() / 2);
         }},
        {"point counts beyond the points", [](Units& v) { Set<uint16_t>(v[kUnitKo], 0, 60000); }},
        {"points beyond the file", [](Units& v) { v[kUnitPointCount] = U32(0xFFFFFFFF); }},
        {"occurrence counts beyond the occurrences",
         [](Units& v) { Set<uint16_t>(v[kUnitLenSlov], 0, 9999); }},
        {"info entries without their end",
         [](Units& v) {
             std::vector<uint8_t>& in = v[kUnitInfo];
             for (size_t at = 0; at < in.size(); at += 2) Set<uint16_t>(in, at, 1);
         }},
        {"info data entry longer than its store",
         [](Units& v) {
             std::vector<uint8_t>& in = v[kUnitInfo];
             // The word after 0x8100 is the entry's length in 16-bit values, and 0xFFF0 claims
             // 65520 of them. The bound on at + 2 keeps the write inside the unit.
             for (size_t at = 0; at + 2 < in.size(); at += 2)
                 if (Get<uint16_t>(in, at) == 0x8100) {
                     Set<uint16_t>(in, at + 2, 0xFFF0);
                     break;
                 }
         }},
        {"info store count beyond the file", [](Units& v) { v[kUnitInfoLen] = U32(0x7FFFFFFF); }},
        {"header length beyond the file", [](Units& v) { v[kUnitHeaderLen] = U32(100000); }},
    };
    for (auto& d : damages) {
        SCOPED_TRACE(d.what);
        Units v = u;
        d.apply(v);
        // The good map is loaded first, so ExpectEmpty shows that a refused load drops the map
        // that was there and does not merely leave an empty model empty.
        ASSERT_EQ(0, m.LoadMapKmp(Save(f, w, "good.kmp").c_str(), NULL));
        EXPECT_EQ(1, m.LoadMapKmp(SaveUnits(f, v, "bad.kmp").c_str(), NULL));
        ExpectEmpty(m);
    }

    // Every truncation is refused, except one that loses only the info owners' count.
    std::vector<uint8_t> bytes = KmpWriter::Assemble(u);
    size_t ownersAt = bytes.size() - u[kUnitOwners].size() - u[kUnitOwnerCount].size();
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        std::string path = f / "cut.kmp";
        ASSERT_TRUE(WriteFileBytes(path.c_str(), cut));
        // A file that keeps 0 to 3 of the count's four bytes is read as one without info. From 4
        // bytes on the count is complete, and missing pairs are an error again.
        int expect = n >= ownersAt && n < ownersAt + 4 ? 0 : 1;
        ASSERT_EQ(expect, m.LoadMapKmp(path.c_str(), NULL));
        if (expect) ExpectEmpty(m);
    }

    // Random damage anywhere: any answer but a crash or a read outside the stores.
    uint32_t seed = 7;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> b = bytes;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245u + 12345u;
            // The position comes from the higher bits, because the low bits of such a generator
            // repeat after short periods. 1 + x % 255 lies between 1 and 255, so each XOR alters
            // its byte.
            b[(seed >> 8) % b.size()] ^= (uint8_t)(1 + (seed >> 20) % 255);
        }
        std::string path = f / "noise.kmp";
        ASSERT_TRUE(WriteFileBytes(path.c_str(), b));
        int r = m.LoadMapKmp(path.c_str(), NULL);
        ASSERT_TRUE(r == 0 || r == 1) << r;
        // A damaged set that the loader accepts must also stand up to use, so it is searched,
        // hit-tested and read. The limit of 16 objects a layer keeps the time down, since a layer
        // may hold up to 65535.
        if (r == 0) {
            ObjRef hits[64];
            uint16_t cap = 64;
            m.FindObjectsInRect(PackPoint(0, 0), PackPoint(65535, 65535), -1, hits, &cap);
            uint16_t la, ob;
            m.FindObjectAt(PackPoint(300, 300), -1, &la, &ob, 0, 5);
            char text[64];
            for (uint32_t li = 0; li < m.KolLayer; ++li)
                for (uint32_t o = 0; o < m.Layer[li].KolMapObj && o < 16; ++o)
                    m.GetObjectText(text, sizeof(text), (uint16_t)li, (uint16_t)o, 1, 0);
        }
    }
}

TEST(MapSetFile, OutOfMemoryGivesMinus666AndAnEmptySet) {
    tolvatest::ProgramFolder f;
    KmpWriter w = SmallMap();
    std::string path = Save(f, w, "small.kmp");
    MapLayers m;
    int failures = 0;
    for (int n = 1; n < 200; ++n) {
        SCOPED_TRACE(n);
        // The counter runs down with the allocations, and the one that brings it to 0 fails. A
        // value still above 0 after the load means that n was more than the load needed, which
        // ends the loop.
        g_MapFailAllocation = n;
        int r = m.LoadMapKmp(path.c_str(), NULL);
        bool failed = g_MapFailAllocation == 0;
        // Cleared before the result is judged, so that a leftover count cannot strike a later
        // allocation.
        g_MapFailAllocation = 0;
        if (!failed) {
            EXPECT_EQ(0, r);
            break;
        }
        if (r == 0) continue;  // the point, rectangle and count stores try a second time
        // The word table's own allocation counts as a table that cannot be built.
        if (r == 1) {
            EXPECT_EQ(0u, m.KolLayer);
            continue;
        }
        ++failures;
        EXPECT_EQ(-666, r);
        ExpectEmpty(m);
    }
    // If the counter had no effect, the loop would stop at n = 1 with no failures; more than 10
    // shows that it reached well into the load.
    EXPECT_GT(failures, 10);
    EXPECT_EQ(0, m.LoadMapKmp(path.c_str(), NULL));
}

// The key is static, shared by the writer and the loader. Save uses the key set at that moment, so
// plain carries the built-in key and keyed the five bytes; under the other key a file is refused
// with 1.
TEST(MapSetFile, MapKeyIsASetting) {
    tolvatest::ProgramFolder f;
    KmpWriter w = SmallMap();
    std::string plain = Save(f, w, "default.kmp");
    const unsigned char other[5] = {1, 2, 3, 4, 5};
    MapLayers::SetMapKey(other, 5);
    std::string keyed = Save(f, w, "other.kmp");
    MapLayers m;
    EXPECT_EQ(0, m.LoadMapKmp(keyed.c_str(), NULL));
    EXPECT_EQ(1, m.LoadMapKmp(plain.c_str(), NULL));
    MapLayers::ResetMapKey();
    EXPECT_EQ(0, m.LoadMapKmp(plain.c_str(), NULL));
    EXPECT_EQ(1, m.LoadMapKmp(keyed.c_str(), NULL));

    std::string ini = f / "tolva.ini";
    // The setting is written as hex digits, two to a byte: 0102030405 is the same key as the array
    // above, so keyed opens again.
    WritePrivateProfileStringA("Maps", "MapKey", "0102030405", ini.c_str());
    MapLayers::LoadMapKeySetting(ini.c_str());
    EXPECT_EQ(0, m.LoadMapKmp(keyed.c_str(), NULL));
    // A NULL value makes WritePrivateProfileStringA delete the entry.
    WritePrivateProfileStringA("Maps", "MapKey", NULL, ini.c_str());
    MapLayers::LoadMapKeySetting(ini.c_str());  // missing: the built-in key again
    EXPECT_EQ(0, m.LoadMapKmp(plain.c_str(), NULL));
    unsigned char key[64];
    // The test has to end on the built-in key of 14 bytes, since tests that run after it in the
    // same process write and load with whatever key is set.
    ASSERT_EQ(14, MapLayers::GetMapKey(key, sizeof(key)));
    EXPECT_EQ(0, memcmp(key, kShifrMapKeyDefault, 14));
}

TEST(MapSetFile, SmallTownLoads) {
    std::string path = tolvatest::TestDataDir() + "smalltown.kmp";
    MapLayers m;
    ASSERT_EQ(0, m.LoadMapKmp(path.c_str(), NULL)) << path;
    EXPECT_STREQ("Заречный", m.Info.title);
    EXPECT_EQ(5u, m.KolLayer);
    // The query is found in small letters and comes back in q with the dictionary's capital.
    char q[] = "ленина";
    ASSERT_EQ(1, m.Sl.SerchNach(q));
    EXPECT_STREQ("Ленина", q);
    uint16_t la = 0, ob = 0;
    // la and ob receive the layer and object number of the hit and are then used to read its name.
    ASSERT_NE(nullptr, m.FindObjectAt(PackPoint(4000, 4001), 5, &la, &ob, 0, 3));
    char text[128];
    EXPECT_TRUE(m.GetObjectText(text, sizeof(text), la, ob, 1, 0));
    EXPECT_STREQ("улица Ленина", text);
}

// The writer refuses what the file's 16-bit indices cannot name, rather than wrapping them and
// hanging names on other objects; the largest layer that fits is written and read back whole.
TEST(MapSetFile, WriterRefusesWhatTheFileCannotHold) {
    tolvatest::ProgramFolder f;
    // 65535 objects take the numbers 0 to 65534; one object more is refused by the writer.
    for (unsigned count : {65535u, 65536u}) {
        SCOPED_TRACE(count);
        KmpWriter w;
        w.width = w.height = 1000;
        // An empty layer comes first so that the big one is layer 1; a layer number lost on the
        // way would then not pass for the right one.
        w.AddLayer(200, 13, 0, 255, 1, 4);
        int big = w.AddLayer(300, 17, 0, 255, 1, 64);
        // Spreads the objects over the grid row by row: number 65534 lands at (534, 65).
        for (unsigned i = 0; i < count; ++i) w.AddObject(big, {S(i % 1000, i / 1000 % 1000)});
        // The name hangs on the highest number, the one that a narrowed index would miss.
        w.AddName(big, (int)count - 1, 1, "последний");
        std::string path = f / "big.kmp";
        if (count == 65536) {
            EXPECT_FALSE(w.Save(path.c_str()));
            EXPECT_NE(std::string::npos, w.Error().find("layer 1 (kind 300) holds 65536 objects")) << w.Error();
            continue;
        }
        ASSERT_TRUE(w.Save(path.c_str())) << w.Error();
        MapLayers m;
        ASSERT_EQ(0, m.LoadMapKmp(path.c_str(), NULL));
        ASSERT_EQ(65535u, m.Layer[1].KolMapObj);
        char text[64];
        EXPECT_TRUE(m.GetObjectText(text, sizeof text, 1, 65534, 1, 0));
        EXPECT_STREQ("последний", text);
        ASSERT_EQ(1u, m.Sl.KolSlov);
        EXPECT_EQ(1, m.Sl.Slov[0].count);
        EXPECT_EQ(65534, m.Sl.Slov[0].namobj[0]);
    }
    KmpWriter w;
    w.AddLayer(200, 13, 0, 255, 1, 15);
    Units u;
    // 15 is no square number, and BuildUnits already refuses it, before a file is written.
    EXPECT_FALSE(w.BuildUnits(&u));
    EXPECT_NE(std::string::npos, w.Error().find("15 group cells")) << w.Error();
}

// Every stored layer, object and group index is checked against what the file holds, and each
// layer's group cells must form its square grid: a damaged file is refused whole, with a reason.
TEST(MapSetFile, StoredIndicesAreRangeChecked) {
    tolvatest::ProgramFolder f;
    KmpWriter w = SmallMap();
    Units u;
    ASSERT_TRUE(w.BuildUnits(&u));
    MapLayers m;
    ASSERT_EQ(0, m.LoadMapKmp(SaveUnits(f, u, "good.kmp").c_str(), NULL));
    // LoadFault is null after a good load and points to the reason after a refused one.
    EXPECT_EQ(nullptr, m.LoadFault);
    // SmallMap has 4 layers and its layer 0 has objects 0 to 2, so 9999 names no layer and object
    // 3 is the first past its layer. The cell count of a layer record lies at byte 28. This small
    // file does not hold 65536 objects either, so that case also fixes an order: the 16-bit limit
    // is to be reported before the file's length.
    struct Damage {
        const char* what;
        void (*apply)(Units&);
        const char* fault;
    } damages[] = {
        {"an occurrence naming layer 9999", [](Units& v) { Set<uint16_t>(v[kUnitNamLay], 0, 9999); },
         "слово словаря ссылается на объект, которого нет в карте"},
        {"an occurrence naming an object past its layer", [](Units& v) { Set<uint16_t>(v[kUnitNamObj], 0, 3); },
         "слово словаря ссылается на объект, которого нет в карте"},
        {"words sharing more occurrences than there are",
         [](Units& v) { Set<uint16_t>(v[kUnitLenSlov], 0, Get<uint16_t>(v[kUnitLenSlov], 0) + 1); },
         "словарь насчитывает больше вхождений, чем хранит"},
        {"info owned by layer 9999", [](Units& v) { Set<uint16_t>(v[kUnitOwners], 0, 9999); },
         "описание ссылается на объект, которого нет в карте"},
        {"info owned by an object past its layer", [](Units& v) { Set<uint16_t>(v[kUnitOwners], 2, 40); },
         "описание ссылается на объект, которого нет в карте"},
        {"15 group cells", [](Units& v) { Set<uint16_t>(v[kUnitLayers], 28, 15); },
         "сетка групп слоя не квадратная"},
        {"more objects than 16-bit indices reach", [](Units& v) { Set<uint32_t>(v[kUnitLayers], 16, 65536); },
         "в слое больше 65535 объектов"},
        {"a group list naming an object of no layer",
         [](Units& v) {
             std::vector<uint8_t>& g = v[kUnitGroups];
             for (size_t at = 0; at < g.size(); at += 2)
                 if (Get<uint16_t>(g, at)) {
                     Set<uint16_t>(g, at + 2, 3);
                     break;
                 }
         },
         "список группы называет объект, которого нет в слое"},
    };
    for (auto& d : damages) {
        SCOPED_TRACE(d.what);
        Units v = u;
        d.apply(v);
        EXPECT_EQ(1, m.LoadMapKmp(SaveUnits(f, v, "bad.kmp").c_str(), NULL));
        ExpectEmpty(m);
        ASSERT_NE(nullptr, m.LoadFault);
        EXPECT_STREQ(d.fault, m.LoadFault);
    }
    // A file cut short says so; a file that is not there says that.
    std::vector<uint8_t> bytes = KmpWriter::Assemble(u);
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(WriteFileBytes((f / "cut.kmp").c_str(), bytes));
    EXPECT_EQ(1, m.LoadMapKmp((f / "cut.kmp").c_str(), NULL));
    EXPECT_STREQ("файл короче, чем указано в нём (обрезан или повреждён)", m.LoadFault);
    EXPECT_EQ(1, m.LoadMapKmp((f / "none.kmp").c_str(), NULL));
    EXPECT_STREQ("файл не открывается", m.LoadFault);
}

}  // namespace
