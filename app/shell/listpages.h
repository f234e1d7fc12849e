// The list pages of the settings dialog on template 170: "Маршрут" (`DlgMarProp`: route analysis
// and the map flag options), "Гистограмма датчиков" (`DlgPropGraf`) and "Статистика объекта"
// (`DlgPropStat`). Each edits the main frame's live options at OK.
#pragma once

#include <windows.h>

#include "kdialog.h"
#include "listpagesres.h"
#include "rowlist.h"
#include "settings.h"

// What the list pages share: the rows over the top half, the selected row's title and help below.
class ListPage : public KDialog {
public:
    ListPage();
    ~ListPage() override;
    void SetOptions(MainOptions* options) { m_pOpt = options; }
    RowList m_Rows;

protected:
    void OnInit() override;
    void OnSize(int type, SIZE size) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    virtual void Fill() = 0;
    virtual void OnRowButton(int) {}
    static void Selected(void* owner, int row);
    static void Button(void* owner, int row);
    MainOptions* m_pOpt;
    HFONT m_hBold;
};

class DlgMarProp : public ListPage {
protected:
    void Fill() override;
    void OnOk() override;
    void OnRowButton(int row) override;
};

class DlgPropGraf : public ListPage {
protected:
    void Fill() override;
    void OnOk() override;
};

class DlgPropStat : public ListPage {
protected:
    void Fill() override;
    void OnOk() override;
};

// A typed whole number within lo..hi (blanks around it allowed); false for anything else.
bool ParseWhole(const char* text, long lo, long hi, long* value);
