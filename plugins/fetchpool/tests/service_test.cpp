// The request service's messages against the simulator: the reply and every copy bounded by the
// sizes the caller gave, the device record requests, and what is refused before anything is sent.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "DevInfo.h"
#include "fetchsim.h"

using fetchtest::FetchSimTest;
using tolvatest::WaitFor;

namespace {

// The fill is non-zero and differs from the bytes the tests expect to be written, so a stray NUL
// past the end shows up as clearly as stray text.
const char kGuard = '\x5A';

// Fields not passed here stay zero, so a test has to set spare, flags, name and number itself. The
// message only points at data, which must outlive the service call.
PluginMsg Msg(UINT32 id, void* data, UINT32 len)
{
    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = id;
    m.data = (UINT_PTR)data;
    m.len = len;
    return m;
}

// A device record whose memory block is `capacity` bytes (followed by guard bytes).
struct DeviceRecord {
    // rec.eprom points into this object's own block, so a copy of a DeviceRecord would still point
    // at the first one's memory.
    OndrelDev rec;
    std::vector<BYTE> block;
    DeviceRecord(const char* name, UINT32 number, int capacity)
    {
        memset(&rec, 0, sizeof rec);
        rec.size = ONDRELDEV_SIZE;
        strcpy(rec.name, name);
        rec.number = number;
        // A negative capacity leaves eprom null and leneprom 0, the record of a caller without a
        // block. Capacity 0 is a different case: eprom is not null, because the 16 guard bytes are
        // still there, but no byte may be written.
        if (capacity >= 0) {
            block.assign((size_t)capacity + 16, (BYTE)kGuard);
            rec.eprom = block.data();
            rec.leneprom = (UINT16)capacity;
        }
    }
    // Called with the capacity, it looks at the 16 bytes behind the block; an index at or past the
    // end of the vector finds nothing to check and answers true.
    bool GuardIntact(size_t from) const
    {
        for (size_t i = from; i < block.size(); ++i)
            if (block[i] != (BYTE)kGuard)
                return false;
        return true;
    }
};

}  // namespace

TEST_F(FetchSimTest, TextRepliesStopAtTheCapacityAndItsNul)
{
    // The lengths sit around the capacity: shorter, equal, one more, and far more. With {10, 11}
    // ten characters are kept and the NUL goes to index 10, so the buffer needs capacity + 1
    // bytes.
    struct Row {
        unsigned capacity;
        size_t replyLength;
    } rows[] = {{10, 4}, {10, 10}, {10, 11}, {10, 500}, {999, 999}, {999, 5000}, {5, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.capacity) + " / " + std::to_string(row.replyLength));
        // The leading 'r' is part of replyLength, so a row needs a length of at least 1; 0 would
        // wrap in the subtraction. The ';' added to the script is not expected back: length 4 is
        // scripted as "rxxx;" and read as "rxxx".
        std::string reply = "r" + std::string(row.replyLength - 1, 'x');
        sim.ScriptOnce("long", reply + ";");
        std::vector<char> buffer(row.capacity + 1 + 16, kGuard);
        // The command and its NUL take 6 bytes, just what the smallest row (capacity 5) offers
        // before its guard bytes.
        strcpy(buffer.data(), "long;");
        PluginMsg m = Msg(PM_SENDCMDSERVER, buffer.data(), row.capacity);
        // Begins at -1, which no row expects, so a length that was never written fails the
        // comparison.
        INT32 length = -1;
        m.spare = (UINT_PTR)&length;
        ASSERT_EQ(service.SendCmdServer(m), 1);
        size_t n = row.replyLength < row.capacity ? row.replyLength : row.capacity;
        EXPECT_EQ(std::string(buffer.data(), n), reply.substr(0, n));
        EXPECT_EQ(buffer[n], 0);
        EXPECT_EQ(length, (INT32)n);
        // Index capacity belongs to the NUL of a full reply, so the untouched area begins one byte
        // later.
        for (size_t i = row.capacity + 1; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], kGuard) << "written past capacity + 1 at " << i;
    }
}

TEST_F(FetchSimTest, ACommandWithoutItsEndInTheBufferIsNotSent)
{
    std::vector<char> buffer(16, 'e');  // no NUL within capacity + 1 = 9 bytes
    memcpy(buffer.data(), "echo", 4);
    // A NUL does exist at index 12, so a search without a limit would find an end and send the
    // command; one that stops after 9 bytes must refuse it.
    buffer[12] = 0;
    PluginMsg m = Msg(PM_SENDCMDSERVER, buffer.data(), 8);
    EXPECT_EQ(service.SendCmdServer(m), 0);
    EXPECT_EQ(ReceivedStarting("echo"), 0);
    EXPECT_EQ(Notices(), 0u);
}

