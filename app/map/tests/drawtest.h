// What the drawing tests share: a 32-bit memory picture, style blocks and style files built in
// the test, and a small generated map set drawn whole into the picture.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drawmaplayers.h"
#include "kmpwriter.h"
#include "maplayers.h"
#include "support.h"

namespace drawtest {

// A top-down 32-bit picture selected into a memory DC, white.
struct Canvas {
    Canvas(int w, int h) : width(w), height(h) {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* b = nullptr;
        bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &b, nullptr, 0);
        bits = (uint32_t*)b;
        old = SelectObject(dc, bmp);
        ReleaseDC(nullptr, screen);
        Clear(RGB(255, 255, 255));
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    void Clear(COLORREF c) {
        GdiFlush();
        uint32_t v = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        for (int i = 0; i < width * height; ++i) bits[i] = v;
    }
    COLORREF At(int x, int y) const {
        GdiFlush();
        if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
        uint32_t v = bits[y * width + x];
        return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
    }
    // Pixels of the colour inside [x0, x1) x [y0, y1).
    int Count(COLORREF c, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (At(x, y) == c) ++n;
        return n;
    }
    // Dark pixels (text in black, whatever its smoothing) and reddish ones inside the box.
    int Dark(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                COLORREF c = At(x, y);
                if (c != CLR_INVALID && GetRValue(c) + GetGValue(c) + GetBValue(c) < 300) ++n;
            }
        return n;
    }
    int Reddish(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                COLORREF c = At(x, y);
                if (c != CLR_INVALID && GetRValue(c) > 150 && GetGValue(c) < 100 && GetBValue(c) < 100) ++n;
            }
        return n;
    }
    // Pixels that are not white inside the box.
    int Inked(int x0, int y0, int x1, int y1) const {
        return (x1 - x0) * (y1 - y0) - Count(RGB(255, 255, 255), x0, y0, x1, y1);
    }
    int width, height;
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
    uint32_t* bits;
};

inline void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

