#include "drawttf.h"

#include "ReserveMemory.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

DrawTTF* g_DrawTTF = nullptr;

// Code page 1251 from 0x80 to 0xBF; 0xC0 to 0xFF are the Cyrillic letters U+0410 to U+044F.
static const unsigned short kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98 (0x98 has no character)
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

unsigned DrawTTF::MapCp1251(unsigned char b)
{
    if (b >= 0xC0)
        return b + 0x350;
    if (b >= 0x80)
        return kCp1251High[b - 0x80];
    return b;
}

// ---------------------------------------------------------------------------------------------
// Glyph cache
//
// A glyph's coverage depends on the face, the size, the angle and the pen's position within
// its pixel (the 26.6 fraction); moving the pen by whole pixels moves the bitmap by as many.
// So each rendered glyph is kept under that key with its offsets relative to the pen's whole
// pixel, and a text drawn again costs only the blending.

struct GlyphKey {
    FT_Face face;
    int height;
    unsigned cosBits, sinBits;
    unsigned code;
    unsigned frac;  // x fraction | y fraction << 6
    bool operator==(const GlyphKey& o) const
    {
        return face == o.face && height == o.height && cosBits == o.cosBits && sinBits == o.sinBits &&
               code == o.code && frac == o.frac;
    }
};

struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const
    {
        size_t h = (size_t)(UINT_PTR)k.face;
        auto mix = [&h](unsigned v) { h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2); };
        mix((unsigned)k.height);
        mix(k.cosBits);
        mix(k.sinBits);
        mix(k.code);
        mix(k.frac);
        return h;
    }
};

struct CachedGlyph {
    bool ok;         // false: FreeType could not load or render it (skipped, pen stays)
    int left, top;   // bitmap offsets relative to the pen's whole pixel (top upwards)
    int rows, width; // coverage is width bytes a row
    FT_Pos advX, advY;
    size_t offset;   // into the cache's coverage store
};

class GlyphCache {
public:
    // Enough for several fonts and sizes of the whole code page at every sub-pixel position
    // a map label meets; beyond that the cache starts afresh rather than grow without bound.
    static const size_t kMaxGlyphs = 16384;
    static const size_t kMaxBytes = 16 * 1024 * 1024;

    // A label's glyphs are looked up first in a small table by character and pen fraction, which
    // holds the glyphs last met there; the map behind it holds them all.
    const CachedGlyph* Find(const GlyphKey& k)
    {
        Fast& f = m_Fast[FastSlot(k)];
        if (f.glyph && f.key == k)
            return f.glyph;
        auto it = m_Map.find(k);
        if (it == m_Map.end())
            return nullptr;
        f.key = k;
        f.glyph = &it->second;
        return f.glyph;
    }
    const CachedGlyph* Add(const GlyphKey& k, CachedGlyph g, const unsigned char* bits, int pitch)
    {
        size_t bytes = (size_t)g.rows * g.width;
        if (m_Map.size() >= kMaxGlyphs || m_Store.size() + bytes > kMaxBytes)
            Clear();
        g.offset = m_Store.size();
        m_Store.resize(m_Store.size() + bytes);
        for (int r = 0; r < g.rows; ++r)
            memcpy(&m_Store[g.offset + (size_t)r * g.width], bits + (ptrdiff_t)r * pitch, g.width);
        const CachedGlyph* kept = &(m_Map[k] = g);  // map nodes stay where they are until cleared
        Fast& f = m_Fast[FastSlot(k)];
        f.key = k;
        f.glyph = kept;
        return kept;
    }
    const unsigned char* Bits(const CachedGlyph& g) const { return m_Store.data() + g.offset; }
    // Setting a face's size anew makes FreeType run its hinting set-up again; skip it when the
    // face already has the size.
    bool HasHeight(FT_Face f, int height) const
    {
        auto it = m_Heights.find(f);
        return it != m_Heights.end() && it->second == height;
    }
    void SetHeight(FT_Face f, int height) { m_Heights[f] = height; }
    void ForgetHeights() { m_Heights.clear(); }
    void Clear()
    {
        m_Map.clear();
        m_Store.clear();
        for (Fast& f : m_Fast)
            f.glyph = nullptr;
    }

private:
    struct Fast {
        GlyphKey key;
        const CachedGlyph* glyph = nullptr;
    };
    static size_t FastSlot(const GlyphKey& k) { return (k.code ^ (k.frac * 7u)) & (kFastSlots - 1); }
    static const size_t kFastSlots = 1024;
    Fast m_Fast[kFastSlots];
    std::unordered_map<GlyphKey, CachedGlyph, GlyphKeyHash> m_Map;
    std::vector<unsigned char> m_Store;
    std::unordered_map<FT_Face, int> m_Heights;
};

