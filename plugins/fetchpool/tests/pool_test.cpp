// The pool against the simulator: each request its own answer, workers kept and reused, the
// worker limit, callers that give up, idle removal on a fake clock, lost links and Free.
#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fetchsim.h"

using fetchtest::FakeClock;
using fetchtest::FetchSimTest;
using tolvatest::WaitFor;

namespace {

// Requests enter through SendCommandWait, or through the service with Ask, and the simulator
// answers "echo x;" with "echo x", so a reply shows whose it is. Most tests close the simulator's
// gate, start a Burst, wait until AtGate shows that the requests are held there, and then open the
// gate and join. That keeps workers busy for as long as a check needs. Serials tells which workers
// are alive, WorkersMade how many were ever made, and Logins how often one logged in.
std::string Echo(const std::string& id) { return "echo " + id + ";"; }

// Starts n requests of their own on threads; each result goes into answers[i].
struct Burst {
    std::vector<std::thread> threads;
    std::vector<int> results;
    std::vector<std::string> answers;
    // The Burst and the pool must outlive the threads, which use both by reference.
    void Start(ProcThreads& pool, int n, const char* prefix)
    {
        // Both vectors get their full size before the first thread starts, so each thread writes
        // to its own element without a lock and nothing is moved. A result still at -1 means that
        // the request never returned.
        results.assign((size_t)n, -1);
        answers.assign((size_t)n, "");
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&pool, this, i, prefix] {
                std::string cmd = Echo(prefix + std::to_string(i));
                std::vector<unsigned char> r;
                // A text command is passed with length 0, a data block with its size.
                results[(size_t)i] = pool.SendCommandWait(FETCH_JOB_COMMAND, cmd.c_str(), 0, &r);
                answers[(size_t)i].assign(r.begin(), r.end());
            });
    }
    // Only after this may results and answers be read. The list is cleared, since a thread can be
    // joined just once.
    void Join()
    {
        for (std::thread& t : threads)
            t.join();
        threads.clear();
    }
};

}  // namespace

