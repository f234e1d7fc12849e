#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kmpwriter.h"
#include "maplayers.h"
#include "support.h"

namespace {

TEST(MapText, DescriptionBecomesAMapSet) {
    // The description is UTF-8, as the committed files are.
    const char* text =
        u8"# a comment\n"
        "map 1000 900 56 37 56.01 37.02\n"
        u8"title Тест\n"
        "flag 2\n"
        "layer 300 12 1 8 1 16\n"
        "style 255 0 pen=0,3,FF0000 fill=00FF00 point=2\n"
        "obj 10,10 990,10\n"
        u8"name улица 'Красная Горка'\n"
        u8"part 4097 улица\n"
        "data 0x8101 1 2\n";
    KmpWriter w;
    std::string error;
    ASSERT_TRUE(ParseMapText(text, &w, &error)) << error;
    ASSERT_EQ(1u, w.layers.size());
    EXPECT_EQ(300, w.layers[0].kind);
    EXPECT_EQ(1, w.layers[0].minLevel);
    EXPECT_EQ(8, w.layers[0].maxLevel);
    ASSERT_EQ(3u, w.Words().size());  // улица, Красная, Горка
    tolvatest::ProgramFolder f;
    ASSERT_TRUE(w.Save((f / "t.kmp").c_str()));
    MapLayers m;
    ASSERT_EQ(0, m.LoadMapKmp((f / "t.kmp").c_str(), NULL));
    EXPECT_STREQ("Тест", m.Info.title);
    EXPECT_EQ(2, m.Info.flag);
    char name[64];
    ASSERT_TRUE(m.GetObjectText(name, sizeof(name), 0, 0, 1, 0));
    EXPECT_STREQ("улица Красная Горка", name);
    uint32_t len = 0;
    ASSERT_NE(nullptr, m.FindInfo(0, 0, 0x8101, &len, 0));
    EXPECT_EQ(2u, len);
    // Colours are written RRGGBB and stored as COLORREF.
    const uint8_t* s = m.Layer[0].DpIfo;
    ASSERT_NE(nullptr, s);
    uint32_t fill = 0;
    memcpy(&fill, s + 4 + 4 + 2, 4);  // the first item of the first range
    EXPECT_EQ(0x00FF00u, fill);
    EXPECT_TRUE(m.StyleFills(&m.Layer[0], 3));

    MapInfo info;
    m.GetMapInfo(&info);
    info.lat2 = info.lat1 + 0.02f / 57.29578f;
    m.SetMapInfo(info);
    EXPECT_NEAR(900.0, m.Proj.LatInY(m.Info.lat2 * 57.295780181884766), 1e-6);
}

TEST(MapText, MistakesNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"map 1 2 3\n", "line 1: map wants the grid size and two corners"},
        {"\nobj 1,1\n", "line 2: obj before any layer"},
        {"layer 1 12 0 255 1 4\nobj 1;1\n", "line 2: points are x,y"},
        {"layer 1 12 0 255 1 4\nobj 70000,1\n", "line 2: point outside the grid"},
        {"layer 1 12 0 255 1 4\nname x\n", "line 2: name before any object"},
        {"layer 1 12 0 255 1 4\nstyle 9 0 glow=1\n", "line 2: unknown style item"},
        {"frobnicate\n", "line 1: unknown statement"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        KmpWriter w;
        std::string error;
        EXPECT_FALSE(ParseMapText(c.text, &w, &error));
        EXPECT_EQ(c.error, error);
    }
}

}  // namespace
