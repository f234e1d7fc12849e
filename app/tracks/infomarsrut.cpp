// The route information window: the document window, its dialog with the three lists, the
// commands, the stop report and the spreadsheet export.
#include "infomar.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <new>

#include "ReserveMemory.h"
#include "exportexel.h"
#include "peers.h"
#include "printer.h"
#include "routefiles.h"
#include "routemsgs.h"
#include "routewnds.h"
#include "routewndtext.h"
#include "sensorsums.h"
#include "splitshares.h"
#include "shellhelp.h"

namespace {

const char kTitle[] = "Статистика объекта";
const char kIni[] = "algparam";
const unsigned kDialogId = 160;

// An in-memory dialog template read as 16-bit words, low half first, so 0x0404, 0x4000 is the
// style 0x40000404. Windows wants such a template on a 4-byte boundary, hence the alignas. Its
// control count is 0: OnInit makes the splitter and the lists. 300 and 200 are the width and
// height in dialog units.
alignas(4) const WORD kTemplate[] = {
    0x0404, 0x4000,  // WS_CHILD | DS_CONTROL | DS_3DLOOK
    0, 0, 0, 0, 0, 300, 200, 0, 0, 0, 0, 0};

// Resource text first, fallback second: callers pass a text id, a built-in wording and their own
// buffer, and use the returned pointer directly. That buffer must therefore live as long as the
// pointer is in use.
const char* Str(UINT id, const char* fallback, char* buf, int size)
{
    return RouteString(id, fallback, buf, size);
}

// Both OnInit and OnDestroy take the settings file from here, so the layout is read back from
// where it was written. out must have room for MAX_PATH characters, as both callers give it.
void IniPath(char* out) { RouteIniPath(out, 108, kIni); }

const OndrelDev* DeviceOf(AdvMarshrut* r) { return r ? r->GetOndrelDev() : 0; }

// Leaves out empty when the route or its device is missing. SetCaption and OnGetShortText test the
// first character for this and fall back to the route's own caption, times or label.
void ObjectName(char* out, size_t size, AdvMarshrut* r)
{
    out[0] = 0;
    const OndrelDev* dev = DeviceOf(r);
    if (dev)
        StatCopyText(out, size, dev->username, sizeof(dev->username));
}

// The day and hour products are made in 64 bits so a long span can't overflow. A span of 1 day
// 2:03:04 gives 86400 + 7200 + 180 + 4 = 93784 seconds.
long long SpanSecondsOf(const StatSpan& s)
{
    return (long long)s.days * 86400 + (long long)s.hours * 3600 + s.minutes * 60 + s.seconds;
}

// A negative value stands for "unknown" and prints as dashes; FillSummary passes -1 for that.
// Hours are not wrapped at a day, so 90000 seconds prints 25:00:00, where SecondsToText would
// split off a day.
void HmsOf(char* out, int size, long long s)
{
    if (s < 0) {
        lstrcpynA(out, "--:--:--", size);
        return;
    }
    snprintf(out, size, "%02d:%02d:%02d", (int)(s / 3600), (int)(s / 60 % 60), (int)(s % 60));
}

struct FuelBlock {
    float used, atStops, filled, drained, start, end, per100;
};

// Adds up the fuel figures of up to four inputs of the device. An input counts when its byte in
// set444 is 2 and its bit (8 to 11) is on in inputsOn; its sums stand at index 9 to 12. When none
// counts, or there is no device, the ready figures of sums[10] are taken instead.
FuelBlock MakeFuel(Stat* st, AdvMarshrut* r)
{
    FuelBlock f;
    memset(&f, 0, sizeof(f));
    const OndrelDev* dev = DeviceOf(r);
    bool any = false;
    if (dev) {
        const BYTE* kinds = (const BYTE*)&dev->set444;
        for (int k = 1; k <= 4; ++k) {
            if (kinds[k - 1] != 2 || !(dev->inputsOn & (1u << (7 + k))))
                continue;
            const SeriesSums& s = st->sums[8 + k];
            f.atStops += s.spare;
            f.filled += s.fills;
            f.drained += s.drains;
            f.start += s.first;
            f.end += s.last;
            any = true;
        }
        if (any) {
            // Works out as start + filled + drained - end, so a drain lowers the use only when it
            // carries a minus sign. Start 100, end 60, filled 20, drained -5 gives 100 - (60 + 5 -
            // 20) = 55.
            f.used = f.start - (f.end - f.drained - f.filled);
            // Consumption at stops is left out of the rate: 55 used, 5 of it at stops, over 200 km
            // gives 25 per 100 km. At 3 km or less the rate stays 0, since so short a distance
            // would blow it up and a zero distance would divide by zero.
            f.per100 = st->totalKm > 3.0f ? (f.used - f.atStops) / st->totalKm * 100 : 0;
        }
    }
    if (!any) {
        const SeriesSums& s = st->sums[10];
        f.used = s.consumption;
        f.filled = s.fills;
        f.drained = s.drains;
        f.per100 = s.per100;
        f.start = s.first;
        f.end = s.last;
    }
    // Both figures are cut off at zero, so a level that ends higher than the known fills explain
    // doesn't show as negative consumption.
    if (f.used < 0)
        f.used = 0;
    if (f.per100 < 0)
        f.per100 = 0;
    return f;
}

// The report's texts must not carry its separator or line breaks into another field.
void ReportField(char* out, size_t size, const char* in) { SeparatorSafeText(out, size, in, ';'); }

// A stop time for the report: line breaks as blanks, double blanks once, the first blank a ";"
// and the seconds cut off (14.07.09;08:05).
void ReportTime(char* out, size_t size, const TimeFun& tf, PackedTime t)
{
    char text[TIMETEXT_SIZE + 8];
    tf.TimeToText(text, t, FALSE);
    char clean[64];
    size_t n = 0;
    // Line breaks become blanks before the test for double blanks, so a CR LF pair between date
    // and time leaves one blank and later one separator. The bound on n keeps a place for the
    // closing zero.
    for (size_t i = 0; text[i] && i < 49 && n + 1 < sizeof(clean); ++i) {
        char c = (text[i] == '\r' || text[i] == '\n') ? ' ' : text[i];
        if (c == ' ' && n && clean[n - 1] == ' ')
            continue;
        clean[n++] = c;
    }
    clean[n] = 0;
    char* blank = strchr(clean, ' ');
    if (blank)
        *blank = ';';
    // Cutting at the last colon relies on the seconds standing last: 08:05:33 becomes 08:05. A
    // text with no colon stays whole.
    char* colon = strrchr(clean, ':');
    if (colon)
        *colon = 0;
    lstrcpynA(out, clean, (int)size);
}

}  // namespace

// Whole days go into the prefix and the hours are taken modulo 24, so 93784 seconds gives "1 д
// 02:03:04". Under a day there is no prefix, and a negative value counts as 0.
void SecondsToText(long long seconds, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    if (seconds < 0)
        seconds = 0;
    int used = 0;
    if (seconds >= 86400)
        used = snprintf(buffer, size, "%d д ", (int)(seconds / 86400));
    // snprintf returns the length it wanted, which may pass the buffer. Starting again at 0 then
    // keeps size - used positive for the second call, and the time overwrites the cut day text.
    if (used < 0 || used >= size)
        used = 0;
    snprintf(buffer + used, size - used, "%02d:%02d:%02d", (int)(seconds / 3600 % 24),
             (int)(seconds / 60 % 60), (int)(seconds % 60));
}

// ---------------------------------------------------------------------------------------------
// Stop report.

