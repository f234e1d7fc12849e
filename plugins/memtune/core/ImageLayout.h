// The parameter memory of a tracking device as the memory editor shows and writes it: every field
// of the memory image and of the extended block, tied to its page and control, with the rules that
// turn the bytes into a control's text, check or choice and back. The offsets and bits are the
// device's own; bytes that no field names are never touched.
#pragma once

#include <windows.h>

#include <string>

// The editor's pages by their templates.
#define MEMPAGE_MAIN 101
#define MEMPAGE_INTERNET 103
#define MEMPAGE_SENSORS 105
#define MEMPAGE_SERVICE 106
#define MEMPAGE_EVENTS 107
#define MEMPAGE_TABLES 109

#define MEM_IMAGE_MIN 1024     // the memory image is at least this long
#define MEM_EXTENDED_MIN 7168  // the extended block, when there is one
#define MEM_NAME_AT 288        // the device name, 16 bytes
#define MEM_NAME_SIZE 16
#define MEM_MULTIPLIERS_AT 992 // the four analog input multipliers

enum MemFieldKind {
    MEMF_FLAG,        // check box: bit `bit` of the byte
    MEMF_NUMBER,      // "%d"; 0 to 255
    MEMF_LESS1,       // shown as the byte + 1, stored as the typed value - 1
    MEMF_HEX,         // "%02X", read as hexadecimal
    MEMF_TEXT,        // `size` bytes of text, at most size - 1 characters and a NUL stored
    MEMF_ADDRESS,     // four bytes as "%d.%d.%d.%d"
    MEMF_PHONE,       // 16 bytes of a phone number
    MEMF_PHONE_SHOWN, // a phone number that is shown only
    MEMF_ZONE,        // drop-down list "GMT +00:00" ... "GMT +13:00": byte & 0x0F; stored whole
    MEMF_DELAY,       // drop-down list of the delay codes: bits 0-2
    MEMF_INPUTMODE,   // drop-down list: bit `bit` set = entry 0, clear = entry 1
    MEMF_EXTTEXT,     // 64 bytes of text in the extended block, NUL padded
    MEMF_ENGINEERING, // the engineering line, shown only
};

struct MemField {
    int page;          // MEMPAGE_*
    int control;
    MemFieldKind kind;
    int offset;        // in the image, or in the extended block for MEMF_EXTTEXT
    int bit;           // MEMF_FLAG, MEMF_INPUTMODE: the bit; MEMF_TEXT: the field's size
};

// Every field, in the order a page writes them on OK (the time zone byte before its summer-time
// bit).
const MemField* MemFields(size_t* count);

// What the pages show when the extended block is missing.
extern const char kNoExtendedData[];

// The texts of a drop-down field's entries (zone, delay, input mode); the count in *n.
const char* const* MemChoices(MemFieldKind kind, int* n);

// A text field's text as its control shows it (ext may be null: the no-data text for fields of
// the extended block).
std::string MemFieldText(const MemField& f, const BYTE* image, const BYTE* ext);
// Stores a control's text into the field. Fields that are shown only, fields of a missing
// extended block and numbers outside their range are not written.
void StoreMemFieldText(const MemField& f, const char* text, BYTE* image, BYTE* ext);
// The range a number field takes (false: the field has none) and whether a typed text is a
// number of that range; numbers outside it are refused, not cut to their low bits.
bool MemFieldRange(const MemField& f, int* low, int* high);
bool MemFieldTextFits(const MemField& f, const char* text);
bool MemFieldFlag(const MemField& f, const BYTE* image);
void StoreMemFieldFlag(const MemField& f, bool on, BYTE* image);
// The entry a drop-down field selects (-1: none, as for time zone bytes 14 and 15) and its store
// (-1 keeps the byte).
int MemFieldChoice(const MemField& f, const BYTE* image);
void StoreMemFieldChoice(const MemField& f, int index, BYTE* image);

// Phone number fields: the 16 bytes of a text and the text of 16 bytes. The nibbles 0-13 stand
// for "0"-"9", "*", "#", "p", "w" both ways; 0xF ends the number.
void EncodePhone(const char* text, BYTE* field);
std::string DecodePhone(const BYTE* field);

// The device number in the image's last three bytes (two decimal digits a byte).
int MemDeviceNumber(const BYTE* image);
// The image's device name (its 16 bytes up to the first NUL).
std::string MemDeviceName(const BYTE* image);
// The dialog title's suffix: "(name_number)", " режим просмотра" after it for group 0.
std::string MemTitleSuffix(const BYTE* image, int group);
