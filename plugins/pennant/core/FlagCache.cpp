#include "FlagCache.h"

#include "ZorbHelpers.h"

#include <string.h>

#include <new>
#include <vector>

namespace {

const int kMargin = 32;  // room around the rectangle for what the painting puts outside it

template <class T>
void Put(std::string& key, const T& v)
{
    key.append((const char*)&v, sizeof v);
}

DWORD Pattern(int x, int y)
{
    unsigned v = (unsigned)x * 73856093u ^ (unsigned)y * 19349663u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return (v ^ (v >> 15)) & 0xFFFFFF;
}

}  // namespace

// The picture selected into the target DC: a section whose bits can be written (bits set),
// or another picture of 24 or 32 bits a pixel that the kept pictures reach by blits.
struct FlagCache::Target {
    BYTE* rows = 0;      // the top row of the picture in memory
    ptrdiff_t step = 0;  // bytes from a row to the one below it
    int bytes = 0;       // bytes a pixel
    int width = 0, height = 0;
    int bpp = 0;
    bool section = false;
    bool bottomUp = false;
};

namespace {

// Whether the first row of a section's memory is the picture's bottom one. The header's height
// cannot be trusted for it (a section made top down may report a positive height), so GDI is
// asked: the first pixel in memory is changed for a moment and the bottom left pixel watched.
bool FirstRowIsBottom(HDC dc, const DIBSECTION& ds)
{
    if (ds.dsBm.bmHeight < 2)
        return true;
    BYTE* first = (BYTE*)ds.dsBm.bmBits;
    BYTE saved[3] = {first[0], first[1], first[2]};
    GdiFlush();
    COLORREF before = GetPixel(dc, 0, ds.dsBm.bmHeight - 1);
    first[0] = (BYTE)(saved[0] ^ 0x5A);
    first[1] = (BYTE)(saved[1] ^ 0xA5);
    first[2] = (BYTE)(saved[2] ^ 0x3C);
    bool bottom = GetPixel(dc, 0, ds.dsBm.bmHeight - 1) != before;
    memcpy(first, saved, 3);
    return bottom;
}

// The state of dc the painting may take over and the kind of picture it paints on; false when
// it is one the kept pictures cannot stand for (another mapping, a clip region, a patterned
// brush, a picture with fewer than 24 bits a pixel: there the bits read back are not the bits
// kept).
template <class RowOrder>
bool DcState(HDC dc, std::string* key, int* bppOut, bool* sectionOut, bool* bottomOut, DIBSECTION* dsOut,
             RowOrder&& firstRowIsBottom)
{
    if (GetMapMode(dc) != MM_TEXT || GetGraphicsMode(dc) != GM_COMPATIBLE || GetLayout(dc) != 0)
        return false;
    POINT org;
    if (!GetViewportOrgEx(dc, &org) || org.x || org.y || !GetWindowOrgEx(dc, &org) || org.x || org.y)
        return false;
    HGDIOBJ target = GetCurrentObject(dc, OBJ_BITMAP);
    DIBSECTION ds;
    memset(&ds, 0, sizeof ds);
    int got = target ? GetObjectA(target, sizeof ds, &ds) : 0;
    if (got < (int)sizeof(BITMAP) || (ds.dsBm.bmBitsPixel != 32 && ds.dsBm.bmBitsPixel != 24))
        return false;
    // Whatever clipping there is must leave the whole picture: a kept flag knows of no other.
    RECT box;
    if (GetClipBox(dc, &box) != SIMPLEREGION || box.left != 0 || box.top != 0 || box.right != ds.dsBm.bmWidth ||
        box.bottom != ds.dsBm.bmHeight)
        return false;
    bool section = got == (int)sizeof ds && ds.dsBm.bmBits && ds.dsBmih.biCompression == BI_RGB;
    bool bottom = section && firstRowIsBottom(target, ds);
    LOGPEN pen;
    LOGBRUSH brush;
    LOGFONTA font;
    memset(&pen, 0, sizeof pen);
    memset(&brush, 0, sizeof brush);
    memset(&font, 0, sizeof font);
    if (GetObjectA(GetCurrentObject(dc, OBJ_PEN), sizeof pen, &pen) != (int)sizeof pen)
        return false;
    if (GetObjectA(GetCurrentObject(dc, OBJ_BRUSH), sizeof brush, &brush) != (int)sizeof brush ||
        (brush.lbStyle != BS_SOLID && brush.lbStyle != BS_NULL))
        return false;
    GetObjectA(GetCurrentObject(dc, OBJ_FONT), sizeof font, &font);
    brush.lbHatch = 0;
    BYTE kind[3] = {(BYTE)ds.dsBm.bmBitsPixel, (BYTE)section, (BYTE)bottom};
    key->append((const char*)kind, sizeof kind);
    Put(*key, pen);
    Put(*key, brush);
    Put(*key, font);
    Put(*key, GetTextAlign(dc));
    Put(*key, GetROP2(dc));
    Put(*key, GetPolyFillMode(dc));
    Put(*key, GetBkMode(dc));
    Put(*key, GetBkColor(dc));
    Put(*key, GetTextColor(dc));
    *bppOut = ds.dsBm.bmBitsPixel;
    *sectionOut = section;
    *bottomOut = bottom;
    *dsOut = ds;
    return true;
}

// A scratch picture of the target's kind with the state of dc the painting takes over: a
// section of the same format and row order (a text renderer that writes into sections writes
// into this one as it would into the target), else a picture compatible with the target.
struct Scratch {
    HDC dc = 0;
    HBITMAP bmp = 0;
    HGDIOBJ oldBmp = 0, oldPen = 0, oldBrush = 0, oldFont = 0;
    BYTE* bits = 0;
    int w, h, bpp;
    bool bottomUp;
    bool adopted = false;
    Scratch(HDC like, int width, int height, bool section, int bitsPerPixel, bool bottom)
        : w(width), h(height), bpp(bitsPerPixel), bottomUp(bottom)
    {
        dc = CreateCompatibleDC(like);
        if (!dc)
            return;
        if (section) {
            BITMAPINFO bi;
            memset(&bi, 0, sizeof bi);
            bi.bmiHeader.biSize = sizeof bi.bmiHeader;
            bi.bmiHeader.biWidth = w;
            bi.bmiHeader.biHeight = bottom ? h : -h;
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = (WORD)bpp;
            bi.bmiHeader.biCompression = BI_RGB;
            void* p = 0;
            bmp = CreateDIBSection(like, &bi, DIB_RGB_COLORS, &p, 0, 0);
            bits = (BYTE*)p;
        } else {
            bmp = CreateCompatibleBitmap(like, w, h);
        }
        if (!bmp)
            return;
        oldBmp = SelectObject(dc, bmp);
    }
    // Takes over the state of like the painting may use.
    void Adopt(HDC like)
    {
        HGDIOBJ p = SelectObject(dc, GetCurrentObject(like, OBJ_PEN));
        HGDIOBJ b = SelectObject(dc, GetCurrentObject(like, OBJ_BRUSH));
        HGDIOBJ f = SelectObject(dc, GetCurrentObject(like, OBJ_FONT));
        if (!adopted) {
            oldPen = p;
            oldBrush = b;
            oldFont = f;
            adopted = true;
        }
        SetTextAlign(dc, GetTextAlign(like));
        SetROP2(dc, GetROP2(like));
        SetPolyFillMode(dc, GetPolyFillMode(like));
        SetBkMode(dc, GetBkMode(like));
        SetBkColor(dc, GetBkColor(like));
        SetTextColor(dc, GetTextColor(like));
    }
    ~Scratch()
    {
        if (bmp) {
            if (adopted) {
                SelectObject(dc, oldFont);
                SelectObject(dc, oldBrush);
                SelectObject(dc, oldPen);
            }
            SelectObject(dc, oldBmp);
            DeleteObject(bmp);
        }
        if (dc)
            DeleteDC(dc);
    }
    bool Ok() const { return bmp != 0; }
    // The first byte of the picture's row y in a section's memory.
    BYTE* Row(int y) const
    {
        size_t stride = ((size_t)w * (bpp / 8) + 3) & ~(size_t)3;
        return bits + stride * (size_t)(bottomUp ? h - 1 - y : y);
    }
    // px: top row first, 0x00RRGGBB.
    void Fill(const std::vector<DWORD>& px)
    {
        if (bits) {
            GdiFlush();
            for (int y = 0; y < h; ++y) {
                BYTE* p = Row(y);
                const DWORD* c = &px[(size_t)y * w];
                if (bpp == 32) {
                    memcpy(p, c, (size_t)w * 4);
                } else {
                    for (int x = 0; x < w; ++x, p += 3) {
                        p[0] = (BYTE)c[x];
                        p[1] = (BYTE)(c[x] >> 8);
                        p[2] = (BYTE)(c[x] >> 16);
                    }
                }
            }
            return;
        }
        BITMAPINFO bi = TopDownDibInfo(w, h);
        SelectObject(dc, oldBmp);
        SetDIBits(dc, bmp, 0, (UINT)h, px.data(), &bi, DIB_RGB_COLORS);
        SelectObject(dc, bmp);
    }
    bool Read(std::vector<DWORD>* px)
    {
        px->resize((size_t)w * h);
        GdiFlush();
        if (bits) {
            for (int y = 0; y < h; ++y) {
                const BYTE* p = Row(y);
                DWORD* c = &(*px)[(size_t)y * w];
                if (bpp == 32) {
                    for (int x = 0; x < w; ++x, p += 4)
                        c[x] = (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16;
                } else {
                    for (int x = 0; x < w; ++x, p += 3)
                        c[x] = (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16;
                }
            }
            return true;
        }
        BITMAPINFO bi = TopDownDibInfo(w, h);
        // The bitmap is selected: GetDIBits wants it free.
        SelectObject(dc, oldBmp);
        int rows = GetDIBits(dc, bmp, 0, (UINT)h, px->data(), &bi, DIB_RGB_COLORS);
        SelectObject(dc, bmp);
        for (DWORD& p : *px)
            p &= 0xFFFFFF;
        return rows == h;
    }
};

}  // namespace

// The three scratch pictures of the last format, kept between keepings: making pictures is
// dearer than painting a flag.
struct FlagCache::Scratches {
    Scratch* pic[3] = {0, 0, 0};
    std::vector<DWORD> black, white, pattern, pb, pw, pp;  // of the pictures' size
    bool section = false;
    int bpp = 0;
    bool bottomUp = false;
    void Free()
    {
        for (Scratch*& p : pic) {
            delete p;
            p = 0;
        }
    }
    ~Scratches() { Free(); }
    // Pictures of the format of at least w x h; false when they cannot be made.
    bool Get(HDC like, const Target& t, int w, int h)
    {
        bool fit = pic[0] && section == t.section && bpp == t.bpp && bottomUp == t.bottomUp && pic[0]->w >= w &&
                   pic[0]->h >= h;
        if (!fit) {
            int nw = pic[0] && pic[0]->w > w ? pic[0]->w : (w + 63) / 64 * 64;
            int nh = pic[0] && pic[0]->h > h ? pic[0]->h : (h + 31) / 32 * 32;
            Free();
            for (Scratch*& p : pic) {
                p = new (std::nothrow) Scratch(like, nw, nh, t.section, t.bpp, t.bottomUp);
                if (!p || !p->Ok()) {
                    Free();
                    return false;
                }
            }
            section = t.section;
            bpp = t.bpp;
            bottomUp = t.bottomUp;
            black.assign((size_t)nw * nh, 0);
            white.assign((size_t)nw * nh, 0xFFFFFF);
            pattern.resize((size_t)nw * nh);
            for (int y = 0; y < nh; ++y)
                for (int x = 0; x < nw; ++x)
                    pattern[(size_t)y * nw + x] = Pattern(x, y);
        }
        for (Scratch* p : pic)
            p->Adopt(like);
        return true;
    }
};

bool FlagCache::BottomUp(HDC dc, HGDIOBJ bitmap, const DIBSECTION& ds)
{
    for (int i = 0; i < m_knownCount; ++i) {
        const KnownRows& k = m_known[i];
        if (k.bitmap == bitmap && k.bits == ds.dsBm.bmBits && k.width == ds.dsBm.bmWidth &&
            k.height == ds.dsBm.bmHeight && k.bpp == ds.dsBm.bmBitsPixel)
            return k.bottom;
    }
    KnownRows k = {bitmap, ds.dsBm.bmBits, ds.dsBm.bmWidth, ds.dsBm.bmHeight, ds.dsBm.bmBitsPixel,
                   FirstRowIsBottom(dc, ds)};
    m_known[m_knownNext] = k;
    m_knownNext = (m_knownNext + 1) % kKnownRows;
    if (m_knownCount < kKnownRows)
        ++m_knownCount;
    return k.bottom;
}

FlagCache::FlagCache(size_t maxBytes, int keepFrom, double makeBudgetMs)
    : m_knownCount(0), m_knownNext(0), m_bytes(0), m_maxBytes(maxBytes), m_copied(0), m_keepFrom(keepFrom < 1 ? 1 : keepFrom), m_clock(0),
      m_maskDC(0), m_colourDC(0), m_scratches(new (std::nothrow) Scratches), m_budgetStart(0), m_budgetSpent(0),
      m_budgetMs(makeBudgetMs)
{
}

FlagCache::~FlagCache()
{
    Clear();
    delete m_scratches;
    if (m_maskDC)
        DeleteDC(m_maskDC);
    if (m_colourDC)
        DeleteDC(m_colourDC);
}

void FlagCache::Free(Entry& e)
{
    if (e.colour)
        DeleteObject(e.colour);
    if (e.mask)
        DeleteObject(e.mask);
    e.colour = e.mask = 0;
    m_bytes -= e.bytes;
    e.bytes = 0;
}

void FlagCache::Clear()
{
    for (auto& kv : m_entries)
        Free(kv.second);
    m_entries.clear();
    m_seen.clear();
    m_bytes = 0;
    m_copied = 0;
}

size_t FlagCache::DirectCount() const
{
    size_t n = 0;
    for (const auto& kv : m_entries)
        n += kv.second.direct;
    return n;
}

// Keeping a look costs several paintings: at most the budget of it in any tenth of a second,
// so that a map full of new looks is not held up by keeping them all at once.
bool FlagCache::BudgetLeft()
{
    DWORD now = GetTickCount();
    if (now - m_budgetStart >= 100) {
        m_budgetStart = now;
        m_budgetSpent = 0;
    }
    return m_budgetSpent < m_budgetMs;
}

void FlagCache::Trim()
{
    while (m_bytes > m_maxBytes && !m_entries.empty()) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.used < oldest->second.used)
                oldest = it;
        Free(oldest->second);
        m_entries.erase(oldest);
    }
    // Looks painted directly cost nothing to keep but their key; bound their number too.
    if (m_entries.size() > 8192)
        Clear();
}

