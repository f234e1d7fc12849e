// Small helpers of the main program's windows and dialogs; the plug-ins compile in their own copy.
// The tracked font and DIB section creators (DbgCreateFont, DbgCreateDIBSection) are those of the
// module's handle log and come with this header.
#pragma once

#include <windows.h>

#include "DebugLog.h"
#include "ZorbHelpers.h"  // StrToUInt, which every module shares

// Removes leading and trailing blanks, tabs, CR and LF in place; the rest moves to the start.
void TrimSpaces(char* text);
float FAbs(float value);
// The first item of the combo box whose item data equals value; -1 when none.
int ComboFindItemData(HWND combo, LPARAM value);
// Sends the message to the window's parent (or owner), then to that one's parent and so on up,
// and answers the first non-zero answer; 0 when no ancestor answers. The window is not asked.
LRESULT SendMessageToParents(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A tracking tooltip for `hwnd` shown 15 pixels right of and below the cursor; null (after a
// message box) when the tool cannot be added.
HWND CreateTrackingToolTip(HINSTANCE inst, HWND hwnd, const char* text, UINT toolFlags,
                           DWORD extraStyle);

// Path buffers below are MAX_PATH (260) characters.

// <folder of module's file>\<string `stringId` of module>.ini. Answers false and leaves an empty
// buffer when the string is missing or the path would not fit.
bool GetIniFileName(char* buffer, HMODULE module, UINT stringId);
// Inserts text just before the extension of the path's file name (its last "." after the last
// "\" or "/"); a file name without "." gets the text at its end. The folder part is never
// changed. Answers false and leaves the buffer unchanged when the result would not fit.
bool InsertBeforeExt(char* path, const char* text);
// Copies the part after the path's last backslash into name; empty when the path has no
// backslash after its first character, or path or name is null, or the path is empty.
void SplitPath(const char* path, char* name);

// The current user's record (rights bitmap first) as PM_SETCURUSER brings it: 252 bytes, a 16-bit
// and an 8-bit value. Each module keeps its own copy; a shorter record is padded with zeros.
enum { kUserRecordSize = 255, kUserRightsBytes = 252 };
void SetCurUserRecord(const void* record, unsigned size);
const unsigned char* GetCurUserRecord();
// Bit n of the rights bitmap (byte n / 8, bit n mod 8, bit 0 the lowest); false outside it.
bool IsUserRight(int n);

// The platform's folder browser for the folder of saved routes, starting at `current` (may be
// null or empty). Answers 1 with the chosen path in `out` (MAX_PATH), 0 when cancelled.
int ChooseFolder(HWND owner, const char* current, char* out);
