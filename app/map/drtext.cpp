/*
 * Labels are placed in two ways that share the current font record Cur. DrawAlongLine clips a run
 * of points to the view and hands its pieces to DrawOtrezokSize until one has room for the text.
 * AddToSteck only records a label with an index into the font table, and DrawSteck later measures,
 * drops overlaps and writes. A font therefore goes through AddFont before its labels are stacked,
 * and again once DrawSteck or Clear has emptied the table. DrawSteck can leave Cur changed, so set
 * the font anew before further line labels.
 */
#include "drtext.h"

#include <cmath>
#include <cstring>

#include "DebugLog.h"
#include "mapalloc.h"

namespace {
MapTextRenderer s_Renderer;
bool s_RendererBound = false;

// Compares the record byte by byte, so colours count, and so do the bytes after the terminator of
// lfFaceName: the same face name with different trailing bytes is a different font.
bool SameFont(const _MFont& a, const _MFont& b) { return memcmp(&a, &b, sizeof(_MFont)) == 0; }

float AngleDeg(MatFunL& ml, POINT a, POINT b) {
    float ux = 1, uy = 0;
    ml.Direction(a.x, a.y, b.x, b.y, &ux, &uy);
    return ml.AngleOf(ux, uy) * 57.29578f;
}

// A point on an edge is not inside, so DrawAlongLine sends a line end lying exactly on the border
// through its clipping walk.
bool StrictlyInside(POINT p, const RECT* r) {
    return p.x > r->left && p.x < r->right && p.y > r->top && p.y < r->bottom;
}
}  // namespace

void BindMapTextRenderer(const MapTextRenderer* renderer) {
    if (renderer && renderer->SetFont && renderer->TextDraw) {
        // The table is copied, so the caller's own may go away after the call; the functions it
        // points to must stay valid while bound.
        s_Renderer = *renderer;
        s_RendererBound = true;
    } else {
        s_RendererBound = false;
        memset(&s_Renderer, 0, sizeof(s_Renderer));
    }
}

const MapTextRenderer* BoundMapTextRenderer() { return s_RendererBound ? &s_Renderer : nullptr; }

DrText::DrText()
    : OrMin(90), OrMax(270), OrMode(0), DrTxt(nullptr), TextOffset(0), KolVert(0), KolText(0),
      KolFont(1), hFont(nullptr), FontEsc(0), LastWritten(0), LastDropped(0), LastKolText(0) {
    memset(&Cur, 0, sizeof(Cur));
    Cur.lf.lfHeight = 19;
    Cur.lf.lfWidth = 15;
    Cur.lf.lfWeight = 600;
    Cur.lf.lfCharSet = 204;
    Cur.lf.lfOutPrecision = 1;
    Cur.lf.lfClipPrecision = 0;
    Cur.lf.lfQuality = 5;
    Cur.lf.lfPitchAndFamily = 0x30;
    strcpy(Cur.lf.lfFaceName, "Courier New");
    TextOffset = Cur.lf.lfHeight * 0.5f + 1;
    // Gives every slot a usable record, because DrawSteck reads Fonts[0] even when the font table
    // is empty.
    for (int i = 0; i < kMaxFont; ++i) Fonts[i] = Cur;
    memset(Vert, 0, sizeof(Vert));
    hMeasure = nullptr;
    memset(&MeasureRec, 0, sizeof(MeasureRec));
    MeasureDc = nullptr;
    memset(Turned, 0, sizeof(Turned));
    NextTurnedSet = 0;
    KolHeld = 0;
    DrTxt = MAP_NEW_ARRAY(StecText, kMaxText, "DrTxt");
    MakeGdiFont(0);
}

DrText::~DrText() {
    MAP_DELETE_ARRAY(DrTxt);
    // The DCs go first: a font is deleted once no DC has it selected.
    if (MeasureDc) DbgDeleteDC(MeasureDc, DBGPOS);
    if (hMeasure) DbgDeleteObject(hMeasure, DBGPOS);
    for (TurnedSet& set : Turned) FreeTurned(set);
    if (hFont) DbgDeleteObject(hFont, DBGPOS);
}