bool StopReportPath(char* out)
{
    char folder[MAX_PATH];
    if (!RouteProgramPath(folder, "\\Reports"))
        return false;
    // A folder that is already there is the normal case after the first save, so
    // ERROR_ALREADY_EXISTS doesn't count as a failure.
    if (!CreateDirectoryA(folder, 0) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    // out must hold MAX_PATH characters. A result of MAX_PATH or more means the path was cut, and
    // a cut path would name another file, so it is refused.
    int n = snprintf(out, MAX_PATH, "%s\\%s", folder, STOPREPORT_NAME);
    return n > 0 && n < MAX_PATH;
}

bool ReadStopReport(const char* path, char** text, DWORD* size)
{
    *text = 0;
    *size = 0;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    if (h == INVALID_HANDLE_VALUE) {
        // Only a missing file or folder counts as an empty report. Any other error, such as a file
        // locked by another program, must fail here; taken as empty, it would let WriteStopReport
        // replace the old entries with the one new line.
        DWORD e = GetLastError();
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND)
            return false;
        *text = new (std::nothrow) char[1];
        if (!*text)
            return false;
        (*text)[0] = 0;
        return true;
    }
    // The size cap also keeps low + 1 from wrapping to 0. Files of 64 MB and more are refused, as
    // are those whose size can't be read or needs the high half.
    DWORD high = 0, low = GetFileSize(h, &high);
    bool ok = low != INVALID_FILE_SIZE && high == 0 && low < 64u * 1024 * 1024;
    char* buf = ok ? new (std::nothrow) char[low + 1] : 0;
    DWORD got = 0;
    // A short read counts as a failure, because a partly read report would later be written back
    // as if it were whole. An empty file skips ReadFile and succeeds with length 0.
    ok = buf && (low == 0 || (ReadFile(h, buf, low, &got, 0) && got == low));
    CloseHandle(h);
    if (!ok) {
        delete[] buf;
        return false;
    }
    // The closing zero lets SaveStop search the text with strstr. It isn't counted in size, so
    // WriteStopReport doesn't write it to the file.
    buf[low] = 0;
    *text = buf;
    *size = low;
    return true;
}

// Builds the new report beside the old one: choose the part of the old text to keep, write it and
// the line to path.tmp, then swap the files. old is only read here, so the caller still owns it.
int WriteStopReport(const char* path, const char* old, DWORD oldSize, const char* line)
{
    DWORD lineLen = (DWORD)strlen(line);
    const char* keep = old;
    DWORD keepLen = oldSize;
    // The sum is made in 64 bits so it can't wrap. With 499950 old bytes and a line of 120 the
    // whole would be 500070, over the limit, so the kept part starts at byte 249950 or at the next
    // line start after it.
    bool cut = (unsigned long long)oldSize + lineLen > STOPREPORT_LIMIT;
    if (cut) {
        // The newest entries stay: the last STOPREPORT_KEEP bytes, from the first line start.
        keep = old + (oldSize > STOPREPORT_KEEP ? oldSize - STOPREPORT_KEEP : 0);
        // When the cut falls inside a line, the rest of that line is dropped so the report doesn't
        // begin with half an entry. A cut right behind a line break loses nothing more. If no line
        // break follows, none of the old text is kept.
        if (keep > old && keep[-1] != '\n') {
            const char* nl = (const char*)memchr(keep, '\n', old + oldSize - keep);
            keep = nl ? nl + 1 : old + oldSize;
        }
        keepLen = (DWORD)(old + oldSize - keep);
    }
    char temp[MAX_PATH + 8];
    int n = snprintf(temp, sizeof(temp), "%s.tmp", path);
    if (n < 0 || n >= MAX_PATH)
        return STOPREPORT_WRITE;
    // CREATE_ALWAYS empties a temporary file left by an earlier broken run, so old remains can't
    // get into the new report.
    HANDLE h = CreateFileA(temp, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE)
        return STOPREPORT_WRITE;
    DWORD put = 0;
    bool ok = !keepLen || (WriteFile(h, keep, keepLen, &put, 0) && put == keepLen);
    // An old report whose last line has no line break gets one here, otherwise the new entry would
    // run on at the end of that line.
    if (ok && keepLen && keep[keepLen - 1] != '\n')
        ok = WriteFile(h, "\r\n", 2, &put, 0) && put == 2;
    ok = ok && WriteFile(h, line, lineLen, &put, 0) && put == lineLen;
    // The call stands before "&& ok" here and in the close below, so both run even after a failed
    // write. The handle must be closed before the rename, because it was opened without sharing
    // and an open file would block the move.
    ok = FlushFileBuffers(h) && ok;
    ok = CloseHandle(h) && ok;
    if (ok)
        ok = MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        DeleteFileA(temp);
        return STOPREPORT_WRITE;
    }
    return STOPREPORT_WRITTEN;
}

// ---------------------------------------------------------------------------------------------
// The dialog.

DlgInfMarsh::DlgInfMarsh()
    : m_pSettings(0), m_pStat(0), m_pRoute(0), m_nSelRow(0), m_nMenuList(0), m_bReversed(0),
      m_stList1(0), m_stList2(0)
{
    // Zeroed before use because the destructor and FillStoianki work on the export job and the
    // columns: FreeExportStops must find a job with nothing in it when no route was ever shown.
    memset(&m_Zone, 0, sizeof(m_Zone));
    m_Template.cx = m_Template.cy = 0;
    memset(m_stList3, 0, sizeof(m_stList3));
    memset(&m_ExportInExel, 0, sizeof(m_ExportInExel));
}

DlgInfMarsh::~DlgInfMarsh()
{
    // The window goes first, while the lists and the splitter still exist, because OnDestroy saves
    // their widths and shares. It must happen in this destructor: after it, virtual calls no
    // longer reach this class's OnDestroy. The column arrays given to the lists are released only
    // afterwards.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    if (m_stList1)
        DEL_MAS(m_stList1);
    if (m_stList2)
        DEL_MAS(m_stList2);
    FreeExportStops(&m_ExportInExel);
}

int DlgInfMarsh::Create(HINSTANCE instance, HWND parent)
{
    return CreateChild(instance, parent, kDialogId, kTemplate);
}

// Returns null for an id that is none of the three lists. OnCommand relies on this, since
// m_nMenuList is 0 until a list menu has been opened.
ListViewDlg* DlgInfMarsh::List(int id)
{
    switch (id) {
    case INFOMAR_LIST_STOPS: return &m_Stops;
    case INFOMAR_LIST_SUMMARY: return &m_Summary;
    case INFOMAR_LIST_SENSORS: return &m_Sensors;
    }
    return 0;
}

