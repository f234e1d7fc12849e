// The fetch pool: server requests of the request service run on worker threads, each worker
// (OneThread) with a data-server connection of its own (TCPpddata) that it keeps logged in
// between jobs, so that the next job on it needs neither a new thread nor a new login.
//
//     ProcThreads pool;
//     pool.SetServer("127.0.0.1", 17240, "oper", "s3cret");
//     std::vector<unsigned char> result;
//     if (pool.SendCommandWait(FETCH_JOB_COMMAND, text, strlen(text), &result) == POOL_DONE) ...
//
// A job goes to the first worker in table order that is not running and not reserved, else to a
// new one while the pool has fewer than its worker limit (16 unless set); beyond the limit the
// request waits for a worker within its wait (30 s). A caller that gave up leaves its worker
// reserved only until the job ends: the worker then returns to the pool, its result dropped.
// Workers idle for an hour are removed by later requests, at most one per 5 s.
//
// Threads: callers enter SendCommand, SendCommandWait, WaitEndOneThread and GetCountProcessRunning;
// workers enter Thread (the end of each job). All take the pool lock; none calls into a worker
// while holding it except to arm one. Free and the removal end workers outside the lock.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

#include "KThread.h"
#include "TCPpddata.h"

// Job kinds: the messages of the request service, and 507 for a data block.
enum {
    FETCH_JOB_COMMAND = 505,
    FETCH_JOB_DEVINFO = 506,
    FETCH_JOB_BLOCK = 507,
    FETCH_JOB_EPROM = 601,
};

// Results of SendCommandWait.
enum {
    POOL_DONE = 0,       // the server's answer is in the result
    POOL_NOWORKER = 1,   // no worker could be had within the wait
    POOL_TIMEOUT = 2,    // the job did not end within the wait, or its worker was removed
    POOL_NOANSWER = 3,   // the job ended without an answer from the server
};

#define POOL_WORKER_LIMIT 16
#define POOL_WAIT 30000
#define POOL_IDLE_REMOVAL 3600000
#define POOL_REMOVAL_GAP 5000
// Field sizes of a worker's copy of the connection parameters.
#define ONETHREAD_ADDRESS 56
#define ONETHREAD_USER 40
#define ONETHREAD_PASSWORD 42

// Where a 601 result keeps the image: the record, one byte (1 when an image came), the image.
#define FETCH_EPROM_FLAG ONDRELDEV_SIZE

class ProcThreads;

class OneThread : public KThread {
public:
    OneThread(ProcThreads* pool, long serial);
    ~OneThread() override;
    OneThread(const OneThread&) = delete;
    OneThread& operator=(const OneThread&) = delete;

    // The job: its kind and a copy of the data (length 0: a text, its NUL counted).
    void SendCommand(long kind, const void* data, unsigned long length);
    // Wakes the worker's thread for the job, starting it when there is none; false when no
    // thread could be made.
    bool Arm();
    // Ends the thread; false when it has not ended within timeout (the worker must then live on).
    bool Stop(DWORD timeout);
    unsigned long ThreadRead() override;
    bool InJob() const { return m_inJob != 0; }

    TCPpddata m_conn;
    long m_kind;
    char m_address[ONETHREAD_ADDRESS];
    unsigned short m_port;
    char m_user[ONETHREAD_USER];
    char m_password[ONETHREAD_PASSWORD];
    TIME_ZONE_INFORMATION m_zone;
    // The request while the job runs, the result afterwards.
    std::vector<unsigned char> m_param;
    bool m_answered;
    long m_serial;
    DWORD m_loginWait;

private:
    friend class ProcThreads;
    bool EnsureLoggedIn();
    void RunJob();

    ProcThreads* m_pool;
    // The hand-over of a job: a flag under the worker's own lock, and its condition (under Wine a
    // condition variable, unlike an event, costs no call to its server).
    CRITICAL_SECTION m_wakeLock;
    CONDITION_VARIABLE m_wake;
    bool m_pending;
    bool m_started;
    volatile long m_stop;
    volatile long m_inJob;
};

