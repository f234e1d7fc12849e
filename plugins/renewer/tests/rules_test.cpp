// The rules both update roads decide by: which names may be written in the program folder,
// the release's digest list, the HTTP check answer, and the data road's file list with the
// files it needs.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TCPUpDate.h"
#include "UpdateRules.h"
#include "renewertest.h"
#include "support.h"
#include "updatecheck.h"

using namespace renewertest;

namespace {

// The digest of bytes as hex text, in the form the manifest and the check answer carry it. The
// digest is computed by the code under test, so these rows check the parsing; the fixed values in
// KnownDigestsAndTheirText check the digest itself.
std::string Hex(const std::string& bytes)
{
    unsigned char d[UPDATE_DIGEST_SIZE];
    char text[2 * UPDATE_DIGEST_SIZE + 1] = "";
    EXPECT_TRUE(UpdateDigest(bytes.data(), bytes.size(), d));
    UpdateDigestText(d, text);
    return text;
}

// One record as the list block holds it: the name, its zero byte, then four version words and the
// size as raw 32-bit words. "sys\a.dll" gives 9 + 1 + 20 = 30 bytes.
std::string Record(const std::string& name, unsigned long a, unsigned long b, unsigned long c, unsigned long d,
                   unsigned long size)
{
    std::string out = name;
    out.push_back(0);
    unsigned long words[5] = {a, b, c, d, size};
    out.append((const char*)words, sizeof words);
    return out;
}

}  // namespace