TEST_F(FetchSimTest, ConcurrentRequestsEachGetTheirOwnAnswer)
{
    // 8 threads with 25 requests each make 200, the number Served must show at the end. An id such
    // as "3_17" names the thread and its turn, so no two requests are alike.
    const int kThreads = 8, kEach = 25;
    std::vector<std::thread> threads;
    std::atomic<int> wrong(0), failed(0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kEach; ++k) {
                std::string id = std::to_string(t) + "_" + std::to_string(k);
                int answer = 0;
                std::string reply = Ask(Echo(id), &answer);
                if (!answer)
                    ++failed;
                else if (reply != "echo " + id)
                    ++wrong;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "an answer reached another request";
    EXPECT_EQ(fetch.Served(), (unsigned long)(kThreads * kEach)) << "each request went out once";
    EXPECT_LE(pool.WorkersMade(), POOL_WORKER_LIMIT);
    // More logins than workers would mean that a worker had connected again between jobs.
    EXPECT_EQ(Logins(), (int)pool.WorkersMade()) << "one login per worker, kept between its jobs";
}

TEST_F(FetchSimTest, RequestWithoutReplyFailsInsteadOfAnsweringItself)
{
    pool.SetRequestWaits(300, 300, 300);
    std::vector<char> buffer(100, 0);
    strcpy(buffer.data(), "nobody_answers this;");
    PluginMsg m;
    memset(&m, 0, sizeof m);
    m.msg = PM_SENDCMDSERVER;
    m.data = (UINT_PTR)buffer.data();
    m.len = 99;
    // A value no real length can have, so any write to it would show.
    INT32 length = -7;
    m.spare = (UINT_PTR)&length;
    EXPECT_EQ(service.SendCmdServer(m), 0);
    EXPECT_STREQ(buffer.data(), "nobody_answers this;") << "the caller's buffer is left as it was";
    EXPECT_EQ(length, -7);
    ASSERT_EQ(Notices(), 1u);
    EXPECT_EQ(notices[0], "send err: send err");

    // The same for a data block: no reply, answer 0, no box.
    std::vector<unsigned char> r;
    // 77 is the letter M, so the three bytes go out as "data 3 Mxy".
    unsigned char block[] = {77, 'x', 'y'};
    EXPECT_EQ(pool.SendCommandWait(FETCH_JOB_BLOCK, block, sizeof block, &r), POOL_NOANSWER);
    EXPECT_TRUE(r.empty());
    // Shows that the missing answer came from the server's silence and not from a block that was
    // never sent.
    EXPECT_EQ(ReceivedStarting("data 3 M"), 1) << "the block went out";
}

TEST_F(FetchSimTest, TwoAtOnceMakeTwoWorkersAndTheNextReusesTheFirst)
{
    // With the gate closed neither request can finish, so one worker cannot serve them in turn.
    fetch.CloseGate();
    Burst b;
    b.Start(pool, 2, "a");
    ASSERT_TRUE(WaitFor([&] { return fetch.AtGate() == 2; }));
    // Kind 0 counts the busy workers of every kind.
    EXPECT_EQ(pool.GetCountProcessRunning(0), 2);
    EXPECT_EQ(pool.GetCountProcessRunning(FETCH_JOB_COMMAND), 2);
    EXPECT_EQ(pool.GetCountProcessRunning(FETCH_JOB_DEVINFO), 0);
    fetch.OpenGate();
    b.Join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.results[(size_t)i], POOL_DONE);
        EXPECT_EQ(b.answers[(size_t)i], "echo a" + std::to_string(i));
    }
    EXPECT_EQ(pool.GetCountProcessRunning(0), 0);
    // Workers are numbered from 1 in the order they are made.
    ASSERT_EQ(pool.Serials(), (std::vector<long>{1, 2}));

    // The next request goes to the first slot: no third worker, no new login.
    int logins = Logins();
    std::vector<unsigned char> r;
    ASSERT_EQ(pool.SendCommandWait(FETCH_JOB_COMMAND, "echo again;", 0, &r), POOL_DONE);
    EXPECT_EQ(std::string(r.begin(), r.end()), "echo again");
    EXPECT_EQ(pool.WorkersMade(), 2);
    EXPECT_EQ(Logins(), logins);
}

TEST_F(FetchSimTest, BeyondTheWorkerLimitARequestWaitsItsTurn)
{
    pool.SetWorkerLimit(2);
    fetch.CloseGate();
    Burst b;
    b.Start(pool, 3, "w");
    // Two requests at the gate mean that both permitted workers are taken; which of the three
    // requests is left over depends on the threads.
    ASSERT_TRUE(WaitFor([&] { return fetch.AtGate() == 2; }));
    EXPECT_EQ(pool.Count(), 2u) << "the third request waits for a worker";
    fetch.OpenGate();
    b.Join();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.results[(size_t)i], POOL_DONE);
        EXPECT_EQ(b.answers[(size_t)i], "echo w" + std::to_string(i));
    }
    EXPECT_EQ(pool.WorkersMade(), 2);
}

TEST_F(FetchSimTest, BeyondTheLimitARequestGivesUpWithinItsWait)
{
    pool.SetWorkerLimit(1);
    // Set before the burst, so the held request has the same short wait; its own result is
    // therefore not checked.
    pool.SetWait(300);
    fetch.CloseGate();
    Burst b;
    b.Start(pool, 1, "held");
    ASSERT_TRUE(WaitFor([&] { return fetch.AtGate() == 1; }));
    std::vector<unsigned char> r;
    DWORD start = GetTickCount();
    // POOL_NOWORKER means that no worker came free in time; POOL_TIMEOUT, in the next test, that a
    // worker had the job but its answer was late.
    EXPECT_EQ(pool.SendCommandWait(FETCH_JOB_COMMAND, "echo late;", 0, &r), POOL_NOWORKER);
    EXPECT_LT(GetTickCount() - start, 5000u);
    fetch.OpenGate();
    b.Join();
}

