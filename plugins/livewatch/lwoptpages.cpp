/*
 * Shows an option record as rows of an editable list and writes the edited rows back on OK. Make
 * has to come before the fill method, because creating the window clears the list. The fill method
 * keeps a pointer to the caller's record and loads the rows; opening a row's editor then sends a
 * notification that loads its choices and changes the title and help. OK stores the rows in that
 * same record and hands it to a callback. Rows are known by position alone, so the help tables,
 * fill methods, choices and OK must change together.
 */
#include "lwoptpages.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char* const kTrackingHelp[7] = {
    "Соединение с сервером при запуске приложения,а также автоматическое восстановление связи при разрыве.",
    "Число точек,возвращаемое сервером,предшествующих текущей точки.",
    "Единица измерения - 1 час.\nЕсли последняя точка в устройстве отличается от текущего времени на сервере на "
    "величину,большую установленного(Максимальное время),то сервер не присылает данные.\nДля получения всех данных "
    "значение должно быть ноль.",
    "Принимать или не принимать информацию о событиях, происходящих на объекте, в реальном времени.",
    "При появлении \"важного\" события, показывать информационное окно.",
    "Вкл.\t- принимать все события\nВыкл.\t- принимать только тревожные события.",
    "",
};
const char* const kWindowHelp[2] = {
    "Расположение окна при открытии.",
    "Действие при выделение двойным нажатием в списке.\n'Выделение на карте' - выделяет объект на карте\n'Перенести "
    "объект а анализируемые' - переносим в список 'Анализируемые маршруты',добавляем к маршруту последние блок данных "
    "и убираем из списка текущих.",
};
const char kTrackingPageHelp[] = "Изменение параметров, относящихся к режиму получения данных в реальном времени.";
const char kWindowPageHelp[] = "Параметры отображения списка маршрутов в режиме реального времени.";

// Reads digits up to the first other character, so "12h" gives 12, while "", "-5" and " 7" give 0.
// The cap is applied after each digit: "70000" becomes 65535, and further digits leave it there,
// so v cannot overflow and the result fits a UINT16.
int LeadingNumber(const char* text)
{
    long v = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) {
        v = v * 10 + (*c - '0');
        if (v > 0xFFFF)
            v = 0xFFFF;
    }
    return (int)v;
}

}  // namespace

// The zeros matter: sizing skips controls not yet made, and OK does nothing until a record is
// given.
OptionPage::OptionPage(Kind kind)
    : m_kind(kind), m_frame(0), m_title(0), m_help(0), m_font(0), m_param(0), m_window(0), m_apply(0),
      m_applyWindow(0)
{
}

// The window goes first because its title control still uses the font. The records belong to the
// caller and are not freed, so they must outlive the page or be dropped by a fill with null.
OptionPage::~OptionPage()
{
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
    m_font = CreateFontA(16, 7, 0, 0, 700, 0, 0, 0, 204, 0, 0, 2, 0, "Arial");
    RECT c;
    GetClientRect(m_hWnd, &c);
    m_list.DeleteAll();
    m_list.SetBkGraund(0xFFFFFF);
    m_list.SetTextColor(0);
    RECT lr = {0, 0, c.right, c.bottom / 3};
    m_list.Create(cs->hInstance, m_hWnd, WS_CHILD | WS_VISIBLE, lr, 1000);
    // The 10 by 10 size is a placeholder; OnSize gives the controls their real places.
    m_frame = CreateWindowA("BUTTON", "", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 0, 10, 10, m_hWnd, (HMENU)1002,
                            cs->hInstance, 0);
    m_title = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, m_hWnd, (HMENU)1003, cs->hInstance, 0);
    m_help = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, m_hWnd, (HMENU)1001, cs->hInstance, 0);
    SendMessageA(m_title, WM_SETFONT, (WPARAM)m_font, 0);
    // This caption is also the page's heading: WndProc reads it back into the title control.
    SetWindowTextA(m_hWnd, m_kind == kTracking ? "Слежение" : "Список текущих объектов");
    return 0;
}

// The list takes the upper half, the framed title and help the lower. For 400 by 300, h is 150:
// the frame spans rows 153 to 298, the title starts at 162 and the help runs from 180 to 295,
// inside the frame.
void OptionPage::OnSize(int, SIZE s)
{
    int h = s.cy / 2;
    if (m_list.m_hWnd)
        MoveWindow(m_list.m_hWnd, 0, 0, s.cx, h, TRUE);
    if (m_frame)
        MoveWindow(m_frame, 3, h + 3, s.cx - 6, h - 5, TRUE);
    if (m_title)
        MoveWindow(m_title, 7, h + 12, s.cx - 14, 15, TRUE);
    if (m_help)
        MoveWindow(m_help, 7, h + 30, s.cx - 14, h - 35, TRUE);
}

// With null the old rows stay in the list, but OK no longer writes them anywhere.
void OptionPage::FillTracking(ParamOnLine* p)
{
    m_param = p;
    if (!p)
        return;
    m_list.DeleteAll();
    char text[24];
    m_list.AddItem("Автосоединение с сервером", OnOffText(p->reconnect), p->reconnect ? 1 : 0, TL_EDIT_LIST);
    snprintf(text, sizeof text, "%d", (int)p->points);
    // The two number rows are typed as text, and OK reads their text back, not their item data.
    m_list.AddItem("Количество точек", text, p->points, TL_EDIT_FIELD);
    snprintf(text, sizeof text, "%d", (int)p->maxHours);
    m_list.AddItem("Максимальное время", text, p->maxHours, TL_EDIT_FIELD);
    m_list.AddItem("Текущие события", OnOffText(p->events), p->events ? 1 : 0, TL_EDIT_LIST);
    m_list.AddItem("Окно событий", OnOffText(p->eventWindow), p->eventWindow ? 1 : 0, TL_EDIT_LIST);
    m_list.AddItem("Принимать все сообщения", OnOffText(p->allEvents), p->allEvents ? 1 : 0, TL_EDIT_LIST);
    m_list.AddItem("Канал связи, показывать окно тревожных событий (нет охраны)", p->alarmWindow ? "Да" : "Нет",
                   p->alarmWindow ? 1 : 0, TL_EDIT_LIST);
}

