// Recorded track files and images: the committed fixtures, the word rules, round trips through
// both writers, progress messages, and images that end anywhere.
#include "marshrut.h"

#include <math.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReserveMemory.h"
#include "support.h"
#include "testwindows.h"

namespace {

// Binary mode matters on Windows, where text mode would turn CR LF pairs into LF and stop at a
// 0x1A byte, so two different files could compare equal. A file that cannot be opened gives an
// empty vector, so check first that the file was written.
std::vector<BYTE> ReadFileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Image words are stored most significant byte first, whatever the byte order of the machine.
// PutWord(out, 0xA0000115) appends A0 00 01 15.
void PutWord(std::vector<BYTE>& out, DWORD w)
{
    out.push_back((BYTE)(w >> 24));
    out.push_back((BYTE)(w >> 16));
    out.push_back((BYTE)(w >> 8));
    out.push_back((BYTE)w);
}

// The fields are laid out as in a PackedTime: second from bit 0, minute from 6, hour from 12, day
// from 17, month from 22, year code from 26. Bit 29 is extra and says that the point has a
// position fix. The year code is the year modulo 8; for device type 5 it is shifted so that 2010
// gives (2010 + 6) % 8 = 0 and 2009 gives 7.
DWORD TimeWord(int year, int month, int day, int hour, int minute, int second, bool fix,
               int deviceType = 0)
{
    DWORD code = (DWORD)(deviceType == 5 ? (year + 6) % 8 : year % 8);
    DWORD w = (DWORD)second | (DWORD)minute << 6 | (DWORD)hour << 12 | (DWORD)day << 17 |
              (DWORD)month << 22 | code << 26;
    return fix ? w | (1u << 29) : w;
}

// A track header as the writers make it, with the given number and end word.
std::vector<BYTE> Header(const char* name, DWORD digits, DWORD start, DWORD end,
                         int deviceType = 0)
{
    std::vector<BYTE> h;
    // The low byte is the record's length in words, this word included, and the byte above it is
    // the subtype. 0x15 is 21 words, or 84 bytes, which is why the header is padded to 84 at the
    // end; change both together.
    PutWord(h, 0xA0000115);
    // The name field is always 16 bytes and padded with zeros. A name of 16 characters or more
    // fills it and leaves no terminator, so a reader has to add its own.
    char n[16] = {0};
    memcpy(n, name, strnlen(name, 16));
    h.insert(h.end(), n, n + 16);
    // The number is written with one decimal digit in each hex digit: 0x123456 is read back as
    // device number 123456, and 0x000777 as 777.
    PutWord(h, digits);
    h.push_back((BYTE)deviceType);
    h.push_back(0);
    h.push_back(0);
    h.push_back(0);
    PutWord(h, start);
    PutWord(h, end);
    PutWord(h, 0x40000000);
    PutWord(h, 0x60000000);
    PutWord(h, 0);
    PutWord(h, 0x80000000);
    PutWord(h, 0x90000000);
    h.resize(84, 0);
    return h;
}

// The length is passed in bytes although the pointer is to DWORDs. An empty image is passed as a
// plain null pointer, because data() of an empty vector may or may not be null.
int LoadBytes(Marshrut& r, const std::vector<BYTE>& bytes, HWND progress = 0)
{
    return r.LoadONDFromMas(bytes.empty() ? 0 : (const DWORD*)bytes.data(), (DWORD)bytes.size(),
                            progress);
}

PackedTime Packed(int year, int month, int day, int hour, int minute, int second)
{
    return TimeFun::PackTime(year, month, day, hour, minute, second);
}

// What one point of the first fixture must hold after loading. A fix of 1 means the point has a
// position and 3 means it has none, in which case its coordinates are expected to be 0.
struct Expected {
    PackedTime time;
    BYTE fix;
    float lat, lon;
    DWORD status1, status2;
};

}  // namespace

