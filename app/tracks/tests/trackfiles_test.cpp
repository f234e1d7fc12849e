// NMEA, position and Bramble logs: the committed fixtures point for point, sentence and field
// rules, files that cannot be read (left untouched, route kept), memory running out, and the
// speed and correction passes.
#include "trackfiles.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReserveMemory.h"
#include "datlog.h"
#include "geodist.h"
#include "marshrut.h"
#include "support.h"

namespace {

// The date and time parts go to PackTime, speed is in whole km/h, and fix is 1 for a point with a
// position fix and 3 for one without.
struct Expect {
    int y, mo, d, h, mi, s;
    float lat, lon;
    int speed;
    int fix;
};

// Adds and divides in double and rounds once at the end, so Deg(55, 45.1234) is the float nearest
// to 55.7520567. The comparisons that use it are exact, so the reader has to round to that same
// float. South and west are written by negating the result, not by passing negative minutes.
float Deg(int degrees, double minutes)
{
    return (float)(degrees + minutes / 60.0);
}

// Compares the route with the list index by index. A wrong count ends this helper at once, because
// the loop would otherwise ask for points the route may not have, but the calling test still goes
// on to its next check.
void CheckPoints(const Marshrut& r, const std::vector<Expect>& want)
{
    ASSERT_EQ(r.GetKolToch(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const _MTochka* p = r.GetMTochka((DWORD)i);
        const Expect& e = want[i];
        EXPECT_EQ(p->time, TimeFun::PackTime(e.y, e.mo, e.d, e.h, e.mi, e.s));
        // EXPECT_EQ on the floats below allows no tolerance, so a coordinate that is off by one
        // unit in the last place fails.
        EXPECT_EQ(p->lat, e.lat);
        EXPECT_EQ(p->lon, e.lon);
        EXPECT_EQ(p->speed, e.speed);
        EXPECT_EQ(p->fix, e.fix);
    }
}

// Frames the body as an NMEA sentence: a dollar sign, the body, an asterisk and the XOR of the
// body's bytes as two hexadecimal digits. The dollar sign and the asterisk stay out of the XOR.
// lowerCase changes only the case of the two digits, never the body.
std::string Sentence(const std::string& body, bool lowerCase = false)
{
    unsigned x = 0;
    // The unsigned type keeps x within one byte. A negative char would be sign-extended and print
    // as more than two digits.
    for (unsigned char c : body)
        x ^= c;
    char tail[8];
    snprintf(tail, sizeof tail, lowerCase ? "*%02x" : "*%02X", x);
    return "$" + body + tail;
}

// A log in memory from lines; padded with blank lines so that it is never refused as short.
int LoadLines(Marshrut& r, const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    // Together with the lines themselves this takes the log past the length at which
    // BadFilesGiveTheirCodesAndStayUntouched expects a refusal: 100 bytes there still count as
    // short. The blank lines add no points and touch no counter.
    text += std::string(120, '\n');
    return r.LoadDMPFromMas(text.data(), (DWORD)text.size(), 0);
}

}  // namespace

// Reads one fixture twice under different settings. The strict read keeps four points and counts
// one refusal of each kind; the lenient read shows which of those refusals depend on a setting.
// Speeds are knots times 1.852 with the fraction dropped, so 5.5 knots, or 10.186 km/h, gives 10.
TEST(TrackLogs, NmeaFixturePointForPoint)
{
    const std::string path = tolvatest::TestDataDir() + "good.dmp";
    const std::vector<Expect> want = {
        {2025, 12, 31, 23, 59, 58, Deg(55, 45.1234), Deg(37, 36.5), 18, 1},
        {2025, 12, 31, 23, 59, 59, Deg(55, 45.2), Deg(37, 36.6), 0, 1},
        {2026, 1, 1, 0, 0, 0, -Deg(55, 45.3), -Deg(37, 36.7), 10, 1},  // 5.5 knots
        {2026, 1, 1, 0, 0, 5, Deg(55, 46.0), Deg(37, 37.2), 1, 1},
    };
    {
        Marshrut r;
        // Has to be set before Load. A new route leaves checksums unchecked, which is why the
        // second block, which does not set it, expects rejectedCrc to be 0.
        r.checkCrc = 1;
        ASSERT_EQ(r.Load(path.c_str(), 0), 0);
        CheckPoints(r, want);
        EXPECT_EQ(r.rejectedCrc, 1u);
        EXPECT_EQ(r.rejectedFields, 1u) << "minutes of 61";
        EXPECT_EQ(r.longLines, 1u) << "the 950-character line is skipped, the next one read";
        EXPECT_STREQ(r.deviceName, "Unknown");
        EXPECT_EQ(r.deviceNumber, 0);
        // After a read the header point carries the time of the last point, index 3 here, not that
        // of the first.
        EXPECT_EQ(r.headerPoint.time, r.GetMTochka(3)->time);
        EXPECT_EQ(r.lastTime, r.GetMTochka(3)->time);
        EXPECT_EQ(r.fixMode, 1);
        EXPECT_STREQ(r.nmeaFields[0], "000005.00") << "the fields of the last sentence read";
    }
    {
        SCOPED_TRACE("checksums not checked, positions without a fix taken");
        Marshrut r;
        r.validFixOnly = 0;
        ASSERT_EQ(r.Load(path.c_str(), 0), 0);
        // The four points of the strict read plus two that the relaxed settings let in.
        EXPECT_EQ(r.GetKolToch(), 6u);
        EXPECT_EQ(r.rejectedCrc, 0u);
    }
}

TEST(TrackLogs, NmeaSentenceAndFieldCases)
{
    // Each case is one line of a log and what becomes of it. A line gives one point or none, and
    // in this table a refused line raises at most one of the two counters. A status other than A
    // raises neither, since such a sentence is well formed but is not wanted.
    struct Case {
        const char* what;
        std::string line;
        int points;
        int badCrc, badFields;
        // Knots times 1.852, cut to whole km/h and not rounded: 10.0 gives 18.52 and so 18, 0.9
        // gives 1.67 and so 1, 1.234 gives 2.29 and so 2. 40000 knots would be 74080, more than
        // the 65535 that a 16-bit word holds, so that sentence counts as a bad field.
        int speed;
        float lat, lon;
    } cases[] = {
        {"plain", Sentence("GPRMC,101010,A,5545.1234,N,03736.5000,E,10.0,,171226,,"), 1, 0, 0, 18,
         Deg(55, 45.1234), Deg(37, 36.5)},
        {"1.852 km/h a knot", Sentence("GPRMC,101010,A,5545.1234,N,03736.5000,E,100,,171226,,"), 1, 0,
         0, 185, Deg(55, 45.1234), Deg(37, 36.5)},
        {"fraction of knots", Sentence("GPRMC,101010,A,5545.1234,N,03736.5000,E,0.54,,171226,,"), 1,
         0, 0, 1, Deg(55, 45.1234), Deg(37, 36.5)},
        {"no speed", Sentence("GPRMC,101010,A,5545.1234,N,03736.5000,E,,,171226,,"), 1, 0, 0, 0,
         Deg(55, 45.1234), Deg(37, 36.5)},
        {"many decimals", Sentence("GPRMC,101010,A,5545.123456789,N,03736.5,E,1,,171226,,"), 1, 0, 0,
         1, Deg(55, 45.123456789), Deg(37, 36.5)},
        {"no position: kept without a fix", Sentence("GPRMC,101010,A,,,,,1,,171226,,"), 1, 0, 0, 1, 0,
         0},
        {"a character after the checksum", Sentence("GPRMC,101010,A,5545.1234,N,03736.5000,E,1,,171226,,") + "x",
         0, 1, 0, 0, 0, 0},
        {"status V", Sentence("GPRMC,101010,V,5545.1234,N,03736.5000,E,1,,171226,,"), 0, 0, 0, 0, 0, 0},
        {"no status", Sentence("GPRMC,101010,,5545.1234,N,03736.5000,E,1,,171226,,"), 0, 0, 0, 0, 0, 0},
        {"hour 24", Sentence("GPRMC,241010,A,5545.1234,N,03736.5000,E,1,,171226,,"), 0, 0, 1, 0, 0, 0},
        {"31 June", Sentence("GPRMC,101010,A,5545.1234,N,03736.5000,E,1,,310626,,"), 0, 0, 1, 0, 0, 0},
        {"month 0", Sentence("GPRMC,101010,A,5545.1234,N,03736.5000,E,1,,170026,,"), 0, 0, 1, 0, 0, 0},
        {"no date", Sentence("GPRMC,101010,A,5545.1234,N,03736.5000,E,1,,,,"), 0, 0, 1, 0, 0, 0},
        {"latitude 91", Sentence("GPRMC,101010,A,9100.0000,N,03736.5000,E,1,,171226,,"), 0, 0, 1, 0, 0,
         0},
        {"longitude 181", Sentence("GPRMC,101010,A,5545.1234,N,18100.0000,E,1,,171226,,"), 0, 0, 1, 0,
         0, 0},
        {"letters in minutes", Sentence("GPRMC,101010,A,5545.12x4,N,03736.5000,E,1,,171226,,"), 0, 0,
         1, 0, 0, 0},
        {"speed of letters", Sentence("GPRMC,101010,A,5545.1234,N,03736.5000,E,fast,,171226,,"), 0, 0,
         1, 0, 0, 0},
        {"speed beyond a word", Sentence("GPRMC,101010,A,5545.1234,N,03736.5000,E,40000,,171226,,"), 0,
         0, 1, 0, 0, 0},
        // The usual shapes are read eight digits at a time, the others one by one: both agree.
        {"one decimal of minutes", Sentence("GPRMC,101010,A,5545.1,N,03736.5,E,1,,171226,,"), 1, 0, 0,
         1, Deg(55, 45.1), Deg(37, 36.5)},
        {"eight decimals of minutes", Sentence("GPRMC,101010,A,5545.12345678,N,03736.98765432,E,1,,171226,,"),
         1, 0, 0, 1, Deg(55, 45.12345678), Deg(37, 36.98765432)},
        {"minutes without decimals", Sentence("GPRMC,101010,A,5545,N,03736,E,1,,171226,,"), 1, 0, 0, 1,
         Deg(55, 45), Deg(37, 36)},
        {"60 minutes with five decimals", Sentence("GPRMC,101010,A,5560.00000,N,03736.5,E,1,,171226,,"),
         0, 0, 1, 0, 0, 0},
        {"two points in the minutes", Sentence("GPRMC,101010,A,5545.12.4,N,03736.5,E,1,,171226,,"), 0,
         0, 1, 0, 0, 0},
        {"a sign in the minutes", Sentence("GPRMC,101010,A,5545.-123,N,03736.5,E,1,,171226,,"), 0, 0,
         1, 0, 0, 0},
        {"speed of three decimals", Sentence("GPRMC,101010,A,5545.1234,N,03736.5,E,1.234,,171226,,"), 1,
         0, 0, 2, Deg(55, 45.1234), Deg(37, 36.5)},
        {"speed from its point", Sentence("GPRMC,101010,A,5545.1234,N,03736.5,E,.9,,171226,,"), 1, 0, 0,
         1, Deg(55, 45.1234), Deg(37, 36.5)},
        {"speed up to its point", Sentence("GPRMC,101010,A,5545.1234,N,03736.5,E,12.,,171226,,"), 1, 0,
         0, 22, Deg(55, 45.1234), Deg(37, 36.5)},
        {"speed of two points", Sentence("GPRMC,101010,A,5545.1234,N,03736.5,E,1.2.3,,171226,,"), 0, 0,
         1, 0, 0, 0},
        {"other sentence", Sentence("GPGGA,101010,5545.1234,N,03736.5000,E,1,08,0.9,150.0,M,,,,"), 0,
         0, 0, 0, 0, 0},
        {"not at the start of the line", "noise " + Sentence("GPRMC,101010,A,5545.1234,N,03736.5,E,1,,171226,,"),
         1, 0, 0, 1, Deg(55, 45.1234), Deg(37, 36.5)},
        {"control character ends it", Sentence("GPRMC,101010,A,5545.1234,N,03736.5,E,1,,171226,,") + "\t",
         1, 0, 0, 1, Deg(55, 45.1234), Deg(37, 36.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Marshrut r;
        r.checkCrc = 1;
        // A correct sentence of status V leads each log. It makes no point and raises no counter,
        // as the "status V" case itself shows, so whatever is counted belongs to c.line. It also
        // puts an RMC sentence into each log, including the case whose own line is a different
        // sentence.
        int result = LoadLines(r, {Sentence("GPRMC,000000,V,,,,,,,171226,,"), c.line});
        // A log that yields no point returns MARSHRUT_LOAD_NOTRACK whatever the reason was:
        // checksum, field, status or sentence type. Only the counters below tell these apart.
        EXPECT_EQ(result, c.points ? 0 : MARSHRUT_LOAD_NOTRACK);
        ASSERT_EQ((int)r.GetKolToch(), c.points);
        EXPECT_EQ((int)r.rejectedCrc, c.badCrc);
        EXPECT_EQ((int)r.rejectedFields, c.badFields);
        if (c.points) {
            const _MTochka* p = r.GetMTochka(0);
            EXPECT_EQ(p->speed, c.speed);
            EXPECT_EQ(p->lat, c.lat);
            EXPECT_EQ(p->lon, c.lon);
            // A latitude of 0 serves as the mark for the case without a position, which is kept
            // with fix 3. A new case with a real position on the equator would need another mark.
            EXPECT_EQ(p->fix, c.lat == 0 ? 3 : 1);
            // The accepted cases share the time 101010 and the date 171226. A new case that makes
            // a point has to keep both, or this check must get its own column.
            EXPECT_EQ(p->time, TimeFun::PackTime(2026, 12, 17, 10, 10, 10));
        }
    }
}

// Receivers of several satellite systems send the same RMC sentence under their own talker,
// some with the checksum in lower-case letters.
TEST(TrackLogs, NmeaFixtureOfSeveralTalkers)
{
    const std::string path = tolvatest::TestDataDir() + "talkers.dmp";
    Marshrut r;
    r.checkCrc = 1;
    ASSERT_EQ(r.Load(path.c_str(), 0), 0);
    std::vector<Expect> want;
    // The products of 1.852 are 18.52, 20.37, 22.22, 24.08, 25.93 and 27.78, each cut to its whole
    // part. Rounding would give 19 for the first and 26 and 28 for the last two.
    const int speeds[6] = {18, 20, 22, 24, 25, 27};  // 10 to 15 knots
    // Adding 0.1 * i in double can miss the decimal text by a few units in the last bits. A float
    // near 55 has steps of about 0.000004 degrees, so the difference is gone once Deg rounds.
    for (int i = 0; i < 6; ++i)
        want.push_back({2026, 5, 1, 12, 0, i, Deg(55, 45.1 + 0.1 * i), Deg(37, 36.5 + 0.1 * i), speeds[i], 1});
    CheckPoints(r, want);
    EXPECT_EQ(r.rejectedCrc, 1u);
    EXPECT_STREQ(r.nmeaFields[0], "120005.00");
}

// Every satellite talker's RMC sentence, at the start of its line or after other text, with
// its checksum in upper or lower case: right ones make a point, wrong ones are refused in
// either case; other talkers' and other sentences make none.
TEST(TrackLogs, RmcOfEveryTalkerAndChecksumCase)
{
    // The course is a field that the checks on the point do not look at, yet it takes part in the
    // XOR. Changing it alters the checksum and leaves time, position, speed and date as they are.
    auto body = [](const std::string& talker, int course) {
        return talker + "RMC,101010,A,5545.1234,N,03736.5000,E,10.0," + std::to_string(course) +
               ",171226,,,A";
    };
    // A course that gives the checksum a letter: its case then tells.
    auto lettered = [&](const std::string& talker) {
        // The loop has no bound but ends by course 28 at the latest. The XOR of the digits 2 and 8
        // has the low half 0xA, which turns a remainder of 0 or 1 into A or B; for any other
        // remainder a course of one digit already gives a letter.
        for (int course = 0;; ++course) {
            std::string s = Sentence(body(talker, course));
            // Looks only at the last two characters, the checksum digits, because the body has
            // letters such as A of its own. Sentence writes upper case here, so searching for A to
            // F is enough.
            if (strpbrk(s.c_str() + s.size() - 2, "ABCDEF"))
                return body(talker, course);
        }
    };
    // Replaces the last checksum digit by 0, or by 1 if it was 0. The result differs from the
    // right digit in either case and is still valid hexadecimal, so the refusal comes from the
    // value and not from the form.
    auto wrong = [](std::string s) {
        s[s.size() - 1] = s[s.size() - 1] == '0' ? '1' : '0';
        return s;
    };
    struct Case {
        std::string what, line;
        bool point;
        int badCrc;
    };
    std::vector<Case> cases;
    for (const char* talker : {"GP", "GN", "GL", "GA", "GB", "BD", "GQ", "GI"}) {
        const std::string b = lettered(talker);
        // The text in front of the dollar sign is not part of the checksum. The same sentence must
        // give the same result with and without it.
        for (const char* lead : {"", "10:10:10 "}) {
            const std::string t = std::string(talker) + (lead[0] ? " after text" : "");
            cases.push_back({t + ", upper case", lead + Sentence(b), true, 0});
            cases.push_back({t + ", lower case", lead + Sentence(b, true), true, 0});
            cases.push_back({t + ", wrong, upper case", lead + wrong(Sentence(b)), false, 1});
            cases.push_back({t + ", wrong, lower case", lead + wrong(Sentence(b, true)), false, 1});
        }
    }
    const std::string right = Sentence(lettered("GN"));
    // A digit that is not hexadecimal counts as a wrong checksum, not as a bad field.
    cases.push_back({"a checksum not in hexadecimal", right.substr(0, right.size() - 1) + "g", false, 1});
    // The letters RMC follow two letters here too, but PG is not a satellite talker. With its
    // correct checksum the sentence must be passed over without being counted as refused.
    cases.push_back({"proprietary $PGRMC", Sentence("PGRMC,A,218.8,100,,,,,,A,3,1,1,4,30"), false, 0});
    cases.push_back({"an unknown talker", Sentence(body("XX", 1)), false, 0});
    cases.push_back({"another sentence", Sentence("GNRMB,A,0.66,L,003,004,4917.24,N,12309.57,W,001.3,052.5,000.5,V"),
                     false, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Marshrut r;
        r.checkCrc = 1;
        // The log holds no other sentence: the reader has to know this one for one.
        EXPECT_EQ(LoadLines(r, {c.line}), c.point ? 0 : MARSHRUT_LOAD_NOTRACK);
        EXPECT_EQ(r.GetKolToch(), c.point ? 1u : 0u);
        EXPECT_EQ((int)r.rejectedCrc, c.badCrc);
        if (c.point && r.GetKolToch() == 1) {
            const _MTochka* p = r.GetMTochka(0);
            EXPECT_EQ(p->time, TimeFun::PackTime(2026, 12, 17, 10, 10, 10));
            EXPECT_EQ(p->lat, Deg(55, 45.1234));
            EXPECT_EQ(p->speed, 18);
            EXPECT_STREQ(r.nmeaFields[8], "171226");
        }
        char fields[11][20];
        // ParseGPRMC takes a writable, zero-terminated line, so the text is copied and the
        // terminator added by hand.
        std::vector<char> line(c.line.begin(), c.line.end());
        line.push_back(0);
        // The parser returns 0 both for a wrong checksum and for a sentence it does not take, and
        // tells them apart only through the last error. Clearing it first keeps a value left by
        // the LoadLines call above from being read as this call's answer.
        SetLastError(0);
        EXPECT_EQ(r.ParseGPRMC(fields, line.data()), c.point ? 1 : 0);
        EXPECT_EQ(GetLastError(), c.badCrc ? (DWORD)ERROR_CRC : 0u);
    }
}

// A route emptied by a deletion keeps its blocks, and the reader fills them again in place.
TEST(TrackLogs, EmptiedRouteIsFilledInItsOwnBlocks)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 2500; ++i) {
        char body[96];
        // Gives each line its own second and latitude: i = 1499 becomes 10:24:59 and minutes
        // 45.1499, which is what the checks at the end look for. 2500 lines run to 10:41:39, so
        // the hour never has to change.
        snprintf(body, sizeof body, "GPRMC,10%02d%02d,A,5545.%04d,N,03736.5000,E,10.0,,171226,,", i / 60 % 60,
                 i % 60, i);
        lines.push_back(Sentence(body));
    }
    Marshrut r;
    ASSERT_EQ(LoadLines(r, lines), 0);
    ASSERT_EQ(r.GetKolToch(), 2500u);
    // The addresses have to be noted before the deletion, as the checks below compare them with
    // where the points of the second read lie. Point 1000 is the first of the second block, so
    // 1500 points need just these two of the blocks.
    _MTochka* blocks[2] = {r.MMTo[0].To, r.MMTo[1].To};
    ASSERT_TRUE(r.DelMTochki(0, r.GetKolToch()));

    lines.resize(1500);
    ASSERT_EQ(LoadLines(r, lines), 0);
    ASSERT_EQ(r.GetKolToch(), 1500u);
    EXPECT_EQ(r.GetMTochka(0), blocks[0]);
    EXPECT_EQ(r.GetMTochka(1000), blocks[1]);
    EXPECT_EQ(r.GetMTochka(1499)->time, TimeFun::PackTime(2026, 12, 17, 10, 24, 59));
    EXPECT_EQ(r.GetMTochka(1499)->lat, Deg(55, 45.1499));
    // What stays unused of the last block is cleared, whatever it held before.
    static const _MTochka none = {};
    // The 1500 points fill the first block and 500 places of the second. Places from 500 on held
    // points 1500 and later of the first read, so zeros here show that the second read cleared
    // them.
    for (DWORD i = 500; i < MEGAMARSHRUT_POINTS; ++i)
        ASSERT_EQ(memcmp(&r.MMTo[1].To[i], &none, sizeof none), 0) << i;
}

TEST(TrackLogs, LineLengthLimit)
{
    const std::string body = "GPRMC,101010,A,5545.1234,N,03736.5000,E,1,,171226,,";
    for (int length : {900, 901, 5000}) {
        SCOPED_TRACE(length);
        // Sentence adds the same four characters to a body of any length, so this padding makes
        // the line exactly as long as wanted. It goes into the last field, which the point does
        // not use, and it is covered by the checksum, so the line passes only if it is read to its
        // end.
        std::string pad(length - Sentence(body).size(), 'x');
        Marshrut r;
        r.checkCrc = 1;
        std::string line = Sentence(body + pad);
        ASSERT_EQ((int)line.size(), length);
        int result = LoadLines(r, {line, Sentence("GPRMC,101011,A,5545.1234,N,03736.5000,E,1,,171226,,")});
        EXPECT_EQ(result, 0);
        // The limit of 900 is inclusive. One character more and the line is skipped whole, while
        // the sentence of the next second is still read and gives the one point.
        EXPECT_EQ(r.GetKolToch(), length <= 900 ? 2u : 1u);
        EXPECT_EQ(r.longLines, length <= 900 ? 0u : 1u);
    }
}

TEST(TrackLogs, MostlyWrongChecksumsGiveTwentyThree)
{
    tolvatest::ProgramFolder folder;
    std::string text;
    for (int i = 0; i < 40; ++i) {
        char body[96];
        snprintf(body, sizeof body, "GPRMC,10%02d%02d,A,5545.1234,N,03736.5000,E,10,,171226,,", i / 60,
                 i % 60);
        std::string s = Sentence(body);
        // Three sentences of every four get a wrong last digit: 30 of the 40 are refused and 10
        // stay.
        if (i % 4 != 0)
            s[s.size() - 1] = s[s.size() - 1] == '0' ? '1' : '0';
        text += s + "\n";
    }
    ASSERT_TRUE(folder.Write("mixed.dmp", text));
    Marshrut checked;
    checked.checkCrc = 1;
    // Unlike the codes that mean nothing was read, this one comes with a route that has been
    // filled. A caller must not take a result other than 0 to mean that there are no points.
    EXPECT_EQ(checked.Load((folder / "mixed.dmp").c_str(), 0), MARSHRUT_LOAD_MOSTLYBAD);
    EXPECT_EQ(checked.GetKolToch(), 10u) << "the points stay";
    EXPECT_EQ(checked.rejectedCrc, 30u);
    Marshrut unchecked;
    EXPECT_EQ(unchecked.Load((folder / "mixed.dmp").c_str(), 0), 0);
    EXPECT_EQ(unchecked.GetKolToch(), 40u);
}

TEST(TrackLogs, ParsersOneByOne)
{
    Marshrut r;
    char fields[11][20];
    // Twelve fields follow the sentence name but the array has room for eleven, so the X at the
    // end must be dropped and not written past the array. The tenth has 22 digits for a slot of 20
    // characters with its terminator, which leaves 19.
    std::string s = Sentence("GPRMC,101010.25,A,5545.1234,N,03736.5000,E,10.0,90.0,171226,0123456789012345678901,W,X");
    std::vector<char> line(s.begin(), s.end());
    line.push_back(0);
    ASSERT_EQ(r.ParseGPRMC(fields, line.data()), 1);
    EXPECT_STREQ(fields[0], "101010.25");
    EXPECT_STREQ(fields[8], "171226");
    EXPECT_STREQ(fields[9], "0123456789012345678") << "cut to 19 characters";
    EXPECT_STREQ(fields[10], "W");
    _MTochka p;
    ASSERT_EQ(r.MakeMTochkaNMEA(&p, fields), 1);
    EXPECT_EQ(p.speed, 18);
    EXPECT_EQ(p.fix, 1);
    // p was not cleared before the call, so this looks at what MakeMTochkaNMEA itself put there.
    EXPECT_EQ(p.ext1, 0u);

    r.checkCrc = 1;
    // The last element is the terminator, so the last checksum digit is the one before it. The
    // first parse ran with checksums unchecked; now that they are checked, the same line with this
    // digit changed has to fail.
    line[line.size() - 2] = line[line.size() - 2] == '0' ? '1' : '0';
    SetLastError(0);
    EXPECT_EQ(r.ParseGPRMC(fields, line.data()), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_CRC);

    std::string m = Sentence("PMTDATE,1,abc,2,defghijklmnopqrstuvwxyz,3,4");
    std::vector<char> mline(m.begin(), m.end());
    mline.push_back(0);
    char t1[20], t2[20];
    // The second and the fourth field after the name are handed back, each cut to 19 characters
    // and a terminator: the letters d to z end at v.
    EXPECT_EQ(r.ParseMTDATE(&p, t1, t2, mline.data()), 1);
    EXPECT_STREQ(t1, "abc");
    EXPECT_STREQ(t2, "defghijklmnopqrstuv");
    char few[] = "$PMTDATE,1,abc*00";
    EXPECT_EQ(r.ParseMTDATE(&p, t1, t2, few), 0);
}

TEST(TrackLogs, TextLogWithoutSentences)
{
    Marshrut r;
    // Without any sentence the reader takes lines of time, degrees-minutes for latitude and
    // longitude, and date. Such lines carry no speed, so it is 0, and the points count as having a
    // fix. The line of words is passed over.
    int result = LoadLines(r, {"10:10:10 55-45.1234 037-36.5000 17.12.26", "10:10:20 55-45.2000 037-36.6000 17.12.26",
                               "a line of words"});
    ASSERT_EQ(result, 0);
    CheckPoints(r, {{2026, 12, 17, 10, 10, 10, Deg(55, 45.1234), Deg(37, 36.5), 0, 1},
                    {2026, 12, 17, 10, 10, 20, Deg(55, 45.2), Deg(37, 36.6), 0, 1}});
}

TEST(TrackLogs, CoordinatesAreCorrectlyRounded)
{
    // Every value is checked against the exact fraction (degrees * 60 * 10^k + minutes digits) /
    // (60 * 10^k) in integers: the float must lie within half a unit of the last place of it.
    auto exact = [](float f, long long num, long long den) {
        // For 55.75 degrees e is 6 and s is 18: the float is M / 2^18, its last place is worth 1 /
        // 2^18, and half of that is 1 / 2^19.
        int e;
        double m = frexp((double)f, &e);           // f = m * 2^e, 0.5 <= m < 1
        long long M = (long long)ldexp(m, 24);     // f = M * 2^(e - 24)
        int s = 24 - e;                            // f = M / 2^s
        // The condition |M / 2^s - num / den| <= 1 / 2^(s + 1), multiplied by den * 2^(s + 1),
        // leaves only integers and so no rounding in the test itself. M is below 2^24 and den is
        // 600000, below 2^20, so both terms stay near 2^45 and fit into 64 bits.
        long long lhs = 2 * M * den - (num << (s + 1));
        // M == 2^23 means that f is a power of two. Below it floats lie twice as close, so when f
        // is above the exact value only half the usual distance is allowed.
        long long bound = (M == (1 << 23) && lhs > 0) ? den / 2 : den;
        return llabs(lhs) <= bound;
    };
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same 20000 values
    // on each run, so a failure can be repeated.
    unsigned seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        int deg = (int)(seed >> 8) % 90;
        seed = seed * 1103515245u + 12345u;
        // Counted in ten-thousandths of a minute: 451234 prints as 45.1234 and the largest,
        // 599999, as 59.9999. Degrees stop at 89 because 90 with any minutes is refused, as the
        // checks after the loop show.
        long long minutes = (long long)((seed >> 4) % 600000);
        char text[32];
        snprintf(text, sizeof text, "%02d%02lld.%04lld", deg, minutes / 10000, minutes % 10000);
        // A value no latitude here can have, so a call that returned true without writing f would
        // be caught.
        float f = -1;
        ASSERT_TRUE(NmeaDegrees(text, (int)strlen(text), 2, &f)) << text;
        // Zero is compared directly, since the scaling of frexp to 0.5 <= m < 1 does not hold for
        // it.
        if (deg == 0 && minutes == 0) {
            EXPECT_EQ(f, 0.0f);
            continue;
        }
        ASSERT_TRUE(exact(f, deg * 600000LL + minutes, 600000)) << text << " " << f;
    }
    float f;
    EXPECT_FALSE(NmeaDegrees("5560.0000", 9, 2, &f)) << "60 minutes";
    EXPECT_FALSE(NmeaDegrees("9000.0001", 9, 2, &f));
    EXPECT_TRUE(NmeaDegrees("9000.0000", 9, 2, &f));
    EXPECT_EQ(f, 90.0f);
    EXPECT_FALSE(NmeaDegrees("5545..1", 7, 2, &f));
}

TEST(TrackLogs, PositionLogFixturePointForPoint)
{
    const std::string path = tolvatest::TestDataDir() + "good.dat";
    Marshrut r;
    r.checkCrc = 1;
    ASSERT_EQ(r.Load(path.c_str(), 0), 0);
    // The log keeps coordinates in thousandths of a minute, 60000 to the degree: 3330000 is 55.5
    // and 2235000 is 37.25. The third record has no fix, yet it keeps its position.
    CheckPoints(r, {{2026, 3, 1, 10, 0, 0, (float)(3330000 / 60000.0), (float)(2235000 / 60000.0), 18, 1},
                    {2026, 3, 1, 10, 0, 5, (float)(3330300 / 60000.0), -(float)(2235300 / 60000.0), 3, 1},
                    {2026, 3, 1, 10, 0, 10, -(float)(3330600 / 60000.0), (float)(2235600 / 60000.0), 0, 3},
                    {2026, 3, 1, 10, 0, 20, (float)(3331200 / 60000.0), (float)(2236200 / 60000.0), 7, 1}});
    EXPECT_EQ(r.GetMTochka(0)->status2, 0x155u);
    // The digital inputs of a record lie in status1 from bit 20 up, and the analog value lies in
    // status2. Numbered and ArrivalOrder rely on this layout to carry a record number through the
    // reader.
    EXPECT_EQ(r.GetMTochka(0)->status1, 0x2Au << 20);
    EXPECT_EQ(r.GetMTochka(1)->status2, 7u);
    EXPECT_EQ(r.GetMTochka(1)->status1, 1u << 20);
    EXPECT_EQ(r.rejectedCrc, 1u);
    EXPECT_EQ(r.rejectedFields, 1u) << "month 13";
    EXPECT_STREQ(r.deviceName, "Unknown");

    Marshrut unchecked;
    ASSERT_EQ(unchecked.Load(path.c_str(), 0), 0);
    // The four points and the record with the wrong checksum. The record of month 13 is refused
    // under either setting, as a time cannot be made of it.
    EXPECT_EQ(unchecked.GetKolToch(), 5u);

    // The points of a position log join those the route has.
    Marshrut joined;
    _MTochka early;
    memset(&early, 0, sizeof early);
    early.time = TimeFun::PackTime(2026, 2, 1, 0, 0, 0);
    early.lat = 50;
    early.lon = 30;
    early.fix = 1;
    ASSERT_EQ(joined.AddMTochka(&early), 1);
    ASSERT_EQ(joined.Load(path.c_str(), 0), 0);
    // The route's own point and the five of an unchecked read. It is a month older than the log
    // and therefore stays first.
    EXPECT_EQ(joined.GetKolToch(), 6u);
    EXPECT_EQ(joined.GetMTochka(0)->time, early.time);
}

// Going back in time a record takes its place among the points before it; one at a moment the
// route has already is left out, unless it repeats the latest moment so far.
TEST(TrackLogs, PositionLogOutOfTimeOrder)
{
    const std::string path = tolvatest::TestDataDir() + "shuffled.dat";
    Marshrut r;
    r.checkCrc = 1;
    r.currentYear = 26;
    r.baseYear = 24;
    ASSERT_EQ(r.Load(path.c_str(), 0), 0);
    // second and record number, in the order of the route
    const int want[][2] = {{0, 10}, {1, 13}, {5, 7},  {10, 1}, {20, 2},  {25, 14}, {30, 0},
                           {35, 6}, {40, 4}, {40, 5}, {45, 9}, {50, 8}, {55, 12}};
    // Thirteen of the records numbered 0 to 14 remain: 3 and 11 are not in the route. Records 4
    // and 5 share second 40 and both stay, in the order they came, because the second repeated
    // what was then the latest moment.
    ASSERT_EQ(r.GetKolToch(), sizeof want / sizeof want[0]);
    for (DWORD i = 0; i < r.GetKolToch(); ++i) {
        SCOPED_TRACE(i);
        const _MTochka* p = r.GetMTochka(i);
        EXPECT_EQ(p->time, TimeFun::PackTime(2014, 5, 1, 12, 0, want[i][0]));
        EXPECT_EQ((int)p->status2, want[i][1]);
        EXPECT_EQ(p->fix, want[i][0] == 25 ? 3 : 1);
    }
    EXPECT_EQ(r.rejectedCrc, 1u);
    // The last point in the order of the route, at second 55, not the last one read: record 14
    // belongs to second 25.
    EXPECT_EQ(r.lastTime, r.GetMTochka(12)->time);
}

namespace {

// Each record's number in its sensor fields (16 bits).
DatRecord Numbered(DatRecord d, int number)
{
    // The low ten bits go to the analog field and the next six to the inputs, so 1500 becomes 476
    // and 1. Numbers above 65535 would lose their upper bits.
    d.analog = (DWORD)number & 0x3FF;
    d.inputs = (DWORD)number >> 10 & 0x3F;
    return d;
}

// Records seconds[i] after the moment given (less than a day), numbered i.
std::vector<DatRecord> Seconds(DatRecord from, const std::vector<int>& seconds)
{
    std::vector<DatRecord> v;
    for (size_t i = 0; i < seconds.size(); ++i) {
        DatRecord d = from;
        // Seconds since midnight. The code below carries over at most one midnight, hence the
        // limit of less than a day on what is added.
        int s = ((from.h * 60) + from.mi) * 60 + from.s + seconds[i];
        d.s = s % 60;
        d.mi = s / 60 % 60;
        d.h = s / 3600 % 24;
        // The day is advanced only when s reaches 86400, as the && skips the increment otherwise.
        // From 23:59:00 on 31 December 2011, 119 seconds more give s = 86459, so 00:00:59; day 32
        // exceeds the month, month 13 exceeds the year, and the date becomes 1 January 2012.
        if (s >= 86400 && ++d.d > TimeFun::DaysInMonth(d.mo, d.y)) {
            d.d = 1;
            if (++d.mo > 12) {
                d.mo = 1;
                ++d.y;
            }
        }
        // Position and speed differ from record to record, so two records exchanged at the same
        // moment show up in a comparison of whole points. This has to come before the line that
        // sets the latitude to 0 for the records without a position.
        d.latUnits += (DWORD)i;
        d.speed2 = (DWORD)(i % 100);
        if (seconds[i] % 17 == 3)
            d.latUnits = 0;  // no position
        v.push_back(Numbered(d, (int)i));
    }
    return v;
}

std::vector<BYTE> LogOf(const std::vector<DatRecord>& records)
{
    std::vector<BYTE> log;
    for (const DatRecord& d : records)
        PutDatRecord(log, d);
    return log;
}

// The route's points in the route's year window (the window decides the order of the years).
void Window(Marshrut& r, WORD currentYear)
{
    r.currentYear = currentYear;
    // Rounds down to a multiple of 8: for 26 the base is 24.
    r.baseYear = (WORD)(currentYear - currentYear % 8);
}

// What the reader made of a log record by record: every point going back in time put at its
// place on arrival (each record decoded by the reader itself, from the log in time order).
void ArrivalOrder(Marshrut& r, const std::vector<DatRecord>& records)
{
    std::vector<DatRecord> sorted = records;
    auto stamp = [](const DatRecord& d) { return TimeFun::PackTime(d.y, d.mo, d.d, d.h, d.mi, d.s); };
    // The sort is stable so that records of one moment keep their order. In time order no record
    // goes back, so the reader appends each one and drops none, which the count check below
    // depends on.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const DatRecord& a, const DatRecord& b) { return stamp(a) < stamp(b); });
    // A fresh route, without the thinning set for r and with the correction pass off, because each
    // record has to come out as a point. The year window is copied from r so that times are
    // decoded alike.
    Marshrut decoder;
    decoder.correctionOn = 0;
    Window(decoder, r.currentYear);
    std::vector<BYTE> log = LogOf(sorted);
    ASSERT_EQ(decoder.LoadDATFromMas(log.data(), (DWORD)log.size(), 0), 0);
    ASSERT_EQ(decoder.GetKolToch(), records.size());
    std::vector<_MTochka> point(records.size());
    for (DWORD i = 0; i < decoder.GetKolToch(); ++i) {
        const _MTochka* p = decoder.GetMTochka(i);
        // Puts the record number back together from the two fields that Numbered filled and stores
        // the point under it. The numbers must run from 0 to size - 1 without repeats, which is
        // how Seconds gives them.
        point[p->status2 | (p->status1 >> 20) << 10] = *p;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        _MTochka p = point[i];
        // lastDecodedTime moves only in the other branch, so it is the latest moment so far. The
        // seconds 5, 5, 3, 3, 7, 1, 7, 3, 0, 7, 2 leave 0, 1, 2, 3, 5, 5, 7, 7, 7: the repeats of
        // 3 go back in time and are left out, while those of 5 and 7 are appended.
        if ((DWORD)p.time < (DWORD)r.lastDecodedTime) {
            r.AddMTochkaSort(&p, 0);
        } else {
            r.AddMTochka(&p);
            r.lastDecodedTime = p.time;
        }
    }
    if (r.correctionOn)
        r.CorrectionPass(0);
}

}  // namespace

// The reader gives what putting each point going back in time at its place on arrival gives,
// however the records are ordered: point for point, with the same speed sum.
TEST(TrackLogs, PositionLogInAnyOrderAsOnArrival)
{
    const DatRecord noon = {2014, 5, 1, 12, 0, 0, 3330000, 2235000, true, true, true, 0, 0, 0};
    const DatRecord newYear = {2011, 12, 31, 23, 59, 0, 3330000, 2235000, true, true, true, 0, 0, 0};
    unsigned seed = 7;
    // Random offsets from 0 to spread - 1. Where n is larger than spread, as with 3000 out of
    // 2500, some moments must repeat. The seed is shared by all calls, so adding or moving a case
    // changes the numbers of the cases after it.
    auto shuffled = [&](int n, int spread) {
        std::vector<int> v;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            v.push_back((int)((seed >> 8) % (unsigned)spread));
        }
        return v;
    };
    auto ramp = [](int from, int count, int by) {
        std::vector<int> v;
        for (int i = 0; i < count; ++i)
            v.push_back(from + i * by);
        return v;
    };
    struct Case {
        const char* what;
        DatRecord from;
        std::vector<int> seconds;
        std::vector<int> routeSeconds;  // points the route has before, from the same moment
        int thinStep;
        int correctionOn;
        // Starting value of lastDecodedTime, against which the first record is judged. With 0 that
        // record does not count as going back, even if the route already has later points.
        PackedTime lastDecoded;  // of the read before
    } cases[] = {
        {"newest first", noon, ramp(2999, 3000, -1), {}, 0, 1, 0},
        {"shuffled, moments repeated", noon, shuffled(3000, 2500), {}, 0, 1, 0},
        {"repeats back in time and at the latest moment", noon, {5, 5, 3, 3, 7, 1, 7, 3, 0, 7, 2}, {}, 0, 0, 0},
        {"every third point kept", noon, shuffled(600, 400), {}, 3, 0, 0},
        {"joining the route's points", noon, shuffled(500, 900), ramp(1, 300, 3), 0, 0,
         TimeFun::PackTime(2014, 5, 1, 12, 0, 1)},
        {"joining them from before their first", noon, shuffled(500, 900), ramp(100, 300, 3), 0, 0, 0},
        {"joining a route out of order", noon, shuffled(300, 600), {50, 40, 300, 10}, 0, 0, 0},
        {"across the turn of the year window", newYear, shuffled(400, 120), {}, 0, 0, 0},
        {"across it newest first", newYear, ramp(119, 120, -1), {}, 0, 1, 0},
        {"across it in time order, then shuffled", newYear, [&] {
             std::vector<int> v = ramp(0, 120, 1), w = shuffled(200, 150);
             v.insert(v.end(), w.begin(), w.end());
             return v;
         }(), {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DatRecord> records = Seconds(c.from, c.seconds);
        // Both routes get the same settings and the same earlier points. The first is filled by
        // the reader, the second by ArrivalOrder, and they must end up equal.
        Marshrut routes[2];
        for (Marshrut& r : routes) {
            Window(r, 26);
            r.thinStep = c.thinStep;
            r.correctionOn = c.correctionOn;
            for (const DatRecord& d : Seconds(c.from, c.routeSeconds)) {
                _MTochka p = {};
                p.time = TimeFun::PackTime(d.y, d.mo, d.d, d.h, d.mi, d.s);
                p.lat = 50;
                p.lon = 30;
                p.fix = 1;
                p.speed = 3;
                ASSERT_EQ(r.AddMTochka(&p), 1);
            }
            r.lastDecodedTime = c.lastDecoded;
        }
        std::vector<BYTE> log = LogOf(records);
        ASSERT_EQ(routes[0].LoadDATFromMas(log.data(), (DWORD)log.size(), 0), 0);
        ArrivalOrder(routes[1], records);
        EXPECT_EQ(routes[0].GetKolToch(), routes[1].GetKolToch());
        // With different counts the loop below would ask the shorter route for points beyond its
        // end.
        if (routes[0].GetKolToch() != routes[1].GetKolToch())
            continue;
        // Counts all differing points but reports only the first four, as ++differ runs only after
        // a mismatch. memcmp covers the whole structure, including fields that no other check
        // names.
        int differ = 0;
        for (DWORD i = 0; i < routes[0].GetKolToch(); ++i)
            if (memcmp(routes[0].GetMTochka(i), routes[1].GetMTochka(i), sizeof(_MTochka)) != 0 &&
                ++differ < 5)
                ADD_FAILURE() << "point " << i;
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(routes[0].speedSum, routes[1].speedSum);
        EXPECT_EQ(routes[0].lastDecodedTime, routes[1].lastDecodedTime);
    }
}

// Memory running out for any buffer of the read: the route stays as it was, or the log is read
// whole as with memory enough.
TEST(TrackLogs, PositionLogOutOfTimeOrderWithoutMemory)
{
    const std::string path = tolvatest::TestDataDir() + "shuffled.dat";
    BYTE* data = 0;
    DWORD size = 0;
    ASSERT_EQ(ReadTrackFile(path.c_str(), 0, &data, &size), 0);
    Marshrut whole;
    Window(whole, 26);
    ASSERT_EQ(whole.LoadDATFromMas(data, size, 0), 0);
    int refused = 0, read = 0;
    for (int ok = 0; ok < 12; ++ok) {
        SCOPED_TRACE(ok);
        Marshrut r;
        Window(r, 26);
        // Set just before the read and taken back right after it, so the route's setup, the checks
        // and the next round allocate normally.
        TrackFailAfter(ok, 1);
        int result = r.LoadDATFromMas(data, size, 0);
        TrackFailAfter(0, 0);
        if (result == MARSHRUT_LOAD_NOMEM) {
            ++refused;
            // Running out of memory has to leave nothing behind, not even the points decoded up to
            // then.
            EXPECT_EQ(r.GetKolToch(), 0u);
            continue;
        }
        ++read;
        ASSERT_EQ(result, 0);
        ASSERT_EQ(r.GetKolToch(), whole.GetKolToch());
        for (DWORD i = 0; i < r.GetKolToch(); ++i)
            EXPECT_EQ(memcmp(r.GetMTochka(i), whole.GetMTochka(i), sizeof(_MTochka)), 0) << i;
    }
    // Both outcomes must occur at least once. Otherwise the loop could pass without a failed
    // allocation ever reaching the read, or without a read ever succeeding.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
    DEL_MAS(data);
}

TEST(TrackLogs, BrambleFixturePointForPoint)
{
    const std::string path = tolvatest::TestDataDir() + "good.bdm";
    Marshrut r;
    ASSERT_EQ(r.Load(path.c_str(), 0), 0);
    const float k = 57.295780181884766f;
    // k is 180 / pi: the log holds radians and the route degrees, so 0.97 becomes about 55.58. The
    // product is formed in float because CheckPoints compares exactly.
    float lat[3] = {0.97f * k, 0.9701f * k, 0.9702f * k}, lon[3] = {0.65f * k, 0.6501f * k, 0.6502f * k};
    std::vector<Expect> want;
    for (int i = 0; i < 3; ++i) {
        // The points are a minute apart, so the distance in km is divided by 60 / 3600 of an hour
        // and cut to whole km/h. The first point has no predecessor and gets 0.
        int speed = i == 0 ? 0 : (int)(GeoDistance(lat[i], lon[i], lat[i - 1], lon[i - 1]) / (60 / 3600.0f));
        want.push_back({2026, 4, 2, 8, i, 0, lat[i], lon[i], speed, 1});
    }
    CheckPoints(r, want);
    EXPECT_GT(r.GetMTochka(1)->speed, 0) << "speeds come from distance and time";
    EXPECT_EQ(r.headerFlags, 255);
    EXPECT_EQ(r.lastTime, r.GetMTochka(2)->time);
}

namespace {

struct FileState {
    bool exists;
    LONGLONG size;
    FILETIME written;
};

// A path that does not exist gives false and zeros, so the states before and after compare equal
// for the missing files as well.
FileState StateOf(const std::string& path)
{
    FileState s = {false, 0, {0, 0}};
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) {
        s.exists = true;
        s.size = ((LONGLONG)a.nFileSizeHigh << 32) | a.nFileSizeLow;
        s.written = a.ftLastWriteTime;
    }
    return s;
}

// The folder has to end with a separator, since the wildcard is appended directly. The names stay
// in the order the system returns them, and the test compares that order too.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

_MTochka Kept()
{
    _MTochka p;
    memset(&p, 0, sizeof p);
    p.time = TimeFun::PackTime(2026, 1, 5, 12, 0, 0);
    p.lat = 50;
    p.lon = 30;
    p.speed = 40;
    p.fix = 1;
    return p;
}

}  // namespace

TEST(TrackLogs, BadFilesGiveTheirCodesAndStayUntouched)
{
    tolvatest::ProgramFolder folder;
    enum How { MISSING, CONTENT, HELD, PIPE };
    // bytes is the content written for CONTENT and HELD. The other two kinds do not use it, and
    // neither does folder.dmp, which is recognised by its name and made a directory.
    struct Case {
        const char* name;
        How how;
        std::string bytes;
        int result;
    } cases[] = {
        {"gone.dmp", MISSING, "", MARSHRUT_LOAD_NOFILE},
        {"gone.dat", MISSING, "", MARSHRUT_LOAD_NOFILE},
        {"gone.bdm", MISSING, "", MARSHRUT_LOAD_NOFILE},
        {"nofolder\\gone.dat", MISSING, "", MARSHRUT_LOAD_NOFILE},
        {"empty.dmp", CONTENT, "", MARSHRUT_LOAD_EMPTY},
        {"empty.dat", CONTENT, "", MARSHRUT_LOAD_EMPTY},
        {"empty.bdm", CONTENT, "", MARSHRUT_LOAD_EMPTY},
        {"short.dmp", CONTENT, std::string(100, 'x'), MARSHRUT_LOAD_SHORT},
        {"short.dat", CONTENT, std::string(100, 'x'), MARSHRUT_LOAD_SHORT},
        {"short.bdm", CONTENT, "x", MARSHRUT_LOAD_SHORT},
        {"held.dmp", HELD, std::string(200, 'x'), MARSHRUT_LOAD_NOOPEN},
        {"held.dat", HELD, std::string(200, 'x'), MARSHRUT_LOAD_NOOPEN},
        {"held.bdm", HELD, std::string(200, 'x'), MARSHRUT_LOAD_NOOPEN},
        {"pipe.dmp", PIPE, "", MARSHRUT_LOAD_READFAIL},
        {"words.dmp", CONTENT, std::string(20, 'x') + "\r\nno sentence in here at all\r\n" + std::string(80, 'y'),
         MARSHRUT_LOAD_NOTRACK},
        {"zeros.dat", CONTENT, std::string(120, '\0'), MARSHRUT_LOAD_NOTRACK},
        {"skips.bdm", CONTENT, std::string(16, '\x10'), MARSHRUT_LOAD_NOTRACK},
        {"table.dbf", CONTENT, std::string(200, 'x'), MARSHRUT_LOAD_NOREADER},
        {"folder.dmp", CONTENT, "", MARSHRUT_LOAD_NOOPEN},  // a folder of that name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder / c.name;
        HANDLE other = INVALID_HANDLE_VALUE;
        if (c.how == PIPE) {
            // Opens like a file but has no size to read by.
            path = "\\\\.\\pipe\\tolva_" + std::to_string(GetCurrentProcessId()) + ".dmp";
            other = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 2, 4096, 4096, 0, 0);
            ASSERT_NE(other, INVALID_HANDLE_VALUE);
        } else if (std::string(c.name) == "folder.dmp")
            ASSERT_TRUE(CreateDirectoryA(path.c_str(), 0));
        else if (c.how != MISSING)
            ASSERT_TRUE(folder.Write(c.name, c.bytes));
        if (c.how == HELD) {
            // A share mode of 0 denies any other open while this handle exists, so the file is
            // there but Load cannot open it.
            other = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, 0, OPEN_EXISTING, 0, 0);
            ASSERT_NE(other, INVALID_HANDLE_VALUE);
        }
        // Taken after the file, pipe or folder is set up and before Load, so a difference later
        // can only stem from what follows.
        FileState before = StateOf(path);
        std::vector<std::string> names = Listing(folder.Path());

