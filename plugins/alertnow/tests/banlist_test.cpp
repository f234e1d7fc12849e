/*
 * Covers the ban store without any window: matching, adding, and the text file it loads from and
 * saves to. Add is the gate for new records, refusing some and folding equal ones together, and
 * IsAllowed answers 0 when a stored ban fits the event and 1 otherwise. The file tests compare
 * whole bytes, so the order of lines and the line ends are part of what is fixed here.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "BanList.h"
#include "support.h"

namespace {

// Hands out a path in the temp folder with nothing at it, so each test starts from a missing file.
std::string TempFile(const char* name)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    std::string path = std::string(dir) + name;
    DeleteFileA(path.c_str());
    return path;
}

void Write(const std::string& path, const std::string& bytes)
{
    // Binary mode matters: text mode would turn the bare line feed under test into a carriage
    // return and line feed.
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

std::string Read(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(BanList, MatchRules)
{
    StBanEvent bans;
    bans.Add(MakeBan("", "Дверь", "", "", ""));
    bans.Add(MakeBan("15", "ЗАЖИГАНИЕ", "", "", ""));
    // An empty field in a ban matches anything, and each filled one must match. The ban on 15
    // therefore leaves device 16 alone, and leaves device 15 alone for another sensor.
    struct Row {
        const char *number, *sensor, *event, *value, *status;
        int allowed;
    } rows[] = {
        {"1", "Дверь", "открыта", "1", "0", 0},        // a sensor alone bars every device
        {"99", "Дверь", "закрыта", "0", "2", 0},
        {"15", "зажигание", "вкл", "1", "0", 0},       // letter case does not count
        {"16", "зажигание", "вкл", "1", "0", 1},
        {"15", "Топливо", "слив", "30", "0", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.number) + " " + r.sensor);
        EXPECT_EQ(bans.IsAllowed(r.number, r.sensor, r.event, r.value, r.status), r.allowed);
    }
}

TEST(BanList, AddKeepsOneOfEqualBansAndBlanksCommas)
{
    StBanEvent bans;
    const BanRecord* a = bans.Add(MakeBan("15", "Дверь", "открыта", "1", "0"));
    const BanRecord* b = bans.Add(MakeBan("15", "ДВЕРЬ", "открыта", "1", "0"));
    // The second ban differs in letter case only, so Add answers with the record already stored
    // instead of a new one.
    EXPECT_EQ(a, b);
    bans.Add(MakeBan("15", "Дверь", "открыта", "1", "2"));  // differs in status only
    EXPECT_EQ(bans.Count(), 2u);
    // A line that starts with # is a comment in the file, so a number that starts so would not
    // come back as a ban.
    EXPECT_EQ(bans.Add(MakeBan("#15", "x", "", "", "")), nullptr);
    const BanRecord* c = bans.Add(MakeBan("7", "a,b", "c,d", "1,2", "e,f"));
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->sensor, "a b");
    EXPECT_STREQ(c->event, "c d");
    EXPECT_STREQ(c->value, "1 2");
    // Status is the last field of the line, and Add leaves its comma alone.
    EXPECT_STREQ(c->status, "e,f");
}

TEST(BanList, FileRoundTripWithCommentsLastLineAndBareLineFeeds)
{
    std::string path = TempFile("tolva_bans.fbn");
    // A comment, a line ended by a bare line feed, a line with a sixth field and a last line
    // without any line end.
    Write(path, "# bans of the night shift\r\n15,Дверь,открыта,1,0\n;old\r\n,Топливо,слив,,,extra\r\n7,Зажигание,вкл,1,2");
    StBanEvent bans;
    ASSERT_EQ(bans.Load(path.c_str()), 1);
    ASSERT_EQ(bans.Count(), 3u);
    EXPECT_STREQ(bans.At(0).number, "15");
    EXPECT_STREQ(bans.At(0).status, "0");  // a bare line feed takes nothing but itself
    EXPECT_STREQ(bans.At(1).sensor, "Топливо");
    EXPECT_STREQ(bans.At(1).status, "");
    EXPECT_STREQ(bans.At(2).number, "7");  // the last line without a line feed
    EXPECT_STREQ(bans.At(2).status, "2");
    EXPECT_EQ(bans.IsAllowed("3", "топливо", "слив", "5", "0"), 0);

    bans.Add(MakeBan("20", "Датчик", "сработал", "1", "0"));
    ASSERT_EQ(bans.Save(path.c_str()), 1);
    // Saving puts the comments first and the bans after them in their stored order, ends each line
    // with a carriage return and line feed, and does not write the sixth field.
    EXPECT_EQ(Read(path), "# bans of the night shift\r\n;old\r\n15,Дверь,открыта,1,0\r\n,Топливо,слив,,\r\n"
                          "7,Зажигание,вкл,1,2\r\n20,Датчик,сработал,1,0\r\n");
    StBanEvent again;
    ASSERT_EQ(again.Load(path.c_str()), 1);
    ASSERT_EQ(again.Count(), 4u);
    EXPECT_EQ(again.Comments().size(), 2u);
    // The whole records are compared, with the bytes behind each terminator, so loading and
    // MakeBan must fill the unused space alike.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(0, memcmp(&again.At(i), &bans.At(i), sizeof(BanRecord))) << i;
    DeleteFileA(path.c_str());
}

TEST(BanList, MissingFileIsCreatedEmptyAndAFolderCannotBeOpened)
{
    std::string path = TempFile("tolva_bans_new.fbn");
    StBanEvent bans;
    EXPECT_EQ(bans.Load(path.c_str()), 1);
    EXPECT_EQ(bans.Count(), 0u);
    EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(path.c_str());
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    // One ban is put in so that a failed load can be seen to leave the list untouched.
    bans.Add(MakeBan("1", "", "", "", ""));
    EXPECT_EQ(bans.Load(dir), 0);
    EXPECT_EQ(bans.Count(), 1u);  // left as it was
    EXPECT_EQ(bans.Save(dir), 0);
}

}  // namespace
