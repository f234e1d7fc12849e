// A library that a test plug-in imports, for tests of where imported libraries are looked for.
#include <windows.h>

extern "C" __declspec(dllexport) int __cdecl TpHelperValue(void)
{
    return 42;
}
