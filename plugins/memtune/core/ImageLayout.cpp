/*
 * Turns the raw bytes of a device's memory into the texts, checks and list choices of an editor,
 * and back. One table ties each field to a page, a control, an offset and a kind, and the kind
 * picks the conversion in both directions, so the reading and the storing case of a kind must
 * change together. No state is kept between calls: the caller passes the buffers in, and they must
 * already have their minimum lengths. Typed numbers are tested against their range before a byte
 * is changed.
 */
#include "ImageLayout.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char kNoExtendedData[] = "Нет данных. Выполните чтение ExEPROM.";

namespace {

// These one-letter macros would replace the same letters in later code, so they are undefined
// right after the table.
#define M MEMPAGE_MAIN
#define I MEMPAGE_INTERNET
#define S MEMPAGE_SENSORS
#define V MEMPAGE_SERVICE
#define E MEMPAGE_EVENTS

// Control numbers repeat between pages, 1001 for one, so a row is identified by page and control
// together. Some bytes are shared by pages: 402 has bits 1-6 on the Sensors page and bits 0 and 7
// on the Service page, so a flag must be stored without disturbing its neighbours.
const MemField kFields[] = {
    // Main page.
    {M, 1001, MEMF_TEXT, 288, 16},
    {M, 1002, MEMF_NUMBER, 14, 0},
    {M, 1003, MEMF_NUMBER, 45, 0},
    {M, 1007, MEMF_FLAG, 33, 0},
    {M, 1038, MEMF_FLAG, 33, 7},
    {M, 1039, MEMF_FLAG, 369, 0},
    {M, 1037, MEMF_FLAG, 369, 1},
    {M, 1005, MEMF_FLAG, 369, 5},
    {M, 1006, MEMF_FLAG, 369, 6},
    {M, 1004, MEMF_FLAG, 381, 0},
    {M, 1023, MEMF_FLAG, 381, 2},
    {M, 1008, MEMF_FLAG, 385, 0},
    {M, 1009, MEMF_FLAG, 385, 1},
    {M, 1010, MEMF_FLAG, 385, 2},
    {M, 1011, MEMF_FLAG, 385, 3},
    {M, 1012, MEMF_FLAG, 385, 4},
    {M, 1013, MEMF_FLAG, 385, 5},
    {M, 1014, MEMF_FLAG, 385, 6},
    {M, 1015, MEMF_FLAG, 385, 7},
    {M, 1027, MEMF_FLAG, 393, 3},
    {M, 1033, MEMF_FLAG, 405, 0},
    {M, 1034, MEMF_FLAG, 405, 1},
    {M, 1035, MEMF_FLAG, 405, 2},
    {M, 1036, MEMF_FLAG, 405, 3},
    {M, 1028, MEMF_NUMBER, 443, 0},
    {M, 1059, MEMF_ZONE, 464, 0},
    {M, 1040, MEMF_FLAG, 464, 7},
    {M, 1017, MEMF_PHONE, 512, 0},
    {M, 1018, MEMF_PHONE, 528, 0},
    {M, 1019, MEMF_PHONE, 544, 0},
    {M, 1020, MEMF_PHONE, 560, 0},
    {M, 1021, MEMF_PHONE, 576, 0},
    {M, 1022, MEMF_PHONE, 592, 0},
    {M, 1024, MEMF_PHONE, 608, 0},
    {M, 1025, MEMF_PHONE, 624, 0},
    {M, 1026, MEMF_PHONE, 640, 0},
    {M, 1016, MEMF_PHONE_SHOWN, 656, 0},
    // Internet page.
    {I, 1033, MEMF_ADDRESS, 80, 0},
    {I, 1032, MEMF_ADDRESS, 84, 0},
    {I, 1030, MEMF_ADDRESS, 88, 0},
    {I, 1031, MEMF_ADDRESS, 92, 0},
    {I, 1026, MEMF_TEXT, 304, 32},
    {I, 1027, MEMF_NUMBER, 432, 0},
    {I, 1028, MEMF_NUMBER, 433, 0},
    {I, 1034, MEMF_NUMBER, 690, 0},
    {I, 1029, MEMF_TEXT, 704, 16},
    // Sensors page: digital inputs 1-8.
    {S, 1018, MEMF_FLAG, 12, 0},
    {S, 1019, MEMF_FLAG, 12, 1},
    {S, 1020, MEMF_FLAG, 12, 2},
    {S, 1021, MEMF_FLAG, 12, 3},
    {S, 1022, MEMF_FLAG, 12, 4},
    {S, 1023, MEMF_FLAG, 12, 5},
    {S, 1024, MEMF_FLAG, 12, 6},
    {S, 1025, MEMF_FLAG, 12, 7},
    {S, 1004, MEMF_FLAG, 403, 0},
    {S, 1005, MEMF_FLAG, 403, 1},
    {S, 1006, MEMF_FLAG, 403, 2},
    {S, 1007, MEMF_FLAG, 403, 3},
    {S, 1008, MEMF_FLAG, 403, 4},
    {S, 1009, MEMF_FLAG, 403, 5},
    {S, 1010, MEMF_FLAG, 403, 6},
    {S, 1011, MEMF_FLAG, 403, 7},
    {S, 1012, MEMF_FLAG, 402, 1},
    {S, 1013, MEMF_FLAG, 402, 2},
    {S, 1014, MEMF_FLAG, 402, 3},
    {S, 1015, MEMF_FLAG, 402, 4},
    {S, 1016, MEMF_FLAG, 402, 5},
    {S, 1017, MEMF_FLAG, 402, 6},
    {S, 1032, MEMF_NUMBER, 436, 0},
    {S, 1045, MEMF_NUMBER, 437, 0},
    {S, 1046, MEMF_NUMBER, 438, 0},
    {S, 1047, MEMF_NUMBER, 439, 0},
    {S, 1048, MEMF_NUMBER, 440, 0},
    {S, 1049, MEMF_NUMBER, 441, 0},
    {S, 1031, MEMF_FLAG, 442, 0},
    {S, 1050, MEMF_FLAG, 442, 1},
    {S, 1051, MEMF_FLAG, 442, 2},
    {S, 1052, MEMF_FLAG, 442, 3},
    {S, 1053, MEMF_FLAG, 442, 4},
    {S, 1054, MEMF_FLAG, 442, 5},
    {S, 1055, MEMF_FLAG, 442, 6},
    {S, 1056, MEMF_FLAG, 442, 7},
    {S, 1001, MEMF_EXTTEXT, 0, 0},
    {S, 1002, MEMF_EXTTEXT, 64, 0},
    {S, 1003, MEMF_EXTTEXT, 128, 0},
    {S, 1026, MEMF_EXTTEXT, 192, 0},
    {S, 1027, MEMF_EXTTEXT, 256, 0},
    {S, 1028, MEMF_EXTTEXT, 320, 0},
    {S, 1029, MEMF_EXTTEXT, 384, 0},
    {S, 1030, MEMF_EXTTEXT, 448, 0},
    // Sensors page: analog inputs 1-4.
    {S, 1059, MEMF_DELAY, 16, 0},
    {S, 1060, MEMF_DELAY, 17, 0},
    {S, 1061, MEMF_DELAY, 18, 0},
    {S, 1062, MEMF_DELAY, 19, 0},
    {S, 1041, MEMF_FLAG, 388, 0},
    {S, 1042, MEMF_FLAG, 388, 1},
    {S, 1043, MEMF_FLAG, 388, 2},
    {S, 1044, MEMF_FLAG, 388, 3},
    {S, 1037, MEMF_FLAG, 389, 0},
    {S, 1038, MEMF_FLAG, 389, 1},
    {S, 1039, MEMF_FLAG, 389, 2},
    {S, 1040, MEMF_FLAG, 389, 3},
    {S, 1057, MEMF_NUMBER, 992, 0},
    {S, 1063, MEMF_NUMBER, 993, 0},
    {S, 1064, MEMF_NUMBER, 994, 0},
    {S, 1065, MEMF_NUMBER, 995, 0},
    {S, 1058, MEMF_FLAG, 393, 6},
    {S, 1066, MEMF_INPUTMODE, 393, 7},
    // Events page.
    {E, 1020, MEMF_NUMBER, 435, 0},
    {E, 1001, MEMF_EXTTEXT, 896, 0},
    {E, 1002, MEMF_EXTTEXT, 960, 0},
    {E, 1003, MEMF_EXTTEXT, 1024, 0},
    {E, 1016, MEMF_EXTTEXT, 1088, 0},
    {E, 1017, MEMF_EXTTEXT, 1152, 0},
    {E, 1018, MEMF_EXTTEXT, 1216, 0},
    {E, 1019, MEMF_EXTTEXT, 1280, 0},
    // Service page.
    {V, 1029, MEMF_ENGINEERING, 0, 0},
    {V, 1007, MEMF_FLAG, 369, 2},
    {V, 1006, MEMF_FLAG, 381, 3},
    {V, 1004, MEMF_FLAG, 381, 5},
    {V, 1002, MEMF_LESS1, 382, 0},
    {V, 1001, MEMF_LESS1, 383, 0},
    {V, 1010, MEMF_FLAG, 393, 5},
    {V, 1005, MEMF_FLAG, 402, 0},
    {V, 1008, MEMF_FLAG, 402, 7},
    {V, 1003, MEMF_NUMBER, 404, 0},
    {V, 1011, MEMF_FLAG, 406, 0},
    {V, 1012, MEMF_FLAG, 406, 1},
    {V, 1013, MEMF_FLAG, 406, 2},
    {V, 1014, MEMF_FLAG, 406, 3},
    {V, 1015, MEMF_FLAG, 406, 4},
    {V, 1009, MEMF_NUMBER, 445, 0},
    {V, 1025, MEMF_NUMBER, 446, 0},
    {V, 1016, MEMF_HEX, 448, 0},
    {V, 1017, MEMF_HEX, 449, 0},
    {V, 1018, MEMF_HEX, 450, 0},
    {V, 1019, MEMF_HEX, 451, 0},
    {V, 1020, MEMF_HEX, 452, 0},
    {V, 1021, MEMF_HEX, 453, 0},
    {V, 1022, MEMF_HEX, 454, 0},
    {V, 1023, MEMF_HEX, 455, 0},
    {V, 1024, MEMF_HEX, 456, 0},
};

#undef M
#undef I
#undef S
#undef V
#undef E

// The index is the low nibble of the zone byte. A further entry needs the count in MemChoices and
// the bound in MemFieldChoice raised with it.
const char* const kZones[] = {"GMT +00:00", "GMT +01:00", "GMT +02:00", "GMT +03:00", "GMT +04:00",
                              "GMT +05:00", "GMT +06:00", "GMT +07:00", "GMT +08:00", "GMT +09:00",
                              "GMT +10:00", "GMT +11:00", "GMT +12:00", "GMT +13:00"};
// The eight entries match the values of three bits. Two share a text, so a choice is told by its
// index and not by its wording.
const char* const kDelays[] = {"Норм.", "100сек", "200сек", "400сек", "800сек", "не исп.", "не исп.", "OFF"};
const char* const kInputModes[] = {"1,4 - Аналоговые датчики", "1,4 - Счетчик топлива"};

const size_t kExtText = 64;
// The characters of a phone number by their nibble: the same table both ways.
const char kPhoneDigits[] = "0123456789*#pw";
// Must equal the number of characters in kPhoneDigits, since DecodePhone indexes that string with
// the nibbles below it.
const int kPhoneNibbles = 14;

int PhoneNibble(char c)
{
    // strchr also finds the string's closing NUL, so without the test a zero character would come
    // back as 14.
    const char* at = c ? strchr(kPhoneDigits, c) : nullptr;
    return at ? (int)(at - kPhoneDigits) : -1;
}

std::string Format(const char* format, int value)
{
    char text[32];
    snprintf(text, sizeof text, format, value);
    return text;
}

std::string Engineering(const BYTE* image)
{
    char text[128];
    int n = snprintf(text, sizeof text, "RST:%03d  ERG:%03d  ERB:%03d  PRS: ", image[11], image[382] + 1,
                     image[383] + 1);
    // n is the running length, and the loop stops once the buffer is full. Bytes 416 to 431 come
    // out as eight groups of four hex digits.
    for (int a = 416; a < 432 && n > 0 && n < (int)sizeof text; a += 2)
        n += snprintf(text + n, sizeof text - n, "%02X%02X ", image[a], image[a + 1]);
    return text;
}

// Parts the text lacks keep their old bytes: an empty text changes nothing, and "10.5" writes just
// the first two. atoi stops at the dot by itself, so the text need not be split.
void StoreAddress(const char* text, BYTE* at)
{
    if (!text[0])
        return;
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        at[i] = (BYTE)atoi(p);
        p = strchr(p, '.');
        if (!p)
            return;
        ++p;
    }
}

}  // namespace

