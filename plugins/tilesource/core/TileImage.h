// Tile pictures: the platform's image codec (GDI+) decodes the tile files (PNG, JPEG, GIF, BMP)
// from memory into bitmaps the window blits. The codec is started once per module
// (TileCodecStart at the module's start, TileCodecStop at its end).
#pragma once

#include <windows.h>

#include <string>

bool TileCodecStart();
void TileCodecStop();

// A decoded tile: a 32-bit DIB section, transparent parts white. Owned; freed by Free.
struct TileBitmap {
    HBITMAP bitmap = 0;
    int width = 0;
    int height = 0;
    void Free();
};

// A top-down 32-bit DIB section of w x h (the tiles' and the window picture's form); null on
// failure.
HBITMAP MakeTileDib(HDC dc, int w, int h, void** bits);

// Decodes an image file held in memory; false (nothing made) when the codec does not read it.
bool DecodeTile(const unsigned char* bytes, unsigned long length, TileBitmap* out);
// Encodes a 32-bit top-down picture (width x height, BGRA) as an image file of the codec's
// format: "image/png", "image/jpeg", "image/gif", "image/bmp". Empty on failure.
std::string EncodePicture(const unsigned long* bgra, int width, int height, const wchar_t* mime);
