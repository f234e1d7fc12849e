// The history plug-in's part for a reference book under the test host: a history-kind session
// to the simulator that sends the book's request blocks (message 504) and hands the server's
// replies of the books' block types back to the plug-in as their reply messages (100 as 825,
// 101 as 845, 102 as 850) from its reader thread, as a relay that does not post would. What the
// plug-in sent is kept, block by block, for comparing with the bytes a request must have.
// For test programs that link the simulator library and the session layer.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TCPSession.h"
#include "pluginhost.h"
#include "plugin.h"

namespace tolvatest {

class BookRelay : public TCPSession {
public:
    struct Sent {
        unsigned char type;
        std::string bytes;
    };

    explicit BookRelay(PluginHost* host) : TCPSession(SessionPreset(SESSION_KIND_HISTORY)), m_host(host) {}
    ~BookRelay() override { Close(); }

    // Logged in to the simulator on port as the user.
    bool Open(unsigned short port, const char* user, const char* password)
    {
        if (Connect("127.0.0.1", port) != 0)
            return false;
        Login(user, password);
        return WaitLoggedIn(10000);
    }

    // The host's answer: 504 goes to the server (answer 1); every other message goes to more
    // (0 without).
    void Install(std::function<int(const PluginMsg&, void*)> more = nullptr)
    {
        m_host->SetAnswer([this, more](const PluginMsg& m, void* trailing) {
            if (m.msg == PM_SENDMASCMD) {
                std::string bytes(m.data ? (const char*)m.data : "", m.data ? m.len : 0);
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    m_sent.push_back(Sent{(unsigned char)(m.flags & 0xFF), bytes});
                }
                if (m_forward)
                    SendBlock((unsigned char)(m.flags & 0xFF), bytes.data(), (unsigned long)bytes.size());
                return 1;
            }
            return more ? more(m, trailing) : 0;
        });
    }

    std::vector<Sent> SentBlocks()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_sent;
    }
    // The last block sent whose first byte is op; empty when none.
    std::string LastSent(unsigned char op)
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (size_t i = m_sent.size(); i-- > 0;)
            if (!m_sent[i].bytes.empty() && (unsigned char)m_sent[i].bytes[0] == op)
                return m_sent[i].bytes;
        return std::string();
    }
    size_t SentCount(unsigned char op)
    {
        std::lock_guard<std::mutex> g(m_lock);
        size_t n = 0;
        for (const Sent& s : m_sent)
            n += !s.bytes.empty() && (unsigned char)s.bytes[0] == op;
        return n;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_sent.clear();
    }
    // Off: the requests are kept, not sent (a lost reply).
    void SetForward(bool on) { m_forward = on; }
    LONG Replies() const { return m_replies; }

protected:
    void OnBlock(SocketInClient*, unsigned char type, const unsigned char* payload, unsigned long length) override
    {
        UINT32 id = type == 100 ? PM_MACHINERYREPLY : type == 101 ? PM_DICREPLY : type == 102 ? PM_PEOPLEREPLY : 0;
        if (!id)
            return;
        m_host->Send(MakePluginMsg(id, (UINT_PTR)payload, (UINT32)length));
        InterlockedIncrement(&m_replies);
    }

private:
    PluginHost* m_host;
    std::mutex m_lock;
    std::vector<Sent> m_sent;
    volatile bool m_forward = true;
    volatile LONG m_replies = 0;
};

// Little-endian words and texts of the request blocks, for writing the bytes a request must have.
inline std::string W32(UINT32 v) { return std::string((const char*)&v, 4); }
inline std::string W16(WORD v) { return std::string((const char*)&v, 2); }
inline std::string Z(const char* text) { return std::string(text) + std::string(1, '\0'); }

}  // namespace tolvatest
