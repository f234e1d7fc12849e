// The sensor settings file, the recompute request and the device memory commands.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devicecmds.h"
#include "support.h"

using tolvatest::ProgramFolder;

namespace {

// Checks three things the program writes or sends for a device: the packed sensor-event block, the
// settings file that carries it, and the text commands for recomputing and for device memory.
// Tests start from a known good value and damage one place at a time, so a refusal points at one
// rule. Device gives a zeroed record with its size set, and EventBlock builds a correct block for
// the validator and the file tests to alter. The file test saves one record, loads it into another
// and compares field by field, then feeds altered bytes to the loader.
std::unique_ptr<OndrelDev> Device()
{
    std::unique_ptr<OndrelDev> d(new OndrelDev);
    memset(d.get(), 0, sizeof *d);
    d->size = ONDRELDEV_SIZE;
    return d;
}

// A sensor event block of the given item lengths (each item filled with its index).
std::vector<BYTE> EventBlock(const std::vector<int>& items)
{
    // The layout is 255, a zero byte, a four-byte count at 2, another zero byte at 6, then the
    // items from 7 on. Nothing here checks the room, so the items with their two-byte lengths must
    // fit into EVENTBLOCK_SIZE - 7.
    std::vector<BYTE> b(EVENTBLOCK_SIZE, 0);
    size_t off = 7, total = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        b[off] = (BYTE)(items[i] & 0xFF);
        b[off + 1] = (BYTE)(items[i] >> 8);
        memset(&b[off + 2], (int)i + 1, items[i]);
        off += 2 + items[i];
        total += 2 + items[i];
    }
    b[0] = 255;
    // The count includes the zero byte at 6 but not the six bytes before it: twelve items of 3
    // bytes take 12 * 5 = 60, so the count is 61.
    DWORD count = (DWORD)total + 1;
    memcpy(&b[2], &count, 4);
    return b;
}

}  // namespace

TEST(DeviceCommands, EventBlockHeadAndItemsAreChecked)
{
    std::vector<int> twelve(12, 3);
    struct Row {
        const char* what;
        std::vector<BYTE> block;
        bool ok;
    };
    std::vector<Row> rows;
    rows.push_back({"twelve items", EventBlock(twelve), true});
    // A block of zeros passes although its head is not 255, so a record that never had events
    // counts as valid.
    rows.push_back({"no events at all", std::vector<BYTE>(EVENTBLOCK_SIZE, 0), true});
    rows.push_back({"empty items", EventBlock(std::vector<int>(12, 0)), true});
    auto b = EventBlock(twelve);
    b[0] = 254;
    rows.push_back({"wrong head", b, false});
    b = EventBlock(twelve);
    b[6] = 1;
    rows.push_back({"head's zero byte set", b, false});
    b = EventBlock(twelve);
    b[7] = 200;  // the first item claims more than the block's count
    rows.push_back({"item longer than the items", b, false});
    b = EventBlock(twelve);
    DWORD huge = 0x7FFFFFFF;
    memcpy(&b[2], &huge, 4);
    rows.push_back({"count past the block", b, false});
    b = EventBlock(twelve);
    DWORD off = 12 * 5 + 1 - 1;  // count one byte short: the last item runs past it
    memcpy(&b[2], &off, 4);
    rows.push_back({"count cuts the last item", b, false});
    rows.push_back({"thirteen items", EventBlock(std::vector<int>(13, 1)), false});
    // These items take 1702 + 1502 = 3204 bytes with their lengths, so the limit is on the sum and
    // not on a single item.
    b = EventBlock({1700, 1500});
    rows.push_back({"two long items that fit", b, true});
    // One byte of the count is the zero byte at 6, so a count of the maximum plus 1 would still be
    // full but legal, and plus 2 is the first value over.
    DWORD over = SENSOREVENTS_ITEMS_MAX + 2;
    memcpy(&b[2], &over, 4);
    rows.push_back({"count over 3273 bytes of items", b, false});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.ok, IsValidEventBlock(r.block.data(), (DWORD)r.block.size(), SENSOREVENTS_ITEMS_MAX, 12));
    }
}

