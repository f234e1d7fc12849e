// The logged critical section: recursion, misuse by another thread, and the logged long waits on
// a clock the test moves.
#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>

#include "CriticalSCr.h"
#include "ReserveMemory.h"
#include "support.h"

using tolvatest::WaitFor;

// Each test locks one CriticalSCr and judges it by Owner, Count and the log of the thread
// concerned. The log folder is a setting of the whole process, so the fixture points it at a
// folder of its own and puts the old one back at the end. Log reads one thread's file and Lines
// counts a message in it. For the long wait, PauseClock takes the place of real time, so twenty
// minutes pass in moments.
static_assert(!std::is_copy_constructible<CriticalSCr>::value, "a copy would share the critical sections");
static_assert(!std::is_copy_assignable<CriticalSCr>::value, "a copy would share the critical sections");

namespace {

class CriticalSCrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char base[MAX_PATH];
        GetTempPathA(sizeof base, base);
        // The temp path ends with a backslash, so process 1234 gets "...\csr1234"; the id keeps
        // test processes running side by side apart.
        snprintf(dir_, sizeof dir_, "%scsr%lu", base, GetCurrentProcessId());
        CreateDirectoryA(dir_, 0);
        // Kept before SetLogDir replaces it; TearDown needs it.
        strcpy(saved_, GetLogDir());
        SetLogDir(dir_);
    }
    void TearDown() override
    {
        // Logging leaves the folder before its files are deleted.
        SetLogDir(saved_);
        WIN32_FIND_DATAA f;
        std::string pattern = std::string(dir_) + "\\*.log";
        HANDLE h = FindFirstFileA(pattern.c_str(), &f);
        if (h != INVALID_HANDLE_VALUE) {
            do
                DeleteFileA((std::string(dir_) + "\\" + f.cFileName).c_str());
            while (FindNextFileA(h, &f));
            // RemoveDirectoryA takes only an empty folder, and an open search handle would keep it
            // in use.
            FindClose(h);
        }
        RemoveDirectoryA(dir_);
    }
    // The log of a thread for today.
    std::string Log(DWORD thread)
    {
        SYSTEMTIME t;
        GetLocalTime(&t);
        char name[MAX_PATH];
        // Day, month, two-digit year and the thread id in hex: thread 0x1A2C on 5 March 2026 gives
        // "05-03-26x00001A2C.log". A file that does not exist reads as an empty text.
        snprintf(name, sizeof name, "%s\\%02d-%02d-%02dx%08lX.log", dir_, t.wDay, t.wMonth, t.wYear % 100,
                 (unsigned long)thread);
        std::ifstream in(name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static int Lines(const std::string& text, const std::string& part)
    {
        // Counts occurrences rather than lines, and gives 0 if there is none. The search resumes
        // one character on, so overlapping matches count as well.
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    char dir_[MAX_PATH];
    char saved_[MAX_PATH];
};

// A clock that moves only when the lock pauses.
struct PauseClock {
    // Atomic, since the waiting thread moves it and the test's thread reads it.
    std::atomic<DWORD> now{0};
    std::atomic<int> longPauses{0};
    DWORD step = 1000;
    // Static, with the object passed as arg, because SetClock takes plain functions and one
    // pointer.
    static DWORD Read(void* arg) { return ((PauseClock*)arg)->now; }
    static void Pause(DWORD ms, void* arg)
    {
        PauseClock* c = (PauseClock*)arg;
        if (ms)
            ++c->longPauses;
        // A pause of 0 moves the clock by step, 1,000 ms; any other by its own length, so a 5 s
        // pause adds 5,000. Twenty minutes, 1,200,000 ms, thus take about 1,200 rounds.
        c->now += ms ? ms : c->step;
        Sleep(0);
    }
};

}  // namespace

TEST_F(CriticalSCrTest, TheOwnerLocksAgainAndOnlyTheLastUnlockReleases)
{
    CriticalSCr c;
    ASSERT_TRUE(c.Lock("a"));
    ASSERT_TRUE(c.Lock("b"));
    EXPECT_EQ(c.Count(), 2);
    std::atomic<int> taken(0);
    c.UnLock("b");
    std::thread other([&] {
        CriticalSCrHold hold(c, "other");
        if (hold.Held())
            taken = 1;
    });
    // Still held once: the other thread waits.
    EXPECT_FALSE(WaitFor([&] { return taken.load() != 0; }, 200));
    EXPECT_EQ(c.Owner(), GetCurrentThreadId());
    c.UnLock("a");
    // After the join the other thread's hold is gone as well, so the lock must be free.
    other.join();
    EXPECT_EQ(taken.load(), 1);
    EXPECT_EQ(c.Owner(), 0u);
    EXPECT_EQ(c.Count(), 0);
}

TEST_F(CriticalSCrTest, AnUnlockByAnotherThreadIsLoggedAndChangesNothing)
{
    CriticalSCr c;
    ASSERT_TRUE(c.Lock("owner"));
    DWORD otherId = 0;
    std::thread other([&] {
        otherId = GetCurrentThreadId();
        c.UnLock("not mine");
    });
    // The join makes otherId readable here and ensures that the log line has been written.
    other.join();
    EXPECT_EQ(c.Owner(), GetCurrentThreadId());
    EXPECT_EQ(c.Count(), 1);
    char expected[96];
    // The thread that called UnLock comes first, then the owner. The line is looked for in the
    // caller's log, not the owner's.
    snprintf(expected, sizeof expected, "pthread_mutex_unlock wait error %08lX %08lX", (unsigned long)otherId,
             (unsigned long)GetCurrentThreadId());
    EXPECT_EQ(Lines(Log(otherId), expected), 1) << Log(otherId);
    c.UnLock("owner");
    EXPECT_EQ(c.Owner(), 0u);
}

TEST_F(CriticalSCrTest, ALongWaitIsLoggedOnceAndGivenUpAfterTwentyMinutes)
{
    CriticalSCr c;
    PauseClock clock;
    c.SetClock(PauseClock::Read, PauseClock::Pause, &clock);
    ASSERT_TRUE(c.Lock("holder"));
    bool got = true;
    DWORD waiter = 0;
    std::thread other([&] {
        waiter = GetCurrentThreadId();
        CriticalSCrHold hold(c, "waiter");
        got = hold.Held();
    });
    // This thread keeps the lock across the join, so the waiter can end only by giving up.
    other.join();
    EXPECT_FALSE(got) << "the waiter gave up and did not run its guarded code";
    EXPECT_GT(clock.now.load(), CriticalSCr::kGiveUp);
    EXPECT_EQ(clock.longPauses.load(), 1) << "one 5 s pause after the logged wait";
    std::string log = Log(waiter);
    char waitLine[64];
    // The line names the waiter's own tag and the id of the thread that holds the lock.
    snprintf(waitLine, sizeof waitLine, "pthread_mutex_trylock wait waiter %08lX", (unsigned long)GetCurrentThreadId());
    EXPECT_EQ(Lines(log, waitLine), 1) << log;
    // Counted again without the tag, so a wait line with another tag or holder would show. The
    // give-up line has "mega" after "trylock" and does not match.
    EXPECT_EQ(Lines(log, "pthread_mutex_trylock wait"), 1) << log;
    EXPECT_EQ(Lines(log, "+++err pthread_mutex_trylock mega waiting"), 1) << log;
    EXPECT_EQ(c.Owner(), GetCurrentThreadId()) << "the holder still holds it";
    c.UnLock("holder");
}

TEST_F(CriticalSCrTest, DestroyedWhileHeldIsLogged)
{
    DWORD me = GetCurrentThreadId();
    {
        // The inner block ends the lock's life without an UnLock; the message goes to the log of
        // the destroying thread.
        CriticalSCr c;
        ASSERT_TRUE(c.Lock("kept"));
    }
    EXPECT_EQ(Lines(Log(me), "mutex byse"), 1) << Log(me);
}