TEST_F(FetchSimTest, BlockRepliesStopAtTheCountOfWord16)
{
    // With count 0 the message's own length, 32, is the limit: a reply of 40 bytes is cut to 32
    // and one of 20 arrives whole.
    struct Row {
        INT32 count;           // 0: word 16 not given
        size_t replyLength;
        size_t expected;
    } rows[] = {{10, 40, 10}, {10, 6, 6}, {0, 40, 32}, {0, 20, 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.count) + " / " + std::to_string(row.replyLength));
        std::string payload(row.replyLength, 'p');
        // A first byte unlike the rest shows that the copy begins at the start of the payload and
        // not somewhere inside it.
        payload[0] = 'O';
        sim.ScriptOnce("data:84", SimServer::Block(99, payload.data(), (unsigned long)payload.size()));
        // The recompute request as the sensors dialog sends it: 256 bytes of text, block type 'T'.
        std::vector<char> buffer(256 + 16, kGuard);
        memset(buffer.data(), 0, 256);
        strcpy(buffer.data(), "makestat remake 2026-12-01 00:00:00 td truck_42");
        // The buffer holds the request's own text beyond the reply, not only guard bytes, so the
        // check for overruns compares with this copy. At count 10 everything from index 11 on must
        // still be the request.
        const std::vector<char> before = buffer;
        PluginMsg m = Msg(PM_SENDCMDSERVER, buffer.data(), 32);
        m.flags = 'T';
        // The count goes both ways: the room on entry, the bytes stored on return. A local copy
        // keeps the row's value for the capacity worked out below.
        INT32 count = row.count;
        if (row.count)
            m.spare = (UINT_PTR)&count;
        ASSERT_EQ(service.SendCmdServer(m), 1);
        EXPECT_EQ(std::string(buffer.data(), row.expected), payload.substr(0, row.expected));
        EXPECT_EQ(buffer[row.expected], 0);
        if (row.count)
            EXPECT_EQ(count, (INT32)row.expected);
        size_t capacity = row.count ? (size_t)row.count : 32;
        for (size_t i = capacity + 1; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], before[i]) << "written past capacity + 1 at " << i;
    }
    // Length 33 is the type byte plus the 32 bytes given by the message length, although the text
    // itself is longer. The received list is not cleared between rows, so the four requests add
    // up.
    EXPECT_EQ(ReceivedStarting("data 33 T"), 4) << "the block carries word 2's bytes behind its type";
}

