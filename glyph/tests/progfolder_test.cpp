// The renderer as the shipped program has it: glyphkit.dll loaded from the built program folder
// itself, with the faces the build put into that folder's sys\Fonts. Without them the renderer
// switches itself off and every label of the program stays blank.
#include "glyph_test_util.h"
#include "glyphkit.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace glyphtest;

namespace {

template <class F>
void Bind(HMODULE m, const char* name, F& f)
{
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

class BuiltFolderRenderer : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = tolvatest::BuiltProgramDir();
        module_ = LoadLibraryExA((dir_ + "glyphkit.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        ASSERT_NE(module_, nullptr) << dir_ << "glyphkit.dll, error " << GetLastError();
        Bind(module_, "TSetFont", setFont_);
        Bind(module_, "TGetTextSize", getTextSize_);
        Bind(module_, "TTextDraw", textDraw_);
        ASSERT_NE(setFont_, nullptr);
        ASSERT_NE(getTextSize_, nullptr);
        ASSERT_NE(textDraw_, nullptr);
    }
    void TearDown() override
    {
        if (module_)
            FreeLibrary(module_);
    }
    SIZE Measure(HDC dc, const char* text)
    {
        unsigned long long v = getTextSize_(dc, 0, 0, text, 0);
        SIZE s = {(LONG)(int)(unsigned)(v & 0xFFFFFFFFu), (LONG)(int)(unsigned)(v >> 32)};
        return s;
    }

    std::string dir_;
    HMODULE module_ = nullptr;
    PFN_TSetFont setFont_ = nullptr;
    PFN_TGetTextSize getTextSize_ = nullptr;
    PFN_TTextDraw textDraw_ = nullptr;
};

}  // namespace

TEST_F(BuiltFolderRenderer, TheFolderCarriesTheFacesTheRendererLoads)
{
    // The default face and one face of each family the build copies.
    for (const char* f : {"LiberationSerif-Regular.ttf", "LiberationSans-Regular.ttf", "PTS55F.ttf", "PTF55F.ttf"}) {
        std::string path = dir_ + "sys\\Fonts\\" + f;
        EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
    }
}

TEST_F(BuiltFolderRenderer, CyrillicTextHasInkInEachCopiedFamily)
{
    const char kText[] = "Склад №2 — Ёлочка";
    struct Case {
        const char* face;
        COLORREF colour;
    } cases[] = {{"Liberation Sans", RGB(255, 40, 0)}, {"Liberation Serif", RGB(0, 90, 255)},
                 {"PT Sans", RGB(20, 200, 20)}, {"PT Serif", RGB(200, 200, 0)}};
    std::set<LONG> widths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        ASSERT_TRUE(setFont_(c.face, 0, 22, 0));
        Section s(320, 50);
        s.Fill(RGB(0, 0, 0));
        SetTextColor(s.dc, c.colour);
        SetBkMode(s.dc, TRANSPARENT);
        SIZE m = Measure(s.dc, kText);
        // A switched-off renderer measures nothing and draws nothing.
        EXPECT_GT(m.cx, 60);
        EXPECT_GT(m.cy, 10);
        ASSERT_TRUE(textDraw_(s.dc, 10, 35, kText, 0));
        RECT ink = InkBox(s, RGB(0, 0, 0));
        ASSERT_GE(ink.right, ink.left) << "no ink";
        EXPECT_EQ(ink.right - ink.left, m.cx);
        EXPECT_GE(ink.left, 10);
        EXPECT_LT(ink.top, 35);
        int full = 0;
        for (int y = ink.top; y <= ink.bottom; ++y)
            for (int x = ink.left; x <= ink.right; ++x)
                full += s.Pixel(x, y) == c.colour;
        EXPECT_GT(full, 20);
        widths.insert(m.cx);
    }
    // Each face was found by its name: a missing one would draw in the default face.
    EXPECT_EQ(widths.size(), sizeof cases / sizeof cases[0]);
}
