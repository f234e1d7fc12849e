/*
 * Holds a picture as a 24-bit pixel buffer, bottom row first, together with its BMP headers, and
 * converts it to and from BMP, PNG and GIF data in memory or on disk. The loaders check the
 * declared size before they make a buffer through Create and then store pixels through PutPixel; a
 * PNG can also be laid over the picture already present. PNG goes through libpng, whose errors
 * arrive as a longjmp, while GIF uses the LZW decoder and encoder written here, with the decoder
 * and its row writer sharing the state in m_Gif. Saving a PNG or GIF first encodes into a growing
 * memory block and then writes that block out. Blocks returned by the GetMas methods belong to the
 * caller.
 */
#include "filebmp.h"

#include "PictureLimit.h"
#include "ReserveMemory.h"
#include "kdraw.h"

#include <png.h>
#include <setjmp.h>

#include <cstring>
#include <unordered_map>


// The first caller moves state from 0 to 1, initialises the section and then publishes it with 2.
// A thread that arrives in between yields until it sees 2, so the section is not entered half
// made.
static CRITICAL_SECTION* PngLock()
{
    static CRITICAL_SECTION cs;
    static LONG state = 0;
    if (InterlockedCompareExchange(&state, 1, 0) == 0) {
        InitializeCriticalSection(&cs);
        InterlockedExchange(&state, 2);
    }
    while (state != 2)
        Sleep(0);
    return &cs;
}

// Holds the PNG lock for the length of a scope. A libpng error jumps back no further than ReadPng,
// so the destructor in the calling loader still runs and a failed decode releases the lock too.
struct PngLockHold {
    PngLockHold() { EnterCriticalSection(PngLock()); }
    ~PngLockHold() { LeaveCriticalSection(PngLock()); }
};

// The result is an int so that the byte 255 stays distinct from the -1 that reports the end of the
// data.
int ImageSource::Get()
{
    unsigned char b;
    return Read(&b, 1) == 1 ? b : -1;
}

// Takes bytes from the stream when there is one, otherwise from mem at pos. A short read delivers
// what is left and sets error; after that each read gives 0, so a decoder cannot carry on behind a
// gap.
size_t ImageSource::Read(void* to, size_t n)
{
    if (error)
        return 0;
    size_t got;
    if (file) {
        got = fread(to, 1, n, file);
    } else {
        size_t left = pos < size ? size - pos : 0;
        got = n < left ? n : left;
        if (got)
            memcpy(to, mem + pos, got);
        pos += got;
    }
    if (got < n)
        error = true;
    return got;
}

// Measures what remains without consuming it. A stream that cannot seek gives kUnknown, which
// GifRead takes as having no bound to check against.
unsigned long long ImageSource::Left()
{
    if (error)
        return 0;
    if (!file)
        return pos < size ? size - pos : 0;
    long at = ftell(file);
    if (at < 0 || fseek(file, 0, SEEK_END) != 0)
        return kUnknown;
    long end = ftell(file);
    // If the stream cannot be put back where it was, later reads would start at the wrong place,
    // so the source is marked as failed.
    if (fseek(file, at, SEEK_SET) != 0) {
        error = true;
        return 0;
    }
    return end >= at ? (unsigned long long)(end - at) : kUnknown;
}

// Makes a new font object on each call; the holder has to delete it, which Create does before it
// takes the next one and the destructor does at the end.
MFont* MakeDefaultFont()
{
    LOGFONTA lf = {};
    lf.lfHeight = 14;
    lf.lfWidth = 7;
    lf.lfWeight = 500;
    lf.lfCharSet = 204;
    lf.lfPitchAndFamily = 2;
    lstrcpyA(lf.lfFaceName, "Times New Roman");
    return MKCreateFontIndirect(&lf);
}

FileBmp::FileBmp()
{
    m_Font = MakeDefaultFont();
    m_Brush = KCreateSolidBrush(0);
    m_Pen = KCreatePen(0, 0, 0);
}

// Frees whatever m_Image points to at this moment, including bits handed over through Attach.
// m_PrevImage is not freed here, so an attached picture should be swapped back with ReAttach
// first.
FileBmp::~FileBmp()
{
    DEL_MAS(m_ColorTable);
    DEL_MAS(m_Image);
    DEL_MAS(m_Gif);
    KDeleteObj(m_Font);
    KDeleteObj(m_Brush);
    KDeleteObj(m_Pen);
}

// Lets a caller return a block from GetMasBmp, GetMasPng or GetMasGif to the allocator that made
// it.
void FileBmp::ReleaseMem(void* block)
{
    DEL_MAS(block);
}

// Describes a buffer of the given length without touching the buffer itself. The pixels follow the
// 14-byte file header and the 40-byte info header directly, hence the offset 54.
void FileBmp::SetHeaders(int width, int height, unsigned long length)
{
    // Three bytes per pixel plus width % 4 is a multiple of 4, as BMP rows must be: width 5 gives
    // 15 + 1 = 16 bytes, width 6 gives 18 + 2 = 20.
    m_RowPad = width % 4;
    m_PixelsRow = width + m_RowPad;
    m_File.bfType = 0x4D42;
    m_File.bfOffBits = 54;
    m_File.bfSize = 54 + length;
    m_File.bfReserved1 = m_File.bfReserved2 = 0;
    m_Info = {};
    m_Info.biSize = 40;
    m_Info.biWidth = width;
    m_Info.biHeight = height;
    m_Info.biPlanes = 1;
    m_Info.biBitCount = 24;
    m_Info.biCompression = BI_RGB;
    m_Info.biSizeImage = length;
}

// Replaces the picture with a black one and resets the pen colour, text colour and font. The old
// pixels are gone even when the new size is refused, so loaders call this only after their checks
// have passed. The returned font stays owned by the object.
MFont* FileBmp::Create(int width, int height)
{
    DEL_MAS(m_ColorTable);
    DEL_MAS(m_Image);
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    // Sizes in 64 bits and within the one picture limit: a forged size can neither wrap the
    // buffer's length nor make it gigabytes long. A refused size leaves an empty picture.
    if (PictureSizeTooLarge(width, height))
        width = height = 0;
    // The same row length as SetHeaders implies, taken in 64 bits; width 5 and height 2 make 2 *
    // 16 = 32 bytes.
    unsigned long long row = (unsigned long long)width * 3 + width % 4;
    unsigned long length = (unsigned long)(row * (unsigned long long)height);
    SetHeaders(width, height, length);
    NEW_MAS(m_Image, unsigned char, length + 20);
    if (m_Image) {
        memset(m_Image, 0, length);
    } else {
        // Without a buffer the picture is empty: every pixel access stays outside it.
        SetHeaders(0, 0, 0);
    }
    m_PenColour = 0;
    m_TextColour = 0;
    KDeleteObj(m_Font);
    m_Font = MakeDefaultFont();
    return m_Font;
}

