#include "flajok.h"

#include <stdio.h>
#include <string.h>

#include "DebugLog.h"

namespace {

const COLORREF kDefaultBk = 0x00ECEC;
const COLORREF kTextBk = 0x00FFFF;

COLORREF Lighter(COLORREF c)
{
    int r = GetRValue(c) + 125, g = GetGValue(c) + 125, b = GetBValue(c) + 125;
    return RGB(r > 255 ? 255 : r, g > 255 ? 255 : g, b > 255 ? 255 : b);
}

HBITMAP LoadRes(HMODULE module, int id)
{
    return module ? (HBITMAP)LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, 0) : 0;
}

void DeleteIf(HGDIOBJ& object)
{
    if (object)
        DbgDeleteObject(object, DBGPOS);
    object = 0;
}

SIZE BitmapSize(HBITMAP b)
{
    SIZE s = {0, 0};
    BITMAP bm;
    if (b && GetObjectA(b, sizeof bm, &bm)) {
        s.cx = bm.bmWidth;
        s.cy = bm.bmHeight;
    }
    return s;
}

}  // namespace

Flajok::Flajok(HMODULE resources)
    : m_mirror(0), m_icon(0), m_brush(0), m_iconKind(0), m_status(0), m_iconColour(255),
      m_iconWidth(24 / 2 + 12), m_iconHeight(24 / 2 + 12), m_res(resources), m_renderer(0),
      m_bkBrush(0), m_lightBrush(0), m_bkColour(kDefaultBk), m_font(0), m_width(140), m_height(16),
      m_pen(0), m_penColour(0), m_penWidth(1), m_lineHeight(0), m_useRenderer(false), m_measuring(0), m_fontSet(false)
{
    m_text[0] = 0;
    m_bkBrush = DbgCreateSolidBrush(m_bkColour, DBGPOS);
    m_lightBrush = DbgCreateSolidBrush(Lighter(m_bkColour), DBGPOS);
    m_pen = DbgCreatePen(PS_SOLID, m_penWidth, m_penColour, DBGPOS);
    m_stemPen = DbgCreatePen(PS_NULL, 1, 0, DBGPOS);
    m_black = DbgCreateSolidBrush(0, DBGPOS);
    m_iconBrush = DbgCreateSolidBrush(0xC8C8C8, DBGPOS);
    m_iconPen = DbgCreatePen(PS_NULL, 0, 0, DBGPOS);
    m_bmp109 = LoadRes(m_res, 109);
    m_bmp107 = LoadRes(m_res, 107);
    m_bmp108 = LoadRes(m_res, 108);
    memset(&m_logFont, 0, sizeof m_logFont);
    m_logFont.lfHeight = 14;
    m_logFont.lfWidth = 7;
    m_logFont.lfWeight = 500;
    m_logFont.lfCharSet = 204;
    m_logFont.lfQuality = 2;
    strcpy(m_logFont.lfFaceName, "Times New Roman");
    m_bmp105 = LoadRes(m_res, 105);
    m_bmp106 = LoadRes(m_res, 106);
    MakeFont();
}

Flajok::~Flajok()
{
    HGDIOBJ* objects[] = {(HGDIOBJ*)&m_bkBrush, (HGDIOBJ*)&m_lightBrush, (HGDIOBJ*)&m_font,
                          (HGDIOBJ*)&m_pen,     (HGDIOBJ*)&m_stemPen,    (HGDIOBJ*)&m_black,
                          (HGDIOBJ*)&m_iconBrush, (HGDIOBJ*)&m_iconPen,  (HGDIOBJ*)&m_bmp109,
                          (HGDIOBJ*)&m_bmp107,  (HGDIOBJ*)&m_bmp108,     (HGDIOBJ*)&m_bmp105,
                          (HGDIOBJ*)&m_bmp106};
    for (HGDIOBJ* o : objects)
        DeleteIf(*o);
}

void Flajok::SetRenderer(const FlajokRenderer* renderer)
{
    m_renderer = renderer && renderer->TSetFont && renderer->TGetTextSize && renderer->TTextDraw ? renderer : 0;
    ForgetMeasures();
}

void Flajok::ForgetMeasures()
{
    for (Measured& m : m_measured) {
        m.valid = false;
        m.widths.clear();
    }
}

void Flajok::MakeFont()
{
    HGDIOBJ f = m_font;
    DeleteIf(f);
    m_font = DbgCreateFontIndirect(&m_logFont, DBGPOS);
}

void Flajok::SetLogFont(const LOGFONTA& font)
{
    LOGFONTA lf = font;
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    if (memcmp(&lf, &m_logFont, sizeof lf) == 0 && m_font)
        return;
    m_logFont = lf;
    MakeFont();
    ForgetMeasures();
}

