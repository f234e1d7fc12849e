// The street labels of the demo town drawn through the renderer's text engine against FreeType's
// own cache (a cache manager with its small-bitmap cache), both blending into the same bitmap at
// the same places: the first drawing (every glyph rendered: both caches emptied before each
// pass) and the same labels drawn again (glyphs from the caches). Prints both ratios.
//   glyphkit_bench [--small]
#include "bench.h"
#include "drawttf.h"
#include "kdraw.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include FT_CACHE_H

#ifndef TOLVA_TOWN_LABELS
#error TOLVA_TOWN_LABELS names the label texts of the demo town
#endif

namespace {

const char* kFontDir = "Z:\\usr\\share\\fonts\\truetype\\liberation2";
const char* kFontFile = "Z:/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const int kHeight = 13;  // the side streets' label font of the demo town
const int kWidth = 1280, kPictureHeight = 1024;

// The label texts of the town, one a line, code page 1251 as the map set holds them.
std::vector<std::string> ReadLabels(const char* path)
{
    std::vector<std::string> labels;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return labels;
    std::string all;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got)
        all.append(buf, got);
    CloseHandle(h);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            labels.push_back(line);
        at = end + 1;
    }
    return labels;
}

struct Place {
    int x, y;
};

// Where each label goes: rows down the picture, as a map's labels spread over it.
std::vector<Place> Places(const std::vector<std::string>& labels)
{
    std::vector<Place> at;
    int x = 10, y = 20;
    for (const std::string& l : labels) {
        at.push_back({x, y});
        y += 17;
        if (y > kPictureHeight - 20) {
            y = 20 + (int)(at.size() % 7);
            x += 230;
            if (x > kWidth - 200)
                x = 10 + (int)(at.size() % 13);
        }
        (void)l;
    }
    return at;
}

// The face stays open across the cache's resets, as the renderer's faces do: a first drawing
// renders every glyph, it does not open the font file again.
FT_Face g_face = nullptr;

FT_Error Requester(FTC_FaceID, FT_Library, FT_Pointer, FT_Face* face)
{
    FT_Reference_Face(g_face);
    *face = g_face;
    return 0;
}

// FreeType's cache drawing a label: each glyph's small bitmap blended into the picture.
struct CacheSide {
    FT_Library lib = nullptr;
    FTC_Manager manager = nullptr;
    FTC_SBitCache sbits = nullptr;
    FTC_CMapCache cmaps = nullptr;
    FTC_ImageTypeRec type;