// Puts the caller's bits in place of the current buffer and remembers the old one with its size.
// Only one buffer is remembered, so a second Attach overwrites that record with the first attached
// bits. While attached, Create and the destructor would free the caller's block.
bool FileBmp::Attach(unsigned char* bits, unsigned long length, int width, int height)
{
    DEL_MAS(m_ColorTable);
    m_PrevImage = m_Image;
    m_PrevLength = m_Info.biSizeImage;
    m_PrevWidth = m_Info.biWidth;
    m_PrevHeight = m_Info.biHeight;
    SetHeaders(width, height, length);
    m_Image = bits;
    m_PenColour = 0;
    m_TextColour = 0;
    return true;
}

// Swaps the current and the remembered buffer. The remembered values are copied first because
// Attach overwrites those fields with the current picture; calling this twice therefore returns to
// the starting state.
bool FileBmp::ReAttach()
{
    unsigned char* img = m_PrevImage;
    unsigned long len = m_PrevLength;
    int w = m_PrevWidth, h = m_PrevHeight;
    return Attach(img, len, w, h);
}

// Builds a complete BMP file in one block. The size reported is 54 + length, less than what is
// allocated, and it is 0 when the allocation fails.
unsigned char* FileBmp::GetMasBmp(unsigned long* size)
{
    unsigned long length = m_Info.biSizeImage;
    unsigned char* outmas;
    NEW_MAS(outmas, unsigned char, length + 1078 + 100);
    if (!outmas) {
        if (size)
            *size = 0;
        return nullptr;
    }
    unsigned char* p = outmas;
    // The header fields go one by one to their fixed file offsets, so the result does not depend
    // on how the compiler pads the structure.
    memcpy(p, &m_File.bfType, 2);
    memcpy(p + 2, &m_File.bfSize, 4);
    memcpy(p + 6, &m_File.bfReserved1, 2);
    memcpy(p + 8, &m_File.bfReserved2, 2);
    memcpy(p + 10, &m_File.bfOffBits, 4);
    memcpy(p + 14, &m_Info, 40);
    if (m_Image && length)
        memcpy(p + 54, m_Image, length);
    if (size)
        *size = 54 + length;
    return outmas;
}

bool FileBmp::SaveBmp(const char* path)
{
    FILE* f = path ? fopen(path, "wb") : nullptr;
    if (!f)
        return false;
    bool ok = fwrite(&m_File.bfType, 2, 1, f) == 1 && fwrite(&m_File.bfSize, 4, 1, f) == 1 &&
              fwrite(&m_File.bfReserved1, 2, 1, f) == 1 && fwrite(&m_File.bfReserved2, 2, 1, f) == 1 &&
              fwrite(&m_File.bfOffBits, 4, 1, f) == 1 && fwrite(&m_Info, 40, 1, f) == 1;
    if (ok && m_Info.biSizeImage)
        ok = fwrite(m_Image, m_Info.biSizeImage, 1, f) == 1;
    // The file is closed on the failure path as well, and a failed close counts as a failed save
    // because buffered bytes may only reach the disk then.
    return fclose(f) == 0 && ok;
}

// Returns the whole file in a block the caller frees, or null with size 0. An empty file and one
// of 512 MB or more are refused like a missing one.
static unsigned char* ReadWholeFile(const char* path, size_t* size)
{
    *size = 0;
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f)
        return nullptr;
    unsigned char* data = nullptr;
    if (fseek(f, 0, SEEK_END) == 0) {
        long n = ftell(f);
        if (n > 0 && n < 512L * 1024 * 1024 && fseek(f, 0, SEEK_SET) == 0) {
            NEW_MAS(data, unsigned char, n);
            // After a short read the function relies on DEL_MAS leaving data null, since that
            // pointer is what gets returned.
            if (data && fread(data, 1, n, f) != (size_t)n)
                DEL_MAS(data);
            else if (data)
                *size = n;
        }
    }
    fclose(f);
    return data;
}

bool FileBmp::LoadBmp(const char* path)
{
    size_t size;
    unsigned char* data = ReadWholeFile(path, &size);
    if (!data)
        return false;
    bool ok = LoadBmp(data, size);
    DEL_MAS(data);
    return ok;
}

static unsigned long Rd32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned long)p[3] << 24);
}
static unsigned Rd16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