TEST(TrackFile, Fixture1ReadsAndWritesBackTheSameBytes)
{
    const std::string path = tolvatest::TestDataDir() + "track1.ond";
    Marshrut r;
    ASSERT_EQ(r.Load(path.c_str(), 0), 0);
    EXPECT_STREQ(r.deviceName, "Truck12");
    EXPECT_EQ(r.deviceNumber, 123456);
    EXPECT_EQ(r.headerByte, 0x11);
    EXPECT_EQ(r.headerWord1, 0x1234);
    EXPECT_EQ(r.headerFlags, 0x07);
    EXPECT_EQ(r.headerWord2, 0xBEEF);
    EXPECT_EQ(r.firstTime, Packed(2024, 3, 15, 7, 59, 0));
    // Without the position flag in the end word, the header's end time is its start.
    EXPECT_EQ(r.headerPoint.time, r.firstTime);
    EXPECT_EQ(r.headerPoint.fix, 3);
    EXPECT_EQ(r.headerPoint.status1, 0x123u);
    EXPECT_EQ(r.headerPoint.status2, 0x456u);
    EXPECT_EQ(r.settings.w1, 0x0102);
    EXPECT_EQ(r.settings.b2, 3);
    EXPECT_EQ(r.settings.w7[5], 16);
    EXPECT_EQ(r.settings.w11, 0x1516);
    EXPECT_EQ(r.fixMode, 1);

    // The coordinates can be compared exactly because each is a binary fraction as well as a whole
    // number of ten-thousandths of a minute: 0.015625 degrees is 0.9375 minutes. That is also what
    // lets the file be written back byte for byte. The status values use at most 28 bits, since
    // the top four bits of a word tell its kind.
    const Expected want[] = {
        {Packed(2024, 3, 15, 8, 0, 0), 1, 55.75f, 37.625f, 0x0100000, 0x0000064},
        {Packed(2024, 3, 15, 8, 1, 0), 1, 55.8125f, 37.5f, 0x0100001, 0x00000C8},
        {Packed(2024, 3, 15, 8, 2, 0), 3, 0, 0, 0, 0},
        {Packed(2024, 3, 15, 8, 3, 0), 1, -33.5f, -70.25f, 0x0300002, 0x1234567},
        {Packed(2024, 3, 15, 8, 4, 30), 1, 55.015625f, 37.0625f, 0x0FFFFFF, 0x0FFFFFF},
        {Packed(2024, 3, 15, 8, 6, 0), 1, 55.5f, 37.75f, 0, 1},
    };
    ASSERT_EQ(r.GetKolToch(), 6u);
    for (DWORD i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const _MTochka* p = r.GetMTochka(i);
        EXPECT_EQ(p->time, want[i].time);
        EXPECT_EQ(p->fix, want[i].fix);
        EXPECT_EQ(p->lat, want[i].lat);
        EXPECT_EQ(p->lon, want[i].lon);
        EXPECT_EQ(p->status1, want[i].status1);
        EXPECT_EQ(p->status2, want[i].status2);
    }
    EXPECT_EQ(r.lastTime, want[5].time);
    // The file carries no speeds: they come from distance and time between fixes.
    EXPECT_EQ(r.GetMTochka(0)->speed, 0);
    // The first two fixes lie about 10 km apart and one minute apart, which is far above 100 in
    // either km/h or m/s. The third point has no fix, so no distance can be worked out and it
    // takes over the speed before it.
    EXPECT_GT(r.GetMTochka(1)->speed, 100);
    EXPECT_EQ(r.GetMTochka(2)->speed, r.GetMTochka(1)->speed);

    tolvatest::ProgramFolder folder;
    const std::string out = folder / "copy.ond";
    ASSERT_TRUE(r.SaveOND(out.c_str()));
    EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(path));
}