TEST_F(FetchSimTest, WorkersWhoseCallersGaveUpReturnToThePool)
{
    pool.SetWait(200);
    fetch.CloseGate();
    Burst b;
    b.Start(pool, 3, "late");
    // The join returns with the gate still closed, because each caller stops waiting by itself.
    b.Join();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.results[(size_t)i], POOL_TIMEOUT);
        EXPECT_TRUE(b.answers[(size_t)i].empty());
    }
    // The callers are gone, but their three requests are still held and so are the workers.
    ASSERT_EQ(fetch.AtGate(), 3);
    fetch.OpenGate();
    // Once the late answers arrive, the workers must count as idle again although nobody collects
    // the results.
    ASSERT_TRUE(WaitFor([&] { return pool.GetCountProcessRunning(0) == 0; }));

    // Three requests at once again: the three workers take them, none is made.
    pool.SetWait(POOL_WAIT);
    fetch.CloseGate();
    Burst again;
    again.Start(pool, 3, "next");
    // All three are needed at the same moment: had one stayed busy, the pool would have made a
    // fourth.
    ASSERT_TRUE(WaitFor([&] { return fetch.AtGate() == 3; }));
    fetch.OpenGate();
    again.Join();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again.results[(size_t)i], POOL_DONE);
        EXPECT_EQ(again.answers[(size_t)i], "echo next" + std::to_string(i));
    }
    EXPECT_EQ(pool.WorkersMade(), 3);
    EXPECT_EQ(pool.Count(), 3u);
}

TEST_F(FetchSimTest, IdleWorkersGoAfterAnHourOnePerFiveSeconds)
{
    FakeClock clock;
    pool.SetClock(FakeClock::Read, &clock);
    fetch.CloseGate();
    Burst b;
    b.Start(pool, 3, "i");
    // Three requests held at once force three workers, which then all fall idle at the same clock
    // time.
    ASSERT_TRUE(WaitFor([&] { return fetch.AtGate() == 3; }));
    fetch.OpenGate();
    b.Join();
    ASSERT_EQ(pool.Serials(), (std::vector<long>{1, 2, 3}));

    // The first worker serves every step, so its idle time starts again. At one hour plus 1 ms the
    // other two are due, but only the second goes. At 4,998 ms after that removal the third still
    // stays; at 5,000 ms it goes.
    struct Step {
        DWORD advance;                 // ms the clock moves before the request
        std::vector<long> serialsAfter;
    } steps[] = {
        {POOL_IDLE_REMOVAL, {1, 2, 3}},  // an hour, not more: nobody goes; the first serves
        {1, {1, 3}},                     // the second is idle past the hour: it goes
        {POOL_REMOVAL_GAP - 2, {1, 3}},  // so is the third, but within 5 s of that removal
        {2, {1}},                        // 5 s after it
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.advance);
        // The clock moves while no request runs, and the workers are listed right after the one
        // request of the step.
        clock.now += s.advance;
        std::vector<unsigned char> r;
        ASSERT_EQ(pool.SendCommandWait(FETCH_JOB_COMMAND, "echo tick;", 0, &r), POOL_DONE);
        EXPECT_EQ(pool.Serials(), s.serialsAfter);
    }
}

TEST_F(FetchSimTest, ALostLinkFailsTheWaitingRequestAndTheNextLogsInAgain)
{
    fetch.CloseGate();
    Burst b;
    b.Start(pool, 1, "lost");
    ASSERT_TRUE(WaitFor([&] { return fetch.AtGate() == 1; }));
    ASSERT_EQ(Logins(), 1);
    // The burst's single worker has the only connection.
    for (long serial : sim.Serials())
        sim.CloseConnection(serial);
    DWORD start = GetTickCount();
    b.Join();
    EXPECT_LT(GetTickCount() - start, 10000u) << "the wait ends with the link, not at its time-out";
    // The worker reports the failure itself, so the caller gets POOL_NOANSWER and not
    // POOL_TIMEOUT.
    EXPECT_EQ(b.results[0], POOL_NOANSWER);
    // Otherwise the next echo would be held at the gate as well.
    fetch.OpenGate();

    std::vector<unsigned char> r;
    ASSERT_EQ(pool.SendCommandWait(FETCH_JOB_COMMAND, "echo back;", 0, &r), POOL_DONE);
    EXPECT_EQ(std::string(r.begin(), r.end()), "echo back");
    EXPECT_EQ(Logins(), 2) << "the next request logged in again";
    EXPECT_EQ(pool.WorkersMade(), 1) << "on the same worker";
}

