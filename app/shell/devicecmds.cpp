/*
 * Renders device records and memory edits into the forms that leave the program: a sensor file of
 * fixed size and command texts. Saving builds the whole image in memory before the file is
 * created, and loading passes the bytes read, with their count, to ParseSensorFile, which decides
 * whether they are accepted. The text makers send nothing themselves; the device page does that
 * with what they return.
 */
#include "devicecmds.h"

#include <cstdio>
#include <cstring>

int SaveSensorFile(const char* path, const OndrelDev& device)
{
    BYTE image[SENSORFILE_SIZE];
    DeviceToFileImage(device, image);
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return SENSORFILE_NOFILE;
    DWORD written = 0;
    BOOL ok = WriteFile(f, image, sizeof image, &written, nullptr);
    CloseHandle(f);
    return ok && written == sizeof image ? SENSORFILE_OK : SENSORFILE_WRITE_BAD;
}

int LoadSensorFile(const char* path, OndrelDev* device)
{
    if (!device)
        return SENSORFILE_NOFILE;
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return SENSORFILE_NOFILE;
    // One byte larger than a valid file, so that a file that is too long shows up as
    // SENSORFILE_SIZE + 1 bytes read instead of passing for an exact one.
    BYTE image[SENSORFILE_SIZE + 1];
    DWORD got = 0;
    BOOL ok = ReadFile(f, image, sizeof image, &got, nullptr);
    CloseHandle(f);
    if (!ok)
        return SENSORFILE_SIZE_BAD;
    return ParseSensorFile(image, got, device);
}

bool IsSafeDeviceName(const char* name)
{
    if (!name || !name[0])
        return false;
    size_t n = 0;
    // The bytes are compared unsigned, so Cyrillic letters from 0x80 up are not taken for control
    // characters.
    for (const unsigned char* p = (const unsigned char*)name; *p; ++p, ++n)
        if (*p <= ' ' || *p == ';' || *p == '\'' || *p == '"' || *p == 0x7F || n >= sizeof(((OndrelDev*)0)->name) - 1)
            return false;
    return true;
}

bool MakeRecomputeText(char* out, int size, const SYSTEMTIME& from, const char* name, UINT32 number)
{
    if (!out || size <= 0)
        return false;
    out[0] = 0;
    if (!IsSafeDeviceName(name))
        return false;
    int n = _snprintf(out, size, "makestat remake %04d-%02d-%02d %02d:%02d:%02d td %s_%u", from.wYear, from.wMonth,
                      from.wDay, 0, 0, 0, name, number);
    // On truncation _snprintf returns -1, or exactly size with no terminator written; both end in
    // an empty text.
    if (n < 0 || n >= size) {
        out[0] = 0;
        return false;
    }
    return true;
}

std::string BuildMemoryCommands(const BYTE* image, WORD imageLength, const BYTE* edited, WORD editedLength,
                                const BYTE* second, WORD secondLength, const BYTE* editedSecond,
                                WORD editedSecondLength)
{
    std::string text;
    char line[256];
    if (image && edited && imageLength == editedLength) {
        for (unsigned a = 0; a < imageLength; ++a)
            if (image[a] != edited[a]) {
                // Address 0x1F changed to 0xA0 gives 'AT+TWEE001FA0'.
                _snprintf(line, sizeof line - 1, "'%s%04X%02X'\n", "AT+TWEE", a, edited[a]);
                line[sizeof line - 1] = 0;
                text += line;
            }
    }
    if (second && editedSecond && secondLength && secondLength == editedSecondLength) {
        bool any = false;
        for (unsigned block = 0; block * 64 < secondLength; ++block) {
            bool differs = false;
            for (unsigned i = block * 64; i < block * 64 + 64 && i < secondLength && !differs; ++i)
                differs = second[i] != editedSecond[i];
            if (!differs)
                continue;
            any = true;
            _snprintf(line, sizeof line - 1, "'%s%04X", "AT+TWEX", block);
            line[sizeof line - 1] = 0;
            text += line;
            for (unsigned i = block * 64; i < block * 64 + 64; ++i) {
                char hex[4];
                // A short last block is filled up with zeros: with 100 bytes, block 1 carries 36
                // real bytes and 28 zeros.
                _snprintf(hex, sizeof hex, "%02X", i < secondLength ? editedSecond[i] : 0);
                text += hex;
            }
            text += "'\n";
        }
        if (any)
            text += "'readexeprom'\n";
    }
    return text;
}
