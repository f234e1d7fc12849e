/*
 * Builds the report window from a route's finished statistics and sends the same figures out to a
 * spreadsheet. OnInit prepares the export record, fills the general figures, the stops and the
 * sensors, adds the graph and stacks the four in a splitter; SetParam has to be called before
 * that. There are two exports: SaveExcel loads gridout.dll and lets a timer watch it, while
 * BuildFromTemplate sends the prepared record to another plug-in. A non-null m_gridout marks a
 * running export and blocks a second one, the template report and closing by Cancel.
 */
#include "DlgOtchet.h"

#include <commctrl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "HostCalls.h"
#include "ReportEnv.h"
#include "ReportText.h"
#include "ZorbHelpers.h"
#include "exportexel.h"
#include "infomar.h"
#include "sensorsums.h"
#include "splitshares.h"
#include "tallybookres.h"

namespace {

const char kPlaceSection[] = "dlgrevent";
const char kSplitSection[] = "Sp1";
const int kGraphId = 2006;

// A column descriptor of a list: its number and header.
void Column(KStList& c, int number, const char* text)
{
    memset(&c, 0, sizeof c);
    c.number = number;
    c.column = -1;
    CopyText(c.text, sizeof c.text, text);
}

const OndrelDev* DeviceOf(AdvMarshrut* route)
{
    return route ? route->GetOndrelDev() : 0;
}

// Fuel inputs (kind byte 2) enabled among the device's four inputs.
bool HasFuelInput(const OndrelDev* dev)
{
    if (!dev)
        return false;
    // The four kinds are read as the first four bytes of set444, and their enable bits are bits 8
    // to 11 of inputsOn. Input 1, for example, counts when kinds[1] is 2 and bit 9 (0x200) is set.
    const BYTE* kinds = (const BYTE*)&dev->set444;
    for (int k = 0; k < 4; ++k)
        if (kinds[k] == 2 && (dev->inputsOn & (1u << (8 + k))))
            return true;
    return false;
}

void InsertColumn(HWND list, int index, const char* text, int width)
{
    LVCOLUMNA c = {};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.pszText = (char*)text;
    c.cx = width;
    c.iSubItem = index;
    SendMessageA(list, LVM_INSERTCOLUMNA, (WPARAM)index, (LPARAM)&c);
}

void SetCell(HWND list, int row, int column, const char* text)
{
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = (char*)text;
    SendMessageA(list, LVM_SETITEMTEXTA, (WPARAM)row, (LPARAM)&item);
}

// An existing file of that name gives false. CreateDirectoryA makes just the last level, so the
// parent folder must exist.
bool EnsureFolder(const char* folder)
{
    DWORD a = GetFileAttributesA(folder);
    if (a != INVALID_FILE_ATTRIBUTES)
        return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return CreateDirectoryA(folder, 0) != 0;
}

}  // namespace

DlgOtchet::DlgOtchet() : m_General(0), m_gridout(0), m_buttonHeight(0)
{
    // With null statistics and route, the Make methods stop early or leave their tables empty.
    memset(&m_Param, 0, sizeof m_Param);
    memset(&m_ExportInExel, 0, sizeof m_ExportInExel);
    memset(m_stopCols, 0, sizeof m_stopCols);
    memset(m_sensorCols, 0, sizeof m_sensorCols);
}

// The window goes first, while the lists and the splitter that OnDestroy reads are still alive.
// OnDestroy also stops the export timer before the library is unloaded.
DlgOtchet::~DlgOtchet()
{
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    if (m_gridout)
        FreeLibrary(m_gridout);
    FreeExportStops(&m_ExportInExel);
}

void DlgOtchet::DeviceKeyText(char* out, size_t size) const
{
    const AdvMarshrut* r = m_Param.route;
    // Without a route the key is made from an empty name and the number 0.
    DeviceKey(out, size, r ? r->deviceName : "", r ? (unsigned long)r->deviceNumber : 0);
}

