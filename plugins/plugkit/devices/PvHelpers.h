// Small helpers of the device records that the history plug-in, the fetch pool and the event
// history share: the sensor event texts of a device record in format 0 and the check of a device
// name before it goes into a command. (The date texts, the month names and the time of day
// texts are DateText's and MonthText's, included here for the callers.)
#pragma once

#include <windows.h>

#include "DateText.h"
#include "MonthText.h"
#include "packedtime.h"

// Size of a sensor event block of the device record (input and service message texts).
#define SENSOREVENT_BLOCK 3280
// The older fixed-slot layouts: 12 input texts of 255 bytes, 5 service texts of 256.
#define SENSOREVENT_OLD_INPUTS 3060
#define SENSOREVENT_OLD_SERVICE 1280

// Converts source into a format-0 block in destination (cleared first): a block already in
// format 0 (0xFF 0x00 at its start) is copied, at most destinationSize bytes; the older layout of
// fixed slots (source length / 255 slots: 255 bytes each when there are 12, else 256) becomes
// the header 0xFF 0x00, the 32-bit length L of what follows the header, a 0 byte, then for each
// slot its 16-bit length and text. Answers the block's length (L + 6), 0 when nothing fitted.
unsigned long GMakeFormat0StEventSensorMas(BYTE* destination, unsigned long destinationSize,
                                           const BYTE* source, unsigned long sourceLength);

// Whether a device name may go into a text command ("... name_number;"): not empty, at most 59
// characters, no blank, ";" or control character.
bool IsSafeDeviceName(const char* name);
