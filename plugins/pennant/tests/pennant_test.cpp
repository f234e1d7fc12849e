// The flag library: state colours, what a flag shows for a record (text, colours, marks), the
// address wrapping, the settings file, and the library's drawing into a memory picture.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "FlagCache.h"
#include "FlagSettings.h"
#include "FlagText.h"
#include "flaginfo.h"
#include "flajok.h"
#include "pluginhost.h"
#include "screenshot.h"
#include "support.h"

using namespace tolvatest;

namespace {

FlagSettings Defaults()
{
    FlagSettings s;
    DefaultFlagSettings(&s);
    return s;
}

FlagInfo Info()
{
    FlagInfo fi;
    memset(&fi, 0, sizeof fi);
    fi.size = FLAGINFO_SIZE;
    fi.name = "Борт";
    fi.number = 123;
    fi.valid = 1;
    fi.inputMask = 0xFF;
    return fi;
}

}  // namespace

TEST(FlagColours, EachStateHasItsColourAndOthersNone)
{
    FlagSettings s = Defaults();
    struct Case {
        int state;
        COLORREF want;
    } cases[] = {
        {0, s.colourMoving}, {7, s.colourMoving}, {1, s.colourAlarm},   {8, s.colourAlarm},
        {2, s.colourGuardOn}, {9, s.colourGuardOn}, {3, s.colourStop},  {10, s.colourStop},
        {4, s.colourGuardOff}, {11, s.colourGuardOff}, {5, s.colourStopOff}, {12, s.colourStopOff},
        {6, 0}, {13, 0}, {-1, 0}, {100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlagStateColour(s, c.state), c.want) << "state " << c.state;
    EXPECT_EQ(s.colourMoving, 0x78FF78u);
    EXPECT_EQ(s.colourAlarm, 0x0000FFu);
}

TEST(FlagLook, TheBackgroundFollowsMotionInputsGuardAndAlarm)
{
    FlagSettings s = Defaults();
    struct Case {
        const char* what;
        WORD speed;
        UINT32 status1;  // input 0 is bit 20
        BYTE mode;
        UINT32 guard;
        INT32 alarm;
        COLORREF want;
        BYTE wantMode;
    } cases[] = {
        {"moving", 40, 0, 0, 0, 0, s.colourMoving, 0},
        {"stop, ignition on", 0, 1u << 20, 0, 0, 0, s.colourStop, 0},
        {"stop, ignition off", 0, 0, 0, 0, 0, s.colourStopOff, 0},
        {"guard armed, quiet", 0, 0, FLAGINFO_GUARDMODE, FLAGINFO_GUARD_ARMED, 0, s.colourGuardOn, 1},
        {"guard armed, an input on", 0, 1u << 22, FLAGINFO_GUARDMODE, FLAGINFO_GUARD_ARMED, 0, s.colourAlarm, 1},
        {"guard disarmed", 30, 0, FLAGINFO_GUARDMODE, 0, 0, s.colourGuardOff, 2},
        {"an alarm", 40, 0, 0, 0, 1, s.colourAlarm, 0},
    };
    for (const Case& c : cases) {
        FlagInfo fi = Info();
        fi.speed = c.speed;
        fi.state[0] = c.status1;
        fi.mode = c.mode;
        fi.guard = c.guard;
        fi.alarm = c.alarm;
        FlagLook look;
        BuildFlagLook(s, fi, &look);
        EXPECT_EQ(look.background, c.want) << c.what;
        EXPECT_EQ(look.mode, c.wantMode) << c.what;
    }
    // A passive input never counts.
    FlagInfo fi = Info();
    fi.state[0] = 1u << 20;
    fi.inputKinds[0] = FLAGINFO_KIND_PASSIVE;
    EXPECT_FALSE(FlagInputActive(fi, 0));
}

TEST(FlagLook, TheLinesFollowTheSettings)
{
    FlagSettings s = Defaults();
    FlagInfo fi = Info();
    fi.speed = 42;
    FlagLook look;
    BuildFlagLook(s, fi, &look);
    std::string text = look.text;
    EXPECT_EQ(text.substr(0, text.find('\n')), "Борт_000123");
    EXPECT_NE(text.find("42 км/ч"), std::string::npos) << text;
    EXPECT_EQ(look.mark, 0);

    // A point without a valid position is marked.
    fi.valid = 0;
    BuildFlagLook(s, fi, &look);
    EXPECT_NE(std::string(look.text).find("Борт_000123 (!)"), std::string::npos) << look.text;
    EXPECT_EQ(look.mark, 5);

    // The short form: the name alone.
    s.nameOnlyUsed = 1;
    fi.valid = 1;
    BuildFlagLook(s, fi, &look);
    EXPECT_STREQ(look.text, "Борт");
    EXPECT_EQ(look.icon, 0);

    // With the detail bit, one line per configured input.
    s = Defaults();
    fi = Info();
    fi.detail = FLAGINFO_DETAIL_INPUTS;
    fi.inputMask = (1u << 0) | (1u << 9);
    fi.state[0] = 1u << 20;
    fi.state[1] = 40;
    fi.inputKinds[9] = FLAGINFO_KIND_PERCENT;
    strcpy(fi.inputNames[0], "Зажигание");
    strcpy(fi.inputNames[9], "Топливо");
    BuildFlagLook(s, fi, &look);
    EXPECT_NE(std::string(look.text).find("\n1 - Зажигание"), std::string::npos) << look.text;
    EXPECT_NE(std::string(look.text).find("\n60 - Топливо"), std::string::npos) << look.text;
}

TEST(FlagLook, TheAddressIsWrappedInPlaceAtTenColumns)
{
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"ул. Мира", "ул. Мира"},                                    // no longer than the column
        {"улица Ленина, дом 12", "улица Ленина,\nдом 12"},
        {"проспект Победы, дом 7, корпус 2", "проспект Победы,\nдом 7, корпус 2"},
        {"Садовая улица 1", "Садовая улица 1"},                      // fewer than five characters would follow
    };
    for (const Case& c : cases) {
        char text[128];
        strcpy(text, c.in);
        WrapAtColumn(text, 10);
        EXPECT_STREQ(text, c.want) << c.in;
    }
    // Through the flag: the caller's text is the wrapped one afterwards.
    FlagSettings s = Defaults();
    s.lineAddress = 1;
    FlagInfo fi = Info();
    char address[64] = "улица Ленина, дом 12";
    fi.text = address;
    FlagLook look;
    BuildFlagLook(s, fi, &look);
    EXPECT_STREQ(address, "улица Ленина,\nдом 12");
    EXPECT_NE(std::string(look.text).find("улица Ленина,\nдом 12"), std::string::npos);
}

