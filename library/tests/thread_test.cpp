// Worker threads: one pass per Run, passes on a kept thread, re-runs, and stopping with End.
#include "KThread.h"

#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using tolvatest::WaitFor;

namespace {

// A body that records its passes and can be held inside a pass until released.
struct Body : KSThread {
    std::atomic<int> passes{0};
    std::atomic<long> lastParam{-1};
    std::atomic<bool> inside{false};
    HANDLE gate = CreateEventA(0, TRUE, TRUE, 0);  // open unless a test closes it
    KThread* owner = nullptr;
    std::atomic<int> endFromInside{-2};

    ~Body() { CloseHandle(gate); }
    unsigned long Thread(long parameter) override
    {
        inside = true;
        lastParam = parameter;
        if (owner)
            endFromInside = owner->End(1000);
        WaitForSingleObject(gate, INFINITE);
        ++passes;
        inside = false;
        return 0;
    }
};

// A thread whose pass ends with a non-zero exit code.
struct Coded : KThread {
    unsigned long ThreadRead() override
    {
        KThread::ThreadRead();
        return 5;
    }
};

TEST(Thread, OnePassPerRun)
{
    Body body;
    KThread th;
    EXPECT_EQ(th.IsRun(), 0);
    EXPECT_EQ(th.IsEnding(), 1);
    ASSERT_EQ(th.Run(&body, 42, "test"), 1);
    EXPECT_TRUE(WaitFor([&] { return th.IsEnding() == 1 && body.passes == 1; }));
    EXPECT_EQ(body.lastParam.load(), 42);
    EXPECT_EQ(th.GetWaiting(), 0);
    EXPECT_EQ(th.End(1000), 1);
    EXPECT_EQ(th.m_hThread, (HANDLE)0);
    EXPECT_EQ(th.IsRun(), 0);
}

TEST(Thread, RunRefusedWhileThePassRunsAndAcceptedAfter)
{
    Body body;
    ResetEvent(body.gate);
    KThread th;
    ASSERT_EQ(th.Run(&body, 1), 1);
    ASSERT_TRUE(WaitFor([&] { return body.inside.load(); }));
    EXPECT_EQ(th.IsRun(), (int)STILL_ACTIVE);
    EXPECT_EQ(th.GetWaiting(), 1);
    EXPECT_EQ(th.Run(&body, 2), 0);
    SetEvent(body.gate);
    ASSERT_TRUE(WaitFor([&] { return th.IsRun() == 0 && body.passes == 1; }));
    // The finished thread is closed and a new one runs the new arguments.
    EXPECT_EQ(th.Run(&body, 3), 1);
    EXPECT_TRUE(WaitFor([&] { return body.passes == 2; }));
    EXPECT_EQ(body.lastParam.load(), 3);
}

TEST(Thread, ThreadThatEndedWithACodeCanBeRunAgain)
{
    Body body;
    Coded th;
    ASSERT_EQ(th.Run(&body, 1), 1);
    ASSERT_TRUE(WaitFor([&] { return th.IsRun() == 5; }));
    EXPECT_EQ(th.Run(&body, 2), 1);
    EXPECT_TRUE(WaitFor([&] { return body.passes == 2; }));
}

TEST(Thread, KeptThreadIsReArmedWithItsOldBody)
{
    Body body, other;
    KThread th;
    th.repeat = true;
    ASSERT_EQ(th.Run(&body, 7), 1);
    ASSERT_TRUE(WaitFor([&] { return body.passes == 1 && th.GetWaiting() == 0; }));
    DWORD id = th.GetId();
    EXPECT_EQ(th.IsRun(), (int)STILL_ACTIVE);  // waits for its next pass
    EXPECT_EQ(th.Run(&other, 99), 1);
    EXPECT_TRUE(WaitFor([&] { return body.passes == 2 && th.GetWaiting() == 0; }));
    EXPECT_EQ(other.passes.load(), 0);
    EXPECT_EQ(body.lastParam.load(), 7);
    EXPECT_EQ(th.GetId(), id);
    EXPECT_EQ(th.End(1000), 1);
    EXPECT_FALSE(th.repeat);
    EXPECT_EQ(th.m_hThread, (HANDLE)0);
}

TEST(Thread, EndOnAThreadThatNeverRan)
{
    KThread th;
    EXPECT_EQ(th.End(100), 1);
    EXPECT_EQ(th.IsEnding(), 1);
    EXPECT_EQ(th.GetWaiting(), 0);
}

// A body that runs until its thread is asked to end.
struct UntilEnding : KSThread {
    KThread* owner = nullptr;
    unsigned long Thread(long) override
    {
        while (!owner->IsEnding())
            Sleep(1);
        return 0;
    }
};

TEST(Thread, AnEndThatComesBeforeTheWorkerStartsIsStillSeen)
{
    // Run and at once End: mostly the new thread has not been scheduled yet. The worker must
    // not clear the request when it starts, or it runs on and End gives up after its wait.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        UntilEnding body;
        KThread th;
        body.owner = &th;
        ASSERT_EQ(th.Run(&body, 1), 1);
        EXPECT_EQ(th.End(3000), 1);
        ASSERT_EQ(th.Run(&body, 2), 1);
        EXPECT_EQ(th.Join(), 1);
        EXPECT_EQ(th.m_hThread, (HANDLE)0);
    }
}

