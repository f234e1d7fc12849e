// Kept pictures of flags: a flag is painted once per look and then put on the map from the kept
// picture, which is what lets a map of hundreds of flags be drawn again at every tick. A kept
// picture is exact: it holds, per pixel, whether the painting sets it and to what, so putting
// it gives the very pixels the painting would. A look whose painting is not of that kind
// (blending with what lies below, or depending on where it stands) is found out when first
// kept and is painted directly from then on.
//
// On a 24- or 32-bit section (the map window's picture is one) the kept pixels are copied
// straight into the section's bits, a run of set pixels a row; on any other picture the kept
// picture goes on by two blits.
#pragma once

#include <windows.h>

#include <string>
#include <unordered_map>
#include <vector>

class FlagCache {
public:
    // Paints the flag for the anchor (x, y) on dc and answers its rectangle; with draw false it
    // only answers the rectangle (dc may then be used for measuring).
    typedef RECT (*PaintFn)(HDC dc, int x, int y, bool draw, void* context);

    // keepFrom: a look is kept from its keepFrom-th painting on; before that it is painted.
    // makeBudgetMs: how much time keeping looks may take in any tenth of a second.
    explicit FlagCache(size_t maxBytes = 64u << 20, int keepFrom = 4, double makeBudgetMs = 40.0);
    ~FlagCache();
    FlagCache(const FlagCache&) = delete;
    FlagCache& operator=(const FlagCache&) = delete;

    // look: everything of the flag's own that decides its pixels (its text, colours, icon);
    // the state of dc that does (pen, brush, font, modes, the kind of picture) is added here.
    RECT Draw(HDC dc, int x, int y, const std::string& look, PaintFn paint, void* context);
    void Clear();
    size_t Count() const { return m_entries.size(); }
    size_t Bytes() const { return m_bytes; }
    // How many looks were painted directly (not kept) since the last Clear.
    size_t DirectCount() const;
    // How many kept flags went straight into a section's bits since the last Clear.
    size_t CopiedCount() const { return m_copied; }

private:
    struct Run {
        int y, x, n;   // relative to the picture's top left
        size_t from;   // the run's first pixel in the pixels
    };
    struct Entry {
        RECT rect;     // relative to the anchor
        int ox, oy;    // the picture's top left, relative to the anchor
        int w, h;
        // The set pixels run after run: blue, green, red (and a zero byte when pixelBytes is 4),
        // as a section of the target's format holds them.
        std::vector<BYTE> pixels;
        int pixelBytes;
        std::vector<Run> runs;
        HBITMAP colour;  // for blits: the bits the painting sets (made when first needed)
        HBITMAP mask;    // white where the pixel below shows through, black where it is set
        bool direct;
        size_t bytes;
        unsigned long long used;
    };
    struct Target;
    struct Scratches;
    // The row order found of the last pictures drawn on, known by their bitmap and the address
    // of its bits: asking GDI for it cost more than putting a kept flag. A picture made anew
    // has another bitmap or bits and is asked again.
    struct KnownRows {
        HGDIOBJ bitmap;
        void* bits;
        LONG width, height;
        WORD bpp;
        bool bottom;
    };
    static const int kKnownRows = 8;
    KnownRows m_known[kKnownRows];
    int m_knownCount, m_knownNext;
    bool BottomUp(HDC dc, HGDIOBJ bitmap, const DIBSECTION& ds);
    bool BudgetLeft();
    bool Make(HDC dc, const Target& t, PaintFn paint, void* context, Entry* out);
    static void KeepRuns(const std::vector<DWORD>& pb, const std::vector<DWORD>& pw, int w, const RECT& box,
                         const Target& t, Entry* e);
    Entry* Keep(HDC dc, const std::string& key, const Target& t, PaintFn paint, void* context);
    static void AimAtSection(const DIBSECTION& ds, Target* t);
    void Copy(const Entry& e, const Target& t, int x, int y);
    bool Blit(HDC dc, Entry& e, int x, int y);
    void Free(Entry& e);
    void Trim();

    std::unordered_map<std::string, Entry> m_entries;
    // How often each look not kept yet was painted: a look is kept only once it has lasted a
    // few paintings, so that looks which change at every update (the time, the speed) cost no
    // more than painting them.
    std::unordered_map<std::string, int> m_seen;
    size_t m_bytes, m_maxBytes, m_copied;
    int m_keepFrom;
    unsigned long long m_clock;
    HDC m_maskDC, m_colourDC;
    Scratches* m_scratches;
    DWORD m_budgetStart;
    double m_budgetSpent, m_budgetMs;
};