void DrText::FreeTurned(TurnedSet& set) {
    for (int d = 0; d < 360; ++d) {
        if (set.hold[d]) {
            // The DC goes before the font it has selected. KolHeld counts such DCs over all sets,
            // so each one freed here makes room for another under kHeldFonts.
            DbgDeleteDC(set.hold[d], DBGPOS);
            set.hold[d] = nullptr;
            --KolHeld;
        }
        if (set.font[d]) {
            DbgDeleteObject(set.font[d], DBGPOS);
            set.font[d] = nullptr;
        }
    }
    set.used = false;
}

HFONT DrText::TurnedFont(HDC dc, int deg) {
    TurnedSet* set = nullptr;
    for (TurnedSet& t : Turned)
        if (t.used && SameButAngle(t.rec, Cur.lf)) {
            set = &t;
            break;
        }
    if (!set) {
        // Sets are replaced in turn, not by last use. The fonts of the replaced set are deleted
        // here, so a handle returned earlier must not still be selected in a drawing DC;
        // DrawOtrezokSize deselects it after each label.
        set = &Turned[NextTurnedSet];
        NextTurnedSet = (NextTurnedSet + 1) % kTurnedSets;
        FreeTurned(*set);
        set->rec = Cur.lf;
        set->used = true;
    }
    if (!set->font[deg]) {
        LOGFONTA lf = Cur.lf;
        lf.lfEscapement = lf.lfOrientation = deg * 10;
        set->font[deg] = DbgCreateFontIndirect(&lf, DBGPOS);
        // Once kHeldFonts DCs exist, or when no DC can be made, the font is still returned, just
        // without a DC holding it.
        if (set->font[deg] && KolHeld < kHeldFonts) {
            HDC hold = DbgCreateCompatibleDC(dc, DBGPOS);
            if (hold) {
                SelectObject(hold, set->font[deg]);
                set->hold[deg] = hold;
                ++KolHeld;
            }
        }
    }
    return set->font[deg];
}

bool DrText::MeasuresLike(HDC dc) const {
    // Extents come in logical units, so another mapping mode, graphics mode or resolution would
    // give numbers that do not fit dc. The short circuit keeps a null MeasureDc away from
    // GetDeviceCaps.
    return MeasureDc && GetMapMode(dc) == MM_TEXT && GetGraphicsMode(dc) == GM_COMPATIBLE &&
           GetDeviceCaps(dc, TECHNOLOGY) == DT_RASDISPLAY &&
           GetDeviceCaps(dc, LOGPIXELSX) == GetDeviceCaps(MeasureDc, LOGPIXELSX) &&
           GetDeviceCaps(dc, LOGPIXELSY) == GetDeviceCaps(MeasureDc, LOGPIXELSY);
}

bool DrText::SameButAngle(const LOGFONTA& a, const LOGFONTA& b) {
    // Skips lfEscapement and lfOrientation, which lie between the two compared blocks: first
    // lfHeight and lfWidth, 8 bytes, then the 44 bytes from lfWeight to the end of the 60-byte
    // record.
    return memcmp(&a.lfHeight, &b.lfHeight, sizeof(LONG) * 2) == 0 &&
           memcmp(&a.lfWeight, &b.lfWeight, sizeof(LOGFONTA) - 4 * sizeof(LONG)) == 0;
}

int DrText::MeasureWidth(HDC dc, const char* text, int n) {
    if (!dc || !text || n <= 0) return 0;
    // The extent does not depend on the angle: one unturned font of the record measures all.
    if (!MeasureDc) MeasureDc = DbgCreateCompatibleDC(dc, DBGPOS);
    if (!hMeasure || !SameButAngle(Cur.lf, MeasureRec)) {
        // A stock font takes the place of hMeasure first, since a font should not be deleted while
        // a DC has it selected.
        if (MeasureDc) SelectObject(MeasureDc, GetStockObject(SYSTEM_FONT));
        if (hMeasure) DbgDeleteObject(hMeasure, DBGPOS);
        MeasureRec = Cur.lf;
        MeasureRec.lfEscapement = MeasureRec.lfOrientation = 0;
        hMeasure = DbgCreateFontIndirect(&MeasureRec, DBGPOS);
        if (MeasureDc && hMeasure) SelectObject(MeasureDc, hMeasure);
    }
    SIZE sz = {0, 0};
    if (hMeasure && MeasuresLike(dc)) {
        GetTextExtentPoint32A(MeasureDc, text, n, &sz);
        return sz.cx;
    }
    // A DC of another kind (a printer's) measures with its own resolution.
    HGDIOBJ old = hMeasure ? SelectObject(dc, hMeasure) : nullptr;
    GetTextExtentPoint32A(dc, text, n, &sz);
    if (old) SelectObject(dc, old);
    return sz.cx;
}