void OptionPage::FillWindow(WindowOptions* w)
{
    m_window = w;
    if (!w)
        return;
    m_list.DeleteAll();
    m_list.AddItem("Позиция", PositionText(w->pos), w->pos, TL_EDIT_LIST);
    m_list.AddItem("Двойное нажатие ", DoubleClickText(w->dblclick), w->dblclick, TL_EDIT_LIST);
}

// A row outside the table, such as -1, gets an empty help text.
const char* OptionPage::HelpOf(int row)
{
    if (m_kind == kTracking)
        return row >= 0 && row < 7 ? kTrackingHelp[row] : "";
    return row >= 0 && row < 2 ? kWindowHelp[row] : "";
}

// Fills the open editor with the choices of a row. The number rows 1 and 2 of the tracking page
// match no list, so n stays 0 and nothing is added.
void OptionPage::Choices(int row)
{
    HWND box = m_list.GetEditor();
    if (!box)
        return;
    struct Choice { const char* text; int value; };
    static const Choice onOff[] = {{"Вкл.", 1}, {"Выкл.", 0}};
    static const Choice yesNo[] = {{"Да", 1}, {"Нет", 0}};
    static const Choice pos[] = {{"Левая панель", 1}, {"Правая панель", 3}, {"Центральная панель", 2}, {"Нижняя панель", 4}};
    static const Choice dbl[] = {{"Выделение на карте", 0}, {"Перенести объект в анализируемые", 1}};
    const Choice* list = 0;
    int n = 0;
    if (m_kind == kTracking) {
        if (row == 0 || (row >= 3 && row <= 5)) {
            list = onOff;
            n = 2;
        } else if (row == 6) {
            list = yesNo;
            n = 2;
        }
    } else if (row == 0) {
        list = pos;
        n = 4;
    } else if (row == 1) {
        list = dbl;
        n = 2;
    }
    SendMessageA(box, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < n; ++i) {
        LRESULT at = SendMessageA(box, CB_ADDSTRING, 0, (LPARAM)list[i].text);
        // The value travels as item data because an entry's place is not its value: "Правая
        // панель" is second in the table but stands for 3. It is set at the index the box
        // returned, which holds even if the box sorts its entries.
        SendMessageA(box, CB_SETITEMDATA, (WPARAM)at, (LPARAM)list[i].value);
    }
}

void OptionPage::OnCommand(unsigned short code, unsigned short id, HWND control)
{
    if (id == 1000 && code == TL_NOTIFY_EDITOR) {
        int row = m_list.m_nSel;
        Choices(row);
        char name[256] = "";
        m_list.GetItemName(row, name, sizeof name);
        SetWindowTextA(m_title, name);
        SetWindowTextA(m_help, HelpOf(row));
        return;
    }
    // A null control means the command did not come from a child control; an IDOK with a control
    // goes on to the base class.
    if (id == IDOK && !control) {
        OnOk();
        return;
    }
    KWnd::OnCommand(code, id, control);
}

void OptionPage::OnOk()
{
    m_list.CloseEditor(false);
    if (m_kind == kTracking && m_param) {
        // The record is changed in place through p, so the old values must be copied first for the
        // reconnect decision to have something to compare.
        ParamOnLine before = *m_param;
        ParamOnLine& p = *m_param;
        char text[256];
        p.reconnect = m_list.GetItemData(0) ? 1 : 0;
        m_list.GetItemText(1, text);
        p.points = (UINT16)LeadingNumber(text);
        m_list.GetItemText(2, text);
        p.maxHours = (UINT16)LeadingNumber(text);
        p.events = m_list.GetItemData(3) ? 1 : 0;
        p.eventWindow = m_list.GetItemData(4) ? 1 : 0;
        p.allEvents = m_list.GetItemData(5) ? 1 : 0;
        p.alarmWindow = m_list.GetItemData(6) ? 1 : 0;
        if (m_apply)
            m_apply(p, OptionsNeedReconnect(before, p));
    } else if (m_kind == kWindow && m_window) {
        // Without a callback the record is still updated; the callback only passes the news on.
        m_window->pos = (BYTE)m_list.GetItemData(0);
        m_window->dblclick = (BYTE)m_list.GetItemData(1);
        if (m_applyWindow)
            m_applyWindow(*m_window);
    }
}

// Each time the page is shown, the heading and the general help replace those of the row edited
// last. The page's own message ends here, while WM_SHOWWINDOW still goes on to the base class.
LRESULT OptionPage::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == LWO_PAGESHOW || (message == WM_SHOWWINDOW && wParam)) {
        m_list.CloseEditor(false);
        char text[128];
        GetWindowTextA(m_hWnd, text, sizeof text);
        SetWindowTextA(m_title, text);
        SetWindowTextA(m_help, m_kind == kTracking ? kTrackingPageHelp : kWindowPageHelp);
        if (message == LWO_PAGESHOW)
            return 0;
    }
    return KWnd::WndProc(message, wParam, lParam);
}
