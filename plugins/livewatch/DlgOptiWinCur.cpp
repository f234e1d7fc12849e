#include "DlgOptiWinCur.h"

namespace {

const char* const kHelp[2] = {
    "Расположение окна при открытии.",
    "Действие при выделение двойным нажатием в списке.\n'Выделение на карте' - выделяет объект на карте\n'Перенести "
    "объект а анализируемые' - переносим в список 'Анализируемые маршруты',добавляем к маршруту последние блок данных "
    "и убираем из списка текущих.",
};

}  // namespace

DlgOptiWinCur::DlgOptiWinCur()
    : DlgOptiPage("Список текущих объектов", "Параметры отображения списка маршрутов в режиме реального времени."),
      m_window(0), m_apply(0)
{
}

void DlgOptiWinCur::Fill(WindowOptions* w)
{
    m_window = w;
    if (!w)
        return;
    m_list.DeleteAll();
    m_list.AddItem("Позиция", PositionText(w->pos), w->pos, TL_EDIT_LIST);
    m_list.AddItem("Двойное нажатие ", DoubleClickText(w->dblclick), w->dblclick, TL_EDIT_LIST);
}

const char* DlgOptiWinCur::HelpOf(int row) const { return row >= 0 && row < 2 ? kHelp[row] : ""; }

int DlgOptiWinCur::ChoicesOf(int row, const Choice** list) const
{
    static const Choice pos[] = {{"Левая панель", 1}, {"Правая панель", 3}, {"Центральная панель", 2}, {"Нижняя панель", 4}};
    static const Choice dbl[] = {{"Выделение на карте", 0}, {"Перенести объект в анализируемые", 1}};
    if (row == 0) {
        *list = pos;
        return 4;
    }
    if (row == 1) {
        *list = dbl;
        return 2;
    }
    return 0;
}

void DlgOptiWinCur::OnOk()
{
    m_list.CloseEditor(false);
    if (!m_window)
        return;
    m_window->pos = (BYTE)m_list.GetItemData(0);
    m_window->dblclick = (BYTE)m_list.GetItemData(1);
    if (m_apply)
        m_apply(*m_window);
}