// Fills the record that BuildFromTemplate later sends. It reads the same sums[10] as MakeGeneral,
// so the window and the template report start from the same fuel figures.
void DlgOtchet::MakeRecord()
{
    // The stops of an earlier record are freed before the memset, which would wipe the pointers to
    // them.
    FreeExportStops(&m_ExportInExel);
    memset(&m_ExportInExel, 0, sizeof m_ExportInExel);
    Stat* st = m_Param.stat;
    if (!st)
        return;
    MakeExportInExel(st, &m_ExportInExel);
    const SeriesSums& s = st->sums[10];
    char text[64];
    st->TimeText(m_ExportInExel.startTime, st->startRecord.start, 0);
    st->TimeText(m_ExportInExel.finishTime, st->endRecord.end, 0);
    snprintf(text, sizeof text, "%.1f", st->totalKm);
    // Going through the text gives the record the same rounding as the window: 12.36 km becomes
    // 12.4. The fuel levels are rounded to whole numbers the same way, so 41.7 gives 42 where a
    // plain cast would give 41.
    m_ExportInExel.race = (float)atof(text);
    snprintf(text, sizeof text, "%.0f", s.first);
    m_ExportInExel.fuelStart = atoi(text);
    snprintf(text, sizeof text, "%.0f", s.consumption);
    m_ExportInExel.consumption = atoi(text);
    snprintf(text, sizeof text, "%.0f", s.last);
    m_ExportInExel.fuelFinish = atoi(text);
    // Fills and drains are cast and so lose their fraction: 41.7 becomes 41.
    m_ExportInExel.inFuel = (INT32)s.fills;
    m_ExportInExel.outFuel = (INT32)s.drains;
    // The figure per 100 is set here just for a device without an enabled fuel input; otherwise
    // the field keeps what MakeExportInExel left in it.
    if (!HasFuelInput(DeviceOf(m_Param.route)))
        m_ExportInExel.cons100 = (INT32)s.per100;
    // A byte copy of the record's size, so both input blocks must have the same layout.
    memcpy(&m_ExportInExel.inputs, &st->inputs, sizeof m_ExportInExel.inputs);
}

void DlgOtchet::AutoSizeTxt(int column, const char* text)
{
    HDC dc = GetDC(m_General);
    if (!dc)
        return;
    // The text is measured in the list's own font; measured in the DC's default font, the width
    // would not fit what is drawn.
    HGDIOBJ old = SelectObject(dc, (HGDIOBJ)SendMessageA(m_General, WM_GETFONT, 0, 0));
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, text, (int)strlen(text), &size);
    SelectObject(dc, old);
    ReleaseDC(m_General, dc);
    int width = (int)SendMessageA(m_General, LVM_GETCOLUMNWIDTH, (WPARAM)column, 0);
    // Columns grow and never shrink here. With a width of 100, a text of 95 pixels needs 107 and
    // widens the column, while one of 80 needs 92 and changes nothing.
    if (width < size.cx + 12)
        SendMessageA(m_General, LVM_SETCOLUMNWIDTH, (WPARAM)column, size.cx + 12);
}

void DlgOtchet::AddGeneralRow(int row, const char* name, const char* value)
{
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = (char*)name;
    int at = (int)SendMessageA(m_General, LVM_INSERTITEMA, 0, (LPARAM)&item);
    if (at < 0)
        return;
    // The cell is set at the row the list returned, which need not be the row asked for.
    SetCell(m_General, at, 1, value);
    AutoSizeTxt(0, name);
    AutoSizeTxt(1, value);
}

