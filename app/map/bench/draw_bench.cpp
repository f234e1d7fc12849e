// Drawing figures: the demo town and a generated map set drawn into a 1280 x 1024 memory
// picture at three levels (whole map, district, street). Per level the warm time of the full
// styled drawing with labels is printed beside a plain drawing of the same visible geometry
// (every object whose rectangle meets the view: one Polyline or Polygon, no styles, no labels)
// measured in the same run.
//   tolva_draw_bench [--small] [demo town file]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "benchmap.h"
#include "drawmaplayers.h"
#include "kmpwriter.h"
#include "maplayers.h"

namespace {
// The low byte goes first, so 0x0104 is stored as 04 01. SetParamGDI copies such fields straight
// into integers, which needs the byte order of the machine.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

// One range 255..0: fill, pen, and a label font.
std::vector<uint8_t> StyleRange(int64_t fill, int penStyle, int penWidth, uint32_t pen, bool font) {
    std::vector<uint8_t> items;
    // The fill is 64 bits wide so that -1 can mean no fill while the full 32-bit colour range
    // stays usable. Without this item SetParamGDI leaves BrushKind at 0.
    if (fill >= 0) {
        Put16(items, 1);
        Put32(items, (uint32_t)fill);
    }
    Put16(items, 2);
    Put32(items, (uint32_t)penStyle);
    Put32(items, (uint32_t)penWidth);
    Put32(items, pen);
    if (font) {
        _MFont f;
        // The raw bytes of the structure go into the range, so the fields not set below and the
        // rest of the face name must be zero.
        memset(&f, 0, sizeof(f));
        f.lf.lfHeight = 13;
        f.lf.lfWidth = 6;
        f.lf.lfWeight = 400;
        f.lf.lfCharSet = 204;
        strcpy(f.lf.lfFaceName, "Liberation Sans");
        f.backMode = TRANSPARENT;
        Put16(items, 3);
        const uint8_t* p = (const uint8_t*)&f;
        items.insert(items.end(), p, p + sizeof(f));
    }
    std::vector<uint8_t> r;
    // The length counts the two level bytes and the items, but not itself. A fill and a pen
    // without a font take 6 + 14 = 20 bytes, so the length is 22 and the range takes 24 bytes.
    Put16(r, (uint16_t)(items.size() + 2));
    // The upper level comes first, then the lower, as SetParamGDI tests them; 255 and 0 take in
    // every level a byte can hold.
    r.push_back(255);
    r.push_back(0);
    r.insert(r.end(), items.begin(), items.end());
    return r;
}

// Areas filled with an outline, lines drawn two pixels wide, points as filled marks; areas and
// lines with their labels.
void StyleLayer(KmpLayer& layer) {
    layer.hasStyle = true;
    if (layer.type == 13) layer.style = StyleRange(0xD9D0C9, 0, 1, 0xA09080, true);
    else if (layer.type == 12) layer.style = StyleRange(-1, 0, 2, 0x808080, true);
    else {
        // Pen style 5 becomes a null pen, so the marks have no outline.
        layer.style = StyleRange(0x3030C0, 5, 1, 0, false);
        Put16(layer.style, 4);  // point kind 1 appended to the range
        Put16(layer.style, 1);
        // The two values were appended behind a length already written, so it grows by their 4
        // bytes, from 22 to 26. Otherwise the item walk would end before the point kind.
        uint16_t L;
        memcpy(&L, layer.style.data(), 2);
        L += 4;
        memcpy(layer.style.data(), &L, 2);
    }
}

// A 32-bit memory bitmap with a device context of its own, so that the drawing is measured without
// a window.
struct Picture {
    Picture(int w, int h) {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        // A negative height makes the rows run from the top down.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        // A new memory context holds a bitmap of a single pixel; drawing reaches the picture only
        // once it is selected.
        SelectObject(dc, bmp);
        ReleaseDC(nullptr, screen);
        width = w;
        height = h;
    }
    void Clear() {
        RECT r = {0, 0, width, height};
        FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
    }
    HDC dc;
    HBITMAP bmp;
    int width, height;
};

// Fills the view, map size and rotation before SetParam, which derives its values from them. It
// must run again before each drawing, because SetParam replaces Xmin to Ymax by the culling
// rectangle and the next drawing has to start from the view.
void SetUp(DrawMapLayers& d, MapLayers& m, Picture& p, float x0, float y0, float x1, float y1,
           uint8_t level) {
    d.Dc = p.dc;
    d.Xmin = x0;
    d.Ymin = y0;
    d.Xmax = x1;
    d.Ymax = y1;
    d.Width = p.width;
    d.Height = p.height;
    d.MapW = m.Info.width;
    d.MapH = m.Info.height;
    d.Cos = 1;
    d.Sin = 0;
    d.SetParam(&m, level, p.width / 2, p.height / 2, (x1 - x0) / p.width, (y1 - y0) / p.height);
}

// The plain drawing: every object of a shown layer whose rectangle meets the view, all its
// points converted, one call each.
unsigned Plain(MapLayers& m, Picture& p, float x0, float y0, float x1, float y1, uint8_t level,
               std::vector<POINT>& pts) {
    // Map units per pixel, computed as SetUp does for SetParam, so that both drawings share one
    // scale.
    float ux = (x1 - x0) / p.width, uy = (y1 - y0) / p.height;
    HGDIOBJ oldPen = SelectObject(p.dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(p.dc, GetStockObject(GRAY_BRUSH));
    unsigned drawn = 0;
    for (uint32_t li = 0; li < m.KolLayer; ++li) {
        const _Lay& L = m.Layer[li];
        // The same test as in DrawLayersGuarded, so that both drawings take the same layers.
        if (L.Mode == 0 || L.MaxLevel < level || level < L.MinLevel) continue;
        bool area = L.Type == 13 || L.Type == 14 || L.Type == 32;
        bool point = L.Type == 17;
        for (uint32_t o = 0; o < L.KolMapObj; ++o) {
            const _MapObj& obj = L.MapObj[o];
            if (!obj.Re || !obj.Po || !obj.KolPo) continue;
            if (obj.Re->x1 < x0 || obj.Re->x0 > x1 || obj.Re->y1 < y0 || obj.Re->y0 > y1) continue;
            // The caller's buffer keeps its capacity from object to object and round to round, so
            // the measured rounds do not pay for growing it.
            pts.resize(obj.KolPo);
            for (uint32_t q = 0; q < obj.KolPo; ++q) {
                pts[q].x = (int)((obj.Po[q].x - x0) / ux);
                // Map y grows upwards and pixel y downwards, hence the subtraction from the
                // height.
                pts[q].y = (int)(p.height - (obj.Po[q].y - y0) / uy);
            }
            // Nine pixels across, the size DrawPointSymbols gives to point kind 1 with a solid
            // brush.
            if (point) Ellipse(p.dc, pts[0].x - 4, pts[0].y - 4, pts[0].x + 5, pts[0].y + 5);
            else if (area) Polygon(p.dc, pts.data(), (int)obj.KolPo);
            else Polyline(p.dc, pts.data(), (int)obj.KolPo);
            ++drawn;
        }
    }
    SelectObject(p.dc, oldPen);
    SelectObject(p.dc, oldBrush);
    return drawn;
}

// Draws each level in three ways, styled, styled without labels and plain, and keeps the shortest
// time of each. goalsMet is set to false on a miss and otherwise left alone, so one flag gathers
// the outcome of several calls.
bool Bench(const char* name, MapLayers& m, bool small, bool* goalsMet) {
    Picture p(small ? 320 : 1280, small ? 256 : 1024);
    DrawMapLayers* d = new DrawMapLayers;
    std::vector<POINT> pts;
    float W = m.Info.width, H = m.Info.height;
    struct Level {
        const char* name;
        float fraction;  // of the map's width shown
        double goalRatio;
    };
    const Level levels[] = {{"whole map", 1.0f, 3.0}, {"district", 0.125f, 2.0}, {"street", 0.025f, 2.0}};
    int reps = small ? 2 : 5;
    for (const Level& lv : levels) {
        // The height follows the picture's shape, which keeps the units per pixel equal in x and
        // y: a width of 65535 on 1280 x 1024 gives a height of 52428.
        float w = W * lv.fraction, h = w * p.height / p.width;
        if (h > H) h = H;
        float cx = W * 0.5f, cy = H * 0.5f;
        float x0 = cx - w / 2, x1 = cx + w / 2, y0 = cy - h / 2, y1 = cy + h / 2;
        // The view's level: the whole width over 1000 pixels is 256.
        float l = w / p.width / W * 256000;
        // On the 1280 pixel picture the three fractions give about 200, 25 and 5. On the 320 pixel
        // one they give about 800, capped to 255, then about 100 and 20.
        uint8_t level = (uint8_t)(l > 255 ? 255 : (int)l);
        double bestStyled = 1e9, bestPlain = 1e9, bestBare = 1e9;
        unsigned shapes = 0, plainObjects = 0;
        int written = 0;
        for (int i = 0; i <= reps; ++i) {  // the first round warms
            p.Clear();
            SetUp(*d, m, p, x0, y0, x1, y1, level);
            double t0 = bench::Now();
            d->DrawLayers();
            // GDI may hold calls back in a batch; without the flush the clock could stop before
            // they are carried out.
            GdiFlush();
            double t = bench::Now() - t0;
            if (i > 0 && t < bestStyled) bestStyled = t;
            // Both counts are read here because the drawing without labels below runs through the
            // same object and starts Shapes at 0 again.
            shapes = d->Shapes;
            written = d->Txt.LastWritten;
            p.Clear();
            // With Labels at 0 SetParamGDI still sets the fonts but keeps TextFlag at 0, so no
            // text is made. It goes back to 1 for the next round's styled drawing.
            d->Labels = 0;
            SetUp(*d, m, p, x0, y0, x1, y1, level);
            t0 = bench::Now();
            d->DrawLayers();
            GdiFlush();
            t = bench::Now() - t0;
            d->Labels = 1;
            if (i > 0 && t < bestBare) bestBare = t;
            p.Clear();
            t0 = bench::Now();
            plainObjects = Plain(m, p, x0, y0, x1, y1, level, pts);
            GdiFlush();
            t = bench::Now() - t0;
            if (i > 0 && t < bestPlain) bestPlain = t;
        }
        double ratio = bench::Ratio(bestStyled, bestPlain);
        // Times are in seconds, so the factor 1000 gives milliseconds. The whole map is judged by
        // its ratio alone.
        bool ok = ratio <= lv.goalRatio && (lv.fraction == 1.0f || bestStyled * 1000 <= 16);
        if (!ok) *goalsMet = false;
        printf("%s, %s (level %d): styled %.2f ms (%u shapes, %d labels; %.2f ms without "
               "labels), plain %.2f ms (%u objects), ratio %.2f (goal at most %.0f%s)%s\n",
               name, lv.name, level, bestStyled * 1000, shapes, written, bestBare * 1000,
               bestPlain * 1000,
               plainObjects, ratio, lv.goalRatio, lv.fraction == 1.0f ? "" : ", and 16 ms",
               ok ? "" : " NOT MET");
    }
    delete d;
    return true;
}
}  // namespace

// A town file that does not load is reported and skipped, while a failure with the generated map
// ends the run with 1. Missed goals are printed and leave the exit code at 0.
int main(int argc, char** argv) {
    bool small = false;
    const char* town = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--small") == 0) small = true;
        else town = argv[i];
    }
#ifdef TOLVA_DEMO_TOWN
    if (!town) town = TOLVA_DEMO_TOWN;
#endif
    bool goals = true;
    if (town) {
        MapLayers* m = new MapLayers;
        int r = m->LoadMapKmp(town, nullptr);
        if (r == 0) {
            unsigned long total = 0;
            for (uint32_t i = 0; i < m->KolLayer; ++i) total += m->Layer[i].KolMapObj;
            printf("demo town: %lu objects in %u layers\n", total, m->KolLayer);
            Bench("demo town", *m, small, &goals);
        } else {
            printf("demo town %s: load result %d\n", town, r);
        }
        delete m;
    }
    // 20,000 objects fit into the generator's first layer, so the small generated map holds areas
    // alone; 1,000,000 make 20 layers.
    unsigned objects = small ? 20000 : 1000000;
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    std::string path = std::string(tmp) + "tolva_draw_bench.kmp";
    {
        // The writer lives in this block so that its copy of the objects is gone before the map is
        // loaded and measured.
        KmpWriter w;
        GenerateBenchMap(w, objects, 4711, StyleLayer);
        if (!w.Save(path.c_str())) {
            printf("cannot write %s\n", path.c_str());
            return 1;
        }
    }
    MapLayers* m = new MapLayers;
    int r = m->LoadMapKmp(path.c_str(), nullptr);
    // Deleted before the result is looked at, so that a failed load does not leave the file
    // behind.
    DeleteFileA(path.c_str());
    if (r != 0) {
        printf("generated map: load result %d\n", r);
        delete m;
        return 1;
    }
    printf("generated map: %u objects\n", objects);
    Bench("generated map", *m, small, &goals);
    delete m;
    printf("goals %s\n", goals ? "met" : "not all met");
    return 0;
}
