// The route report template: the scan over a workbook's cells, the placeholder words "q_..."
// replaced by the values of one statistics record, the block of stop rows and the sensor graph
// picture.
#include "LExcel.h"

#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "PlugTable.h"
#include "ZorbHelpers.h"
#include "packedtime.h"
#include "records.h"

namespace {

// Indexes of the placeholder table that the fill treats apart.
enum : int {
    kStopBlock = 14, kStopNum = 48, kGraph = 104, kFirstFormula = 115,
};

void AddNine(std::vector<std::string>& t, const char* stem)
{
    for (int n = 1; n <= 9; ++n)
        t.push_back(stem + std::to_string(n));
}

// The placeholders in search order: the first one a cell text contains is the one replaced,
// so a name comes before the names it is part of.
std::vector<std::string> MakeTable()
{
    std::vector<std::string> t = {"q_nameserial", "q_name", "q_serial", "q_starttime", "q_finishtime", "q_race",
                                  "q_consumption", "q_stationon", "q_stationoff", "q_fuelstart", "q_fuelfinish",
                                  "q_username", "q_infuel", "q_outfuel", "q_st_", "q_st_starttime",
                                  "q_st_finishtime", "q_st_place", "q_st_time", "q_st_distance", "q_st_fuelstr"};
    AddNine(t, "q_st_twd");
    AddNine(t, "q_st_\xF1wd");  // the Cyrillic es
    AddNine(t, "q_ds_name_");
    t.push_back("q_st_num");
    t.push_back("q_st_count");
    for (const char* stem : {"q_ds_counton_", "q_ds_countst_", "q_ds_timest_", "q_ds_time_", "q_ds_timego_",
                             "q_ds_race_"})
        AddNine(t, stem);
    for (const char* name : {"q_gr_sensor", "q_speed", "q_cons100", "q_timego", "q_startplace", "q_finishplace",
                             "q_fuelinhour", "q_st_baseobj", "q_st_nameserial", "q_st_name", "q_st_serial",
                             "q_f_starttime", "q_f_finishtime", "q_st_f_starttime", "q_st_f_finishtime"})
        t.push_back(name);
    return t;
}

const std::vector<std::string>& Table()
{
    static const std::vector<std::string> table = MakeTable();
    return table;
}

bool IsStopField(int i)
{
    return (i > kStopBlock && i < 39) || i == 49 || (i >= 111 && i <= 114) || i == 117 || i == 118;
}

std::string Fmt(const char* format, ...)
{
    char buf[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// A text field of the record: at most its size, terminated or not.
std::string Field(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}
#define FIELD(rec, member) Field((rec)->member, sizeof((rec)->member))

long long Seconds(const SYSTEMTIME& d)
{
    return (long long)d.wDay * 86400 + d.wHour * 3600 + d.wMinute * 60 + d.wSecond;
}

std::string Clock(long long s)
{
    if (s < 0)
        s = 0;
    return Fmt("%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

std::string DateFormula(const SYSTEMTIME& t)
{
    return Fmt("=ДАТА(%04d;%02d;%02d)+ВРЕМЯ(%02d;%02d;%02d)", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
               t.wSecond);
}

// The per-sensor figures over the record's stops: member n (0 to 8) of the families 50 to 94.
struct StopSums {
    long long counts = 0, stopsOn = 0, onSeconds = 0;
};

StopSums SumStops(const ExportInExel* rec, int n)
{
    StopSums s;
    if (n >= 8)
        return s;
    for (UINT32 k = 0; k < rec->stopCount; ++k) {
        const Stoianka& st = rec->St[k];
        s.counts += st.inputCount[n];
        if (st.inputCount[n]) {
            ++s.stopsOn;
            s.onSeconds += Seconds(st.inputOn[n]);
        }
    }
    return s;
}

// The time helper in the record's zone; the clock's year window is taken once.
TimeFun RecordTime(const ExportInExel* rec)
{
    static const TimeFun clock;
    TimeFun tf = clock;
    tf.zone = rec->zone;
    return tf;
}

// The value of a stop field at stop k (1-based, within the array).
std::string StopValue(int i, const ExportInExel* rec, const Stoianka& st)
{
    TimeFun tf = RecordTime(rec);
    char t[TIMETEXT_SIZE];
    switch (i) {
    case 15: case 117: tf.TimeToTextMon(t, st.start, TRUE); break;
    case 16: case 118: tf.TimeToTextMon(t, st.end, TRUE); break;
    case 17: return FIELD(&st, place);
    case 18: {
        int y, mo, d, h, mi, s;
        if (!tf.DiffTime(st.start, st.end, &y, &mo, &d, &h, &mi, &s))
            return "";
        return (d ? Fmt("%d д ", d) : std::string()) + Fmt("%02d:%02d:%02d", h, mi, s);
    }
    case 19: return Fmt("%0.1f", st.kmFromStart);
    case 20: return FIELD(&st, fuelText);
    case 49: return Fmt("%u", rec->stopCount);
    case 111: return FIELD(&st, basePoint);
    case 112: return FIELD(rec, nameSerial);
    case 113: return FIELD(rec, name);
    case 114: return Fmt("%u", rec->serial);
    default:
        if (i >= 21 && i <= 28) {
            const SYSTEMTIME& on = st.inputOn[i - 21];
            return Fmt("%d:%02d:%02d", on.wHour, on.wMinute, on.wSecond);
        }
        if (i >= 30 && i <= 37)
            return Fmt("%u", st.inputCount[i - 30]);
        return "";  // the ninth sensor has no figures at stops
    }
    if (i == 117 || i == 118)
        return DateFormula(TimeFun::ParseDate(t, 1));
    return t;
}

// The value of a family member n (0 to 8) of the families from index 39 on.
std::string FamilyValue(int family, int n, const ExportInExel* rec)
{
    const OndrelDev* dev = (const OndrelDev*)rec->device;
    bool stops = rec->St != 0;
    StopSums s = SumStops(rec, n);
    long long total = n < 8 ? Seconds(rec->inputs.onTime[n]) : 0;
    switch (family) {
    case 39: return n < 8 ? Field(dev->inputs[n], sizeof dev->inputs[n]) : "";
    case 50: return stops ? Fmt("%lld", s.counts) : "";
    case 59: return stops ? Fmt("%lld", s.stopsOn) : "";
    case 68: return stops ? Clock(s.onSeconds) : "";
    case 77: return Clock(total);
    case 86: return stops ? Clock(total - s.onSeconds) : "";
    case 95: return stops ? Fmt("%0.1f", n < 8 ? rec->inputs.km[n] : 0.0f) : "";
    }
    return "";
}

std::string RecordValue(int i, const ExportInExel* rec)
{
    switch (i) {
    case 0: return FIELD(rec, nameSerial);
    case 1: return FIELD(rec, name);
    case 2: return Fmt("%u", rec->serial);
    case 3: return FIELD(rec, startTime);
    case 4: return FIELD(rec, finishTime);
    case 5: return Fmt("%.1f", rec->race);
    case 6: return Fmt("%d", rec->consumption);
    case 7: return FIELD(rec, stationOn);
    case 8: return FIELD(rec, stationOff);
    case 9: return Fmt("%d", rec->fuelStart);
    case 10: return Fmt("%d", rec->fuelFinish);
    case 11: return FIELD(rec, userName);
    case 12: return Fmt("%d", rec->inFuel);
    case 13: return Fmt("%d", rec->outFuel);
    case 105: return FIELD(rec, speed);
    case 106: return Fmt("%d", rec->cons100);
    case 107: return FIELD(rec, timeGo);
    case 108: return FIELD(rec, startPlace);
    case 109: return FIELD(rec, finishPlace);
    case 110: return Fmt("%0.1f", rec->fuelInHour);
    case 115: return DateFormula(TimeFun::ParseDate(FIELD(rec, startTime).c_str(), 1));
    case 116: return DateFormula(TimeFun::ParseDate(FIELD(rec, finishTime).c_str(), 1));
    }
    if (i >= 39 && i <= 103) {
        int family = i < 48 ? 39 : 50 + (i - 50) / 9 * 9;
        return FamilyValue(family, i < 48 ? i - 39 : (i - 50) % 9, rec);
    }
    return "";
}

// The value of placeholder i for the record at its stop cursor.
std::string PlaceholderValue(int i, const ExportInExel* rec)
{
    bool inBlock = rec->stopCursor >= 1 && rec->stopCursor <= rec->stopCount && rec->St;
    bool keep = (rec->options & 1) != 0;
    if (i == kStopNum && rec->stopCursor == 0)
        return "0";
    if (i == kStopNum || IsStopField(i)) {
        if (!inBlock)
            return keep ? Table()[i] : "";
        if (i == kStopNum)
            return Fmt("%u", rec->stopCursor);
        return StopValue(i, rec, rec->St[rec->stopCursor - 1]);
    }
    return RecordValue(i, rec);
}

void SetProgressRange(HWND bar, long top)
{
    if (bar)
        SendMessageA(bar, PBM_SETRANGE32, 0, top > 0 ? top : 1);
}

void SetProgress(HWND bar, long pos)
{
    if (bar)
        SendMessageA(bar, PBM_SETPOS, pos, 0);
}

}  // namespace

namespace {

// The placeholders by the letter after their "q_", each list in table order.
struct ByLetter {
    std::vector<int> names[256];
    ByLetter()
    {
        const std::vector<std::string>& t = Table();
        for (int i = 0; i < (int)t.size(); ++i)
            names[(unsigned char)t[i][2]].push_back(i);
    }
};

// The first placeholder in table order that stands in the text at `at`, where "q_" is; -1 none.
int PlaceholderAt(const std::string& text, size_t at, bool passStopBlock)
{
    static const ByLetter index;
    const char* here = text.data() + at;
    size_t rest = text.size() - at;
    if (rest < 3)
        return -1;
    const std::vector<std::string>& t = Table();
    for (int i : index.names[(unsigned char)here[2]]) {
        if (i == kStopBlock && passStopBlock)
            continue;
        const std::string& name = t[i];
        size_t n = name.size();
        if (n <= rest && here[n - 1] == name[n - 1] && memcmp(here + 3, name.data() + 3, n - 3) == 0)
            return i;
    }
    return -1;
}

}  // namespace

int FindPlaceholder(const std::string& lowerText, bool exact, bool passStopBlock)
{
    if (exact) {
        const std::vector<std::string>& t = Table();
        for (int i = 0; i < (int)t.size(); ++i)
            if (!(i == kStopBlock && passStopBlock) && lowerText == t[i])
                return i;
        return -1;
    }
    // Every placeholder begins with "q_", so a text holds one only where "q_" stands: the
    // first in table order of those found at any such place.
    int first = -1;
    for (size_t at = lowerText.find("q_"); at != std::string::npos; at = lowerText.find("q_", at + 1)) {
        int i = PlaceholderAt(lowerText, at, passStopBlock);
        if (i >= 0 && (first < 0 || i < first))
            first = i;
    }
    return first;
}

int PlaceholderCount()
{
    return (int)Table().size();
}

const char* PlaceholderName(int index)
{
    return index >= 0 && index < PlaceholderCount() ? Table()[index].c_str() : 0;
}

void WriteFormulaOrLocal(const DispDriver& cell, const std::string& text)
{
    DispArg value(text.c_str());
    if (!cell.TryPut(xl::Formula, value))
        cell.TryPut(xl::FormulaLocal, value);
}

bool LExcel::FillCell(DispDriver& cell, DispDriver& sheet, ExportInExel* rec)
{
    bool any = false;
    for (int call = 0; call < 11 && FillPlaceholder(cell, sheet, rec, 0) == 1; ++call) {
        any = true;
        if (!m_changed)
            break;  // no placeholder left: a further call would find none either
    }
    return any;
}

int LExcel::FillTemplate(const char* file, ExportInExel* rec)
{
    DispDriver sheet = OpenFirstSheet(file);
    if (sheet.Empty())
        return 0;
    m_stopBlockRan = false;
    m_stopRows[0] = m_stopRows[1] = -1;
    long first = (long)rec->rowCursor, end = first + 50, visits = 0;
    SetProgressRange(progress, (end - (long)rec->rowCursor) * 20);
    for (long r = first; r < end; ++r) {
        if (r > m_stopRows[0] && r <= m_stopRows[1]) {
            // rows the stop block has just filled: nothing is left in them to replace, and the
            // scan goes on below them as if it had read them
            r = m_stopRows[1];
            end = r + 20 > end ? r + 20 : end;
            if ((long)rec->rowCursor < r)
                rec->rowCursor = (UINT32)r;
            continue;
        }
        for (int col = 0; col < 20; ++col) {
            std::string address;
            DispDriver cell = CellAt(sheet, col, (int)r + 1, &address);
            ++visits;
            if (!cell.Empty() && FillCell(cell, sheet, rec)) {
                end = r + 20;
                SetProgressRange(progress, (end - (long)rec->rowCursor) * 20);
                if ((long)rec->rowCursor < r)
                    rec->rowCursor = (UINT32)r;
            }
            SetProgress(progress, visits);
        }
    }
    return 1;
}

int LExcel::FillPlaceholder(DispDriver& cell, DispDriver& sheet, ExportInExel* rec, int exact)
{
    m_changed = false;
    std::string text = cell.Text(xl::Formula);
    if (text.empty())
        return 0;
    std::string lower = LowerText(text);
    int i = FindPlaceholder(lower, exact != 0, rec->stopCursor != 0 || m_stopBlockRan);
    if (i < 0)
        return 1;
    if (i == kStopBlock) {
        m_stopBlockRan = m_changed = true;
        return StopBlock(cell, sheet, rec);
    }
    const std::string& name = Table()[i];
    size_t at = text.find(name);
    if (at == std::string::npos) {
        text = lower;
        at = text.find(name);
    }
    if (i == kGraph) {
        m_changed = true;
        return GraphPicture(cell, sheet, rec, text, at);
    }
    std::string value = PlaceholderValue(i, rec);
    // Only the date placeholders write formulas: a value that the spreadsheet would take for
    // one (a name or an address beginning with "=") goes in as a text.
    if (at == 0 && i < kFirstFormula)
        value = ListCellText(value.c_str());
    text.replace(at, name.size(), value);
    // changed (the name's place holds another text), and something left that may be a placeholder
    m_changed = value != name && LowerText(text).find("q_") != std::string::npos;
    WriteFormulaOrLocal(cell, text);
    return 1;
}

namespace {

DispDriver WholeRow(const DispDriver& sheet, long row)
{
    std::string a = "A" + std::to_string(row), b = "IV" + std::to_string(row);
    return sheet.Object(xl::Range, {DispArg(a.c_str()), DispArg(b.c_str())});
}

}  // namespace

// The block of stop rows, started by the first stop placeholder of a record: the template row
// is copied once per stop (and kept below an empty row when more objects follow), the row
// above it goes, and every copy is filled with its stop.
int LExcel::StopBlock(DispDriver& cell, DispDriver& sheet, ExportInExel* rec)
{
    rec->stopCursor = 1;
    try {
        long R = cell.Integer(xl::Row), C = cell.Integer(xl::Column);
        double height = cell.Number(xl::RowHeight);
        bool keep = (rec->options & 1) != 0;
        long extra = keep ? 2 : 0, n = (long)rec->stopCount;
        // The copies of the template row in one insert and one fill: the same rows as one
        // insert and fill per copy, without moving the rows below once per stop.
        long copies = n ? n + extra - 1 : 0;
        if (copies > 0) {
            std::string a = "A" + std::to_string(R), b = "IV" + std::to_string(R + copies - 1);
            sheet.Object(xl::Range, {DispArg(a.c_str()), DispArg(b.c_str())}).Call(xl::Insert, {DispArg((int)xl::ShiftDown)});
            CellRange(sheet, C - 1, R, C - 1 + 23, R + copies).Call(xl::FillUp);
        }
        if (n && keep)
            WholeRow(sheet, R + n + extra - 2).Call(xl::Clear);
        if (R > 1)
            WholeRow(sheet, R - 1).Call(xl::Delete, {DispArg((int)xl::ShiftUp)});
        long visited = 0;
        for (long k = 1; k <= n && rec->St; ++k, ++rec->stopCursor) {
            long row = R - 2 + k;
            CellRange(sheet, C - 1, row, C - 1, row).Put(xl::RowHeight, DispArg(height));  // the row's height
            for (int col = 0; col < 20; ++col) {
                DispDriver c = CellRange(sheet, C - 1 + col, row, C - 1 + col, row);
                ++visited;
                if (FillCell(c, sheet, rec)) {
                    SetProgressRange(progress, (row + 20 - (long)rec->rowCursor) * 20);
                    if ((long)rec->rowCursor < row - 1)
                        rec->rowCursor = (UINT32)(row - 1);
                    SetProgress(progress, visited);
                }
            }
        }
        if (n && rec->St)
            m_stopRows[0] = R - 1, m_stopRows[1] = R + n - 3;  // counted from 0
        if (n && !keep)
            rec->stopCursor = 0;
    } catch (const DispError& e) {
        plugkit::LogFault("gridout", "the stop block", -1, e.what());
    }
    return 1;
}

namespace {

// Points of the cell's merge area (or the cell) as pixels of the picture, less a margin.
int PixelsOf(double points, double inch)
{
    return inch > 0 ? (int)(points / inch * 1440 / 15) - 4 : 0;
}

void SizeFromCell(const DispDriver& app, DispDriver& cell, int* w, int* h)
{
    DispDriver area;
    try {
        area = cell.Object(xl::MergeArea);
    } catch (const DispError&) {
        return;
    }
    double inch = app.Number(xl::InchesToPoints, {DispArg(1)});
    double width = area.Number(xl::Width), cw = cell.Number(xl::ColumnWidth);
    double height = area.Number(xl::Height), ch = cell.Number(xl::Height);
    *w = PixelsOf(width > cw ? width : cw, inch);
    *h = PixelsOf(height > ch ? height : ch, inch);
}

}  // namespace

// "q_gr_sensor W H": the record's graph window draws itself at W x H pixels (the cell's merge
// area when a side is below 10) and the picture goes onto the sheet at the cell, at its own
// size; the cell is emptied. Without a graph or a picture the placeholder and its numbers go.
int LExcel::GraphPicture(DispDriver& cell, DispDriver& sheet, ExportInExel* rec, std::string& text, size_t at)
{
    const size_t nameLen = strlen("q_gr_sensor");
    int w = 0, h = 0, used = 0;
    sscanf(text.c_str() + at + nameLen, " %d %d%n", &w, &h, &used);
    HWND graph = rec->graph;
    if (graph && (w & 1))
        SendMessageA(graph, WM_COMMAND, 264, 0);
    if (w < 10 || h < 10)
        SizeFromCell(m_app, cell, &w, &h);
    HBITMAP bmp = graph ? (HBITMAP)SendMessageA(graph, 1634, 0, MAKELPARAM(w, h)) : 0;
    if (graph)
        SendMessageA(graph, WM_COMMAND, 265, 0);
    if (!bmp) {
        text.erase(at, nameLen + used);
        WriteFormulaOrLocal(cell, text);
        return 1;
    }
    char file[MAX_PATH];
    if (!PictureFile(file, sizeof file, bmp)) {
        ExportBox(file, "err save");
        return 0;
    }
    try {
        double left = cell.Number(xl::Left) + 2, top = cell.Number(xl::Top) + 2;
        PlacePicture(sheet, file, left, top, false);
    } catch (const DispError& e) {
        DeleteFileA(file);
        plugkit::LogFault("gridout", "the graph picture", -1, e.what());
        return 0;
    }
    DeleteFileA(file);
    cell.Put(xl::Formula, DispArg(""));
    return 0;
}
