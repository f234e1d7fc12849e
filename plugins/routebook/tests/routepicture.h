// A white memory picture for the drawing tests, read back pixel by pixel: by default a 32-bit
// section with rows from the top, read straight from its bits; the other kinds the host hands
// over (the map window's 24-bit section with rows from the bottom, the tile window's picture of
// the screen's kind) are read through the system (Pixel).
#pragma once

#include <windows.h>

#include "memorypicture.h"

typedef tolvatest::MemoryPicture::Kind RoutePictureKind;
const RoutePictureKind TOP_DOWN_32 = tolvatest::MemoryPicture::kTopDown32;
const RoutePictureKind BOTTOM_UP_24 = tolvatest::MemoryPicture::kBottomUp24;
const RoutePictureKind DEVICE = tolvatest::MemoryPicture::kScreen;

class RoutePicture : public tolvatest::MemoryPicture {
public:
    RoutePicture(int w, int h, RoutePictureKind kind = TOP_DOWN_32) : MemoryPicture(w, h, kind) { Clear(); }

    // Pixels of the route colour (red and blue high, green low), on the 32-bit kind.
    int Magenta() const
    {
        const DWORD* bits = Bits();
        int n = 0;
        for (int i = 0; i < Width() * Height(); ++i) {
            DWORD p = bits[i];
            n += ((p >> 16) & 0xFF) > 0xE0 && (p & 0xFF) > 0xE0 && ((p >> 8) & 0xFF) < 0xA0;
        }
        return n;
    }
};
