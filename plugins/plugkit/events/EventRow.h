// An event row of a list drawn in the event's look: its colours and font flags. The current
// events list and the event history's day table draw their rows through it.
#pragma once

#include <windows.h>

#include "klistview.h"

// The row's font for an event's font flags (bold, italic, underline, large) made from base;
// null when the flags ask for none. The caller deletes it.
HFONT MakeEventFont(HFONT base, unsigned typefont, unsigned sizefont);

// The look of one event row: text and background colour (background 0: the list's own) and the
// font flags (typefont 1 bold, 2 italic, 4 underlined; sizefont 2 large).
struct EventRowLook {
    COLORREF text = 0;
    COLORREF back = 0;
    unsigned typefont = 0;
    unsigned sizefont = 0;
};
// The list's own drawing of a row in the look; null draws it plainly.
void DrawEventRow(KListView& list, DRAWITEMSTRUCT* dis, const EventRowLook* look);
