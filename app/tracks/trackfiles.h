// Helpers of the track file readers that tests and benchmarks reach as well.
#pragma once

#include <windows.h>

// Reads the whole file without creating, changing or deleting anything. 0 with *data (free it
// with DEL_MAS) and *size; else MARSHRUT_LOAD_NOFILE, _NOOPEN, _EMPTY, _SHORT (size at most
// minSize), _NOMEM or _READFAIL.
int ReadTrackFile(const char* path, DWORD minSize, BYTE** data, DWORD* size);

// Degrees from the text of an NMEA coordinate: degDigits digits of whole degrees, then minutes
// "mm[.mmm...]". The result is the float nearest to the exact value degrees + minutes / 60
// (correctly rounded). False when the text is not such a number or the minutes are 60 or more.
bool NmeaDegrees(const char* text, int length, int degDigits, float* out);
