/*
 * Keeps the measured points with the length of each segment and paints them with the flat GDI+
 * calls. RulerDrawStart has to run before DrawRuler, which otherwise returns without drawing.
 * DrawRuler projects the points to pixels, joins neighbours that are both in view and passes the
 * summed length to DrawLabel. The font family for that text is searched for at the first label and
 * then kept in variables shared by the whole file until RulerDrawStop.
 */
#include "RulerLine.h"

#include <objidl.h>
#include <stdio.h>
#include <string.h>

#include <gdiplus.h>

#include <vector>

#include "GdiplusStart.h"
#include "geodist.h"
#include "projection.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

const ARGB kPen = 0xC8FF0000;   // red, alpha 200
const REAL kPenWidth = 3.0f;
const ARGB kText = 0xFF000000;  // black
const REAL kTextPoints = 10.0f;

std::string g_fontFolder;
GpFontCollection* g_collection = nullptr;
GpFontFamily* g_family = nullptr;
bool g_familyOwned = false;  // the generic family is ours; a collection's family is the collection's
// Set even when the search finds nothing, so a failed search is not repeated for each drawn map.
bool g_familyTried = false;

// The first family of a font file, loaded into the private collection (which owns it); null when
// it does not load.
GpFontFamily* FamilyOfFile(const std::string& file)
{
    WCHAR path[MAX_PATH];
    if (file.size() >= MAX_PATH || GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES ||
        !MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, path, MAX_PATH))
        return nullptr;
    GpFontCollection* collection = nullptr;
    if (GdipNewPrivateFontCollection(&collection) != Ok)
        return nullptr;
    GpFontFamily* family = nullptr;
    INT count = 0, found = 0;
    if (GdipPrivateAddFontFile(collection, path) == Ok && GdipGetFontCollectionFamilyCount(collection, &count) == Ok &&
        count > 0 && GdipGetFontCollectionFamilyList(collection, 1, &family, &found) == Ok && found > 0) {
        // The family lives only as long as its collection, so the collection is kept until
        // RulerDrawStop; on failure it is deleted below instead.
        g_collection = collection;
        return family;
    }
    GdipDeletePrivateFontCollection(&collection);
    return nullptr;
}

// The family of the total's text, found once: the font file "Arial.ttf" of the system's fonts
// folder, else of the program's font folder, else the program's own sans-serif face of the same
// measures, else the generic sans-serif family.
GpFontFamily* LabelFamily()
{
    if (g_familyTried)
        return g_family;
    g_familyTried = true;
    std::vector<std::string> files;
    char windows[MAX_PATH] = "";
    UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
    // The call returns 0 on failure and the size it needs when the buffer is too short, so only a
    // value between them means a whole path.
    if (n && n < MAX_PATH)
        files.push_back(std::string(windows) + "\\Fonts\\Arial.ttf");
    if (!g_fontFolder.empty()) {
        files.push_back(g_fontFolder + "\\Arial.ttf");
        files.push_back(g_fontFolder + "\\LiberationSans-Regular.ttf");
    }
    for (size_t i = 0; i < files.size() && !g_family; ++i)
        g_family = FamilyOfFile(files[i]);
    if (!g_family) {
        if (GdipGetGenericFontFamilySansSerif(&g_family) == Ok)
            g_familyOwned = true;
        else
            g_family = nullptr;
    }
    return g_family;
}

void DrawLabel(GpGraphics* g, const std::string& text, POINT at)
{
    WCHAR wide[64];
    GpFontFamily* family = LabelFamily();
    if (!family || !MultiByteToWideChar(1251, 0, text.c_str(), -1, wide, 64))
        return;
    GpFont* font = nullptr;
    GpSolidFill* brush = nullptr;
    if (GdipCreateFont(family, kTextPoints, FontStyleBold, UnitPoint, &font) == Ok &&
        GdipCreateSolidFill(kText, &brush) == Ok) {
        // A box of zero width and height gives only the starting corner: the text is neither
        // wrapped nor clipped.
        RectF box((REAL)at.x, (REAL)at.y, 0, 0);
        GdipDrawString(g, wide, -1, font, &box, nullptr, brush);
    }
    if (brush)
        GdipDeleteBrush(brush);
    if (font)
        GdipDeleteFont(font);
}

}  // namespace

