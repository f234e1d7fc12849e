// The fill patterns of the map styles: the style file "SYS\0001.res" (a 32-bit count, then
// entries of a 32-bit length and a packed device-independent bitmap) read into pattern brushes.
// A style names a pattern by the position of its entry, counted from 0.
#pragma once

#include <windows.h>
#include <stdint.h>

struct _Brush {
    HBRUSH Br;       // null when the entry's bitmap was refused
    int32_t Width;   // as the entry's header gives them
    int32_t Height;
};

class BitAndBru {
public:
    BitAndBru();
    virtual ~BitAndBru();
    BitAndBru(const BitAndBru&) = delete;
    BitAndBru& operator=(const BitAndBru&) = delete;

    // Replaces the set by the patterns of the file; the number of records made (0: nothing
    // loaded). A missing file is not created. The count is capped by what the file can hold; an
    // entry whose header, colour table or bits would run past the entry or the file keeps its
    // number with a null brush, and an entry whose length runs past the file ends the reading.
    int LoadResFile(const char* fileName);
    // Null when the number is not below KolBrush.
    const _Brush* GetBrush(uint32_t number) const;
    // A pattern brush or a screen-compatible bitmap from one entry's bitmap of `length` bytes;
    // null when the bitmap is refused.
    static HBRUSH CreateBrush(const uint8_t* bitmap, uint32_t length);
    static HBITMAP CreateBitmap(const uint8_t* bitmap, uint32_t length);

    // Header helpers; the header must hold at least a BITMAPINFOHEADER.
    static uint32_t ColorCount(const BITMAPINFOHEADER* h);
    static uint32_t PaletteSize(const BITMAPINFOHEADER* h) { return ColorCount(h) * 4; }
    static void BitmapSize(const BITMAPINFOHEADER* h, int32_t* width, int32_t* height);
    // The checks an entry must pass: its header, colour table and the pixel bytes used lie
    // inside `length`; the bit start and byte count are given back.
    static bool CheckEntry(const uint8_t* bitmap, uint32_t length, uint32_t* bitsOffset,
                           uint32_t* bitsBytes);

    void Free();

    _Brush* Brush;
    uint32_t KolBrush;
};
