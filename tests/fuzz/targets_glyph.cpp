// The text renderer's readers as byte-buffer entries: its pictures (BMP, PNG and GIF into the
// image buffer) and its faces (a face opened from memory and the Windows-1251 glyphs rendered as the
// renderer renders them), and the writer of their corpus (pictures written by the image
// buffer's own BMP and PNG writers; a face from the program folder's fonts).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "drawttf.h"
#include "filebmp.h"
#include "ReserveMemory.h"
#include "fuzzdrive.h"

namespace {

int RunBmp(const uint8_t* d, size_t n)
{
    FileBmp b;
    return b.LoadBmp(d, n) ? 1 : 0;
}

int RunPng(const uint8_t* d, size_t n)
{
    FileBmp b;
    int r = b.LoadFilePng(d, n, true) ? 1 : 0;
    FileBmp strip;
    strip.Create(8, 4);
    r += strip.LoadFilePng(d, n, 4, 2) ? 2 : 0;  // a band of rows into an existing picture
    return r;
}

// The image buffer's GIF reader, whole and as a band of rows into an existing picture.
int RunGif(const uint8_t* d, size_t n)
{
    FileBmp b;
    int r = b.LoadGif(d, n, 0, 0) ? 1 : 0;
    FileBmp strip;
    strip.Create(8, 4);
    r += strip.LoadGif(d, n, 4, 2) ? 2 : 0;
    return r;
}

FT_Library g_ft = nullptr;

void PrepareFont() { FT_Init_FreeType(&g_ft); }

int RunFont(const uint8_t* d, size_t n)
{
    FT_Face face = nullptr;
    if (!g_ft || FT_New_Memory_Face(g_ft, d, (FT_Long)n, 0, &face) != 0 || !face)
        return -1;
    int rendered = 0;
    if (FT_Set_Char_Size(face, 0, 14 * 64, 0, 0) == 0) {
        for (unsigned b = 0x20; b < 0x100; b += 3) {
            FT_UInt index = FT_Get_Char_Index(face, DrawTTF::MapCp1251((unsigned char)b));
            if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0)
                ++rendered;
        }
    }
    FT_Done_Face(face);
    return rendered;
}

}  // namespace

// FreeType keeps its own tables beside the face; a picture holds its rows (a PNG may pack a
// large picture into few bytes, within the one picture size limit, hence the larger base; a
// GIF's buffer is held to what its data can fill, which grows faster than its length).
const FuzzTarget g_fuzzTargets[] = {
    {"bmp", RunBmp, 1u << 20, 4, nullptr, nullptr},
    {"png", RunPng, 64u << 20, 16, nullptr, nullptr},
    {"gifimage", RunGif, 8u << 20, 16, nullptr, nullptr},
    {"font", RunFont, 8u << 20, 16, PrepareFont, nullptr},
};
const size_t g_fuzzTargetCount = sizeof g_fuzzTargets / sizeof g_fuzzTargets[0];

namespace {

bool Put(const char* root, const char* target, const char* name, const void* data, size_t size)
{
    std::string dir = std::string(root) + "\\" + target;
    CreateDirectoryA(root, nullptr);
    CreateDirectoryA(dir.c_str(), nullptr);
    bool ok = FuzzWriteFile(dir + "\\" + name, data, size);
    if (!ok)
        fprintf(stderr, "corpus: %s\\%s not written\n", dir.c_str(), name);
    return ok;
}

// A small picture with a gradient and a few pure colours.
void Paint(FileBmp& b, int w, int h)
{
    b.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.PutPixel(x, y, RGB(x * 255 / w, y * 255 / h, (x ^ y) & 1 ? 255 : 0));
}

}  // namespace

int MakeFuzzCorpus(const char* root)
{
    int bad = 0;
    const int sizes[][2] = {{5, 4}, {17, 3}, {1, 1}};
    for (const auto& s : sizes) {
        FileBmp b;
        Paint(b, s[0], s[1]);
        char name[32];
        _snprintf(name, sizeof name, "p%dx%d.bmp", s[0], s[1]);
        char temp[MAX_PATH], path[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        GetTempFileNameA(temp, "bmp", 0, path);
        std::vector<uint8_t> bytes;
        if (b.SaveBmp(path) && FuzzReadFile(path, &bytes))
            bad += !Put(root, "bmp", name, bytes.data(), bytes.size());
        else
            ++bad;
        DeleteFileA(path);
        int len = 0;
        void* png = b.GetMasPng(&len);
        _snprintf(name, sizeof name, "p%dx%d.png", s[0], s[1]);
        if (png && len > 0)
            bad += !Put(root, "png", name, png, (size_t)len);
        else
            ++bad;
        unsigned char* packed = (unsigned char*)png;
        DEL_MAS(packed);
    }
    // The smallest face of the program folder's fonts.
    const char* face = getenv("TOLVA_CORPUS_FONT");
    std::vector<uint8_t> bytes;
    if (face && FuzzReadFile(face, &bytes))
        bad += !Put(root, "font", "face.ttf", bytes.data(), bytes.size());
    else
        ++bad;
    printf("corpus: written under %s, %d failures\n", root, bad);
    return bad ? 1 : 0;
}