void DlgOtchet::MakeGeneral()
{
    Stat* st = m_Param.stat;
    AdvMarshrut* route = m_Param.route;
    char a[128], b[128], name[160], value[300];
    // The headers are added before the statistics are checked, so a report without data still
    // shows an empty table with its columns.
    InsertColumn(m_General, 0, ReportStr(IDS_NAME, "Название", a, sizeof a), 100);
    InsertColumn(m_General, 1, ReportStr(IDS_VALUE, "Значение", b, sizeof b), 100);
    if (!st)
        return;
    const SeriesSums& s = st->sums[10];
    KListView::FillScope fill(m_General);
    value[0] = 0;
    const OndrelDev* dev = DeviceOf(route);
    if (dev && dev->id && dev->username[0]) {
        StatCopyText(value, sizeof value, dev->username, sizeof dev->username);
        strcat(value, " ");
    }
    // The device key is written behind the user name and its space, or at the start when there is
    // no user name.
    size_t used = strlen(value);
    DeviceKeyText(value + used, sizeof value - used);
    AddGeneralRow(0, "Транспортное средство", value);
    st->TimeText(value, st->startRecord.start, 0);
    AddGeneralRow(1, "Начальное время", value);
    st->TimeText(value, st->endRecord.end, 0);
    AddGeneralRow(2, "Конечное время", value);
    snprintf(value, sizeof value, "%.1f", st->totalKm);
    AddGeneralRow(3, "Общий пробег (км)", value);
    SpanText(value, sizeof value, s.onAtStops);
    AddGeneralRow(4, "Cтоянка с вкл. зажиганием (ч:м)", value);
    SpanText(value, sizeof value, s.offAtStops);
    AddGeneralRow(5, "Cтоянка с выкл. зажиганием (ч:м)", value);
    char litres[32];
    ReportStr(IDS_LITRES, "(л)", litres, sizeof litres);
    snprintf(name, sizeof name, "%s %s", ReportStr(IDS_FUELSTART, "Топливо в начале", a, sizeof a), litres);
    snprintf(value, sizeof value, "%.0f", s.first);
    AddGeneralRow(6, name, value);
    RefuelText(value, sizeof value, s.fills, s.drains);
    AddGeneralRow(7, "Заправка (л.)", value);
    ReportStr(IDS_FUELUSED, "Расход топлива:", a, sizeof a);
    // The resource text may end in a colon, which is cut so that the unit can follow: "Расход
    // топлива:" becomes "Расход топлива (л)".
    size_t n = strlen(a);
    if (n && a[n - 1] == ':')
        a[n - 1] = 0;
    snprintf(name, sizeof name, "%s %s", a, litres);
    snprintf(value, sizeof value, "%.0f", s.consumption);
    AddGeneralRow(8, name, value);
    snprintf(name, sizeof name, "%s %s", ReportStr(IDS_FUELEND, "Топливо в конце", a, sizeof a), litres);
    snprintf(value, sizeof value, "%.0f", s.last);
    AddGeneralRow(9, name, value);
}

