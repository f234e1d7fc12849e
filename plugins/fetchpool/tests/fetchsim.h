// What the fetch pool's tests share: the simulator with the fetch workers' table (kind 18) and
// the device table, the user "oper" / "s3cret", and a pool with its request service on it.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "Devices.h"
#include "Fetch.h"
#include "FetchService.h"
#include "ProcThreads.h"
#include "SimServer.h"
#include "simwire.h"
#include "support.h"

namespace fetchtest {

// A clock the test moves by hand.
struct FakeClock {
    volatile DWORD now = 1000;
    static DWORD Read(void* arg) { return ((FakeClock*)arg)->now; }
};

class FetchSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.SetListenPort(0);
        sim.AddUser("oper", "s3cret");
        devices.SetRights("oper", 0xFFFFFFFFu);
        devices.Attach(sim);
        fetch.Attach(sim);
        ASSERT_EQ(sim.Start(), 0);
        pool.SetServer("127.0.0.1", sim.Port(), "oper", "s3cret");
        service.SetReady(true);
        service.SetNotice(
            [](const char* text, const char* caption, void* arg) {
                FetchSimTest* self = (FetchSimTest*)arg;
                std::lock_guard<std::mutex> l(self->noticeLock);
                self->notices.push_back(std::string(caption) + ": " + text);
            },
            this);
    }
    void TearDown() override
    {
        fetch.OpenGate();
        pool.Free();
        sim.Stop();
    }

    // Login blocks of the fetch kind the simulator received.
    int Logins()
    {
        int n = 0;
        for (const SimUnit& u : sim.Received())
            if (u.bytes.compare(0, 10, std::string("data 18 \x01\x12", 10)) == 0)
                ++n;
        return n;
    }
    // Units the simulator received that start with text.
    int ReceivedStarting(const std::string& text)
    {
        return (int)tolvatest::ReceivedStarting(sim, text).size();
    }
    // A text command through message 505 with a 1,000-byte buffer; *answer is the message's answer.
    std::string Ask(const std::string& command, int* answer = nullptr)
    {
        std::vector<char> buffer(1000, 0);
        memcpy(buffer.data(), command.c_str(), command.size() + 1);
        PluginMsg m;
        memset(&m, 0, sizeof m);
        m.msg = PM_SENDCMDSERVER;
        m.data = (UINT_PTR)buffer.data();
        m.len = 999;
        int r = service.SendCmdServer(m);
        if (answer)
            *answer = r;
        return r ? std::string(buffer.data()) : std::string();
    }
    size_t Notices()
    {
        std::lock_guard<std::mutex> l(noticeLock);
        return notices.size();
    }

    SimServer sim;
    SimDevices devices;
    SimFetch fetch{&devices};
    ProcThreads pool;
    FetchService service{&pool};
    std::mutex noticeLock;
    std::vector<std::string> notices;
};

}  // namespace fetchtest
