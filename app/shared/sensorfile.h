// The sensor settings file "*.fst": the device record's image as the 32-bit program holds it, and
// the packed event block inside it. Kept apart from the dialogs that open and save such files so
// that the reader can be driven on bytes alone.
#pragma once

#include <windows.h>

#include <stddef.h>

#include "plugin.h"

// Size of a sensor settings file: the device record's image as the 32-bit program holds it.
#define SENSORFILE_SIZE 7576
// Room of the two packed event blocks, and what the sensor events' items may take of it.
#define EVENTBLOCK_SIZE 3280
#define SENSOREVENTS_ITEMS_MAX 3273

// A packed event block: a 16-bit 255, the 32-bit count of the items' bytes + 1, a zero byte, then
// at most maxItems items of a 16-bit length and that many bytes, ending where the count says,
// inside size bytes with at most maxItemBytes of items. A block of zeros (no events) is valid too.
bool IsValidEventBlock(const BYTE* block, DWORD size, DWORD maxItemBytes, int maxItems);

enum {
    SENSORFILE_OK = 0,
    SENSORFILE_NOFILE = 1,     // could not be opened or created
    SENSORFILE_SIZE_BAD = 2,   // not exactly SENSORFILE_SIZE bytes
    SENSORFILE_EVENTS_BAD = 3, // the sensor event block is malformed
    SENSORFILE_WRITE_BAD = 4,
};

// The file image of a record (pointers and their lengths as zeros).
void DeviceToFileImage(const OndrelDev& device, BYTE image[SENSORFILE_SIZE]);

// Takes a file's bytes into the record: only the analog coefficients, sensor names,
// combinations, on bits, sensor event block and note; every other byte of the file is ignored.
// The record is unchanged unless the size and the event block checked (SENSORFILE_* answer).
int ParseSensorFile(const void* data, size_t size, OndrelDev* device);
