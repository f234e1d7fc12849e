// The zones book's window "Участки": the tool bar (Добавить, Удалить, Изменить) over the list of
// zones with their time zones, the server's replies (845), and the zone dialog.
#pragma once

#include <windows.h>

#include <vector>

#include "DictWnd.h"
#include "Zones.h"
#include "kdialog.h"

namespace areabook {

enum { CMD_ADD = 1, CMD_DELETE = 2, CMD_EDIT = 3, kListId = 3000, IDD_ZONE = 103, IDC_ZONENAME = 1011,
       IDC_ZONETZ = 1001 };

// "Участок": the name and the time zone, the zones ordered west to east.
class DlgNewStation : public KDialog {
public:
    void OnInit() override;
    void OnOk() override;
    ZoneRecord record = {};
    const std::vector<ZoneChoice>* zones = nullptr;
};

class ZoneWnd : public dictframe::DictWnd {
public:
    ZoneWnd();
    void RequestList();
    // The zone's row shown (appended when row < 0).
    void ShowRow(int row, const ZoneRecord& z);

    ZoneTable table;
    std::vector<ZoneChoice> zones;   // the system's time zones

protected:
    void OnReply(UINT32 id, const BYTE* data, unsigned length) override;
    void OnTool(unsigned id, unsigned notifyCode) override;
    void OnMade() override;

private:
    void OnList(const BYTE* p, unsigned n);
    void OnChange(const BYTE* p, unsigned n);
    bool Selected(ZoneRecord* z);
};

}  // namespace areabook
