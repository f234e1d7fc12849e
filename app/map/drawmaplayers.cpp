/*
 * Draws a map's layers into a device context, with their styles, highlighted objects and labels.
 * The caller fills in the view and map size, SetParam derives the culling rectangle and pixel
 * steps, and DrawLayers paints under two busy flags. SetParamGDI turns a layer's style block into
 * pens, brushes and kind fields. DrawObject picks the routine that thins or clips an object's
 * points into the shared buffer Pts, and DrawShape rotates and paints them by those kinds. Line
 * labels are drawn at once; area and point labels are stacked and written after the layers.
 */
#include "drawmaplayers.h"

#include <cmath>
#include <cstring>

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "functionmegamap.h"

namespace {
DWORD SystemClock() { return GetTickCount(); }

// Converting a float outside the range of int is undefined, so values are held within a thousand
// million either way. The first test is negated so that a NaN, which fails every comparison, also
// ends there.
inline int TruncF(float v) {
    if (!(v > -1.0e9f)) return -1000000000;
    if (v > 1.0e9f) return 1000000000;
    return (int)v;
}

// Changes the flag from 0 to 1 in one atomic step, so of two threads only one succeeds. The
// acquire order pairs with the release store in the BusyGuard destructor.
inline bool TakeFlag(uint8_t* f) {
    uint8_t expected = 0;
    return __atomic_compare_exchange_n(f, &expected, (uint8_t)1, false, __ATOMIC_ACQUIRE,
                                       __ATOMIC_RELAXED);
}

// Limits on the points one shape puts into Pts; the routines below stop storing when they are
// reached.
const int kMaxRunPoints = 7999;
const int kMaxPointSymbols = 8000;
}  // namespace

// Tries at once and then every 10 ms until waitMs has passed, so a wait of 0 still makes one
// attempt. The caller must look at held. The flag does not know its owner: a thread that already
// has it would wait for itself until the time runs out.
BusyGuard::BusyGuard(uint8_t* flag, DWORD waitMs) : held(false), m_Flag(flag) {
    if (!flag) return;
    DWORD start = GetTickCount();
    for (;;) {
        if (TakeFlag(flag)) {
            held = true;
            return;
        }
        // The unsigned difference stays right when the tick count wraps around to 0.
        if (GetTickCount() - start >= waitMs) return;
        Sleep(10);
    }
}

// A guard that did not get the flag must leave it alone, since it belongs to another holder.
BusyGuard::~BusyGuard() {
    if (held) __atomic_store_n(m_Flag, (uint8_t)0, __ATOMIC_RELEASE);
}

// Starts with an unrotated view, units of 1 and the steps that follow from them: 7 for tiny
// objects and 2 for thinning. The four pens and brushes made here live as long as the object,
// unlike MadePen and MadeBrush, which change with the styles.
DrawMapLayers::DrawMapLayers()
    : Dc(nullptr), Width(0), Height(0), Xmin(0), Ymin(0), Xmax(0), Ymax(0), MapW(0), MapH(0),
      Level(0), Xmin0(0), Ymin0(0), Xmax0(0), Ymax0(0), UnitsX(1), UnitsY(1), Cos(1), Sin(0),
      CentreX(0), CentreY(0), TinyX(7), TinyY(7), StepX(2), StepY(2), Bru(nullptr),
      HighlightPen(nullptr), HighlightBrush(nullptr), TimeLimit(10000), Drawing(0),
      Layers(nullptr), DashPen(nullptr), PenKind(0), BrushKind(0), TextFlag(0), PointKind(0),
      SmallAsPoint(0), Pattern(0), DisplacedBrush(nullptr), VertexBrush(nullptr), Shapes(0),
      CurrentPen(nullptr), MadePen(nullptr), MadeBrush(nullptr), Clock(SystemClock),
      TimedOut(0), GuardWaitMs(2000), Labels(1) {
    HighlightPen = DbgCreatePen(PS_SOLID, 4, RGB(0, 0, 200), DBGPOS);
    HighlightBrush = DbgCreateSolidBrush(RGB(200, 50, 50), DBGPOS);
    VertexBrush = DbgCreateSolidBrush(RGB(0, 0, 0), DBGPOS);
    CurrentPen = DbgCreatePen(PS_SOLID, 4, RGB(255, 0, 0), DBGPOS);
}

DrawMapLayers::~DrawMapLayers() {
    if (CurrentPen) DbgDeleteObject(CurrentPen, DBGPOS);
    if (HighlightPen) DbgDeleteObject(HighlightPen, DBGPOS);
    if (HighlightBrush) DbgDeleteObject(HighlightBrush, DBGPOS);
    if (VertexBrush) DbgDeleteObject(VertexBrush, DBGPOS);
    if (MadePen) DbgDeleteObject(MadePen, DBGPOS);
    if (MadeBrush) DbgDeleteObject(MadeBrush, DBGPOS);
    DEL_OBJ(Bru);
    if (DashPen) DbgDeleteObject(DashPen, DBGPOS);
}

// Takes over the handles: the former ones are deleted here and the new ones by the next change or
// the destructor. A null argument leaves that part of the highlight as it was.
void DrawMapLayers::SetHighlight(HPEN pen, HBRUSH brush) {
    if (pen) {
        if (HighlightPen) DbgDeleteObject(HighlightPen, DBGPOS);
        HighlightPen = pen;
    }
    if (brush) {
        if (HighlightBrush) DbgDeleteObject(HighlightBrush, DBGPOS);
        HighlightBrush = brush;
    }
}

// The old patterns are dropped before the new file is read, so a failed load leaves none. Bru is
// then null, and style items that name a pattern fall back to a solid brush.
int DrawMapLayers::SetFileRes(const char* fileName) {
    DEL_OBJ(Bru);
    NEW_OBJ(Bru, BitAndBru);
    if (!Bru) return 0;
    int n = Bru->LoadResFile(fileName);
    if (n == 0) DEL_OBJ(Bru);
    return n;
}

// --- Conversions -------------------------------------------------------------------------------

