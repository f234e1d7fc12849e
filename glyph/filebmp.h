// The renderer's 24-bit image buffer: bottom-up BMP rows (blue, green, red, rows padded to four
// bytes) with its BMP headers kept ready, so the picture can be handed out as a BMP in memory,
// written as a file, or lent as the bits of a DIB section. Also reads and writes BMP, PNG and GIF.
#pragma once

#include <windows.h>

#include <cstdio>

struct MFont {
    int type;  // 1
    float cosA;
    float sinA;
    unsigned face;
    int width;
    int height;
};

struct MBrush {
    int type;  // 2
    COLORREF colour;
    int patWidth;
    int patHeight;
    unsigned char* image;
    int rowPad;
};

struct KPen {
    int type;  // 4
    int style;
    int width;
    COLORREF colour;
};

struct PngColour {
    unsigned char index;
    unsigned short red, green, blue, grey;
};

// Where the PNG encoder puts its output: a buffer that grows as the image needs.
struct PngMemWriter {
    unsigned char* data;
    size_t pos;
    size_t capacity;
    bool failed;
};

// A byte source over a file or a block of memory.
struct ImageSource {
    FILE* file;
    const unsigned char* mem;
    size_t size;
    size_t pos;
    bool error;
    int Get();  // next byte or -1
    size_t Read(void* to, size_t n);
    // Bytes still to come; kUnknown for a file whose end cannot be found (not seekable).
    unsigned long long Left();
    static const unsigned long long kUnknown = ~0ULL;
};

class FileBmp {
public:
    FileBmp();
    ~FileBmp();
    FileBmp(const FileBmp&) = delete;
    FileBmp& operator=(const FileBmp&) = delete;

    MFont* Create(int width, int height);
    bool Attach(unsigned char* bits, unsigned long length, int width, int height);
    bool ReAttach();
    unsigned char* GetMasBmp(unsigned long* size);

    bool SaveBmp(const char* path);
    bool LoadBmp(const char* path);
    bool LoadBmp(const void* data, size_t size);

    COLORREF GetPixel(int x, int y) const;
    void SetPixelPen(int x, int y);
    void SetPixelBrush(int x, int y);
    void SetPixelText(int x, int y);
    void PutPixel(int x, int y, COLORREF c);

    void* GetMasPng(int* length);
    bool SaveFile(PngMemWriter* writer);
    bool SavePng(const char* path);
    void* GetMasJpg(int* length);
    bool LoadFilePng(FILE* stream, int height, int skip, bool create);
    bool LoadFilePng(const void* data, size_t size, int height, int skip);
    bool LoadFilePng(const void* data, size_t size, bool create);
    bool LoadFilePngWhithBgr(FILE* stream, int height, int skip);
    bool LoadFilePngWhithBgr(const void* data, size_t size, int height, int skip);
    // Memory entries kept for callers of the older interface: they wait for the PNG lock, so
    // they never overlap a PNG being read, and load nothing.
    bool LoadFilePngMem(const void* data, size_t size);
    bool LoadFilePngMem(const void* data, size_t size, int height, int skip);

    bool LoadGif(FILE* stream, int height, int skip);
    bool LoadGif(const void* data, size_t size, int height, int skip);
    short DecoderGif(const unsigned char* colourTable, ImageSource* src, int lineLength, int* badCodes);
    void* GetMasGif(int* length);
    bool SaveGif(const char* path);

    int GetWidth() const { return m_Info.biWidth; }
    int GetHeight() const { return m_Info.biHeight; }
    int GetBitsPixel() const { return m_Info.biBitCount; }
    unsigned char* GetImage() const { return m_Image; }
    unsigned long GetLength() const { return m_Info.biSizeImage; }
    unsigned long GetRowSize() const { return (unsigned long)m_Info.biWidth * 3 + m_RowPad; }
    void ExchangeImage(unsigned char** image, unsigned long* length);
    void CopyImage(void* to, int n) const;
    bool CopyWithKey(const unsigned char* source, unsigned long length, unsigned char k0, unsigned char k1,
                     unsigned char k2);
    // Smallest rectangle (picture coordinates, inclusive) around the pixels unlike the colour.
    bool FindBounds(COLORREF colour, RECT* out) const;

    static void ReleaseMem(void* block);

protected:
    void SetHeaders(int width, int height, unsigned long length);
    bool PngRead(void* png, void* info, int height, int skip, bool create);
    bool PngReadBgr(void* png, void* info, int height, int skip);
    bool GifRead(ImageSource* src, int height, int skip);
    int GifRowWriter(const unsigned char* line, int count);
    long PixelOffset(int x, int y) const;

public:
    MFont* m_Font = nullptr;
    int m_PixelsRow = 0;
    PngColour m_PngBackground = {};
    unsigned char* m_PrevImage = nullptr;
    unsigned long m_PrevLength = 0;
    int m_PrevWidth = 0;
    int m_PrevHeight = 0;
    BITMAPFILEHEADER m_File = {};
    BITMAPINFOHEADER m_Info = {};
    RGBQUAD* m_ColorTable = nullptr;
    unsigned char* m_Image = nullptr;
    COLORREF m_PenColour = 0;
    COLORREF m_BrushColour = 0;
    COLORREF m_TextColour = 0;
    COLORREF m_FourthColour = 0;
    bool m_Is8Bit = false;
    KPen* m_Pen = nullptr;
    MBrush* m_Brush = nullptr;
    float m_Opacity = 1.0f;
    int m_BrushOrgX = 0;
    int m_BrushOrgY = 0;
    int m_RowPad = 0;

    // GIF decoder state
    struct GifState {
        const unsigned char* colours;  // 256 × 3 bytes
        int width, height;             // of the image being decoded
        bool interlaced;
        int pass;                      // interlace pass 0..3
        int passRow;                   // picture row within the pass
        int rowsWritten;               // rows of the image decoded so far
        int skip;
        int outRow;                    // next picture row to write
        int blockLeft;                 // bytes left in the current data sub-block
        unsigned long bitBuf;
        int bitCount;
        bool blocksEnded;
        unsigned short prefix[4096];
        unsigned char suffix[4096];
        unsigned char stack[4096];
    };
    GifState* m_Gif = nullptr;
};

// Default font of every buffer: a serif face of 14 pixels.
MFont* MakeDefaultFont();