// The passing rows mark the edge of each ban: "console.dll" and "COM10.txt" only begin like a
// device name, while "con.txt" is refused because the part before the dot is one. A safe name may
// use either slash, but not a rooted path, a drive, a stream, a parent step, an empty part or a
// trailing dot or blank.
TEST(UpdateNames, OnlyNamesInsideTheProgramFolderPass)
{
    struct Row {
        const char* name;
        bool safe;
    } rows[] = {
        {"Tolvaran.exe", true},
        {"sys\\Plugins\\livewatch.dll", true},
        {"sys/imgs/earth.gif", true},
        {"a.b.c.dll", true},
        {"console.dll", true},
        {"COM10.txt", true},
        {"", false},
        {"..\\evil.dll", false},
        {"sys\\..\\..\\evil.dll", false},
        {"..", false},
        {".\\x.dll", false},
        {"C:\\Windows\\evil.dll", false},
        {"c:evil.dll", false},
        {"\\Windows\\evil.dll", false},
        {"/etc/passwd", false},
        {"\\\\server\\share\\x", false},
        {"Tolvaran.exe:stream", false},
        {"NUL", false},
        {"con.txt", false},
        {"sys\\AUX", false},
        {"LPT1.dll", false},
        {"com3", false},
        {"CONOUT$", false},
        {"sys\\\\x.dll", false},
        {"trailing.", false},
        {"trailing ", false},
        {"a*b.dll", false},
        {"line\nbreak", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(IsSafeUpdateName(r.name), r.safe);
    }
    // A null name and one longer than a Windows path may be are refused, not passed on or cut.
    EXPECT_FALSE(IsSafeUpdateName(nullptr));
    EXPECT_FALSE(IsSafeUpdateName(std::string(300, 'a').c_str()));
}

TEST(UpdateDigest, KnownDigestsAndTheirText)
{
    unsigned char d[UPDATE_DIGEST_SIZE];
    // 64 hex digits and the ending zero.
    char text[65];
    ASSERT_TRUE(UpdateDigest("abc", 3, d));
    UpdateDigestText(d, text);
    EXPECT_STREQ(text, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_TRUE(UpdateDigest("", 0, d));
    UpdateDigestText(d, text);
    EXPECT_STREQ(text, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    unsigned char back[UPDATE_DIGEST_SIZE];
    // Upper-case digits and a line end after the digest are accepted; the bytes must equal those
    // computed from "abc".
    EXPECT_TRUE(ParseUpdateDigest("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\r\n", back));
    ASSERT_TRUE(UpdateDigest("abc", 3, d));
    EXPECT_EQ(memcmp(back, d, sizeof d), 0);
    EXPECT_FALSE(ParseUpdateDigest("ba7816bf", back));
    // The right length of 64, but the last character is no hex digit; the next case is all digits
    // and one too long.
    EXPECT_FALSE(ParseUpdateDigest(std::string(63, 'a').append("g").c_str(), back));
    EXPECT_FALSE(ParseUpdateDigest(std::string(65, 'a').c_str(), back));

    tolvatest::ProgramFolder dir;
    ASSERT_TRUE(WriteFile(dir / "f.bin", "abc"));
    unsigned long long size = 0;
    // A digest read from disk must equal the one of the same bytes in memory. The size is
    // optional, as the call for the missing file shows.
    ASSERT_TRUE(UpdateFileDigest((dir / "f.bin").c_str(), back, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(memcmp(back, d, sizeof d), 0);
    EXPECT_FALSE(UpdateFileDigest((dir / "missing.bin").c_str(), back));
}

TEST(UpdateManifest, ReadsTheListAndRefusesWhatCouldMislead)
{
    std::string a = Hex("one"), b = Hex("two");
    UpdateManifest m;
    // One good list with what a parser must accept: both line endings, an empty line between
    // entries, two blanks or a blank and an asterisk before the name, and forward slashes.
    std::string good = a + "  Tolvaran.exe\r\n\r\n" + b + " *sys/Plugins/x.dll\n";
    ASSERT_TRUE(m.Parse(good.data(), good.size()));
    ASSERT_EQ(m.Entries().size(), 2u);
    // Lookup ignores case and takes either slash, so an entry written "sys/Plugins/x.dll" is found
    // as "sys\plugins\X.dll".
    EXPECT_TRUE(m.Find("tolvaran.EXE"));
    EXPECT_TRUE(m.Find("sys\\plugins\\X.dll"));
    EXPECT_FALSE(m.Find("other.dll"));
    // A match needs both a listed name and bytes with that entry's digest; an unlisted name does
    // not match, whatever its bytes.
    EXPECT_TRUE(m.Matches("Tolvaran.exe", "one", 3));
    EXPECT_FALSE(m.Matches("Tolvaran.exe", "two", 3));
    EXPECT_FALSE(m.Matches("other.dll", "one", 3));

    struct Row {
        const char* why;
        std::string text;
    } bad[] = {
        {"a short digest", a.substr(0, 60) + "  x.dll\n"},
        {"no blank before the name", a + "x.dll\n"},
        {"no name", a + "  \n"},
        {"a name out of the folder", a + "  ..\\x.dll\n"},
        {"a device name", a + "  NUL\n"},
        {"a name twice", a + "  x.dll\n" + b + "  X.DLL\n"},
    };
    // One bad line refuses the whole list and leaves no entries. The row with a name twice shows
    // it: its first line is good by itself, yet nothing of it may remain.
    for (const Row& r : bad) {
        SCOPED_TRACE(r.why);
        UpdateManifest n;
        EXPECT_FALSE(n.Parse(r.text.data(), r.text.size()));
        EXPECT_TRUE(n.Entries().empty());
    }
}

TEST(UpdateCheckAnswer, LinesOfTheAnswer)
{
    std::string digest = Hex("installer");
    struct Row {
        const char* why;
        std::string body;
        const char* build;
        unsigned long number;
        const char* file;
        bool offerable;
    } rows[] = {
        {"three lines", "1234 от 01.12.2026\r\nsetup.exe\r\n" + digest + "\r\n", "1234 от 01.12.2026", 1234, "setup.exe", true},
        {"leading blanks", "  77\r\nsetup.exe\r\n" + digest + "\r\n", "  77", 77, "setup.exe", true},
        {"a 30-character build line", "123456789012345678901234567890\r\nsetup.exe\r\n" + digest + "\r\n",
         "1234567890123456789", 4294967295ul, "setup.exe", true},
        {"a 24-character build line", "123456789012345678901234\r\nsetup.exe\r\n", "123456789012345678901234",
         4294967295ul, "setup.exe", false},
        {"no second line break", "55\r\n" + std::string(70, 'f'), "55", 55, "", false},
        {"no digest line", "55\r\nsetup.exe\r\n", "55", 55, "setup.exe", false},
        {"not an installer", "55\r\nsetup.dll\r\n" + digest + "\r\n", "55", 55, "setup.dll", false},
        {"a folder in the name", "55\r\nsub\\setup.exe\r\n" + digest + "\r\n", "55", 55, "sub\\setup.exe", false},
        {"a name out of the folder", "55\r\n..\\setup.exe\r\n" + digest + "\r\n", "55", 55, "..\\setup.exe", false},
    };
    // build keeps the first line as sent, leading blanks included, while number is its leading
    // digits: "  77" gives 77. A number too large for 32 bits stops at 4294967295. Parsing
    // succeeds even for answers that may not be offered; IsOfferable alone refuses a missing
    // digest, a file that is no .exe and a name with a folder in it.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        CheckAnswer a;
        ASSERT_TRUE(ParseCheckAnswer(r.body.data(), (unsigned long)r.body.size(), &a));
        EXPECT_STREQ(a.build, r.build);
        // This row's file text is not compared: the 70 letters on the unfinished second line must
        // be cut to 64, which the other branch checks.
        if (strcmp(r.why, "no second line break"))
            EXPECT_STREQ(a.file, r.file);
        else
            EXPECT_EQ(std::string(a.file), std::string(64, 'f'));
        EXPECT_EQ(a.number, r.number);
        EXPECT_EQ(IsOfferable(a), r.offerable);
    }
    CheckAnswer a;
    // Without a first line break there is no build line, so the parse itself fails, as it does for
    // a null body.
    EXPECT_FALSE(ParseCheckAnswer("no line break", 13, &a));
    EXPECT_FALSE(ParseCheckAnswer(nullptr, 0, &a));
}

TEST(UpdateSettingsFile, ModeAndHosts)
{
    tolvatest::ProgramFolder dir;
    std::string ini = dir / "UpDataClient.ini";
    EXPECT_EQ(ReadUpdateMode(ini.c_str()), UPDATE_MODE_OFF) << "no file: off";
    UpdateSettings s = ReadUpdateSettings(ini.c_str());
    EXPECT_EQ(s.port, 80);
    // Both hosts have a default, so a missing file still leaves somewhere to ask.
    EXPECT_TRUE(s.hosts[0][0] && s.hosts[1][0]);
    ASSERT_TRUE(WriteUpdateMode(ini.c_str(), 1));
    EXPECT_EQ(ReadFile(ini).find("rej=1") != std::string::npos, true);
    EXPECT_EQ(ReadUpdateMode(ini.c_str()), 1);
    // Written straight into the file, past WriteUpdateMode, as a hand-edited ini would be; the
    // mode stored before must survive next to the new keys.
    WritePrivateProfileStringA("ParamUpdate", "host1", "127.0.0.1", ini.c_str());
    WritePrivateProfileStringA("ParamUpdate", "port", "8080", ini.c_str());
    s = ReadUpdateSettings(ini.c_str());
    EXPECT_STREQ(s.hosts[0], "127.0.0.1");
    EXPECT_EQ(s.port, 8080);
    EXPECT_EQ(s.mode, 1);
}

TEST(UpdateList, RecordsOfTheBlock)
{
    // The two records take 33 and 30 bytes, 63 in all. Cutting 3 leaves the second with 17 of its
    // 20 bytes of numbers, so the parse fails after one whole record.
    std::string payload = Record("Tolvaran.exe", 1, 2, 3, 4, 100) + Record("sys\\a.dll", 0, 0, 0, 0, 7);
    std::vector<UpdateRecord> list;
    ASSERT_TRUE(ParseUpdateList((const unsigned char*)payload.data(), (unsigned long)payload.size(), &list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Tolvaran.exe");
    EXPECT_EQ(list[0].version[3], 4u);
    EXPECT_EQ(list[0].size, 100u);
    EXPECT_EQ(list[1].name, "sys\\a.dll");
    EXPECT_EQ(list[1].size, 7u);
    std::string cut = payload.substr(0, payload.size() - 3);
    EXPECT_FALSE(ParseUpdateList((const unsigned char*)cut.data(), (unsigned long)cut.size(), &list));
    // The list held two records before this call, so the count of one also shows that a parse
    // starts by emptying it.
    EXPECT_EQ(list.size(), 1u) << "the whole records before the cut are kept";
    std::string noEnd = "name without its end";
    EXPECT_FALSE(ParseUpdateList((const unsigned char*)noEnd.data(), (unsigned long)noEnd.size(), &list));
    EXPECT_TRUE(list.empty());
}

// The installed file is the stand-in program, version 1.2.3.4 in both halves.
TEST(UpdateList, WhichFilesAreNeeded)
{
    tolvatest::ProgramFolder dir;
    ASSERT_TRUE(CopyFileA(StubPath().c_str(), (dir / "versioned.exe").c_str(), FALSE));
    ASSERT_TRUE(WriteFile(dir / "plain.txt", "12345"));
    // Each word packs two parts, the higher in the upper 16 bits: 1.2 is 0x00010002 and 3.4 is
    // 0x00030004.
    const unsigned long v12 = 0x00010002, v34 = 0x00030004;
    struct Row {
        const char* why;
        const char* file;
        unsigned long version[4];
        unsigned long size;
        bool needed;
    } rows[] = {
        {"the same version", "versioned.exe", {v12, v34, v12, v34}, 1, false},
        {"a newer product version", "versioned.exe", {v12, v34 + 1, 0, 0}, 1, true},
        {"a newer file version only", "versioned.exe", {v12, v34, v12, v34 + 1}, 1, true},
        {"an older first word, newer after it", "versioned.exe", {v12 - 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 1, false},
        {"the local version is higher", "versioned.exe", {v12, v34 - 1, v12, v34 + 5}, 999999, false},
        {"the top bit compares unsigned", "versioned.exe", {0x80000000, 0, 0, 0}, 1, true},
        {"a versioned file that is missing", "missing.exe", {1, 0, 0, 0}, 5, true},
        {"an unversioned file that is missing", "missing.txt", {0, 0, 0, 0}, 5, false},
        {"an unversioned file of another size", "plain.txt", {0, 0, 0, 0}, 6, true},
        {"an unversioned file of its size", "plain.txt", {0, 0, 0, 0}, 5, false},
        {"an unversioned local file, a versioned record", "plain.txt", {0, 0, 0, 1}, 5, true},
    };
    // The four words are compared in order and the first difference decides, so a lower early word
    // outweighs higher ones after it. The size counts only when the record has no version. A
    // missing file is needed only if its record has a version, and a local file without one is
    // older than any versioned record.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        UpdateRecord rec;
        rec.name = r.file;
        memcpy(rec.version, r.version, sizeof rec.version);
        rec.size = r.size;
        EXPECT_EQ(IsFileNeeded((dir / r.file).c_str(), rec), r.needed);
    }
}

// Two names that differ only in case are two records here, unlike in the manifest. Find returns
// only records still waiting, so a marked one is gone from it while the other keeps its own size.
TEST(NeedFiles, AnArrivalMarksOnlyTheRecordOfItsExactName)
{
    NeedFiles need;
    need.Add("Lib.dll", 3);
    need.Add("lib.dll", 4);
    NeedFile f;
    ASSERT_TRUE(need.Find("lib.dll", &f));
    EXPECT_EQ(f.size, 4u);
    need.MarkReceived("lib.dll");
    EXPECT_FALSE(need.AllReceived());
    EXPECT_FALSE(need.Find("lib.dll", &f)) << "marked";
    ASSERT_TRUE(need.Find("Lib.dll", &f)) << "the other case still waits";
    EXPECT_EQ(f.size, 3u);
    EXPECT_FALSE(need.Find("LIB.DLL", &f));
    need.MarkReceived("Lib.dll");
    EXPECT_TRUE(need.AllReceived());
    need.Clear();
    EXPECT_FALSE(need.AllReceived()) << "an empty list is not a whole set";
}