struct PoolSlot {
    OneThread* m_OneThread;
    long running;
    DWORD lastEnd;
    DWORD start;
    long serial;
    BYTE reserved;
    bool abandoned;   // the caller gave up: the worker returns to the pool when the job ends
    CONDITION_VARIABLE* waiter;  // the waiting caller's own condition, woken when the job ends (or the slot goes)
};

class ProcThreads : public KSThread {
public:
    typedef DWORD (*Clock)(void* arg);

    ProcThreads();
    ~ProcThreads() override;
    ProcThreads(const ProcThreads&) = delete;
    ProcThreads& operator=(const ProcThreads&) = delete;

    // The server parameters of every later job (each cut to its field is reported).
    void SetServer(const char* address, unsigned short port, const char* user, const char* password);
    void SetTimeZone(const TIME_ZONE_INFORMATION& zone);
    void SetWorkerLimit(int limit);
    int WorkerLimit() const { return m_limit; }
    void SetWait(DWORD ms) { m_wait = ms; }
    // How long a worker waits for the welcome of its login.
    void SetLoginWait(DWORD ms) { m_loginWait = ms; }
    // The waits of each worker's requests (TCPpddata::SetWaits; 20, 15 and 15 s unless set).
    void SetRequestWaits(DWORD command, DWORD block, DWORD device);
    // The version words every worker's login carries (the plug-in's own file version).
    void SetLoginVersion(const unsigned long version[4]);
    // Time of the idle stamps (GetTickCount unless set).
    void SetClock(Clock clock, void* arg);

    // Hands the job to a worker and arms it; the worker's serial, or 0 when none could be had by
    // the deadline (GetTickCount).
    long SendCommand(long kind, const void* data, unsigned long length, bool reserve, DWORD deadline);
    // SendCommand, then WaitEndOneThread within the pool's wait: POOL_*. The result is the
    // server's answer on POOL_DONE, else empty.
    int SendCommandWait(long kind, const void* data, unsigned long length, std::vector<unsigned char>* result);
    // 0 with the worker's result once its job ended; 1 when timeout passed first (the worker
    // then returns to the pool at its job's end), -1 when the worker is not in the table.
    int WaitEndOneThread(long serial, std::vector<unsigned char>* result, bool* answered, DWORD timeout);
    int GetCountProcessRunning(long kind);
    // The end of a job (the key is the worker's serial).
    unsigned long Thread(long key) override;
    // Ends and removes every worker.
    void Free();

    size_t Count();
    long WorkersMade();
    // Stray replies of the workers' connections (TCPpddata::StrayReplies), summed.
    unsigned long StrayReplies();
    // Serials of the slots in table order.
    std::vector<long> Serials();

private:
    DWORD Now() { return m_clock ? m_clock(m_clockArg) : GetTickCount(); }
    int FindSerial(long serial);
    int ChooseLocked(std::vector<OneThread*>* removed);
    void FreedLocked();
    void RemoveIdleLocked(std::vector<OneThread*>* removed);
    void EndWorkers(std::vector<OneThread*>& workers, bool waitJobs);

    CRITICAL_SECTION m_lock;
    CONDITION_VARIABLE m_freed;        // a worker became free, for requests beyond the limit
    long m_wantWorker;                 // requests waiting on m_freed
    CRITICAL_SECTION m_freeLock;
    std::vector<PoolSlot> m_slots;
    std::vector<OneThread*> m_lingering;   // removed, but their thread did not end yet
    char m_address[256];
    unsigned short m_port;
    char m_user[40];
    char m_password[42];
    TIME_ZONE_INFORMATION m_zone;
    UINT32 m_zoneExtra;
    DWORD m_lastRemoval;
    bool m_removedOnce;
    long m_made;
    int m_limit;
    DWORD m_wait;
    DWORD m_loginWait;
    DWORD m_waits[3];
    unsigned long m_version[4];
    Clock m_clock;
    void* m_clockArg;
};
