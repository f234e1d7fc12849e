// The device information and recompute commands of the simulator, as a history client sends
// them, with the rights each needs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Devices.h"
#include "SimServer.h"
#include "TCPSession.h"
#include "simclient.h"
#include "support.h"

using tolvatest::WaitFor;

namespace {

// Runs a server that knows one device, truck 42, and sends it blocks and commands as a history
// client, first as a user without rights and then as one with them. Answers come back as text,
// such as "err" or "block 19:" with the payload, and each test also looks at what SimDevices then
// holds. The client member is a reference into history, which is therefore declared before it. The
// destructor closes the client before it stops the server.
struct Link {
    SimServer sim;
    SimDevices devices;
    SimHistoryClient history;
    TCPSession& client = history.client;
    Link()
    {
        sim.SetListenPort(0);
        sim.AddUser("admin", "a");
        sim.AddUser("viewer", "v");
        devices.SetRights("admin", SIMDEV_RIGHT_DEVICES | SIMDEV_RIGHT_SENSORS);
        devices.SetRights("viewer", 0);
        devices.AddDevice("truck", 42, "old info");
        devices.Attach(sim);
        EXPECT_EQ(0, sim.Start());
        static const char* const words[] = {"Ok", "err", "send_msg", 0};
        history.words = words;
        history.blockTypes = {19};
    }
    ~Link()
    {
        client.Close();
        sim.Stop();
    }
    bool LogIn(const char* user, const char* pass) { return history.LogIn(sim.Port(), user, pass); }
    std::string Ask(unsigned char type, const std::string& payload) { return history.Ask(type, payload); }
    std::string Wait(const void* data, unsigned long length) { return history.Wait(data, length); }
    std::string Recompute(const char* text)
    {
        // The recompute text travels in a fixed block of 256 bytes filled up with zeros, so the
        // text must not be longer than that.
        std::string t(256, '\0');
        memcpy(&t[0], text, strlen(text));
        return Ask(84, t);
    }
};

}  // namespace

TEST(SimDevices, InformationReadAndWrittenWithTheRightToEdit)
{
    Link l;
    ASSERT_TRUE(l.LogIn("viewer", "v"));
    const char get[] = "get_dev_info truck_42;";
    // The payload is the name, a zero, the number in four bytes with the lowest first (0x2a is 42)
    // and the information text.
    EXPECT_EQ(std::string("block 19:truck") + '\0' + std::string("\x2a\0\0\0", 4) + "old info", l.Wait(get, sizeof get - 1));
    const char unknown[] = "get_dev_info van_7;";
    EXPECT_EQ("err", l.Wait(unknown, sizeof unknown - 1));
    std::string write = std::string("truck") + '\0' + std::string("\x2a\0\0\0", 4) + "new info";
    EXPECT_EQ("send_msg Нет прав: изменение данных устройства", l.Ask(19, write));
    EXPECT_EQ("old info", l.devices.Info("truck", 42));
    EXPECT_EQ("send_msg Нет прав: пересчёт статистики", l.Recompute("makestat remake 2026-11-16 00:00:00 td truck_42"));
    EXPECT_TRUE(l.devices.Recomputes().empty());
}

TEST(SimDevices, RecomputeTakesOnlyTheExactFormForAKnownDevice)
{
    Link l;
    ASSERT_TRUE(l.LogIn("admin", "a"));
    std::string write = std::string("truck") + '\0' + std::string("\x2a\0\0\0", 4) + "new info";
    ASSERT_EQ(1, l.client.SendBlock(19, write.data(), (unsigned long)write.size()));  // stored without an answer
    // With no answer to wait for, the stored text is polled until the write has been handled.
    EXPECT_TRUE(WaitFor([&] { return l.devices.Info("truck", 42) == "new info"; }));
    struct Row {
        const char* text;
        const char* answer;
    } rows[] = {
        {"makestat remake 2026-11-16 00:00:00 td truck_42", "Ok"},
        {"makestat remake 2026-11-16 00:00:00 td van_42", "err"},
        {"makestat remake 2026-13-16 00:00:00 td truck_42", "err"},
        {"makestat remake 2026-11-16 00:00:00 td truck_42 extra", "err"},
        {"makestat remake 2026-11-16 00:00:00 td truck;_42", "err"},
    };
    // The refused rows each break one thing: an unknown device, month 13, text after the device, a
    // semicolon in the name.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.answer, l.Recompute(r.text));
    }
    // Of the five requests only the accepted one is recorded, as its time and device key.
    ASSERT_EQ(1u, l.devices.Recomputes().size());
    EXPECT_EQ("2026-11-16 00:00:00 truck_42", l.devices.Recomputes()[0]);
}

TEST(SimDevices, MemoryCommandsNeedTheRightAndAreCheckedWhole)
{
    std::string image(64, '\0'), second(192, '\0');
    // The zero after the name is added as a char, since a zero inside a literal would end the text
    // there.
    auto block = [](const char* name, UINT32 number, const std::string& text) {
        std::string p = std::string(name) + '\0';
        p.append((const char*)&number, 4);
        return p + text;
    };
    // The command carries a block number and 64 bytes as hex pairs. Block 2 covers bytes 128 to
    // 191 of the second memory, so the pair 7A at index 2 lands at byte 130.
    std::string block2 = "'AT+TWEX0002";
    for (int i = 0; i < 64; ++i)
        block2 += i == 2 ? "7A" : "00";
    block2 += "'\n";
    // The first line writes one byte, 3F at address 001A. The two read commands at the end are
    // accepted as part of the text.
    const std::string good = "'AT+TWEE001A3F'\n" + block2 + "'readexeprom'\n'readeprom'\n";
    {
        Link v;
        v.devices.SetMemory("truck", 42, image, second);
        ASSERT_TRUE(v.LogIn("viewer", "v"));
        EXPECT_EQ("send_msg Нет прав: изменение настроек устройства", v.Ask(53, block("truck", 42, good)));
        EXPECT_EQ(image, v.devices.Memory("truck", 42));
    }
    Link l;
    l.devices.SetMemory("truck", 42, image, second);
    ASSERT_TRUE(l.LogIn("admin", "a"));
    struct Row {
        const char* what;
        std::string payload;
        const char* answer;
    } rows[] = {
        {"address past the image", block("truck", 42, "'AT+TWEE001A3F'\n'AT+TWEE00403F'\n"), "err"},
        {"lower-case hex", block("truck", 42, "'AT+TWEE001a3F'\n"), "err"},
        {"no line feed at the end", block("truck", 42, "'AT+TWEE001A3F'"), "err"},
        {"unknown device", block("van", 42, good), "err"},
        {"another command", block("truck", 42, "'AT+RESET'\n"), "err"},
        {"the editor's text", block("truck", 42, good), "Ok"},
    };
    // The rows share one server, so the accepted text comes last; its change would break the
    // comparison with the untouched image. The first row begins with a valid write and then names
    // address 0040, which is 64 and one past the image. That the valid write leaves no trace shows
    // the text is checked whole before anything is stored.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.answer, l.Ask(53, r.payload));
        if (std::string(r.answer) == "err")
            EXPECT_EQ(image, l.devices.Memory("truck", 42)) << "a refused text changes nothing";
    }
    std::string edited = image;
    edited[0x1A] = 0x3F;
    EXPECT_EQ(edited, l.devices.Memory("truck", 42));
    std::string editedSecond = second;
    editedSecond[130] = 0x7A;
    // The last argument selects the second memory; without it Memory returns the first image.
    EXPECT_EQ(editedSecond, l.devices.Memory("truck", 42, true));
}
