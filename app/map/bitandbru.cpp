#include "bitandbru.h"

#include <cstring>

#include "DebugLog.h"
#include "mapalloc.h"

namespace {
// The smallest entry that can hold a bitmap: its length and a header.
const uint32_t kMinEntry = 4 + sizeof(BITMAPINFOHEADER);

// Bytes of one image row as the device-independent format stores them (rows padded to 32 bits).
uint64_t StrideBytes(int32_t width, uint16_t bits) {
    return (((uint64_t)(width < 0 ? -(int64_t)width : width) * bits + 31) / 32) * 4;
}
}  // namespace

BitAndBru::BitAndBru() : Brush(nullptr), KolBrush(0) {}

BitAndBru::~BitAndBru() { Free(); }

void BitAndBru::Free() {
    if (Brush) {
        for (uint32_t i = 0; i < KolBrush; ++i)
            if (Brush[i].Br) DbgDeleteObject(Brush[i].Br, DBGPOS);
        MAP_DELETE_ARRAY(Brush);
    }
    Brush = nullptr;
    KolBrush = 0;
}

uint32_t BitAndBru::ColorCount(const BITMAPINFOHEADER* h) {
    if (h->biClrUsed) return h->biClrUsed;
    switch (h->biBitCount) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

void BitAndBru::BitmapSize(const BITMAPINFOHEADER* h, int32_t* width, int32_t* height) {
    if (width) *width = h->biWidth;
    if (height) *height = h->biHeight;
}

bool BitAndBru::CheckEntry(const uint8_t* bitmap, uint32_t length, uint32_t* bitsOffset,
                           uint32_t* bitsBytes) {
    if (!bitmap || length < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER h;
    memcpy(&h, bitmap, sizeof(h));
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > length) return false;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return false;
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 16 &&
        h.biBitCount != 24 && h.biBitCount != 32)
        return false;
    // A colour count beyond what the bit depth can address is a damaged header.
    uint64_t colours = ColorCount(&h);
    if (colours > 256) return false;
    uint64_t offset = (uint64_t)h.biSize + colours * 4;
    if (offset > length) return false;
    // Patterns are small; a damaged header must not make a huge section.
    int64_t height = h.biHeight < 0 ? -(int64_t)h.biHeight : h.biHeight;
    if (h.biWidth > 4096 || height > 4096) return false;
    // Rows are padded to 32 bits: without a stated size the image is its padded rows (width x
    // height alone would shift every row of a width that is not a multiple of four), taken as
    // far as the entry holds them. A stated size must lie inside the entry.
    uint64_t image = StrideBytes(h.biWidth, h.biBitCount) * (uint64_t)height;
    uint64_t bytes;
    if (h.biSizeImage) {
        bytes = h.biSizeImage < image ? h.biSizeImage : image;
        if (bytes > length - offset) return false;
    } else {
        bytes = image < length - offset ? image : length - offset;
    }
    if (bitsOffset) *bitsOffset = (uint32_t)offset;
    if (bitsBytes) *bitsBytes = (uint32_t)bytes;
    return true;
}

