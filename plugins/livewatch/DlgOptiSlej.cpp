#include "DlgOptiSlej.h"

#include <stdio.h>

namespace {

const char* const kHelp[7] = {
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

DlgOptiSlej::DlgOptiSlej()
    : DlgOptiPage("Слежение", "Изменение параметров, относящихся к режиму получения данных в реальном времени."),
      m_param(0), m_apply(0)
{
}

void DlgOptiSlej::Fill(ParamOnLine* p)
{
    m_param = p;
    if (!p)
        return;
    m_list.DeleteAll();
    char text[24];
    m_list.AddItem("Автосоединение с сервером", OnOffText(p->reconnect), p->reconnect ? 1 : 0, TL_EDIT_LIST);
    snprintf(text, sizeof text, "%d", (int)p->points);
    m_list.AddItem("Количество точек", text, p->points, TL_EDIT_FIELD);
    snprintf(text, sizeof text, "%d", (int)p->maxHours);
    m_list.AddItem("Максимальное время", text, p->maxHours, TL_EDIT_FIELD);
    m_list.AddItem("Текущие события", OnOffText(p->events), p->events ? 1 : 0, TL_EDIT_LIST);
    m_list.AddItem("Окно событий", OnOffText(p->eventWindow), p->eventWindow ? 1 : 0, TL_EDIT_LIST);
    m_list.AddItem("Принимать все сообщения", OnOffText(p->allEvents), p->allEvents ? 1 : 0, TL_EDIT_LIST);
    m_list.AddItem("Канал связи, показывать окно тревожных событий (нет охраны)", p->alarmWindow ? "Да" : "Нет",
                   p->alarmWindow ? 1 : 0, TL_EDIT_LIST);
}

const char* DlgOptiSlej::HelpOf(int row) const { return row >= 0 && row < 7 ? kHelp[row] : ""; }

int DlgOptiSlej::ChoicesOf(int row, const Choice** list) const
{
    static const Choice onOff[] = {{"Вкл.", 1}, {"Выкл.", 0}};
    static const Choice yesNo[] = {{"Да", 1}, {"Нет", 0}};
    if (row == 0 || (row >= 3 && row <= 5)) {
        *list = onOff;
        return 2;
    }
    if (row == 6) {
        *list = yesNo;
        return 2;
    }
    return 0;
}

void DlgOptiSlej::OnOk()
{
    m_list.CloseEditor(false);
    if (!m_param)
        return;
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
}
