// Map labels drawn through the renderer's text engine against plain FreeType (each glyph loaded
// and rendered into its bitmap), in one run: the first drawing (every glyph rendered) and the
// same labels drawn again (glyphs from the cache). Prints the two ratios.
//   glyphkit_bench [--small]
#include "drawttf.h"
#include "kdraw.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kWords[] = {"ул.",       "Ленина",  "пр-т",      "Мира",    "Склад",   "№4",      "АЗС",
                        "Лукойл",    "депо",    "Северное",  "Kirov",   "street",  "Depot",   "Bay",
                        "р.",        "Обь",     "Новосибирск", "Томск", "Ёлочка",  "база",    "км",
                        "12",        "Station", "North",     "Гараж",   "«Восток»", "мост",   "Bridge",
                        "Октябрьская", "пл.",   "Industrial", "zone",   "ТЭЦ-5",   "Берёзовая", "роща"};

std::vector<std::string> MakeLabels(size_t glyphs)
{
    std::vector<std::string> labels;
    unsigned seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    size_t total = 0;
    const size_t words = sizeof kWords / sizeof kWords[0];
    while (total < glyphs) {
        size_t rem = glyphs - total, want;
        if (rem <= 40)
            want = rem;  // never below 8: see the next case
        else if (rem < 48)
            want = rem - 8;
        else
            want = 8 + next() % 33;  // 8 to 40 characters
        std::string s;
        while (s.size() < want) {
            if (!s.empty())
                s += ' ';
            s += kWords[next() % words];
        }
        s.resize(want);
        if (s.back() == ' ')
            s.back() = '.';
        total += s.size();
        labels.push_back(s);
    }
    return labels;
}

double Now()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart / (double)f.QuadPart;
}

const char* kFontDir = "Z:\\usr\\share\\fonts\\truetype\\liberation2";
const char* kFontFile = "Z:/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const int kHeight = 14;

}  // namespace

int main(int argc, char** argv)
{
    bool small = argc > 1 && strcmp(argv[1], "--small") == 0;
    std::vector<std::string> labels = MakeLabels(small ? 200 : 2000);
    size_t glyphs = 0;
    for (auto& l : labels)
        glyphs += l.size();
    const int reps = small ? 3 : 30;

    Initialize_DrawTTF();
    if (g_DrawTTF->SetDirFonts((char*)kFontDir) == 0) {
        fprintf(stderr, "no fonts in %s\n", kFontDir);
        return 1;
    }
    KDraw dc;
    dc.Create(1024, 768);
    LOGFONTA lf = {};
    lstrcpyA(lf.lfFaceName, "Liberation Sans");
    lf.lfHeight = kHeight;
    KDeleteObj(KSelectObject(&dc, MKCreateFontIndirect(&lf)));
    KSetTextColor(&dc, RGB(20, 20, 120));
    KSetBkMode(&dc, 1);

    auto drawAll = [&]() {
        int y = 20;
        for (auto& l : labels) {
            g_DrawTTF->DrawText(&dc, 10, y, (char*)l.c_str());
            y += 16;
            if (y > 750)
                y = 20;
        }
    };

    // Plain FreeType: the same face and size, every glyph loaded and rendered into its bitmap.
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, kFontFile, 0, &face)) {
        fprintf(stderr, "cannot open %s\n", kFontFile);
        return 1;
    }
    FT_Set_Char_Size(face, 0, kHeight * 64, 0, 0);
    volatile unsigned sink = 0;
    double t0 = Now();
    for (int r = 0; r < reps; ++r)
        for (auto& l : labels) {
            FT_Vector pen = {0, 0};
            for (unsigned char c : l) {
                FT_Vector frac = {pen.x & 63, pen.y & 63};
                FT_Set_Transform(face, nullptr, &frac);
                FT_UInt gi = FT_Get_Char_Index(face, DrawTTF::MapCp1251(c));
                if (FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
                    continue;
                sink += face->glyph->bitmap.rows;
                pen.x += face->glyph->advance.x;
            }
        }
    double plain = Now() - t0;

    // One pass untimed, so that neither side pays for first touches of memory.
    memset(dc.GetImage(), 0xFF, dc.GetLength());
    drawAll();

    // First drawing: the cache emptied before every pass, so every glyph is rendered once.
    unsigned long renders = 0;
    t0 = Now();
    for (int r = 0; r < reps; ++r) {
        g_DrawTTF->ClearCache();
        memset(dc.GetImage(), 0xFF, dc.GetLength());
        unsigned long before = g_DrawTTF->RenderedGlyphs();
        drawAll();
        renders = g_DrawTTF->RenderedGlyphs() - before;
    }
    double first = Now() - t0;

    // Drawn again: the glyphs come from the cache.
    t0 = Now();
    for (int r = 0; r < reps; ++r) {
        memset(dc.GetImage(), 0xFF, dc.GetLength());
        drawAll();
    }
    double again = Now() - t0;

    // Untimed: the picture of a first drawing against the picture drawn from the cache.
    g_DrawTTF->ClearCache();
    memset(dc.GetImage(), 0xFF, dc.GetLength());
    drawAll();
    std::vector<unsigned char> firstPicture(dc.GetImage(), dc.GetImage() + dc.GetLength());
    memset(dc.GetImage(), 0xFF, dc.GetLength());
    drawAll();
    bool same = memcmp(firstPicture.data(), dc.GetImage(), dc.GetLength()) == 0;

    double msPlain = plain * 1000 / reps, msFirst = first * 1000 / reps, msAgain = again * 1000 / reps;
    printf("labels %u, glyphs %u, passes %d\n", (unsigned)labels.size(), (unsigned)glyphs, reps);
    printf("plain FreeType     %8.3f ms a pass   (%u glyphs rendered)\n", msPlain, (unsigned)glyphs);
    printf("glyphkit first     %8.3f ms a pass   ratio to FreeType %.2f (goal at most 1.5; %lu glyphs rendered,"
           " the rest repeat a glyph at the same sub-pixel position)\n",
           msFirst, msFirst / msPlain, renders);
    printf("glyphkit again     %8.3f ms a pass   FreeType / again  %.2f (goal at least 3)\n", msAgain,
           msPlain / msAgain);
    printf("pictures of the first and the cached drawing %s\n", same ? "identical" : "DIFFER");
    g_DrawTTF->ReleaseAll();
    UnInitialize_DrawTTF();
    return same ? 0 : 1;
}
