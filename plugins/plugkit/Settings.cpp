/*
 * Reads and writes numbers and whole records through the Windows profile functions, keeping
 * nothing in memory between calls.
 */
#include "Settings.h"

#include <stdio.h>
#include <string.h>

#include <vector>

namespace plugkit {

unsigned long ReadNumber(const char* ini, const char* section, const char* key, unsigned long def,
                         unsigned long max)
{
    char text[32], fallback[24];
    // The default goes through the digit loop below like a stored value, so it is limited to max
    // as well.
    snprintf(fallback, sizeof fallback, "%lu", def);
    GetPrivateProfileStringA(section, key, fallback, text, sizeof text, ini);
    unsigned long v = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) {
        unsigned long digit = (unsigned long)(*c - '0');
        // The test comes before the multiplication, so v cannot overflow: with max 255, "256"
        // reaches v = 25 and digit 6, 25 is more than (255 - 6) / 10 = 24, and v becomes 255.
        v = digit > max || v > (max - digit) / 10 ? max : v * 10 + digit;
    }
    return v;
}

bool WriteNumber(const char* ini, const char* section, const char* key, long value)
{
    char text[24];
    snprintf(text, sizeof text, "%ld", value);
    return WritePrivateProfileStringA(section, key, text, ini) != 0;
}

bool LoadStruct(const char* ini, const char* section, const char* key, void* out, unsigned size)
{
    if (!ini || !out || !size)
        return false;
    // The bytes land in a buffer of their own first, so a failed read leaves out untouched.
    std::vector<unsigned char> read(size);
    if (!GetPrivateProfileStructA(section, key, read.data(), size, ini))
        return false;
    memcpy(out, read.data(), size);
    return true;
}

bool SaveStruct(const char* ini, const char* section, const char* key, const void* in, unsigned size)
{
    return ini && in && WritePrivateProfileStructA(section, key, (LPVOID)in, size, ini) != 0;
}

}  // namespace plugkit