TEST(FlagSettingsFile, TheRecordRoundTripsAndADamagedOneGivesTheDefaults)
{
    ProgramFolder folder;
    std::string ini = folder / "Tolvaran.ini";
    FlagSettings s = Defaults();
    s.colourMoving = 0x123456;
    s.lineAddress = 1;
    s.nameOnlyUsed = 1;
    s.reserved20 = 77;
    s.reserved21 = 5;
    ASSERT_TRUE(SaveFlagSettings(ini.c_str(), &s));
    EXPECT_EQ(s.reserved21, 0);
    FlagSettings back;
    ASSERT_TRUE(LoadFlagSettings(ini.c_str(), &back));
    EXPECT_EQ(memcmp(&back, &s, sizeof s), 0);
    // The main program's own sections in the same file stay.
    WritePrivateProfileStringA("ServerNet", "adr", "127.0.0.1", ini.c_str());
    ASSERT_TRUE(LoadFlagSettings(ini.c_str(), &back));

    WritePrivateProfileStringA(FLAGSETTINGS_SECTION, FLAGSETTINGS_KEY, "0011", ini.c_str());
    EXPECT_FALSE(LoadFlagSettings(ini.c_str(), &back));
    FlagSettings d = Defaults();
    EXPECT_EQ(memcmp(&back, &d, sizeof d), 0);
    EXPECT_FALSE(LoadFlagSettings((folder / "none.ini").c_str(), &back));
}