// Style items.
inline std::vector<uint8_t> Fill(COLORREF c) {
    std::vector<uint8_t> b;
    Put16(b, 1);
    Put32(b, c);
    return b;
}
inline std::vector<uint8_t> Pen(int style, int width, COLORREF c) {
    std::vector<uint8_t> b;
    Put16(b, 2);
    Put32(b, (uint32_t)style);
    Put32(b, (uint32_t)width);
    Put32(b, c);
    return b;
}
inline std::vector<uint8_t> Font(int height, int width, COLORREF text) {
    _MFont f;
    memset(&f, 0, sizeof(f));
    f.lf.lfHeight = height;
    f.lf.lfWidth = width;
    f.lf.lfWeight = 400;
    f.lf.lfCharSet = 204;
    strcpy(f.lf.lfFaceName, "Liberation Sans");
    f.textColour = text;
    f.backColour = RGB(255, 255, 255);
    f.backMode = TRANSPARENT;
    std::vector<uint8_t> b;
    Put16(b, 3);
    const uint8_t* p = (const uint8_t*)&f;
    b.insert(b.end(), p, p + sizeof(f));
    return b;
}
inline std::vector<uint8_t> Kind(uint16_t k) {
    std::vector<uint8_t> b;
    Put16(b, 4);
    Put16(b, k);
    return b;
}
inline std::vector<uint8_t> Pattern(uint32_t n) {
    std::vector<uint8_t> b;
    Put16(b, 5);
    Put32(b, n);
    return b;
}
// One scale range of the given items.
inline std::vector<uint8_t> Range(uint8_t maxLevel, uint8_t minLevel,
                                  const std::vector<std::vector<uint8_t>>& items) {
    std::vector<uint8_t> body;
    for (const auto& i : items) body.insert(body.end(), i.begin(), i.end());
    std::vector<uint8_t> r;
    Put16(r, (uint16_t)(body.size() + 2));
    r.push_back(maxLevel);
    r.push_back(minLevel);
    r.insert(r.end(), body.begin(), body.end());
    return r;
}
// A style block (length, then the ranges).
inline std::vector<uint8_t> Block(const std::vector<std::vector<uint8_t>>& ranges) {
    std::vector<uint8_t> body;
    for (const auto& r : ranges) body.insert(body.end(), r.begin(), r.end());
    std::vector<uint8_t> b;
    Put32(b, (uint32_t)body.size());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A packed 24-bit bitmap of w x h whose pixel (x, y) is colour(x, y); biSizeImage as given
// (-1: the real size).
template <class F>
std::vector<uint8_t> Dib24(int w, int h, F colour, int64_t sizeImage = -1) {
    int stride = ((w * 24 + 31) / 32) * 4;
    BITMAPINFOHEADER bh = {};
    bh.biSize = sizeof(bh);
    bh.biWidth = w;
    bh.biHeight = h;
    bh.biPlanes = 1;
    bh.biBitCount = 24;
    bh.biSizeImage = sizeImage < 0 ? (DWORD)(stride * h) : (DWORD)sizeImage;
    std::vector<uint8_t> b((const uint8_t*)&bh, (const uint8_t*)&bh + sizeof(bh));
    for (int row = 0; row < h; ++row) {
        int y = h - 1 - row;  // bottom-up
        std::vector<uint8_t> line(stride, 0);
        for (int x = 0; x < w; ++x) {
            COLORREF c = colour(x, y);
            line[x * 3] = GetBValue(c);
            line[x * 3 + 1] = GetGValue(c);
            line[x * 3 + 2] = GetRValue(c);
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    return b;
}

// The bytes of a style file: the declared count, then each entry with its length.
inline std::string StyleFile(uint32_t declared, const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> b;
    Put32(b, declared);
    for (const auto& e : entries) {
        Put32(b, (uint32_t)e.size());
        b.insert(b.end(), e.begin(), e.end());
    }
    return std::string(b.begin(), b.end());
}

// Points the drawer at the whole of a 1000 x 1000 unit map, unturned, drawn into the canvas.
inline void AimAtWholeMap(DrawMapLayers& d, const Canvas& canvas) {
    d.Dc = canvas.dc;
    d.Xmin = 0;
    d.Ymin = 0;
    d.Xmax = 1000;
    d.Ymax = 1000;
    d.Width = canvas.width;
    d.Height = canvas.height;
    d.MapW = 1000;
    d.MapH = 1000;
    d.Cos = 1;
    d.Sin = 0;
}

// A map set of 1000 x 1000 units drawn whole into a 200 x 200 picture: 5 units a pixel, map
// point (x, y) at pixel (x / 5, 200 - y / 5).
struct MapFixture {
    MapFixture() : canvas(200, 200), draw(new DrawMapLayers) {
        w.width = 1000;
        w.height = 1000;
        w.lat1 = 56.0;
        w.lon1 = 37.0;
        w.lat2 = 56.01;
        w.lon2 = 37.02;
    }
    int Layer(uint8_t type, const std::vector<std::vector<uint8_t>>& ranges, uint8_t minLevel = 0,
              uint8_t maxLevel = 255, uint8_t mode = 1, int32_t kind = 100) {
        int l = w.AddLayer(kind, type, minLevel, maxLevel, mode, 16);
        w.layers[l].hasStyle = !ranges.empty();
        for (const auto& r : ranges) w.layers[l].style.insert(w.layers[l].style.end(), r.begin(), r.end());
        return l;
    }
    int Obj(int layer, const std::vector<SPOINT>& pts, const char* name = nullptr) {
        int o = w.AddObject(layer, pts);
        if (name) w.AddName(layer, o, 1, name);
        return o;
    }
    static std::vector<SPOINT> Box(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
        return {MakeSPoint(x0, y0), MakeSPoint(x1, y0), MakeSPoint(x1, y1), MakeSPoint(x0, y1)};
    }
    bool Load() {
        std::string path = dir / "map.kmp";
        if (!w.Save(path.c_str())) return false;
        return set.LoadMapKmp(path.c_str(), nullptr) == 0;
    }
    bool Draw(uint8_t level = 100) {
        canvas.Clear(RGB(255, 255, 255));
        DrawMapLayers& d = *draw;
        AimAtWholeMap(d, canvas);
        d.SetParam(&set, level, 100, 100, 5, 5);
        bool ok = d.DrawLayers();
        GdiFlush();
        return ok;
    }
    static int Px(unsigned x) { return (int)(x / 5); }
    static int Py(unsigned y) { return 200 - (int)(y / 5); }
    COLORREF At(unsigned x, unsigned y) const { return canvas.At(Px(x), Py(y)); }

    tolvatest::ProgramFolder dir;
    KmpWriter w;
    MapLayers set;
    Canvas canvas;
    std::unique_ptr<DrawMapLayers> draw;
};

}  // namespace drawtest
