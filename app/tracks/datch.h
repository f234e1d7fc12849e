// Sensor words of a track point taken apart into the value kinds that statistics and graphs
// draw, their names and colours, and the compact transfer form of a sensor-event setting.
#pragma once

#include <windows.h>

const int DATCH_KINDS = 13;

const char* GetDatchName(BYTE n);
bool GetInputName(char* out, BYTE n);  // out: at least 24 characters
int GetBit(DWORD word, int n);
COLORREF GetDatchColor(BYTE n);
BYTE GetDatchKind(BYTE input);
// a = status1, b = status2 of a point.
int GetDatchValue(DWORD a, DWORD b, BYTE kind);

// One sensor-event setting as the shell's sensor-event dialog keeps it.
struct EventSensor {
    char name[52];
    DWORD word1;
    BYTE kind;  // bit 7: the variable part follows in the compact form
    WORD half1;
    BYTE extLength;
    DWORD word2;
    BYTE byte1, byte2;
    int scaled;
    BYTE byte3, byte4;
    DWORD word3, word4;
    BYTE byte5;
    DWORD word5, word6;
    char text[24];
};

// The longest compact record: a 51-character name, the fixed part and a 23-character text.
const int EVENTSENSOR_PACKED_MAX = 52 + 38 + 23;
const int EVENTSENSOR_MAS_MAX = 10;

// Writes the compact form (at most EVENTSENSOR_PACKED_MAX bytes) and returns its length.
int PackEventSensor(BYTE* out, EventSensor record);

// Item blocks: bytes 2-5 hold the length B of what follows the 6-byte head (the zero byte at 6
// and the items, as every writer sets it), items follow from byte 7, each a 16-bit length and
// its bytes. Reading never goes past byte 6 + B (nor past blockSize where the caller knows the
// size of its buffer); an item that claims more is refused.
//
// Copies item k (from 0) as its 16-bit length and at most outSize - 4 of its bytes; returns the
// item's full length + 2, or 0 with out cleared when there is no such (whole) item.
WORD GetMasItem(BYTE* out, WORD outSize, const BYTE* block, BYTE k, DWORD blockSize = 0xFFFFFFFF);
// Writes an item block of `items` items: item k holds counts[k] compact records, taken in order
// from events. Answers the bytes used; 0 (nothing kept) when the block does not fit room.
DWORD WriteEventSensorBlock(BYTE* block, DWORD room, const EventSensor* events, const int* counts, int items);
// Unpacks the compact records of item k into at most 10 records; returns how many. A record
// that runs past its item or past its own length byte makes the whole item refused (0, out
// cleared).
int UnpackEventSensorMas(EventSensor out[EVENTSENSOR_MAS_MAX], const BYTE* block, BYTE k,
                         DWORD blockSize = 0xFFFFFFFF);
