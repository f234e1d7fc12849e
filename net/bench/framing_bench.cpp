// Throughput of the framing against a plain receive loop. The simulator streams the same mixed
// commands and blocks to both over loopback; the plain loop only counts bytes, the framing
// cuts them into units and hands each to a handler.
// Then a 64 KB block that arrives one byte per receive: framed in memory against the same
// block framed whole, and against a 4 KB block framed a byte at a time (the cost of a byte
// must not grow with the block); and over loopback (2 KB with --small), the connection against
// a plain receive loop, each given the block a byte per receive.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "SimServer.h"
#include "bench.h"

namespace {

const size_t kChunk = 1 << 20;

// About 1 MB of mixed units: short text commands and blocks of 100 to 8000 bytes.
std::string MakeChunk(unsigned long* units)
{
    unsigned s = 12345;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    std::string c;
    *units = 0;
    while (c.size() < kChunk) {
        if (next() % 2) {
            std::string t = "cmd_" + std::to_string(next() % 100000) + std::string(next() % 50, 'x');
            c += t + ";";
        } else {
            size_t n = 100 + next() % 7900;
            std::string payload(n, '\0');
            for (size_t i = 0; i < n; i += 7)
                payload[i] = (char)next();
            c += "data " + std::to_string(n) + " " + payload;
        }
        ++*units;
    }
    return c;
}

class CountingClient : public SocketIn {
public:
    ~CountingClient() override { CloseAll(); }
    void InCommandString(SocketInClient*, char* unit, unsigned long length) override
    {
        ++units;
        bytes += length;
        if (length == 3 && !memcmp(unit, "end", 3))
            SetEvent(done);
    }
    void InBinData(SocketInClient*, char*, unsigned long length) override
    {
        ++units;
        bytes += length;
    }
    HANDLE done = CreateEventA(0, TRUE, FALSE, 0);
    unsigned long long units = 0;
    unsigned long long bytes = 0;
};

const int kReceiveBuffer = 1000000;

// A plain socket connected to the port on loopback, with the connections' receive buffer;
// INVALID_SOCKET when it did not connect.
SOCKET ConnectLoopback(unsigned short port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int size = kReceiveBuffer;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, (const char*)&size, sizeof(size));
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof(on));
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(s, (sockaddr*)&a, sizeof(a)) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

double PlainLoop(unsigned short port, int chunks, size_t chunkSize)
{
    SOCKET s = ConnectLoopback(port);
    if (s == INVALID_SOCKET)
        return -1;
    int size = kReceiveBuffer;
    std::string cmd = "stream " + std::to_string(chunks) + ";";
    std::vector<char> buf(size);
    unsigned long long want = (unsigned long long)chunks * chunkSize + 4, got = 0;
    double t0 = bench::Now();
    send(s, cmd.data(), (int)cmd.size(), 0);
    while (got < want) {
        int n = recv(s, buf.data(), (int)buf.size(), 0);
        if (n <= 0)
            break;
        got += (unsigned long long)n;
    }
    double t1 = bench::Now();
    closesocket(s);
    return got == want ? (double)want / (t1 - t0) / 1e6 : -1;
}

double Framing(unsigned short port, int chunks, size_t chunkSize, unsigned long unitsPerChunk)
{
    CountingClient c;
    if (c.CreateClient("127.0.0.1", port) != 0)
        return -1;
    std::string cmd = "stream " + std::to_string(chunks) + ";";
    double t0 = bench::Now();
    c.GetClient(0)->SendCmd(cmd.data(), (unsigned long)cmd.size());
    DWORD r = WaitForSingleObject(c.done, 120000);
    double t1 = bench::Now();
    bool ok = r == WAIT_OBJECT_0 && c.units == (unsigned long long)chunks * unitsPerChunk + 1;
    double mbs = (double)((unsigned long long)chunks * chunkSize + 4) / (t1 - t0) / 1e6;
    c.CloseAll();
    CloseHandle(c.done);
    if (!ok) {
        printf("framing run incomplete: %llu units\n", c.units);
        return -1;
    }
    return mbs;
}

