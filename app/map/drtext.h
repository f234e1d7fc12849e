// Labels of the map picture. Line labels are drawn at once along a segment of the line's
// visible part that is long enough for the whole text, turned to its direction; point and area
// labels are stacked during the drawing and written horizontally after all layers, in the order
// they came, leaving out every label that would overlap one written before it.
//
// Text goes through the text renderer when the program has bound it (BindMapTextRenderer), else
// through GDI; the choice holds for all labels of the process.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "matfunl.h"

// The label font of a style (item 3): a LOGFONT in its single-byte form, then the text colour,
// the background colour and the background mode.
#pragma pack(push, 4)
struct _MFont {
    LOGFONTA lf;
    uint32_t textColour;
    uint32_t backColour;
    int32_t backMode;
};
#pragma pack(pop)
static_assert(sizeof(LOGFONTA) == 60, "single-byte font record");
static_assert(sizeof(_MFont) == 72, "label font record of the map styles");

struct StecText {
    char text[80];   // at most 79 used
    uint8_t len;
    int32_t x, y;    // top-left corner, pixels
    float angle;
    int32_t font;    // into the font table
    // What the overlap test compares: the text's extent as DrawSteck measures it in the
    // label's font (until then the nominal one of the font record's width and height).
    RECT box;
};

// The text renderer's calls the labels use (the renderer's own argument order).
struct MapTextRenderer {
    bool (*SetFont)(const char* face, int width, int height, int escapement);
    // Text with its baseline start at (x, y); false when the renderer cannot draw into the DC.
    bool (*TextDraw)(HDC dc, int x, int y, const char* text, int length);
};
// Null (or a table missing a call) unbinds: the labels use GDI.
void BindMapTextRenderer(const MapTextRenderer* renderer);
const MapTextRenderer* BoundMapTextRenderer();

class DrText {
public:
    static const int kMaxText = 5000;
    static const int kMaxFont = 5000;
    static const int kMaxVert = 500;

    DrText();
    virtual ~DrText();
    DrText(const DrText&) = delete;
    DrText& operator=(const DrText&) = delete;

    void SetOrient(uint8_t mode);
    void AddFont(_MFont font);
    void SetFont(_MFont font);
    void AddToSteck(const char* text, int x, int y, float angle);
    // A line label on the run (points are changed: straight vertices removed) inside `rect`;
    // the number of characters drawn.
    int DrawAlongLine(HDC dc, POINT* points, int count, const RECT* rect, const char* text);
    // The text along a -> b when it fits past the first 20 pixels; n or 0.
    // `width`: the text's width when the caller measured it already (-1: measured here).
    int DrawOtrezokSize(HDC dc, POINT a, POINT b, const char* text, int n, float* remaining,
                        int width = -1);
    // The width of the text in the current label font.
    int MeasureWidth(HDC dc, const char* text, int n);
    // Writes the stacked labels and empties the stack, the font table and the vertex table.
    void DrawSteck(HDC dc);
    // Empties them without writing (a drawing that ran out of time).
    void Clear() { KolText = KolFont = KolVert = 0; }
    // The rectangle of a stacked label as the overlap test sees it.
    RECT LabelRect(const StecText& t) const { return t.box; }

    float OrMin, OrMax;
    uint8_t OrMode;
    StecText* DrTxt;
    _MFont Cur;
    float TextOffset;
    _MFont Fonts[kMaxFont];
    int32_t KolVert, KolText, KolFont;
    POINT Vert[kMaxVert];
    HFONT hFont;
    int32_t FontEsc;
    LOGFONTA FontRec;  // what hFont was made from
    HFONT hMeasure;    // the unturned font the widths are measured with
    LOGFONTA MeasureRec;
    // A memory DC of the drawing DC's kind that keeps hMeasure selected: a width is measured
    // without selecting fonts in and out of the drawing DC (each selection makes the system
    // look the font up again).
    HDC MeasureDc;
    // Turned fonts of the line labels by whole degree, per label font record: the layers of one
    // drawing take turns with their records, so a set is kept for each of the last few.
    static const int kTurnedSets = 8;
    struct TurnedSet {
        LOGFONTA rec;
        bool used;
        HFONT font[360];
        HDC hold[360];
    };
    TurnedSet Turned[kTurnedSets];
    int32_t NextTurnedSet;  // the set a new record replaces
    // A font that no DC has selected loses its rendered glyphs once a few others were used (the
    // platform's glyph cache keeps a handful), and a map's line labels run at dozens of angles:
    // the first kHeldFonts turned fonts are each kept selected in a DC of their own.
    static const int kHeldFonts = 96;
    int32_t KolHeld;
    // Labels written and dropped by the last DrawSteck (tests and the benchmark read them).
    int32_t LastWritten, LastDropped, LastKolText;

private:
    int FontIndex(const _MFont& f) const;
    // The box of a label from its nominal size or its measured extent, with the renderer's
    // margin.
    static RECT BoxOf(const StecText& t, int width, int height);
    void FreeTurned(TurnedSet& set);
    // The turned font of the current record at the whole degree; null when none could be made.
    HFONT TurnedFont(HDC dc, int deg);
    // Whether the widths measured in MeasureDc are those of dc (same kind, resolution, mapping).
    bool MeasuresLike(HDC dc) const;
    static bool SameButAngle(const LOGFONTA& a, const LOGFONTA& b);
    void MakeGdiFont(int escapement);
    int Escapement() const;
    bool FindVert(POINT p, int upTo) const;
    void AddVert(POINT p);
    MatFunL Ml;
};
