// Keyword table and the word and item splitters of reply texts.
#include <gtest/gtest.h>

#include <string>

#include "StringCmd.h"

namespace {

// One row for both splitters: item picks GetItem over GetWord, word is what must land in the
// buffer, and rest is the text from the returned pointer on.
struct SplitCase {
    const char* name;
    std::string text;
    bool item;
    std::string word;
    std::string rest;
};

}  // namespace

TEST(ReplyWords, WordsAndItems)
{
    // 300 characters exceed the 250 that are kept. The row expects "next" as the rest, so the 50
    // surplus characters must be skipped, not returned as another word.
    const std::string longWord(300, 'w');
    const SplitCase cases[] = {
        {"terminator is part of a word", "  welcome!;", false, "welcome!;", ""},
        {"reply without terminator", "welcome!", false, "welcome!", ""},
        {"quoted word keeps blanks and commas", ",,'a b, c' d", false, "a b, c", "d"},
        {"apostrophe ends an unquoted word", "ab'cd", false, "ab", "'cd"},
        {"blanks after a word are skipped", "ret_param   gu 7", false, "ret_param", "gu 7"},
        {"comma is not skipped after a word", "1,2 3", false, "1", ",2 3"},
        {"unclosed quote runs to the end", "'abc def", false, "abc def", ""},
        {"empty text", "", false, "", ""},
        {"only separators", " , ,", false, "", ""},
        {"item keeps inner and trailing blanks", "12 34 ,56", true, "12 34 ", ",56"},
        {"item after commas", ",,x y", true, "x y", ""},
        {"long word keeps 250 characters", longWord + " next", false, longWord.substr(0, 250), "next"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        char out[256];
        // The filler makes a stray write visible: 250 characters and the NUL take out[0] to
        // out[250], so out[251] must still be 'Z'.
        memset(out, 'Z', sizeof(out));
        const char* rest = c.item ? StringCmd::GetItem(c.text.c_str(), out) : StringCmd::GetWord(c.text.c_str(), out);
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(std::string(out), c.word);
        EXPECT_EQ(std::string(rest), c.rest);
        EXPECT_EQ(out[251], 'Z') << "wrote past the 251 bytes of the word buffer";
    }
    // Null text returns null but still empties the buffer, so a caller that reads it finds no word
    // left from an earlier call.
    char out[256] = "stale";
    EXPECT_EQ(StringCmd::GetWord((const char*)0, out), nullptr);
    EXPECT_STREQ(out, "");
}

TEST(ReplyWords, TableOfTheOnlineClient)
{
    StringCmd t;
    const struct { const char* word; int code; } table[] = {
        {"welcome!", 1}, {"Error", 2}, {"data", 7}, {"ret_param", 8}, {"send_msg", 9},
        {"reread_basepoints", 10}, {"lock_dev", 11}, {"unlock_dev", 12}, {"reg_dev", 13}, {"version", 14},
    };
    for (auto& r : table)
        t.AddCmd(r.word, r.code);
    ASSERT_EQ(t.GetCount(), 10u);
    // The words are added unsorted ("welcome!" before "Error"), so AddCmd has to place them.
    // Counting from 1 keeps i - 1 from wrapping below zero.
    for (unsigned long i = 1; i < t.GetCount(); ++i)
        EXPECT_LE(strcmp(t.GetRecord(i - 1)->word, t.GetRecord(i)->word), 0) << "table not sorted at " << i;

    // Case is ignored but the whole word must match: "welcome" without its "!" gives -1.
    const struct { const char* text; int code; } lookups[] = {
        {"WELCOME!", 1}, {"error", 2}, {"Data", 7}, {"version", 14}, {"", -1}, {"welcome", -1}, {"q", -1},
    };
    for (auto& l : lookups) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(t.FindCmd(l.text), l.code);
    }
    // GetCmd looks up only the first word of a text, past leading blanks, so the arguments don't
    // matter.
    EXPECT_EQ(t.GetCmd("  data 5 \x01\x02"), 7);
    EXPECT_EQ(t.GetCmd("ret_param gu 7"), 8);
    EXPECT_EQ(t.GetCmd(""), -1);
}

TEST(ReplyWords, SortOrderDuplicatesAndLimits)
{
    StringCmd t;
    t.AddCmd("b", 1);
    t.AddCmd("B", 2);      // capitals sort before small letters
    t.AddCmd("b", 3);      // a repeated word goes behind the records holding it
    t.AddCmd("\xE0", 4);   // a Cyrillic letter sorts after every ASCII one
    // Only the low 16 bits of a code survive: 0x12345 is read back as 0x2345.
    t.AddCmd("a", 0x12345);
    const char* words[] = {"B", "a", "b", "b", "\xE0"};
    const int codes[] = {2, 0x2345, 1, 3, 4};
    ASSERT_EQ(t.GetCount(), 5u);
    for (unsigned long i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(t.GetRecord(i)->word, words[i]);
        EXPECT_EQ(t.GetRecord(i)->code, codes[i]);
    }
    // The first record in table order wins, whatever the case.
    EXPECT_EQ(t.FindCmd("b"), 2);

    // The stored word is cut to 25 characters but the text looked up is not, so 25 letters find
    // code 9 and all 40 find nothing.
    std::string longWord(40, 'k');
    t.AddCmd(longWord.c_str(), 9);
    EXPECT_EQ(t.FindCmd(longWord.substr(0, 25).c_str()), 9);
    EXPECT_EQ(t.FindCmd(longWord.c_str()), -1);
}
