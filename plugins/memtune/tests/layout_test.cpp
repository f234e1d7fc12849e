// The memory image layout and the fuel calibration tables: each field's text and its store, the
// choices, the title, the packing of the tables, their files and the line.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GaugeTables.h"
#include "ImageLayout.h"
#include "support.h"

namespace {

// Finds a field by its page and control id with a linear search over the table. An unknown pair
// marks the running test as failed but still returns the first entry, because the caller needs a
// valid reference to go on with.
const MemField& Field(int page, int control)
{
    size_t n = 0;
    const MemField* f = MemFields(&n);
    for (size_t i = 0; i < n; ++i)
        if (f[i].page == page && f[i].control == control)
            return f[i];
    ADD_FAILURE() << "no field " << page << "/" << control;
    return f[0];
}

// Gives two upper-case digits per byte with nothing between them, so 0x0A 0x01 becomes "0A01"; the
// rows below spell their expected bytes this way.
std::string Hex(const BYTE* p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

// Both blocks start with a fill pattern instead of zeros, so a byte that a store left alone can be
// told from one it set to 0. A refused text therefore leaves 5A in the image. The 7168 bytes of
// the extended block (0x1C00) reach exactly to the end of the packed gauge tables.
struct Blocks {
    std::vector<BYTE> image = std::vector<BYTE>(1024, 0x5A);
    std::vector<BYTE> ext = std::vector<BYTE>(7168, 0x33);
};

}  // namespace

TEST(ImageLayout, TypedTextsGoIntoTheirBytes)
{
    // The two limits are stored as the value less one: "90" becomes 89 (0x59), and the accepted
    // range 1 to 256 fits a byte as 0 to 255. Numbers out of range are refused, not clamped.
    struct Row {
        const char* what;
        int page, control;
        const char* typed;
        int at;          // where to look, in the image (or the extended block for ext)
        bool ext;
        const char* hex; // the bytes there after the store
    } rows[] = {
        {"period 300 is refused: the byte keeps its value", MEMPAGE_MAIN, 1002, "300", 14, false, "5A"},
        {"period 255, the largest", MEMPAGE_MAIN, 1002, "255", 14, false, "FF"},
        {"period 0", MEMPAGE_MAIN, 1002, "0", 14, false, "00"},
        {"a negative number is refused", MEMPAGE_MAIN, 1003, "-1", 45, false, "5A"},
        {"not a number is refused", MEMPAGE_MAIN, 1003, "12x", 45, false, "5A"},
        {"an empty number is refused", MEMPAGE_MAIN, 1003, "", 45, false, "5A"},
        {"Bluetooth limit stores one less", MEMPAGE_SERVICE, 1001, "90", 383, false, "59"},
        {"GSM limit 0 is refused", MEMPAGE_SERVICE, 1002, "0", 382, false, "5A"},
        {"GSM limit 256 stores 255", MEMPAGE_SERVICE, 1002, "256", 382, false, "FF"},
        {"GSM limit 257 is refused", MEMPAGE_SERVICE, 1002, "257", 382, false, "5A"},
        {"register 0x100 is refused", MEMPAGE_SERVICE, 1016, "100", 448, false, "5A"},
        {"register in hexadecimal", MEMPAGE_SERVICE, 1016, "1F", 448, false, "1F"},
        {"register 0x15", MEMPAGE_SERVICE, 1024, "a0", 456, false, "A0"},
        {"international phone", MEMPAGE_MAIN, 1017, "+79001234567", 512, false,
         "919700214365F7FFFFFFFFFFFFFFFFFF"},
        {"a letter ends the number", MEMPAGE_MAIN, 1018, "12a4", 528, false, "8121FFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"star, hash, p and w: nibbles A to D", MEMPAGE_MAIN, 1024, "*#pw", 608, false,
         "81BADCFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"an empty phone", MEMPAGE_MAIN, 1026, "", 640, false, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"31 digits: 30 kept", MEMPAGE_MAIN, 1025, "1234567890123456789012345678901", 624, false,
         "81214365870921436587092143658709"},
        {"server address", MEMPAGE_INTERNET, 1030, "10.1.200.3", 88, false, "0A01C803"},
        {"address parts keep their low bits", MEMPAGE_INTERNET, 1033, "256.257.1.2", 80, false, "00010102"},
        {"an empty address changes nothing", MEMPAGE_INTERNET, 1031, "", 92, false, "5A5A5A5A"},
        {"16-character name: 15 and a NUL", MEMPAGE_MAIN, 1001, "ABCDEFGHIJKLMNOP", 288, false,
         "4142434445464748494A4B4C4D4E4F00"},
        {"short name keeps the bytes after its NUL", MEMPAGE_MAIN, 1001, "AB", 288, false, "4142005A"},
        {"APN of 32 bytes", MEMPAGE_INTERNET, 1026, "internet", 304, false, "696E7465726E657400"},
        {"balance request", MEMPAGE_INTERNET, 1029, "*100#", 704, false, "2A31303023005A"},
        {"action string padded with NULs", MEMPAGE_SENSORS, 1002, "go", 64, true, "676F0000"},
        {"event 21 text", MEMPAGE_EVENTS, 1019, "x", 896 + 6 * 64, true, "780000"},
        {"shown-only phone is not written", MEMPAGE_MAIN, 1016, "123", 656, false, "5A5A"},
        {"engineering line is not written", MEMPAGE_SERVICE, 1029, "RST:000", 11, false, "5A"},
    };
    // A phone takes 16 bytes: a type byte, 0x91 after a plus and 0x81 otherwise, then two digits
    // per byte with the first in the low nibble. "+79001234567" gives 91, then 97 00 21 43 65,
    // then F7 since the eleventh digit has no partner, and FF to the end. Fifteen bytes remain for
    // digits, hence the limit of 30. An empty number has no type byte: all 16 are FF.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Blocks b;
        StoreMemFieldText(Field(row.page, row.control), row.typed, b.image.data(), b.ext.data());
        // Texts end in different ways: the name and the balance request write one NUL and leave
        // what follows (5A), while the action string also clears the byte after its NUL (33
        // becomes 00).
        const std::vector<BYTE>& where = row.ext ? b.ext : b.image;
        // The comparison covers as many bytes as the row spells out, so a row proves a neighbour
        // untouched only when its hex string reaches that far.
        size_t n = strlen(row.hex) / 2;
        EXPECT_EQ(row.hex, Hex(where.data() + row.at, n));
    }
}

