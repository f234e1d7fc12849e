/*
 * Checks that the system code page and the compiled string literals are both 1251, where К is
 * 0xCA.
 */
#include <gtest/gtest.h>
#include <windows.h>

TEST(Platform, CodePageIs1251)
{
    EXPECT_EQ(GetACP(), 1251u);
    const char* text = "Карта";
    EXPECT_EQ((unsigned char)text[0], 0xCAu);
}