// Builds the column descriptors of all three lists, releasing earlier ones first. Either of the
// first two arrays may stay null when memory runs out, which is why the later users of m_stList1
// and m_stList2 test for it.
void DlgInfMarsh::MakeColumns()
{
    char buf[256];
    if (m_stList1)
        DEL_MAS(m_stList1);
    if (m_stList2)
        DEL_MAS(m_stList2);
    NEW_MAS(m_stList1, KStList, INFOMAR_STOP_COLUMNS);
    NEW_MAS(m_stList2, KStList, INFOMAR_SUMMARY_COLUMNS);
    if (m_stList1) {
        memset(m_stList1, 0, sizeof(KStList) * INFOMAR_STOP_COLUMNS);
        // The first heads are fixed; the sensor heads behind them are numbered texts.
        static const RouteColumnHead head[] = {
            {5158, "Нач.время"}, {5159, "Кон.время"}, {5160, "Итого"}, {5161, "Место"},
            {5162, "Расстояние (км)"}, {5163, "Заправка (л.)"}};
        const int fixed = (int)(sizeof(head) / sizeof(head[0]));
        MakeRouteColumns(m_stList1, head, fixed);
        char sensor[128], count[128];
        Str(1500, "Цифровой датчик", sensor, sizeof(sensor));
        Str(352, "Кол-во срабатываний", count, sizeof(count));
        // Fixes the layout that StopCellText decodes: columns 0 to 5 are the fixed ones, 6 to 13
        // the running times of sensors 1 to 8, 14 to 21 their switch counts, and 22 the base
        // point. Sensor 3 thus has columns 8 and 16.
        for (int n = 1; n <= 8; ++n) {
            snprintf(m_stList1[5 + n].text, 256, "%s %d", sensor, n);
            snprintf(m_stList1[13 + n].text, 256, "%s цд%d", count, n);
        }
        lstrcpynA(m_stList1[22].text, Str(387, "Базовый пункт", buf, sizeof(buf)), 256);
        for (int i = fixed; i < INFOMAR_STOP_COLUMNS; ++i) {
            // The number is the key StopCellText switches on, so it must equal the index here. The
            // fixed columns before these are made by MakeRouteColumns.
            m_stList1[i].number = i;
            m_stList1[i].column = -1;
        }
    }
    if (m_stList2) {
        static const RouteColumnHead head[INFOMAR_SUMMARY_COLUMNS] = {
            {5158, "Нач.время"}, {5159, "Кон.время"}, {204, "Стоянка с вкл. зажиг."},
            {205, "Стоянка с выкл. зажиг."}, {210, "Ср. скорость"}, {209, "Пробег (км)"},
            {207, "Расход топлива за 100 км (л.)"}, {5163, "Заправка (л.)"},
            {203, "Расход топлива (л.)"}, {213, "Моточасы"}, {288, "Топливо в начале(л.)"},
            {289, "Топливо в конце(л.)"}, {343, "Заправка"}, {344, "Слив"},
            {360, "Стоянка стр./м."}, {361, "Расход в час"}, {395, "Моточасы стр."},
            {555, "Макс. скорость"}, {30, "Пробег/в рабочее время"},
            {31, "Пробег в выходной день  (км)"}, {32, "Начало работы"}, {33, "Конец работы"},
            {34, "Время в движении"}, {35, "Время на остановках в рабочее время"},
            {36, "Время работы двигателя"}, {37, "Время на хол. ходу"},
            {38, "Расчётный расход (л.)"}, {39, "Расчётный расход на хол. ходу (л/ч)"}};
        // The order of these heads is the column order FillSummary writes with put(0) to put(27).
        // Inserting or moving a head means renumbering there.
        MakeRouteColumns(m_stList2, head, INFOMAR_SUMMARY_COLUMNS);
    }
    static const RouteColumnHead head3[INFOMAR_SENSOR_COLUMNS] = {
        {1304, "Название"}, {353, "Кол-во срабатываний  на стоянках"},
        {354, "Кол-во стоянок в вкл. датчиком"}, {355, "Общее время работы датчика (ч:м) "},
        {356, "Время работы датчика на стоянках (ч:м)"},
        {357, "Время работы датчика в движении (ч:м)"}, {358, "Пробег с вкл. датчиком (км)"}};
    MakeRouteColumns(m_stList3, head3, INFOMAR_SENSOR_COLUMNS);
}

void DlgInfMarsh::OnInit()
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    RECT rc;
    GetWindowRect(m_hWnd, &rc);
    m_Template.cx = rc.right - rc.left;
    m_Template.cy = rc.bottom - rc.top;
    char ini[MAX_PATH];
    IniPath(ini);
    RECT stored;
    if (KLVReadStruct(ini, "DlgInfMarh", "Position", &stored, sizeof(stored))) {
        // A stored size smaller than the template in either direction is replaced by the full
        // template size, so the dialog can't come back too small to use.
        if (stored.right - stored.left < m_Template.cx || stored.bottom - stored.top < m_Template.cy) {
            stored.right = stored.left + m_Template.cx;
            stored.bottom = stored.top + m_Template.cy;
        }
        RECT client;
        GetClientRect(m_hParent ? m_hParent : m_hWnd, &client);
        // A left edge outside the parent moves the dialog to 0 and keeps its width: -50 to 400
        // becomes 0 to 450. right is changed first because it needs the old left. The top edge is
        // treated the same way.
        if (stored.left < 0 || stored.left > client.right) {
            stored.right -= stored.left;
            stored.left = 0;
        }
        if (stored.top < 0 || stored.top > client.bottom) {
            stored.bottom -= stored.top;
            stored.top = 0;
        }
        MoveWindow(m_hWnd, stored.left, stored.top, stored.right - stored.left,
                   stored.bottom - stored.top, FALSE);
    }
    GetClientRect(m_hWnd, &rc);
    m_Splitter.Create(m_hModule, m_hWnd, 0x50000000, KS_ROWS, rc, 2);
    // Must run before the table below, which copies the two array pointers. A pointer still null
    // there makes InitList be skipped for that list.
    MakeColumns();
    const struct { int id; ListViewDlg* list; const char* section; KStList* cols; int n; } lists[] = {
        {INFOMAR_LIST_STOPS, &m_Stops, "DlgInfM1", m_stList1, INFOMAR_STOP_COLUMNS},
        {INFOMAR_LIST_SUMMARY, &m_Summary, "DlgInfM", m_stList2, INFOMAR_SUMMARY_COLUMNS},
        {INFOMAR_LIST_SENSORS, &m_Sensors, "DlgInfM2", m_stList3, INFOMAR_SENSOR_COLUMNS}};
    for (const auto& l : lists) {
        // Only the stops list is owner data, so it holds no rows and asks StopsList for cells
        // through OnNotify. FillStoianki checks IsOwnerData and chooses its way of filling by it.
        DWORD owner = l.id == INFOMAR_LIST_STOPS ? LVS_OWNERDATA : 0;
        // The style 0x40000001 is WS_CHILD with LVS_REPORT. The list is made without WS_VISIBLE
        // and shown only once it is attached and has its columns. A list that can't be made is
        // passed over, and its filling methods return early on the null window.
        HWND h = CreateWindowExA(0, WC_LISTVIEWA, "", 0x40000001 | LVS_SHOWSELALWAYS | owner, 0, 0, 10, 10,
                                 m_hWnd, (HMENU)(INT_PTR)l.id, m_hModule, 0);
        if (!h)
            continue;
        l.list->Attach(h);
        ListView_SetExtendedListViewStyle(h, LVS_EX_FULLROWSELECT);
        if (l.cols)
            l.list->InitList(ini, (char*)l.section, l.cols, l.n);
        ShowWindow(h, SW_SHOW);
    }
    char caption[64];
    SetWindowTextA(m_Stops.m_hWnd, Str(5228, "Стоянки", caption, sizeof(caption)));
    // The panes are added in the order summary, stops, sensors, and the stored shares are loaded
    // only after all three are in the splitter.
    m_Splitter.AddWnd(m_Summary.m_hWnd, 0);
    m_Splitter.AddWnd(m_Stops.m_hWnd, 0);
    m_Splitter.AddWnd(m_Sensors.m_hWnd, 0);
    LoadSplitShares(m_Splitter, ini, "Sp1");
    ShowWindow(m_Splitter.m_hWnd, SW_SHOW);
}

void DlgInfMarsh::OnDestroy()
{
    KillTimer(m_hWnd, 1);
    KillTimer(m_hWnd, 10);
    char ini[MAX_PATH];
    IniPath(ini);
    RECT rc;
    GetWindowRect(m_hWnd, &rc);
    if (rc.right - rc.left >= m_Template.cx || rc.bottom - rc.top >= m_Template.cy)
        WritePrivateProfileStructA("DlgInfMarh", "Position", &rc, sizeof(rc), ini);
    // Widths and shares are read from windows that still exist: Windows sends WM_DESTROY to a
    // parent before its children go. The base class gets its turn last for the same reason.
    m_Stops.SaveInIniWidthList();
    m_Summary.SaveInIniWidthList();
    m_Sensors.SaveInIniWidthList();
    SaveSplitShares(m_Splitter, ini, "Sp1");
    KDialog::OnDestroy();
}

void DlgInfMarsh::OnSize(int, SIZE size)
{
    // A size message can arrive before OnInit has made the splitter, hence the test.
    if (m_Splitter.m_hWnd)
        MoveWindow(m_Splitter.m_hWnd, 0, 0, size.cx, size.cy, TRUE);
}