const MemField* MemFields(size_t* count)
{
    *count = sizeof kFields / sizeof kFields[0];
    return kFields;
}

// A null result marks a kind without a list; FieldPage uses that to tell drop-down fields from
// text fields.
const char* const* MemChoices(MemFieldKind kind, int* n)
{
    switch (kind) {
    case MEMF_ZONE: *n = 14; return kZones;
    case MEMF_DELAY: *n = 8; return kDelays;
    case MEMF_INPUTMODE: *n = 2; return kInputModes;
    default: *n = 0; return nullptr;
    }
}

// Byte 0 tells whether the number began with "+", and the digits follow with the low nibble first.
// "+7912" becomes 91 97 21 in hex and then FF up to 16 bytes. An odd number of digits leaves F in
// the last high nibble, which ends the number for DecodePhone.
void EncodePhone(const char* text, BYTE* field)
{
    char typed[33];
    lstrcpynA(typed, text ? text : "", sizeof typed);
    if (!typed[0]) {
        // An empty number is FF throughout, byte 0 included, and DecodePhone turns that into an
        // empty text.
        memset(field, 0xFF, 16);
        return;
    }
    const char* p = typed;
    field[0] = *p == '+' ? 0x91 : 0x81;
    if (*p == '+')
        ++p;
    memset(field + 1, 0xFF, 15);
    // Fifteen bytes have room for 30 digits; further ones are dropped. A character outside the
    // table ends the number, so "12-34" is stored as 12.
    for (int i = 0; i < 30 && p[i]; ++i) {
        int code = PhoneNibble(p[i]);
        if (code < 0)
            break;
        BYTE nibble = (BYTE)code;
        BYTE& b = field[1 + i / 2];
        b = (i & 1) ? (BYTE)((b & 0x0F) | (nibble << 4)) : (BYTE)((b & 0xF0) | nibble);
    }
}

