/*
 * Checks the arithmetic of merging fleet records, the two tables that hold results and devices,
 * the bytes of the requests and the short date text. Small helpers make zeroed records and packed
 * days, which the tests feed to a running sum or to a table before comparing exact values. A
 * running sum is begun from a record, but that record counts only once it is merged as well, and
 * averages come out when the sum is finished. The result table offers the same sums by device or
 * over its records, and keeps them right when a record is replaced. Table-driven cases name
 * themselves through a scoped trace, so a failure shows its row.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "FleetStat.h"

using namespace fleetsum;

namespace {

// Makes a record of one day with its other fields zero. The name must fit the record's field,
// since strcpy does not check the length.
AllStatResult Rec(const char* name, INT32 number, PackedTime start, PackedTime end)
{
    AllStatResult r;
    // The tests set just the fields they are about and expect the others to add nothing, so the
    // record must start from zero bytes.
    memset(&r, 0, sizeof r);
    strcpy(r.name, name);
    r.number = number;
    r.start = start;
    r.end = end;
    r.days = 1;
    return r;
}

// A day of March 2014 at a full hour. The result is a plain packed number, so the tests can
// compare starts and ends with EXPECT_EQ.
PackedTime Day(int day, int hour = 0) { return TimeFun::PackTime(2014, 3, day, hour, 0, 0); }

// The length is passed on because payloads hold NUL bytes; a string built from the pointer alone
// would end at the first of them.
std::string Bytes(const MakeMasCmd& m) { return std::string((const char*)m.GetData(), m.GetLength()); }

// Copies the value as it lies in memory, which is low byte first on the processors Windows runs
// on.
std::string Le32(UINT32 v) { return std::string((const char*)&v, 4); }

}  // namespace

// The mean needs the sum and the count of the non-zero values kept apart until the end. {40, 40,
// 40, 100} gives 220 / 4 = 55, while averaging pair by pair would give 70. {10, 31} gives 41 / 2,
// cut to 20, and {0, 0} must give 0 without a division by zero.
TEST(FleetMerge, ConsumptionPerHourIsTheMeanOfTheNonZeroValues)
{
    struct Row {
        std::vector<int> values;
        int expected;
    } rows[] = {
        {{10, 30}, 20},
        {{10, 31}, 20},
        {{10, 0}, 10},
        {{0, 0}, 0},
        {{0, 10, 0, 30}, 20},
        {{10, 20, 30}, 20},  // not ((10 + 20) / 2 + 30) / 2
        {{40, 40, 40, 100}, 55},
    };
    TimeFun tf;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.values));
        AllStatResult first = Rec("A", 1, Day(1), Day(2));
        // StartSum takes over whose sum it is, but adds no values, so the loop below merges from
        // the first value on.
        StatSum sum = StartSum(first);
        for (size_t i = 0; i < row.values.size(); ++i) {
            // Consecutive days of one device, so no record is refused for its name or number.
            AllStatResult r = Rec("A", 1, Day(1 + (int)i), Day(2 + (int)i));
            r.perHour = (UINT16)row.values[i];
            ASSERT_TRUE(MergeResult(sum, r, false, tf));
        }
        EXPECT_EQ(row.expected, FinishSum(sum).perHour);
    }
}

// Two following days of one device. Fuel runs 50 to 40 on the first and 40 to 20 on the second, so
// the sum must show 50 at its start and 20 at its end, not an addition of levels.
TEST(FleetMerge, AddsAndKeepsTheFieldsByTheRule)
{
    TimeFun tf;
    AllStatResult a = Rec("A", 1, Day(2), Day(3)), b = Rec("A", 1, Day(3), Day(4));
    a.fuelStart = 50, a.fuelEnd = 40, a.consumed = 10, a.mileage = 100.0f, a.refuelled = 5, a.drained = 1;
    b.fuelStart = 40, b.fuelEnd = 20, b.consumed = 20, b.mileage = 50.0f, b.refuelled = 7, b.drained = 2;
    a.engineHours = 3600, b.engineHours = 1800, a.motion = 100, b.motion = 200, a.calcIdle = 4, b.calcIdle = 6;
    a.maxSpeed = 90.0f, b.maxSpeed = 120.0f, a.speedLimit = 60, b.speedLimit = 80;
    // Both records carry non-zero values in these fields, so a merge that added them or took one
    // of them over would show against the zeros expected below.
    a.workStart = 28800, b.workStart = 3600, a.stopShare = 10, b.stopShare = 90;
    a.actual = 1.5f, b.actual = 2.0f, a.mileageWork = 10.0f, b.mileageOff = 4.0f;
    StatSum s = StartSum(a);
    // The record the sum was begun from is merged too. Without this the totals would hold the
    // second record alone.
    ASSERT_TRUE(MergeResult(s, a, false, tf));
    ASSERT_TRUE(MergeResult(s, b, false, tf));
    AllStatResult r = FinishSum(s);
    EXPECT_EQ(30, r.consumed);
    EXPECT_FLOAT_EQ(150.0f, r.mileage);
    EXPECT_EQ(20, r.per100km);  // 30 * 100 / 150
    EXPECT_EQ(12, r.refuelled);
    EXPECT_EQ(3, r.drained);
    EXPECT_EQ(5400u, r.engineHours);
    EXPECT_EQ(300, r.motion);
    EXPECT_EQ(10, r.calcIdle);
    EXPECT_FLOAT_EQ(3.5f, r.actual);
    EXPECT_FLOAT_EQ(10.0f, r.mileageWork);
    EXPECT_FLOAT_EQ(4.0f, r.mileageOff);
    EXPECT_EQ(2, r.days);
    // Start time and start fuel belong together, as do end time and end fuel: whichever record
    // gives the time also gives the level.
    EXPECT_EQ(Day(2), r.start);
    EXPECT_EQ(50, r.fuelStart);
    EXPECT_EQ(Day(4), r.end);
    EXPECT_EQ(20, r.fuelEnd);
    // Not merged: they stay as the empty sum had them.
    EXPECT_EQ(0.0f, r.maxSpeed);
    EXPECT_EQ(0, r.speedLimit);
    EXPECT_EQ(0, r.workStart);
    EXPECT_EQ(0, r.stopShare);
}

// Without the across flag a record must match the sum in number and in name, letter case included;
// with it both are ignored. The period then grows to the earlier start and the later end. A sum
// that starts at 0 keeps it, as no packed time is lower.
TEST(FleetMerge, DevicesStartsAndEnds)
{
    TimeFun tf;
    struct Row {
        const char* what;
        AllStatResult sumFrom, rec;
        bool across, merged;
        PackedTime start, end;
    } rows[] = {
        {"other number", Rec("A", 1, Day(5), Day(6)), Rec("A", 2, Day(1), Day(9)), false, false, Day(5), Day(6)},
        {"other name", Rec("A", 1, Day(5), Day(6)), Rec("a", 1, Day(1), Day(9)), false, false, Day(5), Day(6)},
        {"across devices", Rec("A", 1, Day(5), Day(6)), Rec("B", 2, Day(1), Day(9)), true, true, Day(1), Day(9)},
        {"later record", Rec("A", 1, Day(5), Day(6)), Rec("A", 1, Day(6), Day(7)), false, true, Day(5), Day(7)},
        {"earlier record", Rec("A", 1, Day(5), Day(6)), Rec("A", 1, Day(3), Day(4)), false, true, Day(3), Day(6)},
        {"zero start stays", Rec("A", 1, 0, Day(6)), Rec("A", 1, Day(3), Day(4)), false, true, 0, Day(6)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StatSum s = StartSum(row.sumFrom);
        AllStatResult rec = row.rec;
        // A marker: 7 in the sum shows the record went in, 0 shows a refused record left the sum
        // untouched.
        rec.consumed = 7;
        EXPECT_EQ(row.merged, MergeResult(s, rec, row.across, tf));
        EXPECT_EQ(row.merged ? 7 : 0, s.rec.consumed);
        EXPECT_EQ(row.start, s.rec.start);
        EXPECT_EQ(row.end, s.rec.end);
    }
    // Equal times: the record's fuel is taken at both ends.
    AllStatResult a = Rec("A", 1, Day(5), Day(6)), b = a;
    // The same tie comes up whenever a sum is begun from a record and that record is merged first,
    // so the comparison must include equality or the fuel levels could be missed.
    b.fuelStart = 33, b.fuelEnd = 44;
    StatSum s = StartSum(a);
    MergeResult(s, b, false, tf);
    EXPECT_EQ(33, s.rec.fuelStart);
    EXPECT_EQ(44, s.rec.fuelEnd);
}

// The wide count is returned beside the record, because the record's own day field stops at 255.
// Wrapped, 300 would read as 44.
TEST(FleetMerge, DaysAreCountedPastAByte)
{
    TimeFun tf;
    ResultTable table;
    for (int i = 0; i < 300; ++i) {
        // Small numbers serve as times here. The starts differ, so no record replaces another, and
        // adding 1 keeps the first start from being zero.
        AllStatResult r = Rec("A", 1, (PackedTime)(i + 1), (PackedTime)(i + 2));
        table.Add(r, true);
    }
    AllStatResult total;
    unsigned int days = 0;
    ASSERT_TRUE(table.Totals(false, &total, &days));
    EXPECT_EQ(300u, days);
    EXPECT_EQ(255, total.days);  // the record's byte is held, not wrapped
    // The same sum built by hand shows that the wide count lives in the running sum itself and not
    // just in the table.
    StatSum s = StartSum(*table.At(0));
    for (unsigned long i = 0; i < table.Count(); ++i)
        MergeResult(s, *table.At(i), false, tf);
    EXPECT_EQ(300u, s.days);
}

TEST(FleetMerge, PerHundredKilometresWithoutMileageIsZero)
{
    AllStatResult a = Rec("A", 1, Day(1), Day(2));
    a.consumed = 12;
    StatSum s = StartSum(a);
    TimeFun tf;
    MergeResult(s, a, false, tf);
    EXPECT_EQ(0, FinishSum(s).per100km);
    // Finishing does not use up the sum: it can be changed and finished again, and the quotient is
    // worked out anew from what it holds.
    s.rec.mileage = 7.0f;
    EXPECT_EQ(171, FinishSum(s).per100km);  // 1200 / 7 cut
}

// Add tells the caller what to do with the list. In sum mode a device has one row, so its second
// period gives addRow false and the row it already has. A record with the device and period of a
// stored one replaces it in either mode. Count is the number of records, not of rows: four records
// of two devices make two rows.
TEST(FleetResults, RowsBySumModeAndReplacement)
{
    // One arrival and the outcome expected for it. The steps of a case build on each other in one
    // table, so their order matters.
    struct Step {
        const char* name;
        INT32 number;
        int startDay;
        bool addRow, replaced;
        unsigned long row;
    };
    struct Row {
        const char* what;
        bool sumMode;
        std::vector<Step> steps;
        unsigned long count;
    } rows[] = {
        {"two periods, no sum", false, {{"A", 1, 1, true, false, 0}, {"A", 1, 2, true, false, 1}}, 2},
        {"two periods, sum", true, {{"A", 1, 1, true, false, 0}, {"A", 1, 2, false, false, 0}}, 2},
        {"same period replaces", false, {{"A", 1, 1, true, false, 0}, {"A", 1, 1, false, true, 0}}, 1},
        {"same period replaces in sum mode", true,
         {{"A", 1, 1, true, false, 0}, {"A", 1, 2, false, false, 0}, {"A", 1, 2, false, true, 0}}, 2},
        {"two devices, sum", true,
         {{"A", 1, 1, true, false, 0}, {"B", 2, 1, true, false, 1}, {"B", 2, 2, false, false, 1},
          {"A", 1, 3, false, false, 0}},
         4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ResultTable table;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& st = row.steps[i];
            AddOutcome out = table.Add(Rec(st.name, st.number, Day(st.startDay), Day(st.startDay + 1)), row.sumMode);
            EXPECT_EQ(st.addRow, out.addRow);
            EXPECT_EQ(st.replaced, out.replaced);
            EXPECT_EQ(st.row, out.row);
        }
        EXPECT_EQ(row.count, table.Count());
    }
}

// A holds 10 and 20, B holds 100. Replacing A's 20 by 5 must take the old values out of the sums
// as well: A falls from 30 to 15 and the whole from 130 to 115, while the day counts stay at 2 and
// 3.
TEST(FleetResults, DeviceSumFollowsArrivalsAndReplacements)
{
    ResultTable table;
    AllStatResult a = Rec("A", 1, Day(1), Day(2)), b = Rec("A", 1, Day(2), Day(3)), c = Rec("B", 2, Day(1), Day(2));
    a.consumed = 10, b.consumed = 20, c.consumed = 100;
    a.perHour = 10, b.perHour = 30;
    table.Add(a, true);
    table.Add(c, true);
    table.Add(b, true);
    AllStatResult s;
    ASSERT_TRUE(table.DeviceSum(1, "A", &s));
    EXPECT_EQ(30, s.consumed);
    EXPECT_EQ(20, s.perHour);
    EXPECT_EQ(2, s.days);
    EXPECT_EQ(Day(1), s.start);
    EXPECT_EQ(Day(3), s.end);
    unsigned int kept = 0;
    ASSERT_TRUE(table.Totals(true, &s, &kept));   // kept as the records came
    EXPECT_EQ(130, s.consumed);
    EXPECT_EQ(3u, kept);
    // A replacement with perHour 0 also leaves the mean's count, so the mean becomes 10 / 1 and
    // not 10 / 2.
    b.consumed = 5, b.perHour = 0;
    table.Add(b, true);
    ASSERT_TRUE(table.DeviceSum(1, "A", &s));
    EXPECT_EQ(15, s.consumed);
    EXPECT_EQ(10, s.perHour);
    EXPECT_EQ(2, s.days);
    EXPECT_FALSE(table.DeviceSum(3, "C", &s));

    unsigned int days = 0;
    ASSERT_TRUE(table.Totals(true, &s, &days));
    EXPECT_EQ(115, s.consumed);
    EXPECT_EQ(3u, days);
    // Without the across flag the total follows the device of the first record, here A, and leaves
    // B's 100 out.
    ASSERT_TRUE(table.Totals(false, &s, &days));
    EXPECT_EQ(15, s.consumed);
    table.Clear();
    EXPECT_EQ(0u, table.Count());
    // An empty table has no total and says so by its return value; the caller must check it before
    // using the record.
    EXPECT_FALSE(table.Totals(true, &s, &days));
    EXPECT_TRUE(table.Add(a, true).addRow);
    ASSERT_TRUE(table.Totals(true, &s, &days));   // begun again from the first record
    EXPECT_EQ(10, s.consumed);
    EXPECT_EQ(1u, days);
}

// The three base entries have ids 1 to 3, so new arrivals get 4 and 5. The rows share one table
// and must run in this order: the last one finds the entry that the second one added.
TEST(FleetDevices, ArrivalsMatchByNumberAndNameAndTakeTheNextId)
{
    DeviceTable devices;
    devices.Reset(3);
    devices.AddBase("A", 1, "user a");
    devices.AddBase("B", 2, "user b");
    devices.AddBase("C", 3, "");
    struct Row {
        const char* what;
        const char* name;
        INT32 number;
        bool added;
        INT32 id;
    } rows[] = {
        {"known", "B", 2, false, 2},
        {"name differs in case", "b", 2, true, 4},
        {"number differs", "B", 9, true, 5},
        {"known again", "b", 2, false, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        InfoAllStat in;
        memset(&in, 0, sizeof in);
        strcpy(in.name, row.name);
        in.number = row.number;
        in.dayStart = 75;
        in.code = 42;
        strcpy(in.user, "new user");
        bool added = false;
        // Arrive works both ways: it stores the incoming fields, also over a known entry, and
        // writes the id into the caller's record, which came in with 0.
        InfoAllStat* stored = devices.Arrive(in, &added);
        ASSERT_TRUE(stored);
        EXPECT_EQ(row.added, added);
        EXPECT_EQ(row.id, in.id);
        EXPECT_EQ(row.id, stored->id);
        EXPECT_EQ(75, stored->dayStart);
        EXPECT_EQ(42, stored->code);
        EXPECT_STREQ("new user", stored->user);
    }
    EXPECT_EQ(5u, devices.Count());

    // The result takes code and user from the entry matched by number and name. Without a match
    // the record is left as it was.
    AllStatResult r = Rec("B", 2, Day(1), Day(2));
    ASSERT_TRUE(devices.FillResult(r));
    EXPECT_EQ(42, r.code);
    EXPECT_STREQ("new user", r.user);
    AllStatResult unknown = Rec("Z", 2, Day(1), Day(2));
    EXPECT_FALSE(devices.FillResult(unknown));
    EXPECT_EQ(0, unknown.code);
    EXPECT_STREQ("", unknown.user);
}

// An entry goes out as its name with a closing NUL and then four bytes of number, low byte first:
// 6 + 4 bytes for "Bus 7" and 2 + 4 for "K" make 16. The command object is used again for each
// request, and each must start its payload afresh.
TEST(FleetRequests, PayloadsByteForByte)
{
    InfoAllStat dev[2];
    memset(dev, 0, sizeof dev);
    strcpy(dev[0].name, "Bus 7");
    dev[0].number = 0x01020304;
    strcpy(dev[1].name, "K");
    dev[1].number = 5;
    MakeMasCmd m;
    ASSERT_TRUE(DeviceRequest(m, dev, 2));
    EXPECT_EQ(std::string("Bus 7\0\x04\x03\x02\x01K\0\x05\0\0\0", 16), Bytes(m));

    // Three hours east of UTC, no daylight time: each date's local midnight is 21:00 UTC the day before.
    TIME_ZONE_INFORMATION zone;
    memset(&zone, 0, sizeof zone);
    zone.Bias = -180;
    // The clock time of the dates is dropped: 5 March 13:45:10 becomes local midnight of the 5th,
    // which is 4 March 21:00 UTC.
    SYSTEMTIME from = {2014, 3, 0, 5, 13, 45, 10, 0}, to = {2014, 3, 0, 7, 0, 0, 0, 0};
    const InfoAllStat* picked[] = {&dev[1]};
    ASSERT_TRUE(PeriodRequest(m, &zone, from, to, picked, 1));
    // Built by hand from shifts to check the packing independently: year from bit 26, month from
    // 22, day from 17, hour from 12, and minutes and seconds zero below.
    UINT32 start = (6u << 26) | (3u << 22) | (4u << 17) | (21u << 12);
    UINT32 end = (6u << 26) | (3u << 22) | (6u << 17) | (21u << 12);
    EXPECT_EQ(Le32(start) + Le32(end) + std::string("K\0\x05\0\0\0", 6), Bytes(m));
    // The first of a month goes back into the month before.
    SYSTEMTIME first = {2014, 4, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ((6u << 26) | (3u << 22) | (31u << 17) | (21u << 12), LocalMidnightUtc(&zone, first));

    // A name that fills its field without a NUL goes out cut to 39 characters.
    InfoAllStat full;
    // Fills the name to its last byte, so copying up to a NUL would run on into the next fields.
    memset(&full, 'N', sizeof full);
    full.number = 1;
    ASSERT_TRUE(DeviceRequest(m, &full, 1));
    EXPECT_EQ(std::string(39, 'N') + std::string("\0\x01\0\0\0", 5), Bytes(m));

    // Four bytes of code and two of minutes, low byte first: 75 is 0x004B, and 1439, the last
    // minute of a day, is 0x059F.
    ASSERT_TRUE(CodeRequest(m, 0x0A0B0C0D, 75));
    EXPECT_EQ(std::string("\x0D\x0C\x0B\x0A\x4B\x00", 6), Bytes(m));
    ASSERT_TRUE(CodeRequest(m, -1, 1439));
    EXPECT_EQ(std::string("\xFF\xFF\xFF\xFF\x9F\x05", 6), Bytes(m));
}

// The date is the local one. 23:30 UTC is 02:30 on the next day three hours east, 20:59:59 is
// still 23:59:59 on the same day, and 22:00 on 31 December moves the year too.
TEST(FleetDates, ShortDateText)
{
    TimeFun tf;
    // The zone is set by hand so that the result does not depend on the machine's own settings.
    memset(&tf.zone, 0, sizeof tf.zone);
    tf.zone.Bias = -180;
    tf.SetYearWindow(14);
    struct Row {
        PackedTime t;
        const char* text;
    } rows[] = {
        {TimeFun::PackTime(2014, 3, 5, 23, 30, 0), "06-мар-14"},
        {TimeFun::PackTime(2014, 3, 5, 20, 59, 59), "05-мар-14"},
        {TimeFun::PackTime(2014, 12, 31, 22, 0, 0), "01-янв-15"},
        {TimeFun::PackTime(2014, 5, 9, 1, 0, 0), "09-май-14"},
        {0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        char out[11];
        // Filler makes a missing terminator visible, and proves that a zero time really writes an
        // empty text.
        memset(out, 'x', sizeof out);
        tf.ShortDateText(out, row.t);
        EXPECT_STREQ(row.text, out);
    }
    // A null buffer must be accepted and ignored; the test passes by coming back from the call.
    tf.ShortDateText(nullptr, rows[0].t);
}