void DlgInfMarsh::OnOk() { SaveStop(); }

// The dialog is the window's only content: Esc leaves it in place.
void DlgInfMarsh::OnCancel() {}

// Stores the row even when it is -1 or the list has no window, so the commands see "no stop
// chosen". Only a real row is focused and scrolled into view.
void DlgInfMarsh::SelectRow(int row)
{
    m_nSelRow = row;
    if (m_Stops.m_hWnd && row >= 0) {
        FocusListRow(m_Stops.m_hWnd, row);
        SendMessageA(m_Stops.m_hWnd, LVM_ENSUREVISIBLE, row, FALSE);
    }
}

LRESULT DlgInfMarsh::OnNotify(int id, NMHDR* h)
{
    if (!h)
        return 0;
    LRESULT answer = 0;
    // The stops list gets the first look at every notification, because an owner data list asks
    // for its cell texts this way. When it takes one, its answer has to go back unchanged and the
    // other handlers don't run.
    if (m_Stops.AnswerNotify(h, &answer))
        return answer;
    if (h->code == TTN_GETDISPINFOA)
        SetTipText((NMTTDISPINFOA*)h);
    else if ((id == INFOMAR_LIST_STOPS || id == INFOMAR_LIST_SUMMARY) && h->code == NM_RCLICK)
        ShowListMenu(id);
    else if (id == INFOMAR_LIST_STOPS)
        OnStopsNotify(h);
    return 0;
}

// The tip of a button or of the stop list.
void DlgInfMarsh::SetTipText(NMTTDISPINFOA* d)
{
    static const struct { UINT from; UINT id; const char* text; } tips[] = {
        {INFOMAR_CMD_START, 211, "Показать на карте начало"},
        {INFOMAR_CMD_END, 212, "Показать на карте конец"},
        {INFOMAR_CMD_SAVESTOP, 5213, "Сохранить выделенную стоянку"},
        {INFOMAR_CMD_PRINT, 5214, "Печать"},
        {INFOMAR_LIST_STOPS, 215, "Список стоянок"}};
    for (const auto& t : tips)
        if (d->hdr.idFrom == t.from)
            Str(t.id, t.text, d->szText, sizeof(d->szText));
}

// The stop list's selection, activation, click and column click.
void DlgInfMarsh::OnStopsNotify(NMHDR* h)
{
    switch (h->code) {
    case LVN_ITEMCHANGED: {
        NMLISTVIEW* v = (NMLISTVIEW*)h;
        // Reacts only when a row turns from unselected to selected. Losing the selection leaves
        // m_nSelRow alone, so the commands keep working on the last chosen stop.
        if ((v->uNewState & LVIS_SELECTED) && !(v->uOldState & LVIS_SELECTED))
            m_nSelRow = v->iItem;
        break;
    }
    case LVN_ITEMACTIVATE:
        CenterStop();
        break;
    case NM_CLICK:
        SendMessageA(m_hWnd, WM_COMMAND, INFOMAR_CMD_STOPCLICK, 0);
        break;
    case LVN_COLUMNCLICK: {
        NMLISTVIEW* v = (NMLISTVIEW*)h;
        if (m_Stops.FindNumberKStList(v->iSubItem) == 4)
            m_bReversed = !m_bReversed;
        break;
    }
    }
}

// The right-button menu of list id (its parameters).
void DlgInfMarsh::ShowListMenu(int id)
{
    // Stored before the menu opens because the choice comes back as a separate WM_COMMAND that
    // carries no list id. OnCommand reads it from here to know whose parameters to open.
    m_nMenuList = id;
    HMENU menu = CreatePopupMenu();
    char text[64];
    AppendMenuA(menu, MF_STRING, INFOMAR_CMD_PARAMS, Str(144, "Параметры списка", text, sizeof(text)));
    POINT p;
    GetCursorPos(&p);
    TrackPopupMenu(menu, TPM_LEFTBUTTON, p.x, p.y, 0, m_hWnd, 0);
    DestroyMenu(menu);
}

void DlgInfMarsh::OnCommand(unsigned short id, unsigned short, HWND)
{
    switch (id) {
    case INFOMAR_CMD_PARAMS: {
        ListViewDlg* l = List(m_nMenuList);
        // When Properties answers 1 the lists are filled anew with the same four values. With no
        // statistics held, the same call just clears them.
        if (l && l->Properties() == 1)
            SetMarshrut(m_pStat, m_pRoute, m_pSettings, m_Zone);
        break;
    }
    case 1000:
    case INFOMAR_CMD_START: CenterStart(false); break;
    case INFOMAR_CMD_END: CenterStart(true); break;
    case INFOMAR_CMD_STOPCLICK: CenterStop(); break;
    case INFOMAR_CMD_SAVESTOP: SaveStop(); break;
    case INFOMAR_CMD_PRINT: Print(); break;
    case INFOMAR_CMD_EXCEL: ExportAndSay(); break;
    }
}

// The export, and a failed one said as such: the operator must not take it for a saved file.
void DlgInfMarsh::ExportAndSay()
{
    // The result is also the index into why below, so a new value in ExcelExportResult needs its
    // text at the same position. The two empty texts belong to results 0 and 1, which return
    // before the table is used.
    int r = ExportToExcel();
    if (r == EXCELEXPORT_DONE || r == EXCELEXPORT_NOSTAT)
        return;
    static const char* const why[] = {"", "", "нет библиотеки gridout.dll",
                                      "в gridout.dll нет функции ExShablon",
                                      "файл не записан", "слишком длинный путь"};
    char text[200], caption[64];
    snprintf(text, sizeof(text), "Экспорт не выполнен: %s", why[r]);
    MessageBoxA(m_hWnd, text, Str(142, "Внимание", caption, sizeof(caption)), MB_OK | MB_ICONERROR);
}

void DlgInfMarsh::CenterStart(bool end)
{
    if (!m_pStat)
        return;
    Stoianka& rec = end ? m_pStat->endRecord : m_pStat->startRecord;
    // Passes the addresses of the two coordinates inside the statistics record, not their values.
    // The receiver must read them during the call, since the statistics may be replaced later.
    SendMessageToParents(m_hWnd, WM_CENTERMAPSAT, (WPARAM)&rec.lat, (LPARAM)&rec.lon);
}

void DlgInfMarsh::CenterStop()
{
    if (!m_pStat || !m_pRoute || m_nSelRow < 0)
        return;
    // The row's parameter is the address of its Stoianka within the statistics, delivered by
    // OwnerRowParam. A row that no longer exists gives 0, and nothing is sent.
    LPARAM stop = m_Stops.GetItemParam(m_nSelRow);
    if (stop)
        SendMessageToParents(m_hWnd, WM_CENTERMARSHRUT, (WPARAM)m_pRoute, stop);
}

void DlgInfMarsh::ClearLists()
{
    for (ListViewDlg* l : {(ListViewDlg*)&m_Stops, &m_Summary, &m_Sensors})
        if (l->m_hWnd) {
            KListView::FillScope fill(l);
            SendMessageA(l->m_hWnd, LVM_DELETEALLITEMS, 0, 0);
        }
    // No row is left, so -1 keeps CenterStop quiet and makes SaveStop ask for a stop.
    m_nSelRow = -1;
}

