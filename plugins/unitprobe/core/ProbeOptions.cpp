/*
 * Moves the three options between the ini file, the option record and the rows of the settings
 * page. The page works on an array of ints, which Values fills and Take reads back, and Applied
 * stores the accepted record.
 */
#include "ProbeOptions.h"

#include "Settings.h"

namespace {

// The row order is the index order of the arrays in Values and Take; a row moved here must move in
// both.
const plugkit::OptionPage::Row kRows[3] = {
    {"Позиция", "Расположение окна при открытии.", plugkit::kPanelChoices, 4, plugkit::PanelText},
    {"Отображать все выбранные маршруты", "", plugkit::kOnOffChoices, 2, plugkit::OnOffText},
    {"Открытать статистику", "", plugkit::kOnOffChoices, 2, plugkit::OnOffText},
};

}  // namespace

AnalizOptions ReadAnalizOptions(const std::string& ini)
{
    const char* f = ini.c_str();
    AnalizOptions o;
    o.position = (BYTE)plugkit::ReadNumber(f, PROBE_SECTION, PROBE_KEY_POSITION, 3, 255);
    o.onlySelect = plugkit::ReadNumber(f, PROBE_SECTION, PROBE_KEY_ONLYSELECT, 1) != 0 ? 1 : 0;
    o.autoOpen = plugkit::ReadNumber(f, PROBE_SECTION, PROBE_KEY_AUTOOPEN, 0) != 0 ? 1 : 0;
    return o;
}

bool WriteAnalizOptions(const std::string& ini, const AnalizOptions& o)
{
    const char* f = ini.c_str();
    // Writing stops at the first key that fails, so the keys before it may already be changed.
    return plugkit::WriteNumber(f, PROBE_SECTION, PROBE_KEY_POSITION, o.position) &&
           plugkit::WriteNumber(f, PROBE_SECTION, PROBE_KEY_ONLYSELECT, o.onlySelect) &&
           plugkit::WriteNumber(f, PROBE_SECTION, PROBE_KEY_AUTOOPEN, o.autoOpen);
}

DlgOptiAnalizObj::DlgOptiAnalizObj()
    : RecordPage<AnalizOptions>("Анализируемые объекты", "Параметры анализируемых маршрутов.", kRows, 3)
{
}

void DlgOptiAnalizObj::Values(const AnalizOptions& o, int* values) const
{
    values[0] = o.position;
    values[1] = o.onlySelect;
    values[2] = o.autoOpen;
}

void DlgOptiAnalizObj::Take(const int* values, AnalizOptions& o) const
{
    o.position = (BYTE)values[0];
    o.onlySelect = values[1] != 0 ? 1 : 0;
    o.autoOpen = values[2] != 0 ? 1 : 0;
}

void DlgOptiAnalizObj::Applied(const AnalizOptions& before, const AnalizOptions& after)
{
    // Without a path from SetIni nothing is written, but the base class still gets the options. It
    // runs after the write, so the file is already up to date by then.
    if (!m_ini.empty())
        WriteAnalizOptions(m_ini, after);
    RecordPage<AnalizOptions>::Applied(before, after);
}
