// What the connection tests share: a set that records every event, a feeder that plays the
// reader's part over the framing, and a generator of random streams of units.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "SocketIn.h"

namespace nettest {

class RecordingSet : public SocketIn {
public:
    RecordingSet() { InitializeCriticalSection(&m_lockRec); }
    ~RecordingSet() override
    {
        CloseAll();
        DeleteCriticalSection(&m_lockRec);
    }

    void InCommandString(SocketInClient*, char* unit, unsigned long length) override
    {
        std::string u(unit, length);
        bool tail = unit[length] == 0;
        EnterCriticalSection(&m_lockRec);
        units.push_back(u);
        if (!tail)
            badTail = true;
        LeaveCriticalSection(&m_lockRec);
    }
    // A block is recorded as "data <n> " and its n bytes, whatever header it came with: the
    // framing hands over the bytes alone.
    void InBinData(SocketInClient*, char* block, unsigned long length) override
    {
        std::string u = "data " + std::to_string(length) + " " + std::string(block, length);
        bool tail = true;
        for (int i = 0; i < 120; ++i)
            tail = tail && block[length + i] == 0;
        EnterCriticalSection(&m_lockRec);
        units.push_back(u);
        ++blocks;
        if (!tail)
            badTail = true;
        LeaveCriticalSection(&m_lockRec);
    }
    void OnProgress(unsigned long size, unsigned long received, char*) override
    {
        EnterCriticalSection(&m_lockRec);
        progress.push_back(std::make_pair(size, received));
        LeaveCriticalSection(&m_lockRec);
    }
    void OnClose(SocketInClient* c) override
    {
        EnterCriticalSection(&m_lockRec);
        closeReasons.push_back(c->GetEndReason());
        LeaveCriticalSection(&m_lockRec);
        InterlockedIncrement(&closes);
    }
    void OnError(SocketInClient*, int error) override
    {
        lastError = error;
        InterlockedIncrement(&errors);
    }
    void OnQueueFull(SocketInClient*, BuffSend* queue) override
    {
        if (queue->GetCount() > 100)
            InterlockedIncrement(&queueFull);
        else
            InterlockedIncrement(&queueNotFull);
    }
    void OnAccept(sockaddr_in) override { InterlockedIncrement(&accepts); }

    std::vector<std::string> Units()
    {
        EnterCriticalSection(&m_lockRec);
        std::vector<std::string> u = units;
        LeaveCriticalSection(&m_lockRec);
        return u;
    }
    size_t UnitCount()
    {
        EnterCriticalSection(&m_lockRec);
        size_t n = units.size();
        LeaveCriticalSection(&m_lockRec);
        return n;
    }
    // A unit that is a block header (length field within the first 20 characters) and
    // exactly its declared payload.
    static bool IsWholeBlock(const std::string& u)
    {
        if (!IsBlock(u))
            return false;
        size_t i = u.find(' ');
        while (i < u.size() && u[i] == ' ')
            ++i;
        if (i >= 20)
            return false;
        size_t e = u.find(' ', i);
        if (e == std::string::npos || e == i)
            return false;
        for (size_t k = i; k < e; ++k)
            if (u[k] < '0' || u[k] > '9')
                return false;
        return e + 1 + strtoul(u.substr(i, e - i).c_str(), 0, 10) == u.size();
    }
    static bool IsBlock(const std::string& u)
    {
        return u.size() >= 4 && (u[0] | 0x20) == 'd' && (u[1] | 0x20) == 'a' && (u[2] | 0x20) == 't' &&
               (u[3] | 0x20) == 'a' && u.find(' ') != std::string::npos;
    }

    std::vector<std::string> units;
    std::vector<std::pair<unsigned long, unsigned long>> progress;
    std::vector<int> closeReasons;
    bool badTail = false;
    unsigned long blocks = 0;
    volatile LONG closes = 0;
    volatile LONG errors = 0;
    volatile LONG queueFull = 0;
    volatile LONG queueNotFull = 0;
    volatile LONG accepts = 0;
    volatile int lastError = 0;

private:
    CRITICAL_SECTION m_lockRec;
};

// Plays the reader thread: appends received bytes behind the buffered ones and runs the framing.
class Feeder {
public:
    explicit Feeder(SocketIn& set) : m_set(set) {}
    long Feed(const std::string& bytes)
    {
        if (m_buf.size() < m_len + bytes.size() + 16)
            m_buf.resize(m_len + bytes.size() + 16);
        memcpy(&m_buf[0] + m_len, bytes.data(), bytes.size());
        m_len += (unsigned long)bytes.size();
        m_pending = m_set.FromThreadInData(&m_conn, &m_buf[0], &m_len, m_pending);
        return m_pending;
    }
    unsigned long Buffered() const { return m_len; }
    long Pending() const { return m_pending; }
    SocketInClient& Connection() { return m_conn; }

private:
    SocketIn& m_set;
    SocketInClient m_conn;
    std::vector<char> m_buf;
    unsigned long m_len = 0;
    long m_pending = 0;
};

// Small deterministic generator, so that a failing seed can be replayed.
class Rng {
public:
    explicit Rng(unsigned seed) : m_s(seed * 2654435761u + 1) {}
    unsigned Next()
    {
        m_s ^= m_s << 13;
        m_s ^= m_s >> 17;
        m_s ^= m_s << 5;
        return m_s;
    }
    unsigned Below(unsigned n) { return n ? Next() % n : 0; }

private:
    unsigned m_s;
};

struct Stream {
    std::string bytes;
    std::vector<std::string> units;  // what the framing must hand out, in order (blocks as a
                                     // RecordingSet records them)
};

// Text commands (some empty), and blocks whose header word is "data" in mixed case with an
// optional tail, one to three blanks, and payloads full of ";" and NUL bytes.
inline Stream RandomStream(unsigned seed, int unitCount, unsigned maxPayload = 40)
{
    Rng r(seed);
    Stream s;
    static const char textChars[] = "abcqwxyz0123456789 ,'_!-ABCQXYZ";
    for (int i = 0; i < unitCount; ++i) {
        unsigned kind = r.Below(6);
        if (kind == 0) {
            s.bytes += r.Below(2) ? ";" : std::string(1, '\0');  // empty command
        } else if (kind <= 2) {
            std::string t;
            unsigned n = 1 + r.Below(30);
            for (unsigned k = 0; k < n; ++k)
                t += textChars[r.Below(sizeof(textChars) - 1)];
            s.bytes += t;
            s.bytes += r.Below(4) ? ";" : std::string(1, '\0');
            s.units.push_back(t);
        } else {
            std::string h = "data";
            for (int k = 0; k < 4; ++k)
                if (r.Below(2))
                    h[k] = (char)(h[k] - 'a' + 'A');
            if (r.Below(3) == 0)
                h += r.Below(2) ? "_x" : "X9";
            h += std::string(1 + r.Below(3), ' ');
            unsigned n = r.Below(maxPayload + 1);
            h += std::to_string(n) + " ";
            std::string payload;
            for (unsigned k = 0; k < n; ++k) {
                unsigned c = r.Below(8);
                payload += c == 0 ? ';' : c == 1 ? '\0' : (char)r.Below(256);
            }
            s.bytes += h + payload;
            s.units.push_back("data " + std::to_string(n) + " " + payload);
        }
    }
    return s;
}

}  // namespace nettest
