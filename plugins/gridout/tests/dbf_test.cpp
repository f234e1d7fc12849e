// The trip table of message 555: the dBASE III file of the statistics records in its two
// variants, read byte by byte.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "ZorbHelpers.h"
#include "gridout_support.h"
#include "plugin.h"
#include "pluginhost.h"
#include "records.h"
#include "support.h"

namespace {

// Names and lengths run in parallel, one entry per field descriptor in file order; bytes keeps the
// whole file so that tests can also look at single positions.
struct Table {
    int records, headerLength, recordLength;
    std::vector<std::string> names;
    std::vector<int> lengths;
    std::string bytes;
    // The value of a field in record k as it stands in the file (blanks included).
    std::string Field(int k, const std::string& name) const
    {
        // The extra 1 steps over the mark byte that opens each record. In variant 0, record 1
        // starts at 609 + 461 = 1070, so its first field starts at 1071.
        size_t at = headerLength + k * recordLength + 1;
        for (size_t i = 0; i < names.size(); at += lengths[i], ++i)
            if (names[i] == name)
                return bytes.substr(at, lengths[i]);
        return "no field " + name;
    }
};

Table Read(const std::string& bytes)
{
    Table t = {};
    t.bytes = bytes;
    // A fixed header of 32 bytes and the closing 0x0D make 33 at least. Anything shorter comes
    // back as a table of zeros without names, so the expectations fail instead of the parser
    // reading past the end.
    if (bytes.size() < 33)
        return t;
    memcpy(&t.records, &bytes[4], 4);
    // Both lengths are stored low byte first. The casts matter because char is signed here: 461 is
    // 0x01CD, and 0xCD taken as a signed char would spoil the sum.
    t.headerLength = (unsigned char)bytes[8] | (unsigned char)bytes[9] << 8;
    t.recordLength = (unsigned char)bytes[10] | (unsigned char)bytes[11] << 8;
    // Descriptors are 32 bytes each from offset 32 up to the 0x0D mark: 18 fields give 32 + 18 *
    // 32 + 1 = 609, 10 fields give 353.
    for (size_t at = 32; at + 32 <= bytes.size() && bytes[at] != 0x0D; at += 32) {
        // A name that fills all 11 bytes has no closing zero, hence the bounded length.
        t.names.push_back(std::string(&bytes[at], strnlen(&bytes[at], 11)));
        t.lengths.push_back((unsigned char)bytes[at + 16]);
    }
    return t;
}

void Fill(ExportInExel& r, const char* name, const char* user, int id)
{
    memset(&r, 0, sizeof r);
    CopyText(r.name, sizeof r.name, name);
    CopyText(r.userName, sizeof r.userName, user);
    r.serial = 42;
    CopyText(r.startTime, sizeof r.startTime, "08:05:09 10-мар-24");
    CopyText(r.finishTime, sizeof r.finishTime, "17:30:15 11-мар-24");
    r.race = 123.5f;
    r.fuelStart = 60;
    r.consumption = 25;
    r.outFuel = -3;
    // 3725 seconds are 1 h 2 min 5 s, which variant 1 must show as 01:02:05.
    r.engineSeconds = 3725;
    r.fuelInHour = 4.4f;
    r.recordId = id;
    CopyText(r.fuelPlaces, sizeof r.fuelPlaces, "AZS 1; AZS 2");
}

class TripTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.Load(gridtest::GridoutPath()));
        Fill(records[0], "Bus 7", "Ivanov Petr Sergeevich 25", 1);
        Fill(records[1], "Truck", "Sidorov", 2);
    }
    int Send(const std::string& file, UINT32 count, int variant)
    {
        // The block only points at the fixture's records and the message at the caller's string;
        // both outlive the call.
        ExportCellsBlock block = {records, count};
        PluginMsg m = {};
        m.msg = PM_EXPORTCELLS;
        m.data = (UINT_PTR)&block;
        PluginMsgSetWord2Pointer(&m, file.c_str());
        m.flags = (UINT32)variant;
        return host.Send(m);
    }
    tolvatest::PluginHost host;
    tolvatest::ProgramFolder folder;
    ExportInExel records[2];
};

}  // namespace

TEST_F(TripTable, BothVariantsByteForByte)
{
    struct Case {
        int variant;
        int headerLength, recordLength, fields;
        std::vector<std::pair<std::string, std::string>> values;  // of record 0
    } cases[] = {
        {0, 609, 461, 18,
         {{"G_NAME", "Bus 7" + std::string(15, ' ')}, {"G_USER", "Ivanov Petr Sergeevi"},
          {"G_STTIME", "20240310"}, {"G_ENTIME", "20240311"}, {"G_SERIAL", "42        "},
          {"G_OOIL", "-3        "}, {"G_LEN", "123.5     "}, {"G_STIME", "08:05:09"}, {"G_ETIME", "17:30:15"},
          {"G_ID", "1     "}}},
        {1, 353, 103, 10, {{"G_MHSTT", "01:02:05"}, {"G_INHOUR", "4         "}, {"G_ROIL", "25        "}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        // Both variants write the same file name. The second file is smaller (353 + 2 * 103 + 1 =
        // 560 bytes against 1532), so the size check also catches a tail left from the first.
        std::string file = folder / "trips.dbf";
        ASSERT_EQ(2, Send(file, 2, c.variant));
        Table t = Read(folder.Read("trips.dbf"));
        EXPECT_EQ((size_t)(c.headerLength + 2 * c.recordLength + 1), t.bytes.size());
        EXPECT_EQ(3, t.bytes[0]);
        EXPECT_EQ(2, t.records);
        EXPECT_EQ(c.headerLength, t.headerLength);
        EXPECT_EQ(c.recordLength, t.recordLength);
        EXPECT_EQ((size_t)c.fields, t.names.size());
        EXPECT_EQ(0x0D, t.bytes[c.headerLength - 1]);
        EXPECT_EQ(' ', t.bytes[c.headerLength]);
        EXPECT_EQ(0x1A, t.bytes.back());
        for (const auto& v : c.values) {
            SCOPED_TRACE(v.first);
            EXPECT_EQ(v.second, t.Field(0, v.first));
        }
        // Reading a field of the second record proves the record stride as well as the field
        // offsets.
        EXPECT_EQ("2     ", t.Field(1, "G_ID"));
    }
}

TEST_F(TripTable, NoRecordsAndAFileThatCannotBeMade)
{
    std::string file = folder / "empty.dbf";
    // Zero is also the answer for an empty export, yet the file is made: the header of 609 bytes
    // and the end mark.
    EXPECT_EQ(0, Send(file, 0, 0));
    Table t = Read(folder.Read("empty.dbf"));
    EXPECT_EQ(0, t.records);
    EXPECT_EQ(609u + 1, t.bytes.size());
    std::string nowhere = folder / "no such folder\\trips.dbf";
    // The same answer with two records means failure here, so the test also checks that no file
    // appeared.
    EXPECT_EQ(0, Send(nowhere, 2, 0));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(nowhere.c_str()));
}