TEST(TrackFile, Fixture2ReadsEveryKindOfWord)
{
    const std::string path = tolvatest::TestDataDir() + "track2.ond";
    // The same file is loaded into a fresh object in both modes, and sortOnInsert has to be set
    // before Load because it decides where each point goes as it is stored. The mark yields a
    // point of 09:00, an hour before the others: unsorted it stays last at index 3, sorted it
    // moves to index 0 and shifts the rest by one.
    for (BYTE sorted = 0; sorted < 2; ++sorted) {
        SCOPED_TRACE(sorted);
        Marshrut r;
        r.sortOnInsert = sorted;
        ASSERT_EQ(r.Load(path.c_str(), 0), 0);
        EXPECT_STREQ(r.deviceName, "Bus 7");
        EXPECT_EQ(r.deviceNumber, 42);
        ASSERT_EQ(r.GetKolToch(), 4u);
        // The earlier point made of the mark's words goes first only when sorting.
        DWORD first = sorted ? 1 : 0, marked = sorted ? 0 : 3;
        const _MTochka* p0 = r.GetMTochka(first);
        EXPECT_EQ(p0->time, Packed(2024, 3, 16, 10, 0, 0));
        EXPECT_EQ(p0->code, 0xFF);
        EXPECT_EQ(p0->ext1, 0x11111111u);
        EXPECT_EQ(p0->ext2, 0x22222222u);
        EXPECT_EQ(p0->lat, 55.5f);
        EXPECT_EQ(p0->lon, 37.5f);
        EXPECT_EQ(p0->aux, 16u);
        // Points before the first counter take the first counter value (sorted, the first
        // counter belongs to the first point).
        EXPECT_EQ(p0->counter, sorted ? 0u : 100u);
        const _MTochka* p1 = r.GetMTochka(first + 1);
        EXPECT_EQ(p1->time, Packed(2024, 3, 16, 10, 1, 0));
        EXPECT_EQ(p1->fix, 1);
        EXPECT_EQ(p1->lat, 55.5f) << "a fix without coordinate words keeps the last position";
        EXPECT_EQ(p1->code, 0);
        EXPECT_EQ(p1->ext1, 0u);
        EXPECT_EQ(p1->counter, 100u);
        const _MTochka* p2 = r.GetMTochka(first + 2);
        EXPECT_EQ(p2->fix, 3);
        // The position kept for a fix without coordinate words is not kept here: a point without a
        // fix reads as 0, even though 55.5 came before it.
        EXPECT_EQ(p2->lat, 0.0f);
        EXPECT_EQ(p2->counter, 50u);
        const _MTochka* p3 = r.GetMTochka(marked);
        EXPECT_EQ(p3->time, Packed(2024, 3, 16, 9, 0, 0));
        EXPECT_EQ(p3->lat, 55.25f);
        EXPECT_EQ(p3->lon, 37.25f);
        EXPECT_EQ(r.hasCounter, 1);
        EXPECT_EQ(r.counterMax, 100u);
        // In the sorted run one point has counter 0, yet the minimum stays 50. The range is
        // therefore taken from counters read from the file, not from points that never got one.
        EXPECT_EQ(r.counterMin, 50u);
        EXPECT_EQ(r.marks[0].number, 123);
        EXPECT_EQ(r.marks[0].time, Packed(2024, 3, 16, 9, 0, 0));
        EXPECT_EQ(r.marks[0].lat, 55.25f);
        EXPECT_EQ(r.marks[0].lon, 37.25f);
        EXPECT_EQ(r.marks[1].number, 0);
        EXPECT_EQ(r.marks[1].time, 0u);
    }
}

TEST(TrackFile, WordRules)
{
    Marshrut r;
    _MTochka p;
    memset(&p, 0, sizeof(p));
    BYTE top = 0;
    // The return value tells the kind of word (1 time, 2 latitude, 8 first status) and top
    // receives the word's highest byte. In 0x537A80C8 the low 14 bits are 200, read as 0.0200
    // minutes, the next six bits are 42 minutes and the next eight are 55 degrees. The top digit
    // is 5, where a positive latitude has 4, so the result is negative.
    EXPECT_EQ(r.DecodeWord(0x537A80C8, &p, &top), 2);
    EXPECT_EQ(top, 0x53);
    EXPECT_FLOAT_EQ(p.lat, (float)-(55 + (42 + 0.0200) / 60.0));
    EXPECT_EQ(r.DecodeWord(0x80000123, &p, &top), 8);
    EXPECT_EQ(p.status1, 0x123u);
    EXPECT_EQ(r.DecodeWord(0xC0000000, &p, &top), 255);
    EXPECT_EQ(r.DecodeWord(0, &p, &top), 0);

    // Year codes: device type 5 counts from 2010; the others take the eight years up to now.
    struct {
        BYTE type;
        DWORD code;
        int year;
    } years[] = {{5, 7, 2009}, {5, 0, 2010}, {5, 4, 2014}, {0, 7, 2007}, {0, 2, 2002}, {0, 1, 2009}};
    // These fix the clock at 2009 so that the results do not depend on the day of the run. For
    // type 0, code 1 is then 2009, but code 2 would be 2010, which is still to come, so it falls
    // back to 2002.
    r.currentYear = 9;
    r.baseYear = 8;
    for (const auto& y : years) {
        SCOPED_TRACE(y.code);
        r.deviceType = y.type;
        DWORD w = (y.code << 26) | (1u << 22) | (1u << 17) | (1u << 29);
        EXPECT_EQ(r.DecodeWord(w, &p, &top), 1);
        TimeFun tf;
        tf.SetYearWindow(9);
        int year, mo, d, h, mi, s;
        tf.UnpackTime(p.time, &year, &mo, &d, &h, &mi, &s);
        // Only the low three bits of the year can be compared, because a packed time keeps no
        // more. 2014 is stored as 6, and a clock of 2009 unpacks that as 2006.
        EXPECT_EQ(year & 7, y.year & 7);
        EXPECT_EQ(p.time, Packed(y.year, 1, 1, 0, 0, 0));
        EXPECT_EQ(r.lastDecodedTime, p.time);
    }
}