void DlgInfMarsh::SetMarshrut(Stat* stat, AdvMarshrut* route, StatWndSettings* settings,
                              TIME_ZONE_INFORMATION zone)
{
    // The values are kept even before the dialog has a window, because the commands work from
    // them. With statistics but no route the lists keep what they show.
    m_pStat = stat;
    m_pRoute = route;
    m_pSettings = settings;
    m_Zone = zone;
    if (!m_hWnd)
        return;
    if (!stat) {
        ClearLists();
        return;
    }
    if (!route)
        return;
    char caption[64];
    SetWindowTextA(m_Stops.m_hWnd, Str(5228, "Стоянки", caption, sizeof(caption)));
    // Old rows go before FillStoianki changes heads and data. That call also rebuilds the export
    // job and the sensors list; only the summary is filled separately.
    KListView::FillScope fill(&m_Stops);
    SendMessageA(m_Stops.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    FillStoianki(&m_Stops, m_stList1, stat, m_bReversed);
    FillSummary();
}

void StopsList::StopCellText(Stat* st, const Stoianka* s, unsigned long number,
                             const OndrelDev* dev, BYTE reversed, char* text, unsigned long size)
{
    text[0] = 0;
    if (!st || !s || !size)
        return;
    if (number >= 6 && number <= 21) {
        // Maps both sensor groups to input 0 to 7: column 8 and column 16 both give 2. Columns up
        // to 13 show the running time, the later ones the switch count. The cell stays empty when
        // the device is missing, the input isn't connected, or the value is zero.
        int n = (int)(number - 6) % 8;
        if (!dev || !(dev->inputsOn & (1u << n)))
            return;
        if (number <= 13) {
            long long secs = DurationSeconds(s->inputOn[n]);
            if (secs)
                snprintf(text, size, "%d:%02d:%02d", (int)(secs / 3600), (int)(secs / 60 % 60), (int)(secs % 60));
        } else if (s->inputCount[n]) {
            snprintf(text, size, "%d", (int)s->inputCount[n]);
        }
        return;
    }
    switch (number) {
    case 0: st->TimeText(text, s->start, 0); break;
    case 1: st->TimeText(text, s->end, 0); break;
    case 2: st->StoiankaDuration(text, s, (int)size); break;
    case 3: StatCopyText(text, (int)size, s->place, sizeof(s->place)); break;
    // In reversed order the distance counts to the end of the route instead of from its start, so
    // it grows down the list either way.
    case 4: snprintf(text, size, "%.1f", reversed ? s->kmToEnd : s->kmFromStart); break;
    case 5: StatCopyText(text, (int)size, s->fuelText, sizeof(s->fuelText)); break;
    case 22: StatCopyText(text, (int)size, s->basePoint, sizeof(s->basePoint)); break;
    default: break;
    }
}

// The source fields are set before the row count, because the list may ask for cells as soon as it
// has rows. The stops are not copied, so stat must outlive the list's rows. A null stat gives zero
// rows.
void StopsList::Show(Stat* stat, const OndrelDev* dev, BYTE reversed)
{
    KListView::FillScope fill(this);
    m_pStat = stat;
    m_pDev = dev;
    m_bReversed = reversed;
    SetRowCount(stat ? (int)stat->count : 0);
}

Stoianka* StopsList::StopAt(int row)
{
    if (!m_pStat || row < 0 || (DWORD)row >= m_pStat->count || row >= GetCountItems())
        return nullptr;
    // With five stops and reversed order, row 0 is stop 4 and row 4 is stop 0. The pointer leads
    // into the statistics' own array and isn't the caller's to free.
    return &m_pStat->Stoi[m_bReversed ? m_pStat->count - 1 - (DWORD)row : (DWORD)row];
}

int StopsList::OwnerCellText(int row, unsigned long number, char* buffer, unsigned long size)
{
    // A row out of range gives a null stop, for which StopCellText leaves an empty text, so the
    // answer is then length 0.
    StopCellText(m_pStat, StopAt(row), number, m_pDev, m_bReversed, buffer, size);
    return (int)strlen(buffer);
}

LPARAM StopsList::OwnerRowParam(int row) { return (LPARAM)StopAt(row); }

void DlgInfMarsh::FillStoianki(ListViewDlg* list, KStList* columns, Stat* st, BYTE reversed)
{
    if (!list || !list->m_hWnd || !st)
        return;
    KListView::FillScope fill(list);
    const OndrelDev* dev = DeviceOf(m_pRoute);
    char count[128];
    Str(352, "Кол-во срабатываний", count, sizeof(count));
    if (columns) {
        // Each route names its own sensors: the names of the route shown before go first.
        char sensor[128];
        Str(1500, "Цифровой датчик", sensor, sizeof(sensor));
        // All sixteen sensor heads first go back to their general wording, so an input the new
        // device lacks doesn't keep the former route's name. Each text goes both to the list and
        // to its descriptor; the two must stay alike, since cells are addressed by head text
        // below.
        for (int n = 1; n <= 8; ++n) {
            char head[256];
            snprintf(head, sizeof(head), "%s %d", sensor, n);
            list->SetTextColumn(5 + n, head);
            lstrcpynA(columns[5 + n].text, head, 256);
            snprintf(head, sizeof(head), "%s цд%d", count, n);
            list->SetTextColumn(13 + n, head);
            lstrcpynA(columns[13 + n].text, head, 256);
        }
    }
    // Connected inputs then get the device's own names in both groups: the first connected input
    // names columns 6 and 14.
    if (dev && columns) {
        for (int n = 1; n <= 8; ++n) {
            if (!(dev->inputsOn & (1u << (n - 1))))
                continue;
            char name[32], head[256];
            StatCopyText(name, sizeof(name), dev->inputs[n - 1], 25);
            snprintf(head, sizeof(head), "%s (Время работы)", name);
            list->SetTextColumn(5 + n, head);
            lstrcpynA(columns[5 + n].text, head, 256);
            snprintf(head, sizeof(head), "%s (%s)", name, count);
            list->SetTextColumn(13 + n, head);
            lstrcpynA(columns[13 + n].text, head, 256);
        }
    }
    // Clears only the fields in front of St. St itself is left for MakeExportInExel and is
    // released by FreeExportStops in the destructor; wiping the whole structure would lose what it
    // holds.
    memset((BYTE*)&m_ExportInExel, 0, offsetof(ExportInExel, St));
    MakeExportInExel(st, &m_ExportInExel);

    // The owner data list only needs its source and a row count. Any other list gets real rows,
    // each with its stop's address as the parameter, so GetItemParam means the same for both.
    if (list == &m_Stops && m_Stops.IsOwnerData()) {
        m_Stops.Show(st, dev, reversed);
    } else {
        for (DWORD k = 0; k < st->count; ++k) {
            Stoianka* s = &st->Stoi[reversed ? st->count - 1 - k : k];
            int row = list->InsertItem(list->GetCountItems(), (char*)"", nullptr, (LPARAM)s);
            char text[300];
            for (unsigned long n = 0; n < INFOMAR_STOP_COLUMNS; ++n) {
                bool sensor = n >= 6 && n <= 21;
                if (sensor && (!dev || !(dev->inputsOn & (1u << ((n - 6) % 8)))))
                    continue;
                StopsList::StopCellText(st, s, n, dev, reversed, text, sizeof(text));
                list->SetItemText(row, columns[n].text, text);
            }
        }
    }
    FillSensors();
}

void DlgInfMarsh::FillSensors()
{
    if (!m_Sensors.m_hWnd || !m_pStat)
        return;
    Stat* st = m_pStat;
    const OndrelDev* dev = DeviceOf(m_pRoute);
    KListView::FillScope fill(&m_Sensors);
    SendMessageA(m_Sensors.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    for (int n = 1; n <= 8; ++n) {
        // Without a device it isn't known which inputs are connected, so all eight rows appear,
        // with empty names. The row's parameter is the sensor number from 1 to 8.
        if (dev && !(dev->inputsOn & (1u << (n - 1))))
            continue;
        SensorSums f = SumSensor(st, n - 1);
        long long sum = f.switches, stops = f.stopsOn, total = f.totalMin, stopMin = f.stopMin, moving = f.movingMin;
        int row = m_Sensors.InsertItem(m_Sensors.GetCountItems(), (char*)"", nullptr, n);
        char text[64];
        text[0] = 0;
        if (dev)
            StatCopyText(text, sizeof(text), dev->inputs[n - 1], 25);
        m_Sensors.SetItemText(row, m_stList3[0].text, text);
        snprintf(text, sizeof(text), "%d", (int)sum);
        m_Sensors.SetItemText(row, m_stList3[1].text, text);
        snprintf(text, sizeof(text), "%d", (int)stops);
        m_Sensors.SetItemText(row, m_stList3[2].text, text);
        snprintf(text, sizeof(text), "%d:%02d", (int)(total / 60), (int)(total % 60));
        m_Sensors.SetItemText(row, m_stList3[3].text, text);
        snprintf(text, sizeof(text), "%d:%02d", (int)(stopMin / 60), (int)(stopMin % 60));
        m_Sensors.SetItemText(row, m_stList3[4].text, text);
        // The minutes are taken from the absolute value because the remainder of a negative number
        // is negative in C++: -75 prints as -1:15, not -1:-15.
        snprintf(text, sizeof(text), "%d:%02d", (int)(moving / 60), (int)((moving < 0 ? -moving : moving) % 60));
        m_Sensors.SetItemText(row, m_stList3[5].text, text);
        snprintf(text, sizeof(text), "%0.1f", f.km);
        m_Sensors.SetItemText(row, m_stList3[6].text, text);
    }
}

void DlgInfMarsh::FillSummary()
{
    if (!m_Summary.m_hWnd || !m_pStat || !m_stList2)
        return;
    Stat* st = m_pStat;
    KListView::FillScope fill(&m_Summary);
    SendMessageA(m_Summary.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    char head[64];
    int row = m_Summary.InsertItem(0, (char*)Str(5158, "Нач.время", head, sizeof(head)), nullptr, 1);
    if (row < 0)
        return;
    KStList* c = m_stList2;
    char text[300];
    // Writes whatever text holds at the moment into the column with that head. Every put therefore
    // needs text filled first, and two puts in a row repeat the same value.
    auto put = [&](int col) { m_Summary.SetItemText(row, c[col].text, text); };
    st->TimeText(text, st->startRecord.start, 0);
    put(0);
    st->TimeText(text, st->endRecord.end, 0);
    put(1);
    long long onStand = SpanSecondsOf(st->sums[10].onAtStops);
    long long offStand = SpanSecondsOf(st->sums[10].offAtStops);
    SecondsToText(onStand, text, sizeof(text));
    put(2);
    SecondsToText(offStand, text, sizeof(text));
    put(3);
    snprintf(text, sizeof(text), "%.0f", st->avgSpeed);
    put(4);
    snprintf(text, sizeof(text), "%.1f", st->totalKm);
    put(5);
    FuelBlock f = MakeFuel(st, m_pRoute);
    snprintf(text, sizeof(text), "%d", (int)f.per100);
    put(6);
    // Cut to whole litres before the choice, so a fill below one litre counts as none. 40 filled
    // with -5 drained shows "40(-5)"; when only one is not zero it stands alone, and with neither
    // the cell shows 0.
    int R = (int)f.filled, D = (int)f.drained;
    if (!R && !D)
        lstrcpynA(text, "0", sizeof(text));
    else if (R && D)
        snprintf(text, sizeof(text), "%d(%d)", R, D);
    else
        snprintf(text, sizeof(text), "%d", R ? R : D);
    put(7);
    snprintf(text, sizeof(text), "%d", (int)f.used);
    put(8);
    TimeFun tf;
    tf.zone = st->timeZone;
    if (st->route)
        tf.SetYearWindow(st->route->currentYear);
    text[0] = 0;
    // Engine time is the whole route less the stops with the ignition off: 10 hours with 3 of them
    // off gives 07:00:00. An end before the start leaves the cell empty, and a difference below
    // zero prints as zero through SecondsToText.
    if (tf.CompareTime(st->endRecord.end, st->startRecord.start) >= 0)
        SecondsToText((long long)tf.DiffSeconds(st->startRecord.start, st->endRecord.end) - offStand,
                      text, sizeof(text));
    put(9);
    snprintf(text, sizeof(text), "%d", (int)f.start);
    put(10);
    snprintf(text, sizeof(text), "%d", (int)f.end);
    put(11);
    snprintf(text, sizeof(text), "%d", R);
    put(12);
    // Turns the sign round, so a drain held as -5 shows as 5 in its own column.
    snprintf(text, sizeof(text), "%d", -D);
    put(13);
    long long stood = DurationSeconds(st->standTime);
    snprintf(text, sizeof(text), "%02d:%02d:%02d", (int)(stood / 3600), (int)(stood / 60 % 60), (int)(stood % 60));
    put(14);
    long long T = DurationSeconds(st->inputs.onTime[0]);
    // Use per running hour of input 0: 30 litres in 7200 seconds gives 15. One hour or less gives
    // 0, which also keeps a zero time out of the division.
    snprintf(text, sizeof(text), "%d", T > 3600 ? (int)(f.used / T * 3600) : 0);
    put(15);
    const StatDuration& on1 = st->inputs.onTime[0];
    snprintf(text, sizeof(text), "%02d:%02d:%02d", on1.wHour, on1.wMinute, on1.wSecond);
    put(16);
    // The route carries no working-time or server figures of its own: the speed maximum comes
    // from the speed series, the rest shows as unknown.
    float maxSpeed = 0;
    const GrafSeries& sp = st->m_WndDr.Valu[1];
    // The null test on the series stands in the loop condition, so a route without speed values
    // leaves the maximum at 0.
    for (DWORD i = 0; sp.valu && i < st->m_WndDr.count; ++i)
        if (sp.valu[i] > maxSpeed)
            maxSpeed = sp.valu[i];
    snprintf(text, sizeof(text), "%d", (int)maxSpeed);
    put(17);
    snprintf(text, sizeof(text), "%.1f/%.1f", st->totalKm, 0.0);
    put(18);
    snprintf(text, sizeof(text), "%.1f", 0.0);
    put(19);
    for (int col = 20; col <= 25; ++col) {
        HmsOf(text, sizeof(text), -1);
        put(col);
    }
    snprintf(text, sizeof(text), "%.1f", 0.0);
    put(26);
    put(27);
}

// ---------------------------------------------------------------------------------------------
// Commands.

int DlgInfMarsh::SaveStop()
{
    if (!m_pStat)
        return -1;
    char caption[64];
    Str(142, "Внимание", caption, sizeof(caption));
    Stoianka* s = m_nSelRow >= 0 ? (Stoianka*)m_Stops.GetItemParam(m_nSelRow) : 0;
    if (!s) {
        char text[128];
        MessageBoxA(m_hWnd, Str(1314, "Выберите стоянку", text, sizeof(text)), caption, MB_OK);
        return -1;
    }
    TimeFun tf;
    tf.zone = m_pStat->timeZone;
    if (m_pStat->route)
        tf.SetYearWindow(m_pStat->route->currentYear);
    char start[64], end[64], dur[64], name[300], place[256], now[32];
    ReportTime(start, sizeof(start), tf, s->start);
    ReportTime(end, sizeof(end), tf, s->end);
    m_pStat->StoiankaDuration(dur, s, sizeof(dur));
    char* colon = strrchr(dur, ':');
    if (colon)
        *colon = 0;
    // The distance follows the list's direction, measured to the end when m_bReversed is set and
    // from the start otherwise.
    float km = m_bReversed ? s->kmToEnd : s->kmFromStart;
    char raw[300];
    size_t n = 0;
    for (size_t i = 0; m_pStat->title[i] && i < sizeof(m_pStat->title) && n + 1 < sizeof(raw); ++i) {
        char c = m_pStat->title[i];
        if (c == '\r' || c == '\n' || c == ' ')
            continue;
        raw[n++] = c;
    }
    raw[n] = 0;
    // The name is the part of the title behind its first underscore: "AB_123" gives "123". A title
    // without one is used whole.
    const char* us = strchr(raw, '_');
    ReportField(name, sizeof(name), us ? us + 1 : raw);
    char rawPlace[256];
    StatCopyText(rawPlace, sizeof(rawPlace), s->place, sizeof(s->place));
    ReportField(place, sizeof(place), rawPlace);
    GetTimeFormatA(LOCALE_SYSTEM_DEFAULT, 0, 0, "HH:mm", now, sizeof(now));
    char line[1200], probe[1200];
    snprintf(line, sizeof(line), "%s; %s; %s; %s; %s; %s; %s; %s; %0.1f км; %s;\r\n", "", now, name,
             "", "", start, end, dur, km, place);
    // The probe is the line without its first two fields. The second is the time of saving, which
    // would make the same stop look new on each try. From the name on, the two formats must match
    // character for character, or the search for a stop already saved finds nothing.
    snprintf(probe, sizeof(probe), "%s; %s; %s; %s; %s; %s; %0.1f км; %s;\r\n", name, "", "", start,
             end, dur, km, place);
    char path[MAX_PATH];
    char* old = 0;
    DWORD size = 0;
    // The path is made before the file is read, and the first failure decides the code. In both
    // failing cases old is still null, so the early return has nothing to free.
    int failed = !StopReportPath(path) ? STOPREPORT_FOLDER
                 : !ReadStopReport(path, &old, &size) ? STOPREPORT_READ : 0;
    if (failed) {
        MessageBoxA(m_hWnd, "Стоянка не сохранена: файл отчёта недоступен", caption, MB_OK | MB_ICONERROR);
        return failed;
    }
    int answer;
    if (strstr(old, probe)) {
        char text[200];
        answer = MessageBoxA(m_hWnd,
                             Str(1313, "Такая стоянка уже существует!\n\rДобавить её ещё раз?", text, sizeof(text)),
                             caption, MB_YESNO | MB_ICONERROR);
    } else {
        char text[1300];
        snprintf(text, sizeof(text), "%s\r\nСохранить?", line);
        answer = MessageBoxA(m_hWnd, text, caption, MB_YESNO | MB_ICONWARNING);
    }
    // Stays -1 when the operator says no, which keeps it apart from 0 for written and the positive
    // error codes tested below.
    int result = -1;
    if (answer == IDYES)
        result = WriteStopReport(path, old, size, line);
    delete[] old;
    if (result > 0) {
        char text[MAX_PATH + 64];
        snprintf(text, sizeof(text), "Стоянка не сохранена: файл %s не записан", path);
        MessageBoxA(m_hWnd, text, caption, MB_OK | MB_ICONERROR);
    }
    return result;
}

// Runs in stages that each end with their own result: output folder and name, template path,
// library, then the call. The job's stops and figures were already prepared by FillStoianki; only
// the file, zone, flag and graph window are added here.
int DlgInfMarsh::ExportToExcel()
{
    if (!m_pStat || !m_pRoute)
        return EXCELEXPORT_NOSTAT;
    char label[64];
    RouteLabel(label, sizeof(label), m_pRoute);
    // The reports folder of the reports plug-in, else "Reports" of the program folder.
    char folder[MAX_PATH] = "";
    BYTE openFlag = 0;
    if (m_pStat->callback) {
        PluginMsg msg;
        memset(&msg, 0, sizeof(msg));
        msg.msg = PM_GETREPORTDIR;
        msg.data = (UINT_PTR)folder;
        msg.len = MAX_PATH;
        m_pStat->callback(msg, 0);
        // The callback writes straight into folder, so the last byte is forced to zero in case it
        // fills the whole buffer. If it leaves the folder empty, the program's own reports folder
        // is used below.
        folder[MAX_PATH - 1] = 0;
        memset(&msg, 0, sizeof(msg));
        msg.msg = PM_GETREPORTFLAG;
        openFlag = m_pStat->callback(msg, 0) ? 1 : 0;
    }
    if (!folder[0]) {
        char reports[64], tail[80];
        snprintf(tail, sizeof(tail), "\\%s", Str(5400, "Reports", reports, sizeof(reports)));
        if (!RouteProgramPath(folder, tail))
            return EXCELEXPORT_PATH;
        CreateDirectoryA(folder, 0);
    }
    TimeFun tf;
    if (m_pStat->route)
        tf.SetYearWindow(m_pStat->route->currentYear);
    SYSTEMTIME t = tf.UnpackToSystemTime(m_pStat->startRecord.start);
    char out[MAX_PATH];
    // The name starts with the route's first day as day, month and two-digit year: 14 July 2009
    // gives 140709_ and the label. Exports with the same day and label in one folder share a name.
    int n = snprintf(out, sizeof(out), "%s\\%02d%02d%02d_%s.xls", folder, t.wDay, t.wMonth,
                     (t.wYear - 2000) % 100, label);
    if (n < 0 || n >= MAX_PATH)
        return EXCELEXPORT_PATH;
    char models[MAX_PATH], templ[MAX_PATH] = "";
    char name[64], tail[80];
    snprintf(tail, sizeof(tail), "\\sys\\Plugins\\%s", Str(359, "models.txt", name, sizeof(name)));
    if (!RouteProgramPath(models, tail))
        return EXCELEXPORT_PATH;
    FILE* f = fopen(models, "rb");
    if (f) {
        // The first line of the models file is the path of the template. The file is opened in
        // binary mode, so both the CR and the LF have to be stripped, or they would become part of
        // the path.
        if (!fgets(templ, sizeof(templ), f))
            templ[0] = 0;
        fclose(f);
        size_t len = strlen(templ);
        while (len && (templ[len - 1] == '\r' || templ[len - 1] == '\n'))
            templ[--len] = 0;
    }
    if (!templ[0]) {
        if (!RouteProgramPath(templ, "\\sys\\Plugins\\models\\sample.xls"))
            return EXCELEXPORT_PATH;
        // Only a missing models file is written, with the default template path for next time. One
        // that exists with an empty first line is left as it is.
        if (!f) {
            FILE* w = fopen(models, "wb");
            if (w) {
                fputs(templ, w);
                fclose(w);
            }
        }
    }
    char lib[MAX_PATH];
    if (!RouteProgramPath(lib, "\\sys\\plugins\\gridout.dll"))
        return EXCELEXPORT_PATH;
    // This flag makes Windows look for the library's own dependencies in the library's folder
    // instead of the program's. It needs the full path that RouteProgramPath has built.
    HMODULE dll = LoadLibraryExA(lib, 0, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dll)
        return EXCELEXPORT_NOLIBRARY;
    PFN_ExShablon exShablon = (PFN_ExShablon)(void*)GetProcAddress(dll, "ExShablon");
    if (!exShablon) {
        FreeLibrary(dll);
        return EXCELEXPORT_NOFUNCTION;
    }
    lstrcpynA(m_ExportInExel.outFile, out, MAX_PATH);
    m_ExportInExel.zone = m_Zone;
    m_ExportInExel.openInExcel = openFlag;
    WndGrafDatch graph;
    RECT rc = {0, 0, 100, 100};
    HWND gw = 0;
    // A child graph window without WS_VISIBLE, given the route so that ExShablon has a graph to
    // work with. If it can't be made, the export still runs with a null graph.
    if (graph.Create(m_hModule, m_hWnd, WS_CHILD, rc, (UINT)-99, 0)) {
        graph.SetMarshrut(0, m_pRoute, 0, 0, 0, 0);
        gw = graph.m_hWnd;
    }
    m_ExportInExel.graph = gw;
    int done = exShablon(templ, &m_ExportInExel);
    FreeLibrary(dll);
    if (gw)
        DestroyWindow(gw);
    // The window is gone by now and the job lives on in the dialog, so the handle is cleared
    // before the next use.
    m_ExportInExel.graph = 0;
    return done ? EXCELEXPORT_DONE : EXCELEXPORT_FAILED;
}

void DlgInfMarsh::Print()
{
    if (!m_pStat || !m_pRoute)
        return;
    Printer printer;
    printer.m_fScale = m_pSettings ? m_pSettings->kfontpr : 2.0f;
    if (!printer.PrintDlg(m_hWnd))
        return;
    char object[64] = "", label[64], title[256], head[64];
    ObjectName(object, sizeof(object), m_pRoute);
    RouteLabel(label, sizeof(label), m_pRoute);
    snprintf(title, sizeof(title), "%s: %s (%s)", "Имя пользователя", object, label);
    int copies = printer.m_Hdc.m_nCopies > 0 ? printer.m_Hdc.m_nCopies : 1;
    if (!printer.m_Hdc.StartDoc())
        return;
    // One position is handed on through the title and all lists, so each list gets it where the
    // former call left it, plus a gap of 5. All copies go into one print document.
    int pos[2] = {200, 0};
    printer.PrintTitle(Str(208, "Отчет", head, sizeof(head)), title, pos, &printer.m_Hdc);
    for (int c = 0; c < copies; ++c)
        for (HWND l : {m_Summary.m_hWnd, m_Stops.m_hWnd, m_Sensors.m_hWnd}) {
            pos[1] += 5;
            printer.PrintList(l, pos, &printer.m_Hdc);
        }
    printer.m_Hdc.EndDoc();
}

// ---------------------------------------------------------------------------------------------
// The document window.

CWInfoMarsrut::CWInfoMarsrut() : m_pSettings(0), m_pRoute(0)
{
    memset(&m_Zone, 0, sizeof(m_Zone));
    lstrcpynA(m_szText, kTitle, sizeof(m_szText));
}

CWInfoMarsrut::~CWInfoMarsrut() {}

int CWInfoMarsrut::OnCreate(CREATESTRUCTA* cs)
{
    HINSTANCE inst = cs ? cs->hInstance : m_hInst;
    char t[64];
    SetWindowTextA(m_hWnd, Str(6010, kTitle, t, sizeof(t)));
    // Returning -1 from the creation message makes Windows destroy the window again, so a document
    // window without its dialog never appears.
    if (!m_Dlg.Create(inst, m_hWnd))
        return -1;
    m_Dlg.ShowOverParent();
    return WndChild::OnCreate(cs);
}

void CWInfoMarsrut::OnSize(int type, SIZE size)
{
    m_Dlg.FollowParent(size);
    WndChild::OnSize(type, size);
}

// List isn't a const method, hence the cast; nothing is changed by the lookup. The handle is null
// until the dialog has made its lists.
HWND CWInfoMarsrut::GetList() const { return const_cast<DlgInfMarsh&>(m_Dlg).List(INFOMAR_LIST_STOPS)->m_hWnd; }

void CWInfoMarsrut::SetCaption()
{
    char base[64], text[600];
    Str(6010, kTitle, base, sizeof(base));
    if (!m_pRoute || !m_Dlg.m_pStat) {
        SetWindowTextA(m_hWnd, base);
        return;
    }
    char object[64];
    ObjectName(object, sizeof(object), m_pRoute);
    // The device's name is preferred. Without one, the route's caption and its start and end times
    // tell apart windows that would otherwise have the same title.
    if (object[0]) {
        snprintf(text, sizeof(text), "%s '%s'", base, object);
    } else {
        char a[64], b[64];
        m_Dlg.m_pStat->TimeText(a, m_Dlg.m_pStat->startRecord.start, 0);
        m_Dlg.m_pStat->TimeText(b, m_Dlg.m_pStat->endRecord.end, 0);
        snprintf(text, sizeof(text), "%s %s %s %s", base, m_pRoute->caption, a, b);
    }
    SetWindowTextA(m_hWnd, text);
}

int CWInfoMarsrut::SetMarshrut(AdvMarshrut* route, StatWndSettings* settings, TIME_ZONE_INFORMATION zone)
{
    if (!route || !route->m_Stat)
        return 0;
    m_pRoute = route;
    m_pSettings = settings;
    m_Zone = zone;
    // The dialog gets the statistics before SetCaption runs, because SetCaption reads them from
    // the dialog and would otherwise show the bare title.
    m_Dlg.SetMarshrut(route->m_Stat, route, settings, zone);
    SetCaption();
    SendMessageToParents(m_hWnd, KWM_CHILDACTIVATE, (WPARAM)m_hWnd, 0);
    return 1;
}

void CWInfoMarsrut::ClearMarshrut(AdvMarshrut* route)
{
    // Acts only for the route shown here, so news about other routes leaves the window alone.
    if (!route || route != m_pRoute)
        return;
    // The route is dropped before SetCaption, which then sets the plain title. The dialog gets
    // null pointers too, so no command can reach statistics that are about to go.
    m_pRoute = 0;
    m_Dlg.SetMarshrut(0, 0, m_pSettings, m_Zone);
    SetCaption();
}

void CWInfoMarsrut::OnStatReady(AdvMarshrut* route) { ClearMarshrut(route); }

void CWInfoMarsrut::Refill()
{
    if (m_pRoute && m_pRoute->m_Stat)
        m_Dlg.SetMarshrut(m_pRoute->m_Stat, m_pRoute, m_pSettings, m_Zone);
}

// Compares addresses, not contents, so stop must point into the same statistics the list shows. A
// copy of a stop isn't found and gives -1.
int CWInfoMarsrut::FindStopRow(const Stoianka* stop)
{
    ListViewDlg* l = m_Dlg.List(INFOMAR_LIST_STOPS);
    if (!stop || !l->m_hWnd)
        return -1;
    int n = l->GetCountItems();
    for (int i = 0; i < n; ++i)
        if ((const Stoianka*)l->GetItemParam(i) == stop)
            return i;
    return -1;
}

void CWInfoMarsrut::SelectStoianka(const Stoianka* stop, AdvMarshrut* route)
{
    if (!route || route != m_pRoute || !m_Dlg.m_pStat)
        return;
    int row = FindStopRow(stop);
    if (row >= 0)
        m_Dlg.SelectRow(row);
}

// The value that comes with an activated route is the address of a stop, or 0. A 0 finds no row
// and leaves the selection unchanged.
void CWInfoMarsrut::UpdateMarshrut(AdvMarshrut* route, LPARAM value)
{
    SelectStoianka((const Stoianka*)value, route);
}

void CWInfoMarsrut::OnRouteDeleted(AdvMarshrut* route) { ClearMarshrut(route); }
void CWInfoMarsrut::OnRouteActivated(AdvMarshrut* route, LPARAM value) { UpdateMarshrut(route, value); }
void CWInfoMarsrut::OnRouteStatRenewed(AdvMarshrut* route) { ClearMarshrut(route); }

void CWInfoMarsrut::OnRouteStatReady(AdvMarshrut* route, StatWndSettings* settings, const TIME_ZONE_INFORMATION& zone)
{
    // Only the route still held is shown again. After ClearMarshrut m_pRoute is null, so the call
    // then does nothing.
    if (route && route == m_pRoute)
        SetMarshrut(route, settings, zone);
}

bool CWInfoMarsrut::HoldsRoute(const AdvMarshrut* route)
{
    // Compares the statistics, not the route pointers: once a route has got new statistics, the
    // window no longer counts as holding it. The test of m_Stat keeps two null pointers from
    // matching.
    return route && route->m_Stat && GetStat() == route->m_Stat;
}

void CWInfoMarsrut::OnGetShortText(char* buffer, int size)
{
    if (!m_pRoute) {
        WndChild::OnGetShortText(buffer, size);
        return;
    }
    char object[64], name[80];
    ObjectName(object, sizeof(object), m_pRoute);
    if (object[0])
        snprintf(name, sizeof(name), "'%s'", object);
    else
        RouteLabel(name, sizeof(name), m_pRoute);
    snprintf(buffer, size, "СО %s", name);
}