// ---------------------------------------------------------------------------------------------

DrawTTF::DrawTTF()
{
    m_Faces.Init(sizeof(FT_Face), 5, 1);
    if (FT_Init_FreeType(&m_Library) != 0)
        m_Library = nullptr;
    m_Cache = new (std::nothrow) GlyphCache;
}

DrawTTF::DrawTTF(const DrawTTF& other)
{
    m_Faces.Init(sizeof(FT_Face), 5, 1);
    m_Cache = new (std::nothrow) GlyphCache;
    *this = other;
}

DrawTTF& DrawTTF::operator=(const DrawTTF& other)
{
    if (this == &other)
        return *this;
    // The copy shares the faces and the FreeType library; neither owns them. The face list is
    // copied record by record: an assigned record array would share its buffer.
    m_Library = other.m_Library;
    KMultiStruct& faces = const_cast<KMultiStruct&>(other.m_Faces);
    m_Faces.DeleteAllStruct();
    for (unsigned long i = 0; i < faces.GetCount(); ++i)
        m_Faces.AddStruct(faces.GetStruct(i));
    m_DefaultFace = other.m_DefaultFace;
    if (m_Cache)
        m_Cache->Clear();
    return *this;
}

DrawTTF::~DrawTTF()
{
    delete m_Cache;
    m_Faces.Free();
}

void DrawTTF::ReleaseAll()
{
    if (m_Cache) {
        m_Cache->Clear();
        m_Cache->ForgetHeights();
    }
    for (unsigned i = 0; i < m_Faces.GetCount(); ++i) {
        FT_Face f = Face(i);
        if (f)
            FT_Done_Face(f);
    }
    m_Faces.DeleteAllStruct();
    if (m_Library)
        FT_Done_FreeType(m_Library);
    m_Library = nullptr;
}

FT_Face DrawTTF::Face(unsigned index)
{
    FT_Face* p = (FT_Face*)m_Faces.GetStruct(index);
    return p ? *p : nullptr;
}

void DrawTTF::ClearCache()
{
    if (m_Cache)
        m_Cache->Clear();
}

unsigned DrawTTF::SetDirFonts(char* folder)
{
    if (!folder || !m_Library)
        return m_Faces.GetCount();
    char pattern[MAX_PATH + 16];
    if (_snprintf(pattern, sizeof pattern - 1, "%s\\*.ttf", folder) < 0)
        return m_Faces.GetCount();
    pattern[sizeof pattern - 1] = 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE)
        return m_Faces.GetCount();
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        char path[256];
        int n = _snprintf(path, sizeof path, "%s/%s", folder, fd.cFileName);
        if (n < 0 || n >= (int)sizeof path)
            continue;
        FT_Face face = nullptr;
        if (FT_New_Face(m_Library, path, 0, &face) != 0 || !face)
            continue;
        if (!m_Faces.AddStruct(&face)) {
            FT_Done_Face(face);
            continue;
        }
        if (face->family_name && strcmp(face->family_name, "Times New Roman") == 0)
            m_DefaultFace = m_Faces.GetCount() - 1;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    // Without the platform's serif face its metric twin stands in as the default.
    bool haveTimes = false;
    for (unsigned i = 0; i < m_Faces.GetCount() && !haveTimes; ++i) {
        FT_Face f = Face(i);
        haveTimes = f && f->family_name && strcmp(f->family_name, "Times New Roman") == 0;
    }
    if (!haveTimes) {
        for (unsigned i = 0; i < m_Faces.GetCount(); ++i) {
            FT_Face f = Face(i);
            if (f && f->family_name && strcmp(f->family_name, "Liberation Serif") == 0 && f->style_name &&
                strcmp(f->style_name, "Regular") == 0) {
                m_DefaultFace = i;
                break;
            }
        }
    }
    return m_Faces.GetCount();
}

unsigned DrawTTF::FindFace(char* name)
{
    if (!name)
        return 0;
    for (unsigned i = 0; i < m_Faces.GetCount(); ++i) {
        FT_Face f = Face(i);
        if (!f)
            continue;
        if (!f->family_name)
            return 0;
        if (strcmp(f->family_name, name) == 0)
            return i;
    }
    return m_DefaultFace;
}

struct DrawTTF::Placed {
    int left, top;  // picture offset of the bitmap's top-left from the baseline start (y down)
    int rows, width;
    const unsigned char* bits;
};

