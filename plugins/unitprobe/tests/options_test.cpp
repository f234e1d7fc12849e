// The three options in the settings file and their page.
#include <gtest/gtest.h>

#include "ProbeOptions.h"
#include "support.h"

namespace {

TEST(ProbeOptions, ReadWithTheirDefaults)
{
    tolvatest::ProgramFolder dir;
    std::string ini = dir / "unitprobe.ini";
    // A null file text stands for a case without a settings file; the three numbers are the values
    // expected after reading.
    struct Case {
        const char* what;
        const char* file;
        int position, onlySelect, autoOpen;
    } cases[] = {
        {"no file", nullptr, 3, 1, 0},
        {"no section", "[other]\r\nonlyselect=0\r\n", 3, 1, 0},
        {"all set", "[paramanalizobj]\r\nПозиция=1\r\nonlyselect=0\r\nautoopen=1\r\n", 1, 0, 1},
        {"any number turns a switch on", "[paramanalizobj]\r\nonlyselect=7\r\nautoopen=12\r\n", 3, 1, 1},
        {"a text reads 0", "[paramanalizobj]\r\nonlyselect=yes\r\nПозиция=4\r\n", 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case wrote, so no key can leak into the next one. On the first
        // pass there is nothing to delete, and the result is ignored.
        DeleteFileA(ini.c_str());
        if (c.file)
            ASSERT_TRUE(dir.Write("unitprobe.ini", c.file));
        // Defaults apply key by key: with onlyselect=7 and autoopen=12 but no position, the result
        // is 3, 1, 1. A key that is present but not numeric counts as 0 and not as missing, so
        // onlyselect=yes gives 0 although its default is 1.
        AnalizOptions o = ReadAnalizOptions(ini);
        EXPECT_EQ(c.position, o.position);
        EXPECT_EQ(c.onlySelect, o.onlySelect);
        EXPECT_EQ(c.autoOpen, o.autoOpen);
    }
}

TEST(ProbeOptions, PageShowsAndWritesTheValues)
{
    tolvatest::ProgramFolder dir;
    std::string ini = dir / "unitprobe.ini";
    // The page needs a parent window to be created in; this one is never shown.
    HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 300, 0, 0, 0, 0);
    ASSERT_TRUE(parent);
    DlgOptiAnalizObj page;
    page.SetIni(ini);
    ASSERT_TRUE(page.Make(GetModuleHandleA(0), parent));
    AnalizOptions o = {3, 1, 0};
    // The page keeps the address: OnOk later writes the edited values back into this same
    // structure, so it has to outlive the page's use of it.
    page.Fill(&o);
    TextList& list = page.List();
    ASSERT_EQ(3, list.GetCount());
    const char* rows[3][2] = {{"Позиция", "Правая панель"},
                              {"Отображать все выбранные маршруты", "Вкл."},
                              {"Открытать статистику", "Выкл."}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        char name[256] = "", text[256] = "";
        list.GetItemName(i, name, sizeof name);
        list.GetItemText(i, text);
        EXPECT_STREQ(rows[i][0], name);
        EXPECT_STREQ(rows[i][1], text);
    }
    // "Открытать статистику" turned on and confirmed: 1 under "autoopen".
    list.SetItemText(2, "Вкл.");
    // Text and data are set together so that the row's caption and its value agree.
    list.SetItemData(2, 1);
    page.OnOk();
    EXPECT_EQ(1, o.autoOpen);
    // The fallback 9 is none of the expected values, so a key that was not written fails the check
    // instead of passing by its default.
    EXPECT_EQ(1u, GetPrivateProfileIntA("paramanalizobj", "autoopen", 9, ini.c_str()));
    EXPECT_EQ(1u, GetPrivateProfileIntA("paramanalizobj", "onlyselect", 9, ini.c_str()));
    EXPECT_EQ(3u, GetPrivateProfileIntA("paramanalizobj", "Позиция", 9, ini.c_str()));
    AnalizOptions back = ReadAnalizOptions(ini);
    EXPECT_EQ(1, back.autoOpen);
    DestroyWindow(page.m_hWnd);
    DestroyWindow(parent);
}

}  // namespace
