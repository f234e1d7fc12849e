/*
 * Unpacks sensor values from two status words and builds paths beside the executable or a module.
 * Both path functions go through Join, which refuses names that could leave the folder, and
 * LoadProgramLibrary uses them to load by full path.
 */
#include "Helpers.h"

#include "ZorbHelpers.h"

#include <stdio.h>
#include <string.h>

unsigned long GetDatch(UINT32 w1, UINT32 w2, int sensor)
{
    if (sensor >= 0 && sensor <= 7)
        return (w1 >> (20 + sensor)) & 1;
    switch (sensor) {
    // The upper eight bits come from bits 8 to 15 and the lower two from bits 16 and 17: 0x28100
    // gives 0x81 * 4 + 2 = 518.
    case 8: return ((w1 >> 6) & 0x3FC) | ((w1 >> 16) & 3);
    case 9: return w2 & 0x3FF;
    case 10: return (w2 >> 10) & 0x3FF;
    case 11: return ((w2 >> 18) & 0x3FC) | ((w1 >> 18) & 3);
    default: return 0;
    }
}

int GetVersionF(const char* path, void* out52)
{
    return ReadFixedVersion(path, (VS_FIXEDFILEINFO*)out52) ? 1 : 0;
}

static bool Join(const char* modulePath, DWORD n, const char* relative, char* out, size_t size)
{
    if (!relative || strstr(relative, "..") || strchr(relative, ':') || relative[0] == '\\' || relative[0] == '/')
        return false;
    // A length of MAX_PATH means the path was cut off.
    if (!n || n >= MAX_PATH)
        return false;
    char dir[MAX_PATH];
    memcpy(dir, modulePath, n + 1);
    char* slash = strrchr(dir, '\\');
    if (!slash)
        return false;
    slash[1] = 0;
    // snprintf answers the length it needed, so a result equal to size already lacks room for the
    // zero.
    return snprintf(out, size, "%s%s", dir, relative) < (int)size;
}

bool ProgramFolderPath(const char* relative, char* out, size_t size)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, path, sizeof path);
    return Join(path, n, relative, out, size);
}

bool ModuleFolderPath(HMODULE module, const char* relative, char* out, size_t size)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return Join(path, n, relative, out, size);
}

HMODULE LoadProgramLibrary(HMODULE module, const char* fileName)
{
    char path[MAX_PATH];
    // Existence decides the folder: a file found here that fails to load gives null, without
    // trying the module's folder.
    if (ProgramFolderPath(fileName, path, sizeof path) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return LoadLibraryExA(path, 0, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module && ModuleFolderPath(module, fileName, path, sizeof path) &&
        GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return LoadLibraryExA(path, 0, LOAD_WITH_ALTERED_SEARCH_PATH);
    return 0;
}
