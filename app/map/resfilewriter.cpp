/*
 * Packs fill patterns into device-independent bitmaps and strings them together as the bytes of a
 * style file. PackPatternDib turns one ResPattern into header, colour table and pixel rows;
 * ResFileWriter::Add stores the result as an entry, whose place in entries_ becomes its pattern
 * number. Bytes builds the whole file in memory, and Save hands the same bytes to WriteFileBytes.
 */
#include "resfilewriter.h"

#include <windows.h>

#include <cstring>

#include "kmpwriter.h"

namespace {
// Appends v as it lies in memory, which on Windows gives the file's little-endian order. T must be
// a plain type without pointers or padding.
template <class T>
void Put(std::vector<uint8_t>& u, const T& v) {
    const uint8_t* p = (const uint8_t*)&v;
    u.insert(u.end(), p, p + sizeof(T));
}
}  // namespace

ResPattern ResPattern::Filled(int width, int height, int bits, const std::vector<uint32_t>& palette,
                              uint32_t value) {
    ResPattern p;
    p.width = width;
    p.height = height;
    p.bits = bits;
    p.palette = palette;
    p.pixels.assign((size_t)width * height, value);
    return p;
}

std::vector<uint8_t> PackPatternDib(const ResPattern& p) {
    // Rounded up to whole 32-bit units: 6 pixels of 8 bits are 48 bits, (48 + 31) / 32 = 2 units,
    // so 8 bytes.
    const uint32_t stride = (uint32_t)(((p.width * p.bits + 31) / 32) * 4);
    const uint32_t image = stride * (uint32_t)p.height;
    BITMAPINFOHEADER h;
    memset(&h, 0, sizeof h);
    h.biSize = sizeof h;
    h.biWidth = p.width;
    h.biHeight = p.height;
    h.biPlanes = 1;
    h.biBitCount = (WORD)p.bits;
    h.biCompression = BI_RGB;
    h.biSizeImage = p.writeSizeImage ? image : 0;
    // A colour table shorter than the bit count's full one is announced, as the reader takes the
    // full length otherwise.
    h.biClrUsed = p.clrUsed;
    // An 8-bit pattern with 2 colours gets 2 here, while one with all 256 keeps 0.
    if (!h.biClrUsed && p.bits <= 8 && p.palette.size() != (size_t)1 << p.bits) h.biClrUsed = (DWORD)p.palette.size();
    std::vector<uint8_t> out;
    Put(out, h);
    for (uint32_t c : p.palette) Put(out, c);  // RGBQUAD is blue, green, red, 0: 0x00RRGGBB
    // The 1-bit and 4-bit cases below only OR bits in, so the buffer has to start at zero.
    std::vector<uint8_t> rows(image, 0);
    for (int y = 0; y < p.height; ++y) {
        // Rows are stored bottom-up.
        uint8_t* row = rows.data() + (size_t)(p.height - 1 - y) * stride;
        for (int x = 0; x < p.width; ++x) {
            uint32_t v = p.pixels[(size_t)y * p.width + x];
            switch (p.bits) {
            case 1:
                // The leftmost pixel takes the highest bit: x = 9 sets 0x40 in byte 1.
                if (v & 1) row[x / 8] |= (uint8_t)(0x80 >> (x % 8));
                break;
            case 4:
                row[x / 2] |= (uint8_t)((v & 15) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[x] = (uint8_t)v;
                break;
            case 24:
                row[x * 3] = (uint8_t)(v & 0xFF);
                row[x * 3 + 1] = (uint8_t)((v >> 8) & 0xFF);
                row[x * 3 + 2] = (uint8_t)((v >> 16) & 0xFF);
                break;
            default:
                break;
            }
        }
    }
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

int ResFileWriter::Add(const ResPattern& pattern) { return AddRawEntry(PackPatternDib(pattern)); }

int ResFileWriter::AddRawEntry(const std::vector<uint8_t>& dib) {
    entries_.push_back(dib);
    return (int)entries_.size() - 1;
}

std::vector<uint8_t> ResFileWriter::Bytes(int64_t declaredCount) const {
    std::vector<uint8_t> out;
    // A declared count changes this number alone; the entries held are still written in full.
    Put(out, (uint32_t)(declaredCount < 0 ? entries_.size() : (uint64_t)declaredCount));
    for (const auto& e : entries_) {
        Put(out, (uint32_t)e.size());
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

bool ResFileWriter::Save(const char* path, int64_t declaredCount) const {
    return WriteFileBytes(path, Bytes(declaredCount));
}
