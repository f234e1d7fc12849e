// The working time, fuel norm and recompute date dialogs, run for real and driven from another
// thread: the stored fields after OK, the decimal edit, and the refused values.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <memory>
#include <string>

#include "dlgdriver.h"
#include "packedtime.h"
#include "support.h"
#include "workdlgs.h"

using tolvatest::BoxAnswerer;
using tolvatest::Driver;
using tolvatest::ItemText;
using tolvatest::WaitOn;

namespace {

// The dialog templates are taken from the test executable itself.
HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

TIME_ZONE_INFORMATION Utc3()
{
    TIME_ZONE_INFORMATION z;
    memset(&z, 0, sizeof z);
    // Bias is UTC minus local time in minutes, so -180 means UTC+3. The zeroed changeover dates
    // mean no daylight saving.
    z.Bias = -180;
    return z;
}

SYSTEMTIME DtpTime(HWND dlg, int id)
{
    SYSTEMTIME t = {};
    // The control writes through this pointer, which works because the driver thread is in the
    // same process as the dialog.
    SendDlgItemMessageA(dlg, id, DTM_GETSYSTEMTIME, 0, (LPARAM)&t);
    return t;
}

void SetDtpTime(HWND dlg, int id, int hour, int minute)
{
    // Starts from the control's present value, so the date stays valid and only hour and minute
    // change.
    SYSTEMTIME t = DtpTime(dlg, id);
    t.wHour = (WORD)hour;
    t.wMinute = (WORD)minute;
    SendDlgItemMessageA(dlg, id, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&t);
}

std::unique_ptr<OndrelDev> Device()
{
    std::unique_ptr<OndrelDev> d(new OndrelDev);
    // With everything zero, a test sets only the fields it is about.
    memset(d.get(), 0, sizeof *d);
    d->size = ONDRELDEV_SIZE;
    return d;
}

}  // namespace

