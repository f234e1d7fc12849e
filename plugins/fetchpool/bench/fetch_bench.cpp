// The fetch pool under load: 100,000 text requests from 16 threads through the request service
// (message 505) and the pool to the simulator over loopback, beside one plain blocking client
// (one logged-in fetch connection) doing the same requests in a loop in the same run. Prints the
// requests per second of both, their ratio (goal: at least 4), the pool's latency at the 50th and
// 99th percentile (goal: within 10 ms) and the requests counted at both ends: the simulator
// served each request once, each caller got its own answer, and no connection got an answer
// that no request waited for (a doubled or late one).
//
// Under Wine every socket operation and every wait on an event is a call to its one server
// process, which serves all threads one call at a time: a request costs about 15 such calls
// (a send is three, a blocking receive four to six, at both ends), and the plain client alone
// keeps that server some 40% busy, so that there the pool levels off at about 2.5 times the
// plain client however many callers it has.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "Devices.h"
#include "Fetch.h"
#include "FetchService.h"
#include "ProcThreads.h"
#include "SimServer.h"
#include "TCPpddata.h"
#include "bench.h"

namespace {


struct Tally {
    std::atomic<long> answered{0}, wrong{0}, failed{0};
};

// One request through message 505; true when its own answer came.
bool Ask(FetchService& service, int thread, long k, Tally& tally)
{
    char buffer[128];
    snprintf(buffer, sizeof buffer, "echo %d_%ld;", thread, k);
    char expected[128];
    snprintf(expected, sizeof expected, "echo %d_%ld", thread, k);
    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = PM_SENDCMDSERVER;
    m.data = (UINT_PTR)buffer;
    m.len = sizeof buffer - 1;
    if (!service.SendCmdServer(m)) {
        ++tally.failed;
        return false;
    }
    if (strcmp(buffer, expected) != 0) {
        ++tally.wrong;
        return false;
    }
    ++tally.answered;
    return true;
}

double Percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = (size_t)(p * (double)(v.size() - 1));
    return v[i];
}

}  // namespace

int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    // "--threads N" (after "--small" when both): another number of callers, to see how the pool scales.
    // "--workers N": the pool's worker limit (its setting, 16 unless set).
    int kThreads = 16, workers = POOL_WORKER_LIMIT;
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "--threads") == 0 && atoi(argv[i + 1]) > 0)
            kThreads = atoi(argv[i + 1]);
        if (strcmp(argv[i], "--workers") == 0 && atoi(argv[i + 1]) > 0)
            workers = atoi(argv[i + 1]);
    }
    const long total = small ? 4000 : 100000;
    const long plainTotal = small ? 1000 : 20000;

    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SimServer sim;
    SimDevices devices;
    SimFetch fetch(&devices);
    sim.SetListenPort(0);
    sim.SetRecording(false);
    sim.AddUser("oper", "s3cret");
    fetch.Attach(sim);
    if (sim.Start() != 0) {
        printf("fetch_bench: the simulator does not start\n");
        return 1;
    }
    SetErrorMode(SEM_NOGPFAULTERRORBOX);

    // The baseline: one blocking client, the same requests one after another.
    double plainRate = 0;
    unsigned long plainStrays = 0;
    {
        TCPpddata plain;
        plain.Start("127.0.0.1", sim.Port(), "oper", "s3cret");
        plain.WaitStarted(5000);
        if (!plain.WaitLoggedIn(5000)) {
            printf("fetch_bench: the plain client did not log in\n");
            return 1;
        }
        long ok = 0;
        double start = bench::Now();
        for (long k = 0; k < plainTotal; ++k) {
            char cmd[64], expected[64];
            snprintf(cmd, sizeof cmd, "echo p_%ld;", k);
            snprintf(expected, sizeof expected, "echo p_%ld", k);
            if (plain.SendCmdWait(cmd, 0) && plain.Reply() == expected)
                ++ok;
        }
        double s = bench::Now() - start;
        plainRate = s > 0 ? (double)ok / s : 0;
        printf("plain client: %ld of %ld requests answered, %.0f requests/s\n", ok, plainTotal, plainRate);
        plainStrays = plain.StrayReplies();
        plain.Close();
    }
    unsigned long servedBefore = fetch.Served();

    ProcThreads pool;
    pool.SetServer("127.0.0.1", sim.Port(), "oper", "s3cret");
    pool.SetWorkerLimit(workers);
    FetchService service(&pool);
    service.SetReady(true);
    service.SetNotice([](const char*, const char*, void*) {}, nullptr);

    Tally tally;
    std::vector<std::vector<double>> latencies(kThreads);
    std::atomic<long> next(0);
    double start = bench::Now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            latencies[(size_t)t].reserve((size_t)(total / kThreads + 16));
            for (long k; (k = next++) < total;) {
                double s = bench::Now();
                Ask(service, t, k, tally);
                latencies[(size_t)t].push_back(bench::MsSince(s));
            }
        });
    for (std::thread& th : threads)
        th.join();
    double seconds = bench::Now() - start;
    double poolRate = seconds > 0 ? (double)tally.answered / seconds : 0;
    std::vector<double> all;
    for (auto& v : latencies)
        all.insert(all.end(), v.begin(), v.end());
    double p50 = Percentile(all, 0.50), p99 = Percentile(all, 0.99);
    unsigned long served = fetch.Served() - servedBefore;
    unsigned long strays = pool.StrayReplies() + plainStrays;

    printf("pool, %d threads: %ld of %ld requests answered, %.0f requests/s, %ld workers\n", kThreads,
           tally.answered.load(), total, poolRate, pool.WorkersMade());
    printf("ratio to the plain client: %.2f (goal: at least 4)\n", bench::Ratio(poolRate, plainRate));
    printf("latency: 50th percentile %.2f ms, 99th percentile %.2f ms (goal: within 10 ms)\n", p50, p99);
    printf("counted: %ld sent, %lu served by the simulator, %ld answered, %ld wrong, %ld failed, %lu stray\n",
           total, served, tally.answered.load(), tally.wrong.load(), tally.failed.load(), strays);
    bool whole = tally.answered == total && served == (unsigned long)total && tally.wrong == 0 && strays == 0;
    printf("no request lost or answered twice: %s\n", whole ? "yes" : "NO");
    pool.Free();
    sim.Stop();
    WSACleanup();
    return whole ? 0 : 1;
}