TEST(FlagLibrary, DrawFlagPaintsTheStateColourAndRefusesAWrongRecord)
{
    PluginHost host;
    ASSERT_TRUE(host.Load(BuiltProgramDir() + "pennant.dll", PluginHost::kLibrary));
    PFN_DrawFlag draw = host.Entry<PFN_DrawFlag>("DrawFlag");
    PFN_GetColor colour = host.Entry<PFN_GetColor>("GetColor");
    ASSERT_TRUE(draw && colour);
    HDC screen = GetDC(0);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 400, 300);
    ReleaseDC(0, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT all = {0, 0, 400, 300};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));

    FlagInfo fi = Info();
    fi.speed = 50;
    RECT r = draw(dc, 300, 200, &fi);
    ASSERT_LT(r.left, r.right);
    ASSERT_LT(r.top, r.bottom);
    EXPECT_LE(r.bottom, 200);
    // Inside the box: the colour of a moving vehicle, which the list colours share.
    COLORREF moving = colour(FLAG_STATE_MOVING);
    int hits = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            hits += GetPixel(dc, x, y) == moving;
    EXPECT_GT(hits, (r.right - r.left) * (r.bottom - r.top) / 4);
    EXPECT_FALSE(SavePicture(dc, 400, 300, "moving-flag.png").empty());

    fi.size = 551;
    RECT none = draw(dc, 100, 100, &fi);
    EXPECT_TRUE(none.left == 0 && none.top == 0 && none.right == 0 && none.bottom == 0);
    RECT null = draw(dc, 100, 100, nullptr);
    EXPECT_EQ(null.right, 0);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

// A flag stands to the left of its point, and to its right where on the left it would leave the
// picture; drawn again there it comes from the kept pictures and keeps its side.
TEST(FlagLibrary, DrawFlagKeepsTheBoxInsideThePicture)
{
    PluginHost host;
    ASSERT_TRUE(host.Load(BuiltProgramDir() + "pennant.dll", PluginHost::kLibrary));
    PFN_DrawFlag draw = host.Entry<PFN_DrawFlag>("DrawFlag");
    ASSERT_TRUE(draw);
    HDC screen = GetDC(0);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 400, 300);
    ReleaseDC(0, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    const struct {
        const char* what;
        int x;
        bool right;  // the box to the right of the point
    } cases[] = {{"in the middle", 250, false}, {"at the left edge", 10, true}, {"at the right edge", 395, false}};
    for (int pass = 0; pass < 6; ++pass)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            FlagInfo fi = Info();
            fi.speed = 50;
            RECT r = draw(dc, c.x, 200, &fi);
            ASSERT_LT(r.left, r.right);
            EXPECT_GE(r.left, 0);
            EXPECT_LE(r.right, 400);
            if (c.right)
                EXPECT_EQ(r.left, c.x - 2) << "pass " << pass;
            else
                EXPECT_EQ(r.right, c.x - 2) << "pass " << pass;
        }
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

// ---- Kept flag pictures ----------------------------------------------------------------------