// Checks the reading direction: all rows read one image that is prepared first.
TEST(ImageLayout, BytesShowAsTheirControlsText)
{
    Blocks b;
    BYTE* im = b.image.data();
    im[14] = 44;
    im[383] = 89;
    im[449] = 0x0B;
    // The 0x5A behind the NUL is there to be ignored.
    memcpy(im + 288, "TRUCK\0\x5A", 7);
    memcpy(im + 304, "0123456789abcdef0123456789abcdef", 32);  // no NUL: all 32
    // Copied by length, as the address contains a zero byte that would end a string copy.
    memcpy(im + 80, "\x0A\x00\x01\xFF", 4);
    memset(im + 512, 0xFF, 16);
    // The low nibble comes first: 3A gives A, shown as a star, and then 3; F1 gives 1 and then F,
    // which ends the number. The array ends in zeros, so a reader that skipped the F nibbles would
    // add digits to "*31".
    const BYTE star[16] = {0x81, 0x3A, 0xF1, 0xFF};
    memcpy(im + 528, star, 16);
    const BYTE plus[16] = {0x91, 0x97, 0xF0};
    memcpy(im + 544, plus, 16);
    strcpy((char*)b.ext.data() + 896, "event fifteen");
    // Fills one event text with no NUL. The byte after it is 0x33, the character 3, so reading too
    // far would lengthen the expected text.
    memset(b.ext.data() + 960, 'z', 64);
    im[11] = 7;
    im[382] = 4;
    // The engineering line is put together from bytes of other fields. The 7 at byte 11 gives
    // RST:007, the limits at 382 and 383 appear plus one as 005 and 090, and these sixteen bytes,
    // cut to A0 to AF, are printed in pairs.
    for (int a = 416; a < 432; ++a)
        im[a] = (BYTE)a;
    struct Row {
        const char* what;
        int page, control;
        bool ext;
        std::string shown;
    } rows[] = {
        {"number", MEMPAGE_MAIN, 1002, true, "44"},
        {"limit plus one", MEMPAGE_SERVICE, 1001, true, "90"},
        {"register", MEMPAGE_SERVICE, 1017, true, "0B"},
        {"name up to its NUL", MEMPAGE_MAIN, 1001, true, "TRUCK"},
        {"APN of the full field", MEMPAGE_INTERNET, 1026, true, "0123456789abcdef0123456789abcdef"},
        {"address", MEMPAGE_INTERNET, 1033, true, "10.0.1.255"},
        {"phone of 0xFF bytes", MEMPAGE_MAIN, 1017, true, ""},
        {"a stored star shows as a star", MEMPAGE_MAIN, 1018, true, "*31"},
        {"plus", MEMPAGE_MAIN, 1019, true, "+790"},
        {"event text", MEMPAGE_EVENTS, 1001, true, "event fifteen"},
        {"64 characters without a NUL", MEMPAGE_EVENTS, 1002, true, std::string(64, 'z')},
        {"no extended block", MEMPAGE_SENSORS, 1001, false, kNoExtendedData},
        {"engineering line", MEMPAGE_SERVICE, 1029, true,
         "RST:007  ERG:005  ERB:090  PRS: A0A1 A2A3 A4A5 A6A7 A8A9 AAAB ACAD AEAF "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.shown, MemFieldText(Field(row.page, row.control), im, row.ext ? b.ext.data() : nullptr));
    }
    // Without the extended block nothing is written to it.
    StoreMemFieldText(Field(MEMPAGE_SENSORS, 1001), "lost", im, nullptr);
}

