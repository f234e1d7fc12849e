/*
 * Turns one folder and the program's string table into paths and texts. A folder set by the caller
 * wins over the running program's own, and every path is built through that choice, so a change
 * takes effect at the next call. Settings file names come from the string table first.
 */
#include "routefiles.h"

#include <stdio.h>
#include <string.h>

namespace {

char g_folder[MAX_PATH];

}  // namespace

void SetRouteProgramFolder(const char* folder)
{
    lstrcpynA(g_folder, folder ? folder : "", MAX_PATH);
    size_t n = strlen(g_folder);
    while (n && (g_folder[n - 1] == '\\' || g_folder[n - 1] == '/'))
        g_folder[--n] = 0;
}

void RouteProgramFolder(char* out)
{
    if (g_folder[0]) {
        lstrcpynA(out, g_folder, MAX_PATH);
        return;
    }
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, path, MAX_PATH);
    // A path that does not fit is cut and reported as the full buffer size, so n reaching MAX_PATH
    // is a failure too.
    if (!n || n >= MAX_PATH) {
        out[0] = 0;
        return;
    }
    char* slash = strrchr(path, '\\');
    if (slash)
        *slash = 0;
    lstrcpynA(out, path, MAX_PATH);
}

bool RouteProgramPath(char* out, const char* tail)
{
    char folder[MAX_PATH];
    RouteProgramFolder(folder);
    int n = snprintf(out, MAX_PATH, "%s%s", folder, tail ? tail : "");
    // snprintf returns the length the whole path needs, so MAX_PATH or more means it was cut.
    if (n < 0 || n >= MAX_PATH || !folder[0]) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool RouteIniPath(char* out, UINT stringId, const char* fallback)
{
    char name[MAX_PATH], tail[MAX_PATH + 8];
    RouteString(stringId, fallback, name, sizeof(name));
    snprintf(tail, sizeof(tail), "\\%s.ini", name);
    return RouteProgramPath(out, tail);
}

const char* RouteString(UINT id, const char* fallback, char* out, int size)
{
    if (!out || size <= 0)
        return "";
    if (LoadStringA(GetModuleHandleA(0), id, out, size) <= 0)
        lstrcpynA(out, fallback ? fallback : "", size);
    return out;
}