TEST(Thread, EndFromTheBodyItselfAnswersZero)
{
    Body body;
    KThread th;
    body.owner = &th;
    ASSERT_EQ(th.Run(&body, 1), 1);
    ASSERT_TRUE(WaitFor([&] { return body.passes == 1; }));
    EXPECT_EQ(body.endFromInside.load(), 0);
    EXPECT_EQ(th.End(1000), 1);
}

TEST(Thread, KillClosesTheHandle)
{
    Body body;
    ResetEvent(body.gate);
    KThread th;
    ASSERT_EQ(th.Run(&body, 1), 1);
    ASSERT_TRUE(WaitFor([&] { return body.inside.load(); }));
    HANDLE h = th.m_hThread;
    DWORD flags;
    ASSERT_TRUE(GetHandleInformation(h, &flags));
    EXPECT_EQ(th.Kill(), 0);
    EXPECT_EQ(th.m_hThread, (HANDLE)0);
    EXPECT_EQ(th.IsEnding(), 1);
    EXPECT_FALSE(GetHandleInformation(h, &flags));
    SetEvent(body.gate);
    EXPECT_TRUE(WaitFor([&] { return body.passes == 1; }));
}

TEST(Thread, GivingUpFreesNothingTheWorkerStillUses)
{
    Body body;
    ResetEvent(body.gate);
    KThread* th = new KThread;
    th->repeat = true;
    ASSERT_EQ(th->Run(&body, 1), 1);
    ASSERT_TRUE(WaitFor([&] { return body.inside.load(); }));
    // The pass outlives End's waits: End gives up and keeps the thread.
    EXPECT_EQ(th->End(0), 0);
    EXPECT_FALSE(th->repeat);
    EXPECT_NE(th->m_hThread, (HANDLE)0);
    delete th;  // gives up once more and goes; the worker keeps its own state
    SetEvent(body.gate);
    EXPECT_TRUE(WaitFor([&] { return body.passes == 1 && !body.inside; }));
}

TEST(Thread, WaitStepsOfAKeptThread)
{
    struct Row {
        unsigned long waited, step, next;
    } rows[] = {
        {0, 1, 1},          {30000, 1, 1},        {30001, 1, 10},     {60000, 10, 10},
        {60001, 10, 100},   {300000, 100, 100},   {300001, 100, 1000}, {600000, 1000, 1000},
        {600000, 1, 1000},  {45000, 1, 10},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.waited << " ms, step " << r.step);
        EXPECT_EQ(KThread::NextWaitStep(r.waited, r.step), r.next);
    }
}

TEST(Thread, SectionCriticalIsRecursive)
{
    SectionCritical s;
    s.lock("a");
    s.Lock("b");
    std::atomic<bool> got{false};
    std::thread other([&] {
        s.lock("c");
        got = true;
        s.unLock();
    });
    Sleep(0);
    EXPECT_FALSE(got.load());
    s.unLock();
    s.UnLock();
    other.join();
    EXPECT_TRUE(got.load());
}

TEST(Thread, SafeLocalTimeMatchesTheRuntime)
{
    __time64_t now = _time64(0);
    struct tm mine;
    SafeLocalTime(&mine, now);
    struct tm* theirs = _localtime64(&now);
    EXPECT_EQ(mine.tm_year, theirs->tm_year);
    EXPECT_EQ(mine.tm_yday, theirs->tm_yday);
    EXPECT_EQ(mine.tm_hour, theirs->tm_hour);
    EXPECT_EQ(mine.tm_min, theirs->tm_min);
}

}  // namespace
