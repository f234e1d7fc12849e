// What the device page and the sensors dialog make for the server and for files: the sensor
// settings file "*.fst", the recompute request, the device memory commands, and the check that
// a device name taken from server data can stand in a command.
#pragma once

#include <windows.h>

#include <string>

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
    SENSORFILE_NOFILE = 1,   // could not be opened or created
    SENSORFILE_SIZE_BAD = 2, // not exactly SENSORFILE_SIZE bytes
    SENSORFILE_EVENTS_BAD = 3, // the sensor event block is malformed
    SENSORFILE_WRITE_BAD = 4,
};
// The file image of a record (pointers and their lengths as zeros) and back.
void DeviceToFileImage(const OndrelDev& device, BYTE image[SENSORFILE_SIZE]);
int SaveSensorFile(const char* path, const OndrelDev& device);
// Takes only the analog coefficients, sensor names, combinations, on bits, sensor event block
// and note from the file; the record is unchanged unless everything checked.
int LoadSensorFile(const char* path, OndrelDev* device);

// A name that may stand in a command as "<name>_<number>": not empty, no blank, ";", quote or
// control character, shorter than the record's field.
bool IsSafeDeviceName(const char* name);
// "makestat remake YYYY-MM-DD 00:00:00 td <name>_<number>" for the date; false (out empty) when
// the name could change the command.
bool MakeRecomputeText(char* out, int size, const SYSTEMTIME& from, const char* name, UINT32 number);

// The device memory commands for what the editor changed: one "'AT+TWEE<addr><byte>'" line per
// changed byte of the image, one "'AT+TWEX<block><64 bytes>'" line per changed 64-byte block
// of the second image and then "'readexeprom'"; an image whose length changed meanwhile gives no
// lines. Empty when nothing changed.
std::string BuildMemoryCommands(const BYTE* image, WORD imageLength, const BYTE* edited, WORD editedLength,
                                const BYTE* second, WORD secondLength, const BYTE* editedSecond,
                                WORD editedSecondLength);