TEST(TrackFile, ImagesWithoutPointsOrNumber)
{
    const DWORD start = TimeWord(2024, 5, 1, 10, 0, 0, true);
    // Bit 31 on the end word is the position flag. With it the end time counts as the track's last
    // time and headerPoint gets fix 1.
    const DWORD end = TimeWord(2024, 5, 1, 11, 0, 0, true) | 0x80000000;
    {
        // A header with a number and no point: its end time counts.
        std::vector<BYTE> img = Header("Solo", 0x000777, start, end);
        Marshrut r;
        EXPECT_EQ(LoadBytes(r, img), 0);
        EXPECT_EQ(r.GetKolToch(), 0u);
        EXPECT_EQ(r.lastTime, Packed(2024, 5, 1, 11, 0, 0));
        EXPECT_EQ(r.headerPoint.fix, 1);
    }
    {
        // Without the position flag the end time is the start.
        std::vector<BYTE> img = Header("Solo", 0x000777, start, end & 0x7FFFFFFF);
        Marshrut r;
        EXPECT_EQ(LoadBytes(r, img), 0);
        EXPECT_EQ(r.lastTime, Packed(2024, 5, 1, 10, 0, 0));
    }
    {
        // Number 0 keeps the points and answers 210.
        std::vector<BYTE> img = Header("NoNumber", 0, start, start);
        // Neither word has bit 29 and no coordinates follow, so both points get fix 3 and position
        // 0. A caller must not take the answer 210 for an empty track, as the points are stored
        // all the same.
        PutWord(img, TimeWord(2024, 5, 1, 10, 0, 5, false));
        PutWord(img, TimeWord(2024, 5, 1, 10, 0, 6, false));
        Marshrut r;
        EXPECT_EQ(LoadBytes(r, img), 210);
        ASSERT_EQ(r.GetKolToch(), 2u);
        EXPECT_EQ(r.GetMTochka(0)->fix, 3);
        EXPECT_EQ(r.GetMTochka(1)->fix, 3);
        EXPECT_EQ(r.GetMTochka(1)->lat, 0.0f);
    }
    // Nothing usable: refused with 220, whatever the number says.
    std::vector<BYTE> garbage(400, 0xFF);
    // This header is complete, but both its time words are zero, so it has neither a point nor a
    // time to offer. Compare the first case above, where a header with times and no points is
    // accepted.
    std::vector<BYTE> headerOnly = Header("X", 0, 0, 0);
    struct {
        const char* what;
        std::vector<BYTE> bytes;
    } refused[] = {{"empty", {}}, {"fillers", garbage}, {"three bytes", {1, 2, 3}},
                   {"header without times", headerOnly}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Marshrut r;
        EXPECT_EQ(LoadBytes(r, c.bytes), 220);
        EXPECT_EQ(r.GetKolToch(), 0u);
    }
    Marshrut r;
    // A null pointer is refused even when the length claims 1000 bytes, so the pointer is tested
    // before any word is read.
    EXPECT_EQ(r.LoadONDFromMas(0, 1000, 0), 220);
}

