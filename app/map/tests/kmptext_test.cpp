/*
 * Feeds map descriptions in UTF-8 to ParseMapText and checks what it puts into a KmpWriter. One
 * description goes the whole way: parsed, saved, loaded by MapLayers and read back as names, data,
 * style and projection. Faulty ones must return false with a message that names the line. Letters
 * outside code page 1251 are replaced on the way, and a Kmp1251Report counts the texts that lost
 * something.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
    // The name is split into words without its quotes, and the second улица adds no fourth word.
    ASSERT_EQ(3u, w.Words().size());  // улица, Красная, Горка
    tolvatest::ProgramFolder f;
    ASSERT_TRUE(w.Save((f / "t.kmp").c_str()));
    MapLayers m;
    ASSERT_EQ(0, m.LoadMapKmp((f / "t.kmp").c_str(), NULL));
    // The loaded text is in code page 1251, as the plain literals here are, although the
    // description was UTF-8.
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
    // Skips the 4-byte record length, 4 bytes at the head of the range and 2 at the head of the
    // item. The fill is the first item although the description gives the pen before it.
    memcpy(&fill, s + 4 + 4 + 2, 4);  // the first item of the first range
    EXPECT_EQ(0x00FF00u, fill);
    EXPECT_TRUE(m.StyleFills(&m.Layer[0], 3));

    MapInfo info;
    m.GetMapInfo(&info);
    // Twice the 0.01 degrees of the description, in radians. After SetMapInfo the 900 units must
    // span 0.02 degrees; a projection kept from the old corners would put this latitude near 1800.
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
        // Each case gets a new writer, as a layer kept from an earlier one would make the lone obj
        // statement valid.
        KmpWriter w;
        std::string error;
        EXPECT_FALSE(ParseMapText(c.text, &w, &error));
        EXPECT_EQ(c.error, error);
    }
}

}  // namespace

// Text that code page 1251 lacks: letters with an obvious stand-in are written as it, the same
// in every text; anything else is counted with the first such text kept for the report.
TEST(MapText, TextsThat1251CannotHoldAreReported) {
    struct Case {
        const char* utf8;
        const char* cp1251;
        bool lost;
    } cases[] = {
        {u8"улица Ленина", "улица Ленина", false},
        {u8"Straße", "Strasse", false},
        {u8"Mädchenweg", "Madchenweg", false},
        {u8"Ærøskøbing", "AEroskobing", false},
        {u8"Łódź", "Lodz", false},
        {u8"Gödöllő", "Godollo", false},
        {u8"«Восток» – №5", "«Восток» – №5", false},
        {u8"東京 1", "?? 1", true},
        {"bad \xFF text", "bad ? text", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp1251);
        Kmp1251Report report;
        std::string got = Utf8To1251(c.utf8, &report);
        EXPECT_EQ(c.cp1251, got);
        EXPECT_EQ(c.lost ? 1u : 0u, report.count);
        std::string wantFirst = c.lost ? std::string(c.utf8) : std::string();
        bool sameFirst = report.first == wantFirst;
        EXPECT_TRUE(sameFirst);
    }

    // (Texts outside code page 1251 stay out of the assertions, which quote their arguments.)
    const std::string text = u8"title Weißenfels\n"
                             u8"layer 300 12 0 255 1 4\n"
                             u8"obj 1,1 5,5\n"
                             u8"name Straße 東京\n"
                             u8"obj 2,2 6,6\n"
                             u8"name Gasse ✓\n"
                             u8"part 4097 Mädchenweg\n";
    const std::string first = u8"Straße 東京";
    KmpWriter w;
    std::string error;
    bool parsed = ParseMapText(text, &w, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ("Weissenfels", w.title);
    EXPECT_EQ(2u, w.report1251.count);
    bool sameFirst = w.report1251.first == first;
    EXPECT_TRUE(sameFirst);
    const std::vector<std::string>& words = w.Words();
    EXPECT_NE(words.end(), std::find(words.begin(), words.end(), "Strasse"));
    EXPECT_NE(words.end(), std::find(words.begin(), words.end(), "Madchenweg"));
}