std::string DecodePhone(const BYTE* field)
{
    std::string text = field[0] == 0x91 ? "+" : "";
    for (int i = 1; i < 16; ++i)
        for (int half = 0; half < 2; ++half) {
            int n = half ? field[i] >> 4 : field[i] & 0x0F;
            // A nibble of 14 or 15 ends the number. With all 30 digits in use there is no end
            // mark, and the loops run out instead.
            if (n >= kPhoneNibbles)
                return text;
            text += kPhoneDigits[n];
        }
    return text;
}

std::string MemFieldText(const MemField& f, const BYTE* image, const BYTE* ext)
{
    const BYTE* at = image + f.offset;
    switch (f.kind) {
    case MEMF_NUMBER: return Format("%d", *at);
    case MEMF_LESS1: return Format("%d", *at + 1);
    case MEMF_HEX: return Format("%02X", *at);
    // The size bounds the read, because a field filled to its last byte has no NUL.
    case MEMF_TEXT: return std::string((const char*)at, strnlen((const char*)at, (size_t)f.bit));
    case MEMF_ADDRESS: {
        char text[20];
        snprintf(text, sizeof text, "%d.%d.%d.%d", at[0], at[1], at[2], at[3]);
        return text;
    }
    case MEMF_PHONE:
    case MEMF_PHONE_SHOWN: return DecodePhone(at);
    case MEMF_EXTTEXT:
        if (!ext)
            return kNoExtendedData;
        return std::string((const char*)ext + f.offset, strnlen((const char*)ext + f.offset, kExtText));
    case MEMF_ENGINEERING: return Engineering(image);
    default: return std::string();
    }
}