        Marshrut r;
        _MTochka p = Kept();
        // The point, the name and the number are there to be lost: a reader that cleared the route
        // before it knew the file was good would fail the checks after Load.
        ASSERT_EQ(r.AddMTochka(&p), 1);
        lstrcpynA(r.deviceName, "Bus 7", sizeof r.deviceName);
        r.deviceNumber = 77;
        EXPECT_EQ(r.Load(path.c_str(), 0), c.result);
        ASSERT_EQ(r.GetKolToch(), 1u) << "the route is left as it was";
        EXPECT_EQ(r.GetMTochka(0)->time, p.time);
        EXPECT_STREQ(r.deviceName, "Bus 7");
        EXPECT_EQ(r.deviceNumber, 77);
        // The file name is the one thing that a failed Load does change: the route takes the path
        // it was asked to read.
        EXPECT_STREQ(r.fileName, path.c_str());

        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
        FileState after = StateOf(path);
        EXPECT_EQ(after.exists, before.exists);
        EXPECT_EQ(after.size, before.size);
        EXPECT_EQ(CompareFileTime(&after.written, &before.written), 0);
        EXPECT_EQ(Listing(folder.Path()), names) << "nothing created or removed";
    }
}

TEST(TrackLogs, MemoryRunningOutLeavesTheRoute)
{
    struct Guard {
        // A failed ASSERT leaves the test at once. The destructor still clears the global, which
        // would otherwise make allocations fail in the tests that run later.
        ~Guard() { g_MarshrutFailAllocation = 0; }
    } guard;
    const std::string data = tolvatest::TestDataDir();
    for (const char* name : {"good.dmp", "good.dat", "good.bdm", "track1.ond"}) {
        for (int failing : {1, 2}) {
            SCOPED_TRACE(std::string(name) + " allocation " + std::to_string(failing));
            Marshrut r;
            _MTochka p = Kept();
            ASSERT_EQ(r.AddMTochka(&p), 1);
            lstrcpynA(r.deviceName, "Bus 7", sizeof r.deviceName);
            // Set only after the route has its first point, so that the allocations counted are
            // those of Load and not those of the preparation.
            g_MarshrutFailAllocation = failing;
            EXPECT_EQ(r.Load((data + name).c_str(), 0), MARSHRUT_LOAD_NOMEM);
            g_MarshrutFailAllocation = 0;
            EXPECT_EQ(r.error, MARSHRUT_ERROR_NOMEM);
            ASSERT_EQ(r.GetKolToch(), 1u);
            EXPECT_EQ(r.GetMTochka(0)->time, p.time);
            EXPECT_STREQ(r.deviceName, "Bus 7");
            // The route still works and takes the file once memory is there.
            r.error = 0;
            EXPECT_EQ(r.Load((data + name).c_str(), 0), 0);
            EXPECT_GT(r.GetKolToch(), 1u);
        }
    }
}