POINT DrawMapLayers::MapPointInPixel(uint32_t packed) const {
    // Does not rotate, because DrawShape turns the finished run of points. The y axis is flipped:
    // with Height 1024, Ymin0 0 and UnitsY 50, a map y of 10000 lands on pixel 1024 - 200 = 824.
    POINT p;
    p.x = TruncF(((float)PointX(packed) - Xmin0) / UnitsX);
    p.y = TruncF((float)Height - ((float)PointY(packed) - Ymin0) / UnitsY);
    return p;
}

// Unlike MapPointInPixel this includes the rotation, so its result must not go through
// RotatePoints again.
POINT DrawMapLayers::MapInPixel(float x, float y) const {
    POINT p;
    p.x = TruncF((x - Xmin0) / UnitsX);
    p.y = TruncF((float)Height - (y - Ymin0) / UnitsY);
    RotatePoint(&p, CentreX, CentreY, Cos, Sin);
    return p;
}

POINT DrawMapLayers::PackedInPixel(uint16_t x, uint16_t y) const {
    return MapInPixel((float)x, (float)y);
}

// The inverse of MapInPixel: turns the pixel back by the negated sine, then undoes the scale and
// the flipped y. The turned pixel is cut to whole numbers on the way, so a round trip can differ
// slightly. Pixels beside the map give coordinates outside it.
bool DrawMapLayers::PixelInMap(int px, int py, float* x, float* y) const {
    POINT p = {px, py};
    RotatePoint(&p, CentreX, CentreY, Cos, -Sin);
    if (x) *x = UnitsX * (float)p.x + Xmin0;
    if (y) *y = ((float)Height - (float)p.y) * UnitsY + Ymin0;
    return true;
}

bool DrawMapLayers::PixelInPacked(int px, int py, uint16_t* x, uint16_t* y) const {
    float fx = 0, fy = 0;
    PixelInMap(px, py, &fx, &fy);
    // The low 16 bits are kept, so a coordinate outside 0 to 65535 wraps: -1 becomes 65535.
    if (x) *x = (uint16_t)(TruncF(fx) & 0xFFFF);
    if (y) *y = (uint16_t)(TruncF(fy) & 0xFFFF);
    return true;
}

// Pixel y grows downwards, so a positive sine turns clockwise on the screen: with c 0 and s 1 the
// point one to the right of the centre moves to one below it.
void DrawMapLayers::RotatePoint(POINT* p, int cx, int cy, float c, float s) {
    float dx = (float)(p->x - cx), dy = (float)(p->y - cy);
    // volatile makes the sums be stored as plain floats before they are cut, so that extra
    // precision in a register cannot change the pixel.
    volatile float nx = (float)cx + dx * c - dy * s;
    volatile float ny = (float)cy + dx * s + dy * c;
    p->x = TruncF(nx);
    p->y = TruncF(ny);
}

void DrawMapLayers::RotatePoints(POINT* points, int count) const {
    if (Cos == 1.0f && Sin == 0.0f) return;  // the unrotated view leaves every point as it is
    for (int i = 0; i < count; ++i) RotatePoint(&points[i], CentreX, CentreY, Cos, Sin);
}

// Numbers the nine fields around a rectangle: 9 inside, 5 left, 6 above, 7 right, 8 below, and the
// corners 1 below left, 2 above left, 3 above right, 4 below right. The border is uneven: y equal
// to ymin counts as below, while the other three edges count as inside.
int DrawMapLayers::RegionCode(uint32_t packed, float xmin, float ymin, float xmax, float ymax) {
    float x = (float)PointX(packed), y = (float)PointY(packed);
    bool below = y <= ymin, above = y > ymax;
    if (x < xmin) return below ? 1 : (above ? 2 : 5);
    if (x > xmax) return below ? 4 : (above ? 3 : 7);
    return below ? 8 : (above ? 6 : 9);
}

// --- Set-up ------------------------------------------------------------------------------------

void DrawMapLayers::SetParam(MapLayers* layers, uint8_t level, int centreX, int centreY,
                             float unitsX, float unitsY) {
    // Xmin to Ymax, MapW, MapH, Cos and Sin must be set before the call, since SetViewRect reads
    // them.
    Layers = layers;
    Level = level;
    CentreX = centreX;
    CentreY = centreY;
    // The units are divisors in the conversions, so zero or a negative value is replaced by 1.
    UnitsX = unitsX > 0 ? unitsX : 1;
    UnitsY = unitsY > 0 ? unitsY : 1;
    SetViewRect();
}

// Keeps the view itself in Xmin0 to Ymax0, for the conversions, and turns Xmin to Ymax into the
// culling rectangle: the box around the rotated view, cut to the map. A second call without
// setting the view anew would take the culling rectangle for the view.
void DrawMapLayers::SetViewRect() {
    Xmin0 = Xmin;
    Ymin0 = Ymin;
    Xmax0 = Xmax;
    Ymax0 = Ymax;
    float cx = (Xmax - Xmin) * 0.5f + Xmin, cy = (Ymax - Ymin) * 0.5f + Ymin;
    float corners[4][2] = {{Xmin, Ymin}, {Xmax, Ymin}, {Xmax, Ymax}, {Xmin, Ymax}};
    // With layers set, the minimum starts at the map's far edge and the maximum at 0, so that the
    // first corner replaces both.
    float bx0 = Layers ? MapW : Xmin, by0 = Layers ? MapH : Ymin, bx1 = 0, by1 = 0;
    for (auto& c : corners) {
        float x = c[0], y = c[1];
        Mf.RotatePointF(&x, &y, cx, cy, Cos, Sin);
        if (x < bx0) bx0 = x;
        if (y < by0) by0 = y;
        if (x > bx1) bx1 = x;
        if (y > by1) by1 = y;
    }
    if (bx1 > MapW) bx1 = MapW;
    if (by1 > MapH) by1 = MapH;
    if (bx0 < 0) bx0 = 0;
    if (by0 < 0) by0 = 0;
    float w0 = Xmax0 - Xmin0, w = bx1 - bx0;
    // A box narrower than the view is widened evenly to the view's width. A view 1280 wide and
    // 1024 high, turned by 90 degrees well inside the map, gives a box 1024 wide, which gets 128
    // more on either side.
    if (w0 > w) {
        bx0 -= (w0 - w) * 0.5f;
        bx1 += (w0 - w) * 0.5f;
    }
    Xmin = bx0;
    Ymin = by0;
    Xmax = bx1;
    Ymax = by1;
    // Sizes in map units: objects up to 7 pixels in both directions count as tiny, and points
    // within about 2 pixels of the last one kept are dropped.
    TinyX = 7 * UnitsX;
    TinyY = 7 * UnitsY;
    StepX = 2 * UnitsX;
    StepY = 2 * UnitsY;
}

