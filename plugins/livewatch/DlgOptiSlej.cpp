/*
 * Describes seven rows of tracking options and moves their values between a ParamOnLine record and
 * an int array. Values fills the array from the record, Take writes an array back into a record,
 * and Applied hands the result to the callback given through SetApply. The row table, Values and
 * Take share one index order, so a row that is added or moved has to change in all three.
 */
#include "DlgOptiSlej.h"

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

typedef plugkit::OptionPage::Choice Choice;
const Choice* const kOnOff = plugkit::kOnOffChoices;
const Choice kYesNo[] = {{"Да", 1}, {"Нет", 0}};

// Rows 1 and 2 have no choices and hold plain numbers. For the others the count must match the
// length of the choice array.
const plugkit::OptionPage::Row kRows[7] = {
    {"Автосоединение с сервером", kHelp[0], kOnOff, 2, OnOffText},
    {"Количество точек", kHelp[1], 0, 0, 0},
    {"Максимальное время", kHelp[2], 0, 0, 0},
    {"Текущие события", kHelp[3], kOnOff, 2, OnOffText},
    {"Окно событий", kHelp[4], kOnOff, 2, OnOffText},
    {"Принимать все сообщения", kHelp[5], kOnOff, 2, OnOffText},
    {"Канал связи, показывать окно тревожных событий (нет охраны)", kHelp[6], kYesNo, 2, 0},
};

}  // namespace

DlgOptiSlej::DlgOptiSlej()
    : RecordPage("Слежение", "Изменение параметров, относящихся к режиму получения данных в реальном времени.", kRows, 7),
      m_applyTracking(0)
{
}

void DlgOptiSlej::Values(const ParamOnLine& p, int* values) const
{
    // Flags become exactly 1 or 0, the two values that kYesNo's choices carry.
    const int v[7] = {p.reconnect ? 1 : 0, (int)p.points, (int)p.maxHours, p.events ? 1 : 0,
                      p.eventWindow ? 1 : 0, p.allEvents ? 1 : 0, p.alarmWindow ? 1 : 0};
    for (int i = 0; i < 7; ++i)
        values[i] = v[i];
}

void DlgOptiSlej::Take(const int* v, ParamOnLine& p) const
{
    p.reconnect = v[0] ? 1 : 0;
    // This field and the next are 16 bits wide, so the values must lie within 0 to 65535 to pass
    // the cast unchanged.
    p.points = (UINT16)v[1];
    p.maxHours = (UINT16)v[2];
    p.events = v[3] ? 1 : 0;
    p.eventWindow = v[4] ? 1 : 0;
    p.allEvents = v[5] ? 1 : 0;
    p.alarmWindow = v[6] ? 1 : 0;
}

void DlgOptiSlej::Applied(const ParamOnLine& before, const ParamOnLine& after)
{
    // The callback is null until SetApply is called, and then nothing is passed on.
    if (m_applyTracking)
        m_applyTracking(after, OptionsNeedReconnect(before, after));
}
