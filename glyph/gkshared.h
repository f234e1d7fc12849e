// The general window, bitmap and shell helpers the renderer carries besides its own ones
// (gkhelpers.h). The window, colour, path and skin-bitmap helpers are the class library's
// per-module source compiled into this library; the shell helpers are the renderer's own copy
// of the main program's set. Every GDI object they make goes through this library's handle log.
#pragma once

#include <windows.h>

#include "../library/include/ZorbHelpers.h"

// Leading spaces skipped, then decimal digits up to the first other character. No sign: a text
// starting with "-" gives 0, as does an empty text. Larger values wrap around.
int StrToUInt(const char* text);
float FAbs(float value);
// The first item of the combo box whose item data equals value; -1 when none.
int ComboFindItemData(HWND combo, LPARAM value);
// Sends the message to the window's parent (or owner), then up the chain; the first non-zero
// answer, or 0 when no ancestor answers. The window itself is not asked.
LRESULT SendMessageToParents(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A tracking tooltip for `hwnd` shown 15 pixels right of and below the cursor; null (after a
// message box) when the tool cannot be added.
HWND CreateTrackingToolTip(HINSTANCE inst, HWND hwnd, const char* text, UINT toolFlags,
                           DWORD extraStyle);

// Path buffers below are MAX_PATH (260) characters.

// <folder of module's file>\<string `stringId` of module>.ini. False with an empty buffer when
// the string is missing or the path would not fit.
bool GetIniFileName(char* buffer, HMODULE module, UINT stringId);
// Inserts text just before the extension of the path's file name (its last "." after the last
// "\" or "/"); a file name without "." gets the text at its end. False, buffer unchanged, when
// the result would not fit.
bool InsertBeforeExt(char* path, const char* text);
// The part after the path's last backslash; empty when the path has no backslash after its first
// character, or path or name is null, or the path is empty.
void SplitPath(const char* path, char* name);
