// The texts of the device and result rows and of the total cells.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>

#include "StatLists.h"
#include "support.h"

using namespace fleetsum;

namespace {

// Looks the column up by its exact header, so the cases don't depend on column order. Trailing
// spaces count, as in "Начало работы ".
int Column(const char* header)
{
    for (int c = 0; c < RESULT_COLUMNS; ++c)
        if (strcmp(kResultColumns[c].header, header) == 0)
            return c;
    // No column has this number, so a caller can tell a mistyped header from a real one.
    return -1;
}

// One day from 21:00 UTC to 21:00 UTC, which three hours east is midnight to midnight, 6 to 7
// March.
AllStatResult Rec()
{
    AllStatResult r;
    memset(&r, 0, sizeof r);
    strcpy(r.name, "Борт0001");
    r.number = 100000;
    r.start = TimeFun::PackTime(2026, 3, 5, 21, 0, 0);
    r.end = TimeFun::PackTime(2026, 3, 6, 21, 0, 0);
    r.days = 1;
    return r;
}

// Three hours east of UTC.
TimeFun East()
{
    TimeFun tf;
    // A fixed zone keeps the expected texts the same on any machine.
    tf.zone = tolvatest::FixedZone(-180);
    return tf;
}

// Formats one cell from a fresh record that the callback has changed, so no case sees the values
// of another. The day count is passed apart from the record because a sum can exceed the record's
// byte.
std::string Text(const char* header, const std::function<void(AllStatResult&)>& set, unsigned days = 1)
{
    AllStatResult r = Rec();
    set(r);
    char out[300];
    ResultCellText(Column(header), r, days, East(), out, sizeof out);
    return out;
}

}  // namespace