namespace {

// The box of the pixels the painting set, from its pictures on black (pb) and on white (pw).
// False when part of a pixel shows through: not a look of this kind. right < 0: nothing set.
bool SetBox(const std::vector<DWORD>& pb, const std::vector<DWORD>& pw, int w, int h, RECT* box)
{
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            size_t i = (size_t)y * w + x;
            DWORD m = pb[i] ^ pw[i];
            if (m != 0 && m != 0xFFFFFF)
                return false;
            if (m == 0xFFFFFF && pb[i] == 0)
                continue;  // untouched
            left = x < left ? x : left;
            right = x > right ? x : right;
            top = y < top ? y : top;
            bottom = y > bottom ? y : bottom;
        }
    SetRect(box, left, top, right, bottom);
    return true;
}

// The painting one pixel aside on the pattern p (pp) is what black and white told: the set
// pixels over the pattern showing through.
bool PatternAgrees(const std::vector<DWORD>& p, const std::vector<DWORD>& pb, const std::vector<DWORD>& pw,
                   const std::vector<DWORD>& pp, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sx = x - 1, sy = y - 1;
            DWORD want = p[(size_t)y * w + x];
            if (sx >= 0 && sy >= 0) {
                size_t i = (size_t)sy * w + sx;
                want = pb[i] ^ (want & (pb[i] ^ pw[i]));
            }
            if (pp[(size_t)y * w + x] != want)
                return false;
        }
    return true;
}

}  // namespace