// Checks header, palette and pixel area against size before Create is called, so a refused file
// leaves the present picture as it was. From then on the row loop can read the source without
// further bounds checks.
bool FileBmp::LoadBmp(const void* mem, size_t size)
{
    const unsigned char* d = (const unsigned char*)mem;
    if (!d || size < 54 || d[0] != 'B' || d[1] != 'M')
        return false;
    unsigned long off = Rd32(d + 10);
    unsigned long hsize = Rd32(d + 14);
    if (hsize < 40 || 14 + (unsigned long long)hsize > size)
        return false;
    long w = (long)Rd32(d + 18);
    long h = (long)Rd32(d + 22);
    unsigned planes = Rd16(d + 26), bpp = Rd16(d + 28);
    unsigned long comp = Rd32(d + 30);
    unsigned long used = Rd32(d + 46);
    // A negative height marks a file whose first row is the top one; the sign is kept here and the
    // height made positive for the size checks.
    bool topDown = h < 0;
    if (topDown)
        h = -h;
    if (planes != 1 || !PictureSizeAllowed(w, h))
        return false;
    if (!(bpp == 24 || bpp == 32 || bpp == 8 || bpp == 4 || bpp == 1))
        return false;
    if (!(comp == BI_RGB || (comp == BI_BITFIELDS && bpp == 32)))
        return false;
    const unsigned char* palette = nullptr;
    unsigned long colours = 0;
    if (bpp <= 8) {
        // A count of 0 stands for the full table, for example 16 entries at 4 bits. A larger count
        // than the depth can address is refused.
        colours = used ? used : (1UL << bpp);
        if (colours > (1UL << bpp))
            return false;
        unsigned long palOff = 14 + hsize;
        if (palOff + colours * 4 > size)
            return false;
        palette = d + palOff;
    }
    // File rows are padded to 4 bytes: 10 pixels of 1 bit need (10 + 31) / 32 = 1 group, so 4
    // bytes, and 5 pixels of 24 bits need 16. The 64-bit type keeps the product with the height
    // from wrapping in the next check.
    unsigned long long stride = (((unsigned long long)w * bpp + 31) / 32) * 4;
    if (off < 14 + hsize || off > size || stride * (unsigned long long)h > size - off)
        return false;
    Create((int)w, (int)h);
    if (!m_Image)
        return false;
    for (long row = 0; row < h; ++row) {
        const unsigned char* src = d + off + stride * row;
        // PutPixel counts y from the top, so in the usual bottom-up file row 0 of a picture 10
        // high goes to y = 9.
        int y = topDown ? (int)row : (int)(h - 1 - row);
        for (long x = 0; x < w; ++x) {
            unsigned char b, g, r;
            if (bpp == 24 || bpp == 32) {
                const unsigned char* p = src + x * (bpp / 8);
                b = p[0];
                g = p[1];
                r = p[2];
            } else {
                // Within a byte the leftmost pixel sits in the highest bits: at 4 bits x = 0 takes
                // the upper half, and at 1 bit x = 0 takes bit 7.
                unsigned idx;
                if (bpp == 8)
                    idx = src[x];
                else if (bpp == 4)
                    idx = (src[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
                else
                    idx = (src[x / 8] >> (7 - (x & 7))) & 1;
                // The palette may be shorter than the depth allows, so an index behind its end
                // falls back to entry 0 instead of reading past the table.
                if (idx >= colours)
                    idx = 0;
                b = palette[idx * 4];
                g = palette[idx * 4 + 1];
                r = palette[idx * 4 + 2];
            }
            PutPixel((int)x, y, RGB(r, g, b));
        }
    }
    return true;
}

// Turns a position counted from the top left into a byte offset, or -1 when it lies outside. With
// rows of 16 bytes and height 2, the pixel (1, 0) is at 1 * 16 + 3 = 19.
long FileBmp::PixelOffset(int x, int y) const
{
    if (!m_Image || x < 0 || y < 0 || x >= m_Info.biWidth || y >= m_Info.biHeight)
        return -1;
    unsigned long off = (unsigned long)(m_Info.biHeight - 1 - y) * GetRowSize() + 3UL * x;
    // The length is checked separately from the coordinates because Attach and ExchangeImage can
    // set a buffer length that does not match the width and height.
    if (off + 3 > m_Info.biSizeImage)
        return -1;
    return (long)off;
}

// Returns 0 outside the picture, which a caller cannot tell from a black pixel. The buffer holds
// blue first while COLORREF has red in its lowest byte, so the order is reversed.
COLORREF FileBmp::GetPixel(int x, int y) const
{
    long off = PixelOffset(x, y);
    if (off < 0)
        return 0;
    const unsigned char* p = m_Image + off;
    return p[2] | (p[1] << 8) | (p[0] << 16);
}

// Ignores positions outside the picture, so the drawing and loading code built on it is clipped
// here.
void FileBmp::PutPixel(int x, int y, COLORREF c)
{
    long off = PixelOffset(x, y);
    if (off < 0)
        return;
    unsigned char* p = m_Image + off;
    p[0] = GetBValue(c);
    p[1] = GetGValue(c);
    p[2] = GetRValue(c);
}

void FileBmp::SetPixelPen(int x, int y)
{
    PutPixel(x, y, m_PenColour);
}
void FileBmp::SetPixelBrush(int x, int y)
{
    PutPixel(x, y, m_BrushColour);
}
void FileBmp::SetPixelText(int x, int y)
{
    PutPixel(x, y, m_TextColour);
}

// Swaps the pixel block and its length with the caller's, and with them the duty to free each.
// Width and height stay as they are, so the incoming block should hold a picture of the same
// dimensions.
void FileBmp::ExchangeImage(unsigned char** image, unsigned long* length)
{
    if (!image || !length)
        return;
    unsigned char* img = m_Image;
    unsigned long len = m_Info.biSizeImage;
    m_Image = *image;
    m_Info.biSizeImage = *length;
    m_File.bfSize = 54 + *length;
    *image = img;
    *length = len;
}

// Copies at most n bytes of the raw buffer, bottom row first and with row padding, and less when
// the picture is smaller.
void FileBmp::CopyImage(void* to, int n) const
{
    if (!to || n <= 0 || !m_Image)
        return;
    unsigned long count = (unsigned long)n < m_Info.biSizeImage ? (unsigned long)n : m_Info.biSizeImage;
    memcpy(to, m_Image, count);
}

// Compares the key with the source bytes in storage order, so k0 is matched against the first byte
// of each group. The shorter of the two lengths bounds the copy, and a remainder of fewer than
// three bytes is left alone.
bool FileBmp::CopyWithKey(const unsigned char* source, unsigned long length, unsigned char k0, unsigned char k1,
                          unsigned char k2)
{
    if (!source || !m_Image)
        return true;
    unsigned long n = length < m_Info.biSizeImage ? length : m_Info.biSizeImage;
    for (unsigned long i = 0; i + 3 <= n; i += 3) {
        if (source[i] == k0 && source[i + 1] == k1 && source[i + 2] == k2)
            continue;
        m_Image[i] = source[i];
        m_Image[i + 1] = source[i + 1];
        m_Image[i + 2] = source[i + 2];
    }
    return true;
}

// Finds the smallest rectangle around the pixels that differ from colour; right and bottom are the
// last such column and row, not one past them. When every pixel has that colour, out gets width,
// height, -1, -1 and the result is false.
bool FileBmp::FindBounds(COLORREF colour, RECT* out) const
{
    if (!out)
        return false;
    RECT r = {m_Info.biWidth, m_Info.biHeight, -1, -1};
    for (int y = 0; y < m_Info.biHeight; ++y)
        for (int x = 0; x < m_Info.biWidth; ++x) {
            if (GetPixel(x, y) == colour)
                continue;
            if (x < r.left)
                r.left = x;
            if (x > r.right)
                r.right = x;
            if (y < r.top)
                r.top = y;
            if (y > r.bottom)
                r.bottom = y;
        }
    *out = r;
    return r.right >= 0;
}

void* FileBmp::GetMasJpg(int* length)
{
    void* block;
    NEW_MAS(block, unsigned char, 1000000);
    if (length)
        *length = 0;
    return block;
}

// ---------------------------------------------------------------------------------------------
// PNG

static void PngErrorJump(png_structp png, png_const_charp)
{
    // libpng does not allow its error handler to return, so control goes back to the setjmp in
    // SaveFile or ReadPng, where the blocks are freed.
    png_longjmp(png, 1);
}

static void PngWarningQuiet(png_structp, png_const_charp) {}

// Appends to the writer's block and doubles the capacity until the data fits: with 65536
// allocated, 60000 used and 140000 to come, it grows through 131072 to 262144. If no memory is
// left the old block stays with the writer for GetMasPng to free.
static void PngWriteToMem(png_structp png, png_bytep data, png_size_t len)
{
    PngMemWriter* w = (PngMemWriter*)png_get_io_ptr(png);
    if (w->pos + len > w->capacity) {
        size_t cap = w->capacity ? w->capacity * 2 : 65536;
        while (cap < w->pos + len)
            cap *= 2;
        unsigned char* grown;
        NEW_MAS(grown, unsigned char, cap);
        if (!grown) {
            w->failed = true;
            png_error(png, "out of memory");
        }
        if (w->data)
            memcpy(grown, w->data, w->pos);
        DEL_MAS(w->data);
        w->data = grown;
        w->capacity = cap;
    }
    memcpy(w->data + w->pos, data, len);
    w->pos += len;
}

static void PngFlushNothing(png_structp) {}

// Encodes the picture as 8-bit RGB into the writer. On failure the writer may already hold part of
// a PNG, and freeing its data remains the caller's task.
bool FileBmp::SaveFile(PngMemWriter* writer)
{
    if (!writer || !m_Image || m_Info.biWidth <= 0 || m_Info.biHeight <= 0)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorJump, PngWarningQuiet);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Volatile because it changes after setjmp: an ordinary local could have an indeterminate
    // value after the jump, and the cleanup needs the real pointer.
    unsigned char* volatile rowBuf = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        unsigned char* r = rowBuf;
        DEL_MAS(r);
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, writer, PngWriteToMem, PngFlushNothing);
    int w = m_Info.biWidth, h = m_Info.biHeight;
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    unsigned char* row_pointers;
    NEW_MAS(row_pointers, unsigned char, (size_t)w * 3);
    rowBuf = row_pointers;
    if (!row_pointers)
        png_error(png, "out of memory");
    // PNG rows run from the top; the buffer keeps the bottom row first and blue first.
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = m_Image + (size_t)(h - 1 - y) * GetRowSize();
        for (int x = 0; x < w; ++x) {
            row_pointers[3 * x] = src[3 * x + 2];
            row_pointers[3 * x + 1] = src[3 * x + 1];
            row_pointers[3 * x + 2] = src[3 * x];
        }
        png_write_row(png, row_pointers);
    }
    png_write_end(png, info);
    // Cleared before the block is freed, so that the cleanup branch can no longer see a pointer to
    // it.
    rowBuf = nullptr;
    DEL_MAS(row_pointers);
    png_destroy_write_struct(&png, &info);
    return !writer->failed;
}

