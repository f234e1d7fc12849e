// Where the route windows keep their files and find their texts: the program folder (the folder
// of the main program's file), the settings files named by string-table texts, and the texts of
// the string table with the built-in text when the program's table has none. Tests move the
// program folder with SetRouteProgramFolder.
#pragma once

#include <windows.h>

// Null or empty: the folder of the program's file again.
void SetRouteProgramFolder(const char* folder);
// The program folder without a trailing backslash (MAX_PATH characters).
void RouteProgramFolder(char* out);
// <program folder><tail>; false (out empty) when it would not fit.
bool RouteProgramPath(char* out, const char* tail);
// <program folder>\<string id, else fallback>.ini; false when it would not fit.
bool RouteIniPath(char* out, UINT stringId, const char* fallback);
// The text of string id in the program's string table, else fallback; always terminated.
const char* RouteString(UINT id, const char* fallback, char* out, int size);