// Stop columns have fixed numbers: 0 to 5 the stop itself, 6 to 13 the working time of the eight
// sensors, 14 to 21 their switch counts and 22 the base point. MakeListStoianok finds the sensor
// columns by the same numbers, so the two must change together.
void DlgOtchet::MakeColumns()
{
    static const struct { unsigned id; const char* text; } stopHead[6] = {
        {IDS_STOPSTART, "Нач.время"}, {IDS_STOPEND, "Кон.время"}, {IDS_STOPTOTAL, "Итого"},
        {IDS_STOPPLACE, "Место"}, {IDS_STOPKM, "Расстояние (км)"}, {IDS_STOPFUEL, "Заправка (л.)"}};
    char text[256], head[128];
    for (int i = 0; i < 6; ++i)
        Column(m_stopCols[i], i, ReportStr(stopHead[i].id, stopHead[i].text, text, sizeof text));
    ReportStr(IDS_SENSOR, "Цифровой датчик", head, sizeof head);
    for (int n = 1; n <= 8; ++n) {
        // The sensor number in the header counts from 1, so sensor 1 gets columns 6 and 14 and
        // sensor 8 gets 13 and 21.
        snprintf(text, sizeof text, "%s %d", head, n);
        Column(m_stopCols[5 + n], 5 + n, text);
    }
    ReportStr(IDS_SENSORCOUNT, "Кол-во срабатываний", head, sizeof head);
    for (int n = 1; n <= 8; ++n) {
        snprintf(text, sizeof text, "%s %d", head, n);
        Column(m_stopCols[13 + n], 13 + n, text);
    }
    Column(m_stopCols[22], 22, ReportStr(IDS_BASEPOINT, "Базовый пункт", text, sizeof text));
    static const char* const sensorHead[REPORT_SENSOR_COLUMNS] = {
        "Название", "Кол-во срабатываний  на стоянках", "Кол-во стоянок в вкл. датчиком",
        "Общее время работы датчика (ч:м) ", "Время работы датчика на стоянках (ч:м)",
        "Время работы датчика в движении (ч:м)", "Пробег с вкл. датчиком (км)"};
    for (int i = 0; i < REPORT_SENSOR_COLUMNS; ++i) {
        // The string ids after the name must be consecutive: column 1 takes IDS_SENSORCOL1 and
        // column 6 takes IDS_SENSORCOL1 + 5.
        unsigned id = i == 0 ? IDS_NAME : IDS_SENSORCOL1 + i - 1;
        Column(m_sensorCols[i], i, ReportStr(id, sensorHead[i], text, sizeof text));
    }
}

