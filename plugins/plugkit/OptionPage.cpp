/*
 * Runs a settings page around a two-column list whose rows are described by a table. OnCreate
 * builds the list and the help controls, and ShowValues fills the list. When a row's editor opens,
 * OnCommand offers that row's choices and shows its name and help. The dialog's IDOK leads to
 * OnOk, which collects the values through ReadValues and passes them to the callback. Values
 * travel in arrays indexed like the rows, so list items and table rows must stay in the same
 * order.
 */
#include "OptionPage.h"

#include <stdio.h>

#include <vector>

namespace plugkit {

namespace {

int LeadingNumber(const char* text)
{
    long v = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) {
        // Capping after each digit keeps the number from overflowing however long the text is:
        // "70000" gives 65535.
        v = v * 10 + (*c - '0');
        if (v > 0xFFFF)
            v = 0xFFFF;
    }
    return (int)v;
}

}  // namespace

const OptionPage::Choice kPanelChoices[4] = {
    {"Левая панель", 1}, {"Правая панель", 3}, {"Центральная панель", 2}, {"Нижняя панель", 4}};
const OptionPage::Choice kOnOffChoices[2] = {{"Вкл.", 1}, {"Выкл.", 0}};

const char* PanelText(int panel)
{
    switch (panel) {
    case 1: return "Левая панель";
    case 2: return "Центральная панель";
    case 3: return "Правая панель";
    default: return "Нижняя панель";
    }
}

const char* OnOffText(int on) { return on ? "Вкл." : "Выкл."; }

HFONT OptionTitleFont() { return CreateFontA(16, 7, 0, 0, 700, 0, 0, 0, 204, 0, 0, 2, 0, "Arial"); }

void LayOutOptionPage(SIZE s, HWND list, HWND frame, HWND title, HWND help)
{
    // For a page of 400 x 300, h is 150: the list takes y 0 to 150, the frame starts at 153, the
    // title at 162 and the help at 180 with a height of 115.
    int h = s.cy / 2;
    if (list)
        MoveWindow(list, 0, 0, s.cx, h, TRUE);
    if (frame)
        MoveWindow(frame, 3, h + 3, s.cx - 6, h - 5, TRUE);
    if (title)
        MoveWindow(title, 7, h + 12, s.cx - 14, 15, TRUE);
    if (help)
        MoveWindow(help, 7, h + 30, s.cx - 14, h - 35, TRUE);
}

void OfferChoices(HWND box, const OptionPage::Choice* choices, int count)
{
    if (!box)
        return;
    SendMessageA(box, CB_RESETCONTENT, 0, 0);
    for (int i = 0; choices && i < count; ++i) {
        // The value is attached at the index the box reports, since a sorting box may not put the
        // text at the end.
        LRESULT at = SendMessageA(box, CB_ADDSTRING, 0, (LPARAM)choices[i].text);
        SendMessageA(box, CB_SETITEMDATA, (WPARAM)at, (LPARAM)choices[i].value);
    }
}

OptionPage::OptionPage(const char* caption, const char* pageHelp, const Row* rows, int rowCount)
    : m_rows(rows), m_rowCount(rows ? rowCount : 0), m_caption(caption), m_pageHelp(pageHelp), m_ok(0), m_okContext(0),
      m_frame(0), m_title(0), m_help(0), m_font(0)
{
}

OptionPage::~OptionPage()
{
    // The window goes first because its title control still uses the font.
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    if (m_font)
        DeleteObject(m_font);
}

int OptionPage::Make(HINSTANCE instance, HWND parent)
{
    RECT r = {0, 0, 400, 300};
    return Create(instance, parent, WS_CHILD | WS_CLIPCHILDREN, r, 0, 0);
}

