// The people book's window "Персонал": the tool bar (Добавить, Удалить, Изменить) over the list
// of employees, the server's replies (850; 845 refills the zone choice of an open dialog), and
// the person dialog, which the add repeats.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "DictWnd.h"
#include "People.h"
#include "kdialog.h"

namespace crewbook {

enum { CMD_ADD = 1, CMD_DELETE = 2, CMD_EDIT = 3, kListId = 3000, kRepeat = 100, IDD_PERSON = 102,
       IDC_P_NAME = 1001, IDC_P_NUMBER = 1002, IDC_P_ZONE = 1003, IDC_P_POSITION = 1004 };

// "Служащий": name, personnel number, zone (from the zones book) and position.
class DlgEditPeople : public KDialog {
public:
    void OnInit() override;
    void OnOk() override;
    // The zone choice filled from these zones (text the name, data the id).
    void FillZones(const std::vector<ZoneRecord>& zones);
    // The zones asked of the zones book (846: the count, then the records).
    static std::vector<ZoneRecord> AskZones();

    PersonRecord record = {};
};

class CrewWnd : public dictframe::DictWnd {
public:
    CrewWnd();
    void RequestList();
    void ShowRow(int row, const PersonRecord& p);

    PeopleTable table;
    std::unique_ptr<DlgEditPeople> dialog;   // the kept person dialog

protected:
    void OnReply(UINT32 id, const BYTE* data, unsigned length) override;
    void OnTool(unsigned id, unsigned notifyCode) override;
    void OnMade() override;

private:
    void OnList(const BYTE* p, unsigned n);
    void OnChange(const BYTE* p, unsigned n);
    void Add(bool repeat);
};

}  // namespace crewbook