// --- Styles ------------------------------------------------------------------------------------

void DrawMapLayers::SelectPen(HPEN pen) {
    if (!pen) return;
    SelectObject(Dc, pen);
    if (MadePen) DbgDeleteObject(MadePen, DBGPOS);
    MadePen = pen;
}

void DrawMapLayers::SelectBrush(HBRUSH brush) {
    if (!brush) return;
    SelectObject(Dc, brush);
    DisplacedBrush = nullptr;  // the made brush it displaced is deleted now
    if (MadeBrush) DbgDeleteObject(MadeBrush, DBGPOS);
    MadeBrush = brush;
}

// A pattern brush belongs to Bru and is merely lent to the context. Selecting the made brush again
// frees the pattern, and MadeBrush is once more the one in force.
void DrawMapLayers::RestoreDisplaced() {
    if (DisplacedBrush) {
        SelectObject(Dc, DisplacedBrush);
        DisplacedBrush = nullptr;
    }
}

// Applies the first range of the block whose levels include Level. The block is a 32-bit byte
// count followed by ranges, each a 16-bit length, the upper level, the lower level and items of a
// 16-bit code with operands. The kinds are cleared first, so a block without a fitting range
// leaves lines undrawn, areas without fill or outline, and no labels.
void DrawMapLayers::SetParamGDI(const uint8_t* block) {
    if (!block || !Dc) return;
    RestoreDisplaced();
    PenKind = BrushKind = TextFlag = 0;
    PointKind = 0;
    SmallAsPoint = 0;
    uint32_t N;
    memcpy(&N, block, 4);
    // Ranges and items are read only inside their block and their range: the loader checked
    // the ranges of a map file, but a layer the program built, or a damaged one, must not lead
    // the walk out of its block.
    uint32_t pos = 0;
    // pos stays at or below N, because a range is accepted only when its length fits the rest, so
    // the unsigned difference cannot wrap. With N 24 and one range of length 22, 22 fits 24 - 0 -
    // 2 and pos ends at 24.
    while (N - pos >= 4) {
        const uint8_t* r = block + 4 + pos;
        uint16_t L;
        memcpy(&L, r, 2);
        if (L < 2 || L > N - pos - 2) return;
        if (r[2] >= Level && r[3] <= Level) {
            const uint8_t* it = r + 4;
            const uint8_t* end = r + 2 + L;
            while (end - it >= 2) {
                uint16_t code;
                memcpy(&code, it, 2);
                int ops = StyleItemOperands(code);
                // An item cut short ends the walk; the items before it stay in force.
                if (end - it - 2 < ops) return;
                const uint8_t* o = it + 2;
                it += 2 + ops;
                switch (code) {
                    case 1: {
                        uint32_t c;
                        memcpy(&c, o, 4);
                        SelectBrush(DbgCreateSolidBrush(c, DBGPOS));
                        BrushKind = 1;
                        break;
                    }
                    case 2: {
                        int32_t v[3];
                        memcpy(v, o, 12);
                        int style = v[0], width = v[1];
                        COLORREF colour = (COLORREF)v[2];
                        if (width < 0 || width > 100) width = 1;
                        HPEN pen = nullptr;
                        if (style == 0) {
                            pen = DbgCreatePen(PS_SOLID, width, colour, DBGPOS);
                            // A solid line gets kind 5 and not its style number 0, because
                            // DrawShape takes kind 0 as no line at all; the null pen below gets
                            // that 0.
                            PenKind = 5;
                        } else if (style == 5) {
                            pen = DbgCreatePen(PS_NULL, width, colour, DBGPOS);
                            PenKind = 0;
                        } else if (style == 100) {
                            pen = DbgCreatePen(PS_SOLID, width, colour, DBGPOS);
                            PenKind = 100;
                            if (DashPen) DbgDeleteObject(DashPen, DBGPOS);
                            // Style 100 is painted twice by DrawShape: the solid line in its
                            // colour, then these white dashes over it.
                            DashPen = DbgCreatePen(PS_DASH, 1, RGB(255, 255, 255), DBGPOS);
                        } else {
                            // Arrow lines (99) and styles the system does not know get a solid
                            // pen; the kind keeps the style.
                            if (style >= 1 && style <= 4)
                                pen = DbgCreatePen(style, width, colour, DBGPOS);
                            if (!pen) pen = DbgCreatePen(PS_SOLID, width, colour, DBGPOS);
                            PenKind = style;
                        }
                        SelectPen(pen);
                        break;
                    }
                    case 3: {
                        _MFont f;
                        memcpy(&f, o, sizeof(f));
                        f.lf.lfOutPrecision = 1;
                        f.lf.lfClipPrecision = 0x20;
                        f.lf.lfQuality = 5;
                        f.lf.lfPitchAndFamily = 2;
                        // The name comes from the style data and may fill the whole array, so its
                        // last place is forced to zero.
                        f.lf.lfFaceName[LF_FACESIZE - 1] = 0;
                        Txt.AddFont(f);
                        Txt.SetFont(f);
                        TextFlag = Labels ? 1 : 0;
                        break;
                    }
                    case 4:
                        memcpy(&PointKind, o, 2);
                        break;
                    case 5: {
                        int32_t n;
                        memcpy(&n, o, 4);
                        // A negative number becomes a huge unsigned one, which GetBrush refuses
                        // like a number past the end of the set.
                        const _Brush* b = Bru ? Bru->GetBrush((uint32_t)n) : nullptr;
                        if (b && b->Br) {
                            HGDIOBJ old = SelectObject(Dc, b->Br);
                            // Stored for the first pattern alone: with two pattern items in one
                            // range the second displaces the first pattern, not the made brush
                            // that has to come back.
                            if (!DisplacedBrush) DisplacedBrush = old;
                            BrushKind = 2;
                        } else {
                            // Without a usable pattern the same number is taken as the colour of a
                            // solid brush.
                            SelectBrush(DbgCreateSolidBrush((COLORREF)n, DBGPOS));
                            BrushKind = 1;
                        }
                        Pattern = n;
                        break;
                    }
                    default:
                        break;
                }
            }
            // Later ranges that also include the level are ignored.
            return;
        }
        pos += 2 + L;
    }
}