// The set pixels of the box as runs along the rows, in the target's own format when it is a
// section.
void FlagCache::KeepRuns(const std::vector<DWORD>& pb, const std::vector<DWORD>& pw, int w, const RECT& box,
                         const Target& t, Entry* e)
{
    int cw = box.right - box.left + 1, ch = box.bottom - box.top + 1;
    e->pixelBytes = t.section ? t.bpp / 8 : 4;
    for (int y = 0; y < ch; ++y) {
        const DWORD* rb = &pb[(size_t)(y + box.top) * w + box.left];
        const DWORD* rw = &pw[(size_t)(y + box.top) * w + box.left];
        for (int x = 0; x < cw;) {
            if (rb[x] != rw[x]) {
                ++x;
                continue;
            }
            Run r = {y, x, 0, e->pixels.size() / e->pixelBytes};
            while (x < cw && rb[x] == rw[x]) {
                DWORD c = rb[x];
                BYTE px[4] = {(BYTE)c, (BYTE)(c >> 8), (BYTE)(c >> 16), 0};
                e->pixels.insert(e->pixels.end(), px, px + e->pixelBytes);
                ++x;
                ++r.n;
            }
            e->runs.push_back(r);
        }
    }
    e->pixels.shrink_to_fit();
    e->runs.shrink_to_fit();
    e->w = cw;
    e->h = ch;
}