// Returns the encoded PNG and its length, or null with length 0. Encodings beyond 0x7FFFFFFF bytes
// are dropped because the length is reported as an int.
void* FileBmp::GetMasPng(int* length)
{
    if (length)
        *length = 0;
    PngMemWriter w = {nullptr, 0, 0, false};
    NEW_MAS(w.data, unsigned char, 65536);
    if (!w.data)
        return nullptr;
    w.capacity = 65536;
    if (!SaveFile(&w) || w.pos > 0x7FFFFFFF) {
        DEL_MAS(w.data);
        return nullptr;
    }
    if (length)
        *length = (int)w.pos;
    return w.data;
}

// The picture is encoded before the file is opened, so a failed encoding does not truncate an
// existing file at path.
bool FileBmp::SavePng(const char* path)
{
    int len = 0;
    void* data = GetMasPng(&len);
    if (!data)
        return false;
    FILE* f = path ? fopen(path, "wb") : nullptr;
    bool ok = f && fwrite(data, 1, len, f) == (size_t)len;
    if (f && fclose(f) != 0)
        ok = false;
    DEL_MAS(data);
    return ok;
}

// libpng expects the full count on return, so a short read has to leave through png_error.
static void PngReadFromSource(png_structp png, png_bytep data, png_size_t len)
{
    ImageSource* src = (ImageSource*)png_get_io_ptr(png);
    if (src->Read(data, len) != len)
        png_error(png, "truncated");
}

// Selects what translucent pixels are blended with: the picture's own pixels, or one fixed colour.
enum PngMode { kPngOverPicture, kPngOverFixed };