template <class F>
void DrawTTF::Layout(KDraw* dc, const char* text, int length, F&& each)
{
    if (!dc || !text)
        return;
    MFont* font = dc->GetFont();
    if (!font)
        return;
    FT_Face face = Face(font->face);
    if (!face)
        return;
    FT_Matrix m;
    m.xx = (FT_Fixed)(font->cosA * 65536.0f);
    m.xy = (FT_Fixed)(-font->sinA * 65536.0f);
    m.yx = (FT_Fixed)(font->sinA * 65536.0f);
    m.yy = (FT_Fixed)(font->cosA * 65536.0f);
    int height = font->height < 1 ? 1 : font->height;
    bool sized = false;
    FT_Vector pen = {0, 0};
    GlyphKey key;
    key.face = face;
    key.height = height;
    memcpy(&key.cosBits, &font->cosA, 4);
    memcpy(&key.sinBits, &font->sinA, 4);
    int n = length > 0 ? length : (int)strlen(text);
    for (int i = 0; i < n && text[i]; ++i) {
        key.code = MapCp1251((unsigned char)text[i]);
        FT_Pos wholeX = pen.x >> 6, wholeY = pen.y >> 6;
        FT_Vector frac = {pen.x & 63, pen.y & 63};
        key.frac = (unsigned)frac.x | ((unsigned)frac.y << 6);
        const CachedGlyph* g = m_Cache ? m_Cache->Find(key) : nullptr;
        CachedGlyph fresh = {};
        const unsigned char* bits = nullptr;
        if (!g) {
            if (!sized) {
                if (!m_Cache || !m_Cache->HasHeight(face, height)) {
                    FT_Set_Char_Size(face, 0, (FT_F26Dot6)height * 64, 0, 0);
                    if (m_Cache)
                        m_Cache->SetHeight(face, height);
                }
                sized = true;
            }
            FT_Set_Transform(face, &m, &frac);
            FT_UInt index = FT_Get_Char_Index(face, key.code);
            fresh.ok = FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
                       FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
            ++m_Rendered;
            int pitch = 0;
            if (fresh.ok) {
                FT_GlyphSlot slot = face->glyph;
                fresh.left = slot->bitmap_left;
                fresh.top = slot->bitmap_top;
                fresh.rows = (int)slot->bitmap.rows;
                fresh.width = (int)slot->bitmap.width;
                fresh.advX = slot->advance.x;
                fresh.advY = slot->advance.y;
                pitch = slot->bitmap.pitch;
                bits = slot->bitmap.buffer;
                if (!bits || pitch < fresh.width)
                    fresh.rows = fresh.width = 0;
            }
            if (m_Cache) {
                g = m_Cache->Add(key, fresh, bits, pitch);
                bits = m_Cache->Bits(*g);
            } else {
                g = &fresh;
                // Uncached, the slot's own rows are used; they are pitch apart.
                if (fresh.ok && pitch != fresh.width)
                    fresh.rows = fresh.width = 0;
            }
        } else {
            bits = m_Cache->Bits(*g);
        }
        if (!g->ok)
            continue;
        Placed p;
        p.left = (int)(wholeX + g->left);
        p.top = -(int)(wholeY + g->top);
        p.rows = g->rows;
        p.width = g->width;
        p.bits = bits;
        each(p);
        pen.x += g->advX;
        pen.y += g->advY;
    }
}

RECT DrawTTF::GetRectText(KDraw* dc, const char* text, int length)
{
    RECT r = {10000, 10000, -10000, -10000};
    Layout(dc, text, length, [&r](const Placed& p) {
        if (p.rows > 0) {
            if (p.top < r.top)
                r.top = p.top;
            if (p.top + p.rows - 1 > r.bottom)
                r.bottom = p.top + p.rows - 1;
        }
        if (p.width > 0) {
            if (p.left < r.left)
                r.left = p.left;
            if (p.left + p.width - 1 > r.right)
                r.right = p.left + p.width - 1;
        }
    });
    return r;
}

MSIZE DrawTTF::GetSizeText(KDraw* dc, const char* text, int length)
{
    RECT r = GetRectText(dc, text, length);
    MSIZE s = {r.right - r.left, r.bottom - r.top};
    return s;
}