RulerLine::RulerLine() { m_points.Init(sizeof(RulerPoint), 16, 16); }

bool RulerLine::Add(float lat, float lon)
{
    RulerPoint p = {lat, lon, 0};
    // Runs before the append, so At(Count() - 1) is still the previous point; the first point
    // keeps length 0.
    if (Count())
        p.length = GeoDistance(At(Count() - 1).lat, At(Count() - 1).lon, lat, lon);
    return m_points.AddStruct(&p) != nullptr;
}

void RulerLine::Clear() { m_points.DeleteAllStruct(); }

float RulerLine::Total() const
{
    float total = 0;
    for (unsigned long i = 0; i < Count(); ++i)
        total += At(i).length;
    return total;
}

std::string RulerLabel(float totalKm)
{
    char text[64];
    _snprintf(text, sizeof text, "%0.2f км", totalKm);
    // _snprintf writes no terminator when the text fills the buffer.
    text[sizeof text - 1] = 0;
    return text;
}

bool RulerDrawStart(const char* fontFolder)
{
    g_fontFolder = fontFolder ? fontFolder : "";
    return plugkit::StartGdiplus();
}

void RulerDrawStop()
{
    // GDI+ objects have to go while the library still runs, so StopGdiplus comes last. A family
    // from a font file is not deleted here, as its collection owns it.
    if (g_family && g_familyOwned)
        GdipDeleteFontFamily(g_family);
    if (g_collection)
        GdipDeletePrivateFontCollection(&g_collection);
    g_family = nullptr;
    g_familyOwned = false;
    g_collection = nullptr;
    g_familyTried = false;
    plugkit::StopGdiplus();
}

RulerDrawn DrawRuler(HDC dc, const RulerView& view, const RulerLine& line)
{
    RulerDrawn drawn = {0, false, {0, 0}};
    if (!dc || !line.Count() || view.width <= 0 || view.height <= 0 || !plugkit::GdiplusRunning())
        return drawn;
    Projection proj;
    proj.Init(view.lat1, view.lat2, view.lon1, view.lon2, view.height, view.width, 0);
    GpGraphics* g = nullptr;
    if (GdipCreateFromHDC(dc, &g) != Ok)
        return drawn;
    GpPen* pen = nullptr;
    GdipCreatePen1(kPen, kPenWidth, UnitPixel, &pen);
    float total = 0;
    bool prevIn = false, in = false;
    POINT prev = {0, 0}, at = {0, 0};
    for (unsigned long i = 0; i < line.Count(); ++i) {
        const RulerPoint& p = line.At(i);
        // Added for points outside the view too. With A inside, B outside and C inside, no segment
        // is drawn, yet the label at C shows A-B plus B-C.
        total += p.length;
        in = proj.PointInView(p.lat, p.lon);
        at.x = (LONG)proj.LonInX(p.lon);
        // Latitude grows upwards and pixel rows downwards: in a view 1024 high, a LatInY of 1000
        // becomes row 24.
        at.y = (LONG)(view.height - proj.LatInY(p.lat));
        if (in && prevIn && pen && GdipDrawLineI(g, pen, prev.x, prev.y, at.x, at.y) == Ok)
            ++drawn.segments;
        prevIn = in;
        prev = at;
    }
    // After the loop, in and at describe the last point.
    if (in) {
        DrawLabel(g, RulerLabel(total), at);
        drawn.label = true;
        drawn.labelAt = at;
    }
    if (pen)
        GdipDeletePen(pen);
    GdipDeleteGraphics(g);
    return drawn;
}
