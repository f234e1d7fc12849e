// What the rebar, the document windows, the docks and the frame share inside the library: the
// texts of the library's string table they use, each with the text the table holds as its
// fallback (so a library built without that string still shows the right words), and the
// warning about a message reaching an object whose destructor has run.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "ZorbStyle.h"

#define ZSTR_CLOSE 105        // "Закрыть"
#define ZSTR_RESTORE 106      // "Восcтановить"
#define ZSTR_LEFTPANEL 110    // "Левая панель"
#define ZSTR_CENTREPANEL 111  // "Центральная панель"
#define ZSTR_RIGHTPANEL 112   // "Правая панель"
#define ZSTR_BOTTOMPANEL 113  // "Нижняя панель"
#define ZSTR_MOVE 114         // "Переместить"
#define ZSTR_REBARINI 120     // "rebarmain"

inline const char* ZorbStringFallback(unsigned id)
{
    switch (id) {
    case ZSTR_CLOSE: return "Закрыть";
    case ZSTR_RESTORE: return "Восcтановить";
    case ZSTR_LEFTPANEL: return "Левая панель";
    case ZSTR_CENTREPANEL: return "Центральная панель";
    case ZSTR_RIGHTPANEL: return "Правая панель";
    case ZSTR_BOTTOMPANEL: return "Нижняя панель";
    case ZSTR_MOVE: return "Переместить";
    case ZSTR_REBARINI: return "rebarmain";
    default: return "";
    }
}

// The library's string id into out (size characters with the terminator).
inline void ZorbLoadString(unsigned id, char* out, int size)
{
    if (!out || size <= 0)
        return;
    out[0] = 0;
    if (LoadStringA(GetZorbInstance(), id, out, size) > 0)
        return;
    strncpy(out, ZorbStringFallback(id), size - 1);
    out[size - 1] = 0;
}

// Shown when a handled message reaches an object whose destructor has run; the message is
// processed afterwards all the same.
inline bool ZorbWarnFreed(int destroyed, const char* className)
{
    if (!destroyed)
        return false;
    char text[128];
    snprintf(text, sizeof text, "Class %s\nWndProc no free\nCode 109", className);
    MessageBoxA(nullptr, text, "Zorb Warning", MB_ICONERROR);
    return true;
}
