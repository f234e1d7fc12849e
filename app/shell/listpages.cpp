/*
 * Property-list pages that copy the frame's options into rows and write them back at OK. A derived
 * page's Fill adds rows through AddRow, which grows the list and the page's own row records in
 * step, so one index serves both. When the list reports an opened editor, the page fills it from
 * that record and shows the row's title and help. OnOk reads the rows back by fixed number, so the
 * order in Fill and the numbers in OnOk must change together. SetOptions has to come before the
 * window is created, since OnInit fills the rows once.
 */
#include "listpages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ktooltip.h"
#include "workdlgs.h"

bool ParseWhole(const char* text, long lo, long hi, long* value)
{
    // A sign is no digit, so "-5" and "+5" are refused, as are an empty or blank text and "5 min".
    if (!text || !value)
        return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    // The test against hi after each digit also prevents overflow: v is at most hi, a 32-bit long
    // on Windows, before the next multiplication by ten. With hi 1440, "1500" goes 1, 15, 150,
    // 1500 and stops there, however many digits follow.
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > hi)
            return false;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p || v < lo)
        return false;
    *value = (long)v;
    return true;
}

namespace {

const char* OnOff(bool on) { return on ? "Вкл." : "Выкл."; }
const std::vector<std::pair<std::string, unsigned>> kOnOff = {{"Вкл.", 1}, {"Выкл.", 0}};
const std::vector<std::pair<std::string, unsigned>> kPanels = {
    {"Левая панель", 1}, {"Правя панель", 3}, {"Центральная панель", 2}, {"Нижняя панель", 4}};

// The numbers must agree with kPanels, whose choices store them. A value outside 1 to 3 is shown
// as the bottom panel.
const char* PanelName(int v)
{
    return v == 1 ? "Левая панель" : v == 2 ? "Центральная панель" : v == 3 ? "Правя панель" : "Нижняя панель";
}

std::vector<std::pair<std::string, unsigned>> Numbers(int from, int to)
{
    std::vector<std::pair<std::string, unsigned>> v;
    for (int i = from; i <= to; ++i)
        v.push_back({std::to_string(i), (unsigned)i});
    return v;
}

}  // namespace

ListPage::ListPage() : m_pOpt(nullptr), m_hBold(nullptr) {}

ListPage::~ListPage()
{
    // WM_SETFONT does not hand the font over, so the page deletes it itself.
    if (m_hBold)
        DeleteObject(m_hBold);
}

void ListPage::OnInit()
{
    KDialog::OnInit();
    m_List.SetBkGraund(RGB(255, 255, 255));
    RECT r;
    GetClientRect(m_hWnd, &r);
    // A provisional size; the OnSize call at the end of OnInit gives the list its half of the
    // page.
    RECT top = {0, 0, r.right, r.bottom / 3};
    m_List.Create(m_hModule, m_hWnd, WS_CHILD | WS_VISIBLE, top, TL_ID_LIST);
    m_hBold = CreateFontA(16, 7, 0, 0, FW_BOLD, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, PROOF_QUALITY, 0, "Arial");
    SendDlgItemMessageA(m_hWnd, IDC_PAGE_TITLE, WM_SETFONT, (WPARAM)m_hBold, FALSE);
    if (m_pOpt)
        Fill();
    SIZE s = {r.right, r.bottom};
    OnSize(0, s);
}

void ListPage::OnSize(int, SIZE size)
{
    // With a height of 300 the list takes 0 to 150, the group box starts at 153, the title at 162
    // and the help text runs from 180 to 295.
    int w = size.cx, h = size.cy;
    if (m_List.m_hWnd)
        MoveWindow(m_List.m_hWnd, 0, 0, w, h / 2, TRUE);
    MoveWindow(GetDlgItem(m_hWnd, IDC_PAGE_GROUP), 3, h / 2 + 3, w - 6, h / 2 - 5, TRUE);
    MoveWindow(GetDlgItem(m_hWnd, IDC_PAGE_TITLE), 7, h / 2 + 12, w - 14, 15, TRUE);
    MoveWindow(GetDlgItem(m_hWnd, IDC_PAGE_HELP), 7, h / 2 + 30, w - 14, h / 2 - 35, TRUE);
}

void ListPage::OnMouseWheel(int, int delta, POINT)
{
    // One row per wheel message, whatever the size of delta. The last row may become the top one,
    // but the list does not scroll past it.
    int top = m_List.m_nTop + (delta < 0 ? 1 : -1);
    if (top < 0 || top >= m_List.GetCount())
        return;
    m_List.CloseEditor(false);
    m_List.SetTopRow(top);
}

void ListPage::ClearRows()
{
    // Both are emptied together; a leftover record would shift the choices and help texts of the
    // rows added next.
    m_Extra.clear();
    m_List.DeleteAll();
}