// Decodes a whole PNG into rows of 1 (palette index or grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA)
// bytes per pixel and lays it into the buffer, top row first.
static bool ReadPng(FileBmp* bmp, ImageSource* src, PngMode mode, int height, int skip, bool create)
{
    // The decode finishes before the picture is touched, so a damaged or truncated file leaves the
    // pixels alone, though m_PngBackground may already have changed.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorJump, PngWarningQuiet);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Both pointers change after setjmp and are therefore volatile. Locals in this function should
    // have no destructors, since a longjmp would pass over them.
    unsigned char* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        unsigned char* p = pixels;
        png_bytep* r = rows;
        DEL_MAS(p);
        DEL_MAS(r);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, src, PngReadFromSource);
    png_read_info(png, info);
    png_uint_32 pw, ph;
    int depth, ctype, interlace;
    png_get_IHDR(png, info, &pw, &ph, &depth, &ctype, &interlace, nullptr, nullptr);
    // Once setjmp has been passed, refusals go through png_error so that they share the one
    // cleanup branch.
    if (!PictureSizeAllowed(pw, ph))
        png_error(png, "too large");

    // These pointers refer to memory owned by info and end with png_destroy_read_struct, so the
    // struct is kept until the last pixel is laid.
    png_colorp palette = nullptr;
    int paletteCount = 0;
    png_bytep trans = nullptr;
    int transCount = 0;
    if (ctype == PNG_COLOR_TYPE_PALETTE) {
        png_get_PLTE(png, info, &palette, &paletteCount);
        png_get_tRNS(png, info, &trans, &transCount, nullptr);
    }

    // Colour that is never written over the picture: the file's own background, or the one kept.
    png_color_16p bkgd = nullptr;
    // A file without a bKGD chunk uses the colour stored by an earlier load or set from outside,
    // and the result is stored again below for the next one.
    PngColour bg = bmp->m_PngBackground;
    if (png_get_bKGD(png, info, &bkgd)) {
        int shift = depth == 16 ? 8 : 0;
        bg.index = bkgd->index;
        if (ctype == PNG_COLOR_TYPE_PALETTE) {
            if (palette && bkgd->index < paletteCount) {
                bg.red = palette[bkgd->index].red;
                bg.green = palette[bkgd->index].green;
                bg.blue = palette[bkgd->index].blue;
            }
        } else if (!(ctype & PNG_COLOR_MASK_COLOR)) {
            // Grey of low depth is stretched to 0..255 to match the expanded pixels: value 5 at 4
            // bits becomes 5 * 255 / 15 = 85. At 16 bits the upper byte is kept.
            int g = bkgd->gray >> shift;
            if (depth < 8)
                g = g * 255 / ((1 << depth) - 1);
            bg.red = bg.green = bg.blue = bg.grey = (unsigned short)g;
        } else {
            bg.red = bkgd->red >> shift;
            bg.green = bkgd->green >> shift;
            bg.blue = bkgd->blue >> shift;
        }
    }
    bmp->m_PngBackground = bg;

    // The transformations have to be requested before png_read_update_info, so that the channel
    // count and row length read afterwards describe the converted rows, with one byte per sample.
    png_set_strip_16(png);
    png_set_packing(png);
    if (ctype == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    int channels = png_get_channels(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    // The pixel loop below indexes up to channels * pw bytes of a row, so a shorter row is refused
    // here.
    if (channels < 1 || channels > 4 || rowBytes < (size_t)channels * pw)
        png_error(png, "unexpected layout");

    unsigned char* px;
    NEW_MAS(px, unsigned char, rowBytes * ph);
    pixels = px;
    png_bytep* rp;
    NEW_MAS(rp, png_bytep, ph);
    rows = rp;
    if (!px || !rp)
        png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < ph; ++y)
        rp[y] = px + rowBytes * y;
    // All rows are read before any is used, because an interlaced file completes its rows only in
    // the last pass.
    png_read_image(png, rp);
    png_read_end(png, nullptr);

    int bufHeight = height > 0 ? height : (int)ph;
    // The background colour is left out only where the PNG is laid over a picture already there;
    // a buffer made for this file gets every pixel of it.
    bool overExisting = !(mode == kPngOverFixed || create || !bmp->GetImage());
    if (!overExisting)
        bmp->Create((int)pw, bufHeight);
    const COLORREF fixed = RGB(31, 127, 255);
    const COLORREF bgColour = RGB(bg.red, bg.green, bg.blue);
    if (skip < 0)
        skip = 0;
    // The picture may be narrower or lower than the PNG, so both loops are clipped. With 100 rows
    // in the file, skip 30 and height 50, file rows 30 to 79 land in picture rows 0 to 49.
    int width = bmp->GetWidth() < (int)pw ? bmp->GetWidth() : (int)pw;
    for (png_uint_32 r = skip; r < ph; ++r) {
        int y = (int)(r - skip);
        if (y >= bmp->GetHeight())
            break;
        const unsigned char* s = rp[r];
        for (int x = 0; x < width; ++x) {
            COLORREF under = mode == kPngOverFixed ? fixed : bmp->GetPixel(x, y);
            COLORREF c;
            bool always = false;
            float a = 1.0f;
            unsigned char cr, cg, cb;
            if (ctype == PNG_COLOR_TYPE_PALETTE) {
                int i = s[x];
                if (palette && i < paletteCount) {
                    cr = palette[i].red;
                    cg = palette[i].green;
                    cb = palette[i].blue;
                } else {
                    cr = cg = cb = 0;
                }
                // The tRNS table may be shorter than the palette; entries behind its end are
                // opaque and get written even where they equal the background colour.
                if (i < transCount)
                    a = trans[i] / 256.0f;
                else
                    always = true;
            } else if (channels == 1) {
                cr = cg = cb = s[x];
            } else if (channels == 2) {
                cr = cg = cb = s[2 * x];
                a = s[2 * x + 1] / 255.0f;
            } else {
                cr = s[channels * x];
                cg = s[channels * x + 1];
                cb = s[channels * x + 2];
                if (channels == 4)
                    a = s[4 * x + 3] / 255.0f;
            }
            // Mixes each channel by coverage and drops the fraction: 200 at half coverage over 31
            // gives 115.5, stored as 115.
            if (a < 1.0f) {
                c = RGB((int)(GetRValue(under) * (1 - a) + cr * a), (int)(GetGValue(under) * (1 - a) + cg * a),
                        (int)(GetBValue(under) * (1 - a) + cb * a));
            } else {
                c = RGB(cr, cg, cb);
            }
            // The comparison uses the colour after blending, so a translucent pixel that happens
            // to come out as the background colour is left out as well.
            if (overExisting && !always && c == bgColour)
                continue;
            bmp->PutPixel(x, y, c);
        }
    }
    // From here the plain locals own the blocks; the pointers seen by the cleanup branch are
    // cleared before the blocks are freed.
    pixels = nullptr;
    rows = nullptr;
    DEL_MAS(px);
    DEL_MAS(rp);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// With create false and a picture present, the PNG is laid over it and keeps its size; otherwise a
// new buffer is made. A height of 0 or less means the file's own height. The stream stays open.
bool FileBmp::LoadFilePng(FILE* stream, int height, int skip, bool create)
{
    if (!stream)
        return false;
    ImageSource src = {stream, nullptr, 0, 0, false};
    return ReadPng(this, &src, kPngOverPicture, height, skip, create);
}

// Always makes a new buffer, so translucent pixels are blended with the black that Create leaves.
bool FileBmp::LoadFilePng(const void* data, size_t size, int height, int skip)
{
    if (!data)
        return false;
    PngLockHold hold;
    ImageSource src = {nullptr, (const unsigned char*)data, size, 0, false};
    return ReadPng(this, &src, kPngOverPicture, height, skip, true);
}

// Decodes the whole height without skipping rows; create decides between a new buffer and laying
// over the present picture.
bool FileBmp::LoadFilePng(const void* data, size_t size, bool create)
{
    if (!data)
        return false;
    PngLockHold hold;
    ImageSource src = {nullptr, (const unsigned char*)data, size, 0, false};
    return ReadPng(this, &src, kPngOverPicture, 0, 0, create);
}

bool FileBmp::LoadFilePngMem(const void*, size_t)
{
    PngLockHold hold;
    return true;
}

bool FileBmp::LoadFilePngMem(const void*, size_t, int, int)
{
    PngLockHold hold;
    return true;
}

// Makes a new buffer and blends translucent pixels with the fixed colour RGB(31, 127, 255) instead
// of with what the buffer holds.
bool FileBmp::LoadFilePngWhithBgr(FILE* stream, int height, int skip)
{
    if (!stream)
        return false;
    ImageSource src = {stream, nullptr, 0, 0, false};
    return ReadPng(this, &src, kPngOverFixed, height, skip, true);
}

bool FileBmp::LoadFilePngWhithBgr(const void* data, size_t size, int height, int skip)
{
    if (!data)
        return false;
    PngLockHold hold;
    ImageSource src = {nullptr, (const unsigned char*)data, size, 0, false};
    return ReadPng(this, &src, kPngOverFixed, height, skip, true);
}

// ---------------------------------------------------------------------------------------------
// GIF

bool FileBmp::LoadGif(FILE* stream, int height, int skip)
{
    if (!stream)
        return false;
    ImageSource src = {stream, nullptr, 0, 0, false};
    return GifRead(&src, height, skip);
}

bool FileBmp::LoadGif(const void* data, size_t size, int height, int skip)
{
    if (!data)
        return false;
    ImageSource src = {nullptr, (const unsigned char*)data, size, 0, false};
    return GifRead(&src, height, skip);
}

// Reads past a chain of length-prefixed blocks up to the empty one that closes it. A length is one
// byte, so 255 bytes of scratch space hold the largest block.
static bool SkipSubBlocks(ImageSource* src)
{
    for (;;) {
        int n = src->Get();
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        unsigned char tmp[255];
        if (src->Read(tmp, n) != (size_t)n)
            return false;
    }
}

// The most indices n bytes of image data can decode to. Every code takes at least 3 bits; after
// a clear code the k-th code stands for at most k indices (each new string is an older one and
// one index more), and never for more than the 4096 the decoder's string stack holds.
static unsigned long long GifIndicesAtMost(unsigned long long bytes)
{
    const unsigned long long longest = 4096;
    // For example, 48 bytes hold at most 128 codes and so at most 128 * 129 / 2 = 8256 indices.
    unsigned long long codes = bytes * 8 / 3;
    if (codes <= longest)
        return codes * (codes + 1) / 2;
    return longest * (longest + 1) / 2 + (codes - longest) * longest;
}

// Reads the headers and decodes the first image only, ignoring extension blocks before it. Checks
// come before Create, so a refused header keeps the old picture, while damage inside the image
// data returns false with a new, partly filled one.
bool FileBmp::GifRead(ImageSource* src, int height, int skip)
{
    unsigned char head[13];
    if (src->Read(head, 13) != 13 || memcmp(head, "GIF8", 4) != 0)
        return false;
    // The logical screen is checked with the image: neither may be larger than the limit.
    if (PictureSizeTooLarge(Rd16(head + 6), Rd16(head + 8)))
        return false;
    unsigned char global[768];
    unsigned char local[768];
    // Zeroed because a file may carry fewer than 256 entries: an index behind the table then reads
    // black instead of stray stack bytes.
    memset(global, 0, sizeof global);
    bool haveGlobal = (head[10] & 0x80) != 0;
    if (haveGlobal) {
        // The low three bits give the table size: 0 means 2 entries or 6 bytes, and 7 means 256
        // entries or 768 bytes, exactly the array's length.
        size_t n = 3u << ((head[10] & 7) + 1);
        if (src->Read(global, n) != n)
            return false;
    }
    for (;;) {
        int kind = src->Get();
        if (kind == '!') {
            // An extension has a label byte before its blocks. The label is not looked at, so
            // transparency and timing have no effect here.
            if (src->Get() < 0 || !SkipSubBlocks(src))
                return false;
            continue;
        }
        if (kind != ',')
            return false;  // trailer before any image, or rubbish
        unsigned char desc[9];
        if (src->Read(desc, 9) != 9)
            return false;
        int w = Rd16(desc + 4), h = Rd16(desc + 6);
        if (!PictureSizeAllowed(w, h) || (height > 0 && !PictureSizeAllowed(w, height)))
            return false;
        // The image's own table wins over the global one, and with neither present the indices are
        // shown as a grey ramp.
        const unsigned char* colours = global;
        if (desc[8] & 0x80) {
            memset(local, 0, sizeof local);
            size_t n = 3u << ((desc[8] & 7) + 1);
            if (src->Read(local, n) != n)
                return false;
            colours = local;
        } else if (!haveGlobal) {
            for (int i = 0; i < 256; ++i)
                global[3 * i] = global[3 * i + 1] = global[3 * i + 2] = (unsigned char)i;
        }
        // An image its data cannot fill is refused before its buffer is made: the buffer is
        // allocated in proportion to what the file can fill, not to what it declares (48 bytes
        // declaring 8192 x 8191 pixels would take 200 MB).
        unsigned long long left = src->Left();
        if (left != ImageSource::kUnknown && (unsigned long long)w * h > GifIndicesAtMost(left))
            return false;
        if (!m_Gif)
            NEW_MAS(m_Gif, GifState, 1);
        if (!m_Gif)
            return false;
        // The buffer takes the requested height, while g.height below keeps the image's own,
        // because the decoder has to count every row of the file.
        Create(w, height > 0 ? height : h);
        if (!m_Image)
            return false;
        GifState& g = *m_Gif;
        g.width = w;
        g.height = h;
        g.interlaced = (desc[8] & 0x40) != 0;
        g.pass = 0;
        g.passRow = 0;
        g.rowsWritten = 0;
        g.skip = skip < 0 ? 0 : skip;
        g.outRow = 0;
        int bad = 0;
        short status = DecoderGif(colours, src, w, &bad);
        // The image counts when the decoder met its end code or filled every row.
        return status > 0 || (status == 0 && g.rowsWritten >= h);
    }
}

// Places one decoded line and returns 1 once the image has all its rows, which stops the decoder.
// Rows that fall outside the picture are counted but not drawn, otherwise the count and the
// interlace order would go wrong.
int FileBmp::GifRowWriter(const unsigned char* line, int count)
{
    GifState& g = *m_Gif;
    if (g.rowsWritten >= g.height)
        return 1;
    int imageRow;
    // Interlaced rows come in four passes: for height 10 the order is 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9. The loop also steps over passes that have no row in a low image.
    if (g.interlaced) {
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        while (g.pass < 4 && start[g.pass] + g.passRow * step[g.pass] >= g.height) {
            ++g.pass;
            g.passRow = 0;
        }
        if (g.pass >= 4)
            return 1;
        imageRow = start[g.pass] + g.passRow * step[g.pass];
        ++g.passRow;
    } else {
        imageRow = g.rowsWritten;
    }
    ++g.rowsWritten;
    // With skip 30, image row 30 becomes picture row 0 and earlier ones get a negative y.
    int y = imageRow - g.skip;
    if (y >= 0 && y < GetHeight()) {
        int n = count < GetWidth() ? count : GetWidth();
        for (int x = 0; x < n; ++x) {
            const unsigned char* c = g.colours + 3 * line[x];
            PutPixel(x, y, RGB(c[0], c[1], c[2]));
        }
    }
    return g.rowsWritten >= g.height ? 1 : 0;
}

// Decodes LZW data into lines for GifRowWriter. Returns 1 at the end code or once the rows are
// full, 0 when the data stops early, and a negative value for a bad code size, missing state or
// memory, or a string that is too long.
short FileBmp::DecoderGif(const unsigned char* colourTable, ImageSource* src, int lineLength, int* badCodes)
{
    int size = src->Get();
    if (size < 0)
        return (short)size;
    if (size < 2 || size > 9)
        return -20;
    if (!m_Gif || lineLength <= 0)
        return -10;
    GifState& g = *m_Gif;
    // Only borrowed: the table lies on the stack of GifRead and is valid while this call runs.
    g.colours = colourTable;
    g.blockLeft = 0;
    g.bitBuf = 0;
    g.bitCount = 0;
    g.blocksEnded = false;
    unsigned char* buf;
    NEW_MAS(buf, unsigned char, lineLength + 1);
    if (!buf)
        return -10;

    // Codes below clear stand for single indices, followed by clear, end and then the first free
    // entry. For code size 2 these are 4, 5 and 6, read with 3 bits at first.
    const int clear = 1 << size, end = clear + 1;
    int width = size + 1, limit = 1 << width, freeCode = clear + 2;
    for (int i = 0; i < clear; ++i) {
        g.prefix[i] = 0;
        g.suffix[i] = (unsigned char)i;
    }
    // Returns the next code of the current width, or -1 when the data ends. Codes may straddle
    // bytes and sub-blocks, which is why the bit buffer lives across calls.
    auto nextCode = [&]() -> int {
        while (g.bitCount < width) {
            if (g.blockLeft == 0) {
                if (g.blocksEnded)
                    return -1;
                int n = src->Get();
                if (n <= 0) {
                    // Remembered so that a later call does not take bytes behind the closing block
                    // for image data.
                    g.blocksEnded = true;
                    return -1;
                }
                g.blockLeft = n;
            }
            int b = src->Get();
            if (b < 0)
                return -1;
            --g.blockLeft;
            // Codes are packed from the lowest bit up. At most 11 bits are waiting when a byte is
            // added, so the buffer never holds more than 19.
            g.bitBuf |= (unsigned long)b << g.bitCount;
            g.bitCount += 8;
        }
        int code = (int)(g.bitBuf & ((1UL << width) - 1));
        g.bitBuf >>= width;
        g.bitCount -= width;
        return code;
    };

    short result = 0;
    int fill = 0, prev = -1, first = 0;
    bool done = false;
    // Appends one decoded index; a full line goes to the row writer at once, so the line
    // buffer never holds more than one line whatever length the strings have.
    auto put = [&](unsigned char ch) -> int {
        buf[fill++] = ch;
        if (fill < lineLength)
            return 0;
        fill = 0;
        return GifRowWriter(buf, lineLength);
    };
    while (!done) {
        int code = nextCode();
        if (code < 0)
            break;
        if (code == end) {
            // A last line that is not full is still drawn as far as it goes.
            if (fill > 0)
                GifRowWriter(buf, fill);
            result = 1;
            break;
        }
        // Resetting freeCode is enough to empty the table, since codes from freeCode upwards count
        // as unknown. The first code after a clear adds no entry, because there is no previous
        // string to extend.
        if (code == clear) {
            width = size + 1;
            limit = 1 << width;
            freeCode = clear + 2;
            do
                code = nextCode();
            while (code == clear);
            if (code < 0)
                break;
            if (code == end) {
                if (fill > 0)
                    GifRowWriter(buf, fill);
                result = 1;
                break;
            }
            // Right after a clear only single indices are known, so a higher code is replaced by
            // index 0.
            if (code >= freeCode)
                code = 0;
            prev = first = code;
            int r = put((unsigned char)code);
            if (r < 0) {
                result = (short)r;
                break;
            }
            if (r > 0) {
                result = 1;
                break;
            }
            continue;
        }
        int in = code, sp = 0;
        // A code equal to freeCode names the entry about to be made: the previous string plus its
        // own first index. With code size 2, the codes 4, 1, 6 give index 1, then 1, 1. Codes
        // further ahead are counted in badCodes and decoded the same way.
        if (code >= freeCode) {
            if (code > freeCode && badCodes)
                ++*badCodes;
            g.stack[sp++] = (unsigned char)first;
            code = prev >= 0 ? prev : 0;
        }
        bool overflow = false;
        // Follows the prefixes back to a single index, so the string lands on the stack in
        // reverse. The limit on sp also ends a chain that loops in damaged data.
        while (code >= clear) {
            if (sp >= 4096 || code >= 4096) {
                overflow = true;
                break;
            }
            g.stack[sp++] = g.suffix[code];
            code = g.prefix[code];
        }
        if (overflow || sp >= 4096) {
            result = -30;
            break;
        }
        first = code;
        g.stack[sp++] = (unsigned char)code;
        // Each code after the first adds the previous string extended by the first index of the
        // current one. A full table of 4096 stays as it is until the next clear code.
        if (prev >= 0 && freeCode < 4096) {
            g.prefix[freeCode] = (unsigned short)prev;
            g.suffix[freeCode] = (unsigned char)first;
            ++freeCode;
            // The width grows as soon as the next entry no longer fits: with 9 bits, adding entry
            // 511 makes freeCode 512 and the next code is read with 10. At 12 bits it stays.
            if (freeCode >= limit && width < 12) {
                ++width;
                limit <<= 1;
            }
        }
        prev = in;
        // Popping the stack restores the reading order of the string.
        while (sp > 0) {
            int r = put(g.stack[--sp]);
            if (r < 0) {
                result = (short)r;
                done = true;
                break;
            }
            if (r > 0) {
                result = 1;
                done = true;
                break;
            }
        }
    }
    DEL_MAS(buf);
    return result;
}

namespace {

// Growing output block for the GIF encoder. After a failed allocation later writes are ignored, so
// the encoder checks failed once at the end. There is no destructor: GetMasGif either frees data
// or hands it to its caller.
struct GifOut {
    unsigned char* data = nullptr;
    size_t pos = 0, cap = 0;
    bool failed = false;
    void Put(const void* p, size_t n)
    {
        if (failed)
            return;
        if (pos + n > cap) {
            size_t c = cap ? cap * 2 : 65536;
            while (c < pos + n)
                c *= 2;
            unsigned char* grown;
            NEW_MAS(grown, unsigned char, c);
            if (!grown) {
                failed = true;
                return;
            }
            if (data)
                memcpy(grown, data, pos);
            DEL_MAS(data);
            data = grown;
            cap = c;
        }
        memcpy(data + pos, p, n);
        pos += n;
    }
    void Byte(int b)
    {
        unsigned char c = (unsigned char)b;
        Put(&c, 1);
    }
    // Writes the low byte first, as GIF expects for its 16-bit values.
    void Word(int w)
    {
        Byte(w & 0xFF);
        Byte((w >> 8) & 0xFF);
    }
};

// Packs codes of varying width into bytes and the bytes into length-prefixed blocks, the reverse
// of the decoder's nextCode. Finish must be called once after the last code.
struct LzwWriter {
    GifOut& out;
    unsigned char block[256];
    int blockLen = 0;
    unsigned long bits = 0;
    int count = 0;
    explicit LzwWriter(GifOut& o) : out(o) {}
    void Code(int code, int width)
    {
        // New codes go above the bits still waiting. Code 256 with 9 bits sends the byte 0 and
        // leaves a 1; code 5 then makes 1 + (5 << 1) = 11, so the byte 11 follows and two zero
        // bits wait.
        bits |= (unsigned long)code << count;
        count += width;
        while (count >= 8) {
            Emit(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    }
    void Emit(int b)
    {
        // A block's length is stored in one byte, so it is sent at 255.
        block[blockLen++] = (unsigned char)b;
        if (blockLen == 255)
            FlushBlock();
    }
    void FlushBlock()
    {
        if (!blockLen)
            return;
        out.Byte(blockLen);
        out.Put(block, blockLen);
        blockLen = 0;
    }
    void Finish()
    {
        // The remaining bits are padded with zeros to a full byte; the empty block at the end
        // tells a reader that the image data is over.
        if (count > 0)
            Emit(bits & 0xFF);
        bits = 0;
        count = 0;
        FlushBlock();
        out.Byte(0);
    }
};

}  // namespace

// Encodes the picture as a GIF with one image and a global table of 256 colours. Returns null with
// length 0 for an empty picture, a side that does not fit in 16 bits, or lack of memory.
void* FileBmp::GetMasGif(int* length)
{
    if (length)
        *length = 0;
    int w = GetWidth(), h = GetHeight();
    if (!m_Image || w <= 0 || h <= 0 || w > 65535 || h > 65535)
        return nullptr;
    // Palette: the picture's own colours when there are at most 256, else a 6×7×6 cube.
    unsigned char palette[768] = {};
    std::unordered_map<COLORREF, int> index;
    bool exact = true;
    for (int y = 0; y < h && exact; ++y)
        for (int x = 0; x < w; ++x) {
            COLORREF c = GetPixel(x, y);
            if (index.count(c))
                continue;
            // Only a 257th different colour gets here, since known ones were passed over above;
            // clearing exact ends the outer loop too.
            if (index.size() == 256) {
                exact = false;
                break;
            }
            int i = (int)index.size();
            index[c] = i;
            palette[3 * i] = GetRValue(c);
            palette[3 * i + 1] = GetGValue(c);
            palette[3 * i + 2] = GetBValue(c);
        }
    if (!exact) {
        // The cube has 6 * 7 * 6 = 252 entries with the highest index 5 * 42 + 6 * 6 + 5 = 251.
        // The last four slots may keep colours from the first attempt, but no pixel refers to
        // them.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b) {
                    int i = r * 42 + g * 6 + b;
                    palette[3 * i] = (unsigned char)(r * 255 / 5);
                    palette[3 * i + 1] = (unsigned char)(g * 255 / 6);
                    palette[3 * i + 2] = (unsigned char)(b * 255 / 5);
                }
    }
    auto pixelIndex = [&](int x, int y) -> int {
        COLORREF c = GetPixel(x, y);
        if (exact)
            return index[c];
        // Adding 127 rounds to the nearest level. Grey 200 gives red 4, green 5 and blue 4, which
        // is entry 4 * 42 + 5 * 6 + 4 = 202 with the colour 204, 212, 204.
        int r = (GetRValue(c) * 5 + 127) / 255, g = (GetGValue(c) * 6 + 127) / 255, b = (GetBValue(c) * 5 + 127) / 255;
        return r * 42 + g * 6 + b;
    };

    GifOut out;
    out.Put("GIF89a", 6);
    out.Word(w);
    out.Word(h);
    out.Byte(0xF7);  // global table of 256 entries, 8 bits of colour resolution
    out.Byte(0);
    out.Byte(0);
    out.Put(palette, 768);
    out.Byte(',');
    out.Word(0);
    out.Word(0);
    out.Word(w);
    out.Word(h);
    out.Byte(0);
    const int minSize = 8, clear = 1 << minSize, end = clear + 1;
    out.Byte(minSize);

    LzwWriter lzw(out);
    std::unordered_map<int, int> dict;  // (prefix << 8 | char) -> code
    int width = minSize + 1, freeCode = clear + 2;
    // The stream opens with a clear code, so a reader starts from an empty table.
    lzw.Code(clear, width);
    int cur = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int ch = pixelIndex(x, y);
            // cur is the code of the longest known string so far; the first pixel only starts one.
            if (cur < 0) {
                cur = ch;
                continue;
            }
            // Codes stay below 4096 and indices below 256, so each pair of prefix and index has
            // its own key.
            int key = (cur << 8) | ch;
            auto it = dict.find(key);
            if (it != dict.end()) {
                cur = it->second;
                continue;
            }
            lzw.Code(cur, width);
            if (freeCode < 4096) {
                dict[key] = freeCode++;
                // The test is greater than, where the decoder uses at least, because the encoder's
                // table is one entry ahead. After 255 codes since a clear it has freeCode 513 and
                // the decoder 512, and both go to 10 bits.
                if (freeCode > (1 << width) && width < 12)
                    ++width;
            }
            // When the table is full, a clear code is sent at the current width before that width
            // is reset, because a reader still expects it in the old one.
            if (freeCode >= 4096) {
                lzw.Code(clear, width);
                dict.clear();
                width = minSize + 1;
                freeCode = clear + 2;
            }
            // The pixel that ended the string begins the next one, also across a clear code.
            cur = ch;
        }
    if (cur >= 0) {
        lzw.Code(cur, width);
        // The reader adds a table entry for this last code too, and may widen before the end code.
        if (++freeCode > (1 << width) && width < 12)
            ++width;
    }
    lzw.Code(end, width);
    lzw.Finish();
    out.Byte(';');
    // Covers every write above, as a failure anywhere leaves the flag set; the size limit comes
    // from the int used for the length.
    if (out.failed || out.pos > 0x7FFFFFFF) {
        DEL_MAS(out.data);
        return nullptr;
    }
    if (length)
        *length = (int)out.pos;
    return out.data;
}

// As with SavePng, the file is opened only after the encoding has succeeded, and a failed close
// counts as a failed save.
bool FileBmp::SaveGif(const char* path)
{
    int len = 0;
    void* data = GetMasGif(&len);
    if (!data)
        return false;
    FILE* f = path ? fopen(path, "wb") : nullptr;
    bool ok = f && fwrite(data, 1, len, f) == (size_t)len;
    if (f && fclose(f) != 0)
        ok = false;
    DEL_MAS(data);
    return ok;
}
