/*
 * Formats device entries and result records as cell text and keeps the rows of the two owner-data
 * lists. A row is a single data value, an entry id or a result index; when a cell is asked for,
 * OwnerCellText finds the record through that value and hands it to the formatter of the column.
 * The position of a column in its table is also its case number in the formatters, so the two must
 * change together. Cells stay empty until Bind has given the list its table and time converter.
 * Changes to the rows reach the control only through Refresh.
 */
#include "StatLists.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include "ListCompare.h"
#include "ZorbHelpers.h"

namespace fleetsum {

using plugkit::kSortDateTime;
using plugkit::kSortDuration;
using plugkit::kSortInt;
using plugkit::kSortReal;
using plugkit::kSortText;

const StatColumn kDeviceColumns[DEVICE_COLUMNS] = {
    {"Имя Ondrel", "", 0, kSortText},   {"Номер Ondrel", "", 0, kSortInt}, {"Пользователь", "", 0, kSortText},
    {"Обновление", "", 0, kSortDateTime}, {"Начало", "", 0, kSortDuration}, {"Код", "", 0, kSortInt},
};

const StatColumn kResultColumns[RESULT_COLUMNS] = {
    {"Имя Ondrel", "G_NAME", 20, kSortText},
    {"Номер Ondrel", "G_SERIAL", 10, kSortInt},
    {"Пользователь", "G_USER", 40, kSortText},
    {"Начало (д-м-г ч:м:c)", "G_STTIME", 10, kSortDateTime},
    {"Конец (д-м-г ч:м:c)", "G_ENTIME", 10, kSortDateTime},
    {"В начале (л)", "G_SOIL", 10, kSortInt},
    {"Заправка (л)", "G_POIL", 10, kSortInt},
    {"Слив (л)", "G_OOIL", 10, kSortInt},
    {"Расход (л)", "G_ROIL", 10, kSortInt},
    {"В конце (л)", "G_EOIL", 10, kSortInt},
    {"Расход на 100 км (л)", "G_ROIL100", 10, kSortInt},
    {"Пробег (км)", "G_LEN", 10, kSortReal},
    {"Начальное время (ч:м:c)", "G_STIME", 8, kSortText},
    {"Конечное время (ч:м:c)", "G_ETIME", 8, kSortText},
    {"Код", "G_ID", 6, kSortInt},
    {"Заправки (л)", "G_INFUEL", 40, kSortText},
    {"Стоянка с вкл.заж. (ч:м:c)", "G_STOPZ", 40, kSortDuration},
    {"Место заправки ", "G_PLFUEL", 40, kSortText},
    {"Моточасы (ч:м:c)", "G_MHOURS", 40, kSortDuration},
    {"Кол-во дней (день)", "G_WORKDAY", 10, kSortInt},
    {"Моточасы стр./м. (ч:м:c)", "G_MHOURS_ST", 40, kSortDuration},
    {"c (ч:м:с)", "G_TIMES", 10, kSortDateTime},
    {"по (ч:м:c)", "G_TIMEPO", 10, kSortDateTime},
    {"Стоянка стр./м. (ч:м:c)", "G_TIMESTOP", 40, kSortDuration},
    {"Расход в час", "G_OILHOUR", 10, kSortInt},
    {"Факт. расход", "G_REALCONSUM", 10, kSortReal},
    {"Max скорость (км/ч)", "G_MAXSPEED", 10, kSortReal},
    {"Пробег/в рабочее время (км)", "G_DISTWORKTIME", 10, kSortReal},
    {"Пробег в выходной день  (км)", "G_DISTWEEKEND", 10, kSortReal},
    {"Начало работы ", "G_START_IGNITION", 10, kSortDuration},
    {"Конец работы", "G_FINISH_IGNITION", 10, kSortDuration},
    {"Время в движении", "G_TIMEMOVE", 10, kSortDuration},
    {"Время на остановках в рабочее время", "G_TIMESTOPWORK", 10, kSortDuration},
    {"Время работы двигателя", "G_TIMEMOTOR", 10, kSortInt},
    {"Время на хол. ходу", "G_TIMEIDLE", 10, kSortInt},
    {"Расчётный расход (л.)", "G_THEORYCONSUM", 10, kSortInt},
    {"Расчётный расход на хол. ходу (л/ч)", "G_THEORYCONSUMIDLE", 10, kSortInt},
};

namespace {

const char kNone[] = "--:--:--";

// The time of day of a local stamp.
void TimeOfDay(char* out, size_t size, PackedTime utc, const TimeFun& tf)
{
    // UtcToLocal converts in place, so the local time is in t afterwards.
    PackedTime t = utc;
    tf.UtcToLocal(t);
    int y, mo, d, h, mi, s;
    tf.UnpackTime(t, &y, &mo, &d, &h, &mi, &s);
    snprintf(out, size, "%02d:%02d:%02d", h, mi, s);
}

// Work start or end: seconds after midnight UTC of the record's start date, as local time of day.
void WorkTime(char* out, size_t size, INT32 seconds, PackedTime start, const TimeFun& tf)
{
    // A negative number of seconds marks a missing value and shows as dashes.
    if (seconds < 0) {
        CopyText(out, size, kNone);
        return;
    }
    SYSTEMTIME day = tf.UnpackToSystemTime(start);
    // Only the date of the start stamp counts: with the time cleared, the seconds are added to
    // midnight UTC of that day.
    day.wHour = day.wMinute = day.wSecond = day.wMilliseconds = 0;
    FILETIME ft;
    SYSTEMTIME utc = day, local;
    if (SystemTimeToFileTime(&day, &ft)) {
        ULARGE_INTEGER v;
        v.LowPart = ft.dwLowDateTime;
        v.HighPart = ft.dwHighDateTime;
        // FILETIME counts units of 100 ns, 10,000,000 to a second. The 64-bit sum carries over
        // midnight and month ends: 90000 seconds give 01:00:00 UTC of the next day, and in a zone
        // three hours ahead the cell shows 04:00:00.
        v.QuadPart += (ULONGLONG)seconds * 10000000ULL;
        ft.dwLowDateTime = v.LowPart;
        ft.dwHighDateTime = v.HighPart;
        FileTimeToSystemTime(&ft, &utc);
    }
    // If the zone conversion fails, the UTC time is shown instead.
    if (!TimeFun::TzSystemTimeToLocalTime(tf.zone, utc, &local))
        local = utc;
    snprintf(out, size, "%02d:%02d:%02d", local.wHour, local.wMinute, local.wSecond);
}

void ShareText(char* out, size_t size, INT32 seconds, double share)
{
    // Room enough for any 32-bit count: 4294967295 seconds give "1193046:28:15", 13 characters and
    // the terminator.
    char d[16];
    DurationText(d, sizeof d, (unsigned long)seconds);
    snprintf(out, size, "%s (%.0f%%)", d, share);
}

void MotionText(char* out, size_t size, const AllStatResult& r)
{
    // An engine time below 1 also gives dashes, which keeps the division below from dividing by
    // zero.
    if (r.motion < 0 || r.engineRun < 1) {
        CopyText(out, size, kNone);
        return;
    }
    // Motion of 1800 s in an engine time of 7200 s gives "00:30:00 (25%)". A share of 100 or more
    // is written as 99.
    double share = 100.0 / r.engineRun * r.motion;
    ShareText(out, size, r.motion, share >= 100.0 ? 99.0 : (share < 0.0 ? 0.0 : share));
}

void IdleText(char* out, size_t size, const AllStatResult& r)
{
    if (r.idle < 0) {
        CopyText(out, size, kNone);
        return;
    }
    // Unlike the motion cell, a zero engine time does not blank this one: the idle time is shown
    // with a share of 0. The upper limit here is 100, not 99.
    double share = r.engineRun ? 100.0 / r.engineRun * r.idle : 0.0;
    ShareText(out, size, r.idle, share > 100.0 ? 100.0 : share);
}

void SignedDuration(char* out, size_t size, INT32 seconds)
{
    if (seconds < 0)
        CopyText(out, size, kNone);
    else
        DurationText(out, size, (unsigned long)seconds);
}

}  // namespace

void DurationText(char* out, size_t size, unsigned long s)
{
    // Hours are not wrapped at 24, so long sums stay readable: 93784 seconds give "26:03:04".
    snprintf(out, size, "%02lu:%02lu:%02lu", s / 3600, (s % 3600) / 60, s % 60);
}

void DeviceCellText(int column, const InfoAllStat& e, const TimeFun& tf, char* out, size_t size)
{
    // Empties the text first, so an unknown column yields an empty cell. The buffer must hold at
    // least one character.
    out[0] = 0;
    switch (column) {
    case 0: CopyText(out, size, e.name); break;
    case 1: snprintf(out, size, "%d", (int)e.number); break;
    case 2: CopyText(out, size, e.user); break;
    case 3:
        if (!TimeFun::IsTimeSet(e.updated)) {
            CopyText(out, size, "нет данных");
        } else {
            char text[16];
            tf.ShortDateText(text, e.updated);
            CopyText(out, size, text);
        }
        break;
    // The day start is in minutes: 510 gives "08:30".
    case 4: snprintf(out, size, "%02d:%02d", e.dayStart / 60, e.dayStart % 60); break;
    case 5: snprintf(out, size, "%d", (int)e.code); break;
    default: break;
    }
}

namespace {

// Columns 0 to 14: the device, the period and the fuel.
bool FirstCells(int column, const AllStatResult& r, const TimeFun& tf, char* out, size_t size)
{
    char t[TIMETEXT_SIZE];
    switch (column) {
    case 0: CopyText(out, size, r.name); return true;
    case 1: snprintf(out, size, "%d", (int)r.number); return true;
    case 2: CopyText(out, size, r.user); return true;
    case 3:
    // Columns 21 and 22 repeat the texts of columns 3 and 4, which is why they are answered here
    // and not in the switch of ResultCellText.
    case 21: tf.TimeToTextMon(t, r.start, FALSE); CopyText(out, size, t); return true;
    case 4:
    case 22: tf.TimeToTextMon(t, r.end, FALSE); CopyText(out, size, t); return true;
    case 5: snprintf(out, size, "%d", (int)r.fuelStart); return true;
    case 6: snprintf(out, size, "%d", (int)r.refuelled); return true;
    case 7: snprintf(out, size, "%d", (int)r.drained); return true;
    case 8: snprintf(out, size, "%d", (int)r.consumed); return true;
    case 9: snprintf(out, size, "%d", (int)r.fuelEnd); return true;
    case 10: snprintf(out, size, "%d", (int)r.per100km); return true;
    case 11: snprintf(out, size, "%0.1f", r.mileage); return true;
    case 12: TimeOfDay(out, size, r.start, tf); return true;
    case 13: TimeOfDay(out, size, r.end, tf); return true;
    case 14: snprintf(out, size, "%d", (int)r.code); return true;
    default: return false;
    }
}

}  // namespace

void ResultCellText(int column, const AllStatResult& r, unsigned days, const TimeFun& tf, char* out, size_t size)
{
    out[0] = 0;
    // FirstCells answers for columns 0 to 14, 21 and 22; the switch below needs only the rest.
    if (FirstCells(column, r, tf, out, size))
        return;
    switch (column) {
    case 15: CopyText(out, size, r.refuels); break;
    case 16: DurationText(out, size, r.stopIgnition); break;
    case 17: CopyText(out, size, r.refuelPlaces); break;
    case 18: DurationText(out, size, r.engineHours); break;
    case 19: snprintf(out, size, "%u", days); break;
    case 20: DurationText(out, size, r.specHours); break;
    case 23: DurationText(out, size, r.specStop); break;
    case 24: snprintf(out, size, "%d", (int)r.perHour); break;
    case 25: snprintf(out, size, "%d", (int)r.actual); break;
    // The mark appears unless the limit is above the top speed, so reaching the limit is enough:
    // with a limit of 90, a speed of 89 shows "89" and a speed of 90 shows "(!) 90".
    case 26: snprintf(out, size, r.speedLimit > r.maxSpeed ? "%d" : "(!) %d", (int)r.maxSpeed); break;
    case 27: snprintf(out, size, "%.1f/%.1f", r.mileage, r.mileageWork); break;
    case 28: snprintf(out, size, "%.1f", r.mileageOff); break;
    case 29: WorkTime(out, size, r.workStart, r.start, tf); break;
    // The end is counted from midnight of the start date too, not of the end date, so work that
    // runs past midnight has a value above 86400.
    case 30: WorkTime(out, size, r.workEnd, r.start, tf); break;
    case 31: MotionText(out, size, r); break;
    case 32:
        // The share comes ready in the record here, while the motion and idle cells work theirs
        // out from the engine time.
        if (r.stopWork < 0)
            CopyText(out, size, kNone);
        else
            ShareText(out, size, r.stopWork, r.stopShare >= 100 ? 99.0 : (double)r.stopShare);
        break;
    case 33: SignedDuration(out, size, r.engineRun); break;
    case 34: IdleText(out, size, r); break;
    // Both calculated consumptions are held in tenths: 125 shows as "12.5".
    case 35: snprintf(out, size, "%.1f", r.calcConsumed / 10.0); break;
    case 36: snprintf(out, size, "%.1f", r.calcIdle / 10.0); break;
    default: break;
    }
}

bool TotalCellText(int column, const AllStatResult& t, unsigned days, bool sumDown, char* out, size_t size)
{
    out[0] = 0;
    switch (column) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 9:
    case 14:
        // The cells of one device.
        if (sumDown)
            return false;
        // None of the columns passed on from this function uses the time converter, so a default
        // TimeFun is enough. A column that needs the time zone, such as 3 or 29, must not be added
        // to these cases without passing the real one.
        ResultCellText(column, t, days, TimeFun(), out, size);
        return true;
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
    case 16:
    case 18:
    case 19:
    case 20:
    case 27:
    case 28:
    case 35:
    case 36: ResultCellText(column, t, days, TimeFun(), out, size); return true;
    // The total is rounded while the row's cell drops the fraction: 12.7 gives "13" here and "12"
    // there.
    case 25: snprintf(out, size, "%.0f", t.actual); return true;
    case 31:
        // The same condition as in MotionText, but the total shows the duration without a share.
        if (t.motion >= 0 && t.engineRun > 0)
            DurationText(out, size, (unsigned long)t.motion);
        else
            CopyText(out, size, kNone);
        return true;
    case 32: SignedDuration(out, size, t.stopWork); return true;
    case 33: SignedDuration(out, size, t.engineRun); return true;
    case 34: SignedDuration(out, size, t.idle); return true;
    default: return false;
    }
}