// The day start is held in minutes, so 75 reads 01:15. An update time of zero means no data and
// gets words instead of a date.
TEST(FleetRows, DeviceRowTexts)
{
    InfoAllStat e;
    memset(&e, 0, sizeof e);
    strcpy(e.name, "Борт0007");
    strcpy(e.user, "Машина 7");
    e.number = 123;
    e.code = -5;
    e.dayStart = 75;
    struct Case {
        int column;
        PackedTime updated;
        const char* expected;
    } cases[] = {
        {0, 0, "Борт0007"},
        {1, 0, "123"},
        {2, 0, "Машина 7"},
        {3, 0, "нет данных"},
        // 23:30 UTC on 5 March is 6 March three hours east.
        {3, TimeFun::PackTime(2026, 3, 5, 23, 30, 0), "06-мар-26"},
        {4, 0, "01:15"},
        {5, 0, "-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Only the update time differs between the cases; the entry is otherwise shared.
        e.updated = c.updated;
        char out[300];
        DeviceCellText(c.column, e, East(), out, sizeof out);
        EXPECT_STREQ(c.expected, out);
    }
}

// Speed is cut, not rounded, and marked "(!)" once it reaches the limit: 95.7 against 90 is
// marked, against 100 it is not, and 0 against 0 is. Hours run past 24, so 97261 seconds read
// 27:01:01, but a clock time wraps: 22:00 UTC becomes 01:00. The calculated consumption is held in
// tenths, so 125 reads 12.5.
TEST(FleetRows, ResultRowTexts)
{
    struct Case {
        const char* header;
        // Changes just what the case is about. A time of -1 stands for no value and reads as
        // dashes; start and end of work are judged separately.
        std::function<void(AllStatResult&)> set;
        // Shares have different caps. Motion and stops end at 99, so 3600 of 3600 seconds reads
        // 99%, while idling ends at 100, so 7200 of 3600 reads 100%. With an engine time of 0
        // there is nothing to divide by: motion turns to dashes, idling keeps its time and shows
        // 0%.
        const char* expected;
    } cases[] = {
        {"Начало (д-м-г ч:м:c)", [](AllStatResult&) {}, "06-мар-26 00:00:00"},
        {"по (ч:м:c)", [](AllStatResult&) {}, "07-мар-26 00:00:00"},
        {"Начальное время (ч:м:c)", [](AllStatResult& r) { r.start = TimeFun::PackTime(2026, 3, 5, 8, 5, 9); },
         "11:05:09"},
        {"Пробег (км)", [](AllStatResult& r) { r.mileage = 12.34f; }, "12.3"},
        {"Max скорость (км/ч)", [](AllStatResult& r) { r.maxSpeed = 95.7f, r.speedLimit = 90; }, "(!) 95"},
        {"Max скорость (км/ч)", [](AllStatResult& r) { r.maxSpeed = 95.7f, r.speedLimit = 100; }, "95"},
        {"Max скорость (км/ч)", [](AllStatResult&) {}, "(!) 0"},
        {"Моточасы (ч:м:c)", [](AllStatResult& r) { r.engineHours = 97200 + 61; }, "27:01:01"},
        {"Пробег/в рабочее время (км)", [](AllStatResult& r) { r.mileage = 10, r.mileageWork = 7.25f; }, "10.0/7.2"},
        {"Расчётный расход (л.)", [](AllStatResult& r) { r.calcConsumed = 125; }, "12.5"},
        {"Факт. расход", [](AllStatResult& r) { r.actual = 7.9f; }, "7"},
        // Work start and end: seconds after midnight UTC of the start date, shown in local time.
        {"Начало работы ", [](AllStatResult& r) { r.workStart = 8 * 3600, r.workEnd = -1; }, "11:00:00"},
        {"Конец работы", [](AllStatResult& r) { r.workStart = 8 * 3600, r.workEnd = -1; }, "--:--:--"},
        {"Начало работы ", [](AllStatResult& r) { r.workStart = -1, r.workEnd = 100; }, "--:--:--"},
        {"Конец работы", [](AllStatResult& r) { r.workStart = -1, r.workEnd = 22 * 3600; }, "01:00:00"},
        {"Время в движении", [](AllStatResult& r) { r.motion = 3600, r.engineRun = 3600; }, "01:00:00 (99%)"},
        {"Время в движении", [](AllStatResult& r) { r.motion = 1800, r.engineRun = 3600; }, "00:30:00 (50%)"},
        {"Время в движении", [](AllStatResult& r) { r.motion = 1800, r.engineRun = 0; }, "--:--:--"},
        {"Время в движении", [](AllStatResult& r) { r.motion = -1, r.engineRun = 3600; }, "--:--:--"},
        {"Время на остановках в рабочее время", [](AllStatResult& r) { r.stopWork = 600, r.stopShare = 100; },
         "00:10:00 (99%)"},
        {"Время на остановках в рабочее время", [](AllStatResult& r) { r.stopWork = -1; }, "--:--:--"},
        {"Время на хол. ходу", [](AllStatResult& r) { r.idle = 7200, r.engineRun = 3600; }, "02:00:00 (100%)"},
        {"Время на хол. ходу", [](AllStatResult& r) { r.idle = 900, r.engineRun = 3600; }, "00:15:00 (25%)"},
        {"Время на хол. ходу", [](AllStatResult& r) { r.idle = 900, r.engineRun = 0; }, "00:15:00 (0%)"},
        {"Время работы двигателя", [](AllStatResult& r) { r.engineRun = -1; }, "--:--:--"},
        {"Время работы двигателя", [](AllStatResult& r) { r.engineRun = 3661; }, "01:01:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Stops a mistyped header here, before -1 is used as a column.
        ASSERT_GE(Column(c.header), 0);
        EXPECT_EQ(c.expected, Text(c.header, c.set));
    }
    // A sum's days are shown wider than the record's byte.
    EXPECT_EQ("300", Text("Кол-во дней (день)", [](AllStatResult&) {}, 300));
}

// The name and the fuel at the start mean something for a single device, so they go blank when the
// sum is down, while added amounts stay. Columns such as the period or the top speed have no total
// in either state.
TEST(FleetRows, TotalCellsOfOneDeviceOnlyWhileTheSumIsUp)
{
    AllStatResult t = Rec();
    t.fuelStart = 40;
    t.refuelled = 100;
    t.engineHours = 7200;
    // Negative times must come out as dashes in the totals too, not as a count of seconds.
    t.motion = -1;
    t.stopWork = -1;
    t.engineRun = -1;
    t.idle = -1;
    struct Case {
        const char* header;
        bool sumDown;
        // The return value expected: whether the column has a total in this state.
        bool written;
        const char* expected;
    } cases[] = {
        {"Имя Ondrel", false, true, "Борт0001"},
        {"Имя Ondrel", true, false, ""},
        {"В начале (л)", false, true, "40"},
        {"В начале (л)", true, false, ""},
        {"Заправка (л)", true, true, "100"},
        {"Моточасы (ч:м:c)", true, true, "02:00:00"},
        {"Кол-во дней (день)", true, true, "260"},
        {"Время в движении", true, true, "--:--:--"},
        {"Время на остановках в рабочее время", false, true, "--:--:--"},
        {"Время работы двигателя", true, true, "--:--:--"},
        {"Время на хол. ходу", true, true, "--:--:--"},
        {"Начало (д-м-г ч:м:c)", false, false, ""},
        {"Max скорость (км/ч)", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + (c.sumDown ? " down" : " up"));
        // Left unset on purpose of the check below: the call must write an empty text even when it
        // returns false.
        char out[300];
        // The 260 days come from the argument; the record itself still says 1.
        EXPECT_EQ(c.written, TotalCellText(Column(c.header), t, 260, c.sumDown, out, sizeof out));
        EXPECT_STREQ(c.expected, out);
    }
}