int OptionPage::OnCreate(CREATESTRUCTA* cs)
{
    KWnd::OnCreate(cs);
    m_font = OptionTitleFont();
    RECT c;
    GetClientRect(m_hWnd, &c);
    m_list.DeleteAll();
    m_list.SetBkGraund(0xFFFFFF);
    m_list.SetTextColor(0);
    RECT lr = {0, 0, c.right, c.bottom / 3};
    // OnCommand recognises the list's notifications by this id, 1000.
    m_list.Create(cs->hInstance, m_hWnd, WS_CHILD | WS_VISIBLE, lr, 1000);
    m_frame = CreateWindowA("BUTTON", "", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 0, 10, 10, m_hWnd, (HMENU)1002,
                            cs->hInstance, 0);
    m_title = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, m_hWnd, (HMENU)1003, cs->hInstance, 0);
    m_help = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, m_hWnd, (HMENU)1001, cs->hInstance, 0);
    SendMessageA(m_title, WM_SETFONT, (WPARAM)m_font, 0);
    // WndProc copies this window text into the title control whenever the page comes up.
    SetWindowTextA(m_hWnd, m_caption);
    return 0;
}

void OptionPage::OnSize(int, SIZE s) { LayOutOptionPage(s, m_list.m_hWnd, m_frame, m_title, m_help); }

void OptionPage::Choices(int row)
{
    // A number row or a row outside the table gives null, and OfferChoices then just empties the
    // box.
    const Choice* list = row >= 0 && row < m_rowCount ? m_rows[row].choices : 0;
    OfferChoices(m_list.GetEditor(), list, list ? m_rows[row].choiceCount : 0);
}

void OptionPage::OnCommand(unsigned short code, unsigned short id, HWND control)
{
    if (id == 1000 && code == TL_NOTIFY_EDITOR) {
        int row = m_list.m_nSel;
        Choices(row);
        char name[256] = "";
        m_list.GetItemName(row, name, sizeof name);
        SetWindowTextA(m_title, name);
        SetWindowTextA(m_help, row >= 0 && row < m_rowCount && m_rows[row].help ? m_rows[row].help : "");
        return;
    }
    // The null control tells the dialog's confirmation from a notification sent by a child control
    // with the same id.
    if (id == IDOK && !control) {
        OnOk();
        return;
    }
    KWnd::OnCommand(code, id, control);
}

void OptionPage::ShowValues(const int* values)
{
    m_list.DeleteAll();
    for (int i = 0; i < m_rowCount; ++i) {
        const Row& r = m_rows[i];
        char number[16];
        const char* text = "";
        if (!r.choices) {
            snprintf(number, sizeof number, "%d", values[i]);
            text = number;
        } else if (r.textOf) {
            text = r.textOf(values[i]);
        } else {
            // There is no early exit, so if two choices share a value the later one's text is
            // shown.
            for (int k = 0; k < r.choiceCount; ++k)
                if (r.choices[k].value == values[i])
                    text = r.choices[k].text;
        }
        // The value is also stored as item data, which is where ReadValues finds it for a choice
        // row; a number row is read back from its text.
        m_list.AddItem(r.name, text, (unsigned)values[i], r.choices ? TL_EDIT_LIST : TL_EDIT_FIELD);
    }
}

void OptionPage::ReadValues(int* values)
{
    m_list.CloseEditor(false);
    for (int i = 0; i < m_rowCount; ++i) {
        if (m_rows[i].choices) {
            values[i] = (int)m_list.GetItemData(i);
            continue;
        }
        char text[256] = "";
        m_list.GetItemText(i, text);
        // Reading stops at the first character that is not a digit: "12 km" gives 12 and "-5"
        // gives 0.
        values[i] = LeadingNumber(text);
    }
}

void OptionPage::OnOk()
{
    // The extra element keeps the pointer valid for a page without rows.
    std::vector<int> values((size_t)m_rowCount + 1, 0);
    ReadValues(values.data());
    if (m_ok)
        m_ok(values.data(), m_rowCount, m_okContext);
}

LRESULT OptionPage::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Both ways of showing the page bring back its general help in place of the last edited row's.
    // OPTIONPAGE_SHOW ends here, while WM_SHOWWINDOW goes on to the base class.
    if (message == OPTIONPAGE_SHOW || (message == WM_SHOWWINDOW && wParam)) {
        m_list.CloseEditor(false);
        char text[128];
        GetWindowTextA(m_hWnd, text, sizeof text);
        SetWindowTextA(m_title, text);
        SetWindowTextA(m_help, m_pageHelp);
        if (message == OPTIONPAGE_SHOW)
            return 0;
    }
    return KWnd::WndProc(message, wParam, lParam);
}

}  // namespace plugkit
