// The texts of the reports: the device key and its split, file names made from it, and the
// duration and fuel texts of the report window.
#pragma once

#include <windows.h>

#include <stddef.h>

#include "stat.h"

// Splits a device key "<name>_<number>" at its last "_": the number after it (blanks skipped,
// then the decimal digits up to the first other character) through number, the name before it
// into name (cut to size - 1). 1; 0 (nothing written) when the key holds no "_".
int SplitNameNumber(char* name, int size, int* number, const char* key);
// "%s_%06lu" of the name (at most the record's 60 characters) and the number.
void DeviceKey(char* out, size_t size, const char* name, unsigned long number);
// Every character a file name may not hold (\ / : * ? " < > |) becomes "_", in place.
void SafeFileName(char* name);

// A stop-time total: "%d д " when the days are not 0, then "%02d:%02d" hours and minutes.
void SpanText(char* out, size_t size, const StatSpan& span);
// Whole minutes as "%d:%02d" hours and minutes (days count 24 hours).
void MinutesText(char* out, size_t size, long long minutes);
// Refuelling: "%.0f", or "%.0f (%.0f)" when the second value is not 0.
void RefuelText(char* out, size_t size, float fill, float second);