TEST(ImageLayout, FlagsAndChoicesKeepTheOtherBits)
{
    // How much of the byte a store touches depends on the field's kind. A flag changes its own bit
    // (0x01 becomes 0x81), a delay the low three bits (0xF9 with choice 7 becomes 0xFF), and the
    // input mode bit 7 in inverted sense, choice 0 setting it (0x41 becomes 0xC1). A zone choice
    // replaces the whole byte, bit 7 included: 0x83 with choice 5 becomes 0x05. The summer-time
    // flag in bit 7 therefore has to be stored after the zone.
    struct Row {
        const char* what;
        int page, control;
        BYTE before;
        int choice;      // -2: a flag row
        bool on;
        int shown;       // the choice or flag shown for `before`
        BYTE after;
    } rows[] = {
        {"flag set", MEMPAGE_MAIN, 1038, 0x01, -2, true, 0, 0x81},
        {"flag cleared", MEMPAGE_MAIN, 1007, 0x81, -2, false, 1, 0x80},
        {"GR. of input 2 is bit 1", MEMPAGE_SENSORS, 1012, 0x00, -2, true, 0, 0x02},
        {"zone 3", MEMPAGE_MAIN, 1059, 0x83, 5, false, 3, 0x05},
        {"zone byte 14 shows none and is kept", MEMPAGE_MAIN, 1059, 14, -1, false, -1, 14},
        {"zone byte 0x8F shows none and is kept", MEMPAGE_MAIN, 1059, 0x8F, -1, false, -1, 0x8F},
        {"zone 15 shows none", MEMPAGE_MAIN, 1059, 0x8F, 2, false, -1, 0x02},
        {"delay keeps bits 3-7", MEMPAGE_SENSORS, 1060, 0xF9, 7, false, 1, 0xFF},
        {"delay OFF to normal", MEMPAGE_SENSORS, 1062, 0x07, 0, false, 7, 0x00},
        {"bit 7 set: analog inputs", MEMPAGE_SENSORS, 1066, 0x80, 1, false, 0, 0x00},
        {"bit 7 clear: fuel counter", MEMPAGE_SENSORS, 1066, 0x41, 0, false, 1, 0xC1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Blocks b;
        const MemField& f = Field(row.page, row.control);
        b.image[f.offset] = row.before;
        // -2 marks a flag row because -1 is taken: it means that no choice is selected, is shown
        // for the zone values 14 and 15, and leaves the byte as it was when stored.
        if (row.choice == -2) {
            // The shown state is checked before the store, which changes the byte being read.
            EXPECT_EQ(row.shown != 0, MemFieldFlag(f, b.image.data()));
            StoreMemFieldFlag(f, row.on, b.image.data());
        } else {
            EXPECT_EQ(row.shown, MemFieldChoice(f, b.image.data()));
            StoreMemFieldChoice(f, row.choice, b.image.data());
        }
        EXPECT_EQ(row.after, b.image[f.offset]);
    }
    // A zone byte of 15 with no selection written, then the summer-time box: only bit 7 moves.
    for (bool summer : {true, false}) {
        Blocks b;
        b.image[464] = 15;
        StoreMemFieldChoice(Field(MEMPAGE_MAIN, 1059), -1, b.image.data());
        StoreMemFieldFlag(Field(MEMPAGE_MAIN, 1040), summer, b.image.data());
        // The low nibble stays 15 although it matches no choice, so a value the list cannot show
        // survives a store of both fields.
        EXPECT_EQ(summer ? 0x8F : 0x0F, b.image[464]);
    }
}

TEST(ImageLayout, EveryFieldHasItsOwnControlAndBits)
{
    size_t n = 0;
    const MemField* f = MemFields(&n);
    for (size_t i = 0; i < n; ++i)
        for (size_t k = i + 1; k < n; ++k) {
            SCOPED_TRACE(std::to_string(f[i].page) + "/" + std::to_string(f[i].control));
            EXPECT_FALSE(f[i].page == f[k].page && f[i].control == f[k].control);
            // Offsets in the extended block count from a different start, so an equal number there
            // is no clash with the image.
            bool image = f[i].kind != MEMF_EXTTEXT && f[k].kind != MEMF_EXTTEXT;
            bool bothFlags = f[i].kind == MEMF_FLAG && f[k].kind == MEMF_FLAG;
            // The engineering line is left out since it shows bytes that belong to other fields.
            if (image && f[i].offset == f[k].offset && f[i].kind != MEMF_ENGINEERING && f[k].kind != MEMF_ENGINEERING) {
                // Only flags (and the zone with its summer-time bit, the input mode with the
                // other bits of its byte) share a byte, each with a bit of its own.
                bool zone = f[i].kind == MEMF_ZONE || f[k].kind == MEMF_ZONE;
                bool mode = f[i].kind == MEMF_INPUTMODE || f[k].kind == MEMF_INPUTMODE;
                EXPECT_TRUE(bothFlags || zone || mode);
                // Zone pairs are not compared by bit; two flags, or a flag beside the input mode,
                // must have different bit numbers.
                if (bothFlags || mode) {
                    EXPECT_NE(f[i].bit, f[k].bit);
                }
            }
        }
}

TEST(ImageLayout, TitleCarriesTheNameAndTheDecimalNumber)
{
    // The device number is kept as two decimal digits per byte, high nibble first, in the last
    // three bytes: 12 34 56 is 123456, and 00 00 42 is 42, padded to six digits in the title. A
    // second argument of 0 adds the view-mode words, 3 does not.
    std::vector<BYTE> image(1024, 0);
    memcpy(image.data() + 288, "TRUCK7", 6);
    image[1021] = 0x12;
    image[1022] = 0x34;
    image[1023] = 0x56;
    EXPECT_EQ(123456, MemDeviceNumber(image.data()));
    EXPECT_EQ("(TRUCK7_123456)", MemTitleSuffix(image.data(), 3));
    EXPECT_EQ("(TRUCK7_123456) режим просмотра", MemTitleSuffix(image.data(), 0));
    memcpy(image.data() + 288, "ABCDEFGHIJKLMNOP", 16);  // a full name without a NUL
    image[1021] = 0x00;
    image[1022] = 0x00;
    image[1023] = 0x42;
    EXPECT_EQ("(ABCDEFGHIJKLMNOP_000042) режим просмотра", MemTitleSuffix(image.data(), 0));
}

// ---- the fuel calibration tables ---------------------------------------------------------------

TEST(GaugeTables, PackedIntoLowBytesAndHighBits)
{
    // Long tables keep bits 0-7 in one byte per entry and bits 8-9 in a second area, four entries
    // to a byte with the first in the top bits. For 700 (0x2BC) in entry 5 the low byte is BC; the
    // high bits 2 go to byte 5 / 4 = 1, second pair from the top, so 2 << 4 = 0x20 under the mask
    // 0x30. Tables 1 and 4 have no such area and lose the upper bits: 300 (0x12C) is stored as
    // 0x2C.
    struct Row {
        const char* what;
        int table, entry;
        WORD value;
        int lowAt;       // the byte that holds bits 0-7
        BYTE low;
        int highAt;      // -1: none
        BYTE highMask, highBits;
    } rows[] = {
        {"table 2 entry 5 of 700", 1, 5, 700, 0x1100 + 5, 0xBC, 0x1500 + 1, 0x30, 0x20},
        {"table 2 entry 0 of 1023", 1, 0, 1023, 0x1100, 0xFF, 0x1500, 0xC0, 0xC0},
        {"table 3 entry 1023 of 513", 2, 1023, 513, 0x1600 + 1023, 0x01, 0x1A00 + 255, 0x03, 0x02},
        {"table 1 has no high bits", 0, 255, 300, 0x1000 + 255, 0x2C, -1, 0, 0},
        {"table 4 entry 0", 3, 0, 77, 0x1B00, 77, -1, 0, 0},
    };
    std::vector<BYTE> image(1024, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<BYTE> ext(7168, 0);
        GaugeTableSet set;
        // Unpacking first gives the tables their lengths, so that the entry can then be set by
        // index.
        UnpackGauges(image.data(), ext.data(), &set);
        set.tables[row.table][row.entry] = row.value;
        PackGauges(set, ext.data());
        EXPECT_EQ(row.low, ext[row.lowAt]);
        if (row.highAt >= 0) {
            EXPECT_EQ(row.highBits, ext[row.highAt] & row.highMask);
        }
        // The block started as zeros, so the non-zero bytes are those the packing gave a value:
        // the low byte and at most one byte of high bits. A third one would mean a neighbour was
        // hit.
        size_t changed = 0;
        for (BYTE b : ext)
            changed += b != 0;
        EXPECT_LE(changed, 2u);
        GaugeTableSet back;
        UnpackGauges(image.data(), ext.data(), &back);
        EXPECT_EQ(row.table == 0 || row.table == 3 ? (WORD)(row.value & 0xFF) : row.value,
                  back.tables[row.table][row.entry]);
    }
}

TEST(GaugeTables, EveryEntryComesBackAndTheRestOfTheBlockStays)
{
    // The block is longer than the 7168 bytes in use, so a write past the last table's end at
    // 0x1C00 still lands in memory that is compared.
    std::vector<BYTE> image(1024, 0), ext(8192, 0);
    for (size_t i = 0; i < ext.size(); ++i)
        ext[i] = (BYTE)(i * 7 + 3);
    std::vector<BYTE> before = ext;
    GaugeTableSet set;
    UnpackGauges(image.data(), ext.data(), &set);
    for (int t = 0; t < GAUGE_TABLES; ++t) {
        ASSERT_EQ((size_t)GaugeLength(t), set.tables[t].size());
        // 37 shares no factor with 256 or 1024, so a table gets each value it can hold exactly
        // once, and adding t makes tables of equal length differ, which exposes a swap.
        for (size_t k = 0; k < set.tables[t].size(); ++k)
            set.tables[t][k] = (WORD)((k * 37 + t) % (t == 0 || t == 3 ? 256 : 1024));
    }
    GaugeTableSet copy = set;
    PackGauges(set, ext.data());
    GaugeTableSet back;
    UnpackGauges(image.data(), ext.data(), &back);
    for (int t = 0; t < GAUGE_TABLES; ++t)
        EXPECT_EQ(copy.tables[t], back.tables[t]) << "table " << t + 1;
    for (size_t i = 0; i < ext.size(); ++i)
        if (i < 0x1000 || i >= 0x1C00) {
            // ASSERT ends the test at the first wrong byte instead of reporting thousands.
            ASSERT_EQ(before[i], ext[i]) << "byte " << i;
        }
}

TEST(GaugeTables, MultipliersOfZeroOrNegativeCountAsOne)
{
    // The byte is taken as signed: 0x80 is -128 and 0xFF is -1, and both count as 1 just as 0
    // does; 127 is the largest multiplier.
    struct Row {
        BYTE byte;
        int multiplier;
    } rows[] = {{0, 1}, {1, 1}, {5, 5}, {127, 127}, {0x80, 1}, {0xFF, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.byte);
        EXPECT_EQ(row.multiplier, GaugeMultiplier(row.byte));
    }
}

TEST(GaugeTables, FilesOfTheTablesLength)
{
    tolvatest::ProgramFolder dir;
    // Writes a table file: a WORD with the number of entries, then the entries as WORDs. The count
    // and the entries written are separate arguments, so a file can promise more than it holds.
    // c.gtb promises 1024 and has 100: the load succeeds and entry 100 comes back as 0.
    auto file = [&](const char* name, WORD count, int entries) {
        std::string bytes((const char*)&count, 2);
        for (int i = 0; i < entries; ++i) {
            WORD v = (WORD)(i + 1);
            bytes.append((const char*)&v, 2);
        }
        EXPECT_TRUE(dir.Write(name, bytes));
        return dir / name;
    };
    struct Row {
        const char* what;
        std::string path;
        size_t length;
        GaugeFileResult result;
        WORD entry0, entry99, entry100;  // after the load (the old value 9 when unchanged)
    } rows[] = {
        {"whole table", file("a.gtb", 256, 256), 256, GAUGE_FILE_OK, 1, 100, 101},
        {"count 256 into a long table", file("b.gtb", 256, 256), 1024, GAUGE_FILE_OTHER_SIZE, 9, 9, 9},
        {"100 entries of 1024", file("c.gtb", 1024, 100), 1024, GAUGE_FILE_OK, 1, 100, 0},
        {"one byte only", dir / "d1.gtb", 256, GAUGE_FILE_OTHER_SIZE, 9, 9, 9},
        {"a missing file is not made", dir / "new.gtb", 256, GAUGE_FILE_NO_ACCESS, 9, 9, 9},
        {"no such folder", dir / "none\\x.gtb", 256, GAUGE_FILE_NO_ACCESS, 9, 9, 9},
    };
    // This file may be written after the rows are built, since they hold just paths and the loads
    // happen in the loop.
    ASSERT_TRUE(dir.Write("d1.gtb", std::string(1, '\x01')));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The 9s reveal a failed load that altered the table.
        std::vector<WORD> table(row.length, 9);
        EXPECT_EQ(row.result, LoadGaugeFile(row.path.c_str(), &table));
        EXPECT_EQ(row.entry0, table[0]);
        EXPECT_EQ(row.entry99, table[99]);
        EXPECT_EQ(row.entry100, table[100]);
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((dir / "new.gtb").c_str())) << "a load opens only an existing file";
    // A file being read by another is read all the same (the load shares its reading), and left as it was.
    {
        // This handle shares reading alone, so the load would fail here if it asked for write
        // access.
        HANDLE reader = CreateFileA((dir / "a.gtb").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, reader);
        std::string before = dir.Read("a.gtb");
        std::vector<WORD> table(256);
        EXPECT_EQ(GAUGE_FILE_OK, LoadGaugeFile((dir / "a.gtb").c_str(), &table));
        CloseHandle(reader);
        EXPECT_EQ(before, dir.Read("a.gtb"));
    }
    // A save makes the file anew: a longer one is cut to the table.
    ASSERT_TRUE(dir.Write("long.gtb", std::string(600, 'x')));
    std::vector<WORD> table(256);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = (WORD)(1000 + i);
    EXPECT_EQ(GAUGE_FILE_OK, SaveGaugeFile((dir / "long.gtb").c_str(), table));
    std::string saved = dir.Read("long.gtb");
    // The count takes 2 bytes and 256 entries take 512, so 514 remain of the former 600.
    ASSERT_EQ(514u, saved.size());
    EXPECT_EQ(256, *(const WORD*)saved.data());
    // The last entry, 1000 + 255, sits at byte 512. Being above 255 it also shows that a save does
    // not cut values to what a short table stores.
    EXPECT_EQ(1255, *(const WORD*)(saved.data() + 2 + 255 * 2));
    std::vector<WORD> again(256);
    EXPECT_EQ(GAUGE_FILE_OK, LoadGaugeFile((dir / "long.gtb").c_str(), &again));
    EXPECT_EQ(table, again);
}