// The framing alone over the same bytes in memory, cut as 64 KB receives: its own cost.
double FramingInMemory(const std::string& chunk, int chunks)
{
    CountingClient c;
    SocketInClient conn;
    std::vector<char> buf(chunk.size() * 2 + 65536);
    unsigned long len = 0;
    long pending = 0;
    double t0 = bench::Now();
    for (int i = 0; i < chunks; ++i) {
        for (size_t at = 0; at < chunk.size(); at += 65536) {
            size_t n = std::min((size_t)65536, chunk.size() - at);
            memcpy(&buf[len], chunk.data() + at, n);
            len += (unsigned long)n;
            pending = c.FromThreadInData(&conn, &buf[0], &len, pending);
        }
    }
    double t1 = bench::Now();
    return (double)chunk.size() * chunks / (t1 - t0) / 1e6;
}

// Hostile bytes: a burst of NUL bytes (every one an empty unit) against as many bytes of
// ordinary units, both framed in memory as 64 KB receives. A scan that looked past each unit's
// terminator made the burst cost the square of its length.
void NulBurst(bool small, const std::string& chunk)
{
    size_t bytes = small ? 100000 : 400000;
    std::string burst(bytes, '\0');
    std::string plain;
    while (plain.size() < bytes)
        plain += chunk;
    plain.resize(bytes);
    double rate[2];
    const std::string* inputs[2] = {&burst, &plain};
    for (int k = 0; k < 2; ++k) {
        double mbs = FramingInMemory(*inputs[k], 1);
        rate[k] = mbs;
    }
    printf("a %u KB burst of NUL bytes: %.1f MB/s framed, ordinary units %.1f MB/s, ratio %.2f\n",
           (unsigned)(bytes / 1000), rate[0], rate[1], bench::Ratio(rate[0], rate[1]));
}

// A block of n payload bytes between two commands, as one stream.
std::string BlockStream(size_t n)
{
    std::string payload(n, '\0');
    for (size_t i = 0; i < n; ++i)
        payload[i] = "ab;\0cd"[i % 6];
    return "before;data " + std::to_string(n) + " " + payload + "end;";
}

// Frames the stream `repeats` times in receives of `piece` bytes; milliseconds per stream.
double FrameInPieces(const std::string& stream, size_t piece, int repeats, unsigned long long* units)
{
    CountingClient c;
    SocketInClient conn;
    std::vector<char> buf(stream.size() + 64);
    double t0 = bench::Now();
    for (int k = 0; k < repeats; ++k) {
        unsigned long len = 0;
        long pending = 0;
        for (size_t at = 0; at < stream.size(); at += piece) {
            size_t n = std::min(piece, stream.size() - at);
            memcpy(&buf[len], stream.data() + at, n);
            len += (unsigned long)n;
            pending = c.FromThreadInData(&conn, &buf[0], &len, pending);
        }
    }
    double t1 = bench::Now();
    *units = c.units;
    return (t1 - t0) * 1000.0 / repeats;
}

// A plain listening socket on loopback and its peer, which sends the stream a byte at a time,
// each byte once the reader has taken the one before: one byte per receive.
struct BytePeer {
    SOCKET listener = INVALID_SOCKET, peer = INVALID_SOCKET;
    unsigned short port = 0;
    std::string stream;
    volatile LONG received = 0;  // bytes the reader has taken
    volatile LONG stop = 0;
    HANDLE thread = 0;
    bool Listen()
    {
        listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof(a);
        if (bind(listener, (sockaddr*)&a, sizeof(a)) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, (sockaddr*)&a, &len) != 0)
            return false;
        port = ntohs(a.sin_port);
        return true;
    }
    static DWORD WINAPI Send(void* self)
    {
        BytePeer* p = (BytePeer*)self;
        p->peer = accept(p->listener, 0, 0);
        BOOL on = TRUE;
        setsockopt(p->peer, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof(on));
        for (size_t i = 0; i < p->stream.size() && !p->stop; ++i) {
            if (send(p->peer, &p->stream[i], 1, 0) != 1)
                break;
            DWORD start = GetTickCount();
            while (p->received <= (LONG)i && !p->stop && GetTickCount() - start < 5000)
                SwitchToThread();
        }
        return 0;
    }
    void Start() { thread = CreateThread(0, 0, Send, this, 0, 0); }
    ~BytePeer()
    {
        stop = 1;
        if (thread) {
            WaitForSingleObject(thread, 60000);
            CloseHandle(thread);
        }
        if (peer != INVALID_SOCKET)
            closesocket(peer);
        if (listener != INVALID_SOCKET)
            closesocket(listener);
    }
};