TEST_F(FetchSimTest, AfterFreeTheNextRequestMakesANewWorkerThatLogsIn)
{
    std::vector<unsigned char> r;
    ASSERT_EQ(pool.SendCommandWait(FETCH_JOB_COMMAND, "echo one;", 0, &r), POOL_DONE);
    ASSERT_EQ(pool.Count(), 1u);
    pool.Free();
    // The pool is empty as soon as Free returns; the server sees the closed link later, hence the
    // wait below.
    EXPECT_EQ(pool.Count(), 0u);
    ASSERT_TRUE(WaitFor([&] { return sim.LoggedInCount() == 0; })) << "its connection closed";
    ASSERT_EQ(pool.SendCommandWait(FETCH_JOB_COMMAND, "echo two;", 0, &r), POOL_DONE);
    EXPECT_EQ(std::string(r.begin(), r.end()), "echo two");
    // Numbering goes on after Free: the new worker is 2, not 1 again.
    EXPECT_EQ(pool.Serials(), (std::vector<long>{2}));
    EXPECT_EQ(Logins(), 2);
}

TEST_F(FetchSimTest, TheWorkerWaitsForTheWelcomeBeforeItsFirstJob)
{
    fetch.HoldWelcome(true);
    Burst b;
    b.Start(pool, 1, "hello");
    // The login is accepted here while the welcome is still held back, which is the state to be
    // tested.
    ASSERT_TRUE(WaitFor([&] { return sim.LoggedInCount() == 1; }));
    EXPECT_EQ(ReceivedStarting("echo"), 0) << "nothing is sent before the welcome";
    // The worker already counts as busy while it waits for the welcome.
    EXPECT_EQ(pool.GetCountProcessRunning(0), 1);
    // Tried again until one welcome is released, as it may not be held yet at the first try.
    ASSERT_TRUE(WaitFor([&] { return fetch.ReleaseWelcome() == 1; }));
    b.Join();
    EXPECT_EQ(b.results[0], POOL_DONE);
    EXPECT_EQ(b.answers[0], "echo hello0");
}

TEST_F(FetchSimTest, AWelcomeThatNeverComesFailsTheJob)
{
    fetch.HoldWelcome(true);
    // Shortens the wait for the welcome, which this test lets run out.
    pool.SetLoginWait(300);
    std::vector<unsigned char> r;
    EXPECT_EQ(pool.SendCommandWait(FETCH_JOB_COMMAND, "echo never;", 0, &r), POOL_NOANSWER);
    // The command must not go out without the welcome, not even after the wait has ended.
    EXPECT_EQ(ReceivedStarting("echo"), 0);
}

TEST_F(FetchSimTest, WorkersLogInAsTheFetchKindWithThePoolsVersion)
{
    // All eight halves differ, so swapped words or halves would be noticed.
    const unsigned long version[4] = {0x00010002, 0x00030004, 0x00050006, 0x00070008};
    // Set before the first request, because that is when the worker is made and logs in.
    pool.SetLoginVersion(version);
    std::vector<unsigned char> r;
    ASSERT_EQ(pool.SendCommandWait(FETCH_JOB_COMMAND, "echo v;", 0, &r), POOL_DONE);
    std::vector<long> serials = sim.Serials();
    ASSERT_EQ(serials.size(), 1u);
    SimSession s;
    ASSERT_TRUE(sim.GetSession(serials[0], &s));
    EXPECT_EQ(s.clientKind, SESSION_KIND_FETCH);
    EXPECT_STREQ(s.user, "oper");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.clientVersion[i], version[i]) << i;
}