void DrawTTF::DrawText(KDraw* dc, int x, int y, char* text)
{
    if (!dc || !text)
        return;
    const int mode = dc->GetBkMode();
    const COLORREF bk = dc->GetBkColor();
    if (mode == 2) {
        RECT r = GetRectText(dc, text, 0);
        for (int py = y + r.top - 1; py <= y + r.bottom + 1; ++py)
            for (int px = x + r.left - 1; px <= x + r.right + 1; ++px)
                dc->PutPixel(px, py, bk);
        POINT frame[5] = {{x + r.left - 2, y + r.top - 2},
                          {x + r.right + 2, y + r.top - 2},
                          {x + r.right + 2, y + r.bottom + 2},
                          {x + r.left - 2, y + r.bottom + 2},
                          {x + r.left - 2, y + r.top - 2}};
        COLORREF pen = dc->GetPenColour();
        dc->SetPenColour(0x969696);
        dc->Polyline(frame, 5);
        dc->SetPenColour(pen);
    }
    const COLORREF tc = dc->GetTextColour();
    const int tr = GetRValue(tc), tg = GetGValue(tc), tb = GetBValue(tc);
    const int br = GetRValue(bk), bg = GetGValue(bk), bb = GetBValue(bk);
    const int w = dc->GetWidth(), h = dc->GetHeight();
    unsigned char* image = dc->GetImage();
    const unsigned long rowSize = dc->GetRowSize(), length = dc->GetLength();
    bool wrote = false;
    COLORREF last = 0;
    unsigned char* lastPix = nullptr;
    // The coverage fractions, computed once: a division a pixel costs more than the blending.
    struct CoverageTable {
        float v[256];
        CoverageTable()
        {
            for (int a = 0; a < 256; ++a)
                v[a] = a / 255.0f;
        }
    };
    static const CoverageTable s_Coverage;
    Layout(dc, text, 0, [&](const Placed& p) {
        if (!image)
            return;
        // The columns of the glyph inside the picture, found once for all its rows.
        const int left = x + p.left;
        const int k0 = left < 0 ? -left : 0;
        const int k1 = left + p.width > w ? w - left : p.width;
        if (k0 >= k1)
            return;
        for (int j = 0; j < p.rows; ++j) {
            int py = y + p.top + j;
            if (py < 0 || py >= h)
                continue;
            const unsigned char* cov = p.bits + (size_t)j * p.width;
            unsigned long rowOff = (unsigned long)(h - 1 - py) * rowSize;
            // Never past the image, whatever its row size says.
            if (rowOff >= length)
                continue;
            int kEnd = k1;
            long room = (long)((length - rowOff) / 3) - left;
            if (room < kEnd)
                kEnd = (int)room;
            unsigned char* row = image + rowOff;
            if (mode != 2 && mode != 3) {
                // The labels' own case, blended over the picture: no branch on the mode inside.
                for (int k = k0; k < kEnd; ++k) {
                    unsigned a = cov[k];
                    if (!a)
                        continue;
                    unsigned char* pix = row + 3UL * (unsigned long)(left + k);
                    int nr = tr, ng = tg, nb = tb;  // full coverage: the text colour itself
                    if (a != 255) {
                        float t = s_Coverage.v[a], u = 1.0f - t;
                        nr = (int)(t * tr + u * pix[2]);
                        ng = (int)(t * tg + u * pix[1]);
                        nb = (int)(t * tb + u * pix[0]);
                    }
                    // White is the context's transparent key colour: never written.
                    if ((nr & ng & nb) == 0xFF)
                        continue;
                    pix[0] = (unsigned char)nb;
                    pix[1] = (unsigned char)ng;
                    pix[2] = (unsigned char)nr;
                    lastPix = pix;
                }
                continue;
            }
            for (int k = k0; k < kEnd; ++k) {
                unsigned a = cov[k];
                if (!a)
                    continue;
                unsigned char* pix = row + 3UL * (unsigned long)(left + k);
                int nr, ng, nb;
                if (mode == 3) {
                    nr = pix[2] >= 0x80 ? 0xFF : pix[2] + 0x7F;
                    ng = pix[1] >= 0x80 ? 0xFF : pix[1] + 0x7F;
                    nb = pix[0] >= 0x80 ? 0xFF : pix[0] + 0x7F;
                } else {
                    float t = s_Coverage.v[a], u = 1.0f - t;
                    nr = (int)(t * tr + u * br);
                    ng = (int)(t * tg + u * bg);
                    nb = (int)(t * tb + u * bb);
                }
                if ((nr & ng & nb) == 0xFF)
                    continue;
                pix[0] = (unsigned char)nb;
                pix[1] = (unsigned char)ng;
                pix[2] = (unsigned char)nr;
                lastPix = pix;
            }
        }
    });
    // The last pixel written holds the last colour: nothing is written after it.
    if (lastPix) {
        wrote = true;
        last = RGB(lastPix[2], lastPix[1], lastPix[0]);
    }
    // Pixels are written as with KSetPixel, which leaves the last colour as the pen colour.
    if (wrote)
        dc->SetPenColour(last);
}

void Initialize_DrawTTF()
{
    if (!g_DrawTTF)
        NEW_OBJ(g_DrawTTF, DrawTTF);
}

void UnInitialize_DrawTTF()
{
    DEL_OBJ(g_DrawTTF);
}