// --- Layers ------------------------------------------------------------------------------------

bool DrawMapLayers::DrawLayers() {
    if (!Layers || !Dc) return false;
    BusyGuard set(&Layers->Busy, GuardWaitMs);
    if (!set.held) return false;
    BusyGuard own(&Drawing, GuardWaitMs);
    if (!own.held) return false;
    DrawLayersGuarded();
    return true;
}

void DrawMapLayers::DrawLayersGuarded() {
    // The first brush and pen are made here so that SelectBrush and SelectPen have an object of
    // their own to replace and delete, never the caller's.
    MadeBrush = DbgCreateSolidBrush(RGB(255, 255, 255), DBGPOS);
    MadePen = DbgCreatePen(PS_NULL, 5, 0, DBGPOS);
    HGDIOBJ oldBrush = SelectObject(Dc, MadeBrush ? (HGDIOBJ)MadeBrush : GetStockObject(WHITE_BRUSH));
    HGDIOBJ oldPen = SelectObject(Dc, MadePen ? (HGDIOBJ)MadePen : GetStockObject(NULL_PEN));
    DisplacedBrush = nullptr;
    DWORD start = Clock();
    Shapes = 0;
    TimedOut = 0;
    MapLayers* M = Layers;
    for (uint32_t li = 0; li < M->KolLayer && M->Layer; ++li) {
        // The time is looked at between layers, not inside one. With ten shapes or fewer the
        // drawing goes on past the limit, so that a slow one still shows something.
        if (Clock() - start > TimeLimit && Shapes > 10) {
            TimedOut = 1;
            break;
        }
        _Lay& L = M->Layer[li];
        if (L.Mode == 0 || L.MaxLevel < Level || Level < L.MinLevel) continue;
        SetParamGDI(L.DpIfo);
        // Mode 2 overrides the layer's style with a wide magenta pen and a red brush. A pattern in
        // use is put back first, and the kinds are set to 1 so that lines and fills appear even
        // where the style has none.
        if (L.Mode == 2) {
            RestoreDisplaced();
            SelectPen(DbgCreatePen(PS_SOLID, 5, RGB(255, 0, 255), DBGPOS));
            SetBkMode(Dc, TRANSPARENT);
            SelectBrush(DbgCreateSolidBrush(RGB(255, 0, 0), DBGPOS));
            SetBrushOrgEx(Dc, 5, 5, nullptr);
            PenKind = BrushKind = 1;
        }
        bool small = L.Kind == 10000 || L.Kind == 10001;
        // Must come after SetParamGDI, which clears the field.
        if (small) SmallAsPoint = 1;
        // Objects are found through a square grid of cells, g to a side, so that a close view does
        // not walk the whole layer. A layer without cell lists draws nothing.
        if (L.Groop && L.KolGroop && L.MapObj) {
            float g = sqrtf((float)L.KolGroop);
            int gi = (int)g;
            float cw = (MapW + 1) / g, ch = (MapH + 1) / g;
            // Finds the half-open range of cells that meets the culling rectangle, the corrections
            // making up for rounding. With MapW 65535 and 16 cells, g is 4 and a cell is 16384
            // wide: Xmin 20000 gives c0 1, Xmax 40000 gives 2 and is raised to 3, so columns 1 and
            // 2 are visited.
            int c0 = (int)(Xmin / cw);
            if (c0 < 1) c0 = 1;
            if ((float)c0 * cw > Xmin) c0 -= 1;
            int r0 = (int)(Ymin / ch);
            if (r0 < 1) r0 = 1;
            if ((float)r0 * ch > Ymin) r0 -= 1;
            int c1 = (int)(Xmax / cw), r1 = (int)(Ymax / ch);
            if ((float)r1 * g + (float)c1 >= (float)L.KolGroop) c1 = r1 = gi;
            if ((float)c1 * cw < Xmax) ++c1;
            if ((float)r1 * ch < Ymax) ++r1;
            // A column past the grid's side would be the next row's first cell.
            if (c1 > gi) c1 = gi;
            if (r1 > gi) r1 = gi;
            uint32_t kol = L.KolMapObj < 65536 ? L.KolMapObj : 65536;
            // An object can stand in several cells; its mark lets it be drawn once. Cell entries
            // are 16-bit, so at most 65536 marks are needed.
            memset(Marks, 0, kol);
            for (int r = r0; r < r1; ++r) {
                for (int c = c0; c < c1; ++c) {
                    uint32_t cell = (uint32_t)((float)c + (float)r * g);
                    if (cell >= L.KolGroop) continue;
                    const uint16_t* list = L.Groop[cell];
                    if (!list) continue;
                    // The first value of a cell list is the number of object indexes that follow.
                    uint16_t n = list[0];
                    for (uint32_t t = 1; t <= n; ++t) {
                        uint16_t idx = list[t];
                        if (idx >= kol || Marks[idx]) continue;
                        Marks[idx] = 1;
                        DrawObject(L.Type, li, idx);
                    }
                }
            }
        }
        // Ends with its layer; a later layer of style 100 makes its own.
        if (DashPen) {
            DbgDeleteObject(DashPen, DBGPOS);
            DashPen = nullptr;
        }
        if (small) SmallAsPoint = 0;
    }
    // The caller's objects are selected again before the made ones are deleted, since GDI keeps a
    // selected object from being deleted.
    RestoreDisplaced();
    SelectObject(Dc, oldBrush);
    SelectObject(Dc, oldPen);
    if (MadeBrush) DbgDeleteObject(MadeBrush, DBGPOS);
    if (MadePen) DbgDeleteObject(MadePen, DBGPOS);
    MadeBrush = nullptr;
    MadePen = nullptr;
    // Highlights and stacked labels come last so that they lie over the layers. An overrun inside
    // the last layer is noticed here too; the labels gathered so far are then thrown away, or they
    // would show up in the next drawing.
    if (!TimedOut && Clock() - start < TimeLimit) {
        DrawSelected();
        Txt.DrawSteck(Dc);
    } else {
        TimedOut = 1;
        Txt.Clear();
    }
}