void DrText::MakeGdiFont(int escapement) {
    if (hFont) DbgDeleteObject(hFont, DBGPOS);
    // The angle is written into Cur itself, so afterwards FontIndex(Cur) finds only a table record
    // with the same escapement.
    Cur.lf.lfEscapement = escapement;
    Cur.lf.lfOrientation = escapement;
    hFont = DbgCreateFontIndirect(&Cur.lf, DBGPOS);
    FontEsc = escapement;
    FontRec = Cur.lf;
}

void DrText::SetOrient(uint8_t mode) {
    OrMode = mode;
    switch (mode) {
        case 1: OrMin = 0; OrMax = 180; break;
        case 2: OrMin = 270; OrMax = 90; break;
        case 3: OrMin = 180; OrMax = 360; break;
        // The bounds are degrees, and DrawAlongLine swaps the ends of a line whose direction lies
        // strictly between them. Here a line at 120 degrees is written from its far end, while one
        // at exactly 90 is not.
        default: OrMin = 90; OrMax = 270; break;
    }
}

int DrText::Escapement() const {
    switch (OrMode) {
        case 1: return 2700;
        case 2: return 1800;
        case 3: return 900;
        default: return 0;
    }
}

int DrText::FontIndex(const _MFont& f) const {
    for (int i = 0; i < KolFont; ++i)
        if (SameFont(Fonts[i], f)) return i;
    return -1;
}

void DrText::AddFont(_MFont font) {
    if (FontIndex(font) >= 0) return;
    Fonts[KolFont] = font;
    // The count stops at kMaxFont - 1, which keeps the write above inside the array. Further
    // records then land in the last slot, which FontIndex does not search.
    if (KolFont < kMaxFont - 1) ++KolFont;
}

// Only the record and its offset change; no GDI font is made and nothing enters the font table. A
// height of 19 gives an offset of 10.5.
void DrText::SetFont(_MFont font) {
    Cur = font;
    TextOffset = Cur.lf.lfHeight * 0.5f + 1;
}

void DrText::AddToSteck(const char* text, int x, int y, float angle) {
    if (!text || !DrTxt) return;
    size_t n = strlen(text);
    uint8_t len = (uint8_t)n;  // kept in 8 bits, as the record holds it
    if (n >= 80) len = 79;
    if (len >= 80) len = 79;
    StecText& t = DrTxt[KolText];
    memcpy(t.text, text, len);
    t.text[len] = 0;
    t.len = len;
    // x comes in as the middle of the label and is stored as its left edge, using the nominal
    // width: 10 characters of width 15 start 75 pixels to the left. With lfWidth 0 the label
    // starts at x itself.
    t.x = x - (int)(len * Cur.lf.lfWidth) / 2;
    t.y = y;
    t.angle = angle;
    int fi = FontIndex(Cur);
    // A font that was not added to the table falls back to record 0.
    t.font = fi < 0 ? 0 : fi;
    t.box = BoxOf(t, len * Cur.lf.lfWidth, Cur.lf.lfHeight);
    // When the stack is full the count stays put, so a further label overwrites the last slot,
    // which DrawSteck does not reach.
    if (KolText < kMaxText - 1) ++KolText;
}

RECT DrText::BoxOf(const StecText& t, int width, int height) {
    RECT r = {t.x, t.y, t.x + width, t.y + height};
    // The margin is added on all four sides: a 100 by 19 label at (0, 0) gets the box (-25, -25,
    // 125, 44). Both labels of a pair carry it, so they must stand 50 pixels apart.
    if (s_RendererBound) InflateRect(&r, 25, 25);
    return r;
}