void DlgOtchet::MakeListStoianok()
{
    Stat* st = m_Param.stat;
    const OndrelDev* dev = DeviceOf(m_Param.route);
    if (!st)
        return;
    // The low eight bits are the digital inputs. Without a device the mask is 0, so the loops
    // below never touch dev; the stops are still listed and the sensor table stays empty.
    unsigned mask = dev ? dev->inputsOn & 0xFF : 0;
    char count[128], text[300], name[32];
    ReportStr(IDS_SENSORCOUNT, "Кол-во срабатываний", count, sizeof count);
    for (int i = 0; i < 8; ++i) {
        if (!(mask & (1u << i)))
            continue;
        StatCopyText(name, sizeof name, dev->inputs[i], sizeof dev->inputs[i]);
        snprintf(text, sizeof text, "%s (Время работы)", name);
        // For enabled inputs the general header from MakeColumns gives way to the input's own
        // name.
        m_Stops.SetTextColumn(6 + i, text);
        snprintf(text, sizeof text, "%s (%s)", name, count);
        m_Stops.SetTextColumn(14 + i, text);
    }
    int columns[REPORT_STOP_COLUMNS];
    // Translates column numbers to places in the list once, before the rows are filled. A negative
    // place means the column is not in the list, and its cell is skipped.
    for (int c = 0; c < REPORT_STOP_COLUMNS; ++c)
        columns[c] = m_Stops.FindColumn((unsigned long)c);
    {
        // The braces end this fill scope once the stops are in, before the one for the sensors
        // begins.
        KListView::FillScope fill(&m_Stops);
        SendMessageA(m_Stops.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
        for (DWORD i = 0; i < st->count; ++i) {
            const Stoianka* s = &st->Stoi[i];
            // The row keeps the index of its stop in Stoi as item data.
            int row = m_Stops.InsertItem((int)i, (char*)"", nullptr, (LPARAM)i);
            if (row < 0)
                break;
            for (int c = 0; c < REPORT_STOP_COLUMNS; ++c) {
                if (columns[c] < 0)
                    continue;
                StopsList::StopCellText(st, s, (unsigned long)c, dev, 0, text, sizeof text);
                if (text[0])
                    m_Stops.SetItemText(row, columns[c], text);
            }
        }
    }
    KListView::FillScope fill(&m_Sensors);
    SendMessageA(m_Sensors.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < 8; ++i) {
        if (!(mask & (1u << i)))
            continue;
        SensorSums f = SumSensor(st, i);
        StatCopyText(name, sizeof name, dev->inputs[i], sizeof dev->inputs[i]);
        // Rows are appended because disabled inputs leave gaps: with inputs 0 and 2 enabled the
        // rows are 0 and 1, while the item data keeps the input number.
        int row = m_Sensors.InsertItem(m_Sensors.GetCountItems(), (char*)"", nullptr, i);
        if (row < 0)
            break;
        char cells[REPORT_SENSOR_COLUMNS][64];
        CopyText(cells[0], sizeof cells[0], name);
        snprintf(cells[1], sizeof cells[1], "%d", (int)f.switches);
        snprintf(cells[2], sizeof cells[2], "%d", (int)f.stopsOn);
        MinutesText(cells[3], sizeof cells[3], f.totalMin);
        MinutesText(cells[4], sizeof cells[4], f.stopMin);
        MinutesText(cells[5], sizeof cells[5], f.movingMin);
        snprintf(cells[6], sizeof cells[6], "%0.1f", f.km);
        for (int c = 0; c < REPORT_SENSOR_COLUMNS; ++c)
            m_Sensors.SetItemText(row, m_Sensors.FindColumn((unsigned long)c), cells[c]);
    }
}

// The order matters: the general list's handle is needed by MakeGeneral, InitList needs the
// descriptors from MakeColumns, and MakeListStoianok needs the columns that InitList sets up.
void DlgOtchet::OnInit()
{
    MakeRecord();
    char ini[MAX_PATH] = "";
    LayoutIni(ini, sizeof ini);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    RECT button;
    HWND b1 = GetDlgItem(m_hWnd, IDC_EXCEL);
    // The strip for the buttons is their height plus 8 pixels, 4 above and 4 below; a button 23
    // high gives a strip of 31.
    if (b1 && GetWindowRect(b1, &button))
        m_buttonHeight = button.bottom - button.top + 8;
    rc.bottom -= m_buttonHeight;
    m_Splitter.Create(m_hModule, m_hWnd, 0x50000000, KS_ROWS, rc, 2);
    m_General = GetDlgItem(m_hWnd, IDC_GENERAL);
    SetWindowTextA(m_General, "Общие данные");
    ListView_SetExtendedListViewStyle(m_General, LVS_EX_FULLROWSELECT);
    MakeGeneral();
    MakeColumns();
    const struct { int id; ListViewDlg* list; const char* section; KStList* cols; int n; } lists[2] = {
        {IDC_STOPS, &m_Stops, "DlgInfM1", m_stopCols, REPORT_STOP_COLUMNS},
        {IDC_SENSORS, &m_Sensors, "DlgInfM2", m_sensorCols, REPORT_SENSOR_COLUMNS}};
    for (const auto& l : lists) {
        HWND h = GetDlgItem(m_hWnd, l.id);
        if (!h)
            continue;
        l.list->Attach(h);
        ListView_SetExtendedListViewStyle(l.list->m_hWnd, LVS_EX_FULLROWSELECT);
        l.list->InitList(ini, (char*)l.section, l.cols, l.n);
    }
    SetWindowTextA(m_Stops.m_hWnd, "Стоянки");
    MakeListStoianok();
    RECT g = {0, 0, 580, 250};
    // If the graph cannot be created, the report opens with three panes.
    if (m_Graph.Create(m_hModule, m_hWnd, WS_CHILD | WS_VISIBLE, g, kGraphId, 0))
        m_Graph.SetMarshrut(0, m_Param.route, 0, 0, 0, 0);
    m_Splitter.AddWnd(m_General, 0);
    m_Splitter.AddWnd(m_Stops.m_hWnd, 0);
    m_Splitter.AddWnd(m_Sensors.m_hWnd, 0);
    if (m_Graph.m_hWnd)
        m_Splitter.AddWnd(m_Graph.m_hWnd, 0);
    RestoreLayout(ini);
    ShowWindow(m_Splitter.m_hWnd, SW_SHOW);
    // Comes last, so the splitter and the buttons are placed for the client size that the restored
    // placement left.
    LayOut();
}

void DlgOtchet::RestoreLayout(const char* ini)
{
    // Until the operator moves them: the general figures, the stops and the sensors over the top
    // seven tenths, the graph under them.
    float shares[KSPLIT_PROCENT] = {0.74f, 0.46f, 0.3f};
    m_Splitter.SetProcent(shares, 3);
    // Loaded after the defaults are set, so that saved shares can replace them.
    LoadSplitShares(m_Splitter, ini, kSplitSection);
    WINDOWPLACEMENT wp;
    // A stored placement of another size is ignored and the window stays where the dialog template
    // put it.
    if (KLVReadStruct(ini, kPlaceSection, "wp", &wp, sizeof wp) && wp.length == sizeof wp) {
        // A saved normal state would show the window in the middle of OnInit. With SW_HIDE the
        // position is restored and the window stays hidden until its caller shows it; a maximized
        // state is kept.
        if (!IsWindowVisible(m_hWnd) && wp.showCmd != SW_SHOWMAXIMIZED)
            wp.showCmd = SW_HIDE;
        SetWindowPlacement(m_hWnd, &wp);
    }
}

void DlgOtchet::LayOut()
{
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    if (m_Splitter.m_hWnd) {
        MoveWindow(m_Splitter.m_hWnd, 0, 0, rc.right, rc.bottom - m_buttonHeight, TRUE);
        m_Splitter.RefreshSize();
    }
    static const int buttons[3] = {IDC_EXCEL, IDC_TEMPLATE, IDCANCEL};
    int x = 4;
    for (int id : buttons) {
        HWND b = GetDlgItem(m_hWnd, id);
        RECT br;
        if (!b || !GetWindowRect(b, &br))
            continue;
        // The rectangle is in screen coordinates, but just its size is used, so it needs no
        // conversion.
        int w = br.right - br.left, h = br.bottom - br.top;
        // Close sits at the right edge and the others run from the left. With buttons 75 wide the
        // first is at 4 and the second at 4 + 75 + 6 = 85.
        int at = id == IDCANCEL ? rc.right - w - 4 : x;
        MoveWindow(b, at, rc.bottom - h - 4, w, h, TRUE);
        x += w + 6;
    }
}

void DlgOtchet::OnSize(int, SIZE) { LayOut(); }

void DlgOtchet::SaveInIniWidthList(HWND list, const char* ini, const char* section)
{
    HWND header = list ? (HWND)SendMessageA(list, LVM_GETHEADER, 0, 0) : 0;
    int n = header ? (int)SendMessageA(header, HDM_GETITEMCOUNT, 0, 0) : 0;
    if (n <= 0)
        return;
    std::vector<int> order((size_t)n), widths((size_t)n, 0);
    // If the list does not give its order, the columns are taken as they were created.
    if (!SendMessageA(list, LVM_GETCOLUMNORDERARRAY, (WPARAM)n, (LPARAM)order.data()))
        for (int i = 0; i < n; ++i)
            order[(size_t)i] = i;
    // Widths are stored by place on the screen, not by column index. With columns 0, 1 and 2 of
    // widths 50, 60 and 70 shown in the order 2, 0, 1, the entry holds 70, 50, 60.
    for (int p = 0; p < n; ++p)
        widths[(size_t)p] = (int)SendMessageA(list, LVM_GETCOLUMNWIDTH, (WPARAM)order[(size_t)p], 0);
    WritePrivateProfileStructA(section, "width", widths.data(), (UINT)(n * sizeof(int)), ini);
}

// The child windows still exist here, so their widths and shares can be read; KDialog::OnDestroy
// follows last.
void DlgOtchet::OnDestroy()
{
    KillTimer(m_hWnd, REPORT_EXPORT_TIMER);
    char ini[MAX_PATH] = "";
    if (LayoutIni(ini, sizeof ini)) {
        WINDOWPLACEMENT wp = {};
        // GetWindowPlacement needs the length set beforehand, and RestoreLayout checks it again on
        // reading.
        wp.length = sizeof wp;
        if (GetWindowPlacement(m_hWnd, &wp))
            WritePrivateProfileStructA(kPlaceSection, "wp", &wp, sizeof wp, ini);
        SaveInIniWidthList(m_Stops.m_hWnd, ini, "DlgInfM1");
        SaveSplitShares(m_Splitter, ini, kSplitSection);
    }
    KDialog::OnDestroy();
}

// OK starts the export and leaves the window open.
void DlgOtchet::OnOk() { SaveExcel(); }

void DlgOtchet::OnCancel()
{
    // Closing now would destroy the lists whose handles the running export was given.
    if (m_gridout)
        return;
    KDialog::OnCancel();
}

void DlgOtchet::OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item)
{
    if (id == IDC_STOPS && item)
        m_Stops.OnDrawItem(item);
    else
        KDialog::OnDrawItem(id, high, item);
}