namespace {

// A route of points one second apart by default, each moved by the given seconds.
void Fill(Marshrut& r, const std::vector<int>& seconds, const std::vector<int>& fixes = {})
{
    TimeFun tf;
    tf.SetYearWindow(r.currentYear);
    PackedTime start = TimeFun::PackTime(2000 + r.currentYear, 3, 1, 0, 0, 0);
    for (size_t i = 0; i < seconds.size(); ++i) {
        _MTochka p;
        memset(&p, 0, sizeof p);
        // Negative offsets lie before the start and go through SubSeconds with the sign removed.
        // With currentYear's 1 March as the start, 5 - day falls on the last day of February.
        p.time = seconds[i] >= 0 ? tf.AddSeconds(start, seconds[i]) : tf.SubSeconds(start, -seconds[i]);
        // The latitude grows by 0.01 degrees, about 1.1 km, per index. It shows which points are
        // left after a deletion and gives SpeedPass a distance to work with.
        p.lat = 55.0f + 0.01f * (float)i;
        p.lon = 37.0f;
        p.speed = 5;
        // An empty list means a fix on each point. Otherwise the list must be at least as long as
        // seconds, as it is indexed without a check.
        p.fix = fixes.empty() ? 1 : (BYTE)fixes[i];
        ASSERT_EQ(r.AddMTochka(&p), 1);
    }
}

}  // namespace