// The stream read by a plain receive loop; milliseconds, -1 when it failed.
double PlainBytes(const std::string& stream)
{
    BytePeer p;
    p.stream = stream;
    if (!p.Listen())
        return -1;
    p.Start();
    SOCKET s = ConnectLoopback(p.port);
    if (s == INVALID_SOCKET)
        return -1;
    std::vector<char> buf(kReceiveBuffer);
    double t0 = bench::Now();
    while (p.received < (LONG)stream.size()) {
        int n = recv(s, buf.data(), (int)buf.size(), 0);
        if (n <= 0)
            break;
        InterlockedExchangeAdd(&p.received, n);
    }
    double t1 = bench::Now();
    closesocket(s);
    return p.received == (LONG)stream.size() ? (t1 - t0) * 1000.0 : -1;
}

// The byte count of every receive reaches the peer through the framing call.
class PacedClient : public CountingClient {
public:
    long FromThreadInData(SocketInClient* c, char* buffer, unsigned long* length, long pending) override
    {
        if (peer)
            InterlockedExchange(&peer->received, (LONG)c->GetReceivedBytes());
        return SocketIn::FromThreadInData(c, buffer, length, pending);
    }
    BytePeer* peer = nullptr;
};

// The same read by a connection, which frames every receive; milliseconds, -1 when it failed.
double ConnectionBytes(const std::string& stream)
{
    BytePeer p;
    p.stream = stream;
    if (!p.Listen())
        return -1;
    PacedClient c;
    c.peer = &p;
    p.Start();
    double t0 = bench::Now();
    if (c.CreateClient("127.0.0.1", p.port) != 0)
        return -1;
    DWORD r = WaitForSingleObject(c.done, 120000);
    double t1 = bench::Now();
    bool ok = r == WAIT_OBJECT_0 && c.units == 3;
    c.CloseAll();
    CloseHandle(c.done);
    return ok ? (t1 - t0) * 1000.0 : -1;
}

// False when a run failed.
bool OneBytePerRead(bool small)
{
    // In memory: a 64 KB block whole and a byte per receive, and the cost of a byte received
    // alone in it against one in a 4 KB block.
    const size_t sizes[2] = {4096, 65536};
    double perByte[2] = {};
    bool ok = true;
    for (int k = 0; k < 2; ++k) {
        std::string stream = BlockStream(sizes[k]);
        int repeats = (int)((small ? 1 : 8) * 65536 / sizes[k]);
        double whole = bench::Best(3, [&] {
            unsigned long long units = 0;
            double t = FrameInPieces(stream, stream.size(), repeats * 20, &units);
            ok = ok && units == 3ull * repeats * 20;
            return t;
        });
        double bytes = bench::Best(3, [&] {
            unsigned long long units = 0;
            double t = FrameInPieces(stream, 1, repeats, &units);
            ok = ok && units == 3ull * repeats;
            return t;
        });
        perByte[k] = bytes / (double)stream.size();
        if (k == 1)
            printf("a 64 KB block in memory: whole %.3f ms, one byte per receive %.3f ms, ratio %.0f\n",
                   whole, bytes, bench::Ratio(bytes, whole));
    }
    if (!ok)
        return false;
    printf("a byte received alone, in a 64 KB block against a 4 KB one: %.1f against %.1f ns, "
           "ratio %.2f (goal <= 1.50)\n",
           perByte[1] * 1e6, perByte[0] * 1e6, bench::Ratio(perByte[1], perByte[0]));

    // Over loopback, each byte its own receive.
    std::string stream = BlockStream(small ? 2048 : 65536);
    double plain = PlainBytes(stream);
    double conn = ConnectionBytes(stream);
    if (plain < 0 || conn < 0)
        return false;
    printf("a %u KB block over loopback, a byte per receive: plain receive loop %.0f ms, "
           "connection %.0f ms, ratio %.2f (goal <= 1.50)\n",
           (unsigned)(stream.size() / 1024), plain, conn, bench::Ratio(conn, plain));
    return true;
}