// Takes just the header and the sort kind from the table; the export tag and width are not carried
// over. The array out must have room for n descriptors.
void FillDescriptors(KStList* out, const StatColumn* columns, int n)
{
    for (int i = 0; i < n; ++i) {
        memset(&out[i], 0, sizeof out[i]);
        out[i].number = i;
        out[i].column = -1;
        out[i].type = columns[i].kind;
        CopyText(out[i].text, sizeof out[i].text, columns[i].header);
    }
}

// --- both lists

int StatListBase::Make(HINSTANCE instance, HWND parent, int id, const char* ini, const char* section,
                       const StatColumn* table, int n)
{
    // With LVS_OWNERDATA the control stores no rows and asks for each text. The window is made
    // without WS_VISIBLE, so it has to be shown separately.
    HWND h = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA, 0, 0, 10,
                             10, parent, (HMENU)(INT_PTR)id, instance, 0);
    if (!h)
        return 0;
    Attach(h);
    SetBkgrColor(0xFFFFFF);
    ListView_SetExtendedListViewStyle(h, LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);
    // Fills the member array, not a local one, because Init is handed a pointer to it; this has to
    // come before Init.
    FillDescriptors(columns, table, n);
    Init((char*)ini, (char*)section, columns, (unsigned long)n);
    InitSortImg();
    // No column shows a sort arrow before the first sort, and each one shows its header whole
    // (the last one was sized to the list's width while it was still small).
    for (int c = 0; c < GetCountColumn(); ++c) {
        char text[256];
        plugkit::ColumnHeaderText(h, c, text, sizeof text);
        // The least width is the header's text plus 16 pixels. Columns are only widened: for a
        // text of 90, a column of 80 becomes 106 and one of 150 keeps its width.
        int least = ListView_GetStringWidth(h, text) + 16;
        LVCOLUMNA col;
        memset(&col, 0, sizeof col);
        // The mask limits the change to the format, so the header text and width stay; the plain
        // left format replaces any arrow or image flags.
        col.mask = LVCF_FMT;
        col.fmt = LVCFMT_LEFT;
        SendMessageA(h, LVM_SETCOLUMNA, c, (LPARAM)&col);
        if (ListView_GetColumnWidth(h, c) < least)
            ListView_SetColumnWidth(h, c, least);
    }
    return 1;
}

