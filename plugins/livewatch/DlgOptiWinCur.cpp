#include "DlgOptiWinCur.h"

namespace {

const char* const kHelp[2] = {
    "Расположение окна при открытии.",
    "Действие при выделение двойным нажатием в списке.\n'Выделение на карте' - выделяет объект на карте\n'Перенести "
    "объект а анализируемые' - переносим в список 'Анализируемые маршруты',добавляем к маршруту последние блок данных "
    "и убираем из списка текущих.",
};

typedef plugkit::OptionPage::Choice Choice;
// The order of the position's choices is the settings dialog's: left, right, centre, bottom.
const Choice kPositions[] = {{"Левая панель", 1}, {"Правая панель", 3}, {"Центральная панель", 2}, {"Нижняя панель", 4}};
const Choice kDoubleClick[] = {{"Выделение на карте", 0}, {"Перенести объект в анализируемые", 1}};

const plugkit::OptionPage::Row kRows[2] = {
    {"Позиция", kHelp[0], kPositions, 4, PositionText},
    {"Двойное нажатие ", kHelp[1], kDoubleClick, 2, DoubleClickText},
};

}  // namespace

DlgOptiWinCur::DlgOptiWinCur()
    : OptionPage("Список текущих объектов", "Параметры отображения списка маршрутов в режиме реального времени.", kRows, 2),
      m_window(0), m_apply(0)
{
}

void DlgOptiWinCur::Fill(WindowOptions* w)
{
    m_window = w;
    if (!w)
        return;
    int values[2] = {w->pos, w->dblclick};
    ShowValues(values);
}

void DlgOptiWinCur::OnOk()
{
    m_list.CloseEditor(false);
    if (!m_window)
        return;
    int v[2];
    ReadValues(v);
    m_window->pos = (BYTE)v[0];
    m_window->dblclick = (BYTE)v[1];
    if (m_apply)
        m_apply(*m_window);
}