void Flajok::SetNewPen(COLORREF colour, int width)
{
    if (m_pen && colour == m_penColour && width == m_penWidth)
        return;
    HGDIOBJ p = m_pen;
    DeleteIf(p);
    m_penColour = colour;
    m_penWidth = width;
    m_pen = DbgCreatePen(PS_SOLID, width, colour, DBGPOS);
}

void Flajok::SetNewBkColor(COLORREF colour)
{
    if (colour == m_bkColour && m_bkBrush)
        return;
    HGDIOBJ a = m_bkBrush, b = m_lightBrush;
    DeleteIf(a);
    DeleteIf(b);
    m_bkColour = colour;
    m_bkBrush = DbgCreateSolidBrush(colour, DBGPOS);
    m_lightBrush = DbgCreateSolidBrush(Lighter(colour), DBGPOS);
}

void Flajok::SetSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

// Selecting a font into a DC is dear (the platform realises it again each time) and only the
// platform's own text output needs it: the renderer keeps its font itself. So the flag's font
// goes into the DC only when the platform measures or writes, and comes out again after.
struct Flajok::GdiFont {
    HDC dc;
    HFONT font;
    HGDIOBJ old;
    bool selected;
    GdiFont(HDC d, HFONT f) : dc(d), font(f), old(0), selected(false) {}
    ~GdiFont()
    {
        if (selected && old)
            SelectObject(dc, old);
    }
    void Need()
    {
        if (!selected && font) {
            old = SelectObject(dc, font);
            selected = true;
        }
    }
};

int Flajok::CharHeight(HDC dc, GdiFont& gdi)
{
    // The renderer measures only on sections: what it found is kept per kind of picture.
    DIBSECTION ds;
    HGDIOBJ bmp = GetCurrentObject(dc, OBJ_BITMAP);
    m_measuring = bmp && GetObjectA(bmp, sizeof ds, &ds) == (int)sizeof ds && ds.dsBm.bmBits ? 1 : 0;
    Measured& known = m_measured[m_measuring];
    m_fontSet = false;
    if (known.valid) {
        m_useRenderer = known.renderer;
        m_lineHeight = known.lineHeight;
        return known.charHeight;
    }
    m_useRenderer = false;
    int height = 0;
    if (m_renderer && m_renderer->TSetFont(m_logFont.lfFaceName, m_logFont.lfWidth, m_logFont.lfHeight, 0)) {
        m_fontSet = true;
        unsigned long long s = m_renderer->TGetTextSize(dc, 0, 0, "Д", 1);
        int h = (int)(s >> 32);
        // A renderer without the face measures nothing: the text then goes through GDI.
        if (h > 0 && (s & 0xFFFFFFFFu) > 0) {
            m_useRenderer = true;
            m_lineHeight = h + 2;
            height = h;
        }
    }
    if (!m_useRenderer) {
        gdi.Need();
        SIZE s = {0, 0};
        GetTextExtentPoint32A(dc, "Ш", 1, &s);
        m_lineHeight = s.cy;
        height = s.cy;
    }
    known.valid = true;
    known.renderer = m_useRenderer;
    known.charHeight = height;
    known.lineHeight = m_lineHeight;
    return height;
}

int Flajok::MeasureLine(HDC dc, GdiFont& gdi, const char* line, int length)
{
    if (length <= 0)
        return 0;
    Measured& known = m_measured[m_measuring];
    std::string key(line, (size_t)length);
    auto it = known.widths.find(key);
    if (it != known.widths.end())
        return it->second;
    int width;
    if (m_useRenderer) {
        // The renderer reads a text up to its end: each line goes as a text of its own. Its font
        // is set once a measuring (others may have changed it since the height was kept).
        char one[FLAJOK_TEXTLEN];
        lstrcpynA(one, line, length + 1 < FLAJOK_TEXTLEN ? length + 1 : FLAJOK_TEXTLEN);
        if (!m_fontSet)
            m_renderer->TSetFont(m_logFont.lfFaceName, m_logFont.lfWidth, m_logFont.lfHeight, 0);
        m_fontSet = true;
        width = (int)(m_renderer->TGetTextSize(dc, 0, 0, one, (int)strlen(one)) & 0xFFFFFFFFu);
    } else {
        gdi.Need();
        SIZE s = {0, 0};
        GetTextExtentPoint32A(dc, line, length, &s);
        width = s.cx;
    }
    if (known.widths.size() >= 8192)
        known.widths.clear();
    known.widths.emplace(std::move(key), width);
    return width;
}