void DrText::DrawSteck(HDC dc) {
    LastWritten = LastDropped = 0;
    LastKolText = KolText;
    if (!dc) {
        Clear();
        return;
    }
    int oldMode = SetBkMode(dc, TRANSPARENT);
    int esc = Escapement();
    COLORREF oldText = SetTextColor(dc, Cur.textColour);
    COLORREF oldBack = SetBkColor(dc, Cur.backColour);
    SetBkMode(dc, Cur.backMode);
    SetFont(Fonts[0]);
    MakeGdiFont(esc);
    HGDIOBJ oldFont = hFont ? SelectObject(dc, hFont) : nullptr;
    int inUse = 0;
    if (DrTxt && KolFont != 0 && KolText != 0) {
        SetBkMode(dc, Fonts[0].backMode);
        SetTextColor(dc, Fonts[0].textColour);
        SetBkColor(dc, Fonts[0].backColour);
        const MapTextRenderer* tr = BoundMapTextRenderer();
        if (tr) tr->SetFont(Fonts[0].lf.lfFaceName, 0, Fonts[0].lf.lfHeight, esc);
        for (int i = 0; i < KolText; ++i) {
            StecText& t = DrTxt[i];
            // The GDI font, the renderer's font and the colours change only when the record
            // differs from the one in use. The measuring below relies on the label's own font
            // being selected in dc.
            if (t.font != inUse && t.font >= 0 && t.font < KolFont) {
                inUse = t.font;
                SetFont(Fonts[inUse]);
                MakeGdiFont(esc);
                if (hFont) SelectObject(dc, hFont);
                if (tr) tr->SetFont(Cur.lf.lfFaceName, 0, Cur.lf.lfHeight, esc);
                SetBkMode(dc, Cur.backMode);
                SetTextColor(dc, Cur.textColour);
                SetBkColor(dc, Cur.backColour);
            }
            if (t.len == 0) continue;
            // The extent the text really takes in its font: a style may give no nominal width
            // (0, the face's own), and the nominal one is only a guess of the face's.
            SIZE sz = {0, 0};
            // If measuring fails, the nominal box from AddToSteck stays in force.
            if (GetTextExtentPoint32A(dc, t.text, t.len, &sz) && sz.cx > 0 && sz.cy > 0)
                t.box = BoxOf(t, sz.cx, sz.cy);
            RECT r = t.box;
            bool overlap = false;
            for (int j = 0; j < i && !overlap; ++j) {
                // Empty labels and those already dropped take no space, so a dropped label does
                // not block a later one.
                if (DrTxt[j].len == 0) continue;
                const RECT& o = DrTxt[j].box;
                // A real intersection: the corner test alone lets two labels at one place, or
                // two that cross, both be written.
                RECT x;
                overlap = IntersectRect(&x, &r, &o) != 0;
            }
            if (overlap) {
                // Length 0 marks the label as dropped for the comparisons that follow.
                t.len = 0;
                ++LastDropped;
                continue;
            }
            bool drawn = false;
            // The renderer takes the baseline and GDI the top of the text, hence the added height
            // here and not in the call below.
            if (tr) drawn = tr->TextDraw(dc, t.x, t.y + Cur.lf.lfHeight, t.text, t.len);
            if (!drawn) ExtTextOutA(dc, t.x, t.y, 0, nullptr, t.text, t.len, nullptr);
            ++LastWritten;
        }
    }
    // Must follow the loop, which runs on KolText; LastKolText was saved at the start for the same
    // reason.
    Clear();
    if (oldFont) SelectObject(dc, oldFont);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
}

