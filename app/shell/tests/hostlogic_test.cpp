// The data rules behind the host's answers: the sensor-event block rebuilt for a device, progress
// reports, the statistics block of a route, and the text rules of the address searches.
#include "hostlogic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datch.h"

namespace {

// A packed block of sections (each given as its bytes), in the layout the device record keeps.
std::vector<BYTE> Block(const std::vector<std::string>& sections, DWORD room = SENSOREVENT_BLOCK_ROOM)
{
    // The head is seven bytes: 0xFF, a zero, a 4-byte length at offset 2 and a zero at byte 6. The
    // sections follow, each behind a 2-byte length with its low byte first.
    std::vector<BYTE> b(7);
    b[0] = 0xFF;
    for (const std::string& s : sections) {
        b.push_back((BYTE)s.size());
        b.push_back((BYTE)(s.size() >> 8));
        b.insert(b.end(), s.begin(), s.end());
    }
    // The length counts from byte 6 on and is taken before the block is padded to its room.
    // Sections "aaaa" and "bbbb" give 7 + 6 + 6 = 19 bytes and a length of 13.
    DWORD len = (DWORD)b.size() - 6;
    memcpy(&b[2], &len, 4);
    b.resize(room, 0);
    return b;
}

std::vector<BYTE> Section(const std::string& bytes)
{
    std::vector<BYTE> s = {(BYTE)bytes.size(), (BYTE)(bytes.size() >> 8)};
    s.insert(s.end(), bytes.begin(), bytes.end());
    return s;
}

std::string Item(const std::vector<BYTE>& block, int k)
{
    std::vector<BYTE> out(4096);
    WORD n = GetMasItem(out.data(), (WORD)out.size(), block.data(), (BYTE)k, (DWORD)block.size());
    if (!n)
        return "<none>";
    return std::string((const char*)out.data() + 2, out[0] | out[1] << 8);
}

}  // namespace

