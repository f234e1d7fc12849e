// Writer of the style file (SYS\0001.res): the fill patterns of the map layers, numbered by their
// place in the file from 0. Used by the demo town's generator and by the tests of the reader.
//
// The file: a 32-bit count, then the entries one after another up to the end of the file; each
// entry is a 32-bit length L and L bytes of a packed device-independent bitmap (the bitmap info
// header, its colour table, the pixel rows bottom-up, each padded to 4 bytes). All little-endian.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct ResPattern {
    int width = 8;
    int height = 8;
    int bits = 8;                    // 1, 4, 8 or 24 bits a pixel
    std::vector<uint32_t> palette;   // RGBQUAD values 0x00RRGGBB; empty for 24 bits
    // Top row first, one value a pixel: a palette index, or 0x00RRGGBB for 24 bits.
    std::vector<uint32_t> pixels;
    bool writeSizeImage = true;      // false: biSizeImage 0 (the reader takes width x height)
    // biClrUsed; 0 writes the palette's length when it is shorter than the bit count's full table
    // (and 0 when it is that table)
    uint32_t clrUsed = 0;

    uint32_t& At(int x, int y) { return pixels[(size_t)y * width + x]; }
    // A pattern of one colour, ready to be painted on.
    static ResPattern Filled(int width, int height, int bits, const std::vector<uint32_t>& palette,
                             uint32_t value);
};

// The packed bitmap of one pattern (header, colour table, rows).
std::vector<uint8_t> PackPatternDib(const ResPattern& pattern);

class ResFileWriter {
public:
    // Appends a pattern; returns its pattern number.
    int Add(const ResPattern& pattern);
    // Appends an entry as given (for files that must be damaged on purpose).
    int AddRawEntry(const std::vector<uint8_t>& dib);
    size_t Count() const { return entries_.size(); }
    // declaredCount < 0 writes the real number of entries.
    std::vector<uint8_t> Bytes(int64_t declaredCount = -1) const;
    bool Save(const char* path, int64_t declaredCount = -1) const;

private:
    std::vector<std::vector<uint8_t>> entries_;
};
