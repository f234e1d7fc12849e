// What the device page and the sensors dialog make for the server and for files: the sensor
// settings file "*.fst", the recompute request, the device memory commands, and the check that
// a device name taken from server data can stand in a command.
#pragma once

#include <windows.h>

#include <string>

#include "plugin.h"

#include "sensorfile.h"

int SaveSensorFile(const char* path, const OndrelDev& device);
// Reads the file whole and takes its parts as ParseSensorFile does; the record is unchanged
// unless everything checked.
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