TEST_F(FetchSimTest, NothingIsSentBeforeTheServerParametersOrForTheAsynchronousForm)
{
    DeviceRecord d("truck", 42, 64);
    // Each row has one reason to be refused. The short 601 row sets flags to 1, so that only its
    // length is wrong, and the row with flags 0 has the full length.
    struct Row {
        const char* what;
        bool ready;
        UINT32 id;
        UINT32 len;
        UINT32 flags;
    } rows[] = {
        {"505 before the parameters", false, PM_SENDCMDSERVER, 999, 0},
        {"506 before the parameters", false, PM_FETCHDEVDATA, (UINT32)ONDRELDEV_SIZE, 0},
        {"506 into a short record", true, PM_FETCHDEVDATA, (UINT32)ONDRELDEV_SIZE - 1, 0},
        {"601 not waited for", true, PM_GETEPROM, (UINT32)ONDRELDEV_SIZE, 0},
        {"601 into a short record", true, PM_GETEPROM, (UINT32)ONDRELDEV_SIZE - 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        service.SetReady(row.ready);
        // 1000 bytes cover the stated length 999 and its NUL, so the buffer itself is no reason to
        // refuse the command.
        std::vector<char> text(1000, 0);
        strcpy(text.data(), "echo x;");
        PluginMsg m = Msg(row.id, row.id == PM_SENDCMDSERVER ? (void*)text.data() : (void*)&d.rec, row.len);
        m.flags = row.flags;
        EXPECT_EQ(row.id == PM_SENDCMDSERVER ? service.SendCmdServer(m)
                  : row.id == PM_FETCHDEVDATA ? service.FetchDevData(m)
                                              : service.GetEprom(m),
                  0);
    }
    // Checked once after the loop, so a worker started by one of the rows would show here.
    EXPECT_EQ(pool.WorkersMade(), 0) << "no worker, no connection";
    EXPECT_EQ(Notices(), 0u) << "no box";
}

TEST_F(FetchSimTest, DeviceInformationFillsTheCallersRecord)
{
    // The stored information: permitted speed etc. are not needed; a short block fills the first
    // fields (set122, then the input names).
    std::string info("\x01\x02\x03\x04", 4);
    // The NUL after each name is appended as a counted string; adding the literal "\0" would
    // append nothing and the names would run together.
    for (int i = 0; i < 12; ++i)
        info += "in" + std::to_string(i + 1) + std::string(1, '\0');
    devices.AddDevice("truck", 42, info);
    // The lengths are given because a string built from the bare literal would lose the NUL that
    // ends "door".
    devices.AddDevice("van", 7, std::string("\x09\x09\x09\x09", 4) + std::string("door\0", 5));

    // In the first row the message names "van" but carries number 0, so that name must be ignored
    // and truck_42 requested. In the second, number 7 makes both message fields replace the
    // record's.
    struct Row {
        const char* what;
        const char* recordName;
        UINT32 recordNumber;
        const char* msgName;
        UINT32 msgNumber;
        const char* sent;
        const char* firstInput;
    } rows[] = {
        {"word 13 = 0: the record's own device", "truck", 42, "van", 0, "get_dev_info truck_42", "in1"},
        {"word 13 set: name and number replaced", "truck", 42, "van", 7, "get_dev_info van_7", "door"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DeviceRecord d(row.recordName, row.recordNumber, -1);
        strcpy(d.rec.note, "kept");
        PluginMsg m = Msg(PM_FETCHDEVDATA, &d.rec, ONDRELDEV_SIZE);
        strcpy(m.name, row.msgName);
        m.number = row.msgNumber;
        // Without this the count of one request below could be met by a request of the row before.
        sim.ClearReceived();
        ASSERT_EQ(service.FetchDevData(m), 1);
        EXPECT_EQ(ReceivedStarting(row.sent), 1);
        EXPECT_STREQ(d.rec.inputs[0], row.firstInput);
        EXPECT_STREQ(d.rec.note, "kept") << "fields the block did not reach stay";
        EXPECT_EQ(d.rec.size, ONDRELDEV_SIZE);
    }
}

TEST_F(FetchSimTest, MemoryImagesStopAtTheCallersBlock)
{
    // The bytes run from 1 to 100, so each position has its own value. Behind a block of 64 an
    // overrun would write 65 first, which differs from the guard.
    std::string image(100, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (char)(i + 1);
    devices.SetMemory("truck", 42, image, "second");
    // lengthAfter is the smaller of the image's 100 bytes and the room offered: 200 gives 100, 64
    // gives 64, and no block gives 0.
    struct Row {
        int capacity;          // -1: no block
        UINT16 lengthAfter;
    } rows[] = {{200, 100}, {100, 100}, {64, 64}, {0, 0}, {-1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.capacity);
        // The record begins as another device, so the name and number checked below can only have
        // come from the message.
        DeviceRecord d("x", 1, row.capacity);
        PluginMsg m = Msg(PM_GETEPROM, &d.rec, ONDRELDEV_SIZE);
        strcpy(m.name, "truck");
        m.number = 42;
        m.flags = 1;
        ASSERT_EQ(service.GetEprom(m), 1);
        EXPECT_STREQ(d.rec.name, "truck");
        EXPECT_EQ(d.rec.number, 42u);
        // leneprom is the block's capacity on entry and the number of bytes stored on return.
        EXPECT_EQ(d.rec.leneprom, row.lengthAfter);
        if (row.capacity < 0) {
            EXPECT_TRUE(d.rec.eprom == nullptr);
            // Without a block there is nothing to compare, and a capacity of -1 must not reach the
            // cast to size_t below.
            continue;
        }
        EXPECT_TRUE(d.rec.eprom == d.block.data()) << "the caller's block stays its own";
        EXPECT_EQ(memcmp(d.block.data(), image.data(), row.lengthAfter), 0);
        EXPECT_TRUE(d.GuardIntact((size_t)row.capacity)) << "written past the block";
    }
    // One request per row: the image is asked for even where the caller has no room for it.
    EXPECT_EQ(ReceivedStarting("get_edprom g truck_42"), 5);
}

TEST_F(FetchSimTest, OverlongLoginTextsAreCutReportedAndFail)
{
    // The NUL needs a byte of the field: 19 characters fit into 20 bytes, 20 do not and are cut to
    // 19. The empty text counts as fitting.
    struct Row {
        size_t size, length;
        bool fits;
    } rows[] = {{20, 19, true}, {20, 20, false}, {42, 200, false}, {256, 0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.size) + " / " + std::to_string(row.length));
        std::vector<char> field(row.size + 4, kGuard);
        std::string text(row.length, 'u');
        EXPECT_EQ(CopyFieldReported(field.data(), row.size, text.c_str(), "user name"), row.fits);
        EXPECT_EQ(strlen(field.data()), row.fits ? row.length : row.size - 1);
        for (size_t i = row.size; i < field.size(); ++i)
            ASSERT_EQ(field[i], kGuard);
    }
    // A user name the connection cannot carry whole is cut, and the cut login is refused.
    std::string longUser(45, 'n');
    // The simulator knows the user under all 45 characters and with the right password, so the
    // refusal does not come from a missing account.
    sim.AddUser(longUser.c_str(), "s3cret");
    pool.SetServer("127.0.0.1", sim.Port(), longUser.c_str(), "s3cret");
    pool.SetLoginWait(3000);
    std::vector<unsigned char> r;
    EXPECT_EQ(pool.SendCommandWait(FETCH_JOB_COMMAND, "echo who;", 0, &r), POOL_NOANSWER);
    EXPECT_EQ(ReceivedStarting("echo"), 0);
}

TEST_F(FetchSimTest, TheFetchOnlyFieldsAreReadOnlyWhenTheBlockCarriesThem)
{
    // The server's record of the device, written as the information block carries it.
    OndrelDev source;
    memset(&source, 0, sizeof source);
    strcpy(source.name, "bus");
    source.number = 9;
    strcpy(source.inputs[0], "ignition");
    const BYTE emptyEvents[7] = {0xFF, 0x00, 1, 0, 0, 0, 0};
    memcpy(source.inputEvents, emptyEvents, sizeof emptyEvents);
    memcpy(source.serviceEvents, emptyEvents, sizeof emptyEvents);
    source.speedPermitted = 90;
    source.workTime = 1;
    source.set7556 = 77;
    for (int i = 0; i < 8; ++i)
        source.set7560[i] = (UINT16)(i + 1);
    MakeMasCmd write;
    ASSERT_EQ(BuildDevInfoWrite(source, &write), 0);
    std::string whole((const char*)write.GetData(), write.GetLength());
    // For "bus" this drops 3 + 1 + 4 = 8 bytes: the name, its NUL and the number.
    whole = whole.substr(strlen(source.name) + 1 + 4);  // the simulator adds the name and number
    // The size of the block's tail behind the permitted speed: workTime, set7556 and the set7560
    // array. It has to follow the layout BuildDevInfoWrite produces, or the second row cuts at the
    // wrong place.
    const size_t extras = 1 + 4 + sizeof source.set7560;

    struct Row {
        const char* what;
        size_t cut;
        bool extrasRead;
    } rows[] = {{"the whole block", 0, true}, {"a block that ends after the permitted speed", extras, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The second row adds the same device again with the shorter block and relies on that one
        // being served.
        devices.AddDevice("bus", 9, whole.substr(0, whole.size() - row.cut));
        DeviceRecord d("bus", 9, -1);
        // The presets differ from the source's values (5 against 1, 55 against 77, 500 against 1
        // to 8), so a field that was read can be told from one left alone.
        d.rec.workTime = 5;
        d.rec.set7556 = 55;
        for (int i = 0; i < 8; ++i)
            d.rec.set7560[i] = 500;
        PluginMsg m = Msg(PM_FETCHDEVDATA, &d.rec, ONDRELDEV_SIZE);
        ASSERT_EQ(service.FetchDevData(m), 1);
        EXPECT_STREQ(d.rec.inputs[0], "ignition");
        EXPECT_EQ(d.rec.speedPermitted, 90) << "the block was read up to the permitted speed";
        EXPECT_EQ(d.rec.workTime, row.extrasRead ? 1 : 5);
        EXPECT_EQ(d.rec.set7556, row.extrasRead ? 77u : 55u);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(d.rec.set7560[i], row.extrasRead ? i + 1 : 500) << i;
    }
}
