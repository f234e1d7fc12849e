/*
 * Turns a device record into the fixed-size bytes of a settings file and takes such bytes back.
 * DeviceToFileImage copies by spans, since record offsets may differ between builds, while
 * ParseSensorFile restores only a few fields, so a round trip does not bring back the whole
 * record. The event block must pass IsValidEventBlock before ParseSensorFile touches the record.
 */
#include "sensorfile.h"

#include <string.h>

namespace {

DWORD Get32(const BYTE* p) { return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24; }
WORD Get16(const BYTE* p) { return (WORD)(p[0] | p[1] << 8); }

// Where the parts of the record sit in the 32-bit image, and where in this build's record.
struct Span {
    size_t file, record, length;
};
// Bytes 128 to 131 and 4132 to 4161 belong to no span, so they keep the zeros that memset put
// there.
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
    // Comparing items with size - 7, not 7 + items with size, avoids a 32-bit wrap and keeps end
    // inside the block.
    if (items > maxItemBytes || items > size - 7)
        return false;
    DWORD off = 7, end = 7 + items;
    int n = 0;
    while (off < end) {
        if (end - off < 2 || ++n > maxItems)
            return false;
        DWORD len = Get16(block + off);
        // At least two bytes remain here, so the subtraction cannot wrap. With a count of 6, items
        // is 5 and end is 12: one item of length 3 moves off from 7 to exactly 12.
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
    // 7576 is 0x1D98, stored low byte first as 98 1D 00 00.
    image[0] = (BYTE)(SENSORFILE_SIZE & 0xFF);
    image[1] = (BYTE)(SENSORFILE_SIZE >> 8);
    image[2] = image[3] = 0;
}

int ParseSensorFile(const void* data, size_t size, OndrelDev* device)
{
    if (!device)
        return SENSORFILE_NOFILE;
    if (!data || size != SENSORFILE_SIZE)
        return SENSORFILE_SIZE_BAD;
    const BYTE* image = (const BYTE*)data;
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
