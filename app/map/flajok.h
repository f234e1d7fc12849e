// Flajok: a caption flag on a map: a rounded box with lines of text, a stem pointing down to an
// anchor pixel, optionally an icon circle at its right end, a status mark and an image at its
// left. It draws with GDI and, when the text renderer is bound, measures and writes its text
// through the renderer. The route map window and the flag library draw with it.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <string>
#include <unordered_map>

#define FLAJOK_TEXTLEN 1024

// The text renderer's functions the flag uses (bound by the owner from glyphkit.dll).
struct FlajokRenderer {
    bool (*TSetFont)(const char* face, int width, int height, int orientation);
    unsigned long long (*TGetTextSize)(HDC dc, int, int, const char* text, int length);
    bool (*TTextDraw)(HDC dc, int x, int y, const char* text, int length);
};

class Flajok {
public:
    // resources: the module with the flag's bitmaps (105 to 109); null: none are drawn.
    explicit Flajok(HMODULE resources = 0);
    ~Flajok();
    Flajok(const Flajok&) = delete;
    Flajok& operator=(const Flajok&) = delete;

    // Binds the renderer (null: GDI only). The functions must stay valid while the flag lives.
    void SetRenderer(const FlajokRenderer* renderer);
    // Fifteen 32-bit values forming a LOGFONT (the face name being the last eight); the font is
    // made again only when they differ from the stored description.
    void SetLogFont(const LOGFONTA& font);
    void SetNewPen(COLORREF colour = 0, int width = 1);
    void SetNewBkColor(COLORREF colour);
    // Stores the text (cut to 1023 characters) and, with a DC and measure, sizes the box to it.
    void SetText(HDC dc, const char* text, int measure);
    void SetSize(int width, int height);
    // Draws the flag for the anchor pixel; box (may be null) gets the box rectangle, normalised,
    // and is what is answered. Without a DC it only computes the rectangle.
    RECT* Draw(RECT* box, HDC dc, int x, int y, int anchor);
    // Chooses the side of its anchor the box stands on (the mirror) for a flag drawn with these
    // x, y and anchor in a picture of the given part: the side set stays unless the box would
    // leave the part there and on the other side more of it is inside.
    void KeepInView(const RECT& view, int x, int y, int anchor);
    void DrawText(RECT* scratch, HDC dc, int left, int top);

    const char* GetText() const { return m_text; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    COLORREF BkColor() const { return m_bkColour; }
    int LineHeight() const { return m_lineHeight; }

    uint8_t m_mirror;      // 1: the box stands to the left of its left edge
    uint8_t m_icon;        // 1: an icon circle at the right end
    uint8_t m_brush;       // 0 background brush, 1 the lighter one
    uint8_t m_iconKind;    // low 7 bits: 0 vehicle picture, 1 bitmap 109, 2 bitmap 107, 4 white circle;
                           // bit 7: the image to the left of the box
    uint8_t m_status;      // non-zero with the icon: 30 pixels wider; 5 also the status mark
    COLORREF m_iconColour; // fill colour of the vehicle picture (255)
    int m_iconWidth;       // the picture's size fields: half of 24 plus 12
    int m_iconHeight;

private:
    struct GdiFont;
    void MakeFont();
    int CharHeight(HDC dc, GdiFont& gdi);
    int MeasureLine(HDC dc, GdiFont& gdi, const char* line, int length);
    void DrawIcon(HDC dc, int cx, int cy);
    static void DrawMasked(HDC dc, HBITMAP picture, HBITMAP mask, int cx, int cy);

    HMODULE m_res;
    const FlajokRenderer* m_renderer;
    char m_text[FLAJOK_TEXTLEN];
    HBRUSH m_bkBrush;
    HBRUSH m_lightBrush;
    COLORREF m_bkColour;
    HFONT m_font;
    int m_width;
    int m_height;
    HPEN m_pen;
    COLORREF m_penColour;
    int m_penWidth;
    HPEN m_stemPen;
    HBRUSH m_black;
    HBRUSH m_iconBrush;
    HPEN m_iconPen;
    HBITMAP m_bmp109, m_bmp107, m_bmp108, m_bmp105, m_bmp106;
    LOGFONTA m_logFont;
    int m_lineHeight;
    bool m_useRenderer;  // the renderer measured the font at the last SetText

    // What measuring found, for pictures that are sections (1) and others (0): measuring is the
    // dearest part of a flag after its text, and a font measures a line the same every time.
    // Forgotten when the font or the renderer changes.
    struct Measured {
        bool valid = false;
        bool renderer = false;
        int charHeight = 0, lineHeight = 0;
        std::unordered_map<std::string, int> widths;
    };
    Measured m_measured[2];
    int m_measuring;  // the slot of the SetText under way
    bool m_fontSet;   // the renderer's font was set in it
    void ForgetMeasures();
};