// A burst of one-byte sends queued on a connection and then taken by its sender: milliseconds
// for n blocks, or -1 when a block came out wrong.
double QueueBurst(unsigned n)
{
    BuffSend q;
    double t0 = bench::Now();
    for (unsigned i = 0; i < n; ++i) {
        unsigned char b = (unsigned char)i;
        if (!q.AddCMD(&b, 1))
            return -1;
    }
    bool ok = true;
    for (unsigned i = 0; i < n; ++i) {
        unsigned long length = 0;
        unsigned char* block = q.GetCMD(&length);
        ok = ok && block && length == 1 && *block == (unsigned char)i;
        BuffSend::FreeCMD(block);
    }
    double t1 = bench::Now();
    return ok && q.GetCount() == 0 ? (t1 - t0) * 1000.0 : -1;
}

bool QueueBursts(bool small)
{
    const unsigned shortBurst = small ? 4096 : 16384, longBurst = shortBurst * 4;
    double a = bench::Best(3, [&] { return QueueBurst(shortBurst); });
    double b = bench::Best(3, [&] { return QueueBurst(longBurst); });
    if (a < 0 || b < 0)
        return false;
    printf("one-byte sends queued and taken: %u in %.1f ms, %u in %.1f ms; per send, the long burst "
           "against the short one: ratio %.2f (goal <= 1.50)\n",
           shortBurst, a, longBurst, b, bench::Ratio(b / longBurst, a / shortBurst));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    int megabytes = small ? 4 : 100;
    unsigned long unitsPerChunk = 0;
    const std::string chunk = MakeChunk(&unitsPerChunk);

    SimServer sim;
    sim.SetListenPort(0);
    sim.SetRecording(false);
    sim.AddCommand("stream", [&chunk](SimRequest& r) {
        int chunks = atoi(r.rest);
        BuffSend* q = r.connection->GetQueue();
        for (int i = 0; i < chunks; ++i) {
            while (q->GetCount() > 8 && r.connection->IsOpen())
                Sleep(1);
            r.Reply(chunk);
        }
        r.Reply("end;");
    }, false);
    if (sim.Start() != 0) {
        printf("simulator did not start\n");
        return 1;
    }
    int chunks = (int)((size_t)megabytes * 1000000 / chunk.size()) + 1;
    printf("streaming %d x %u bytes (%lu units each) over 127.0.0.1:%u\n", chunks, (unsigned)chunk.size(),
           unitsPerChunk, (unsigned)sim.Port());

    printf("framing alone, in memory: %.1f MB/s\n", FramingInMemory(chunk, chunks));
    NulBurst(small, chunk);
    if (!QueueBursts(small)) {
        printf("a queued burst came out wrong\n");
        return 1;
    }
    if (!OneBytePerRead(small)) {
        printf("a one byte per receive run failed\n");
        return 1;
    }
    double plain = 0, framed = 0;
    for (int round = 0; round < (small ? 2 : 3); ++round) {
        double p = PlainLoop(sim.Port(), chunks, chunk.size());
        double f = Framing(sim.Port(), chunks, chunk.size(), unitsPerChunk);
        if (p < 0 || f < 0) {
            printf("a run failed\n");
            return 1;
        }
        printf("round %d: plain receive loop %.1f MB/s, framing %.1f MB/s\n", round + 1, p, f);
        if (p > plain)
            plain = p;
        if (f > framed)
            framed = f;
    }
    printf("best: plain %.1f MB/s, framing %.1f MB/s, ratio %.2f (goal 0.80)\n", plain, framed,
           bench::Ratio(framed, plain));
    return 0;
}
