// The symbol font the windows' caption buttons draw their signs with. Without it the platform
// draws the signs' code letters ("0", "1", "r") in a text face instead; under Wine the set-up puts
// marlett.ttf into every prefix's windows\Fonts for this.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

int CALLBACK CollectFace(const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM lp)
{
    reinterpret_cast<std::vector<std::string>*>(lp)->push_back(lf->lfFaceName);
    return 1;
}

}  // namespace

TEST(SymbolFont, MarlettIsFoundByNameAndChosenForTheCaptionSigns)
{
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    LOGFONTA want = {};
    want.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(want.lfFaceName, "Marlett", LF_FACESIZE);
    std::vector<std::string> faces;
    EnumFontFamiliesExA(dc, &want, CollectFace, (LPARAM)&faces, 0);
    EXPECT_FALSE(faces.empty()) << "no font named Marlett (is marlett.ttf in the prefix's windows\\Fonts?)";
    for (const std::string& f : faces)
        EXPECT_EQ(f, "Marlett");

    // As the caption buttons ask for it: by name, in the symbol character set. A stand-in face
    // would answer with its own name.
    HFONT font = CreateFontA(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SYMBOL_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Marlett");
    ASSERT_NE(font, nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    char face[LF_FACESIZE] = "";
    GetTextFaceA(dc, sizeof face, face);
    EXPECT_STREQ(face, "Marlett");
    // The signs of minimize, maximize, restore and close are glyphs of that face.
    const char signs[] = "012r";
    WORD glyphs[4] = {};
    ASSERT_EQ(GetGlyphIndicesA(dc, signs, 4, glyphs, GGI_MARK_NONEXISTING_GLYPHS), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(signs[i]);
        EXPECT_NE(glyphs[i], 0xFFFF);
    }
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
}