void StoreMemFieldText(const MemField& f, const char* text, BYTE* image, BYTE* ext)
{
    BYTE* at = image + f.offset;
    // Seven characters are enough for the number kinds, as MemFieldTextFits refuses more than six.
    char number[8];
    lstrcpynA(number, text, sizeof number);
    if (!MemFieldTextFits(f, text))
        return;  // a number outside its field's range is refused, the byte keeps its value
    switch (f.kind) {
    case MEMF_NUMBER: *at = (BYTE)strtol(number, nullptr, 10); break;
    case MEMF_LESS1: *at = (BYTE)(strtol(number, nullptr, 10) - 1); break;
    case MEMF_HEX: *at = (BYTE)strtoul(number, nullptr, 16); break;
    case MEMF_TEXT: {
        // One byte is reserved for the NUL; the bytes after it keep their old contents.
        size_t n = strnlen(text, (size_t)f.bit - 1);
        memcpy(at, text, n);
        at[n] = 0;
        break;
    }
    case MEMF_ADDRESS: StoreAddress(text, at); break;
    case MEMF_PHONE: EncodePhone(text, at); break;
    case MEMF_EXTTEXT:
        // strncpy fills the rest of the field with NULs. A text of 64 characters or more is cut
        // and gets no NUL, which MemFieldText allows for.
        if (ext)
            strncpy((char*)ext + f.offset, text, kExtText);
        break;
    default: break;  // shown only
    }
}

