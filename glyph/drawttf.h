// The renderer's text engine: TrueType faces of the fonts folder, texts in code page 1251 laid
// out along a rotatable baseline and drawn anti-aliased into a drawing context.
#pragma once

#include "KMultiStruct.h"
#include "kdraw.h"

#include <ft2build.h>
#include FT_FREETYPE_H

// The text engine's class is part of what the renderer exports.
#define GK_API __declspec(dllexport)

class GlyphCache;

class GK_API DrawTTF {
public:
    DrawTTF();
    DrawTTF(const DrawTTF& other);
    ~DrawTTF();
    DrawTTF& operator=(const DrawTTF& other);

    unsigned SetDirFonts(char* folder);
    unsigned FindFace(char* name);
    RECT GetRectText(KDraw* dc, const char* text, int length);
    MSIZE GetSizeText(KDraw* dc, const char* text, int length);
    void DrawText(KDraw* dc, int x, int y, char* text);

    // Code point of a byte of a code page 1251 text.
    static unsigned MapCp1251(unsigned char b);
    unsigned FaceCount() { return m_Faces.GetCount(); }
    FT_Face Face(unsigned index);
    // Forgets every rendered glyph (the next texts render through FreeType again).
    void ClearCache();
    // Glyphs rendered through FreeType since construction; cached ones are not counted.
    unsigned long RenderedGlyphs() const { return m_Rendered; }
    // Releases the faces and the FreeType library (when the library is unloaded).
    void ReleaseAll();

private:
    struct Placed;
    template <class F>
    void Layout(KDraw* dc, const char* text, int length, F&& each);

    FT_Library m_Library = nullptr;
    KMultiStruct m_Faces;
    unsigned m_DefaultFace = 0;
    GlyphCache* m_Cache = nullptr;
    unsigned long m_Rendered = 0;
};

// The one text engine of the process; null when no face could be loaded.
extern DrawTTF* g_DrawTTF;
void Initialize_DrawTTF();
void UnInitialize_DrawTTF();
