/*
 * Describes the two rows of the current-objects window page and moves their values between a
 * WindowOptions record and an int array. Values reads the record into the array and Take writes it
 * back, with index 0 for the position and 1 for the double click. The row table uses the same
 * order, so the three must change together.
 */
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
const Choice* const kPositions = plugkit::kPanelChoices;
// The number beside a text is what Take stores in dblclick, so reordering the entries is harmless
// but renumbering them changes what a stored record means.
const Choice kDoubleClick[] = {{"Выделение на карте", 0}, {"Перенести объект в анализируемые", 1}};

const plugkit::OptionPage::Row kRows[2] = {
    {"Позиция", kHelp[0], kPositions, 4, PositionText},
    {"Двойное нажатие ", kHelp[1], kDoubleClick, 2, DoubleClickText},
};

}  // namespace

DlgOptiWinCur::DlgOptiWinCur()
    : RecordPage("Список текущих объектов", "Параметры отображения списка маршрутов в режиме реального времени.", kRows, 2)
{
}

void DlgOptiWinCur::Values(const WindowOptions& w, int* values) const
{
    values[0] = w.pos;
    values[1] = w.dblclick;
}

void DlgOptiWinCur::Take(const int* v, WindowOptions& w) const
{
    w.pos = (BYTE)v[0];
    w.dblclick = (BYTE)v[1];
}
