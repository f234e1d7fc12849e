// The day's readers: the text layout's lines and the record layout's fields.
#include <gtest/gtest.h>

#include <string.h>

#include "EventDay.h"
#include "support.h"

// Byte 1 separates fields and becomes a comma; byte 2 ends a record, so a closing one adds no
// empty line.
TEST(EventDay, TheTextLayoutShowsFieldsWithCommasAndRecordsAsLines)
{
    struct Row {
        const char* what;
        std::string data;
        std::vector<std::string> lines;
    };
    // The row with a NUL passes its length, 7, because a std::string built from the bare literal
    // would stop at the NUL and the bytes after it would never reach the reader.
    const Row rows[] = {
        {"a, b and c", std::string("a\1b\2c"), {"a,b", "c"}},
        {"the last record ended", std::string("x\2y\2"), {"x", "y"}},
        {"up to the first NUL", std::string("p\1q\0r\2s", 7), {"p,q"}},
        {"empty", std::string(), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.lines, EventDayLines(r.data.data(), (unsigned long)r.data.size()));
    }
}

TEST(EventDay, TheRecordLayoutReadsItsFieldsEscapesAndTimes)
{
    TIME_ZONE_INFORMATION zone = tolvatest::FixedZone(-180);   // UTC+3
    // The blanks before the digits also keep the escapes apart: "\15" would be one octal
    // character, not a separator and a 5. The second time can follow "\1" directly because it
    // starts a new literal.
    std::string data = std::string("2024-03-03 22:15:00\1  Дверь\1Открыта \\\1дверь\1  17\1 5\1 9\1x\1y\1 4\1Иванов\1"
                                   "2024-03-03 22:17:30\2") +
                       std::string("2024-03-04 01:00:00\1Связь\1Потеря связи\1 0\2");
    std::vector<EventDayRow> rows = EventDayRows(data.data(), (unsigned long)data.size(), &zone);
    // Fatal on a mismatch, since the rows are indexed below.
    ASSERT_EQ(2u, rows.size());
    const EventDayRow& a = rows[0];
    EXPECT_EQ(22, a.time.wHour);           // kept in UTC
    EXPECT_STREQ("01:15:00  04-мар-24", a.timeText);   // shown in local time, the next day
    EXPECT_STREQ("Дверь", a.sensor);       // leading blanks skipped
    EXPECT_STREQ("Открыта \1дверь", a.event);   // a backslash takes the separator literally
    EXPECT_EQ(17u, a.value);
    EXPECT_EQ(5u, a.number1);
    EXPECT_EQ(9u, a.flags);
    EXPECT_EQ(4u, a.number2);
    EXPECT_STREQ("Иванов", a.op);
    EXPECT_STREQ("01:17:30  04-мар-24", a.secondText);
    EXPECT_EQ(1, a.key);
    const EventDayRow& b = rows[1];
    EXPECT_STREQ("Потеря связи", b.event);
    // This record ends after its fourth field, so the fields it lacks stay zero or empty.
    EXPECT_EQ(0, b.second.wYear);          // no second time
    EXPECT_STREQ("", b.secondText);
    EXPECT_EQ(2, b.key);
    // The plain list shows the raw records.
    EXPECT_EQ(2u, EventDayRecordTexts(data.data(), (unsigned long)data.size()).size());
}

TEST(EventDay, AnOverLongFieldIsCutToItsBuffer)
{
    // The runs of 400 and 300 must stay longer than the sensor and event buffers, or the length
    // checks below fail. The sevens overrun the numeric field, which must not cost the row.
    std::string data = "2024-03-03 10:00:00\1" + std::string(400, 'S') + "\1" + std::string(300, 'E') + "\1" +
                       std::string(300, '7') + "\2";
    // With a null zone the time is shown as stored, 10:00:00 unshifted.
    std::vector<EventDayRow> rows = EventDayRows(data.data(), (unsigned long)data.size(), 0);
    ASSERT_EQ(1u, rows.size());
    // One byte of the buffer is left for the terminator.
    EXPECT_EQ(sizeof rows[0].sensor - 1, strlen(rows[0].sensor));
    EXPECT_EQ(sizeof rows[0].event - 1, strlen(rows[0].event));
    EXPECT_STREQ("10:00:00  03-мар-24", rows[0].timeText);
}