namespace {

// A 32-bit picture filled with a busy pattern, so that anything a kept picture gets wrong about
// what shows through is seen.
struct Busy {
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
    int w, h;
    // kind 0: a picture like the screen's; 1: a 24-bit section with its bottom row first in
    // memory, as the map window's picture is; 2: a 32-bit section with its top row first; 3: a
    // 24-bit section with its top row first.
    Busy(int width, int height, int kind = 0) : w(width), h(height)
    {
        HDC screen = GetDC(0);
        dc = CreateCompatibleDC(screen);
        BITMAPINFO si = Info32();
        si.bmiHeader.biBitCount = kind == 1 || kind == 3 ? 24 : 32;
        if (kind == 1)
            si.bmiHeader.biHeight = h;
        void* bits = 0;
        bmp = kind ? CreateDIBSection(screen, &si, DIB_RGB_COLORS, &bits, 0, 0) : CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(0, screen);
        old = SelectObject(dc, bmp);
        std::vector<DWORD> px((size_t)w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[(size_t)y * w + x] = (DWORD)((x * 37 + y * 11) * 2654435761u) >> 8;
        BITMAPINFO bi = Info32();
        SelectObject(dc, old);
        SetDIBits(dc, bmp, 0, (UINT)h, px.data(), &bi, DIB_RGB_COLORS);
        SelectObject(dc, bmp);
    }
    ~Busy()
    {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    BITMAPINFO Info32() const
    {
        BITMAPINFO bi;
        memset(&bi, 0, sizeof bi);
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        return bi;
    }
    std::vector<DWORD> Pixels()
    {
        std::vector<DWORD> px((size_t)w * h);
        BITMAPINFO bi = Info32();
        SelectObject(dc, old);
        GetDIBits(dc, bmp, 0, (UINT)h, px.data(), &bi, DIB_RGB_COLORS);
        SelectObject(dc, bmp);
        for (DWORD& p : px)
            p &= 0xFFFFFF;
        return px;
    }
};

struct FlagCase {
    const char* what;
    BYTE mirror, icon, status, iconKind;
    COLORREF bk;
    const char* text;
};

Flajok* g_caseFlag = 0;

RECT PaintCase(HDC dc, int x, int y, bool draw, void* text)
{
    g_caseFlag->SetText(dc, (const char*)text, 1);
    RECT r;
    g_caseFlag->Draw(&r, draw ? dc : 0, x, y, 0);
    return r;
}

// Half of what lies below shows through: no kept picture can stand for that.
RECT PaintBlend(HDC dc, int x, int y, bool draw, void*)
{
    RECT r = {x, y - 20, x + 30, y};
    if (!draw)
        return r;
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP one = CreateCompatibleBitmap(dc, 1, 1);
    HGDIOBJ old = SelectObject(mem, one);
    SetPixel(mem, 0, 0, RGB(255, 0, 0));
    BLENDFUNCTION bf = {AC_SRC_OVER, 0, 128, 0};
    GdiAlphaBlend(dc, r.left, r.top, 30, 20, mem, 0, 0, 1, 1, bf);
    SelectObject(mem, old);
    DeleteObject(one);
    DeleteDC(mem);
    return r;
}

// Paints by where it stands: a kept picture would move it unchanged.
RECT PaintByPlace(HDC dc, int x, int y, bool draw, void*)
{
    RECT r = {x, y - 10, x + 10, y};
    if (draw)
        for (int i = 0; i < 10; ++i)
            SetPixel(dc, x + i, y - 5, RGB((x * 7) & 255, (y * 13) & 255, i * 20));
    return r;
}

// One drawing of the case through the cache beside the same painting done directly.
void ExpectKeptAsPainted(FlagCache& cache, const FlagCase& c, const POINT& p, int kind, int pass)
{
    std::string key = c.what;  // the DC's state tells the two kinds of picture apart
    Busy direct(400, 300, kind), kept(400, 300, kind);
    // The DC's own pen and brush show at the rim: they are part of the look.
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ b1 = SelectObject(direct.dc, red), b2 = SelectObject(kept.dc, red);
    RECT want = PaintCase(direct.dc, p.x, p.y, true, (void*)c.text);
    RECT got = cache.Draw(kept.dc, p.x, p.y, key, PaintCase, (void*)c.text);
    SelectObject(direct.dc, b1);
    SelectObject(kept.dc, b2);
    DeleteObject(red);
    EXPECT_TRUE(EqualRect(&want, &got));
    std::vector<DWORD> a = direct.Pixels(), b = kept.Pixels();
    size_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differ += a[i] != b[i];
    EXPECT_EQ(differ, 0u) << "pass " << pass << " at " << p.x << "," << p.y;
}

// Paintings a kept picture cannot stand for are found out and painted as they are.
void ExpectOddPaintingsDirect(FlagCache& cache)
{
    const FlagCache::PaintFn odd[] = {PaintBlend, PaintByPlace};
    for (FlagCache::PaintFn paint : odd)
        for (int pass = 0; pass < 2; ++pass) {
            Busy direct(200, 100), kept(200, 100);
            paint(direct.dc, 50 + pass, 60, true, 0);
            cache.Draw(kept.dc, 50 + pass, 60, paint == PaintBlend ? "blend" : "place", paint, 0);
            EXPECT_TRUE(direct.Pixels() == kept.Pixels());
        }
    EXPECT_EQ(cache.DirectCount(), 2u);
}

// A look changed in the DC's state is another look.
void ExpectDcStateMakesAnotherLook(FlagCache& cache, const FlagCase& c)
{
    size_t before = cache.Count();
    Busy pic(400, 300);
    HGDIOBJ oldPen = SelectObject(pic.dc, GetStockObject(WHITE_PEN));
    for (int pass = 0; pass < 2; ++pass)
        cache.Draw(pic.dc, 200, 150, c.what, PaintCase, (void*)c.text);
    SelectObject(pic.dc, oldPen);
    EXPECT_EQ(cache.Count(), before + 1);
}

}  // namespace

TEST(FlagCache, KeptFlagsGiveThePixelsOfThePaintingAndOthersArePaintedDirectly)
{
    const FlagCase cases[] = {
        {"plain box", 0, 0, 0, 0, 0x00ECEC, "Борт_000123"},
        {"mirrored, three lines", 1, 0, 0, 0, RGB(0, 200, 0), "Борт_000123\n17-дек-26 08:47:51\n45 км/ч"},
        {"vehicle picture", 1, 1, 0, 0, RGB(255, 128, 0), "Машина 7\nул. Ленина,\nдом 12"},
        {"no valid position", 1, 1, 5, 0, RGB(200, 200, 200), "Борт (!)"},
        {"white circle", 0, 1, 0, 4, RGB(255, 0, 0), "Тревога"},
    };
    Flajok flag;
    g_caseFlag = &flag;
    FlagCache cache(48u << 20, 2, 1e9);  // kept from the second painting, however long keeping takes
    // Inside, at the left edge (partly off the picture) and at the top.
    const POINT at[] = {{200, 150}, {3, 120}, {300, 12}};
    // The two 24-bit kinds come one after the other: what is remembered of one picture's row
    // order must not be taken for the next one's.
    const char* kinds[] = {"screen-like picture", "24-bit section, bottom row first", "24-bit section, top row first",
                           "32-bit section"};
    const int kindOf[] = {0, 1, 3, 2};
    for (int k = 0; k < 4; ++k)
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(kinds[k]);
        flag.m_mirror = c.mirror;
        flag.m_icon = c.icon;
        flag.m_status = c.status;
        flag.m_iconKind = c.iconKind;
        flag.SetNewBkColor(c.bk);
        // Painted once, then kept, then the kept one drawn.
        for (int pass = 0; pass < 2; ++pass)
            for (const POINT& p : at)
                ExpectKeptAsPainted(cache, c, p, kindOf[k], pass);
    }
    EXPECT_GE(cache.Count(), sizeof cases / sizeof cases[0]);
    EXPECT_EQ(cache.DirectCount(), 0u);
    // On the three sections every drawing after the first painting of a look went straight into
    // the bits (elsewhere by blits).
    EXPECT_EQ(cache.CopiedCount(), 3u * (sizeof cases / sizeof cases[0]) * (2 * (sizeof at / sizeof at[0]) - 1));
    EXPECT_GT(cache.Bytes(), 0u);
    ExpectOddPaintingsDirect(cache);
    ExpectDcStateMakesAnotherLook(cache, cases[0]);
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.Bytes(), 0u);
    g_caseFlag = 0;
}

TEST(FlagCache, OldLooksGoWhenTheLimitIsReached)
{
    Flajok flag;
    g_caseFlag = &flag;
    FlagCache cache(64 * 1024, 2, 1e9);
    Busy pic(400, 300);
    char text[32];
    for (int i = 0; i < 40; ++i) {
        snprintf(text, sizeof text, "Борт %d", i);
        cache.Draw(pic.dc, 200, 150, text, PaintCase, text);
        cache.Draw(pic.dc, 200, 150, text, PaintCase, text);  // kept from its second painting
        EXPECT_LE(cache.Bytes(), 64u * 1024);
    }
    EXPECT_LT(cache.Count(), 40u);
    EXPECT_GT(cache.Count(), 0u);
    g_caseFlag = 0;
}