TEST(DeviceCommands, SensorFileRoundTripAndCorruptFilesRefused)
{
    ProgramFolder folder;
    auto dev = Device();
    dev->number = 123456;
    lstrcpynA(dev->name, "truck", sizeof dev->name);
    dev->set122 = 0x04030201;
    // The numbered names differ, so reading input 12 back after loading also proves the spacing
    // between the names.
    for (int i = 0; i < 12; ++i)
        wsprintfA(dev->inputs[i], "Датчик %d", i + 1);
    dev->set444 = 0x08040201;
    dev->inputsOn = 0x0F0F;
    auto events = EventBlock(std::vector<int>(12, 4));
    memcpy(dev->inputEvents, events.data(), EVENTBLOCK_SIZE);
    lstrcpynA(dev->note, "заметка", sizeof dev->note);
    dev->set7516 = 2;                   // fuel meter resolution: not taken from a file
    dev->set7448[0] = 77;               // approximation: not taken
    std::string path = folder / "sensors.fst";
    ASSERT_EQ(SENSORFILE_OK, SaveSensorFile(path.c_str(), *dev));
    std::string bytes = folder.Read("sensors.fst");
    ASSERT_EQ(size_t(SENSORFILE_SIZE), bytes.size());
    EXPECT_EQ(0, memcmp(bytes.data() + 132, "Датчик 1", 8));  // at its 32-bit place
    EXPECT_EQ(0, memcmp(bytes.data() + 3868, "заметка", 7));

    // The second record starts with its own values in the two fields that a load must leave alone.
    // With zeros there, an overwrite by a zero could not be told from an untouched field.
    auto other = Device();
    other->set7516 = 1;
    other->set7448[0] = 5;
    ASSERT_EQ(SENSORFILE_OK, LoadSensorFile(path.c_str(), other.get()));
    EXPECT_EQ(dev->set122, other->set122);
    EXPECT_STREQ("Датчик 12", other->inputs[11]);
    EXPECT_EQ(dev->set444, other->set444);
    EXPECT_EQ(dev->inputsOn, other->inputsOn);
    EXPECT_EQ(0, memcmp(dev->inputEvents, other->inputEvents, EVENTBLOCK_SIZE));
    EXPECT_STREQ("заметка", other->note);
    EXPECT_EQ(1u, other->set7516);
    EXPECT_EQ(5u, other->set7448[0]);
    // The device number was 123456 in the saved record and is still 0 here: loading settings does
    // not turn one device into another.
    EXPECT_EQ(0u, other->number);

    // Corrupted files change nothing of the record.
    struct Row {
        const char* what;
        std::string bytes;
        int code;
    } rows[] = {
        {"one byte short", bytes.substr(0, SENSORFILE_SIZE - 1), SENSORFILE_SIZE_BAD},
        {"one byte more", bytes + "x", SENSORFILE_SIZE_BAD},
        {"item length past the block", [&] { std::string b = bytes; b[588 + 7] = (char)0xFF; b[588 + 8] = 0x7F; return b; }(),
         SENSORFILE_EVENTS_BAD},
        {"head count past the block", [&] { std::string b = bytes; b[588 + 5] = 0x40; return b; }(), SENSORFILE_EVENTS_BAD},
    };
    // The event block sits at offset 588 of the file. Setting bytes 588 + 7 and + 8 makes the
    // first item's length 0x7FFF, or 32767, and setting 588 + 5 puts 0x40 into the top byte of the
    // count. A new record with a marked name shows that nothing was copied before the refusal.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(folder.Write("bad.fst", r.bytes));
        auto keep = Device();
        lstrcpynA(keep->inputs[0], "как было", sizeof keep->inputs[0]);
        EXPECT_EQ(r.code, LoadSensorFile((folder / "bad.fst").c_str(), keep.get()));
        EXPECT_STREQ("как было", keep->inputs[0]);
    }
    EXPECT_EQ(SENSORFILE_NOFILE, LoadSensorFile((folder / "missing.fst").c_str(), other.get()));
}

TEST(DeviceCommands, NamesFromTheServerNeverChangeACommand)
{
    SYSTEMTIME from = {};
    // The hour is set on purpose: the command must still say 00:00:00, because recomputing starts
    // at the beginning of the day.
    from.wYear = 2026, from.wMonth = 11, from.wDay = 16, from.wHour = 8;
    char text[256];
    ASSERT_TRUE(MakeRecomputeText(text, sizeof text, from, "truck", 42));
    EXPECT_STREQ("makestat remake 2026-11-16 00:00:00 td truck_42", text);
    const char* bad[] = {"", "two words", "x;del_pnb 1", "tab\there", "quote'", "line\nbreak"};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        // The buffer still holds the good command from above on the first pass, so the empty
        // string proves that a refusal clears it and a caller cannot send an old command.
        EXPECT_FALSE(MakeRecomputeText(text, sizeof text, from, name, 42));
        EXPECT_STREQ("", text);
    }
    EXPECT_FALSE(IsSafeDeviceName(std::string(60, 'a').c_str()));
    EXPECT_TRUE(IsSafeDeviceName("Грузовик-7"));
}

TEST(DeviceCommands, MemoryCommandsForWhatTheEditorChanged)
{
    std::vector<BYTE> image(64, 0x11), edited = image;
    std::vector<BYTE> second(200, 0x22), editedSecond = second;
    EXPECT_EQ("", BuildMemoryCommands(image.data(), 64, edited.data(), 64, second.data(), 200, editedSecond.data(), 200));
    // One changed byte in the first image becomes a TWEE command with a four-digit hex address and
    // the value: 001A and 3F.
    edited[0x1A] = 0x3F;
    editedSecond[130] = 0xAB;  // block 2: addresses 128 to 191
    std::string block2 = "'AT+TWEX0002";
    for (int i = 128; i < 192; ++i) {
        char h[3];
        wsprintfA(h, "%02X", editedSecond[i]);
        block2 += h;
    }
    block2 += "'\n";
    EXPECT_EQ("'AT+TWEE001A3F'\n" + block2 + "'readexeprom'\n",
              BuildMemoryCommands(image.data(), 64, edited.data(), 64, second.data(), 200, editedSecond.data(), 200));
    // The last block is cut at the image's end and padded with 00.
    std::vector<BYTE> tail = second;
    tail[199] = 0x01;
    // Byte 199 lies in block 3, which starts at 192 and has only 8 bytes of image. The 56 bytes of
    // padding are the 112 zero digits after 01. Without a first image the text starts directly
    // with the block command.
    std::string t = BuildMemoryCommands(nullptr, 0, nullptr, 0, second.data(), 200, tail.data(), 200);
    EXPECT_EQ(0u, t.find("'AT+TWEX0003"));
    EXPECT_NE(std::string::npos, t.find("01" + std::string(112, '0') + "'\n"));
    // An image whose length changed while the editor was open makes no commands.
    EXPECT_EQ("", BuildMemoryCommands(image.data(), 64, edited.data(), 63, nullptr, 0, nullptr, 0));
}