    bool Open()
    {
        if (FT_Init_FreeType(&lib) || FT_New_Face(lib, kFontFile, 0, &g_face) ||
            FTC_Manager_New(lib, 0, 0, 0, Requester, nullptr, &manager) ||
            FTC_SBitCache_New(manager, &sbits) || FTC_CMapCache_New(manager, &cmaps))
            return false;
        type.face_id = (FTC_FaceID)1;
        type.width = 0;
        type.height = kHeight;
        type.flags = FT_LOAD_DEFAULT | FT_LOAD_RENDER;
        return true;
    }
    void Close()
    {
        if (manager)
            FTC_Manager_Done(manager);
        if (g_face)
            FT_Done_Face(g_face);
        if (lib)
            FT_Done_FreeType(lib);
    }
    void Draw(KDraw& dc, int x, int y, const std::string& text, COLORREF colour)
    {
        unsigned char* image = dc.GetImage();
        const int w = dc.GetWidth(), h = dc.GetHeight();
        const unsigned long rowSize = dc.GetRowSize();
        const int tr = GetRValue(colour), tg = GetGValue(colour), tb = GetBValue(colour);
        int pen = x;
        for (unsigned char c : text) {
            FT_UInt gi = FTC_CMapCache_Lookup(cmaps, type.face_id, -1, DrawTTF::MapCp1251(c));
            FTC_SBit sb = nullptr;
            if (FTC_SBitCache_Lookup(sbits, &type, gi, &sb, nullptr) || !sb)
                continue;
            for (int j = 0; j < sb->height; ++j) {
                int py = y - sb->top + j;
                if (py < 0 || py >= h)
                    continue;
                const unsigned char* cov = sb->buffer + j * sb->pitch;
                unsigned char* row = image + (unsigned long)(h - 1 - py) * rowSize;
                for (int k = 0; k < sb->width; ++k) {
                    unsigned a = cov[k];
                    int px = pen + sb->left + k;
                    if (!a || px < 0 || px >= w)
                        continue;
                    unsigned char* p = row + 3 * px;
                    float t = a / 255.0f, u = 1.0f - t;
                    p[0] = (unsigned char)(t * tb + u * p[0]);
                    p[1] = (unsigned char)(t * tg + u * p[1]);
                    p[2] = (unsigned char)(t * tr + u * p[2]);
                }
            }
            pen += sb->xadvance;
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    std::vector<std::string> labels = ReadLabels("Z:" TOLVA_TOWN_LABELS);
    if (labels.empty()) {
        fprintf(stderr, "no labels in %s\n", TOLVA_TOWN_LABELS);
        return 1;
    }
    if (small && labels.size() > 40)
        labels.resize(40);
    std::vector<Place> at = Places(labels);
    size_t glyphs = 0;
    for (auto& l : labels)
        glyphs += l.size();
    const int reps = small ? 3 : 40;
    const COLORREF colour = RGB(60, 60, 60);

    Initialize_DrawTTF();
    if (g_DrawTTF->SetDirFonts((char*)kFontDir) == 0) {
        fprintf(stderr, "no fonts in %s\n", kFontDir);
        return 1;
    }
    KDraw dc;
    dc.Create(kWidth, kPictureHeight);
    LOGFONTA lf = {};
    lstrcpyA(lf.lfFaceName, "Liberation Sans");
    lf.lfHeight = kHeight;
    KDeleteObj(KSelectObject(&dc, MKCreateFontIndirect(&lf)));
    KSetTextColor(&dc, colour);
    KSetBkMode(&dc, 1);
    auto drawOwn = [&]() {
        for (size_t i = 0; i < labels.size(); ++i)
            g_DrawTTF->DrawText(&dc, at[i].x, at[i].y, (char*)labels[i].c_str());
    };

    CacheSide ftc;
    if (!ftc.Open()) {
        fprintf(stderr, "cannot open %s through the FreeType cache\n", kFontFile);
        return 1;
    }
    auto drawCache = [&]() {
        for (size_t i = 0; i < labels.size(); ++i)
            ftc.Draw(dc, at[i].x, at[i].y, labels[i], colour);
    };

    // One pass of each untimed, so that neither side pays for first touches of memory.
    memset(dc.GetImage(), 0xFF, dc.GetLength());
    drawOwn();
    drawCache();

    auto timeFirst = [&](bool own) {
        return bench::Best(reps, [&] {
            memset(dc.GetImage(), 0xFF, dc.GetLength());
            if (own)
                g_DrawTTF->ClearCache();
            else
                FTC_Manager_Reset(ftc.manager);
            return bench::Time([&] { own ? drawOwn() : drawCache(); });
        });
    };
    auto timeAgain = [&](bool own) {
        return bench::Best(reps, [&] {
            memset(dc.GetImage(), 0xFF, dc.GetLength());
            return bench::Time([&] { own ? drawOwn() : drawCache(); });
        });
    };
    unsigned long before = g_DrawTTF->RenderedGlyphs();
    double ownFirst = timeFirst(true);
    unsigned long renders = (g_DrawTTF->RenderedGlyphs() - before) / reps;
    double cacheFirst = timeFirst(false);
    double ownAgain = timeAgain(true);
    double cacheAgain = timeAgain(false);

    // Untimed: the picture of a first drawing against the picture drawn from the cache.
    g_DrawTTF->ClearCache();
    memset(dc.GetImage(), 0xFF, dc.GetLength());
    drawOwn();
    std::vector<unsigned char> firstPicture(dc.GetImage(), dc.GetImage() + dc.GetLength());
    memset(dc.GetImage(), 0xFF, dc.GetLength());
    drawOwn();
    bool same = memcmp(firstPicture.data(), dc.GetImage(), dc.GetLength()) == 0;

    printf("labels %u (the demo town's streets), glyphs %u, best of %d passes each\n", (unsigned)labels.size(),
           (unsigned)glyphs, reps);
    printf("first drawing: glyphkit %8.3f ms, FreeType cache %8.3f ms, ratio %.2f (goal at most 1.5; "
           "glyphkit rendered %lu glyphs)\n",
           ownFirst * 1000, cacheFirst * 1000, bench::Ratio(ownFirst, cacheFirst), renders);
    printf("drawn again:   glyphkit %8.3f ms, FreeType cache %8.3f ms, ratio %.2f (goal at most 1)\n",
           ownAgain * 1000, cacheAgain * 1000, bench::Ratio(ownAgain, cacheAgain));
    printf("pictures of the first and the cached drawing %s\n", same ? "identical" : "DIFFER");
    ftc.Close();
    g_DrawTTF->ReleaseAll();
    UnInitialize_DrawTTF();
    return same ? 0 : 1;
}