LPARAM StatListBase::OwnerRowParam(int row)
{
    return RowData(row);
}

void StatListBase::OwnerReorder(const int* order, int count)
{
    // An order made for another number of rows would index wrongly, so it is ignored.
    if (count != (int)m_rows.size())
        return;
    std::vector<LPARAM> sorted((size_t)count);
    // order[p] is the old row that moves to position p: rows 7, 8, 9 with the order 2, 0, 1 become
    // 9, 7, 8. A second vector is needed because an old value may still be read after its place
    // has been filled.
    for (int p = 0; p < count; ++p)
        sorted[(size_t)p] = m_rows[(size_t)order[p]];
    m_rows.swap(sorted);
    Refresh();
}

int StatListBase::CompareFunc(long row1, long row2)
{
    // This call hands the list's window to the shared compare with no real rows, and its result is
    // dropped; the next one compares the two rows.
    plugkit::ListCompareFunc(-1, -1, (LPARAM)m_hWnd);
    return plugkit::ListCompareFunc(row1, row2, (LPARAM)m_pSort);
}

int StatListBase::AddRow(LPARAM data)
{
    // The control is not told, so many rows can be added and then announced with one Refresh.
    m_rows.push_back(data);
    return (int)m_rows.size() - 1;
}

int StatListBase::FindRow(LPARAM data)
{
    // A linear search that gives the first match; with repeated data values the later rows are not
    // found.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i] == data)
            return (int)i;
    return -1;
}

