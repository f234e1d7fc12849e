// The fuel calibration tables page and its plots.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <stdio.h>
#include <string.h>

#include "DebugLog.h"
#include "MemPages.h"
#include "ZorbHelpers.h"

namespace {

// Unpacks the calibration tables from the device's memory blocks into one working set, shows each
// as a two-column list with a plot above it, and packs the set back when the dialog is accepted.
// The plots hold a pointer to the page's set, so a change to a table shows once Refresh has
// refilled the lists and invalidated the plots. Loading a file and filling a line both end in
// RefreshClamped, which limits the values before they are shown. OnInit must run first: without
// both blocks it leaves the page as a bare message, and the buttons and OnOk then do nothing.
const char kLitres[] = "Литры";
const char kSensor[] = "Датчик";
// Pairs of description and pattern, each ended by a zero. The written last zero and the literal's
// own terminator together make the double zero that ends the list.
const char kFilter[] = "Gaugetab (*.gtb)\0*.gtb\0AllFiles (*.*)\0*.*\0";
// Filled in this order: table number counted from 1, the limit, how many values were replaced, the
// limit again.
const char kClampedText[] = "Таблица %d: значений больше %d - %d, они заменены на %d.";
const char kNoTablesText[] = "Нет данных!\nНеобходимо прочитать exeprom с устройства.";

// The controls of each table: load, save, list, T1 litres, T1 sensor, T2 litres, T2 sensor, line.
struct TableControls {
    int load, save, list, l1, s1, l2, s2, line;
};
const TableControls kControls[GAUGE_TABLES] = {
    {1044, 1037, 1043, 1051, 1052, 1053, 1054, 1055},
    {1046, 1038, 1045, 1056, 1057, 1058, 1059, 1060},
    {1047, 1039, 1049, 1061, 1062, 1063, 1064, 1065},
    {1048, 1040, 1050, 1066, 1067, 1068, 1069, 1070},
};
// Each plot starts one side plus a 5 pixel gap after the one before: 5 + 168 + 5 = 178.
const int kPlotLeft[GAUGE_TABLES] = {5, 178, 351, 524};
const int kPlotTop = 5, kPlotSide = 168;

// EnumChildWindows also visits children of children, such as a list's header. The parent test
// leaves those alone, so that only the page's own controls change state.
BOOL CALLBACK HideChild(HWND child, LPARAM page)
{
    if (GetParent(child) == (HWND)page) {
        EnableWindow(child, FALSE);
        ShowWindow(child, SW_HIDE);
    }
    return TRUE;
}

void Line(HDC dc, int x1, int y1, int x2, int y2)
{
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

}  // namespace

// ---- GrafWnd ---------------------------------------------------------------------------------

GrafWnd::GrafWnd() : m_set(nullptr), m_index(0), m_font(nullptr) {}

GrafWnd::~GrafWnd()
{
    if (m_font)
        DbgDeleteObject(m_font, DBGPOS);
}

// The font is made once and kept for later calls, and before the window, so that the first paint
// already has it.
bool GrafWnd::Make(HINSTANCE instance, HWND parent, RECT rect)
{
    if (!m_font)
        m_font = DbgCreateFont(10, 5, 0, 0, 600, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, 0, FF_MODERN, "Tahoma",
                                       DBGPOS);
    return Create(instance, parent, WS_CHILD | WS_VISIBLE, rect, 0, 0) != 0;
}

// Keeps the pointer, not a copy: the set must outlive its use by this window. No background erase
// is asked for, because OnPaint covers the whole client area.
void GrafWnd::SetTables(const GaugeTableSet* set, int index)
{
    m_set = set;
    m_index = index;
    if (m_hWnd)
        InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Without a set, with an empty table or with no room, only the black background is drawn.
void GrafWnd::Draw(HDC dc, int width, int height)
{
    RECT all = {0, 0, width, height};
    FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    // The plot is a square, with 10 pixels kept below it for the index labels: an area of 168 by
    // 168 gives a side of 158.
    int side = width < height - 10 ? width : height - 10;
    if (!m_set || side <= 0)
        return;
    const std::vector<WORD>& table = m_set->tables[m_index];
    int length = (int)table.size();
    int multiplier = m_set->multipliers[m_index];
    if (!length)
        return;
    HPEN yellow = CreatePen(PS_SOLID, 2, RGB(255, 255, 0)), grey = CreatePen(PS_SOLID, 1, RGB(25, 25, 25));
    HPEN red = CreatePen(PS_SOLID, 2, RGB(255, 0, 0)), green = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HGDIOBJ oldPen = SelectObject(dc, grey);
    HGDIOBJ oldFont = SelectObject(dc, m_font ? (HGDIOBJ)m_font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    float g = (float)side / (float)length;
    int step = GaugeGridStep(side, length);
    char label[24];
    // Both axes share one scale, so a single k places a vertical and a horizontal line. With side
    // 158 and length 1024, k = 256 lands 39 pixels from the origin. The left labels carry the
    // multiplier, the bottom ones are plain indices and stand at every second line only. The loop
    // needs a step above zero to end.
    for (int k = step, i = 1; k < length; k += step, ++i) {
        int at = (int)(k * g);
        Line(dc, 2 + at, 2, 2 + at, side - 2);
        Line(dc, 2, side - 2 - at, side - 2, side - 2 - at);
        snprintf(label, sizeof label, "%d", k * multiplier);
        TextOutA(dc, 4, side - 2 - at - 10, label, (int)strlen(label));
        if (i % 2 == 0) {
            snprintf(label, sizeof label, "%d", k);
            TextOutA(dc, 2 + at, side - 1, label, (int)strlen(label));
        }
    }
    TextOutA(dc, 4, side - 1, "0", 1);
    SelectObject(dc, yellow);
    Line(dc, 2, 2, 2, side - 2);
    Line(dc, 2, side - 2, side - 2, side - 2);
    SelectObject(dc, red);
    Line(dc, 0, side / 2, 6, side / 2);
    Line(dc, side / 2, side - 6, side / 2, side);
    SelectObject(dc, green);
    // Raw table values are plotted on the same scale as the indices; the multiplier appears only
    // in the labels. With side 158 and length 1024, the value 512 at index 512 becomes the point
    // (80, 78), since y grows downwards.
    float s = (float)(side - 6) / (float)length;
    std::vector<POINT> curve((size_t)length);
    for (int i = 0; i < length; ++i)
        curve[i] = {4 + (int)(i * s), side - 4 - (int)(table[i] * s)};
    Polyline(dc, curve.data(), length);
    // The pens must be out of the device context before they are deleted, and the caller gets its
    // context back with its own pen and font.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    DeleteObject(yellow);
    DeleteObject(grey);
    DeleteObject(red);
    DeleteObject(green);
}

// The plot is drawn in a memory bitmap and copied over in one go, so the black fill never shows on
// screen before the curve.
void GrafWnd::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT r;
    GetClientRect(m_hWnd, &r);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, r.right, r.bottom);
    HGDIOBJ old = SelectObject(mem, bitmap);
    Draw(mem, r.right, r.bottom);
    BitBlt(dc, 0, 0, r.right, r.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    EndPaint(m_hWnd, &ps);
}

// ---- DlgProperties5 --------------------------------------------------------------------------

DlgProperties5::DlgProperties5() : m_set(), m_shown(false)
{
    // Refresh names the columns by these same texts when it fills the rows, so headings and
    // lookups must stay the same strings.
    static const char* const titles[2] = {kLitres, kSensor};
    for (auto& columns : m_columns) {
        memset(columns, 0, sizeof columns);
        for (int c = 0; c < 2; ++c) {
            columns[c].number = c;
            columns[c].column = -1;
            CopyText(columns[c].text, sizeof columns[c].text, titles[c]);
        }
    }
}

void DlgProperties5::OnInit()
{
    SetDlgItemTextA(m_hWnd, IDC_GAUGE_NODATA, kNoTablesText);
    // From here on this flag tells whether m_set holds real data; OnOk and OnCommand depend on it.
    m_shown = m_blocks.image && m_blocks.ext;
    if (!m_shown) {
        // This hides the message too, so it has to be shown again afterwards.
        EnumChildWindows(m_hWnd, HideChild, (LPARAM)m_hWnd);
        HWND text = GetDlgItem(m_hWnd, IDC_GAUGE_NODATA);
        EnableWindow(text, TRUE);
        ShowWindow(text, SW_SHOW);
        return;
    }
    ShowWindow(GetDlgItem(m_hWnd, IDC_GAUGE_NODATA), SW_HIDE);
    UnpackGauges(m_blocks.image, m_blocks.ext, &m_set);
    HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(m_hWnd, GWLP_HINSTANCE);
    for (int t = 0; t < GAUGE_TABLES; ++t) {
        RECT r = {kPlotLeft[t], kPlotTop, kPlotLeft[t] + kPlotSide, kPlotTop + kPlotSide};
        m_plots[t].Make(instance, m_hWnd, r);
        m_plots[t].SetTables(&m_set, t);
        HWND control = GetDlgItem(m_hWnd, kControls[t].list);
        if (!control || !m_lists[t].Attach(control))
            continue;
        SendMessageA(control, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        m_lists[t].Init((char*)"", (char*)"tables", m_columns[t], 2);
        for (int c = 0; c < 2; ++c) {
            SendMessageA(control, LVM_SETCOLUMNWIDTH, c, 50);
            LVCOLUMNA column = {};
            column.mask = LVCF_FMT;
            column.fmt = LVCFMT_LEFT;
            SendMessageA(control, LVM_SETCOLUMNA, c, (LPARAM)&column);
        }
    }
    Refresh();
}

// Rebuilds all the lists, even if one table changed. The first column is the raw value times the
// table's multiplier (100 with a multiplier of 3 shows 300), the second is its index. A list that
// was not attached is skipped, but its plot is still updated.
void DlgProperties5::Refresh()
{
    char value[16], index[16];
    for (int t = 0; t < GAUGE_TABLES; ++t) {
        m_plots[t].SetTables(&m_set, t);
        KListView& list = m_lists[t];
        if (!list.m_hWnd)
            continue;
        KListView::FillScope fill(&list);
        SendMessageA(list.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
        const std::vector<WORD>& table = m_set.tables[t];
        for (size_t i = 0; i < table.size(); ++i) {
            snprintf(value, sizeof value, "%d", table[i] * m_set.multipliers[t]);
            snprintf(index, sizeof index, "%d", (int)i);
            int row = list.InsertItem((int)i, value, (char*)kLitres, (LPARAM)i);
            list.SetItemText(row, (char*)kSensor, index);
        }
    }
}

// Edits stay in m_set until this point. With no tables shown the set was never unpacked, so the
// block must not be overwritten from it.
void DlgProperties5::OnOk()
{
    if (m_shown && m_blocks.ext)
        PackGauges(m_set, m_blocks.ext);
}

// After either reported failure the lists and plots are not refreshed. A successful load goes
// through the clamping, since a file may hold values above the table's limit.
void DlgProperties5::LoadTable(int table, const char* path)
{
    GaugeFileResult r = LoadGaugeFile(path, &m_set.tables[table]);
    if (r == GAUGE_FILE_NO_ACCESS)
        MessageBoxA(m_hWnd, "Нет доступа к файлу!", nullptr, MB_ICONERROR | MB_OK);
    else if (r == GAUGE_FILE_OTHER_SIZE)
        MessageBoxA(m_hWnd, "Загрузка прервана!\nДанный файл имеет другой размер таблицы.", "Внимание",
                    MB_ICONERROR | MB_OK);
    else
        RefreshClamped(table);
}

// Clamps first, so that lists and plots already show the corrected values when the message box
// stops the user. The limit depends on the table's length.
void DlgProperties5::RefreshClamped(int table)
{
    int clamped = ClampGauge(&m_set.tables[table]);
    Refresh();
    if (!clamped)
        return;
    char text[160];
    int most = GaugeMaxValue(m_set.tables[table].size());
    snprintf(text, sizeof text, kClampedText, table + 1, most, clamped, most);
    MessageBoxA(m_hWnd, text, "Внимание", MB_ICONWARNING | MB_OK);
}

void DlgProperties5::SaveTable(int table, const char* path)
{
    if (SaveGaugeFile(path, m_set.tables[table]) != GAUGE_FILE_OK)
        MessageBoxA(m_hWnd, "Нет доступа к файлу!", nullptr, MB_ICONERROR | MB_OK);
}

// The fields are read as signed numbers, and an empty or unreadable one counts as 0 because the
// success flag is not asked for. When FillGaugeLine returns false nothing is redrawn.
void DlgProperties5::Line(int table)
{
    const TableControls& c = kControls[table];
    int l1 = (int)GetDlgItemInt(m_hWnd, c.l1, nullptr, TRUE), s1 = (int)GetDlgItemInt(m_hWnd, c.s1, nullptr, TRUE);
    int l2 = (int)GetDlgItemInt(m_hWnd, c.l2, nullptr, TRUE), s2 = (int)GetDlgItemInt(m_hWnd, c.s2, nullptr, TRUE);
    if (FillGaugeLine(&m_set.tables[table], l1, s1, l2, s2))
        RefreshClamped(table);
}

// Returns false when the user cancels, and the caller then does nothing.
bool DlgProperties5::AskFile(int table, bool save, char* path, unsigned size)
{
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = path;
    ofn.nMaxFile = size;
    if (save) {
        // The dialog takes the buffer's content as the proposed name, so it is filled here for
        // saving and emptied below for loading; the caller passes it uninitialised.
        CopyText(path, size, GaugeFileName(table, m_set).c_str());
        ofn.lpstrTitle = "Файл для записи";
        ofn.lpstrDefExt = "gtb";
        ofn.Flags = OFN_OVERWRITEPROMPT;
        return GetSaveFileNameA(&ofn) != 0;
    }
    path[0] = 0;
    ofn.lpstrTitle = "Загрузка таблицы";
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    return GetOpenFileNameA(&ofn) != 0;
}

// Windows sends the draw request to the list's parent, so it is handed back to the list it belongs
// to; other controls' requests go to the base class.
void DlgProperties5::OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item)
{
    for (KListView& list : m_lists)
        if (item && list.m_hWnd && item->hwndItem == list.m_hWnd) {
            SendMessageA(list.m_hWnd, KWM_DRAWITEM, (WPARAM)item, 0);
            return;
        }
    DlgProp::OnDrawItem(id, high, item);
}

void DlgProperties5::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    (void)control;
    if (code != BN_CLICKED || !m_shown)
        return;
    char path[512];
    for (int t = 0; t < GAUGE_TABLES; ++t) {
        // The file dialog opens only if the id matches, as the second test is skipped otherwise.
        // After a cancel the remaining branches fail too, because the ids in kControls are all
        // different.
        if (id == kControls[t].load && AskFile(t, false, path, sizeof path))
            LoadTable(t, path);
        else if (id == kControls[t].save && AskFile(t, true, path, sizeof path))
            SaveTable(t, path);
        else if (id == kControls[t].line)
            Line(t);
    }
}
