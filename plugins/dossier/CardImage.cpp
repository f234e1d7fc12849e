// The object's picture through the platform's image codec (GDI+): decoded into a DIB section
// of its own size, from the bytes of a picture record or from a file.
#include "CardPages.h"

#include <objidl.h>
#include <shlwapi.h>

#include <gdiplus.h>

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

ULONG_PTR g_codec = 0;
LONG g_codecOnce = 0;

// Pictures larger than this on a side are not taken (a bitmap of them would not fit memory).
const UINT kMaxSide = 16384;

// The decoded picture as a bitmap; the codec's picture is released either way.
HBITMAP ToBitmap(GpStatus made, GpBitmap* picture, SIZE* size)
{
    UINT w = 0, h = 0;
    HBITMAP out = 0;
    if (made == Ok && picture && GdipGetImageWidth((GpImage*)picture, &w) == Ok && GdipGetImageHeight((GpImage*)picture, &h) == Ok && w &&
        h && w <= kMaxSide && h <= kMaxSide && GdipCreateHBITMAPFromBitmap(picture, &out, 0xFFFFFFFF) != Ok)
        out = 0;
    if (out && size) {
        size->cx = (LONG)w;
        size->cy = (LONG)h;
    }
    if (picture)
        GdipDisposeImage((GpImage*)picture);
    return out;
}

}  // namespace

bool CardCodecStart()
{
    if (InterlockedCompareExchange(&g_codecOnce, 1, 0) == 0) {
        GdiplusStartupInput in;
        if (GdiplusStartup(&g_codec, &in, 0) != Ok)
            g_codec = 0;
        InterlockedExchange(&g_codecOnce, 2);
    }
    while (g_codecOnce != 2)
        Sleep(0);
    return g_codec != 0;
}

HBITMAP DecodeCardImage(const BYTE* bytes, size_t count, SIZE* size)
{
    if (!bytes || count < 4 || count > 0x7FFFFFFF || !CardCodecStart())
        return 0;
    IStream* stream = SHCreateMemStream(bytes, (UINT)count);
    if (!stream)
        return 0;
    GpBitmap* picture = 0;
    GpStatus made = GdipCreateBitmapFromStream(stream, &picture);
    HBITMAP out = ToBitmap(made, picture, size);
    stream->Release();
    return out;
}

HBITMAP LoadCardImageFile(const char* path, SIZE* size)
{
    wchar_t wide[MAX_PATH];
    if (!path || !*path || !CardCodecStart() || !MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH))
        return 0;
    if (GetFileAttributesW(wide) == INVALID_FILE_ATTRIBUTES)
        return 0;
    GpBitmap* picture = 0;
    GpStatus made = GdipCreateBitmapFromFile(wide, &picture);
    return ToBitmap(made, picture, size);
}
