#include "listpages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "workdlgs.h"

bool ParseWhole(const char* text, long lo, long hi, long* value)
{
    if (!text || !value)
        return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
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
const std::vector<std::pair<std::string, INT32>> kOnOff = {{"Вкл.", 1}, {"Выкл.", 0}};
const std::vector<std::pair<std::string, INT32>> kPanels = {
    {"Левая панель", 1}, {"Правя панель", 3}, {"Центральная панель", 2}, {"Нижняя панель", 4}};

const char* PanelName(int v)
{
    return v == 1 ? "Левая панель" : v == 2 ? "Центральная панель" : v == 3 ? "Правя панель" : "Нижняя панель";
}

std::vector<std::pair<std::string, INT32>> Numbers(int from, int to)
{
    std::vector<std::pair<std::string, INT32>> v;
    for (int i = from; i <= to; ++i)
        v.push_back({std::to_string(i), i});
    return v;
}

}  // namespace

ListPage::ListPage() : m_pOpt(nullptr), m_hBold(nullptr) {}

ListPage::~ListPage()
{
    if (m_hBold)
        DeleteObject(m_hBold);
}

void ListPage::OnInit()
{
    KDialog::OnInit();
    m_Rows.owner = this;
    m_Rows.onSelect = &ListPage::Selected;
    m_Rows.onButton = &ListPage::Button;
    m_Rows.Create(m_hWnd);
    m_hBold = CreateFontA(16, 7, 0, 0, FW_BOLD, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, PROOF_QUALITY, 0, "Arial");
    SendDlgItemMessageA(m_hWnd, IDC_PAGE_TITLE, WM_SETFONT, (WPARAM)m_hBold, FALSE);
    if (m_pOpt)
        Fill();
    RECT r;
    GetClientRect(m_hWnd, &r);
    SIZE s = {r.right, r.bottom};
    OnSize(0, s);
}

void ListPage::OnSize(int, SIZE size)
{
    int w = size.cx, h = size.cy;
    m_Rows.Layout(0, 0, w, h / 2);
    MoveWindow(GetDlgItem(m_hWnd, IDC_PAGE_GROUP), 3, h / 2 + 3, w - 6, h / 2 - 5, TRUE);
    MoveWindow(GetDlgItem(m_hWnd, IDC_PAGE_TITLE), 7, h / 2 + 12, w - 14, 15, TRUE);
    MoveWindow(GetDlgItem(m_hWnd, IDC_PAGE_HELP), 7, h / 2 + 30, w - 14, h / 2 - 35, TRUE);
}

void ListPage::Selected(void* owner, int row)
{
    ListPage* p = (ListPage*)owner;
    if (row >= 0)
        SetDlgItemTextA(p->m_hWnd, IDC_PAGE_TITLE, p->m_Rows.Row(row).name);
}

void ListPage::Button(void* owner, int row) { ((ListPage*)owner)->OnRowButton(row); }

void ListPage::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (!m_Rows.OnCommand(id, code))
        KDialog::OnCommand(id, code, control);
}

LRESULT ListPage::OnNotify(int id, NMHDR* header)
{
    if (m_Rows.OnNotify(id, header))
        return 0;
    return KDialog::OnNotify(id, header);
}

// ---- "Маршрут" -----------------------------------------------------------------------------------

void DlgMarProp::Fill()
{
    SetWindowTextA(m_hWnd, "Маршруты");
    m_Rows.Clear();
    char t[32];
    _snprintf(t, sizeof t - 1, "%d", m_pOpt->TimSt / 60);
    t[sizeof t - 1] = 0;
    m_Rows.AddRow("Минимальное время стоянки (мин.)", t, m_pOpt->TimSt, ROW_LIST);
    m_Rows.SetChoices(0, Numbers(1, 10));
    m_Rows.AddRow("Коррекция координат", OnOff(m_pOpt->CorV != 0), m_pOpt->CorV, ROW_LIST);
    m_Rows.SetChoices(1, kOnOff);
    m_Rows.AddRow("Информационный флаг", "Изменить", 0, ROW_BUTTON);
    m_Rows.AddRow("Аппроксимация датчиков", m_pOpt->approx ? "сервер" : "клиент", m_pOpt->approx, ROW_LIST);
    m_Rows.SetChoices(3, {{"сервер", 1}, {"клиент", 0}});
}