TEST(TrackLogs, CorrectionPassCases)
{
    const int day = 86400;
    auto ramp = [](int from, int count, int stepBy = 1) {
        std::vector<int> v;
        for (int i = 0; i < count; ++i)
            v.push_back(from + i * stepBy);
        return v;
    };
    auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<int> budget;  // fourteen runs of 149 back-dated points behind a good point each
    for (int run = 0; run < 14; ++run) {
        budget.push_back(day + run * 1000);
        for (int j = 0; j < 149; ++j)
            budget.push_back(run * 1000 + j);
    }
    // A good point to end the fourteenth run, so that all the runs have the same shape. The case
    // expects 13 * 149 = 1937 deletions: the fourteenth run would bring the total to 2086, and it
    // stays whole.
    budget.push_back(day + 14 * 1000);
    struct Case {
        const char* what;
        std::vector<int> seconds;
        int on;
        // A point earlier than the last good one is removed, together with those after it, until
        // the time reaches that good point again: in 0, 1, 2, 3, 1, 2 the last two go. A run of
        // 150 is taken for the track itself and stays, while 149 are still removed.
        int deleted;
    } cases[] = {
        {"in order", ramp(0, 10), 1, 0},
        {"point 5 a day early", {0, 1, 2, 3, 4, 5 - day, 6, 7, 8}, 1, 1},
        {"a run of three", {0, 1, 2, 3 - day, 4 - day, 5 - day, 6, 7}, 1, 3},
        {"an equal time stays", {0, 1, 1, 2}, 1, 0},
        {"a run at the end", {0, 1, 2, 3, 1, 2}, 1, 2},
        {"off", {0, 1, 2, 3 - day, 4}, 0, 0},
        {"the first point in the future: the run is the track's, all stays", join({day}, ramp(0, 200)), 1,
         0},
        {"150 back-dated points: the track went back, all stays", join(ramp(day, 5), ramp(0, 150)), 1, 0},
        {"149 back-dated points are removed", join(ramp(day, 5), ramp(0, 149)), 1, 149},
        {"beyond the budget the pass stops deleting", budget, 1, 13 * 149},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Marshrut r;
        r.correctionOn = c.on;
        Fill(r, c.seconds);
        const DWORD n = r.GetKolToch();
        std::vector<PackedTime> before;
        for (DWORD i = 0; i < n; ++i)
            before.push_back(r.GetMTochka(i)->time);
        EXPECT_EQ(r.CorrectionPass(0), c.deleted);
        EXPECT_EQ(r.GetKolToch(), n - c.deleted);
        if (c.on)
            EXPECT_EQ(r.lastTime, r.GetMTochka(r.GetKolToch() - 1)->time) << "the bookkeeping is done";
        EXPECT_EQ(r.GetMTochka(0)->time, before[0]) << "the reference point stays";
    }
    {
        SCOPED_TRACE("only point 5 goes");
        Marshrut r;
        Fill(r, {0, 1, 2, 3, 4, 5 - day, 6, 7, 8});
        r.CorrectionPass(0);
        ASSERT_EQ(r.GetKolToch(), 8u);
        // Neighbours of the gap, known by their latitude: index 4 is still point 4, and index 5
        // now holds what was point 6.
        EXPECT_EQ(r.GetMTochka(4)->lat, 55.04f);
        EXPECT_EQ(r.GetMTochka(5)->lat, 55.06f);
    }
}