int DrText::DrawOtrezokSize(HDC dc, POINT a, POINT b, const char* text, int n, float* remaining,
                            int width) {
    if (remaining) *remaining = 0;
    if (!dc || !text || n <= 0) return 0;
    POINT s = a;
    // The negative length moves the start 20 pixels from a towards b, so a 100-pixel segment
    // leaves 80 for the text.
    Ml.ExtendSegment(b.x, b.y, a.x, a.y, -20.0f, &s);
    float L = (float)Ml.IntDistance(s.x, s.y, b.x, b.y);
    int w = width >= 0 ? width : MeasureWidth(dc, text, n);
    // Fonts are made only for a text that fits: making them is what a map full of line labels
    // would otherwise spend its time on.
    if (!(L > (float)w)) return 0;
    if (remaining) *remaining = w ? L - (float)w : 0;
    // In tenths of a degree. The whole degree taken from it below is brought into 0..359, the
    // index range of a turned set: -450 becomes -45 and then 315.
    int esc = (int)(AngleDeg(Ml, s, b) * 10.0f);
    const MapTextRenderer* tr = BoundMapTextRenderer();
    if (tr) tr->SetFont(Cur.lf.lfFaceName, Cur.lf.lfWidth, Cur.lf.lfHeight, esc);
    // Turned fonts are kept by whole degree for the current record (a tenth of a degree more or
    // less is not seen on a label).
    int deg = ((esc / 10) % 360 + 360) % 360;
    HFONT turned = TurnedFont(dc, deg);
    HGDIOBJ oldFont = turned ? SelectObject(dc, turned) : nullptr;
    int ox = s.x, oy = s.y;
    Ml.PerpendicularPoint(s.x, s.y, b.x, b.y, s.x, s.y, TextOffset, tr ? 0 : 1, &ox, &oy);
    bool drawn = tr && tr->TextDraw(dc, ox, oy, text, n);
    if (!drawn) {
        // The renderer refused this DC, so the start is worked out again for GDI, which places
        // text by its top and not its baseline.
        if (tr) Ml.PerpendicularPoint(s.x, s.y, b.x, b.y, s.x, s.y, TextOffset, 1, &ox, &oy);
        int mode = SetBkMode(dc, TRANSPARENT);
        ExtTextOutA(dc, ox, oy, 0, nullptr, text, n, nullptr);
        SetBkMode(dc, mode);
    }
    // The turned font belongs to its set and may be deleted when that set is replaced, so it must
    // not stay selected.
    if (oldFont) SelectObject(dc, oldFont);
    return n;
}

bool DrText::FindVert(POINT p, int upTo) const {
    if (upTo > KolVert) upTo = KolVert;
    for (int i = 0; i < upTo; ++i)
        if (Vert[i].x == p.x && Vert[i].y == p.y) return true;
    return false;
}

void DrText::AddVert(POINT p) {
    Vert[KolVert] = p;
    if (KolVert < kMaxVert - 1) ++KolVert;
}

