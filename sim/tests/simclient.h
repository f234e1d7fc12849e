// The clients of the simulator's tests. SimHistoryClient: a history client that logs in and waits
// for the answer to what it sends, as the text of a reply word or "block <type>:" and the block's
// payload ("(none)" without one). SimRawClient: a bare connection that records every unit the
// simulator sends (texts as they are, blocks as SimServer::Block writes them).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "MakeMasCmd.h"
#include "SimServer.h"
#include "TCPSession.h"
#include "support.h"

struct SimHistoryClient {
    TCPSession client{SessionPreset(SESSION_KIND_HISTORY)};
    std::vector<unsigned char> blockTypes;   // the blocks that answer
    const char* const* words = nullptr;      // the reply words that answer, null-terminated

    ~SimHistoryClient() { client.Close(); }
    bool LogIn(unsigned port, const char* user, const char* pass)
    {
        if (client.Connect("127.0.0.1", (unsigned short)port) != 0)
            return false;
        client.Login(user, pass);
        return tolvatest::WaitFor([&] { return client.IsLoggedIn(); });
    }
    std::string Wait(const void* data, unsigned long length)
    {
        SessionWait w;
        w.words = words;
        w.blockTypes = blockTypes.data();
        w.blockTypeCount = (unsigned)blockTypes.size();
        SessionReply reply;
        if (client.SendWait(data, length, w, 5000, &reply) != SESSION_WAIT_ANSWERED)
            return "(none)";
        std::string body((const char*)reply.bytes.GetData(), reply.bytes.GetLength());
        if (reply.isBlock)
            return "block " + std::to_string(reply.code) + ":" + body;
        return std::string(body.c_str());
    }
    std::string Ask(unsigned char type, const std::string& payload)
    {
        MakeMasCmd bytes;
        TCPSession::FrameBlock(type, payload.data(), (unsigned long)payload.size(), &bytes);
        return Wait(bytes.GetData(), bytes.GetLength());
    }
};

class SimRawClient : public SocketIn {
public:
    SimRawClient() { InitializeCriticalSection(&m_cs); }
    ~SimRawClient() override
    {
        CloseAll();
        DeleteCriticalSection(&m_cs);
    }
    void InCommandString(SocketInClient*, char* unit, unsigned long length) override
    {
        EnterCriticalSection(&m_cs);
        m_units.push_back(std::string(unit, length));
        LeaveCriticalSection(&m_cs);
    }
    void InBinData(SocketInClient*, char* block, unsigned long length) override
    {
        EnterCriticalSection(&m_cs);
        m_units.push_back(SimServer::Block((unsigned char)block[0], block + 1, length - 1));
        LeaveCriticalSection(&m_cs);
    }
    std::vector<std::string> Units()
    {
        EnterCriticalSection(&m_cs);
        std::vector<std::string> u = m_units;
        LeaveCriticalSection(&m_cs);
        return u;
    }
    int Send(const std::string& bytes)
    {
        SocketInClient* c = GetClient(0);
        return c ? c->SendCmd(bytes.data(), (unsigned long)bytes.size()) : 0;
    }

private:
    CRITICAL_SECTION m_cs;
    std::vector<std::string> m_units;
};
