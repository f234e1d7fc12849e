// The reports' small texts: the device key and its split, file names from device names, the
// durations and fuel figures of the report window, the events answer and the events command.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "DlgMakeOtchet.h"
#include "ReportEvents.h"
#include "ReportText.h"
#include "sensorsums.h"
#include "support.h"

namespace {

TEST(ReportTexts, SplitNameNumberTakesTheLastUnderscore)
{
    struct Row {
        const char* key;
        int size;
        int answer;
        const char* name;
        int number;
    } rows[] = {
        {"bus_000017", 40, 1, "bus", 17},
        {"Газель_12_000305", 40, 1, "Газель_12", 305},
        {"bus_  42x", 40, 1, "bus", 42},       // blanks skipped, digits up to the first other
        {"bus_-5", 40, 1, "bus", 0},           // no sign
        {"bus_", 40, 1, "bus", 0},
        {"_000009", 40, 1, "", 9},
        {"averyveryverylongname_000001", 8, 1, "averyve", 1},  // the name cut to the buffer
        {"bus000017", 40, 0, "untouched", -7},  // no "_": nothing written
        {"", 40, 0, "untouched", -7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        char name[40] = "untouched";
        int number = -7;
        EXPECT_EQ(r.answer, SplitNameNumber(name, r.size, &number, r.key));
        EXPECT_STREQ(r.name, name);
        EXPECT_EQ(r.number, number);
    }
    EXPECT_EQ(0, SplitNameNumber(nullptr, 0, nullptr, nullptr));
}

TEST(ReportTexts, DeviceKeysAndFileNames)
{
    char key[80];
    DeviceKey(key, sizeof key, "bus", 17);
    EXPECT_STREQ("bus_000017", key);
    DeviceKey(key, sizeof key, "bus", 1234567);
    EXPECT_STREQ("bus_1234567", key);
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"C:stream_000001", "C_stream_000001"},  // a ':' would open an alternate data stream
        {"Газель 12", "Газель 12"},
        {"", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        char name[64];
        strcpy(name, r.in);
        SafeFileName(name);
        EXPECT_STREQ(r.out, name);
    }
}

TEST(ReportTexts, DurationsAndFuel)
{
    struct SpanRow {
        StatSpan span;
        const char* text;
    } spans[] = {
        {{0, 0, 0, 5, 7, 59}, "05:07"},
        {{0, 0, 2, 3, 0, 0}, "2 д 03:00"},
        {{0, 0, 0, 0, 0, 0}, "00:00"},
    };
    for (const SpanRow& r : spans) {
        SCOPED_TRACE(r.text);
        char out[40];
        SpanText(out, sizeof out, r.span);
        EXPECT_STREQ(r.text, out);
    }
    // Sensor times: a remainder above 30 s adds a minute, 60 minutes carry, days count 24 hours.
    struct MinuteRow {
        long long seconds;
        const char* text;
    } minutes[] = {
        {1 * 3600 + 59 * 60 + 31, "2:00"},
        {1 * 3600 + 59 * 60 + 30, "1:59"},
        {30, "0:00"},
        {31, "0:01"},
        {2 * 86400 + 3600, "49:00"},
    };
    for (const MinuteRow& r : minutes) {
        SCOPED_TRACE(r.text);
        char out[40];
        MinutesText(out, sizeof out, RoundedMinutes(r.seconds));
        EXPECT_STREQ(r.text, out);
    }
    char out[40];
    RefuelText(out, sizeof out, 120.4f, 0);
    EXPECT_STREQ("120", out);
    RefuelText(out, sizeof out, 120.4f, -35.6f);
    EXPECT_STREQ("120 (-36)", out);
}

TEST(ReportTexts, EventsAnswerIsReadWithinItsLength)
{
    std::string data = std::string("bus_000017 a\x01" "b\x02", 15) + std::string(1, '\0') + "obj" +
                       std::string(1, '\0');
    ReportEvents e;
    ASSERT_TRUE(ReadReportEvents(data.data(), (UINT32)data.size(), &e));
    EXPECT_STREQ("bus_000017", e.key);
    EXPECT_STREQ("bus", e.name);
    EXPECT_EQ(17, e.number);
    EXPECT_EQ(std::string("a\x01" "b\x02"), e.events);
    EXPECT_EQ(std::string("obj", 3) + std::string(1, '\0'), e.object);
    // The length ends the text even without its zero byte; no blank, no "_": nothing.
    ASSERT_TRUE(ReadReportEvents("bus_1 abcdef", 9, &e));
    EXPECT_EQ("abc", e.events);
    EXPECT_TRUE(e.object.empty());
    EXPECT_FALSE(ReadReportEvents("bus_000017", 10, &e));
    EXPECT_FALSE(ReadReportEvents("bus000017 text", 14, &e));
    EXPECT_FALSE(ReadReportEvents(nullptr, 10, &e));
    EXPECT_FALSE(ReadReportEvents("bus_1 x", 0, &e));
}

TEST(ReportTexts, EventsCommandNamesTheKeyAndThePeriod)
{
    char command[160];
    EventsCommand(command, sizeof command, "bus_000017", tolvatest::MakeTime(2026, 12, 17, 8, 0, 0),
                  tolvatest::MakeTime(2026, 12, 18, 8, 5, 9));
    EXPECT_STREQ("get_hevent bus_000017 2026-12-17 08:00:00 2026-12-18 08:05:09;", command);
}

}  // namespace