bool MemFieldRange(const MemField& f, int* low, int* high)
{
    switch (f.kind) {
    case MEMF_NUMBER:
    case MEMF_HEX: *low = 0; *high = 255; return true;
    // The byte holds one less than the shown value, so 256 is stored as 255 and still fits.
    case MEMF_LESS1: *low = 1; *high = 256; return true;
    default: return false;
    }
}

bool MemFieldTextFits(const MemField& f, const char* text)
{
    int low = 0, high = 0;
    if (!MemFieldRange(f, &low, &high))
        return true;
    char* end = nullptr;
    // Both parsers accept leading spaces and a sign, and the range check then refuses "-1". The
    // text must start with a number and may have nothing but spaces after it, so "12 " fits while
    // "12a" does not.
    long value = f.kind == MEMF_HEX ? (long)strtoul(text, &end, 16) : strtol(text, &end, 10);
    if (!text[0] || end == text || strlen(text) > 6)
        return false;
    while (*end == ' ')
        ++end;
    return !*end && value >= low && value <= high;
}

bool MemFieldFlag(const MemField& f, const BYTE* image) { return (image[f.offset] >> f.bit) & 1; }

void StoreMemFieldFlag(const MemField& f, bool on, BYTE* image)
{
    BYTE mask = (BYTE)(1u << f.bit);
    image[f.offset] = on ? (BYTE)(image[f.offset] | mask) : (BYTE)(image[f.offset] & ~mask);
}

int MemFieldChoice(const MemField& f, const BYTE* image)
{
    BYTE b = image[f.offset];
    switch (f.kind) {
    // Bits 4-7 are left out: 0x83 selects entry 3, and its bit 7 is a check box of its own.
    case MEMF_ZONE: return (b & 0x0F) < 14 ? (b & 0x0F) : -1;
    case MEMF_DELAY: return b & 0x07;
    case MEMF_INPUTMODE: return (b >> f.bit) & 1 ? 0 : 1;
    default: return -1;
    }
}

void StoreMemFieldChoice(const MemField& f, int index, BYTE* image)
{
    BYTE& b = image[f.offset];
    if (index < 0)
        return;  // nothing selected (a zone byte of 14 or 15): the byte is kept
    switch (f.kind) {
    // Writes the whole byte and so clears bits 4-7; the caller must store the bit 7 flag
    // afterwards, as FieldPage::OnOk does.
    case MEMF_ZONE: b = (BYTE)index; break;
    case MEMF_DELAY: b = (BYTE)((b & ~0x07) | (index & 0x07)); break;
    case MEMF_INPUTMODE: StoreMemFieldFlag(f, index == 0, image); break;
    default: break;
    }
}

int MemDeviceNumber(const BYTE* image)
{
    int n = 0;
    // Each nibble is one decimal digit, so the bytes 0x12 0x34 0x56 go through 12 and 1234 to
    // 123456.
    for (int i = 1021; i < 1024; ++i)
        n = n * 100 + (image[i] >> 4) * 10 + (image[i] & 0x0F);
    return n;
}

std::string MemDeviceName(const BYTE* image)
{
    return std::string((const char*)image + MEM_NAME_AT, strnlen((const char*)image + MEM_NAME_AT, MEM_NAME_SIZE));
}

std::string MemTitleSuffix(const BYTE* image, int group)
{
    char text[64];
    snprintf(text, sizeof text, group ? "(%s_%06d)" : "(%s_%06d) режим просмотра", MemDeviceName(image).c_str(),
             MemDeviceNumber(image));
    return text;
}
