// The HTTP road's download: a 50 MB installer (5 MB with --small) fetched from the simulator's
// HTTP update server through the update client's HTTP client with its digest checked, beside a
// plain loopback read of the same response with a bare socket in the same run. Prints both
// times (best of three) and their ratio; goal: within 1.3.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "HTTPSocket.h"
#include "Updates.h"
#include "bench.h"
#include "updatecheck.h"

namespace {

// The whole response read with a plain socket until the connection has given all of it.
double PlainRead(unsigned short port, size_t expected)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    double start = bench::Now();
    if (connect(s, (sockaddr*)&a, sizeof a) != 0) {
        closesocket(s);
        return -1;
    }
    const char request[] = "GET /?get=tolvaran&ver=2 HTTP/1.1\r\nHost: x\r\n\r\n";
    send(s, request, (int)strlen(request), 0);
    std::string in;
    in.reserve(expected + 4096);
    static char buffer[1 << 16];
    int got;
    size_t body = std::string::npos;
    while ((body == std::string::npos || in.size() < body + 4 + expected) &&
           (got = recv(s, buffer, sizeof buffer, 0)) > 0) {
        in.append(buffer, got);
        if (body == std::string::npos)
            body = in.find("\r\n\r\n");
    }
    unsigned char d[UPDATE_DIGEST_SIZE];
    if (body != std::string::npos)
        UpdateDigest(in.data() + body + 4, in.size() - body - 4, d);
    closesocket(s);
    return bench::MsSince(start);
}

double ClientRead(unsigned short port, const unsigned char* want)
{
    HTTPSocket http;
    http.SetHostValue("127.0.0.1");
    double start = bench::Now();
    if (http.Connect("127.0.0.1", port) != 0 || !http.Get("/?get=tolvaran&ver=2", 0))
        return -1;
    while (!http.IsComplete() && http.IsAlive())
        Sleep(1);
    unsigned long n = 0;
    const char* body = http.TakeBody(&n);
    unsigned char d[UPDATE_DIGEST_SIZE];
    bool same = body && UpdateDigest(body, n, d) && !memcmp(d, want, sizeof d);
    double ms = bench::MsSince(start);
    http.Close();
    return same ? ms : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    size_t size = bench::Small(argc, argv) ? (5u << 20) : (50u << 20);
    std::string installer(size, 0);
    bench::Random random(7);
    for (size_t i = 0; i < size; ++i)
        installer[i] = (char)(random.Step() >> 24);
    unsigned char want[UPDATE_DIGEST_SIZE];
    UpdateDigest(installer.data(), installer.size(), want);
    SimUpdateHttp server;
    server.SetInstaller(installer);
    if (!server.Start()) {
        printf("the HTTP update server did not start\n");
        return 1;
    }
    double plain = bench::Best(3, [&] { return PlainRead(server.Port(), size); });
    double client = bench::Best(3, [&] { return ClientRead(server.Port(), want); });
    server.Stop();
    printf("download of %zu bytes: plain read %.1f ms, update client with digest %.1f ms, ratio %.2f (goal <= 1.3)\n",
           size, plain, client, bench::Ratio(client, plain));
    return plain > 0 && client > 0 ? 0 : 1;
}