void DlgMarProp::OnRowButton(int row)
{
    if (row != 2)
        return;
    // The map flag options of the flag library in the program's plug-in folder; nothing without it.
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    char* slash = n && n < sizeof path ? strrchr(path, '\\') : nullptr;
    if (!slash || (size_t)(slash - path) + 30 >= sizeof path)
        return;
    strcpy(slash + 1, "sys\\Plugins\\pennant.dll");
    HMODULE lib = LoadLibraryA(path);
    if (!lib)
        return;
    typedef void(__cdecl * ShowFn)(HWND);
    ShowFn show = (ShowFn)(void*)GetProcAddress(lib, "ShowParamDlg");
    if (show)
        show(m_hWnd);
    FreeLibrary(lib);
}

void DlgMarProp::OnOk()
{
    if (!m_pOpt)
        return;
    m_Rows.Commit();
    long minutes;
    if (ParseWhole(m_Rows.Row(0).value, 1, 1440, &minutes))
        m_pOpt->TimSt = (INT32)(minutes * 60);
    m_pOpt->CorV = m_Rows.Row(1).number != 0 ? 1 : 0;
    m_pOpt->approx = m_Rows.Row(3).number != 0 ? 1 : 0;
    KDialog::OnOk();
}

// ---- "Гистограмма датчиков" ----------------------------------------------------------------------

void DlgPropGraf::Fill()
{
    m_Rows.Clear();
    m_Rows.AddRow("Позиция", PanelName(m_pOpt->grafFirstView), m_pOpt->grafFirstView, ROW_LIST);
    m_Rows.SetChoices(0, kPanels);
    m_Rows.AddRow("Максимум", std::to_string(m_pOpt->grafCountWin).c_str(), m_pOpt->grafCountWin, ROW_LIST);
    m_Rows.SetChoices(1, Numbers(0, 5));
    const char* titles[] = {"Стоянки", "Точки без  координат", "Пропущенные точки"};
    BYTE values[] = {m_pOpt->vst, m_pOpt->vek, m_pOpt->npo};
    for (int i = 0; i < 3; ++i) {
        m_Rows.AddRow(titles[i], OnOff(values[i] != 0), values[i], ROW_LIST);
        m_Rows.SetChoices(2 + i, kOnOff);
    }
}

void DlgPropGraf::OnOk()
{
    if (!m_pOpt)
        return;
    m_Rows.Commit();
    m_pOpt->grafFirstView = (unsigned char)m_Rows.Row(0).number;
    long count;
    if (ParseWhole(m_Rows.Row(1).value, 0, 255, &count))
        m_pOpt->grafCountWin = (unsigned char)count;
    m_pOpt->vst = m_Rows.Row(2).number != 0;
    m_pOpt->vek = m_Rows.Row(3).number != 0;
    m_pOpt->npo = m_Rows.Row(4).number != 0;
    KDialog::OnOk();
}

// ---- "Статистика объекта" ------------------------------------------------------------------------

void DlgPropStat::Fill()
{
    m_Rows.Clear();
    m_Rows.AddRow("Позиция", PanelName(m_pOpt->statFirstView), m_pOpt->statFirstView, ROW_LIST);
    m_Rows.SetChoices(0, kPanels);
    m_Rows.AddRow("Максимум", std::to_string(m_pOpt->statCountWin).c_str(), m_pOpt->statCountWin, ROW_LIST);
    m_Rows.SetChoices(1, Numbers(0, 5));
    char t[32];
    _snprintf(t, sizeof t - 1, "%0.1f", m_pOpt->kfontpr);
    t[sizeof t - 1] = 0;
    m_Rows.AddRow("Размер шрифта для печати", t, 0, ROW_EDIT, 8);
}

void DlgPropStat::OnOk()
{
    if (!m_pOpt)
        return;
    m_Rows.Commit();
    m_pOpt->statFirstView = (unsigned char)m_Rows.Row(0).number;
    long count;
    if (ParseWhole(m_Rows.Row(1).value, 0, 255, &count))
        m_pOpt->statCountWin = (unsigned char)count;
    double size;
    // "," or "." as the decimal sign; more than 10 is 10; a text that is no number keeps the size.
    if (ParseDecimal(m_Rows.Row(2).value, &size) && size > 0)
        m_pOpt->kfontpr = size > 10 ? 10.0f : (float)size;
    KDialog::OnOk();
}
