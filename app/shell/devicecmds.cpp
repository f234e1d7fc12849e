#include "devicecmds.h"

#include <cstdio>
#include <cstring>

namespace {

DWORD Get32(const BYTE* p) { return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24; }
WORD Get16(const BYTE* p) { return (WORD)(p[0] | p[1] << 8); }

// Where the parts of the record sit in the 32-bit image, and where in this build's record.
struct Span {
    size_t file, record, length;
};
const Span kSpans[] = {
    {0, 0, 128},                                                      // size .. coefficients
    {132, offsetof(OndrelDev, inputs), 4132 - 132},                   // names .. second excluded word
    {4162, offsetof(OndrelDev, serviceEvents), 7442 - 4162},          // service message events
    {7442, offsetof(OndrelDev, unused7442), SENSORFILE_SIZE - 7442},  // the rest
};

}  // namespace

bool IsValidEventBlock(const BYTE* block, DWORD size, DWORD maxItemBytes, int maxItems)
{
    if (!block || size < 7)
        return false;
    bool zeros = true;
    for (DWORD i = 0; i < size && zeros; ++i)
        zeros = block[i] == 0;
    if (zeros)
        return true;
    if (Get16(block) != 255 || block[6] != 0)
        return false;
    DWORD count = Get32(block + 2);
    if (count < 1)
        return false;
    DWORD items = count - 1;
    if (items > maxItemBytes || items > size - 7)
        return false;
    DWORD off = 7, end = 7 + items;
    int n = 0;
    while (off < end) {
        if (end - off < 2 || ++n > maxItems)
            return false;
        DWORD len = Get16(block + off);
        if (len > end - off - 2)
            return false;
        off += 2 + len;
    }
    return off == end;
}

void DeviceToFileImage(const OndrelDev& device, BYTE image[SENSORFILE_SIZE])
{
    memset(image, 0, SENSORFILE_SIZE);
    const BYTE* rec = (const BYTE*)&device;
    for (const Span& s : kSpans)
        memcpy(image + s.file, rec + s.record, s.length);
    // The owned blocks are this process's memory: their lengths mean nothing in a file either.
    const size_t lengths[] = {4136, 4144, 4152, 4160};
    for (size_t at : lengths)
        image[at] = image[at + 1] = 0;
    image[0] = (BYTE)(SENSORFILE_SIZE & 0xFF);
    image[1] = (BYTE)(SENSORFILE_SIZE >> 8);
    image[2] = image[3] = 0;
}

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
    BYTE image[SENSORFILE_SIZE + 1];
    DWORD got = 0;
    BOOL ok = ReadFile(f, image, sizeof image, &got, nullptr);
    CloseHandle(f);
    if (!ok || got != SENSORFILE_SIZE)
        return SENSORFILE_SIZE_BAD;
    if (!IsValidEventBlock(image + 588, EVENTBLOCK_SIZE, SENSOREVENTS_ITEMS_MAX, 12))
        return SENSORFILE_EVENTS_BAD;
    memcpy(&device->set122, image + 122, 4);
    memcpy(device->inputs, image + 132, sizeof device->inputs);
    for (auto& name : device->inputs)
        name[sizeof name - 1] = 0;
    memcpy(&device->set444, image + 444, 4);
    memcpy(&device->inputsOn, image + 572, 4);
    memcpy(device->inputEvents, image + 588, sizeof device->inputEvents);
    memcpy(device->note, image + 3868, sizeof device->note);
    device->note[sizeof device->note - 1] = 0;
    return SENSORFILE_OK;
}

bool IsSafeDeviceName(const char* name)
{
    if (!name || !name[0])
        return false;
    size_t n = 0;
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
