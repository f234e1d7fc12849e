// The one compare of the report lists that sort by a column descriptor (KStList): the cells of
// the descriptor's column read from the list and compared by its sort kind, times its direction.
//
//     ListCompareFunc(-1, -1, (LPARAM)listWindow);            // remembers the list, answers 0
//     SendMessage(listWindow, LVM_SORTITEMSEX, (WPARAM)descriptor, (LPARAM)ListCompareFunc);
//
// Sort kinds: 3 decimal numbers (single precision), 4 integers, 8 date-and-time texts
// ("dd-mon-yy hh:mm:ss"), 9 durations ("hh:mm:ss"), 10 texts; any other kind answers 0. In a
// text column a non-empty text sorts before an empty one whatever the direction. The compare
// runs on the thread of the remembered list.
#pragma once

#include <windows.h>

struct KStList;

namespace plugkit {

enum ListSortKind {
    kSortReal = 3,
    kSortInt = 4,
    kSortDateTime = 8,
    kSortDuration = 9,
    kSortText = 10,
};

// row1 and row2 are row indexes of the remembered list; descriptor a KStList*.
int CALLBACK ListCompareFunc(LPARAM row1, LPARAM row2, LPARAM descriptor);
// Two cell texts by a sort kind and a direction (1 or -1), as ListCompareFunc compares them.
int CompareCells(const char* a, const char* b, int kind, int direction);
// The header text of a list column (at most size - 1 characters); false when there is none.
bool ColumnHeaderText(HWND list, int column, char* out, int size);
// The seconds of a duration "hh:mm:ss": the numbers at positions 0, 3 and 6, each taken modulo
// 65536; a missing part counts 0.
unsigned long TimeTextToSec(const char* text);

}  // namespace plugkit