// Draws at most one label per call. P must hold at least one point, since P[0] is read before the
// count is tested.
int DrText::DrawAlongLine(HDC dc, POINT* P, int n, const RECT* rect, const char* text) {
    if (!dc || !P || !rect || !text || !*text) return 0;
    int len = (int)strlen(text);
    // No segment of a run is longer than the diagonal of its box: a run too small for the text
    // is passed over before any point is moved or any text measured.
    int bx0 = P[0].x, bx1 = P[0].x, by0 = P[0].y, by1 = P[0].y;
    for (int i = 1; i < n; ++i) {
        if (P[i].x < bx0) bx0 = P[i].x;
        if (P[i].x > bx1) bx1 = P[i].x;
        if (P[i].y < by0) by0 = P[i].y;
        if (P[i].y > by1) by1 = P[i].y;
    }
    float diag = sqrtf((float)(bx1 - bx0) * (bx1 - bx0) + (float)(by1 - by0) * (by1 - by0));
    if (diag <= 20.0f + (float)len) return 0;  // every character is at least a pixel wide
    int width = MeasureWidth(dc, text, len);
    // The same limit as in DrawOtrezokSize, 20 pixels of lead plus the text, applied to the
    // longest segment the box could hold.
    if (diag <= 20.0f + (float)width) return 0;
    // Works in the caller's array and lowers only the local n, so the caller's count no longer
    // matches the points.
    Ml.RemoveStraightPoints(P, &n);
    if (n < 2) return 0;
    SetBkMode(dc, Cur.backMode);
    SetTextColor(dc, Cur.textColour);
    SetBkColor(dc, Cur.backColour);
    float rest = 0;
    if (n == 2) {
        POINT a = P[0], b = P[1];
        bool ain = PtInRect(rect, a) != 0, bin = PtInRect(rect, b) != 0;
        if (!ain || !bin) {
            POINT c1 = a, c2 = b;
            int k = Ml.ClipSegmentToRect(a, b, rect->left, rect->top, rect->right, rect->bottom,
                                         &c1, &c2);
            if (k == 2) {
                a = c1;
                b = c2;
            } else if (k == 1) {
                // The crossing takes the place of the end that lies outside.
                if (!ain) a = c1; else b = c1;
            } else {
                return 0;
            }
        }
        P[0] = a;
        P[1] = b;
        float ang = AngleDeg(Ml, a, b);
        if (ang > OrMin && ang < OrMax) return DrawOtrezokSize(dc, b, a, text, len, &rest, width);
        return DrawOtrezokSize(dc, a, b, text, len, &rest, width);
    }
    POINT S = P[0], E = P[n - 1];
    int m = 1, k = n - 2;
    int h = Cur.lf.lfHeight;
    bool kLeqM = false, kGeqM = false;
    if (StrictlyInside(S, rect)) {
        // An end inside the view is pulled in along its segment by the label height.
        Ml.ExtendSegment(P[1].x, P[1].y, S.x, S.y, (float)-h, &S);
    } else {
        // Walks inwards from an outside end until a segment meets the view, and S becomes the
        // crossing. m is then the first inner vertex after S; the loop for E finds k, the last one
        // before E, in the same way.
        while (m <= k) {
            POINT c1, c2;
            if (Ml.ClipSegmentToRect(S, P[m], rect->left, rect->top, rect->right, rect->bottom,
                                     &c1, &c2)) {
                S = c1;
                break;
            }
            S = P[m];
            ++m;
        }
    }
    if (StrictlyInside(E, rect)) {
        Ml.ExtendSegment(P[n - 2].x, P[n - 2].y, E.x, E.y, (float)-h, &E);
    } else {
        while (k >= m) {
            POINT c1, c2;
            if (Ml.ClipSegmentToRect(E, P[k], rect->left, rect->top, rect->right, rect->bottom,
                                     &c1, &c2)) {
                E = c1;
                break;
            }
            E = P[k];
            --k;
        }
    }
    kLeqM = k <= m;
    kGeqM = k >= m;
    SetBkMode(dc, Cur.backMode);
    SetTextColor(dc, Cur.textColour);
    SetBkColor(dc, Cur.backColour);
    // The segments to try, in reading order, as (from, to, inner vertex or -1).
    struct Try { POINT a, b; int inner; };
    Try tries[64];
    int nt = 0;
    float ang = AngleDeg(Ml, S, E);
    // The direction is judged once, from S to E, so all pieces are tried in the same reading order
    // even where the line bends back. With two inner vertices the order is S-P[1], P[1]-P[2],
    // P[2]-E, or the reverse.
    bool backwards = ang > OrMin && ang < OrMax;
    if (backwards) {
        if (k >= 1 && k <= n - 2) tries[nt++] = {E, P[k], k};
        // Stopping at 63 leaves a place in tries for the closing piece; on a longer run the middle
        // segments beyond that are not tried.
        for (int j = k; j > m && nt < 63; --j) tries[nt++] = {P[j], P[j - 1], j};
        if (kLeqM && nt < 64 && m <= n - 2) tries[nt++] = {P[m], S, m};
    } else {
        if (m <= n - 2) tries[nt++] = {S, P[m], m};
        for (int j = m; j < k && nt < 63; ++j) tries[nt++] = {P[j], P[j + 1], j};
        if (kGeqM && nt < 64 && k >= 1) tries[nt++] = {P[k], E, k};
    }
    if (nt == 0) return DrawOtrezokSize(dc, S, E, text, len, &rest, width);
    for (int i = 0; i < nt; ++i) {
        POINT a = tries[i].a, b = tries[i].b;
        // Where a label of this drawing already tried a vertex (a street crossing), this one
        // keeps its height away from it.
        int before = KolVert;
        if (i > 0) AddVert(a);
        // For later pieces the search stops at the count taken before AddVert, so the entry just
        // made does not match itself.
        if (FindVert(a, i > 0 ? before : KolVert)) {
            POINT moved = a;
            Ml.ExtendSegment(b.x, b.y, a.x, a.y, (float)-h, &moved);
            a = moved;
        }
        if (FindVert(b, KolVert)) {
            POINT moved = b;
            Ml.ExtendSegment(a.x, a.y, b.x, b.y, (float)-h, &moved);
            b = moved;
        }
        int r = DrawOtrezokSize(dc, a, b, text, len, &rest, width);
        // The first piece with room takes the label, and the rest are not tried.
        if (r) return r;
        // Reached only when the first piece had no room; the inner vertex where it ended is then
        // recorded for the labels that follow.
        if (i == 0) AddVert(tries[0].inner >= 0 ? P[tries[0].inner] : a);
    }
    return 0;
}