HBITMAP BitAndBru::CreateBitmap(const uint8_t* bitmap, uint32_t length) {
    uint32_t offset = 0, bytes = 0;
    if (!CheckEntry(bitmap, length, &offset, &bytes)) return nullptr;
    BITMAPINFOHEADER h;
    memcpy(&h, bitmap, sizeof(h));
    // The section is made from a copy of the header and colour table, aligned as the system
    // wants it, never from the file image itself.
    uint32_t infoBytes = offset;
    uint8_t* info = MAP_NEW_ARRAY(uint8_t, infoBytes, "BITMAPINFO");
    if (!info) return nullptr;
    memcpy(info, bitmap, infoBytes);
    HDC screen = DbgGetDC(nullptr, DBGPOS);
    HBITMAP result = nullptr;
    void* bits = nullptr;
    HBITMAP section = screen ? DbgCreateDIBSection(screen, (BITMAPINFO*)info, DIB_RGB_COLORS,
                                                   &bits, nullptr, 0, DBGPOS)
                             : nullptr;
    if (section && bits) {
        memcpy(bits, bitmap + offset, bytes);
        GdiFlush();
        int w = h.biWidth, ht = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        HDC a = DbgCreateCompatibleDC(screen, DBGPOS);
        HDC b = DbgCreateCompatibleDC(screen, DBGPOS);
        HBITMAP out = DbgCreateCompatibleBitmap(screen, w, ht, DBGPOS);
        if (a && b && out) {
            HGDIOBJ oa = SelectObject(a, section);
            HGDIOBJ ob = SelectObject(b, out);
            BitBlt(b, 0, 0, w, ht, a, 0, 0, SRCCOPY);
            SelectObject(a, oa);
            SelectObject(b, ob);
            result = out;
        } else if (out) {
            DbgDeleteObject(out, DBGPOS);
        }
        if (a) DbgDeleteDC(a, DBGPOS);
        if (b) DbgDeleteDC(b, DBGPOS);
    }
    if (section) DbgDeleteObject(section, DBGPOS);
    if (screen) DbgReleaseDC(nullptr, screen, DBGPOS);
    MAP_DELETE_ARRAY(info);
    return result;
}

HBRUSH BitAndBru::CreateBrush(const uint8_t* bitmap, uint32_t length) {
    if (!bitmap) return nullptr;
    HBITMAP b = CreateBitmap(bitmap, length);
    if (!b) return nullptr;
    HBRUSH br = DbgCreatePatternBrush(b, DBGPOS);
    DbgDeleteObject(b, DBGPOS);
    return br;
}

const _Brush* BitAndBru::GetBrush(uint32_t number) const {
    return Brush && number < KolBrush ? &Brush[number] : nullptr;
}

int BitAndBru::LoadResFile(const char* fileName) {
    if (!fileName) return 0;
    Free();
    // Loading only reads: a missing style file is not made (the program folder may not be
    // writable, and an empty file would hide that the patterns are missing).
    HANDLE f = CreateFileA(fileName, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    DWORD high = 0;
    DWORD size = GetFileSize(f, &high);
    // A style file of 4 GB or more is no style file.
    if (size == INVALID_FILE_SIZE || high != 0 || size < 4) {
        CloseHandle(f);
        return 0;
    }
    uint8_t* buf = MAP_NEW_ARRAY(uint8_t, size, "Mas");
    if (!buf) {
        CloseHandle(f);
        return 0;
    }
    DWORD got = 0;
    BOOL ok = ReadFile(f, buf, size, &got, nullptr);
    CloseHandle(f);
    if (!ok || got != size) {
        MAP_DELETE_ARRAY(buf);
        return 0;
    }
    uint32_t declared;
    memcpy(&declared, buf, 4);
    // No more records than entries the file could hold: a damaged count must not size a huge
    // table.
    uint32_t fit = (size - 4) / kMinEntry;
    uint32_t count = declared < fit ? declared : fit;
    if (count == 0) {
        MAP_DELETE_ARRAY(buf);
        return 0;
    }
    Brush = MAP_NEW_ARRAY(_Brush, count, "_Brush[KolBrush]");
    if (!Brush) {
        MAP_DELETE_ARRAY(buf);
        return 0;
    }
    memset(Brush, 0, sizeof(_Brush) * count);
    uint32_t made = 0;
    uint32_t pos = 4;
    while (made < count && size - pos >= 4) {
        uint32_t L;
        memcpy(&L, buf + pos, 4);
        // An entry that claims more than the file holds ends the reading: what follows it is
        // not where it says.
        if (L > size - pos - 4) break;
        const uint8_t* bmp = buf + pos + 4;
        _Brush& r = Brush[made];
        if (L >= sizeof(BITMAPINFOHEADER)) {
            BITMAPINFOHEADER h;
            memcpy(&h, bmp, sizeof(h));
            BitmapSize(&h, &r.Width, &r.Height);
            r.Br = CreateBrush(bmp, L);
        }
        ++made;
        pos += 4 + L;
    }
    MAP_DELETE_ARRAY(buf);
    KolBrush = made;
    if (made == 0) MAP_DELETE_ARRAY(Brush);
    return (int)made;
}
