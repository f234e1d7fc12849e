// The list pages of the settings dialog on template 170: "Маршрут" (`DlgMarProp`: route analysis
// and the map flag options), "Гистограмма датчиков" (`DlgPropGraf`) and "Статистика объекта"
// (`DlgPropStat`). Each edits the main frame's live options at OK.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "kdialog.h"
#include "listpagesres.h"
#include "textlist.h"
#include "settings.h"

// What the list pages share: the property list over the top half, the selected row's title and
// help text below. Beside each row of the list the page keeps its editor's choices, the longest
// text its edit takes and the number of its help text.
class ListPage : public KDialog {
public:
    ListPage();
    ~ListPage() override;
    void SetOptions(MainOptions* options) { m_pOpt = options; }
    TextList m_List;

protected:
    void OnInit() override;
    void OnSize(int type, SIZE size) override;
    // The wheel moves the rows that do not fit the list into view.
    void OnMouseWheel(int keys, int delta, POINT point) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void Fill() = 0;
    virtual void OnRowButton(int) {}
    // A row was selected and its editor filled (the row-selection step).
    virtual void OnRowSelected(int) {}
    // The help text of the page itself, shown when it comes up.
    virtual unsigned PageHelp() const { return 0; }

    typedef std::vector<std::pair<std::string, unsigned>> Choices;
    void ClearRows();
    // kind: TL_EDIT_*; help: the number of the row's help text, 0 for none.
    int AddRow(const char* name, const char* value, unsigned data, unsigned char kind, unsigned help,
               const Choices& choices = Choices(), int maxLength = 240);
    int RowCount() const { return (int)m_Extra.size(); }
    std::string RowText(int row);
    std::string RowName(int row);
    unsigned RowData(int row) { return m_List.GetItemData(row); }
    unsigned char RowKind(int row) const { return row >= 0 && row < RowCount() ? m_Extra[row].kind : 0; }
    void SetRowText(int row, const char* text);
    void EnableRows(bool on);
    void ShowHelp(unsigned id);

    MainOptions* m_pOpt;
    HFONT m_hBold;

private:
    struct RowExtra {
        Choices choices;
        int maxLength;
        unsigned help;
        unsigned char kind;
    };
    void EditorOpened();
    std::vector<RowExtra> m_Extra;
};

class DlgMarProp : public ListPage {
protected:
    unsigned PageHelp() const override { return 309; }
    void Fill() override;
    void OnOk() override;
    void OnRowButton(int row) override;
};

class DlgPropGraf : public ListPage {
protected:
    unsigned PageHelp() const override { return 306; }
    void Fill() override;
    void OnOk() override;
};

class DlgPropStat : public ListPage {
protected:
    unsigned PageHelp() const override { return 308; }
    void Fill() override;
    void OnOk() override;
};

// A typed whole number within lo..hi (blanks around it allowed); false for anything else.
bool ParseWhole(const char* text, long lo, long hi, long* value);
