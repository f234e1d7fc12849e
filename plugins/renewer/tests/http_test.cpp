// The HTTP client of the update check against the simulator's HTTP update server: the request
// it sends, and how a response is found complete and taken apart, whole, empty, in one chunk,
// with another status, cut or stalled.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "HTTPSocket.h"
#include "Updates.h"
#include "support.h"

using tolvatest::WaitFor;

namespace {

struct Got {
    bool complete;
    int status;
    std::string body;
    bool full;
};

// One GET of path; the response as the client took it, once it is complete, the connection
// went, or (a stall) the server had sent what it meant to.
Got Fetch(SimUpdateHttp& server, const char* path, DWORD patience = 10000)
{
    HTTPSocket http;
    http.SetHostValue("127.0.0.1");
    Got g = {false, 0, "", false};
    EXPECT_EQ(http.Connect("127.0.0.1", server.Port()), 0);
    EXPECT_NE(http.Get(path, nullptr), 0);
    WaitFor([&] { return http.IsComplete() || !http.IsAlive(); }, patience);
    g.complete = http.IsComplete();
    g.status = http.Status();
    unsigned long n = 0;
    const char* body = http.TakeBody(&n);
    if (body)
        g.body.assign(body, n);
    g.full = http.HadFullLength();
    http.Close();
    return g;
}

}  // namespace

TEST(HTTPSocket, TheRequestText)
{
    char text[2048];
    int n = HTTPSocket::FormatRequest(text, sizeof text, "/?update=tolvaran&var=2", "upd.example", nullptr, nullptr);
    ASSERT_GT(n, 0);
    std::string r(text, n);
    EXPECT_EQ(r.compare(0, 38, "GET /?update=tolvaran&var=2 HTTP/1.1\r\n"), 0);
    EXPECT_NE(r.find("\r\nHost: upd.example\r\nReferer: upd.example\r\n"), std::string::npos);
    EXPECT_NE(r.find("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; .NET CLR 1.0.3705)\r\n"),
              std::string::npos);
    EXPECT_EQ(r.find("Cookie:"), std::string::npos);
    EXPECT_EQ(r.substr(r.size() - 4), "\r\n\r\n");

    n = HTTPSocket::FormatRequest(text, sizeof text, "/x", "h", "ref", "id=5");
    r.assign(text, n);
    EXPECT_NE(r.find("Referer: ref\r\nCookie: id=5\r\n\r\n"), std::string::npos);
    EXPECT_EQ(HTTPSocket::FormatRequest(text, sizeof text, std::string(3000, 'p').c_str(), "h", 0, 0), 0)
        << "longer than 2,047 characters: nothing";
}

TEST(HTTPSocket, ResponsesAsTheServerSendsThem)
{
    SimUpdateHttp server;
    std::string installer(300000, 0);
    for (size_t i = 0; i < installer.size(); ++i)
        installer[i] = (char)(i * 7);
    server.SetInstaller(installer);
    server.SetCheckBody("42\r\nsetup.exe\r\n");
    ASSERT_TRUE(server.Start());

    struct Row {
        const char* why;
        const char* which;
        SimHttpFault fault;
        int status;
        bool complete;
        int wantStatus;
        std::string body;
        bool full;
    } rows[] = {
        {"a whole answer", "update", SIM_HTTP_NONE, 0, true, 200, "42\r\nsetup.exe\r\n", true},
        {"a whole download", "get", SIM_HTTP_NONE, 0, true, 200, installer, true},
        {"a zero length", "update", SIM_HTTP_ZERO, 0, true, 200, "", true},
        {"one chunk of text", "update", SIM_HTTP_CHUNK, 0, true, 200, "42\r\nsetup.exe\r\n", false},
        {"one chunk of bytes", "get", SIM_HTTP_CHUNK, 0, true, 200, installer, false},
        {"status 301 with a body", "update", SIM_HTTP_STATUS, 301, true, 301, "42\r\nsetup.exe\r\n", true},
        {"status 500", "get", SIM_HTTP_STATUS, 500, true, 500, installer, true},
        {"cut half way", "get", SIM_HTTP_CUT, 0, false, 0, "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        server.SetFault(r.which, r.fault, r.status);
        Got g = Fetch(server, r.which == std::string("get") ? "/?get=tolvaran&ver=2" : "/?update=tolvaran&var=2");
        server.SetFault(r.which, SIM_HTTP_NONE);
        EXPECT_EQ(g.complete, r.complete);
        EXPECT_EQ(g.status, r.wantStatus);
        EXPECT_EQ(g.body.size(), r.body.size());
        EXPECT_TRUE(g.body == r.body);
        if (r.complete)
            EXPECT_EQ(g.full, r.full);
    }
    server.Stop();
}

TEST(HTTPSocket, AStalledDownloadIsNeverComplete)
{
    SimUpdateHttp server;
    server.SetInstaller(std::string(200000, 'x'));
    server.SetFault("get", SIM_HTTP_STALL);
    ASSERT_TRUE(server.Start());
    HTTPSocket http;
    http.SetHostValue("127.0.0.1");
    ASSERT_EQ(http.Connect("127.0.0.1", server.Port()), 0);
    ASSERT_NE(http.Get("/?get=tolvaran&ver=2", nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return http.Received() > 100000; })) << "half the body arrives";
    EXPECT_TRUE(WaitFor([&] { return http.Progress() >= 49; }));
    EXPECT_LT(http.Progress(), 100);
    EXPECT_FALSE(http.IsComplete());
    unsigned long n = 1;
    EXPECT_EQ(http.TakeBody(&n), nullptr);
    EXPECT_EQ(n, 0u);
    http.Close();
    server.Stop();
}

TEST(HTTPSocket, ACookieAndTheContentType)
{
    HTTPSocket http;
    std::string response =
        "HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc; path=/\r\ncontent-type: text/html; charset=x\r\n"
        "Content-Type: image/png\r\nContent-Length: 3\r\n\r\nPNG";
    std::string buffer = response + "HTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n";
    unsigned long length = (unsigned long)buffer.size();
    long pending = http.FromThreadInData(nullptr, &buffer[0], &length, 0);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(length, 0u) << "both responses were taken";
    EXPECT_EQ(http.Status(), 404);
    EXPECT_STREQ(http.Cookie(), "sid=abc");

    std::string one = response;
    length = (unsigned long)one.size();
    http.FromThreadInData(nullptr, &one[0], &length, 0);
    EXPECT_EQ(http.Status(), 200);
    EXPECT_STREQ(http.ContentType(), "image/png") << "the second content type counts";
    EXPECT_EQ(http.DocumentKind(), HTTP_DOC_IMAGE);
    unsigned long n = 0;
    EXPECT_STREQ(http.TakeBody(&n), "PNG");

    std::string partial = response.substr(0, response.size() - 2);
    length = (unsigned long)partial.size();
    pending = http.FromThreadInData(nullptr, &partial[0], &length, 0);
    EXPECT_EQ(pending, (long)response.size()) << "the whole length is awaited";
    EXPECT_EQ(length, partial.size());

    std::string hostile = "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n";
    length = (unsigned long)hostile.size();
    EXPECT_EQ(http.FromThreadInData(nullptr, &hostile[0], &length, 0), SOCKETIN_PROTOCOL_ERROR);
    std::string noHeaderEnd(70000, 'h');
    length = (unsigned long)noHeaderEnd.size();
    EXPECT_EQ(http.FromThreadInData(nullptr, &noHeaderEnd[0], &length, 0), SOCKETIN_PROTOCOL_ERROR);
}
