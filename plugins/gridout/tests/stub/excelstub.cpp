// "excel.exe" for the tests: appends its command line to the file named by TOLVA_EXCELSTUB_LOG
// and stays until the file "<log>.go" appears (at most 30 s), as a user keeps the program open.
#include <windows.h>

#include <stdio.h>

int main()
{
    char log[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("TOLVA_EXCELSTUB_LOG", log, sizeof log);
    if (!n || n >= sizeof log - 4)
        return 1;
    FILE* f = fopen(log, "ab");
    if (f) {
        fprintf(f, "%s\n", GetCommandLineA());
        fclose(f);
    }
    char go[MAX_PATH + 4];
    snprintf(go, sizeof go, "%s.go", log);
    for (int i = 0; i < 3000 && GetFileAttributesA(go) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(10);
    return 0;
}