LRESULT DlgOtchet::OnNotify(int id, NMHDR* header)
{
    if (id == IDC_STOPS && header && header->code == NM_RCLICK) {
        m_Stops.Properties();
        return 0;
    }
    return KDialog::OnNotify(id, header);
}

void DlgOtchet::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id == IDC_TEMPLATE && code == BN_CLICKED) {
        BuildFromTemplate();
        return;
    }
    KDialog::OnCommand(id, code, control);
}

LRESULT DlgOtchet::DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The export timer has no callback of its own, so its ticks arrive here as messages.
    if (message == WM_TIMER && wParam == REPORT_EXPORT_TIMER) {
        ExportTick();
        return 0;
    }
    return KDialog::DlgCallBack(hwnd, message, wParam, lParam);
}

// The name holds month and year but no day: for a start of 10 March 2024 and key K the file is
// "0324_K.xls". The day goes into the sheet name in SaveExcel.
void DlgOtchet::ExcelPath(char* out, size_t size) const
{
    char key[80];
    DeviceKeyText(key, sizeof key);
    SafeFileName(key);
    snprintf(out, size, "%s\\%02d%02d_%s.xls", Env().options.folder, m_Param.start.wMonth,
             m_Param.start.wYear - 2000, key);
}

// Here the day is part of the name, so the same start gives "100324_K.xls".
void DlgOtchet::TemplateOutputPath(char* out, size_t size) const
{
    char key[80];
    DeviceKeyText(key, sizeof key);
    SafeFileName(key);
    snprintf(out, size, "%s\\%02d%02d%02d_%s.xls", Env().options.folder, m_Param.start.wDay, m_Param.start.wMonth,
             m_Param.start.wYear - 2000, key);
}