// Paints the look on black, on white and, one pixel aside, on a pattern: the first two give per
// bit what is set and what shows through; the third proves that this is all there is to it.
bool FlagCache::Make(HDC dc, const Target& t, PaintFn paint, void* context, Entry* e)
{
    e->direct = true;
    if (!m_scratches || !m_scratches->Get(dc, t, 1, 1))
        return false;
    RECT rel = paint(m_scratches->pic[0]->dc, 0, 0, false, context);
    e->rect = rel;
    int need_w = rel.right - rel.left + 2 * kMargin, need_h = rel.bottom - rel.top + 2 * kMargin;
    if (need_w <= 2 * kMargin || need_h <= 2 * kMargin || need_w > 4096 || need_h > 4096)
        return true;
    if (!m_scratches->Get(dc, t, need_w, need_h))
        return true;
    Scratch &black = *m_scratches->pic[0], &white = *m_scratches->pic[1], &probe = *m_scratches->pic[2];
    int w = black.w, h = black.h;
    int ax = kMargin - rel.left, ay = kMargin - rel.top;
    const std::vector<DWORD>& p = m_scratches->pattern;
    std::vector<DWORD>&pb = m_scratches->pb, &pw = m_scratches->pw, &pp = m_scratches->pp;
    black.Fill(m_scratches->black);
    white.Fill(m_scratches->white);
    probe.Fill(p);
    paint(black.dc, ax, ay, true, context);
    paint(white.dc, ax, ay, true, context);
    paint(probe.dc, ax + 1, ay + 1, true, context);
    if (!black.Read(&pb) || !white.Read(&pw) || !probe.Read(&pp))
        return true;
    RECT box;
    if (!SetBox(pb, pw, w, h, &box))
        return true;
    if (box.right < 0) {
        e->direct = false;  // nothing is painted
        return true;
    }
    if (box.left == 0 || box.top == 0 || box.right >= w - 2 || box.bottom >= h - 2)
        return true;  // painted beyond the room given
    if (!PatternAgrees(p, pb, pw, pp, w, h))
        return true;
    KeepRuns(pb, pw, w, box, t, e);
    e->ox = box.left - ax;
    e->oy = box.top - ay;
    e->bytes = e->pixels.size() + e->runs.size() * sizeof(Run) + 64;
    e->direct = false;
    return true;
}

