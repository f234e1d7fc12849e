// The flag library: state colours, what a flag shows for a record (text, colours, marks), the
// address wrapping, the settings file, and the library's drawing into a memory picture.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "FlagSettings.h"
#include "FlagText.h"
#include "flaginfo.h"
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
    HMODULE lib = LoadLibraryA((BuiltProgramDir() + "pennant.dll").c_str());
    ASSERT_NE(lib, nullptr);
    PFN_DrawFlag draw = (PFN_DrawFlag)GetProcAddress(lib, "DrawFlag");
    PFN_GetColor colour = (PFN_GetColor)GetProcAddress(lib, "GetColor");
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

    fi.size = 551;
    RECT none = draw(dc, 100, 100, &fi);
    EXPECT_TRUE(none.left == 0 && none.top == 0 && none.right == 0 && none.bottom == 0);
    RECT null = draw(dc, 100, 100, nullptr);
    EXPECT_EQ(null.right, 0);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}
