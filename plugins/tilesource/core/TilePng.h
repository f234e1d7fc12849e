// PNG tiles through libpng: the file in memory into a tile bitmap (a top-down 32-bit DIB
// section, transparent parts over white), as the platform's codec would give it.
#pragma once

#include "TileImage.h"

bool IsPngFile(const unsigned char* bytes, unsigned long length);
// False (nothing made) for a file libpng does not read or a picture above 4096 pixels a side.
bool DecodePngTile(const unsigned char* bytes, unsigned long length, TileBitmap* out);
