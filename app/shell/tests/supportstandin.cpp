/*
 * Accepts loopback connections one at a time on a worker thread, reads each until the peer closes,
 * and keeps what came as a report. Start binds the socket and launches the thread; Run then
 * accepts and hands each connection to Serve, which parses and answers it. Reports returns a copy
 * under the lock that Serve takes to add one. A report appears only after its connection has
 * ended, so a test has to wait for it.
 */
#include "supportstandin.h"

#include <stdlib.h>
#include <string.h>

namespace tolvatest {

SupportStandIn::SupportStandIn()
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
}

SupportStandIn::~SupportStandIn()
{
    stop_ = true;
    // Closing the listener makes a blocked accept fail, which ends Run; without it the join would
    // wait for another connection.
    if (listen_ != INVALID_SOCKET)
        closesocket(listen_);
    if (thread_.joinable())
        thread_.join();
    WSACleanup();
}

int SupportStandIn::Start()
{
    listen_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listen_ == INVALID_SOCKET)
        return 0;
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below reads back the choice.
    a.sin_port = 0;
    int len = sizeof a;
    if (bind(listen_, (sockaddr*)&a, sizeof a) != 0 || listen(listen_, 4) != 0 ||
        getsockname(listen_, (sockaddr*)&a, &len) != 0)
        return 0;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
    return port_;
}

std::vector<SupportStandIn::Report> SupportStandIn::Reports()
{
    std::lock_guard<std::mutex> g(lock_);
    return reports_;
}

void SupportStandIn::Run()
{
    while (!stop_) {
        SOCKET s = accept(listen_, nullptr, nullptr);
        if (s == INVALID_SOCKET)
            return;
        Serve(s);
        closesocket(s);
    }
}

void SupportStandIn::Serve(SOCKET s)
{
    Report r;
    std::string buf;
    size_t sd = std::string::npos, body = 0;
    char chunk[8192];
    for (;;) {
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        buf.append(chunk, (size_t)n);
        if (sd == std::string::npos) {
            sd = buf.find("sd ");
            if (sd != std::string::npos) {
                size_t space = buf.find(' ', sd + 3);
                if (space == std::string::npos) {
                    // With "sd 12" received and "34 " still to come, the length would be read as
                    // 12; resetting sd repeats the search after the next chunk.
                    sd = std::string::npos;  // the length is not complete yet
                    continue;
                }
                r.dumpLength = atol(buf.c_str() + sd + 3);
                body = space + 1;
            }
        }
        // Answers once, when the announced bytes are in; reading goes on, so surplus bytes also
        // land in the dump.
        if (sd != std::string::npos && !r.answered && r.dumpLength >= 0 &&
            buf.size() >= body + (size_t)r.dumpLength) {
            send(s, "ok", 2, 0);
            r.answered = true;
        }
    }
    if (sd != std::string::npos) {
        r.header = buf.substr(0, sd);
        r.dump = buf.substr(body);
    } else {
        r.header = buf;
    }
    std::lock_guard<std::mutex> g(lock_);
    reports_.push_back(r);
}

}  // namespace tolvatest