void FlagCache::Copy(const Entry& e, const Target& t, int x, int y)
{
    int x0 = x + e.ox, y0 = y + e.oy;
    for (const Run& r : e.runs) {
        int row = y0 + r.y;
        if ((unsigned)row >= (unsigned)t.height)
            continue;
        int from = x0 + r.x, to = from + r.n;  // [from, to) on the picture
        int skip = from < 0 ? -from : 0;
        if (to > t.width)
            to = t.width;
        from += skip;
        if (from >= to)
            continue;
        const BYTE* c = &e.pixels[(r.from + skip) * e.pixelBytes];
        BYTE* p = t.rows + (ptrdiff_t)row * t.step + (ptrdiff_t)from * t.bytes;
        memcpy(p, c, (size_t)(to - from) * t.bytes);
    }
}

// The kept picture as two blits (made into pictures of the target's kind when first needed).
bool FlagCache::Blit(HDC dc, Entry& e, int x, int y)
{
    if (!e.colour) {
        std::vector<DWORD> colour((size_t)e.w * e.h, 0), mask((size_t)e.w * e.h, 0xFFFFFF);
        for (const Run& r : e.runs)
            for (int i = 0; i < r.n; ++i) {
                const BYTE* c = &e.pixels[(r.from + i) * e.pixelBytes];
                colour[(size_t)r.y * e.w + r.x + i] = (DWORD)c[0] | (DWORD)c[1] << 8 | (DWORD)c[2] << 16;
                mask[(size_t)r.y * e.w + r.x + i] = 0;
            }
        e.colour = CreateCompatibleBitmap(dc, e.w, e.h);
        e.mask = CreateCompatibleBitmap(dc, e.w, e.h);
        if (!e.colour || !e.mask) {
            if (e.colour)
                DeleteObject(e.colour);
            if (e.mask)
                DeleteObject(e.mask);
            e.colour = e.mask = 0;
            return false;
        }
        BITMAPINFO bi = TopDownDibInfo(e.w, e.h);
        SetDIBits(dc, e.colour, 0, (UINT)e.h, colour.data(), &bi, DIB_RGB_COLORS);
        SetDIBits(dc, e.mask, 0, (UINT)e.h, mask.data(), &bi, DIB_RGB_COLORS);
        size_t more = (size_t)e.w * e.h * 8;
        e.bytes += more;
        m_bytes += more;
    }
    if (!m_maskDC)
        m_maskDC = CreateCompatibleDC(dc);
    if (!m_colourDC)
        m_colourDC = CreateCompatibleDC(dc);
    if (!m_maskDC || !m_colourDC)
        return false;
    HGDIOBJ oldMask = SelectObject(m_maskDC, e.mask);
    HGDIOBJ oldColour = SelectObject(m_colourDC, e.colour);
    BitBlt(dc, x + e.ox, y + e.oy, e.w, e.h, m_maskDC, 0, 0, SRCAND);
    BitBlt(dc, x + e.ox, y + e.oy, e.w, e.h, m_colourDC, 0, 0, SRCINVERT);
    SelectObject(m_colourDC, oldColour);
    SelectObject(m_maskDC, oldMask);
    return true;
}