void StatListBase::ClearRows()
{
    m_rows.clear();
    Refresh();
}

void StatListBase::Refresh(int row)
{
    if (!m_hWnd)
        return;
    // The count goes to the control before the redraw, so that a row just added exists for it when
    // it is redrawn. An unchanged count is not set again.
    if (GetCountItems() != (int)m_rows.size())
        SetRowCount((int)m_rows.size());
    if (row >= 0)
        ListView_RedrawItems(m_hWnd, row, row);
    else
        InvalidateRect(m_hWnd, 0, FALSE);
}

// --- the device list

int ASListView::Create(HINSTANCE instance, HWND parent, const char* ini)
{
    if (!Make(instance, parent, IDC_DEVICE_LIST, ini, "as_curlist", kDeviceColumns, DEVICE_COLUMNS))
        return 0;
    ShowWindow(m_hWnd, SW_SHOW);
    // Both items are inserted at position 0, so the one inserted last, the properties, ends up on
    // top.
    m_Menu.InsertMenuA(0, MF_BYPOSITION, CMD_CALC_STATUS, (char*)"Статуст расчёта статистики", 0, 0);
    m_Menu.InsertMenuA(0, MF_BYPOSITION, CMD_PROPERTIES, (char*)"Свойства", 0, 0);
    return 1;
}

