// File names of saved routes: device names cannot leave the chosen folder or make bad names, and
// an existing file is never overwritten.
#include <gtest/gtest.h>

#include <string>

#include "mainfram.h"
#include "support.h"

// The expected strings fix two rules: each character Windows forbids in a file name, and a tab,
// becomes one underscore, and so does each dot of a pair, while a lone dot stays, as in v1.2. For
// ..\..\windows that makes 2 + 1 + 2 + 1 = 6 underscores before windows, so no step up to a parent
// folder is left.
TEST(RouteFileName, DeviceNamesAreMadeSafe)
{
    struct Case {
        const char* name;
        const char* want;
    } cases[] = {
        {"Камаз 12", "Камаз 12"},
        {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"..\\..\\windows", "______windows"},
        {"v1.2", "v1.2"},
        {"x..y", "x__y"},
        {"tab\there", "tab_here"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        SafeFileNamePart(c.name, out, sizeof out);
        EXPECT_STREQ(c.want, out);
    }
}

TEST(RouteFileName, SecondRouteOfTheSameDayGetsTheNextFreeSuffix)
{
    tolvatest::ProgramFolder f;
    // The folder's path ends with a separator, which is dropped because the expected names show
    // the function putting in its own.
    std::string folder = f.Path().substr(0, f.Path().size() - 1);
    char path[MAX_PATH];
    ASSERT_TRUE(MakeRouteFileName(folder.c_str(), "Bus/7", 42, 5, 3, 2024, path, sizeof path));
    EXPECT_EQ(folder + "\\Bus_7_000042_050324.ond", path);
    // With the plain name taken, the first suffix is _0, not _1.
    ASSERT_TRUE(f.Write("Bus_7_000042_050324.ond", "x"));
    ASSERT_TRUE(MakeRouteFileName(folder.c_str(), "Bus/7", 42, 5, 3, 2024, path, sizeof path));
    EXPECT_EQ(folder + "\\Bus_7_000042_050324_0.ond", path);
    ASSERT_TRUE(f.Write("Bus_7_000042_050324_0.ond", "x"));
    ASSERT_TRUE(MakeRouteFileName(folder.c_str(), "Bus/7", 42, 5, 3, 2024, path, sizeof path));
    EXPECT_EQ(folder + "\\Bus_7_000042_050324_1.ond", path);

    MakeOneRouteFileName(42, 5, 3, 2024, path, sizeof path);
    EXPECT_STREQ("000042_050324.ond", path);
}

TEST(RouteFileName, APathThatDoesNotFitGivesNoName)
{
    // 250 characters, a separator and the 21 of dev_000001_010124.ond make 272, more than
    // MAX_PATH's 260.
    std::string folder(MAX_PATH - 10, 'a');
    char path[MAX_PATH];
    EXPECT_FALSE(MakeRouteFileName(folder.c_str(), "dev", 1, 1, 1, 2024, path, sizeof path));
    EXPECT_STREQ("", path);
}