TEST(TrackFile, BlockRecordsSkipTheirLength)
{
    const DWORD start = TimeWord(2024, 5, 1, 10, 0, 0, true);
    std::vector<BYTE> img = Header("Skip", 0x000001, start, start);
    PutWord(img, TimeWord(2024, 5, 1, 10, 0, 1, true));
    PutWord(img, 0xA0000305);  // subtype 3, five words with itself
    // The length of five includes the record word itself, so exactly four words are skipped. They
    // are valid time words on purpose: a skip that is one word short would show up as a third
    // point.
    for (int i = 0; i < 4; ++i)
        PutWord(img, TimeWord(2024, 5, 1, 10, 0, 10 + i, true));  // never read as points
    PutWord(img, TimeWord(2024, 5, 1, 10, 0, 20, true));
    Marshrut r;
    EXPECT_EQ(LoadBytes(r, img), 0);
    ASSERT_EQ(r.GetKolToch(), 2u);
    EXPECT_EQ(r.GetMTochka(1)->time, Packed(2024, 5, 1, 10, 0, 20));
}

TEST(TrackFile, MemoryImageRoundTripKeepsCounters)
{
    Marshrut r;
    strcpy(r.deviceName, "Loader");
    r.deviceNumber = 654321;
    r.hasCounter = 1;
    TimeFun tf;
    tf.SetYearWindow(r.currentYear);
    // The current year is used because the image keeps only a year code, which is decoded against
    // the clock. A fixed year would drift out of the window as time passes and the comparison of
    // times would fail.
    PackedTime t0 = Packed(2000 + r.currentYear, 2, 1, 6, 0, 0);
    // The latitudes cover both signs and the edges of the degree and minute fields. -0.5 has zero
    // whole degrees, so its sign survives only if it is stored apart from the degrees.
    const float lats[] = {-33.5f, 55.7003f, 0.0012f, 59.9999f, -0.5f};
    for (int i = 0; i < 2500; ++i) {
        _MTochka p;
        memset(&p, 0, sizeof(p));
        p.time = tf.AddSeconds(t0, i * 7);
        p.lat = lats[i % 5];
        p.lon = 30.25f + i * 0.001f;
        // Every seventh point has no fix but is still given coordinates, and the loop below
        // expects these back too. An image that dropped the position of such points would fail.
        p.fix = (i % 7) ? 1 : 3;
        p.status1 = (DWORD)i * 977 & 0x0FFFFFFF;
        // The mask keeps the value inside the 28 bits that a status word has below its kind. It
        // starts to matter at i = 2049, where the product is 268,564,479 and 0x0FFFFFFF is
        // 268,435,455.
        p.status2 = (DWORD)i * 131071 & 0x0FFFFFFF;
        p.aux = (DWORD)i & 0xFFFFFF;
        p.counter = 1000 + (DWORD)i;
        ASSERT_EQ(r.AddMTochka(&p), 1);
    }
    int length = 0;
    // The image is allocated by the callee and belongs to the caller, who gives it back with
    // FreeMarshrutMas. It is released right after loading, and the comparisons below still work
    // because the loaded track keeps its own copy.
    BYTE* image = r.SaveMarshrutMas(&length);
    ASSERT_NE(image, nullptr);
    // With counters a point takes seven words, or 28 bytes, so the image is 84 + 70,000 = 70,084
    // bytes. The file writer below comes to five words a point.
    EXPECT_EQ(length, 84 + 2500 * 28);
    Marshrut back;
    EXPECT_EQ(back.LoadONDFromMas((const DWORD*)image, (DWORD)length, 0), 0);
    Marshrut::FreeMarshrutMas(image);
    EXPECT_STREQ(back.deviceName, "Loader");
    EXPECT_EQ(back.deviceNumber, 654321);
    ASSERT_EQ(back.GetKolToch(), 2500u);
    for (DWORD i = 0; i < 2500; ++i) {
        const _MTochka* a = r.GetMTochka(i);
        const _MTochka* b = back.GetMTochka(i);
        ASSERT_EQ(a->time, b->time) << i;
        ASSERT_EQ(a->fix == 1 ? 1 : 3, b->fix) << i;
        // Ten-thousandths of a minute, truncated by this writer.
        ASSERT_NEAR(a->lat, b->lat, 0.0001 / 60 + 1e-5) << i;
        ASSERT_NEAR(a->lon, b->lon, 0.0001 / 60 + 1e-5) << i;
        ASSERT_EQ(a->status1, b->status1) << i;
        ASSERT_EQ(a->status2, b->status2) << i;
        ASSERT_EQ(a->aux, b->aux) << i;
        ASSERT_EQ(a->counter, b->counter) << i;
    }
    EXPECT_EQ(back.counterMin, 1000u);
    EXPECT_EQ(back.counterMax, 3499u);
}

