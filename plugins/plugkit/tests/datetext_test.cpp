/*
 * Checks the date texts in both directions: a time is written in the server's form and in the
 * operator's form with a month name, and the server's form is read back. The second test covers
 * the year that stands for no time and texts that are short or empty.
 */
#include <gtest/gtest.h>

#include "DateText.h"
#include "support.h"

namespace {

SYSTEMTIME At(int y, int mo, int d, int h, int mi, int s) { return tolvatest::MakeTime(y, mo, d, h, mi, s); }

TEST(DateText, ServerFormAndOperatorFormAcrossMidnightMonthAndYear)
{
    // Years from 2000 on are expected with two digits and 1999 with four. Month 13 has no name, so
    // the operator's form shows "03-00-00", while the server's form keeps the 13.
    struct Row {
        SYSTEMTIME t;
        const char* server;
        const char* dateFirst;
        const char* timeFirst;
    } rows[] = {
        {At(2023, 1, 5, 7, 8, 9), "2023-01-05 07:08:09", "05-янв-23 07:08:09", "07:08:09  05-янв-23"},
        {At(2023, 12, 31, 23, 59, 59), "2023-12-31 23:59:59", "31-дек-23 23:59:59", "23:59:59  31-дек-23"},
        {At(2024, 1, 1, 0, 0, 0), "2024-01-01 00:00:00", "01-янв-24 00:00:00", "00:00:00  01-янв-24"},
        {At(2024, 2, 29, 23, 59, 59), "2024-02-29 23:59:59", "29-фев-24 23:59:59", "23:59:59  29-фев-24"},
        {At(2024, 3, 1, 0, 0, 1), "2024-03-01 00:00:01", "01-мар-24 00:00:01", "00:00:01  01-мар-24"},
        {At(1999, 2, 3, 4, 5, 6), "1999-02-03 04:05:06", "03-фев-1999 04:05:06", "04:05:06  03-фев-1999"},
        {At(2000, 13, 3, 4, 5, 6), "2000-13-03 04:05:06", "03-00-00 04:05:06", "04:05:06  03-00-00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.server);
        char text[DATETEXT_SIZE], mon[DATETEXT_MON_SIZE];
        SystemTimeToText(&r.t, text);
        EXPECT_STREQ(text, r.server);
        SystemTimeToTextMon(mon, r.t, false);
        EXPECT_STREQ(mon, r.dateFirst);
        SystemTimeToTextMon(mon, r.t, true);
        EXPECT_STREQ(mon, r.timeFirst);
        // The whole structure is compared, so the weekday and milliseconds must match too. The row
        // with month 13 is only written, not read back.
        if (r.t.wMonth <= 12) {
            SYSTEMTIME back = {};
            TextToSystemTime(text, &back);
            EXPECT_EQ(0, memcmp(&back, &r.t, sizeof back));
        }
    }
}

TEST(DateText, NullYearAndShortTexts)
{
    SYSTEMTIME none = At(65535, 1, 1, 0, 0, 0);
    char text[DATETEXT_SIZE];
    SystemTimeToText(&none, text);
    EXPECT_STREQ(text, "NULL");

    // The weekday and milliseconds get marks of their own, to show that reading a text leaves them
    // alone.
    SYSTEMTIME t = {};
    t.wDayOfWeek = 3;
    t.wMilliseconds = 77;
    TextToSystemTime("2023-01-05", &t);
    EXPECT_EQ(t.wYear, 2023);
    EXPECT_EQ(t.wMonth, 1);
    EXPECT_EQ(t.wDay, 5);
    EXPECT_EQ(t.wHour + t.wMinute + t.wSecond, 0);
    EXPECT_EQ(t.wDayOfWeek, 3);  // left as the caller set them
    EXPECT_EQ(t.wMilliseconds, 77);
    // The year is still 2023 from the call before, so 0 here shows that an empty text clears it.
    TextToSystemTime("", &t);
    EXPECT_EQ(t.wYear, 0);
}

}  // namespace