int ListPage::AddRow(const char* name, const char* value, unsigned data, unsigned char kind, unsigned help,
                     const Choices& choices, int maxLength)
{
    m_List.AddItem(name, value, data, kind);
    RowExtra e;
    e.choices = choices;
    // The upper bound lets a typed text fit the 256-byte buffer that RowText passes without its
    // size. The lower bound is 1 because EM_LIMITTEXT takes 0 as a request for the largest limit.
    e.maxLength = maxLength < 1 ? 1 : maxLength > 240 ? 240 : maxLength;
    e.help = help;
    e.kind = kind;
    m_Extra.push_back(e);
    m_List.Draw();
    return RowCount() - 1;
}

std::string ListPage::RowText(int row)
{
    // A row out of range gives an empty text, which ParseWhole refuses, so a caller that parses it
    // keeps its old value.
    char t[256] = "";
    if (row >= 0 && row < m_List.GetCount())
        m_List.GetItemText(row, t);
    return t;
}

std::string ListPage::RowName(int row)
{
    char t[256] = "";
    if (row >= 0 && row < m_List.GetCount())
        m_List.GetItemName(row, t, sizeof t);
    return t;
}

void ListPage::SetRowText(int row, const char* text)
{
    m_List.SetItemText(row, text);
    m_List.Draw();
}

void ListPage::EnableRows(bool on)
{
    if (!on)
        m_List.CloseEditor(false);
    if (m_List.m_hWnd)
        EnableWindow(m_List.m_hWnd, on);
}

void ListPage::ShowHelp(unsigned id)
{
    char text[1024] = "";
    if (id) {
        LoadStr table(m_hModule, "helpstr.txt");
        table.LoadStringA(id, text, sizeof text);
    }
    SetDlgItemTextA(m_hWnd, IDC_PAGE_HELP, text);
}

void ListPage::EditorOpened()
{
    int row = m_List.m_nSel;
    if (row < 0 || row >= RowCount())
        return;
    const RowExtra& e = m_Extra[row];
    HWND editor = m_List.GetEditor();
    if (editor && e.kind == TL_EDIT_LIST) {
        for (const auto& c : e.choices) {
            // The item data goes to the index the combo box answers, which in a sorted box differs
            // from the order of the choices; a negative answer is an error.
            LRESULT i = SendMessageA(editor, CB_ADDSTRING, 0, (LPARAM)c.first.c_str());
            if (i >= 0)
                SendMessageA(editor, CB_SETITEMDATA, (WPARAM)i, (LPARAM)c.second);
        }
    } else if (editor && e.kind == TL_EDIT_FIELD) {
        SendMessageA(editor, EM_LIMITTEXT, (WPARAM)e.maxLength, 0);
    }
    SetDlgItemTextA(m_hWnd, IDC_PAGE_TITLE, RowName(row).c_str());
    ShowHelp(e.help);
    // Called last, so that an override finds the editor filled and may replace the title or help
    // text.
    OnRowSelected(row);
}

void ListPage::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id == TL_ID_LIST && code == TL_NOTIFY_EDITOR) {
        EditorOpened();
        return;
    }
    if (id == TL_ID_BUTTON) {
        if (code == BN_CLICKED)
            OnRowButton(m_List.m_nSel);
        return;
    }
    // Other notifications of the list and its combo box end here and do not reach the dialog's own
    // command handling.
    if (id == TL_ID_LIST || id == TL_ID_COMBO)
        return;
    KDialog::OnCommand(id, code, control);
}

LRESULT ListPage::DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Each time the page comes up it returns to its own title and help text, with no row editor
    // left open from the previous visit.
    if (message == WM_SHOWWINDOW && wParam) {
        SetFocus(hwnd);
        m_List.CloseEditor(false);
        char title[256] = "";
        GetWindowTextA(hwnd, title, sizeof title);
        SetDlgItemTextA(hwnd, IDC_PAGE_TITLE, title);
        ShowHelp(PageHelp());
    }
    return KDialog::DlgCallBack(hwnd, message, wParam, lParam);
}

// ---- "Маршрут" -----------------------------------------------------------------------------------

void DlgMarProp::Fill()
{
    SetWindowTextA(m_hWnd, "Маршруты");
    ClearRows();
    char t[32];
    // Stored in seconds, shown in minutes: 300 gives "5". The row's data holds seconds while the
    // choices carry minutes, so OnOk reads the text instead of the data.
    _snprintf(t, sizeof t - 1, "%d", m_pOpt->TimSt / 60);
    t[sizeof t - 1] = 0;
    AddRow("Минимальное время стоянки (мин.)", t, (unsigned)m_pOpt->TimSt, TL_EDIT_LIST, 310, Numbers(1, 10));
    AddRow("Коррекция координат", OnOff(m_pOpt->CorV != 0), (unsigned)m_pOpt->CorV, TL_EDIT_LIST, 311, kOnOff);
    AddRow("Информационный флаг", "Изменить", 0, TL_EDIT_BUTTON, 321);
    AddRow("Аппроксимация датчиков", m_pOpt->approx ? "сервер" : "клиент", m_pOpt->approx, TL_EDIT_LIST, 520,
           {{"сервер", 1}, {"клиент", 0}});
}

