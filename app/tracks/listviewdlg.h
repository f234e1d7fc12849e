// ListViewDlg: the report list of the route dialogs (analysed routes, route information). A
// KListView that keeps the settings section it was set up with and stores only the column
// widths when its dialog closes; the column set, order and font stay as KListView keeps them.
#pragma once

#include "klistview.h"

// Stored widths outside this range are not taken back.
const int LISTVIEWDLG_MIN_WIDTH = 10;
const int LISTVIEWDLG_MAX_WIDTH = 2000;
const int LISTVIEWDLG_DEFAULT_WIDTH = 100;

class ListViewDlg : public KListView {
public:
    ListViewDlg();
    ~ListViewDlg() override;

    // KListView::Init with the section kept, then every column narrower than
    // LISTVIEWDLG_MIN_WIDTH or wider than LISTVIEWDLG_MAX_WIDTH gets the default width.
    void InitList(char* iniFile, char* section, KStList* table, unsigned long count);
    // Writes the widths, at their display positions, to key "width" of the kept section in the
    // settings file "algparam.ini" of the program folder. Nothing when out of memory.
    void SaveInIniWidthList();
    // The width stored for display position i in a settings file, range-checked as InitList
    // checks it; -1 when the file has no widths for that many columns.
    static int StoredWidth(const char* ini, const char* section, int columns, int i);

    char m_szDlgSection[255];
};
