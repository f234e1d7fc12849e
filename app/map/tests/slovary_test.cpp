/*
 * Exercises a word dictionary that maps each word to the map objects naming it, along with the
 * token, case and copy helpers used with text. Most tests build their dictionary through one
 * helper, which adds the words first, then attaches flat occurrence lists and has the word table
 * cut them up per word. Searches leave their hits as word indices in the dictionary, so these are
 * read before the next search. The remaining tests cover editing occurrences, rejected counts,
 * growth of the text store and the limit on words.
 */
#include "slovary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mapalloc.h"
#include "support.h"

namespace {

// A dictionary with the given words and, for each, the objects (layer, object) naming it.
void Fill(Slovary& s, const std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>>& w) {
    // Flat lists in word order: words with 3, 1 and 1 objects give lengths 3, 1, 1 and five
    // layer/object pairs, which MakeAddSlov shares out by those lengths.
    std::vector<uint16_t> len, lay, obj;
    for (auto& e : w) {
        EXPECT_TRUE(s.AddSlovo(e.first.c_str(), 0));
        len.push_back((uint16_t)e.second.size());
        for (auto& o : e.second) {
            lay.push_back((uint16_t)o.first);
            obj.push_back((uint16_t)o.second);
        }
    }
    // One spare element keeps each array non-empty even when no word has an occurrence; the counts
    // set below leave it out.
    s.MasAll.lenslov = MAP_NEW_ARRAY(uint16_t, len.size() + 1, "lenslov");
    s.MasAll.namlay = MAP_NEW_ARRAY(uint16_t, lay.size() + 1, "namlay");
    s.MasAll.namobj = MAP_NEW_ARRAY(uint16_t, obj.size() + 1, "namobj");
    memcpy(s.MasAll.lenslov, len.data(), len.size() * 2);
    memcpy(s.MasAll.namlay, lay.data(), lay.size() * 2);
    memcpy(s.MasAll.namobj, obj.data(), obj.size() * 2);
    s.MasAll.kollenslov = (uint32_t)len.size();
    s.MasAll.kol = (uint32_t)lay.size();
    // A fatal assertion returns only from this helper, so the calling test would still run on.
    ASSERT_TRUE(s.MakeAddSlov(0));
}

std::vector<std::string> Found(Slovary& s) {
    std::vector<std::string> r;
    for (uint16_t i = 0; i < s.KolSovp; ++i) r.push_back(s.Word(s.NamSovp[i]));
    return r;
}

TEST(NextToken, Cases) {
    struct Case {
        const char* text;
        const char* token;
        int rest;  // offset of the returned position
    } cases[] = {
        {"  ,'Red Square', 5", "Red Square", 15},  // the comma before 5
        {"abc,def", "abc", 3},
        {"\x01\x10 word  next", "word", 9},
        {"", "", 0},
        {"a'b", "a", 1},
        {"'open", "open", 5},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled beforehand, so the empty-text case passes only if the token is really cleared.
        char token[256] = "x";
        const char* rest = NextToken(c.text, token);
        EXPECT_STREQ(c.token, token);
        EXPECT_EQ(c.rest, rest - c.text);
    }
    char token[256] = "x";
    EXPECT_EQ(nullptr, NextToken(nullptr, token));
    EXPECT_STREQ("", token);
    std::string longWord(300, 'q');
    NextToken(longWord.c_str(), token);
    // A token is cut at 250 characters, which fits the 256-byte buffers used here.
    EXPECT_EQ(250u, strlen(token));
}

TEST(ToLower1251, Table) {
    struct Case {
        unsigned char in, out;
    } cases[] = {{0xC0, 0xE0}, {0xDF, 0xFF}, {0xA8, 0xA8}, {'Z', 'z'},
                 {'A', 'a'},   {'z', 'z'},   {'5', '5'},   {0xE0, 0xE0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ((char)c.out, ToLower1251((char)c.in));
    }
    char d[8] = "x";
    // An empty source still clears the target, but the result is null instead of the target.
    EXPECT_EQ(nullptr, CopyText(d, ""));
    EXPECT_STREQ("", d);
    EXPECT_EQ(d, CopyText(d, "abc"));
}

TEST(Slovary, PrefixSearchWithOptionalSecondWord) {
    Slovary s;
    Fill(s, {{"Lenin", {{0, 1}}},
             {"Lesnaya", {{0, 2}}},
             {"Mira", {{0, 3}, {0, 2}}},
             {"Ленина", {{1, 7}}},
             {"Мира", {{1, 7}}}});
    // The search text is a writable array because SerchNach may rewrite it in place.
    char t1[] = "le";
    EXPECT_EQ(2, s.SerchNach(t1));
    EXPECT_EQ(std::vector<std::string>({"Lenin", "Lesnaya"}), Found(s));
    char t2[] = "LE";
    EXPECT_EQ(2, s.SerchNach(t2));
    // Both words must share an object: Lesnaya and Mira meet at (0, 2), while Lenin has only (0,
    // 1).
    char t3[] = "le mi";
    EXPECT_EQ(1, s.SerchNach(t3));
    EXPECT_EQ(std::vector<std::string>({"Lesnaya"}), Found(s));
    EXPECT_STREQ("le mi", t3);  // "le" is not the found word itself
    char t4[] = "lesnaya";
    EXPECT_EQ(1, s.SerchNach(t4));
    EXPECT_STREQ("Lesnaya", t4);
    char t5[] = "ленина, мира";
    EXPECT_EQ(1, s.SerchNach(t5));
    // Only the first word takes the dictionary's spelling; the second stays as typed.
    EXPECT_STREQ("Ленина, мира", t5);
    char t6[] = "ЛЕН";
    EXPECT_EQ(1, s.SerchNach(t6));
    EXPECT_EQ(std::vector<std::string>({"Ленина"}), Found(s));
    char t7[] = "zz";
    EXPECT_EQ(0, s.SerchNach(t7));
    EXPECT_EQ(0, s.SerchNach(nullptr));
    char empty[] = "";
    EXPECT_EQ(0, s.SerchNach(empty));
}

TEST(Slovary, FindWordAndFindWordNoCase) {
    Slovary s;
    // 0xFFFF means no match, and an empty dictionary gives it too.
    EXPECT_EQ(0xFFFF, s.FindWordNoCase("abc"));
    Fill(s, {{"Lenin", {{0, 1}}}, {"Mira", {{0, 3}}}});
    // The text may run on after the word, but case must match.
    _Slov* w = s.FindWord("Mira street");
    ASSERT_NE(nullptr, w);
    EXPECT_STREQ("Mira", w->text);
    EXPECT_EQ(1, w->count);
    EXPECT_EQ(3, w->namobj[0]);
    EXPECT_EQ(nullptr, s.FindWord("mira"));
    EXPECT_EQ(1, s.FindWordNoCase("MIRA"));
    // The whole word has to match here, unlike the prefix search.
    EXPECT_EQ(0xFFFF, s.FindWordNoCase("Mir"));
}

TEST(Slovary, OccurrencesAreRemovedAndShifted) {
    Slovary s;
    Fill(s, {{"a", {{0, 1}, {0, 2}, {1, 2}}}, {"b", {{0, 2}}}, {"c", {{0, 5}}}});
    // Removes the pair (0, 2) from "a" and "b"; (1, 2) stays because its layer differs. "b" keeps
    // its place with a count of 0, so word indices do not move.
    s.RemoveOccurrences(0, 2);
    ASSERT_EQ(3u, s.KolSlov);
    EXPECT_EQ(2, s.Slov[0].count);
    EXPECT_EQ(1, s.Slov[0].namobj[0]);
    EXPECT_EQ(1, s.Slov[0].namlay[1]);
    EXPECT_EQ(0, s.Slov[1].count);
    EXPECT_EQ(1, s.Slov[2].count);
    // Objects of layer 0 numbered above 1 drop by one, so 5 becomes 4.
    s.ShiftOccurrences(0, 1);
    EXPECT_EQ(4, s.Slov[2].namobj[0]);
    EXPECT_EQ(1, s.Slov[0].namobj[0]);  // not greater: kept
    EXPECT_EQ(2, s.Slov[0].namobj[1]);  // another layer: kept
}

TEST(Slovary, WordTableRefusesCountsBeyondTheOccurrences) {
    Slovary s;
    Fill(s, {{"a", {{0, 1}}}, {"b", {{0, 2}}}});
    // The lengths now add up to 501 against two stored occurrences, so building the table fails
    // and leaves no words.
    s.MasAll.lenslov[1] = 500;
    EXPECT_FALSE(s.MakeAddSlov(0));
    EXPECT_EQ(0u, s.KolSlov);
}

TEST(Slovary, AddSlovoWarnsAboutBlanksAndGrowsItsStore) {
    Slovary s;
    {
        tolvatest::BoxAnswerer boxes("error slovo");
        EXPECT_TRUE(s.AddSlovo("two  blanks", 0));
        EXPECT_TRUE(boxes.WaitCount(2));
        EXPECT_EQ(2, boxes.Count());
    }
    EXPECT_EQ(1u, s.KolSlov);
    EXPECT_FALSE(s.AddSlovo(nullptr, 0));
    // Past the first reserve the store is moved; the words stay readable.
    std::string big(60000, 'x');
    EXPECT_TRUE(s.AddSlovo(big.c_str(), 0));
    EXPECT_TRUE(s.AddSlovo(big.c_str(), 0));
    // No occurrence lists were set: the words alone are enough to build the table.
    EXPECT_TRUE(s.MakeAddSlov(0));
    ASSERT_EQ(3u, s.KolSlov);
    EXPECT_STREQ("two  blanks", s.Word(0));
    EXPECT_EQ(60000u, strlen(s.Word(2)));
    s.FreeMem();
    EXPECT_EQ(0u, s.KolSlov);
    EXPECT_EQ(nullptr, s.Slova[0].masslov);
}

TEST(Slovary, WordLimit) {
    Slovary s;
    char w[16];
    {
        tolvatest::BoxAnswerer boxes("Slovary::AddSlovo");
        for (int i = 0; i < 65500; ++i) {
            snprintf(w, sizeof(w), "w%d", i);
            ASSERT_TRUE(s.AddSlovo(w, 0)) << i;
        }
        // The word that reaches the limit is still accepted and raises the single box; the one
        // after it is refused. The highest index, 65499, stays below the 0xFFFF that
        // FindWordNoCase returns for no match.
        EXPECT_TRUE(boxes.WaitCount(1));
        ASSERT_EQ(1, boxes.Count());
        EXPECT_EQ("KolSlo==65500", boxes.Texts()[0]);
    }
    EXPECT_FALSE(s.AddSlovo("more", 0));
    EXPECT_EQ(65500u, s.KolSlov);
}

}  // namespace