void DlgMarProp::OnRowButton(int row)
{
    if (row != 2)
        return;
    // The map flag options of the flag library beside the program; nothing without it.
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    char* slash = n && n < sizeof path ? strrchr(path, '\\') : nullptr;
    // The 16 bytes cover the backslash, the 11 characters of the library's name and the
    // terminator.
    if (!slash || (size_t)(slash - path) + 16 >= sizeof path)
        return;
    strcpy(slash + 1, "pennant.dll");
    HMODULE lib = LoadLibraryA(path);
    if (!lib)
        return;
    typedef void(__cdecl * ShowFn)(HWND);
    ShowFn show = (ShowFn)(void*)GetProcAddress(lib, "ShowParamDlg");
    if (show)
        show(m_hWnd);
    // The library is unloaded as soon as the call returns, so its dialog must be finished by then.
    FreeLibrary(lib);
}

void DlgMarProp::OnOk()
{
    if (!m_pOpt)
        return;
    long minutes;
    // A stored time under a minute shows as "0", which is out of range, so OK leaves the seconds
    // as they were.
    if (ParseWhole(RowText(0).c_str(), 1, 1440, &minutes))
        m_pOpt->TimSt = (INT32)(minutes * 60);
    m_pOpt->CorV = RowData(1) != 0 ? 1 : 0;
    m_pOpt->approx = RowData(3) != 0 ? 1 : 0;
    KDialog::OnOk();
}

// ---- "Гистограмма датчиков" ----------------------------------------------------------------------

void DlgPropGraf::Fill()
{
    ClearRows();
    AddRow("Позиция", PanelName(m_pOpt->grafFirstView), m_pOpt->grafFirstView, TL_EDIT_LIST, 301, kPanels);
    AddRow("Максимум", std::to_string(m_pOpt->grafCountWin).c_str(), m_pOpt->grafCountWin, TL_EDIT_LIST, 302,
           Numbers(0, 5));
    const char* titles[] = {"Стоянки", "Точки без  координат", "Пропущенные точки"};
    // The order of these three fixes rows 2 to 4 in OnOk and their help numbers 303 to 305.
    BYTE values[] = {m_pOpt->vst, m_pOpt->vek, m_pOpt->npo};
    for (int i = 0; i < 3; ++i)
        AddRow(titles[i], OnOff(values[i] != 0), values[i], TL_EDIT_LIST, 303 + i, kOnOff);
}

void DlgPropGraf::OnOk()
{
    if (!m_pOpt)
        return;
    m_pOpt->grafFirstView = (unsigned char)RowData(0);
    long count;
    // The choices end at 5, but a larger stored count is shown as it is and accepted again, up to
    // what the byte field can hold.
    if (ParseWhole(RowText(1).c_str(), 0, 255, &count))
        m_pOpt->grafCountWin = (unsigned char)count;
    m_pOpt->vst = RowData(2) != 0;
    m_pOpt->vek = RowData(3) != 0;
    m_pOpt->npo = RowData(4) != 0;
    KDialog::OnOk();
}

// ---- "Статистика объекта" ------------------------------------------------------------------------

void DlgPropStat::Fill()
{
    ClearRows();
    AddRow("Позиция", PanelName(m_pOpt->statFirstView), m_pOpt->statFirstView, TL_EDIT_LIST, 301, kPanels);
    AddRow("Максимум", std::to_string(m_pOpt->statCountWin).c_str(), m_pOpt->statCountWin, TL_EDIT_LIST, 302,
           Numbers(0, 5));
    char t[32];
    _snprintf(t, sizeof t - 1, "%0.1f", m_pOpt->kfontpr);
    t[sizeof t - 1] = 0;
    AddRow("Размер шрифта для печати", t, 0, TL_EDIT_FIELD, 307, Choices(), 8);
}

void DlgPropStat::OnOk()
{
    if (!m_pOpt)
        return;
    m_pOpt->statFirstView = (unsigned char)RowData(0);
    long count;
    if (ParseWhole(RowText(1).c_str(), 0, 255, &count))
        m_pOpt->statCountWin = (unsigned char)count;
    // "12,5" is stored as 10, while "0" leaves the old size in place.
    double size;
    // "," or "." as the decimal sign; more than 10 is 10; a text that is no number keeps the size.
    if (ParseDecimal(RowText(2).c_str(), &size) && size > 0)
        m_pOpt->kfontpr = size > 10 ? 10.0f : (float)size;
    KDialog::OnOk();
}