// The entry of a look first met often enough to be kept, made now; null when it is painted
// as it is (not kept yet, out of budget, or it could not be made).
FlagCache::Entry* FlagCache::Keep(HDC dc, const std::string& key, const Target& t, PaintFn paint, void* context)
{
    int& seen = m_seen[key];
    if (++seen < m_keepFrom || !BudgetLeft()) {
        if (m_seen.size() > 4096) {
            int n = seen;
            m_seen.clear();
            m_seen[key] = n;
        }
        return 0;
    }
    m_seen.erase(key);
    LARGE_INTEGER t0, t1, f;
    QueryPerformanceCounter(&t0);
    Entry e;
    e.colour = e.mask = 0;
    e.bytes = 0;
    e.pixelBytes = 4;
    e.used = 0;
    e.ox = e.oy = e.w = e.h = 0;
    memset(&e.rect, 0, sizeof e.rect);
    bool made = Make(dc, t, paint, context, &e);
    QueryPerformanceCounter(&t1);
    QueryPerformanceFrequency(&f);
    m_budgetSpent += (double)(t1.QuadPart - t0.QuadPart) * 1000.0 / (double)f.QuadPart;
    if (!made)
        return 0;
    m_bytes += e.bytes;
    e.used = ++m_clock;
    m_entries.emplace(key, std::move(e));
    Trim();
    auto it = m_entries.find(key);
    return it == m_entries.end() ? 0 : &it->second;
}

// The section's bits as the target of a copy.
void FlagCache::AimAtSection(const DIBSECTION& ds, Target* t)
{
    GdiFlush();
    ptrdiff_t stride = ds.dsBm.bmWidthBytes;
    t->bytes = t->bpp / 8;
    t->width = ds.dsBm.bmWidth;
    t->height = ds.dsBm.bmHeight;
    if (t->bottomUp) {
        t->rows = (BYTE*)ds.dsBm.bmBits + (ptrdiff_t)(t->height - 1) * stride;
        t->step = -stride;
    } else {
        t->rows = (BYTE*)ds.dsBm.bmBits;
        t->step = stride;
    }
}

RECT FlagCache::Draw(HDC dc, int x, int y, const std::string& look, PaintFn paint, void* context)
{
    std::string key = look;
    Target t;
    DIBSECTION ds;
    auto rowOrder = [this, dc](HGDIOBJ bitmap, const DIBSECTION& d) { return BottomUp(dc, bitmap, d); };
    if (!dc || !DcState(dc, &key, &t.bpp, &t.section, &t.bottomUp, &ds, rowOrder))
        return paint(dc, x, y, true, context);
    auto it = m_entries.find(key);
    Entry* kept = it != m_entries.end() ? &it->second : Keep(dc, key, t, paint, context);
    if (!kept)
        return paint(dc, x, y, true, context);
    Entry& e = *kept;
    e.used = ++m_clock;
    if (e.direct)
        return paint(dc, x, y, true, context);
    RECT r = e.rect;
    OffsetRect(&r, x, y);
    if (e.runs.empty())
        return r;
    if (t.section) {
        AimAtSection(ds, &t);
        Copy(e, t, x, y);
        ++m_copied;
        return r;
    }
    if (!Blit(dc, e, x, y))
        return paint(dc, x, y, true, context);
    Trim();  // the blits' pictures may have taken it over the limit
    return r;
}