TEST(GaugeTables, ValuesAboveWhatATableStoresAreClamped)
{
    // The table's length decides the limit: 255 for 256 entries, 1023 for 1024. The result counts
    // the values that were lowered, so one equal to the limit is not counted: 0, 255, 256, 0xFFFF
    // gives 2.
    struct Row {
        const char* what;
        size_t length;
        std::vector<WORD> values, clamped;
        int count;
    } rows[] = {
        {"short table", 256, {0, 255, 256, 0xFFFF}, {0, 255, 255, 255}, 2},
        {"long table", 1024, {255, 1023, 1024, 5000}, {255, 1023, 1023, 1023}, 2},
        {"nothing above", 1024, {1, 2, 3, 4}, {1, 2, 3, 4}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<WORD> table(row.length, 0);
        std::copy(row.values.begin(), row.values.end(), table.begin());
        EXPECT_EQ(row.count, ClampGauge(&table));
        EXPECT_EQ(row.clamped, std::vector<WORD>(table.begin(), table.begin() + 4));
    }
}

TEST(GaugeTables, ProposedFileName)
{
    std::vector<BYTE> image(1024, 0), ext(7168, 0);
    memcpy(image.data() + 288, "BUS", 3);
    image[1023] = 0x42;
    GaugeTableSet set;
    // GaugeFileName is given the set alone, so UnpackGauges must have taken the name and number
    // from the image. Index 2 appears as 3, counted from one.
    UnpackGauges(image.data(), ext.data(), &set);
    EXPECT_EQ("3_BUS_000042", GaugeFileName(2, set));
}

TEST(GaugeTables, LineFillsTheRangeBetweenItsPoints)
{
    // The points may come in either order, and both ends are included. Entry 1 between 0 at 0 and
    // 5 at 2 is 5 * 1 / 2, cut to 2. Two points on the same entry write the first one's value,
    // here 42. A point outside the table refuses the whole line and leaves the entries alone.
    struct Row {
        const char* what;
        int l1, s1, l2, s2;
        bool done;
        std::vector<WORD> first;  // entries 0.. after the line (the others stay 7)
    } rows[] = {
        {"0 l at 0 to 100 l at 10", 0, 0, 100, 10, true, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 7}},
        {"downwards", 100, 4, 0, 0, true, {0, 25, 50, 75, 100, 7}},
        {"truncated", 0, 0, 5, 2, true, {0, 2, 5, 7}},
        {"one point", 42, 2, 99, 2, true, {7, 7, 42, 7}},
        {"a point at the table's length", 0, 0, 100, 256, false, {7, 7, 7}},
        {"a negative point", 0, -1, 100, 5, false, {7, 7, 7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<WORD> table(256, 7);
        EXPECT_EQ(row.done, FillGaugeLine(&table, row.l1, row.s1, row.l2, row.s2));
        EXPECT_EQ(row.first, std::vector<WORD>(table.begin(), table.begin() + row.first.size()));
    }
}

TEST(GaugeTables, GridStepHalvesWhileCellsAreWide)
{
    // The steps follow from halving 100 in whole numbers: 100, 50, 25, 12, 6 and so on, never
    // below 1. With side 168 and length 256 a step of 100 is about 66 wide, 50 about 33 and 25
    // about 16, where it stops. With length 1024 a step of 100 is already about 16 wide and stays.
    struct Row {
        int side, length, step;
    } rows[] = {{168, 256, 25}, {168, 1024, 100}, {1000, 256, 6}, {40, 1024, 100}, {5000, 10, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.side) + "/" + std::to_string(row.length));
        EXPECT_EQ(row.step, GaugeGridStep(row.side, row.length));
    }
}

TEST(ImageLayout, PhoneNumbersComeBackAsTyped)
{
    struct Row {
        const char* typed;
        const char* shown;
    } rows[] = {
        {"+79001234567", "+79001234567"}, {"*100#", "*100#"}, {"8p123w45", "8p123w45"}, {"#", "#"},
        {"12a4", "12"},                    {"", ""},           {"+", "+"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        BYTE field[16];
        // The fill forces EncodePhone to write the end mark itself; leftover 5A bytes would
        // otherwise show up behind the number.
        memset(field, 0x5A, sizeof field);
        EncodePhone(row.typed, field);
        EXPECT_EQ(row.shown, DecodePhone(field));
    }
}