TEST(TrackFile, FileRoundTripAndItsLimits)
{
    tolvatest::ProgramFolder folder;
    Marshrut r;
    strcpy(r.deviceName, "A-very-long-device-name");
    r.deviceNumber = 12;
    r.hasCounter = 1;
    TimeFun tf;
    tf.SetYearWindow(r.currentYear);
    // Points are three seconds apart from 23:59:50, so the fifth (i = 4) falls at 00:00:02 on 31
    // July and the day changes within the track.
    PackedTime t0 = Packed(2000 + r.currentYear, 7, 30, 23, 59, 50);
    for (int i = 0; i < 30; ++i) {
        _MTochka p;
        memset(&p, 0, sizeof(p));
        p.time = tf.AddSeconds(t0, i * 3);
        p.lat = 55.700333f - i * 0.01f;
        p.lon = -37.5f;
        p.fix = 1;
        p.counter = 77;
        r.AddMTochka(&p);
    }
    const std::string path = folder / "r.ond";
    // The target exists already, so saving has to replace it. Leftover bytes would spoil the size
    // checked below, 84 + 600 = 684.
    ASSERT_TRUE(folder.Write("r.ond", "old contents"));
    ASSERT_TRUE(r.SaveOND(path.c_str()));
    EXPECT_EQ(ReadFileBytes(path).size(), 84u + 30 * 20) << "no counters in files";
    Marshrut back;
    ASSERT_EQ(back.Load(path.c_str(), 0), 0);
    EXPECT_STREQ(back.deviceName, "A-very-long-devi") << "files carry 16 characters";
    ASSERT_EQ(back.GetKolToch(), 30u);
    for (DWORD i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        // This writer rounds to the nearest ten-thousandth of a minute.
        EXPECT_NEAR(back.GetMTochka(i)->lat, r.GetMTochka(i)->lat, 0.00005 / 60 + 1e-5);
        EXPECT_EQ(back.GetMTochka(i)->lon, -37.5f);
        EXPECT_EQ(back.GetMTochka(i)->time, r.GetMTochka(i)->time);
        EXPECT_EQ(back.GetMTochka(i)->counter, 0u);
    }
    EXPECT_EQ(back.hasCounter, 0);

    // A folder that does not exist: refused, nothing left behind.
    EXPECT_FALSE(r.SaveOND((folder / "none\\r.ond").c_str()));
}

