// Pieces of the data server's texts that more than one plug-in reads: the device key
// "<name>_<number>" of the server's commands and replies, and the times of a fuelling reply
// ("set_filling", "set_filling_l"), which the server gives in UTC.
#pragma once

#include <windows.h>

// Splits a device key "name_number" at its last "_": the name (cut to size - 1) into buffer,
// the decimal number after it into *number. 1, or 0 when the key has no "_".
int SplitNameNumber(char* buffer, unsigned long size, int* number, const char* key);

// Converts fields 3 and 4 of every record of a fuelling text from UTC to local time in place
// (fields end at a tab or a line feed, each line is one record; a field that is not a time
// "YYYY-MM-DD hh:mm:ss" stays as it is).
void FillingTimesToLocal(char* text, unsigned long length, const TIME_ZONE_INFORMATION& zone);
