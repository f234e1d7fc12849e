// The machinery register's window "Техника": the tool bar (Обновить, Создать, Изменить,
// Удалить из базы, Параметры) over the list of the register, hidden with a text in its place
// while the server does not support the machinery functions; the replies of the server (825)
// for the list and for each change; the dialogs of the changes.
#pragma once

#include <windows.h>

#include <set>
#include <string>

#include "DictWnd.h"
#include "Machinery.h"
#include "MachineryDlgs.h"

namespace equipreg {

#define MACHINERY_WM_OPENACT (WM_APP + 67)   // open the act dialog prepared by a reply

enum { CMD_REFRESH = 1, CMD_CREATE = 3, CMD_EDIT = 4, CMD_DELETE = 5, CMD_PARAMS = 6, kListId = 2 };

// The register's list: a row of a machine without a device is painted pink. Which rows those
// are is worked out once per fill, not asked for at each paint.
class MachineryList : public KListView {
public:
    void OnDrawItem(DRAWITEMSTRUCT* dis) override;
    std::set<LPARAM> bare;
};

class MachineryWnd : public dictframe::DictWnd {
public:
    MachineryWnd();

    // The server's version (57, 0.0.0.0 after 40) stored and applied: the list shown or hidden.
    void ApplyVersion(const ServerVersion& v);
    // The register into the list, the caption and the tab's title.
    void Fill();
    void RequestList();
    // The list reply: the register replaced, the list filled, 826 broadcast.
    void OnList(const BYTE* p, unsigned n);

    Register reg;
    ServerVersion version;
    DlgAddEditMachinery addEdit;
    DlgMounting act;
    MachineryList rows;

    static int SendBlock(const std::string& block);
    // An open act dialog ends with the program.
    void BeforeExit() override
    {
        if (act.m_hWnd)
            EndDialog(act.m_hWnd, IDCANCEL);
    }

protected:
    void OnReply(UINT32 id, const BYTE* data, unsigned length) override;
    void OnTool(unsigned id, unsigned notifyCode) override;
    void OnMade() override { RequestList(); }
    bool ListShown() override { return version.Supports(); }
    std::string HiddenText() override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HWND Owner() const;
    bool Selected(MachineryRecord* r, bool warn);
    void Delete();
    void OpenEdit(const MachineryRecord* r);
    void OpenParams();
    void OnAddResult(const BYTE* p, unsigned n);
    void OnEditResult(const BYTE* p, unsigned n);
    void OnActResult(bool removal, const BYTE* p, unsigned n);
    void OnDeleteResult(const BYTE* p, unsigned n);
    bool m_actPending = false;
};

}  // namespace equipreg
