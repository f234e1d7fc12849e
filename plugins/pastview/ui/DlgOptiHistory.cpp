/*
 * Loads and saves the four history options in one section of a settings file and shows them as a
 * page of four rows. The page works on a plain int array: Values spreads a record into it and Take
 * builds the record back. When changes are applied, the file is written first and the base page
 * gets its turn afterwards.
 */
#include "DlgOptiHistory.h"

#include <stdio.h>

#include "Settings.h"
#include "ZorbHelpers.h"

namespace {

const char kSection[] = "ParamHistory";

typedef plugkit::OptionPage::Choice Choice;
// The position's choices in the settings dialog's order: left, right, centre, bottom.
const Choice* const kPositions = plugkit::kPanelChoices;
const Choice kSorts[] = {{"по названию", 0}, {"по серийному номеру", 1}};
const Choice kViews[] = {{"по суткам", 0}, {"по блокам", 1}};
const Choice kHours[] = {{"0", 0},   {"1", 1},   {"2", 2},   {"3", 3},   {"4", 4},   {"5", 5},   {"6", 6},   {"7", 7},
                         {"8", 8},   {"9", 9},   {"10", 10}, {"11", 11}, {"12", 12}, {"13", 13}, {"14", 14}, {"15", 15},
                         {"16", 16}, {"17", 17}, {"18", 18}, {"19", 19}, {"20", 20}, {"21", 21}, {"22", 22}, {"23", 23}};

const char* SortName(int v) { return v == 1 ? "по серийному номеру" : "по названию"; }
const char* ViewName(int v) { return v == 1 ? "по блокам" : "по суткам"; }
// A row's place here is its index in Values and Take: 0 position, 1 sort, 2 view, 3 start hour.
// Moving a row means changing both of them.
const plugkit::OptionPage::Row kRows[4] = {
    {"Позиция", "Расположение окна при открытии.", kPositions, 4, plugkit::PanelText},
    {"Сортировка", "Условие сортировки в списке.", kSorts, 2, SortName},
    {"Представление данных", "Данные за сутки показывать целиком или  по блокам поступления в базу.", kViews, 2,
     ViewName},
    {"Начало дня", "", kHours, 24, nullptr},
};

BYTE IniByte(const char* ini, const char* key, int def)
{
    // The cast keeps the low 8 bits, so a stored 259 loads as 3.
    return (BYTE)GetPrivateProfileIntA(kSection, key, def, ini);
}

bool WriteInt(const char* ini, const char* key, int v) { return plugkit::WriteNumber(ini, kSection, key, v); }

}  // namespace

HistoryOptions LoadOptions(const char* ini)
{
    HistoryOptions o;
    o.position = IniByte(ini, "Позиция", 3);
    o.sort = IniByte(ini, "sort", 0);
    o.view = IniByte(ini, "nview", 0);
    o.startHour = IniByte(ini, "sthour", 0);
    return o;
}

bool SaveHistoryOptions(const char* ini, const HistoryOptions& o)
{
    bool ok = WriteInt(ini, "Позиция", o.position);
    // The write stands before && so that a failed key does not keep the later ones from being
    // written.
    ok = WriteInt(ini, "sort", o.sort) && ok;
    ok = WriteInt(ini, "nview", o.view) && ok;
    return WriteInt(ini, "sthour", o.startHour) && ok;
}

DlgOptiHistory::DlgOptiHistory()
    : RecordPage("История маршрутов", "Параметры отображения истории всех маршрутов.", kRows, 4)
{
    m_ini[0] = 0;
}

void DlgOptiHistory::SetIni(const char* ini)
{
    // A null path becomes an empty one, which Applied takes as no file to save to.
    CopyText(m_ini, sizeof m_ini, ini ? ini : "");
}

void DlgOptiHistory::Values(const HistoryOptions& o, int* v) const
{
    v[0] = o.position;
    v[1] = o.sort;
    v[2] = o.view;
    v[3] = o.startHour;
}

void DlgOptiHistory::Take(const int* v, HistoryOptions& o) const
{
    o.position = (BYTE)v[0];
    o.sort = (BYTE)v[1];
    o.view = (BYTE)v[2];
    // An hour outside 0 to 23 becomes 0: 23 stays, 24 gives 0.
    o.startHour = (BYTE)(v[3] >= 0 && v[3] <= 23 ? v[3] : 0);
}

void DlgOptiHistory::Applied(const HistoryOptions& before, const HistoryOptions& after)
{
    if (m_ini[0])
        SaveHistoryOptions(m_ini, after);
    RecordPage::Applied(before, after);
}
