// The lists of the alarm window and of the action choice: report lists with full-row selection
// whose column descriptors are kept beside them; rows carry the id of their event.
#pragma once

#include <windows.h>

#include "klistview.h"

class ListEvent : public KListView {
public:
    void Setup(HWND control, const char* ini, const char* section, const char* const* titles, int count, HFONT font);
    int RowOfId(UINT32 id);

private:
    KStList m_columns[6];
};
