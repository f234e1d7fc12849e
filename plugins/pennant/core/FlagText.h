// What a flag shows for a record under the settings: its text, background and the flag
// object's icon, mark and mode bytes; and the small pennant's colour.
#pragma once

#include <windows.h>

#include "FlagSettings.h"
#include "Helpers.h"
#include "flaginfo.h"

#define FLAGTEXT_LEN 1024

struct FlagLook {
    char text[FLAGTEXT_LEN];
    COLORREF background;
    COLORREF picture;    // the vehicle picture's colour
    BYTE icon;           // the flag object's icon switch
    BYTE mark;           // its status byte (5: the mark of a point without a valid position)
    BYTE mode;           // its icon kind byte
};

// The value of input 0 to 11 from a point's two state words (inputs 0 to 7 digital, 8 to 11
// 10-bit analog values); 0 for any other input.
// An input counts as active when configured, non-zero and not of the passive kind.
bool FlagInputActive(const FlagInfo& info, int input);
// Wraps the text in place at the column: a space or line break after the column becomes a
// line break when at least five characters follow it.
void WrapAtColumn(char* text, int column);
// The small pennant's state colour.
COLORREF PennantColour(const FlagSettings& s, const FlagInfo& info);
// The full flag (or its short form) of the record; the address text is wrapped in place.
void BuildFlagLook(const FlagSettings& s, FlagInfo& info, FlagLook* out);
