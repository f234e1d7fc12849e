/*
 * Recognises PNG data by its signature and decodes it with libpng's simplified API straight into a
 * DIB section, then blends the pixels over white in place.
 */
#include "TilePng.h"

#include <string.h>

#include <png.h>

bool IsPngFile(const unsigned char* bytes, unsigned long length)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return bytes && length >= 8 && memcmp(bytes, kSignature, 8) == 0;
}

bool DecodePngTile(const unsigned char* bytes, unsigned long length, TileBitmap* out)
{
    *out = TileBitmap();
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, length))
        return false;
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    void* bits = 0;
    HBITMAP b = MakeTileDib(0, (int)image.width, (int)image.height, &bits);
    if (!b) {
        png_image_free(&image);
        return false;
    }
    // A row stride of 0 means packed rows from the top, which is how a 32-bit top-down DIB lies.
    // This call releases the libpng state on failure too, so just the bitmap is left to delete.
    if (!png_image_finish_read(&image, 0, bits, 0, 0)) {
        DeleteObject(b);
        return false;
    }
    // Over white: what shows through a transparent part of a tile is the page, not black.
    unsigned char* p = (unsigned char*)bits;
    size_t pixels = (size_t)image.width * image.height;
    for (size_t i = 0; i < pixels; ++i, p += 4) {
        // The added 127 rounds to nearest: black at alpha 128 gives (0 + 255 * 127 + 127) / 255 =
        // 127.
        unsigned a = p[3];
        if (a != 255)
            for (int c = 0; c < 3; ++c)
                p[c] = (unsigned char)((p[c] * a + 255 * (255 - a) + 127) / 255);
        p[3] = 0;
    }
    out->bitmap = b;
    out->width = (int)image.width;
    out->height = (int)image.height;
    return true;
}
