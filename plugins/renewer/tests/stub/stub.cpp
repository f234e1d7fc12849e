// A stand-in for a program an update starts: it appends its arguments as one line to
// "<its own path>.ran" and ends, so that a test sees that it ran and with what.
#include <windows.h>

#include <stdio.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int)
{
    char path[MAX_PATH + 8];
    DWORD n = GetModuleFileNameA(0, path, MAX_PATH);
    if (!n || n >= MAX_PATH)
        return 1;
    strcat(path, ".ran");
    FILE* f = fopen(path, "ab");
    if (!f)
        return 2;
    fprintf(f, "%s\n", arguments ? arguments : "");
    fclose(f);
    return 0;
}
