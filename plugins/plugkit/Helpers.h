// Small helpers compiled into several plug-ins.
#pragma once

#include <windows.h>

// The value of sensor 0 to 11 from a point's two status words: 0 to 7 the digital inputs (bits
// 20 to 27 of word 1), 8 to 11 the 10-bit analog values; any other number gives 0.
unsigned long GetDatch(UINT32 word1, UINT32 word2, int sensor);
// The 52-byte fixed file information of a file's version resource; 1 when read, else 0 (the
// output unchanged).
int GetVersionF(const char* path, void* out52);
// "<folder of the process's executable>\<relative>"; false when it does not fit or the name
// tries to leave the folder.
bool ProgramFolderPath(const char* relative, char* out, size_t size);
// "<folder of the module>\<relative>", likewise.
bool ModuleFolderPath(HMODULE module, const char* relative, char* out, size_t size);
// Loads a library by full path from the program folder, then from the module's folder; null
// when it is in neither (a library elsewhere on the search path is never used).
HMODULE LoadProgramLibrary(HMODULE module, const char* fileName);
