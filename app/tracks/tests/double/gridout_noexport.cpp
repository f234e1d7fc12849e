// A gridout.dll without the ExShablon export: the library loads, the function is missing.
#include <windows.h>

extern "C" __declspec(dllexport) int __cdecl ExStart(const char*, const char*, const char*, const char*)
{
    return 1;
}
