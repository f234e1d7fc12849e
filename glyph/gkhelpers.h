// General helpers carried by the renderer library besides the module core.
#pragma once

#include <windows.h>

// Declares free functions for text, tooltips, bitmaps, files and folders, threads and the shell,
// sharing no type or variable of their own here. Results come back as return values or through
// pointers the caller supplies, so the caller provides the storage for text and file times. A
// parameter typed plain char* is writable, and a string literal must not be passed there.
int FormatBounded(char* buffer, int size, const char* format, ...);
int FindComboText(HWND combo, const char* text);
LRESULT AddWindowToolTip(HWND window);
HWND ToolTipFromRes(HINSTANCE inst, HWND owner, int stringId, int a, int b);
HWND ToolTipAtCursor(HWND owner, const char* text, int a, int b);
LRESULT DelToolTip(UINT_PTR toolId, HWND window, int further);
LRESULT TrackToolTip(HWND tooltip, HWND owner, int x, int y, COLORREF background, COLORREF textColour,
                     UINT_PTR toolId);
int StretchTransparentBitmap(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, COLORREF transparent);
int WrapText(char* text, int width);
char LowerCaseRus(char c);
void LowerCaseRusText(char* text);
int GetFileTimes(const char* path, FILETIME* created, FILETIME* accessed, FILETIME* written);
int DeleteFileWait(const char* path, unsigned long timeout);
// Takes the addresses of the handle and the flag, not their values, so both variables must stay
// alive for the whole call.
int StopThreadWait(HANDLE* thread, int* stop);
unsigned FindBytes(const char* data, unsigned dataLength, const char* pattern, unsigned patternLength);
int CreateFullDir(char* path);
int MakeNameNumber(char* buffer, int size, const char* name, unsigned long number);
int SetAutoRun(HINSTANCE inst, int stringId, int on);
int ExitWindowsPriv(unsigned flags);
int GetInfoFile(const char* path, const char* key, char* value, int size);
int* GetVersionInfo(int* info, HINSTANCE module);
// No size is passed, so the caller alone answers for text having room for the result.
void FormatDuration(char* text, unsigned long seconds);
int ClearDir(const char* folder, int remove);
int DeleteDirTree(const char* folder, int remove);
int MoveDirContents(const char* from, const char* to);
// The skin bitmap "name" (sys\imgs under the program folder) copied unscaled to the rectangle.
int BitBltFromFile(HDC dc, int left, int top, int right, int bottom, const char* name);
