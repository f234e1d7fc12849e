// Stand-ins of the two libraries the device page calls by export name: the device memory editor
// (built as memtune.dll and ghostlink.dll) and the base-points plug-in (Anchorsites.dll). They
// keep to the exports' contract and do what the test asks through this process's environment.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "peers.h"

#define TD_EXPORT extern "C" __declspec(dllexport)

#ifdef TD_MEMTUNE
namespace {
int g_group = -1;
int g_calls = 0;
WORD g_lengths[4];
}  // namespace

TD_EXPORT int TOLVA_CALL PSetGroupUser(int group)
{
    g_group = group;
    return group;
}

// The edits the test asks for: "TOLVA_MEMTUNE_EDIT" = comma-separated "AAAA=VV" (memory image)
// or "XAAAA=VV" (second image), hexadecimal; "TOLVA_MEMTUNE_ANSWER" = the answer (default 1).
TD_EXPORT int TOLVA_CALL PSetEDprom(HWND, BYTE* image, WORD imageLength, BYTE* key, WORD keyLength, BYTE*,
                                    WORD keyNameLength, BYTE* second, WORD secondLength)
{
    ++g_calls;
    // What the test reads back: which library was called, the group and the four lengths.
    char last[160];
    _snprintf(last, sizeof last - 1, "%s;%d;%u,%u,%u,%u", TD_LIBNAME, g_group, imageLength, keyLength,
              keyNameLength, secondLength);
    last[sizeof last - 1] = 0;
    SetEnvironmentVariableA("TOLVA_MEMTUNE_LAST", last);
    g_lengths[0] = imageLength;
    g_lengths[1] = keyLength;
    g_lengths[2] = keyNameLength;
    g_lengths[3] = secondLength;
    char edits[1024] = "";
    GetEnvironmentVariableA("TOLVA_MEMTUNE_EDIT", edits, sizeof edits);
    for (char* item = strtok(edits, ","); item; item = strtok(nullptr, ",")) {
        bool inSecond = item[0] == 'X';
        unsigned a = 0, v = 0;
        if (sscanf(item + (inSecond ? 1 : 0), "%x=%x", &a, &v) != 2)
            continue;
        if (inSecond && second && a < secondLength)
            second[a] = (BYTE)v;
        else if (!inSecond && image && a < imageLength)
            image[a] = (BYTE)v;
    }
    if (key && keyLength)
        key[0] ^= 0xFF;  // a key edit makes no command
    char answer[16] = "1";
    GetEnvironmentVariableA("TOLVA_MEMTUNE_ANSWER", answer, sizeof answer);
    return atoi(answer);
}

// For the tests: the group stored, the number of editor calls and the lengths of the last one.
TD_EXPORT int TOLVA_CALL TestGroup() { return g_group; }
TD_EXPORT int TOLVA_CALL TestCalls() { return g_calls; }
TD_EXPORT int TOLVA_CALL TestLength(int i) { return i >= 0 && i < 4 ? g_lengths[i] : -1; }
#endif

#ifdef TD_ANCHORSITES
namespace {
struct Point {
    int id, flags;
    float x, y;
    const char* name;
} const kPoints[] = {
    {7, BASEPOINT_STATIONARY, 55.75f, 37.61f, "Склад"},
    {9, 0, 55.70f, 37.50f, "Перекрёсток"},
    {11, BASEPOINT_STATIONARY, 55.80f, 37.70f, "База"},
};
}  // namespace

TD_EXPORT int TOLVA_CALL PGetPoint(int index, BasePointInfo* out)
{
    if (!out || out->size != (INT32)sizeof(BasePointInfo) || index < 0 ||
        index >= (int)(sizeof kPoints / sizeof kPoints[0]))
        return 0;
    const Point& p = kPoints[index];
    memset(out, 0, sizeof *out);
    out->size = sizeof *out;
    out->x = p.x;
    out->y = p.y;
    out->flags = p.flags;
    lstrcpynA(out->name, p.name, sizeof out->name);
    out->id = p.id;
    return 1;
}
#endif
