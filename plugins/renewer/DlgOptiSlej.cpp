#include "DlgOptiSlej.h"

#include "UpdateRules.h"

namespace {

const plugkit::OptionPage::Choice kModes[2] = {{"При запуске программы", UPDATE_MODE_START}, {"Выкл.", UPDATE_MODE_OFF}};
const plugkit::OptionPage::Row kRows[1] = {
    {"Режим ", "Выбор режима проверки обновления.", kModes, 2, UpdateModeText},
};

}  // namespace

const char* UpdateModeText(int mode)
{
    if (mode == UPDATE_MODE_START || mode == UPDATE_MODE_HOURLY)
        return "При запуске программы";
    return mode == UPDATE_MODE_OFF ? "Выкл." : "";
}

DlgOptiSlej::DlgOptiSlej(const char* caption, const char* pageHelp, volatile int* mode, const char* ini,
                         ChangedFn changed)
    : OptionPage(caption, pageHelp, kRows, 1), m_mode(mode), m_ini(ini), m_changed(changed)
{
}

void DlgOptiSlej::Fill()
{
    int value = *m_mode;
    ShowValues(&value);
}

void DlgOptiSlej::OnOk()
{
    int value = *m_mode;
    ReadValues(&value);
    int before = *m_mode;
    *m_mode = value;
    WriteUpdateMode(m_ini, value);
    if (value != before && m_changed)
        m_changed(value);
}