void Flajok::SetText(HDC dc, const char* text, int measure)
{
    lstrcpynA(m_text, text ? text : "", FLAJOK_TEXTLEN);
    if (!dc)
        return;
    GdiFont gdi(dc, m_font);
    int ch = CharHeight(dc, gdi);
    if (measure) {
        m_width = 0;
        m_height = ch + 4;
        const char* line = m_text;
        for (;;) {
            const char* nl = strchr(line, '\n');
            int n = nl ? (int)(nl - line) : (int)strlen(line);
            // The widest line and its margin make the width; comparing the bare line with a
            // width that already holds the margin would clip a line a little wider than the first.
            int w = MeasureLine(dc, gdi, line, n) + 12;
            if (w > m_width)
                m_width = w;
            if (!nl)
                break;
            m_height += m_lineHeight;
            line = nl + 1;
        }
    }
    // The renderer writes each line from its base line and measures a letter without its
    // descent: the last line's tails need room below it, or they fall on the box's edge.
    if (measure && m_useRenderer)
        m_height += (m_lineHeight + 2) / 3;
    if (m_icon && m_iconHeight > m_height)
        m_height = m_iconHeight;
}

void Flajok::DrawMasked(HDC dc, HBITMAP picture, HBITMAP mask, int cx, int cy)
{
    if (!picture)
        return;
    SIZE s = BitmapSize(picture);
    HDC mem = CreateCompatibleDC(dc);
    if (!mem)
        return;
    int x = cx - s.cx / 2, y = cy - s.cy / 2;
    if (mask) {
        HGDIOBJ old = SelectObject(mem, mask);
        BitBlt(dc, x, y, s.cx, s.cy, mem, 0, 0, SRCPAINT);
        SelectObject(mem, picture);
        BitBlt(dc, x, y, s.cx, s.cy, mem, 0, 0, SRCAND);
        SelectObject(mem, old);
    } else {
        HGDIOBJ old = SelectObject(mem, picture);
        BitBlt(dc, x, y, s.cx, s.cy, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
    }
    DeleteDC(mem);
}

// The vehicle picture: a small car seen from the side in the picture's fill colour, drawn at
// half size (scale divisor 2) about the icon centre.
void Flajok::DrawIcon(HDC dc, int cx, int cy)
{
    HBRUSH body = CreateSolidBrush(m_iconColour);
    HGDIOBJ oldBrush = SelectObject(dc, body);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    POINT car[] = {{cx - 8, cy + 3}, {cx - 8, cy - 1}, {cx - 4, cy - 1}, {cx - 2, cy - 5},
                   {cx + 4, cy - 5}, {cx + 6, cy - 1}, {cx + 8, cy - 1}, {cx + 8, cy + 3}};
    Polygon(dc, car, (int)(sizeof car / sizeof car[0]));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Ellipse(dc, cx - 6, cy + 1, cx - 2, cy + 5);
    Ellipse(dc, cx + 2, cy + 1, cx + 6, cy + 5);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(body);
}

RECT* Flajok::Draw(RECT* box, HDC dc, int x, int y, int anchor)
{
    // The box is the caller's to keep; without one it is measured here and not handed out.
    RECT dummy;
    RECT* out = box ? box : &dummy;
    int w = m_width + (m_icon && m_status ? 30 : 0);
    int h = m_height;
    int left, top;
    if (anchor == 0) {
        left = x;
        top = y - h - 15;
    } else if (anchor == 1) {
        left = x - w / 2;
        top = y - h;
    } else {
        left = x - w;
        top = y - h;
    }
    int right = left + w + (m_icon ? m_iconWidth : 0);
    int bottom = top + h;
    if (m_mirror)
        right = 2 * left - right;
    SetRect(out, left < right ? left : right, top, left < right ? right : left, bottom);
    if (!dc)
        return box;

    HGDIOBJ oldPen = SelectObject(dc, GetCurrentObject(dc, OBJ_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetCurrentObject(dc, OBJ_BRUSH));
    int l = out->left, r = out->right;
    // The DC's own pen and brush first: they show as a one-pixel rim at the right and bottom.
    RoundRect(dc, l, top, r, bottom, 18, 18);
    if (m_pen)
        SelectObject(dc, m_pen);
    SelectObject(dc, m_brush ? m_lightBrush : m_bkBrush);
    RoundRect(dc, l - 1, top, r - 1, bottom, 18, 18);
    RoundRect(dc, l - 2, top - 1, r - 2, bottom - 1, 18, 18);

    if (m_icon) {
        int iw = m_iconWidth;
        int cx = left + w + iw - iw / 2 - 1;
        if (m_mirror)
            cx = 2 * left - cx;
        int cy = top + h / 2;
        SelectObject(dc, m_iconPen);
        SelectObject(dc, m_iconBrush);
        Ellipse(dc, cx - iw / 2, cy - m_iconHeight / 2, cx + iw / 2, cy + m_iconHeight / 2);
        if (m_status == 5 && m_bmp105 && m_bmp106) {
            SIZE s = BitmapSize(m_bmp105);
            DrawMasked(dc, m_bmp105, m_bmp106, cx + w - s.cx / 2 - 5 + s.cx / 2, cy - 3);
        }
        switch (m_iconKind & 0x7F) {
        case 0:
            DrawIcon(dc, cx, cy);
            break;
        case 1:
            DrawMasked(dc, m_bmp109, m_bmp108, cx, cy);
            break;
        case 2:
            DrawMasked(dc, m_bmp107, m_bmp108, cx, cy);
            break;
        case 4:
            SelectObject(dc, GetStockObject(WHITE_BRUSH));
            Ellipse(dc, cx - iw / 2, cy - m_iconHeight / 2, cx + iw / 2, cy + m_iconHeight / 2);
            break;
        default:
            break;
        }
    }

    // The stem.
    int y0 = top + h - 3;
    POINT tri[3] = {{left + 9, y0}, {left, y0 + 15}, {left + 24, y0}};
    if (m_mirror)
        for (POINT& p : tri)
            p.x = 2 * left - p.x;
    SelectObject(dc, m_stemPen);
    SelectObject(dc, m_brush ? m_lightBrush : m_bkBrush);
    Polygon(dc, tri, 3);
    if (m_pen)
        SelectObject(dc, m_pen);
    int shift = m_mirror ? 1 : 0;
    POINT a[3] = {{tri[0].x + shift, y0 + 2}, {tri[1].x + shift, y0 + 15}, {tri[2].x + shift, y0 + m_penWidth - 1}};
    Polyline(dc, a, 3);
    POINT b[2] = {{tri[1].x + 1 + shift, y0 + 15}, {tri[2].x + (m_mirror ? -1 : 1) + shift, y0 + m_penWidth - 1}};
    Polyline(dc, b, 2);

    RECT scratch;
    DrawText(&scratch, dc, x, top);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    return box;
}

void Flajok::KeepInView(const RECT& view, int x, int y, int anchor)
{
    // How much of the box's width lies inside the part with the mirror given.
    auto inside = [&](uint8_t mirror) {
        uint8_t set = m_mirror;
        m_mirror = mirror;
        RECT box;
        Draw(&box, 0, x, y, anchor);
        m_mirror = set;
        int left = box.left > view.left ? box.left : view.left;
        int right = box.right < view.right ? box.right : view.right;
        return right > left ? right - left : 0;
    };
    uint8_t other = m_mirror ? 0 : 1;
    if (inside(other) > inside(m_mirror))
        m_mirror = other;
}

void Flajok::DrawText(RECT* scratch, HDC dc, int left, int top)
{
    if (!dc)
        return;
    int w = m_width + (m_icon && m_status ? 30 : 0);
    int h = m_height;
    int offset = 2;
    int lineHeight = m_lineHeight;
    bool renderer = m_useRenderer && m_renderer;
    GdiFont gdi(dc, m_font);
    if (!renderer)
        gdi.Need();
    COLORREF oldText = SetTextColor(dc, 0);
    COLORREF oldBk = SetBkColor(dc, kTextBk);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    if (renderer) {
        m_renderer->TSetFont(m_logFont.lfFaceName, m_logFont.lfWidth, m_logFont.lfHeight, 0);
        offset += lineHeight;  // the renderer writes from the base line
    } else if (!lineHeight) {
        SIZE s = {0, 0};
        GetTextExtentPoint32A(dc, "Ш", 1, &s);
        lineHeight = s.cy;
    }
    int x0 = left - m_mirror * w;
    const char* line = m_text;
    for (;;) {
        const char* nl = strchr(line, '\n');
        int n = nl ? (int)(nl - line) : (int)strlen(line);
        RECT clip = {x0, top + offset - (renderer ? lineHeight : 0), left + (1 - m_mirror) * w, top + h + offset};
        if (scratch)
            *scratch = clip;
        if (n > 0) {
            bool written = false;
            if (renderer) {
                char one[FLAJOK_TEXTLEN];
                lstrcpynA(one, line, n + 1 < FLAJOK_TEXTLEN ? n + 1 : FLAJOK_TEXTLEN);
                written = m_renderer->TTextDraw(dc, x0 + 3, top + offset, one, (int)strlen(one));
            }
            if (!written) {
                // No renderer, or one that does not write into this picture (it takes only the
                // map windows' form): GDI writes the line from its top.
                gdi.Need();
                ExtTextOutA(dc, x0 + 3, top + offset - (renderer ? lineHeight : 0), ETO_CLIPPED, &clip, line, (UINT)n, 0);
            }
        }
        if (!nl)
            break;
        offset += lineHeight;
        line = nl + 1;
    }
    SetBkMode(dc, oldMode);
    SetBkColor(dc, oldBk);
    SetTextColor(dc, oldText);
}