TEST(TrackFile, LoadByExtensionAndFileErrors)
{
    tolvatest::ProgramFolder folder;
    ASSERT_TRUE(folder.Write("empty.ond", ""));
    ASSERT_TRUE(folder.Write("one.ond", "x"));
    ASSERT_TRUE(folder.Write("log.DAT", std::string(200, 'x')));
    ASSERT_TRUE(CreateDirectoryA((folder / "dotted.dir").c_str(), 0));
    ASSERT_TRUE(folder.Write("dotted.dir\\track", "x"));
    std::string data = tolvatest::TestDataDir();
    // Load picks a reader by extension and the result tells how far it got. The plain numbers are
    // Windows error codes: 2 file not found, 13 invalid data, 123 invalid name. A missing folder
    // also answers 2, not the system's own code 3. Neither log.dbf nor track.txt exists, yet they
    // do not answer "no file", so the extension is judged first. A dot in a folder name does not
    // count as an extension.
    struct {
        std::string path;
        int result;
    } cases[] = {
        {data + "track1.ond", 0},
        {folder / "missing.ond", 2},
        {folder / "nofolder\\x.ond", 2},
        {folder / "empty.ond", 13},
        {folder / "one.ond", 13},
        {folder / "log.DAT", MARSHRUT_LOAD_NOTRACK},  // every record out of range
        {folder / "log.dmp", MARSHRUT_LOAD_NOFILE},
        {folder / "log.bdm", MARSHRUT_LOAD_NOFILE},
        {folder / "log.dbf", MARSHRUT_LOAD_NOREADER},
        {folder / "track.txt", 123},
        {folder / "dotted.dir\\track", 123},
        {"", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Marshrut r;
        EXPECT_EQ(r.Load(c.path.c_str(), 0), c.result);
        // The name is kept even when loading fails, so a caller can still say which file was
        // refused.
        EXPECT_STREQ(r.fileName, c.path.c_str());
    }
    // Refused files are left as they were.
    EXPECT_EQ(GetFileAttributesA((folder / "empty.ond").c_str()) != INVALID_FILE_ATTRIBUTES, true);
    EXPECT_EQ(folder.Read("one.ond"), "x");

    // A file another program holds open without sharing: the system's error after the retries.
    HANDLE h = CreateFileA((folder / "held.ond").c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Marshrut r;
    EXPECT_EQ(r.LoadOND((folder / "held.ond").c_str(), 0), (int)ERROR_SHARING_VIOLATION);
    CloseHandle(h);
}

namespace {

// Messages in order of arrival, as message, wParam and lParam. It is a global because a window
// procedure has no other way to reach the test's data; the test clears it before loading.
std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>> g_progress;

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_USER + 1 || msg == WM_USER + 2)
        g_progress.push_back({msg, {wp, lp}});
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

TEST(TrackFile, ProgressThroughTheRangeAndPositionMessages)
{
    // A popup without a border has a client area as wide as the window, so the 200 pixels asked
    // for are the 200 the step is worked out from.
    HWND wnd = MakeRecorderWindow("TrackProgressRecorder", ProgressProc, WS_POPUP, 200, 20);
    ASSERT_NE(wnd, nullptr);
    const DWORD start = TimeWord(2024, 5, 1, 10, 0, 0, true);
    std::vector<BYTE> img = Header("P", 0x000001, start, start);
    for (int i = 0; i < 1000; ++i)
        PutWord(img, TimeWord(2024, 5, 1, 10, i / 60, i % 60, false));
    g_progress.clear();
    Marshrut r;
    // No message loop runs here, so the messages must reach the window procedure directly while
    // the image is being loaded. Messages that were merely posted would be lost when the window is
    // destroyed.
    EXPECT_EQ(LoadBytes(r, img, wnd), 0);
    EXPECT_EQ(r.GetKolToch(), 1000u);
    DestroyWindow(wnd);
    // 1,021 words over half of 200 pixels: ten words a step, range 0 to 100.
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress[0].first, (UINT)(WM_USER + 1));
    EXPECT_EQ(HIWORD(g_progress[0].second.second), 100);
    WPARAM last = 0;
    for (size_t i = 1; i < g_progress.size(); ++i) {
        ASSERT_EQ(g_progress[i].first, (UINT)(WM_USER + 2));
        EXPECT_EQ(g_progress[i].second.first, last + 1);
        last = g_progress[i].second.first;
    }
    // Ten words a step is 1,021 / 100 rounded down, so 1,021 words make up to 102 steps and the
    // position may pass the end of the range by two.
    EXPECT_GE(last, 99u);
    EXPECT_LE(last, 102u);
}

// Images that end right before memory nobody may read: every cut through a header, a block
// record, a mark table and extension words is read up to its end and no further.
TEST(TrackFile, NothingPastTheImageIsRead)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const DWORD page = si.dwPageSize;
    BYTE* base = (BYTE*)VirtualAlloc(0, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(base, nullptr);
    DWORD old;
    // Reading a single byte at or after base + page now raises an access violation, which turns a
    // read past the end into a crash instead of a silent wrong value.
    ASSERT_TRUE(VirtualProtect(base + page, page, PAGE_NOACCESS, &old));

    const DWORD start = TimeWord(2024, 5, 1, 10, 0, 0, true);
    std::vector<BYTE> img = Header("Edge", 0x123456, start, start | 0x80000000);
    PutWord(img, TimeWord(2024, 5, 1, 10, 0, 1, true));
    PutWord(img, 0xA0001103);  // extension words
    PutWord(img, 1);
    PutWord(img, 2);
    PutWord(img, 0xA0000702);  // mark table
    PutWord(img, 0x01000000);
    PutWord(img, 0x01000001);
    PutWord(img, TimeWord(2024, 5, 1, 9, 0, 0, true));
    PutWord(img, 0x40000000);
    PutWord(img, 0x60000000);
    // Only one word follows this record, so skipping its claimed length would land far beyond the
    // image. The skip has to stop at the end of the image.
    PutWord(img, 0xA00003FF);  // a block that claims 255 words
    PutWord(img, 0xA0000115);  // a second header
    // The image is 132 bytes. If it outgrew a page, the longest cuts would start before base.
    ASSERT_LT(img.size(), page);
    for (size_t cut = 0; cut <= img.size(); ++cut) {
        SCOPED_TRACE(cut);
        // The end of the cut, not its start, is put against the forbidden page. Cuts that are not
        // a multiple of four therefore give an unaligned DWORD pointer and a last word that is
        // incomplete, and at cut 0 the pointer itself is into the forbidden page.
        BYTE* at = base + page - cut;
        memcpy(at, img.data(), cut);
        Marshrut r;
        int result = r.LoadONDFromMas((const DWORD*)at, (DWORD)cut, 0);
        EXPECT_TRUE(result == 0 || result == 220) << result;
        if (cut >= 84) {
            EXPECT_EQ(r.deviceNumber, 123456);
        }
    }
    // A header cut inside its name keeps what the image holds of it.
    memcpy(base + page - 10, img.data(), 10);
    Marshrut r;
    r.LoadONDFromMas((const DWORD*)(base + page - 10), 10, 0);
    EXPECT_STREQ(r.deviceName, "Edge");
    VirtualFree(base, 0, MEM_RELEASE);
}

TEST(TrackFile, OutOfMemoryIsReported)
{
    const DWORD start = TimeWord(2024, 5, 1, 10, 0, 0, true);
    std::vector<BYTE> img = Header("Mem", 0x000001, start, start);
    for (int i = 0; i < 1500; ++i)
        PutWord(img, TimeWord(2024, 5, 1, 10, i / 60, i % 60, false));
    Marshrut r;
    // The hook is a global that makes the third allocation from here fail. It is set back to 0
    // before any later check, so that other tests allocate normally.
    g_MarshrutFailAllocation = 3;  // the piece array and a block are had; growing the array fails
    EXPECT_EQ(LoadBytes(r, img), MARSHRUT_LOAD_NOMEM);
    g_MarshrutFailAllocation = 0;
    EXPECT_EQ(r.error, MARSHRUT_ERROR_NOMEM);
    EXPECT_EQ(r.GetKolToch(), 1000u) << "the points stored before stay";
}

// 80 KB of repeated header words: one line in the dated log with their count, not one a word.
TEST(TrackFile, RepeatedHeaderIsLoggedOncePerFile)
{
    tolvatest::ProgramFolder folder;
    // Log folder and level are globals shared by all tests. They are put back right after loading
    // and before the first ASSERT below, because a failed ASSERT leaves the test at once and would
    // skip the restoring.
    std::string oldDir = GetLogDir();
    unsigned char oldLevel = g_DatedLogLevel;
    SetLogDir(folder.Path().c_str());
    g_DatedLogLevel = 100;
    const DWORD start = TimeWord(2024, 5, 1, 10, 0, 0, true);
    std::vector<BYTE> img = Header("Rep", 0x000001, start, start);
    // Each of these words is a header record whose length is just itself. The genuine header in
    // front is not part of the count, so the log has to say 20000 and not 20001.
    for (int i = 0; i < 20000; ++i)
        PutWord(img, 0xA0000101);
    PutWord(img, TimeWord(2024, 5, 1, 10, 0, 1, true));
    Marshrut r;
    EXPECT_EQ(LoadBytes(r, img), 0);
    SetLogDir(oldDir.c_str());
    g_DatedLogLevel = oldLevel;

    std::string log;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder / "*.log").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The log's file name carries the date, so all files matching the pattern are joined; a run
    // across midnight may leave two.
    do
        log += folder.Read(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    size_t lines = 0;
    for (size_t at = log.find("LoadONDFromMas"); at != std::string::npos; at = log.find("LoadONDFromMas", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log.substr(0, 400);
    EXPECT_NE(log.find("20000 times"), std::string::npos);
}