// True means that the export has started, not that it is finished; ExportTick notices the end.
bool DlgOtchet::SaveExcel()
{
    if (m_gridout)
        return false;
    char lib[MAX_PATH];
    if (!PluginPath("gridout.dll", lib, sizeof lib))
        return false;
    // With this flag the DLL's own dependencies are looked up beside it and not beside the host
    // program.
    HMODULE dll = LoadLibraryExA(lib, 0, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dll)
        return false;
    PFN_ExStart start = (PFN_ExStart)(void*)GetProcAddress(dll, "ExStart");
    PFN_ExExport exportFn = (PFN_ExExport)(void*)GetProcAddress(dll, "ExExport");
    PFN_ExRun run = (PFN_ExRun)(void*)GetProcAddress(dll, "ExRun");
    // m_gridout is set only after the three functions are found, so an unsuitable DLL does not
    // leave the window marked as busy.
    if (!start || !exportFn || !run) {
        FreeLibrary(dll);
        return false;
    }
    m_gridout = dll;
    EnsureFolder(Env().options.folder);
    char out[MAX_PATH], sheet[32], key[80], generated[64];
    ExcelPath(out, sizeof out);
    snprintf(sheet, sizeof sheet, "%02d.%02d.%02d", m_Param.start.wDay, m_Param.start.wMonth, m_Param.start.wYear);
    DeviceKeyText(key, sizeof key);
    EnableWindow(GetDlgItem(m_hWnd, IDC_EXCEL), FALSE);
    start(out, sheet, key, "Отчёт");
    RECT g = {0, 0, 580, 250};
    if (m_Graph.m_hWnd)
        GetClientRect(m_Graph.m_hWnd, &g);
    // The graph is asked for a bitmap of its current client size; without a graph the fourth item
    // is 0.
    HBITMAP picture = m_Graph.m_hWnd ? (HBITMAP)SendMessageA(m_Graph.m_hWnd, WM_GRAFPICTURE, 0,
                                                             MAKELPARAM(g.right, g.bottom))
                                     : 0;
    // The exporter takes its items as int. Windows handles carry no more than 32 significant bits,
    // so the casts lose nothing in a 64-bit build.
    int items[4] = {(int)(INT_PTR)m_General, (int)(INT_PTR)m_Stops.m_hWnd, (int)(INT_PTR)m_Sensors.m_hWnd,
                    (int)(INT_PTR)picture};
    SYSTEMTIME now;
    GetLocalTime(&now);
    snprintf(generated, sizeof generated, "Сгенерирован %02d:%02d  %02d.%02d.%02d", now.wHour, now.wMinute, now.wDay,
             now.wMonth, now.wYear - 2000);
    exportFn(sheet, items, 4, generated);
    run();
    // The library has to stay loaded while it works, so it is polled every 100 ms and not freed
    // here.
    SetTimer(m_hWnd, REPORT_EXPORT_TIMER, 100, 0);
    return true;
}