// Draws up to 100 selected objects with the highlight pen and brush, then the object being edited
// with CurrentPen. SmallAsPoint is on for the selection, so a tiny object still shows as a mark.
void DrawMapLayers::DrawSelected() {
    if (!Layers || !Dc) return;
    MapLayers* M = Layers;
    HGDIOBJ oldPen = SelectObject(Dc, HighlightPen ? (HGDIOBJ)HighlightPen : GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(Dc, HighlightBrush ? (HGDIOBJ)HighlightBrush
                                                       : GetStockObject(GRAY_BRUSH));
    PenKind = 1;
    PointKind = 1;
    BrushKind = 1;
    SmallAsPoint = 1;
    uint32_t n = M->KolVidelen < 100 ? M->KolVidelen : 100;
    for (uint32_t i = 0; i < n; ++i) {
        const ObjRef& ref = M->VidelenObj[i];
        _MapObj* obj = M->GetObject(ref.lay, ref.obj);
        if (!obj) continue;
        uint16_t* info = obj->RasInfo;
        // Without its label entries the object draws no second label; the pointer is put back
        // right after.
        obj->RasInfo = nullptr;
        DrawObject(M->Layer[ref.lay].Type, ref.lay, ref.obj);
        obj->RasInfo = info;
    }
    SmallAsPoint = 0;
    SelectObject(Dc, CurrentPen ? (HGDIOBJ)CurrentPen : GetStockObject(BLACK_PEN));
    SelectObject(Dc, oldBrush);
    if (M->Objedit) {
        _MapObj* obj = M->GetObject(M->Objedit->lay, M->Objedit->obj);
        if (obj) {
            PointKind = 3;
            PenKind = 1;
            DrawObject(M->Layer[M->Objedit->lay].Type, M->Objedit->lay, M->Objedit->obj);
            // The second pass treats the same object as a point object of kind 3, which sets a
            // small black square on its corners.
            DrawObject(kTypePoint, M->Objedit->lay, M->Objedit->obj);
        }
    }
    SelectObject(Dc, oldPen);
}

bool DrawMapLayers::DrawSelectedOnly() {
    if (!Dc) return false;
    BusyGuard own(&Drawing, GuardWaitMs);
    if (!own.held) return false;
    DrawSelected();
    // The edited object may have stacked a label; it is dropped here instead of appearing in the
    // next full drawing.
    Txt.Clear();
    return true;
}

// --- Objects -----------------------------------------------------------------------------------

void DrawMapLayers::DrawObject(uint8_t type, uint32_t layer, uint32_t index) {
    if (!Layers || layer >= Layers->KolLayer) return;
    const _Lay& L = Layers->Layer[layer];
    if (!L.MapObj || index >= L.KolMapObj) return;
    const _MapObj* obj = &L.MapObj[index];
    switch (type) {
        case 12:
        case 24:
            DrawLineObject(obj);
            break;
        case 13:
        case 14:
        case 32:
            DrawAreaObject(obj);
            break;
        case 17:
            DrawPointObject(obj);
            break;
        default:
            break;
    }
}

// Joins the dictionary words of the object's first entry with blanks, provided that entry has code
// 1; 0xFFFF ends the word list. False when no text results.
bool DrawMapLayers::LabelText(const _MapObj* obj, char* buffer, int size, bool area) const {
    if (!buffer || size < 2) return false;
    buffer[0] = 0;
    if (!obj || !obj->RasInfo || !Layers) return false;
    const uint16_t* e = obj->RasInfo;
    if (e[0] != 1 || e[1] == 0xFFFF) return false;
    const Slovary& sl = Layers->Sl;
    int p = 0;
    // The entries were checked by the loader to end inside their store; the walk still stops
    // at a word index the dictionary does not have.
    for (int i = 1; i < 1000 && e[i] != 0xFFFF; ++i) {
        uint16_t w = e[i];
        if (w >= sl.KolSlov || !sl.Slov) break;
        const char* word = sl.Slov[w].text;
        if (!word) break;
        // In area labels a word beginning with a dot moves up to the word before it: Oak and .5
        // become Oak.5, where a line label has Oak .5.
        if (area && word[0] == '.' && p > 0 && buffer[p - 1] == ' ') --p;
        int l = (int)strlen(word);
        // A label is cut between words. In a buffer of 240 with 230 characters used, a word of 8
        // still fits and one of 9 ends the label.
        if (p + l + 1 >= size) break;
        memcpy(buffer + p, word, l);
        p += l;
        buffer[p++] = ' ';
    }
    if (p > 0) --p;
    buffer[p] = 0;
    return p > 0;
}

// Two points are apart when either axis exceeds its step, a cheap test without a square root. At a
// step of 100, a difference of exactly 100 is too near in x but enough in y, unless strictY is
// set. A repeated point is never far, as the steps are above zero.
bool DrawMapLayers::Far(uint32_t a, uint32_t b, float sx, float sy, bool strictY) const {
    float dx = fabsf((float)PointX(a) - (float)PointX(b));
    float dy = fabsf((float)PointY(a) - (float)PointY(b));
    return dx > sx || (strictY ? dy > sy : dy >= sy);
}

void DrawMapLayers::DrawPointObject(const _MapObj* obj) {
    if (!obj->Po || obj->KolPo == 0) return;
    if (obj->Re && ((float)obj->Re->x1 < Xmin || (float)obj->Re->y1 < Ymin ||
                    (float)obj->Re->y0 > Ymax || (float)obj->Re->x0 > Xmax))
        return;
    const uint32_t* po = (const uint32_t*)obj->Po;
    int n = 0;
    uint32_t last = po[0];
    // The first point is kept even outside the view, because the label is anchored to it.
    Pts[n++] = MapPointInPixel(last);
    for (uint32_t i = 1; i < obj->KolPo; ++i) {
        uint32_t p = po[i];
        float x = (float)PointX(p), y = (float)PointY(p);
        if (x < Xmin || x > Xmax || y < Ymin || y > Ymax) continue;
        // Symbols need more room than line points, so the distance asked for is doubled to 4
        // pixels.
        if (!Far(p, last, 2 * StepX, 2 * StepY, false)) continue;
        if (n < kMaxPointSymbols) Pts[n++] = MapPointInPixel(p);
        last = p;
    }
    char text[240];
    bool has = TextFlag == 1 && LabelText(obj, text, sizeof(text), false);
    DrawShape(Pts, n, has ? text : nullptr, 3);
}

void DrawMapLayers::DrawAreaObject(const _MapObj* obj) {
    if (!obj->Re || !obj->Po || obj->KolPo == 0) return;
    const _SRECT& R = *obj->Re;
    const uint32_t* po = (const uint32_t*)obj->Po;
    uint32_t K = obj->KolPo;
    // Tested before the points are walked: a tiny area becomes one mark at its first point, or
    // nothing when SmallAsPoint is off.
    if ((float)(R.x1 - R.x0) <= TinyX && (float)(R.y1 - R.y0) <= TinyY) {
        if (SmallAsPoint) {
            Pts[0] = MapPointInPixel(po[0]);
            DrawShape(Pts, 1, nullptr, 3);
        }
        return;
    }
    if ((float)R.x1 < Xmin || (float)R.y1 < Ymin || (float)R.y0 > Ymax || (float)R.x0 > Xmax)
        return;
    int n = 0;
    uint32_t last = po[0];
    auto store = [&](uint32_t p) {
        if (n < kMaxRunPoints) Pts[n++] = MapPointInPixel(p);
        last = p;
    };
    auto storeFar = [&](uint32_t p) {
        if (Far(p, last, StepX, StepY, false)) store(p);
    };
    // Completely in view: thinning is enough and no region codes are needed.
    if ((float)R.x0 >= Xmin0 && (float)R.y0 >= Ymin0 && (float)R.x1 <= Xmax0 &&
        (float)R.y1 <= Ymax0) {
        store(po[0]);
        for (uint32_t i = 1; i < K && n < kMaxRunPoints; ++i) storeFar(po[i]);
    } else {
        // A run of corners that stays in one outer region cannot cut the view, so its middle is
        // left out. For the codes 9, 7, 7, 7, 9 the first and last of the three outer corners are
        // kept and the middle one is dropped. Corners where the outer region changes are kept too,
        // so an area that surrounds the view still fills it. GDI cuts off what lies outside.
        int first = RegionCode(po[0], Xmin, Ymin, Xmax, Ymax);
        int state = first;
        if (first == 9) {
            // The outline is closed, so the edge leading into an inside first corner starts at the
            // last corner, which is therefore stored first.
            store(po[K - 1]);
            storeFar(po[0]);
        }
        for (uint32_t i = 1; i < K && n < kMaxRunPoints; ++i) {
            int c = RegionCode(po[i], Xmin, Ymin, Xmax, Ymax);
            if (c == 9) {
                if (state != 9) {
                    // While nothing is stored, last merely holds the first corner, and the
                    // distance test against it could drop a corner that is needed; store skips
                    // that test.
                    if (n == 0) store(po[i - 1]);
                    else storeFar(po[i - 1]);
                    state = 9;
                }
                storeFar(po[i]);
            } else if (state == 9) {
                if (n == 0) store(po[i]);
                else storeFar(po[i]);
                state = c;
            } else if (c != state) {
                if (n == 0) store(po[i - 1]);
                else storeFar(po[i - 1]);
                storeFar(po[i]);
                state = c;
            }
        }
        // Adds the closing edge back to the first corner. When the first corner is inside and the
        // last outside, the last was already stored at the start.
        if (n > 0 || first != 9) {
            int lastCode = RegionCode(po[K - 1], Xmin, Ymin, Xmax, Ymax);
            if (lastCode == 9) {
                storeFar(po[0]);
            } else if (first != 9) {
                if (n == 0) store(po[K - 1]);
                else storeFar(po[K - 1]);
                storeFar(po[0]);
            }
        }
    }
    if (n < 3) return;
    char text[256];
    bool has = TextFlag == 1 && LabelText(obj, text, sizeof(text), true);
    DrawShape(Pts, n, has ? text : nullptr, 2);
}

void DrawMapLayers::DrawLineObject(const _MapObj* obj) {
    if (!obj->Po || obj->KolPo == 0 || !obj->Re) return;
    const _SRECT& R = *obj->Re;
    const uint32_t* po = (const uint32_t*)obj->Po;
    uint32_t K = obj->KolPo;
    bool drawn = false;
    bool tiny = (float)(R.x1 - R.x0) <= TinyX && (float)(R.y1 - R.y0) <= TinyY;
    // Stands in for a line of which nothing was drawn. Point and brush kind are forced to 1 for
    // the one call, since a line style need not name a point kind or a fill, and are put back
    // afterwards.
    auto circle = [&]() {
        if (!SmallAsPoint || drawn) return;
        int pk = PointKind, bk = BrushKind;
        PointKind = 1;
        BrushKind = 1;
        Pts[0] = MapPointInPixel(po[0]);
        DrawShape(Pts, 1, nullptr, 3);
        PointKind = (uint16_t)pk;
        BrushKind = bk;
    };
    if (tiny) {
        if (SmallAsPoint) {
            Pts[0] = MapPointInPixel(po[0]);
            // Uses the layer's own point kind, which draws nothing when the style names none; the
            // circle after it makes sure that a mark is there.
            DrawShape(Pts, 1, nullptr, 3);
            circle();
        }
        return;
    }
    if ((float)R.x1 < Xmin || (float)R.y1 < Ymin || (float)R.y0 > Ymax || (float)R.x0 > Xmax) {
        circle();
        return;
    }
    char text[256];
    bool has = TextFlag == 1 && LabelText(obj, text, sizeof(text), false);
    const char* label = has ? text : nullptr;
    int n = 0;
    uint32_t last = po[0];
    // Completely in view: one run without clipping. Fewer than two points make no line, and the
    // circle takes their place.
    if ((float)R.x0 >= Xmin0 && (float)R.y0 >= Ymin0 && (float)R.x1 <= Xmax0 &&
        (float)R.y1 <= Ymax0) {
        Pts[n++] = MapPointInPixel(last);
        for (uint32_t i = 1; i < K && n < kMaxRunPoints; ++i) {
            if (!Far(po[i], last, StepX, StepY, false)) continue;
            last = po[i];
            Pts[n++] = MapPointInPixel(last);
        }
        if (n >= 2) {
            DrawShape(Pts, n, label, 1);
            drawn = true;
        }
        if (!drawn) circle();
        return;
    }
    // Clipping rectangle: the culling rectangle widened by 10 pixels, inside the 16-bit grid.
    float cx0 = Xmin - 5 * StepX, cy0 = Ymin - 5 * StepY;
    float cx1 = Xmax + 5 * StepX, cy1 = Ymax + 5 * StepY;
    if (cx0 < 0) cx0 = 0;
    if (cy0 < 0) cy0 = 0;
    if (cx1 > 65535) cx1 = 65535;
    if (cy1 > 65535) cy1 = 65535;
    uint16_t L16 = (uint16_t)cx0, B16 = (uint16_t)cy0, R16 = (uint16_t)cx1, T16 = (uint16_t)cy1;
    // The first point of a run is stored without the distance test, since last may still belong to
    // the run before.
    auto add = [&](uint32_t p, bool strict) {
        if (n == 0 || Far(p, last, StepX, StepY, strict)) {
            if (n < kMaxRunPoints) Pts[n++] = MapPointInPixel(p);
            last = p;
        }
    };
    // Every stretch inside the clipping rectangle becomes a shape of its own with the label passed
    // along, so a line that leaves and comes back can count several times in Shapes.
    auto flush = [&]() {
        if (n >= 2) {
            DrawShape(Pts, n, label, 1);
            drawn = true;
        }
        n = 0;
    };
    // exitRegion is 9 while the line is inside and otherwise the region into which it last left,
    // or in which it began. prevCode is the code of the point just before. Together they tell how
    // the line went around the rectangle.
    int exitRegion = RegionCode(po[0], cx0, cy0, cx1, cy1);
    int prevCode = exitRegion;
    for (uint32_t i = 0; i < K; ++i) {
        int c = RegionCode(po[i], cx0, cy0, cx1, cy1);
        if (c == 9) {
            if (exitRegion != 9 && i > 0) {
                int a = exitRegion, b = prevCode;
                uint32_t tr = PackPoint(R16, T16), tl = PackPoint(L16, T16);
                uint32_t br = PackPoint(R16, B16), bl = PackPoint(L16, B16);
                // When the line left past one side and returns past a neighbouring one, the new
                // run starts at the corner between them: out at 6 and back from 7 gives the upper
                // right corner, then the crossing, then the point. These extra points lie on the
                // widened border, outside the view.
                if ((a == 6 && b == 7) || (a == 7 && b == 6)) add(tr, true);
                else if ((a == 6 && b == 5) || (a == 5 && b == 6)) add(tl, true);
                else if ((a == 7 && b == 8) || (a == 8 && b == 7)) add(br, true);
                else if ((a == 5 && b == 8) || (a == 8 && b == 5)) add(bl, true);
                else if (a == 5 && b == 7) {
                    add(tl, true);
                    add(tr, true);
                }
                uint32_t x1 = 0, x2 = 0;
                // The crossing is added before the inside point, so that the run begins at the
                // border and not at a far outside point.
                if (Ml.CrossRectEdges(po[i - 1], po[i], L16, T16, R16, B16, &x1, &x2)) add(x1, true);
                add(po[i], false);
            } else {
                add(po[i], false);
            }
            exitRegion = 9;
        } else if (exitRegion == 9) {
            uint32_t x1 = 0, x2 = 0;
            if (i > 0 && Ml.CrossRectEdges(po[i - 1], po[i], L16, T16, R16, B16, &x1, &x2))
                add(x1, true);
            else
                add(po[i], true);
            // The line has left: the run is closed at the crossing, or at the outside point itself
            // when no crossing was found.
            flush();
            exitRegion = c;
        }
        prevCode = c;
    }
    // Draws the last run when the line ends inside; after an exit n is 0 and nothing happens.
    flush();
    if (!drawn) circle();
}

// Draws the symbol of PointKind at each point and stacks one label for the whole object, anchored
// to the first point. An unlisted kind, 0 among them, draws no symbol but keeps the label.
void DrawMapLayers::DrawPointSymbols(POINT* pts, int n, const char* text) {
    const _Brush* pat = Bru ? Bru->GetBrush((uint32_t)Pattern) : nullptr;
    int W = pat ? pat->Width : 0, H = pat ? pat->Height : 0;
    int w = W / 2, h = H / 2;
    POINT anchor = pts[0];
    bool label = true;
    HGDIOBJ before = GetCurrentObject(Dc, OBJ_BRUSH);
    for (int i = 0; i < n; ++i) {
        int x = pts[i].x, y = pts[i].y;
        switch (PointKind) {
            case 1:
                if (BrushKind == 2 && pat && pat->Br) {
                    // Brush patterns are laid out from the brush origin; moving it to the symbol's
                    // corner puts the middle of the picture on the point, wherever that lies.
                    SetBrushOrgEx(Dc, x - w, y - h, nullptr);
                    SelectObject(Dc, pat->Br);
                    Ellipse(Dc, x - w, y - w, x + w + 1, y + w + 1);
                } else if (BrushKind == 1) {
                    Ellipse(Dc, x - 4, y - 4, x + 5, y + 5);
                }
                break;
            case 2: {
                SetBrushOrgEx(Dc, x, y, nullptr);
                POINT t[3] = {{x - 8, y + 8}, {x, y - 8}, {x + 8, y + 8}};
                Polygon(Dc, t, 3);
                break;
            }
            case 3: {
                RECT r = {x - 3, y - 3, x + 3, y + 3};
                if (VertexBrush) FillRect(Dc, &r, VertexBrush);
                break;
            }
            case 4:
                if (BrushKind == 2 && pat && pat->Br) {
                    SetBrushOrgEx(Dc, x - w, y - h, nullptr);
                    SelectObject(Dc, pat->Br);
                    POINT q[4] = {{x - w, y - h}, {x - w + W, y - h}, {x - w + W, y - h + H},
                                  {x - w, y - h + H}};
                    Polygon(Dc, q, 4);
                } else if (BrushKind == 1) {
                    POINT q[4] = {{x - 8, y - 8}, {x + 8, y - 8}, {x + 8, y + 8}, {x - 8, y + 8}};
                    Polygon(Dc, q, 4);
                }
                break;
            case 5:
                if (pat && pat->Br) {
                    SetBrushOrgEx(Dc, x - w, y - h, nullptr);
                    SelectObject(Dc, pat->Br);
                    POINT q[5] = {{x, y - h}, {x + w + 1, y - h + 4}, {x + w + 1, y - h + 16},
                                  {x - w - 1, y - h + 16}, {x - w - 1, y - h + 4}};
                    Polygon(Dc, q, 5);
                    anchor.x = pts[0].x;
                    // The label goes up by the pattern's height to clear the sign. Without a
                    // pattern this kind shows neither sign nor label.
                    anchor.y = pts[0].y - H;
                } else {
                    label = false;
                }
                break;
            case 6:
                if (BrushKind == 1) {
                    POINT q[6] = {{x, y}, {x, y - 12}, {x + 9, y - 12}, {x + 6, y - 9},
                                  {x + 9, y - 6}, {x, y - 6}};
                    Polygon(Dc, q, 6);
                }
                break;
            case 7:
                if (BrushKind == 1) {
                    POINT q[4] = {{x, y}, {x, y - 16}, {x + 14, y - 11}, {x + 1, y - 6}};
                    Polygon(Dc, q, 4);
                }
                break;
            case 8:
                // The vehicle is drawn at the first point alone, even for an object with several
                // points.
                if (i == 0) {
                    Car.SetScale(2);
                    Car.SetRotation(0, 1);
                    Car.Draw(Dc, x, y);
                }
                break;
            default:
                break;
        }
    }
    // A pattern selected for the symbols goes back to the brush that was in force.
    SelectObject(Dc, before);
    if (label && text && TextFlag == 1) Txt.AddToSteck(text, anchor.x, anchor.y, 0);
}

// Paints one run of points: kind 1 is a line, 2 an area, 3 point symbols. The points are thinned
// and rotated in place, so pts no longer holds the unrotated view afterwards. Shapes counts the
// run even if its kinds paint nothing.
void DrawMapLayers::DrawShape(POINT* pts, int n, const char* text, int kind) {
    if (n <= 0 || !Dc) return;
    // Long lines are thinned further before the rotation, which then has fewer points to turn.
    if (kind == 1 && n > 256) n = Ml.ThinPolyline(pts, n, 10);
    RotatePoints(pts, n);
    ++Shapes;
    if (kind == 1) {
        if (PenKind == 0) {
        } else if (PenKind == 99) {
            POINT tri[3];
            if (n >= 2) {
                // An arrowhead for each segment, one more at the end of the line, and a small
                // ellipse at its start.
                for (int i = 0; i + 1 < n; ++i) {
                    Ml.Arrow(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, 5, 4, 0, tri);
                    Polygon(Dc, tri, 3);
                }
                Ml.Arrow(pts[n - 2].x, pts[n - 2].y, pts[n - 1].x, pts[n - 1].y, 5, 4, 1, tri);
                Polygon(Dc, tri, 3);
            }
            Ellipse(Dc, pts[0].x - 3, pts[0].y - 3, pts[0].x + 3, pts[0].y + 3);
        } else {
            Polyline(Dc, pts, n);
            if (PenKind == 100 && DashPen) {
                HGDIOBJ old = SelectObject(Dc, DashPen);
                Polyline(Dc, pts, n);
                SelectObject(Dc, old);
            }
        }
        if (TextFlag == 1 && text && *text && n >= 2) {
            // Line labels are drawn at once because they need the run's points, which the next
            // shape overwrites in Pts.
            RECT r = {5, 5, Width - 5, Height - 5};
            Txt.DrawAlongLine(Dc, pts, n, &r, text);
        }
    } else if (kind == 2) {
        // Without a fill the outline goes through Polyline, because Polygon would fill it with
        // whatever brush the context still holds. With a fill, a missing outline is left to the
        // null pen.
        if (BrushKind != 0) Polygon(Dc, pts, n);
        else if (PenKind != 0) Polyline(Dc, pts, n);
        if (TextFlag == 1 && text && *text) {
            POINT c;
            // The centre is that of the points left after clipping, so the label follows the part
            // of the area that was kept for the view.
            Ml.BoxCentre(pts, n, nullptr, &c);
            Txt.AddToSteck(text, c.x, c.y, 0);
        }
    } else if (kind == 3) {
        DrawPointSymbols(pts, n, text);
    }
}
