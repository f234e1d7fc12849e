// The three options of the analysis plug-in, kept in "unitprobe.ini" (section "paramanalizobj"),
// and their page on the host's settings dialog.
#pragma once

#include <windows.h>

#include <string>

#include "OptionPage.h"

#define PROBE_SECTION "paramanalizobj"
#define PROBE_KEY_POSITION "Позиция"
#define PROBE_KEY_ONLYSELECT "onlyselect"
#define PROBE_KEY_AUTOOPEN "autoopen"

struct AnalizOptions {
    BYTE position;    // dock panel: 1 left, 2 centre, 3 right, 4 bottom
    BYTE onlySelect;  // 1: only the tracks of selected rows are drawn
    BYTE autoOpen;    // 1: every new track is selected and its statistics open
};

// The options of the file, each missing key at its default (3, 1, 0); any number but 0 turns a
// switch on.
AnalizOptions ReadAnalizOptions(const std::string& ini);
// The three keys written as decimal numbers.
bool WriteAnalizOptions(const std::string& ini, const AnalizOptions& o);

// The page "Анализируемые объекты": "Позиция", "Отображать все выбранные маршруты",
// "Открытать статистику". OK writes the keys and hands the options to the apply function.
class DlgOptiAnalizObj : public plugkit::RecordPage<AnalizOptions> {
public:
    DlgOptiAnalizObj();
    void SetIni(const std::string& ini) { m_ini = ini; }

protected:
    void Values(const AnalizOptions& o, int* values) const override;
    void Take(const int* values, AnalizOptions& o) const override;
    void Applied(const AnalizOptions& before, const AnalizOptions& after) override;

private:
    std::string m_ini;
};
