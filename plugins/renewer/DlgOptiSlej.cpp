/*
 * Ties the one-row settings page to the mode variable its caller owns: Fill copies the mode into
 * the row, and OnOk carries the row's choice back to the variable and file.
 */
#include "DlgOptiSlej.h"

#include "UpdateRules.h"

namespace {

// An empty text falls back to the built-in one just as null does.
const char* Or(const char* given, const char* builtIn) { return given && *given ? given : builtIn; }

}  // namespace

const char* UpdateModeText(int mode)
{
    // The hourly mode has no choice of its own in the row, so it reads as the start mode.
    if (mode == UPDATE_MODE_START || mode == UPDATE_MODE_HOURLY)
        return "При запуске программы";
    return mode == UPDATE_MODE_OFF ? "Выкл." : "";
}

DlgOptiSlej::DlgOptiSlej(const Texts& texts, volatile int* mode, const char* ini, ChangedFn changed)
    : OptionPage(Or(texts.caption, "Обновление"), Or(texts.pageHelp, "Автоматическое обновление программного обеспечения Tolvaran."),
                 &m_row, 1),
      m_mode(mode),
      m_ini(ini),
      m_changed(changed)
{
    m_choices[0] = {Or(texts.atStart, "При запуске программы"), UPDATE_MODE_START};
    m_choices[1] = {Or(texts.off, "Выкл."), UPDATE_MODE_OFF};
    m_row = {Or(texts.modeName, "Режим "), Or(texts.modeHelp, "Выбор режима проверки обновления."), m_choices, 2,
             UpdateModeText};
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
    // The variable and the file already hold the new mode when the callback runs.
    if (value != before && m_changed)
        m_changed(value);
}
