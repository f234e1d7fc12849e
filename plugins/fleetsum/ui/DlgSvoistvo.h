// "Свойства" of a device of the device list: its code and its day start, on a copy of its entry.
// The dialog's template (106) is among the resources of the module that shows it
// (fleetsum_dialogs.rc).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "kdialog.h"
#include "records.h"

namespace fleetsum {

class DlgSvoistvo : public KDialog {
public:
    enum { kId = 106, kDevice = 1001, kStart = 1003, kCode = 1065 };

    explicit DlgSvoistvo(const InfoAllStat& e) : entry(e) {}
    void OnInit() override;
    void OnOk() override;
    // The controls into the copy: day start = hour * 60 + minute, code = the edit's number.
    void Read();

    InfoAllStat entry;
};

}  // namespace fleetsum