TEST(SensorEventBlock, TheEditedSectionReplacesItsOldOneAndTheOthersKeepTheirPlaces)
{
    struct Case {
        const char* what;
        std::vector<std::string> before;
        int index;
        std::string edited;
        std::vector<std::string> after;
    } cases[] = {
        {"middle section grows", {"aaaa", "bbbb", "cccc"}, 1, "BBBBBBBB", {"aaaa", "BBBBBBBB", "cccc"}},
        {"first section emptied", {"aaaa", "bbbb"}, 0, "", {"", "bbbb"}},
        {"new section after the last", {"aaaa"}, 1, "zzzz", {"aaaa", "zzzz"}},
        {"gap below the edited index stays empty", {"aaaa"}, 3, "dddd", {"aaaa", "", "", "dddd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> block = Block(c.before);
        std::vector<BYTE> section = Section(c.edited);
        ASSERT_TRUE(RebuildSensorEventBlock(block.data(), SENSOREVENT_BLOCK_ROOM, c.index, section.data(),
                                            (DWORD)section.size()));
        EXPECT_EQ(0xFF, block[0]);
        EXPECT_EQ(0x00, block[1]);
        EXPECT_EQ(0, block[6]);
        DWORD items = 0;
        for (const std::string& s : c.after)
            items += 2 + (DWORD)s.size();
        DWORD len;
        memcpy(&len, &block[2], 4);
        // In the first case the sections take 6 + 10 + 6 = 22 bytes and byte 6 makes it 23. In the
        // gap case the two empty sections still cost their length fields: 6 + 2 + 2 + 6 + 1 = 17.
        EXPECT_EQ(items + 1, len) << "everything from byte 6 on";
        for (size_t k = 0; k < c.after.size(); ++k)
            EXPECT_EQ(c.after[k], Item(block, (int)k)) << "section " << k;
        // The zero padding behind the last section must not read as one more empty section.
        EXPECT_EQ("<none>", Item(block, (int)c.after.size()));
    }
}

TEST(SensorEventBlock, ABlockThatWouldNotFitItsRoomIsRefusedAndLeftAlone)
{
    std::vector<BYTE> block = Block({std::string(1000, 'a'), std::string(1000, 'b'), std::string(1000, 'c')});
    std::vector<BYTE> before = block;
    // The result would need 7 + 1002 + 1302 + 1002 = 3,313 bytes.
    std::vector<BYTE> section = Section(std::string(1300, 'B'));
    EXPECT_FALSE(RebuildSensorEventBlock(block.data(), SENSOREVENT_BLOCK_ROOM, 1, section.data(), (DWORD)section.size()));
    EXPECT_EQ(before, block);

    // A section whose length field claims more than it carries is refused too.
    std::vector<BYTE> lying = Section("abc");
    // The field now claims 200 bytes while three follow it.
    lying[0] = 200;
    EXPECT_FALSE(RebuildSensorEventBlock(block.data(), SENSOREVENT_BLOCK_ROOM, 0, lying.data(), (DWORD)lying.size()));
    EXPECT_EQ(before, block);

    // A result of exactly the room fits; one byte more does not.
    std::vector<BYTE> two = Block({std::string(1000, 'a'), std::string(1000, 'b')});
    // The room less the head, two sections of 1,002 bytes and the new section's own length field.
    const DWORD fits = SENSOREVENT_BLOCK_ROOM - 7 - 2 * 1002 - 2;
    std::vector<BYTE> over = Section(std::string(fits + 1, 'x'));
    // The size that is refused goes first: a refusal leaves the block alone, so the exact fit
    // still starts from two sections.
    EXPECT_FALSE(RebuildSensorEventBlock(two.data(), SENSOREVENT_BLOCK_ROOM, 2, over.data(), (DWORD)over.size()));
    std::vector<BYTE> exact = Section(std::string(fits, 'x'));
    EXPECT_TRUE(RebuildSensorEventBlock(two.data(), SENSOREVENT_BLOCK_ROOM, 2, exact.data(), (DWORD)exact.size()));
    EXPECT_EQ(std::string(fits, 'x'), Item(two, 2));
}

TEST(ProgressReport, KindsTotalsAndTheLastStep)
{
    // The percentage is cut down, not rounded: 999 of 1000 is 99.9 and gives 99. At 1000 of 1000
    // the kind decides, with 16 held at 99 and 61 reported as finished.
    struct Case {
        DWORD total, done;
        WORD kind;
        ProgressStep step;
        int percent;
    } cases[] = {
        {99, 50, 16, PROGRESS_NONE, 0},        // too small to show
        {200, 50, 16, PROGRESS_PERCENT, 25},
        {1000, 999, 16, PROGRESS_PERCENT, 99},
        {1000, 1000, 16, PROGRESS_PERCENT, 99},  // the source data never show 100
        {1000, 1000, 61, PROGRESS_FINISHED, 0},
        {1000, 500, 61, PROGRESS_PERCENT, 50},
        {1000, 500, 17, PROGRESS_UNKNOWN, 0},
        {50, 500, 3, PROGRESS_NONE, 0},  // a small total is only passed on, whatever its kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << "/" << c.done << " kind " << c.kind);
        // The report is packed by hand: total at 0, done at 4, the 2-byte kind at 8, and two bytes
        // left zero.
        BYTE rec[12] = {};
        memcpy(rec, &c.total, 4);
        memcpy(rec + 4, &c.done, 4);
        memcpy(rec + 8, &c.kind, 2);
        ProgressReport r = ReadProgressReport(rec);
        EXPECT_EQ(c.step, r.step);
        // The other steps carry no percentage to check; the zeros in their table rows are fillers.
        if (c.step == PROGRESS_PERCENT) {
            EXPECT_EQ(c.percent, r.percent);
            EXPECT_EQ(c.kind, r.kind);
        }
    }
}

TEST(RouteStatBlock, SeriesAreReadOnlyWhenTheBlockHoldsThemAll)
{
    const DWORD n = 3;
    // Layout: point count, first and last, then for each series a flag, n 32-bit values if the
    // flag is set, and n type bytes. With n = 3 a series takes 19 bytes with values and 7 without,
    // so a series is found only by walking the ones before it.
    std::vector<BYTE> b;
    auto put32 = [&](DWORD v) { b.insert(b.end(), (BYTE*)&v, (BYTE*)&v + 4); };
    put32(n);
    put32(111);
    put32(222);
    for (int s = 0; s < ROUTESTAT_SERIES; ++s) {
        put32(s % 2);  // odd series carry values
        if (s % 2)
            for (DWORD i = 0; i < n; ++i)
                put32(100 * s + i);
        for (DWORD i = 0; i < n; ++i)
            b.push_back((BYTE)(s + i));
    }
    RouteStatHead head;
    ASSERT_TRUE(ReadRouteStatHead(b.data(), (DWORD)b.size(), &head));
    EXPECT_EQ(n, head.points);
    EXPECT_EQ(111u, head.first);
    EXPECT_EQ(222u, head.last);
    // ReadRouteStatSeries is given no block size, so this check has to pass before any series is
    // read.
    ASSERT_TRUE(RouteStatSeriesFit(b.data(), (DWORD)b.size()));
    DWORD values[n];
    BYTE types[n];
    ASSERT_TRUE(ReadRouteStatSeries(b.data(), 5, values, types));
    EXPECT_EQ(501u, values[1]);
    EXPECT_EQ(7, types[2]);
    // Series 12 is even and has no values. The arrays still hold series 5, so the zeros below show
    // that the reader clears them.
    ASSERT_TRUE(ReadRouteStatSeries(b.data(), 12, values, types));
    EXPECT_EQ(0u, values[0]) << "a series without values reads as zeros";
    EXPECT_EQ(14, types[2]);

    EXPECT_FALSE(RouteStatSeriesFit(b.data(), (DWORD)b.size() - 1)) << "one byte short";
    // The head alone takes 12 bytes.
    EXPECT_FALSE(RouteStatSeriesFit(b.data(), 11));
    // A point count that the block cannot hold (it would overflow a 32-bit offset) is refused.
    DWORD huge = 0x40000001;
    // In 32 bits, 0x40000001 * 4 wraps round to 4, so a careless size check would find room for
    // the values.
    memcpy(b.data(), &huge, 4);
    EXPECT_FALSE(RouteStatSeriesFit(b.data(), (DWORD)b.size()));
}

TEST(AddressText, DistrictTexts)
{
    // Digits and blanks go wherever they stand, which joins "1а2 Север" into "аСевер". The word
    // "район" goes after a name, but "Район" at the start stays.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"12 Заводской", "Заводской"},
        {"Ленинский район", "Ленинский"},
        {"777", ""},
        {"Заречный", "Заречный"},
        {"Район 5", "Район"},
        {"1а2 Север", "аСевер"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The text is trimmed in place, so each case needs a writable copy.
        char text[64];
        strcpy(text, c.in);
        TrimDistrictText(text);
        EXPECT_STREQ(c.out, text);
    }
}

TEST(AddressText, QueryWordsAndHouses)
{
    // Ten words of 49 characters and a terminator. Words past the tenth are dropped, and a longer
    // word is cut without its rest becoming another word.
    char words[10][50];
    EXPECT_EQ(2, SplitQueryWords("Лесная   12", words));
    EXPECT_STREQ("Лесная", words[0]);
    EXPECT_STREQ("12", words[1]);
    EXPECT_EQ(2, SplitQueryWords(" Лесная", words));
    EXPECT_STREQ("", words[0]) << "a blank at the start gives an empty first word";
    EXPECT_EQ(10, SplitQueryWords("a b c d e f g h i j k l", words));
    EXPECT_EQ(1, SplitQueryWords(std::string(80, 'x').c_str(), words));
    EXPECT_EQ(49u, strlen(words[0]));

    // The number must stand alone, so 12 is not found in "123", yet the search goes on to a later
    // "12". A suffix is matched in either case after a blank, while a letter joined to the number
    // rules the match out.
    struct Case {
        const char* text;
        unsigned short house;
        const char* suffix;
        bool has;
    } cases[] = {
        {"ул. Лесная 12", 12, "", true},
        {"ул. Лесная 123", 12, "", false},
        {"ул. Лесная 123, 12", 12, "", true},
        {"ул. Лесная 12 А", 12, "а", true},
        {"ул. Лесная 12А", 12, "А", false},
        {"ул. Лесная 12", 12, "А", false},
        {"ул. Лесная", 12, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.has, TextHasHouse(c.text, c.house, c.suffix));
    }
    EXPECT_NE(nullptr, FindNoCase("Улица ЛЕСНАЯ", "лесная"));
    EXPECT_EQ(nullptr, FindNoCase("Улица", "лесная"));
}
