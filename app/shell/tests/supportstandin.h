// A stand-in of the support server on loopback: takes crash reports ("sc <product><build> <n>",
// then optionally "sd <length> " and the dump) and answers the dump with two bytes.
#pragma once

#include <winsock2.h>

#include <string>
#include <thread>
#include <vector>

#include <atomic>
#include <mutex>

namespace tolvatest {

class SupportStandIn {
public:
    struct Report {
        std::string header;  // "sc Tolvaran31 1"
        long dumpLength = -1;  // the length "sd" announced, -1 when there was none
        std::string dump;      // the bytes that followed it
        bool answered = false;
    };

    SupportStandIn();
    ~SupportStandIn();
    // Listens on 127.0.0.1 at an ephemeral port; 0 when that failed.
    int Start();
    int Port() const { return port_; }
    std::vector<Report> Reports();

private:
    void Run();
    void Serve(SOCKET s);
    SOCKET listen_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<Report> reports_;
    std::thread thread_;
};

}  // namespace tolvatest
