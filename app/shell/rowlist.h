// The property rows of the list pages (route, sensor graph, statistics, device): a two-column
// list of title and value, and under it the one editor of the selected row: a drop-down list, an
// edit or a button. Each row holds its title, its value text, its value number and its editor.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

enum { ROW_NONE = 0, ROW_LIST = 1, ROW_EDIT = 2, ROW_BUTTON = 3 };

#define IDC_ROWS_LIST 1008
#define IDC_ROWS_BUTTON 1078
#define IDC_ROWS_COMBO 1079
#define IDC_ROWS_EDIT 1080

// One row, 520 bytes as the pages have always kept them.
struct PropRow {
    char name[256];
    char value[256];
    INT32 number;
    BYTE kind;
    BYTE reserved[3];
};
static_assert(sizeof(PropRow) == 520, "row record");

class RowList {
public:
    RowList();
    // The list and its three editors as children of the page.
    bool Create(HWND page);
    void Layout(int x, int y, int w, int h);
    void Clear();
    int AddRow(const char* name, const char* value, INT32 number, BYTE kind, int maxLength = 255);
    void SetChoices(int row, const std::vector<std::pair<std::string, INT32>>& choices);
    int Count() const { return (int)m_Rows.size(); }
    PropRow& Row(int i) { return m_Rows[i]; }
    int Selected() const { return m_nSelected; }
    // Selects the row and shows its editor; answers the row, or -1.
    int Select(int row);
    void SetValue(int row, const char* value, INT32 number);
    // What the page hands on from its messages: true when the list took the message. A row
    // selection, a list choice and a button click are reported through the callbacks.
    bool OnCommand(unsigned short id, unsigned short code);
    bool OnNotify(int id, NMHDR* header);
    void Enable(bool on);
    // The edit's text into the selected row (done on leaving a row and before the rows are read).
    void Commit();

    void (*onSelect)(void* owner, int row) = nullptr;
    void (*onChoice)(void* owner, int row, int item) = nullptr;
    void (*onButton)(void* owner, int row) = nullptr;
    void* owner = nullptr;

    HWND m_hList, m_hCombo, m_hEdit, m_hButton;

private:
    void ShowEditor();
    void Redraw(int row);
    std::vector<PropRow> m_Rows;
    std::vector<int> m_MaxLength;
    std::vector<std::vector<std::pair<std::string, INT32>>> m_Choices;
    int m_nSelected;
    bool m_bFilling;
};
