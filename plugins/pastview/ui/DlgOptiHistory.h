// The history plug-in's options and its page "История маршрутов" (under "Информационные окна")
// of the host's settings dialog: where the window docks, how the device list is sorted, whether a
// day is shown whole or by its blocks, and the hour a day starts at for the server. They live in
// section "ParamHistory" of the plug-in's settings file.
#pragma once

#include <windows.h>

#include "OptionPage.h"

struct HistoryOptions {
    BYTE position;   // "Позиция": 1 left, 2 centre, 3 right, 4 bottom panel
    BYTE sort;       // "sort": 0 by name, 1 by serial number
    BYTE view;       // "nview": 0 whole days, 1 by blocks
    BYTE startHour;  // "sthour": 0 to 23
};

// Reads the four keys (defaults 3, 0, 0, 0).
HistoryOptions LoadOptions(const char* ini);
bool SaveHistoryOptions(const char* ini, const HistoryOptions& o);

class DlgOptiHistory : public plugkit::RecordPage<HistoryOptions> {
public:
    DlgOptiHistory();

    // Fills the rows from the values, which the page keeps (null: it forgets them).
    void FillList(HistoryOptions* values) { Fill(values); }
    // Where OK saves the values before it tells of them.
    void SetIni(const char* ini);

protected:
    void Values(const HistoryOptions& o, int* values) const override;
    void Take(const int* values, HistoryOptions& o) const override;
    void Applied(const HistoryOptions& before, const HistoryOptions& after) override;

private:
    char m_ini[MAX_PATH];
};