int ASListView::OwnerCellText(int row, unsigned long number, char* buffer, unsigned long size)
{
    InfoAllStat* e = m_table ? m_table->ById((INT32)RowData(row)) : 0;
    // An id no longer in the table gives an empty cell, not an error. The column number is
    // unsigned, so one comparison covers its whole range.
    if (!e || !m_time || number >= DEVICE_COLUMNS) {
        buffer[0] = 0;
        return 0;
    }
    DeviceCellText((int)number, *e, *m_time, buffer, size);
    return (int)strlen(buffer);
}

void ASListView::OnCommand(unsigned short code, unsigned short id, HWND control)
{
    // The two commands added to the menu in Create are carried out by the parent window, which
    // gets them with the list's handle as the sender; the rest stay with the base class.
    if (id == CMD_PROPERTIES || id == CMD_CALC_STATUS)
        SendMessageA(GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)m_hWnd);
    else
        KListView::OnCommand(code, id, control);
}

// --- the result list

int RSListView::Create(HINSTANCE instance, HWND parent, const char* ini)
{
    return Make(instance, parent, IDC_RESULT_LIST, ini, "vs_curlist", kResultColumns, RESULT_COLUMNS);
}

int RSListView::OwnerCellText(int row, unsigned long number, char* buffer, unsigned long size)
{
    buffer[0] = 0;
    if (!m_table || !m_time || number >= RESULT_COLUMNS)
        return 0;
    unsigned long index = (unsigned long)RowData(row);
    // The rows hold indexes, not pointers, so a row left over after the result table has shrunk is
    // caught here and shows nothing.
    if (index >= m_table->Count())
        return 0;
    const AllStatResult* rec = m_table->At(index);
    AllStatResult sum;
    unsigned days = rec->days;
    // In sum mode the row's record only names the device, and the cell shows the sum found by its
    // number and name. If there is no sum, the record itself is shown. The flag is read through a
    // pointer at every call, so a mode change needs no new Bind. This lookup runs for each cell
    // asked for, so its cost counts in drawing and sorting.
    if (m_sum && *m_sum && m_table->DeviceSum(rec->number, rec->name, &sum, &days))
        rec = &sum;
    ResultCellText((int)number, *rec, days, *m_time, buffer, size);
    return (int)strlen(buffer);
}

LRESULT RSListView::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_HSCROLL) {
        HWND parent = GetParent(m_hWnd);
        RECT r;
        if (parent && GetClientRect(parent, &r))
            PostMessageA(parent, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
    }
    return KListView::WndProc(message, wParam, lParam);
}

}  // namespace fleetsum