TEST(TrackLogs, SpeedPassCases)
{
    // Expected speeds: -1 the distance from the previous point with a fix over the hours
    // between them; other values as they are.
    struct Case {
        const char* what;
        std::vector<int> seconds;
        std::vector<int> fixes;
        BYTE on;
        // -2 stands for the speed of the last point with a fix, as worked out in the loop below. A
        // 5 is the speed given by Fill and means that the pass left the point alone.
        std::vector<int> speeds;
    } cases[] = {
        {"from distance and time", {0, 60, 120}, {1, 1, 1}, 1, {5, -1, -1}},
        {"no fix anywhere: kept", {0, 60, 120}, {3, 3, 3}, 1, {5, 5, 5}},
        {"a point without a fix takes the last speed", {0, 60, 90, 120}, {1, 1, 3, 1}, 1, {5, -1, -2, -1}},
        {"the same moment: kept", {0, 60, 60}, {1, 1, 1}, 1, {5, -1, 5}},
        {"earlier: kept", {0, 60, 30}, {1, 1, 1}, 1, {5, -1, 5}},
        {"switched off", {0, 60, 120}, {1, 1, 1}, 0, {5, 5, 5}},
        {"from the first point with a fix", {0, 60, 120}, {3, 1, 1}, 1, {5, 5, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Marshrut r;
        r.speedPassOn = c.on;
        Fill(r, c.seconds, c.fixes);
        r.SpeedPass();
        // Follow the pass from point to point. A point without a fix changes neither of them, so
        // with fixes 1, 1, 3, 1 the last point is measured from the second: 0.02 degrees in 60
        // seconds, about 133 km/h. A -1 therefore needs a point with a fix before it.
        int lastFix = -1, lastSpeed = 0;
        for (size_t i = 0; i < c.speeds.size(); ++i) {
            SCOPED_TRACE(i);
            const _MTochka* p = r.GetMTochka((DWORD)i);
            int want = c.speeds[i];
            if (want == -1) {
                const _MTochka* a = r.GetMTochka((DWORD)lastFix);
                float hours = (float)(c.seconds[i] - c.seconds[lastFix]) / 3600.0f;
                want = (int)(GeoDistance(p->lat, p->lon, a->lat, a->lon) / hours);
                // Keeps the expected value well away from the 5 that Fill stores, so a pass that
                // did nothing cannot match it.
                ASSERT_GT(want, 10);
            } else if (want == -2) {
                want = lastSpeed;
            }
            EXPECT_EQ(p->speed, want);
            if (p->fix == 1)
                lastFix = (int)i, lastSpeed = p->speed;
        }
    }
}