TEST(WorkDialogs, DecimalTextAndDayShiftTables)
{
    struct Row {
        const char* text;
        bool ok;
        double value;
    } rows[] = {
        {"12.35", true, 12.35}, {"1,5", true, 1.5}, {" 7 ", true, 7}, {",5", true, 0.5}, {"3.", true, 3},
        {"", false, 0},        {"-1", false, 0},   {"1.2.3", false, 0}, {"1,5x", false, 0}, {".", false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // Compared only for accepted text; what a refused one leaves here is not tested.
        double v = -99;
        EXPECT_EQ(r.ok, ParseDecimal(r.text, &v));
        if (r.ok)
            EXPECT_DOUBLE_EQ(r.value, v);
    }
    // bit 0 stays; Monday (bit 1) back to Sunday (bit 7) and on
    EXPECT_EQ(0x01u | 0x80u, ShiftWorkDays(0x01 | 0x02, -1));
    // The days rotate within bits 1 to 7: Sunday, 0x80, moved on by one wraps to Monday, 0x02,
    // while bit 0 keeps its place.
    EXPECT_EQ(0x01u | 0x02u, ShiftWorkDays(0x01 | 0x80, 1));
    EXPECT_EQ(0x3Eu, ShiftWorkDays(0x3E, 0));
    // Monday to Friday, 0x3E, becomes Sunday to Thursday, 0x9E, and then 0x3E again, so no day is
    // lost at the wrap.
    EXPECT_EQ(0x3Eu, ShiftWorkDays(ShiftWorkDays(0x3E, -1), 1));
}

TEST(WorkDialogs, WorkingHoursAreStoredInUtcAndDaysFollowAcrossMidnight)
{
    auto dev = Device();
    dev->workTime = 0x01 | 0x02 | 0x04;             // on, Monday and Tuesday
    // The start hour is in the top byte and the end hour in bits 8 to 15. At UTC+3 the dialog must
    // show them as 08:00 and 17:00.
    dev->set7556 = (5u << 24) | (14u << 8);         // 05:00 to 14:00 UTC
    TIME_ZONE_INFORMATION z = Utc3();
    {
        DlgWorkDayTime dlg;
        dlg.SetDevice(dev.get(), &z);
        SYSTEMTIME start = {}, end = {};
        bool monday = false, daysEnabled = false;
        // Created before DoModal, which blocks this thread. The function runs on the driver's
        // thread and only collects values; they are checked once the dialog has closed.
        Driver d("Рабочее время", [&](HWND w) {
            start = DtpTime(w, IDC_WORK_START);
            end = DtpTime(w, IDC_WORK_END);
            monday = IsDlgButtonChecked(w, 2002) == BST_CHECKED;
            // Unchecking "Использовать рабочее время" disables the days and times.
            SendMessageA(GetDlgItem(w, IDC_WORK_USE), BM_CLICK, 0, 0);
            // Tests one day box and one time field; either of them still enabled makes this true.
            // The second click switches working time on again, so that OK stores it as used.
            daysEnabled = IsWindowEnabled(GetDlgItem(w, 2004)) || IsWindowEnabled(GetDlgItem(w, IDC_WORK_START));
            SendMessageA(GetDlgItem(w, IDC_WORK_USE), BM_CLICK, 0, 0);
            // 01:00 local is 22:00 UTC of the day before.
            SetDtpTime(w, IDC_WORK_START, 1, 0);
            SetDtpTime(w, IDC_WORK_END, 17, 0);
            PostMessageA(w, WM_COMMAND, IDOK, 0);
        });
        ASSERT_EQ(IDOK, dlg.DoModal(Exe(), nullptr, IDD_WORKDAYTIME));
        EXPECT_EQ(8, start.wHour);
        EXPECT_EQ(17, end.wHour);
        EXPECT_TRUE(monday);
        EXPECT_FALSE(daysEnabled);
        // The edited values get into the device here, so the checks on its fields come afterwards.
        dlg.CopyWorkTime(dev.get());
    }
    // 01:00 less three hours is 22:00 of the day before, and 17:00 becomes 14:00. As the start
    // crossed midnight, the days move back by one: 0x02 | 0x04 becomes 0x80 | 0x02.
    EXPECT_EQ((22u << 24) | (14u << 8), dev->set7556);
    EXPECT_EQ(0x01 | 0x02 | 0x80, dev->workTime);  // Monday and Tuesday local: Sunday and Monday UTC
    {
        // And back: shown as Monday and Tuesday at 01:00 again.
        DlgWorkDayTime dlg;
        dlg.SetDevice(dev.get(), &z);
        SYSTEMTIME start = {};
        unsigned shown = 0;
        Driver d("Рабочее время", [&](HWND w) {
            start = DtpTime(w, IDC_WORK_START);
            // Control ids 2001 to 2008 follow the bits 0 to 7, so the boxes can be gathered into a
            // mask like workTime: 0x07 is the use flag, Monday and Tuesday.
            for (int i = 0; i < 8; ++i)
                shown |= (IsDlgButtonChecked(w, 2001 + i) == BST_CHECKED) << i;
            PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(IDCANCEL, dlg.DoModal(Exe(), nullptr, IDD_WORKDAYTIME));
        EXPECT_EQ(1, start.wHour);
        EXPECT_EQ(0x07u, shown);
    }
}

TEST(WorkDialogs, FuelNormsTakeCommaAndRefuseWhatDoesNotFit)
{
    auto dev = Device();
    // Norms are stored in tenths: the fields get 10, 20 up to 80, shown as 1.0 to 8.0.
    for (int i = 0; i < 8; ++i)
        dev->set7560[i] = (UINT16)(10 * (i + 1));
    // Has to exist before the dialog runs, because the error box opens while DoModal is still
    // blocking.
    BoxAnswerer box("Ошибка", IDOK);
    DlgNormOutFuel dlg;
    dlg.SetDevice(dev.get());
    std::string first, winter, afterYu;
    HWND focusAfterEnter = nullptr, next = nullptr;
    Driver d("Норма расхода топлива", [&](HWND w) {
        first = ItemText(w, 1001);
        // Control ids do not follow the array: 1001 shows element 0, 1006 element 1, 1002 element
        // 2 and 1004 element 6.
        winter = ItemText(w, 1006);  // moving, winter
        // The Russian "ю" gives ".", letters are dropped; Enter goes to the next id.
        HWND e = GetDlgItem(w, 1002);
        SetWindowTextA(e, "");
        // 0xFE is "ю" in code page 1251, on the key that gives "." in the Latin layout. Unsigned
        // bytes keep it from being sign-extended in the message parameter.
        const unsigned char keys[] = {'1', 0xFE, 'x', '5'};
        for (unsigned char c : keys)
            SendMessageA(e, WM_CHAR, c, 0);
        afterYu = ItemText(w, 1002);
        SetFocus(e);
        SendMessageA(e, WM_KEYDOWN, VK_RETURN, 0);
        focusAfterEnter = tolvatest::FocusOf(w);
        next = GetDlgItem(w, 1003);
        SetDlgItemTextA(w, 1001, "12.35");
        SetDlgItemTextA(w, 1006, "1,5");
        SetDlgItemTextA(w, 1004, "7000");  // 70000 tenths: more than the field holds
        // Posted, so that this thread can go on and wait for the box while the dialog's thread is
        // inside it.
        PostMessageA(w, WM_COMMAND, IDOK, 0);
        // The correction must follow the refusal: changing the field sooner could let the first OK
        // see the good value.
        WaitOn([&] { return box.Count() == 1; });
        // Gives 65535 tenths, the largest value a UINT16 holds, so the upper limit itself must be
        // accepted.
        SetDlgItemTextA(w, 1004, "6553,5");
        PostMessageA(w, WM_COMMAND, IDOK, 0);
    });
    ASSERT_EQ(IDOK, dlg.DoModal(Exe(), nullptr, IDD_NORMOUTFUEL));
    EXPECT_EQ("1.0", first);
    EXPECT_EQ("2.0", winter);
    EXPECT_EQ("1.5", afterYu);
    EXPECT_EQ(next, focusAfterEnter);
    ASSERT_EQ(1, box.Count());
    EXPECT_NE(std::string::npos, box.Texts()[0].find("Неверное значение нормы расхода!"));
    dlg.CopyNorms(dev.get());
    EXPECT_EQ(123, dev->set7560[0]);    // 12.35 -> 12.3
    EXPECT_EQ(15, dev->set7560[1]);     // 1,5
    EXPECT_EQ(15, dev->set7560[2]);     // load summer "1.5"
    EXPECT_EQ(65535, dev->set7560[6]);  // extra consumer summer
    EXPECT_EQ(80, dev->set7560[7]);     // untouched
}

TEST(WorkDialogs, RecomputeDateStartsAMonthBackAndStaysReadable)
{
    DlgWarningMakeAllStat dlg;
    // Presses OK without touching the date, so m_Date is the one the dialog proposed.
    Driver d("Предупреждение", [&](HWND w) { PostMessageA(w, WM_COMMAND, IDOK, 0); });
    ASSERT_EQ(IDOK, dlg.DoModal(Exe(), nullptr, IDD_MAKEALLSTAT));
    SYSTEMTIME today;
    GetLocalTime(&today);
    // The month is a fixed 31 days: from 15 May this gives 14 April.
    SYSTEMTIME want = TimeFun::SubDays(today, 31);
    EXPECT_EQ(want.wYear, dlg.m_Date.wYear);
    EXPECT_EQ(want.wMonth, dlg.m_Date.wMonth);
    EXPECT_EQ(want.wDay, dlg.m_Date.wDay);
}
