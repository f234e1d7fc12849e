/*
 * Checks ScriptFile from raw bytes up: unpacking a scrambled file, saving and reopening it,
 * reading it by lines, seeking in it and taking the key from an ini file. The helpers above the
 * tests build scrambled files by hand through Shifr, so the loader is tried on input that Pack did
 * not make. Tests that touch the disk do so in a ProgramFolder of their own. Buffers got from Open
 * or FromText go back through ScriptFile::Close.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "ScriptFile.h"
#include "shifr.h"
#include "support.h"

namespace {

const unsigned char* Key()
{
    return (const unsigned char*)kScriptKeyDefault;
}

// The bytes scrambled as one buffer under `key`, as a script file holds them.
std::string Scrambled(std::string bytes, const char* key = kScriptKeyDefault)
{
    Shifr shifr;
    shifr.Init((const unsigned char*)key, kScriptKeyBytes);
    // An empty string skips the call and comes back empty.
    if (!bytes.empty())
        shifr.Scramble((unsigned char*)&bytes[0], (int)bytes.size(), true);
    return bytes;
}

// The raw file: "xpl", N, N header bytes and the text, scrambled under `key`.
std::string Envelope(const std::string& text, int headerLength, const char* key = kScriptKeyDefault,
                     const char* magic = "xpl")
{
    // Three letters are taken whatever follows, so `magic` must hold at least three.
    std::string bytes(magic, 3);
    // The length is kept in one byte, so headerLength must lie in 0 to 255. The value 200 is
    // stored as 0xC8, which a loader reading signed characters would take for -56.
    bytes += (char)headerLength;
    bytes += std::string(headerLength, '\x07');
    bytes += text;
    return Scrambled(bytes, key);
}

std::string Text(const MFILE* f)
{
    return f ? std::string(f->text, f->length) : std::string("<none>");
}

std::vector<std::string> Lines(MFILE* f, int capacity)
{
    std::vector<std::string> out;
    // At least one byte is allocated, so the buffer exists even for capacity 0.
    std::vector<char> buf(capacity > 0 ? capacity : 1);
    // An empty line must answer 0 or more; a negative answer is taken as the end of the text.
    while (ScriptFile::ReadLine(f, buf.data(), capacity) >= 0)
        out.push_back(buf.data());
    return out;
}

}  // namespace

TEST(ScriptFile, LoadsTheTextBehindTheHeaderOrRefusesTheFile)
{
    tolvatest::ProgramFolder dir;
    // In the last row the literal is split after \x09 because a, b and c are hex digits and would
    // join the escape. That header claims 9 bytes and only 3 follow: with the right magic this
    // gives an empty text, not a refusal.
    struct Row {
        const char* what;
        std::string bytes;
        std::string text;  // "<none>" when no buffer is made
    } rows[] = {
        {"the editor's envelope", std::string(), "x = 1\r\nend"},
        {"header length 0", Envelope("a = 2\n", 0), "a = 2\n"},
        {"a long header", Envelope("b", 200), "b"},
        {"an empty text", Envelope("", 1), ""},
        {"another key", Envelope("a = 2\n", 1, "wrongkey1234"), "<none>"},
        {"other magic letters", Envelope("a = 2\n", 1, kScriptKeyDefault, "xpm"), "<none>"},
        {"an empty file", std::string(), "<none>"},
        {"only the magic letters", Scrambled("xpl"), ""},
        {"a header longer than the file", Scrambled("xpl\x09" "abc"), ""},
    };
    // The first row takes its bytes from Pack, so the loader is checked against the real writer as
    // well as against Envelope. The 10 is the length of the text without its closing zero.
    std::vector<unsigned char> packed = ScriptFile::Pack("x = 1\r\nend", 10, Key());
    rows[0].bytes.assign((const char*)packed.data(), packed.size());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string rel = "s.xpl";
        ASSERT_TRUE(dir.Write(rel, r.bytes));
        MFILE* f = ScriptFile::Open((dir / rel).c_str(), Key());
        EXPECT_EQ(r.text, Text(f));
        if (f) {
            // The buffer carries a zero byte behind the text that the length does not count.
            EXPECT_EQ(0, f->text[f->length]);
            EXPECT_EQ(0u, ScriptFile::Position(f));
        }
        // Refused rows arrive here with a null f, so Close has to accept null.
        ScriptFile::Close(f);
    }
    EXPECT_EQ(nullptr, ScriptFile::Open((dir / "missing.xpl").c_str(), Key()));
}

TEST(ScriptFile, SaveWritesWhatOpenReads)
{
    tolvatest::ProgramFolder dir;
    // The comment in this text holds bytes above 0x7F, which the round trip must keep unchanged.
    std::string text = "define MAX 10\r\n// \xCA\xEE\xEC\xEC\xE5\xED\xF2\xE0\xF0\xE8\xE9\r\nx = MAX";
    ASSERT_TRUE(ScriptFile::Save((dir / "a.xpl").c_str(), text.data(), (unsigned long)text.size(), Key()));
    MFILE* f = ScriptFile::Open((dir / "a.xpl").c_str(), Key());
    EXPECT_EQ(text, Text(f));
    ScriptFile::Close(f);
    // The file itself is scrambled: the text cannot be read from it.
    EXPECT_EQ(std::string::npos, dir.Read("a.xpl").find("MAX"));
}

// A file that ends right at an inaccessible page: the loader must not touch a byte past it.
TEST(ScriptFile, AShortFileIsReadWithinItsBytes)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const DWORD page = si.dwPageSize;
    // Two pages are committed and the second is then closed to access, so a read one byte past
    // data that ends at the border faults at once instead of passing unnoticed.
    unsigned char* area = (unsigned char*)VirtualAlloc(nullptr, page * 2, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(nullptr, area);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(area + page, page, PAGE_NOACCESS, &old));
    struct Row {
        const char* what;
        std::string bytes;
        long length;
    } rows[] = {
        {"three letters", Scrambled("xpl"), 0},
        {"N = 200 and no header", Scrambled("xpl\xC8"), 0},
        {"N = 200 and half the header", Scrambled("xpl\xC8" + std::string(100, 'h')), 0},
        {"N = 2 and one text byte", Envelope("q", 2), 1},
        {"two bytes", Scrambled("xp"), -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The data is placed to end exactly at the border: with a page of 4096 bytes, three
        // letters start at offset 4093.
        unsigned char* at = area + page - r.bytes.size();
        memcpy(at, r.bytes.data(), r.bytes.size());
        // Unpack works in the caller's buffer. It answers the length of the text, or -1 when the
        // bytes are refused, and leaves the text at the front, where 'q' is looked for.
        EXPECT_EQ(r.length, ScriptFile::Unpack(at, (unsigned long)r.bytes.size(), Key()));
        if (r.length > 0) {
            EXPECT_EQ('q', at[0]);
        }
    }
    // MEM_RELEASE gives back the whole reservation and requires a size of 0.
    VirtualFree(area, 0, MEM_RELEASE);
}

// A capacity of 240 leaves room for 239 characters and the closing zero, so 300 letters come out
// as 239 and then 61. The line feed is consumed but not returned.
TEST(ScriptFile, ReadLineStopsAtTheCapacityAndTheLineFeed)
{
    std::string text = std::string(300, 'a') + "\r\nlast";
    MFILE* f = ScriptFile::FromText(text.data(), (unsigned long)text.size());
    ASSERT_NE(nullptr, f);
    std::vector<std::string> lines = Lines(f, 240);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(std::string(239, 'a'), lines[0]);
    EXPECT_EQ(std::string(61, 'a') + "\r", lines[1]);  // the carriage return stays
    EXPECT_EQ("last", lines[2]);  // a last line without line feed is read whole
    EXPECT_TRUE(ScriptFile::AtEnd(f));
    // The buffer starts non-empty, so the check below proves that ReadLine clears it even when
    // nothing is left to read.
    char buf[8] = "x";
    EXPECT_EQ(-1, ScriptFile::ReadLine(f, buf, sizeof buf));
    EXPECT_STREQ("", buf);
    ScriptFile::Close(f);

    // Two line feeds in a row must give two empty lines and not be mistaken for the end.
    std::string empties = "\n\nx";
    f = ScriptFile::FromText(empties.data(), 3);
    EXPECT_EQ((std::vector<std::string>{"", "", "x"}), Lines(f, 240));
    ScriptFile::Close(f);
    EXPECT_TRUE(ScriptFile::AtEnd(nullptr));
}

// Origin 0 counts from the start, 1 from the current position and 2 back from the end. For origins
// 0 and 2 the sign of the offset makes no difference: 4 and -4 from the end of ten characters both
// give 6. Results are held within 0 to 10, and an unknown origin answers 1 and leaves the position
// alone.
TEST(ScriptFile, SeekClampsToTheText)
{
    struct Row {
        unsigned long from;
        long offset;
        int origin;
        int answer;
        unsigned long pos;
    } rows[] = {
        {5, 3, 0, 0, 3},    {5, -3, 0, 0, 3},  {5, 40, 0, 0, 10}, {5, 2, 1, 0, 7},
        {5, -9, 1, 0, 0},   {5, 9, 1, 0, 10},  {5, 4, 2, 0, 6},   {5, -4, 2, 0, 6},
        {5, 40, 2, 0, 0},   {5, 1, 3, 1, 5},   {5, 1, -1, 1, 5},
    };
    MFILE* f = ScriptFile::FromText("0123456789", 10);
    ASSERT_NE(nullptr, f);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.offset << " from origin " << r.origin);
        // The position is set directly, so a row does not depend on where the previous one ended.
        f->pos = r.from;
        EXPECT_EQ(r.answer, ScriptFile::Seek(f, r.offset, r.origin));
        EXPECT_EQ(r.pos, ScriptFile::Position(f));
    }
    ScriptFile::Close(f);
}

TEST(ScriptFile, TheKeyIsASettingWithADefault)
{
    tolvatest::ProgramFolder dir;
    std::string ini = dir / "scriptrun.ini";
    struct Row {
        const char* value;  // null: no key at all
        const char* key;
    } rows[] = {
        {nullptr, kScriptKeyDefault},
        {"Ab3#Ab3#Ab3#", "Ab3#Ab3#Ab3#"},
        {"short", kScriptKeyDefault},
        {"thirteen char", kScriptKeyDefault},
        {"\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB", kScriptKeyDefault},
    };
    // A value counts as a key only in the second row; values of 5 and 13 characters, and one of 12
    // bytes above 0x7F, fall back to the default.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "(none)");
        // A null value deletes the entry, which gives the first row its missing key.
        WritePrivateProfileStringA("Scripts", "Key", r.value, ini.c_str());
        unsigned char key[kScriptKeyBytes];
        // The buffer is filled with non-zero bytes, so the closing zero checked below has to come
        // from ScriptKeySetting.
        memset(key, 0x55, sizeof key);
        ScriptKeySetting(ini.c_str(), key);
        EXPECT_EQ(std::string(r.key), std::string((const char*)key));
        EXPECT_EQ(0, key[kScriptKeyChars]);
    }
    // A file saved under the setting's key opens only under that key.
    unsigned char key[kScriptKeyBytes];
    // The last row left a rejected value in the ini file, so the good key is written again.
    WritePrivateProfileStringA("Scripts", "Key", "Ab3#Ab3#Ab3#", ini.c_str());
    ScriptKeySetting(ini.c_str(), key);
    ASSERT_TRUE(ScriptFile::Save((dir / "k.xpl").c_str(), "x", 1, key));
    MFILE* f = ScriptFile::Open((dir / "k.xpl").c_str(), key);
    EXPECT_EQ("x", Text(f));
    ScriptFile::Close(f);
    EXPECT_EQ(nullptr, ScriptFile::Open((dir / "k.xpl").c_str(), Key()));
}