void DlgOtchet::ExportTick()
{
    PFN_ExPreClose preClose = m_gridout ? (PFN_ExPreClose)(void*)GetProcAddress(m_gridout, "ExPreClose") : 0;
    // A false answer means the export still needs the library, so the timer goes on. A DLL without
    // ExPreClose counts as finished at the first tick.
    if (preClose && !preClose())
        return;
    KillTimer(m_hWnd, REPORT_EXPORT_TIMER);
    if (m_gridout)
        FreeLibrary(m_gridout);
    // Clearing the handle lifts the block on a new export, the template report and Cancel.
    m_gridout = 0;
    EnableWindow(GetDlgItem(m_hWnd, IDC_EXCEL), TRUE);
}

// Answers -1 when nothing was sent, otherwise what the plug-in message returned.
int DlgOtchet::BuildFromTemplate()
{
    if (m_gridout)
        return -1;
    char models[MAX_PATH], name[64];
    if (!PluginPath(ReportStr(IDS_MODELS, "models.txt", name, sizeof name), models, sizeof models))
        return -1;
    ExShablonRequest request;
    memset(&request, 0, sizeof request);
    // The first line of the models file is the template in use.
    CopyText(request.templ, sizeof request.templ, FirstModel(models, Env().folder).c_str());
    // The request lives on this stack frame and points at the member record, which later calls use
    // again.
    request.record = &m_ExportInExel;
    EnsureFolder(Env().options.folder);
    // The path, the switch, the zone and the graph are filled in at each click, so they follow
    // options changed while the window is open.
    TemplateOutputPath(m_ExportInExel.outFile, sizeof m_ExportInExel.outFile);
    m_ExportInExel.openInExcel = Env().options.openExcel;
    if (Env().zoneSet)
        m_ExportInExel.zone = Env().zone;
    m_ExportInExel.graph = m_Graph.m_hWnd;
    HWND b1 = GetDlgItem(m_hWnd, IDC_EXCEL);
    // Keeps the other export from being started by its button while the plug-in works.
    EnableWindow(b1, FALSE);
    PluginMsg m = MakePluginMsg(PM_EXSHABLON, (UINT_PTR)&request, sizeof request);
    int answer = SendPluginsMessage(m);
    EnableWindow(b1, TRUE);
    return answer;
}
