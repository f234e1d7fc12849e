/*
 * Runs requests on a limited set of worker threads, each with its own server connection that is
 * kept between jobs. A caller's SendCommandWait picks or makes a worker, fills in the job under
 * m_lock and arms it; the worker runs it, reports through Thread, and wakes the caller, which
 * collects the result from the worker's m_param. The flags in a slot decide who may touch a
 * worker: while it is running its thread owns the job fields, and while it is reserved the result
 * waits for its caller. Threads are ended outside m_lock, because a finishing worker needs that
 * lock.
 */
#include "ProcThreads.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "ReserveMemory.h"
#include "ZorbHelpers.h"

namespace {

const DWORD kStartWait = 5000;
const DWORD kThreadEnd = 10000;
// Free: how long a running job may go on before its connection is closed under it.
const DWORD kFreePoll = 10;
const DWORD kFreeGrace = 3 * 200;

// The calling thread's own condition, on which it waits (under the pool lock) for its job's end.
CONDITION_VARIABLE* CallerCondition()
{
    // One condition per thread is enough, as a thread waits for one job at a time, and it lets the
    // end of a job wake just the caller concerned.
    struct Condition {
        CONDITION_VARIABLE cv;
        Condition() { InitializeConditionVariable(&cv); }
    };
    static thread_local Condition c;
    return &c.cv;
}

DWORD Remaining(DWORD deadline)
{
    // The signed difference stays right when the tick count wraps: a deadline of 0x00000010 seen
    // at 0xFFFFFFF0 leaves 32 ms. A deadline in the past gives 0.
    long left = (long)(deadline - GetTickCount());
    return left > 0 ? (DWORD)left : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// OneThread

OneThread::OneThread(ProcThreads* pool, long serial)
    : m_kind(0),
      m_port(0),
      m_answered(false),
      m_serial(serial),
      m_loginWait(20000),
      m_pool(pool),
      m_pending(false),
      m_started(false),
      m_stop(0),
      m_inJob(0)
{
    m_address[0] = 0;
    m_user[0] = 0;
    m_password[0] = 0;
    memset(&m_zone, 0, sizeof m_zone);
    InitializeCriticalSection(&m_wakeLock);
    InitializeConditionVariable(&m_wake);
}

OneThread::~OneThread()
{
    // The thread uses the connection and the wake lock, so it has to be stopped before either
    // goes.
    Stop(kThreadEnd);
    m_conn.Close();
    SecureZeroMemory(m_password, sizeof m_password);
    DeleteCriticalSection(&m_wakeLock);
}

// Stores the job for the thread to pick up. The pool calls it under its lock and only for a worker
// with no job, so the thread is not using these fields. A length of 0 means a NUL-terminated text
// and is counted with its NUL: "abc" is stored as 4 bytes.
void OneThread::SendCommand(long kind, const void* data, unsigned long length)
{
    m_kind = kind;
    m_answered = false;
    m_param.clear();
    if (!data)
        return;
    if (!length)
        length = (unsigned long)strlen((const char*)data) + 1;
    m_param.assign((const unsigned char*)data, (const unsigned char*)data + length);
}

bool OneThread::Arm()
{
    // Set before the job is made pending, so that InJob is already true when the thread can take
    // the job. On the first job m_pending is set before the thread exists, and the new thread
    // finds it without needing the wake.
    m_inJob = 1;
    EnterCriticalSection(&m_wakeLock);
    m_pending = true;
    LeaveCriticalSection(&m_wakeLock);
    WakeConditionVariable(&m_wake);
    // The thread, once started, waits for its jobs until Stop.
    if (m_started)
        return true;
    m_started = Run(m_pool, 0, "OneThread::Run") != 0;
    if (!m_started)
        m_inJob = 0;
    return m_started;
}

bool OneThread::Stop(DWORD timeout)
{
    // Setting the flag under m_wakeLock keeps the wake from falling between the thread's test of
    // m_stop and its sleep. A job already running is not interrupted: the thread sees the flag
    // when it comes back for the next one.
    EnterCriticalSection(&m_wakeLock);
    InterlockedExchange(&m_stop, 1);
    LeaveCriticalSection(&m_wakeLock);
    WakeConditionVariable(&m_wake);
    return End(timeout) != 0;
}

unsigned long OneThread::ThreadRead()
{
    // One pass for the worker's whole life: between jobs the thread and its connection wait.
    for (;;) {
        EnterCriticalSection(&m_wakeLock);
        // The loop tests again after each wake, since a condition variable can also wake without
        // cause. Stop wins over a pending job, which is then dropped.
        while (!m_pending && !m_stop)
            SleepConditionVariableCS(&m_wake, &m_wakeLock, INFINITE);
        bool stop = m_stop != 0;
        m_pending = false;
        // Must be released before m_pool->Thread is called: SendCommand holds the pool lock while
        // Arm takes m_wakeLock, so taking the two in the opposite order here could deadlock.
        LeaveCriticalSection(&m_wakeLock);
        if (stop)
            break;
        RunJob();
        // Cleared before the pool hears of the end: the next Arm comes only after that.
        InterlockedExchange(&m_inJob, 0);
        m_pool->Thread(m_serial);
    }
    return 0;
}

bool OneThread::EnsureLoggedIn()
{
    // A live link is used again as it is, so a changed address, user or password takes effect only
    // when the worker next has to connect.
    if (!m_conn.IsLinkAlive()) {
        m_conn.Start(m_address, m_port, m_user, m_password);
        m_conn.WaitStarted(kStartWait);
        DWORD until = GetTickCount() + kStartWait;
        while (!m_conn.HasActiveClient() && Remaining(until))
            Sleep(1);
    }
    m_conn.SetTimeZone(m_zone);
    return m_conn.IsLinkAlive() && m_conn.WaitLoggedIn(m_loginWait);
}

void OneThread::RunJob()
{
    // Stays false on each early way out, which the caller sees as POOL_NOANSWER. The request in
    // m_param is replaced by the result, so one buffer serves both directions.
    m_answered = false;
    if (!EnsureLoggedIn())
        return;
    switch (m_kind) {
    case FETCH_JOB_COMMAND: {
        // The request is a text with its NUL.
        unsigned long n = m_param.empty() ? 0 : (unsigned long)strnlen((const char*)m_param.data(), m_param.size());
        m_answered = n && m_conn.SendCmdWait((const char*)m_param.data(), n);
        if (m_answered)
            m_param.assign(m_conn.Reply().begin(), m_conn.Reply().end());
        break;
    }
    case FETCH_JOB_BLOCK:
        m_answered = !m_param.empty() && m_conn.SendDataWait(m_param.data(), (unsigned long)m_param.size());
        if (m_answered)
            m_param.assign(m_conn.Reply().begin(), m_conn.Reply().end());
        break;
    case FETCH_JOB_DEVINFO:
        if (m_param.size() >= (size_t)ONDRELDEV_SIZE)
            m_answered = m_conn.GetDevInfo((OndrelDev*)m_param.data()) != 0;
        break;
    case FETCH_JOB_EPROM:
        if (m_param.size() >= (size_t)ONDRELDEV_SIZE) {
            m_answered = m_conn.GetEprom((OndrelDev*)m_param.data()) != 0;
            // The result is the record, one flag byte and, when the flag is 1, the image: a record
            // of 7,576 bytes with an image of 300 gives 7,877 bytes. FetchService::GetEprom reads
            // this layout, so the two must change together. The flag can be 0 for an answered job.
            m_param.resize(ONDRELDEV_SIZE);
            m_param.push_back(m_answered && m_conn.ImageCame() ? 1 : 0);
            if (m_param.back())
                m_param.insert(m_param.end(), m_conn.Image().begin(), m_conn.Image().end());
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// ProcThreads

ProcThreads::ProcThreads()
    : m_port(0),
      m_zoneExtra(0),
      m_lastRemoval(0),
      m_removedOnce(false),
      m_made(0),
      m_limit(POOL_WORKER_LIMIT),
      m_wait(POOL_WAIT),
      m_loginWait(20000),
      m_clock(0),
      m_clockArg(0)
{
    InitializeCriticalSection(&m_lock);
    InitializeCriticalSection(&m_freeLock);
    InitializeConditionVariable(&m_freed);
    // Counts the callers asleep on m_freed, so that FreedLocked can skip the wake when there are
    // none.
    m_wantWorker = 0;
    m_waits[0] = 20000;
    m_waits[1] = 15000;
    m_waits[2] = 15000;
    memset(m_version, 0, sizeof m_version);
    m_address[0] = 0;
    m_user[0] = 0;
    m_password[0] = 0;
    memset(&m_zone, 0, sizeof m_zone);
}

ProcThreads::~ProcThreads()
{
    Free();
    EnterCriticalSection(&m_freeLock);
    // Free waits only a limited time for each thread. Those left over still call into this pool
    // and take its lock, so they must be gone, however long it takes, before the locks are
    // deleted.
    for (OneThread* w : m_lingering) {
        w->Stop(INFINITE);
        w->Join();
        delete w;
    }
    m_lingering.clear();
    LeaveCriticalSection(&m_freeLock);
    SecureZeroMemory(m_password, sizeof m_password);
    DeleteCriticalSection(&m_freeLock);
    DeleteCriticalSection(&m_lock);
}

void ProcThreads::SetServer(const char* address, unsigned short port, const char* user, const char* password)
{
    // The settings are only stored here; SendCommand copies them to a worker with each job, under
    // the same lock, so a job does not get a mix of old and new values.
    EnterCriticalSection(&m_lock);
    CopyFieldReported(m_address, sizeof m_address, address, "server address");
    m_port = port;
    CopyFieldReported(m_user, sizeof m_user, user, "user name");
    CopyFieldReported(m_password, sizeof m_password, password, "password");
    LeaveCriticalSection(&m_lock);
}

void ProcThreads::SetTimeZone(const TIME_ZONE_INFORMATION& zone)
{
    EnterCriticalSection(&m_lock);
    m_zone = zone;
    m_zoneExtra = 0;
    LeaveCriticalSection(&m_lock);
}

void ProcThreads::SetLoginVersion(const unsigned long version[4])
{
    EnterCriticalSection(&m_lock);
    for (int i = 0; i < 4; ++i)
        m_version[i] = version ? version[i] : 0;
    LeaveCriticalSection(&m_lock);
}

void ProcThreads::SetRequestWaits(DWORD command, DWORD block, DWORD device)
{
    EnterCriticalSection(&m_lock);
    m_waits[0] = command;
    m_waits[1] = block;
    m_waits[2] = device;
    LeaveCriticalSection(&m_lock);
}

// A limit of 0 or less restores the default. Lowering it ends no worker; it only keeps
// ChooseLocked from making more.
void ProcThreads::SetWorkerLimit(int limit) { m_limit = limit > 0 ? limit : POOL_WORKER_LIMIT; }

void ProcThreads::SetClock(Clock clock, void* arg)
{
    EnterCriticalSection(&m_lock);
    m_clock = clock;
    m_clockArg = arg;
    LeaveCriticalSection(&m_lock);
}

// Needs m_lock held, and the index is good only until it is released, because removing a slot
// shifts those after it. That is why workers are known by serial outside the lock.
int ProcThreads::FindSerial(long serial)
{
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].serial == serial)
            return (int)i;
    return -1;
}

// Takes at most one worker per call out of the slots and hands it to the caller, which ends it
// after releasing m_lock. A reserved worker stays however long it has been idle, since its result
// is not yet collected.
void ProcThreads::RemoveIdleLocked(std::vector<OneThread*>* removed)
{
    DWORD now = Now();
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const PoolSlot& s = m_slots[i];
        if (s.running > 0 || s.reserved || now - s.lastEnd <= POOL_IDLE_REMOVAL)
            continue;
        // m_removedOnce lets the first removal through, when m_lastRemoval holds no real time yet.
        if (m_removedOnce && now - m_lastRemoval < POOL_REMOVAL_GAP)
            return;
        removed->push_back(s.m_OneThread);
        m_slots.erase(m_slots.begin() + (long)i);
        m_lastRemoval = now;
        m_removedOnce = true;
        return;
    }
}

// Gives the index of a free slot, -1 when the limit is reached with all workers taken, or -2 when
// memory runs out. The search starts at slot 0, so under light load the same first workers are
// used and the later ones grow old enough to be removed.
int ProcThreads::ChooseLocked(std::vector<OneThread*>* removed)
{
    RemoveIdleLocked(removed);
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const PoolSlot& s = m_slots[i];
        if (s.running <= 0 && !s.reserved)
            return (int)i;
    }
    if ((int)m_slots.size() >= m_limit)
        return -1;
    long serial = m_made + 1;
    OneThread* w = new (std::nothrow) OneThread(this, serial);
    if (!w)
        return -2;
    PoolSlot s;
    memset(&s, 0, sizeof s);
    s.m_OneThread = w;
    s.serial = serial;
    try {
        m_slots.push_back(s);
    } catch (...) {
        delete w;
        return -2;
    }
    // Counted only once the slot is in the list. Serials start at 1 and are not used again, so
    // SendCommand can return 0 for no worker, and a late report from a removed worker cannot match
    // a newer one.
    m_made = serial;
    return (int)m_slots.size() - 1;
}

// Starts a job and returns the worker's serial, or 0 when none could be had by the deadline. With
// reserve set the slot stays taken after the job ends, until WaitEndOneThread collects the result;
// without it the worker is free as soon as the job is over.
long ProcThreads::SendCommand(long kind, const void* data, unsigned long length, bool reserve, DWORD deadline)
{
    std::vector<OneThread*> removed;
    long serial = 0;
    EnterCriticalSection(&m_lock);
    for (;;) {
        int i = ChooseLocked(&removed);
        if (i >= 0) {
            PoolSlot& s = m_slots[(size_t)i];
            OneThread* w = s.m_OneThread;
            s.running = 1;
            CopyFieldReported(w->m_address, sizeof w->m_address, m_address, "server address");
            w->m_port = m_port;
            CopyFieldReported(w->m_user, sizeof w->m_user, m_user, "user name");
            CopyFieldReported(w->m_password, sizeof w->m_password, m_password, "password");
            w->m_zone = m_zone;
            w->m_loginWait = m_loginWait;
            w->m_conn.SetTimeZone(m_zone);
            w->m_conn.SetWaits(m_waits[0], m_waits[1], m_waits[2]);
            w->m_conn.SetLoginVersion(m_version);
            w->SendCommand(kind, data, length);
            s.start = s.lastEnd = Now();
            s.reserved = reserve ? 1 : 0;
            s.abandoned = false;
            s.waiter = 0;
            if (w->Arm()) {
                serial = s.serial;
            } else {
                // The slot stays in the list as a free one, so a later request can try to start
                // its thread again.
                s.running = 0;
                s.reserved = 0;
            }
            break;
        }
        // -2: no memory for a worker; -1: every worker busy, wait for one within the deadline.
        if (i == -2 || !Remaining(deadline))
            break;
        // The sleep releases m_lock, and another caller may take the freed worker first, so the
        // loop chooses afresh after each wake.
        ++m_wantWorker;
        SleepConditionVariableCS(&m_freed, &m_lock, Remaining(deadline));
        --m_wantWorker;
    }
    LeaveCriticalSection(&m_lock);
    // Has to come after m_lock is released: it waits for threads to end, and would otherwise hold
    // up all requests and reports meanwhile.
    EndWorkers(removed, false);
    return serial;
}

// Returns 0 when the job ended and its result was taken, 1 when the time ran out and -1 when the
// slot is gone, as after Free.
int ProcThreads::WaitEndOneThread(long serial, std::vector<unsigned char>* result, bool* answered, DWORD timeout)
{
    DWORD deadline = GetTickCount() + timeout;
    CONDITION_VARIABLE* own = CallerCondition();
    int r;
    EnterCriticalSection(&m_lock);
    for (;;) {
        // Looked up again on each pass, since slots may have been added or removed while the sleep
        // had m_lock released.
        int i = FindSerial(serial);
        if (i < 0) {
            r = -1;
            break;
        }
        PoolSlot& s = m_slots[(size_t)i];
        // The result is taken even when it came in just as the time ran out.
        if (s.running <= 0) {
            OneThread* w = s.m_OneThread;
            if (answered)
                *answered = w->m_answered;
            if (result)
                result->swap(w->m_param);
            w->m_param.clear();
            s.reserved = 0;
            s.waiter = 0;
            FreedLocked();
            r = 0;
            break;
        }
        if (!Remaining(deadline)) {
            // The worker is still busy and its slot stays reserved; Thread sees this mark when the
            // job ends, drops the result and frees the worker. The waiter is cleared because this
            // thread will no longer be listening.
            s.abandoned = true;
            s.waiter = 0;
            r = 1;
            break;
        }
        s.waiter = own;
        SleepConditionVariableCS(own, &m_lock, Remaining(deadline));
    }
    LeaveCriticalSection(&m_lock);
    return r;
}

void ProcThreads::FreedLocked()
{
    if (m_wantWorker)
        WakeAllConditionVariable(&m_freed);
}

int ProcThreads::SendCommandWait(long kind, const void* data, unsigned long length, std::vector<unsigned char>* result)
{
    if (result)
        result->clear();
    // One deadline covers both getting a worker and waiting for its job: of 30,000 ms, 12,000
    // spent waiting for a free worker leave 18,000 for the answer.
    DWORD deadline = GetTickCount() + m_wait;
    long serial = SendCommand(kind, data, length, true, deadline);
    if (!serial)
        return POOL_NOWORKER;
    std::vector<unsigned char> got;
    bool answered = false;
    int r = WaitEndOneThread(serial, &got, &answered, Remaining(deadline));
    // A slot that vanished (-1) is reported as a timeout too. On each failure the caller's result
    // stays empty, as it was cleared at the start.
    if (r != 0)
        return POOL_TIMEOUT;
    if (!answered)
        return POOL_NOANSWER;
    if (result)
        result->swap(got);
    return POOL_DONE;
}

int ProcThreads::GetCountProcessRunning(long kind)
{
    EnterCriticalSection(&m_lock);
    int n = 0;
    for (const PoolSlot& s : m_slots)
        if (s.running > 0 && (kind == 0 || s.m_OneThread->m_kind == kind))
            ++n;
    LeaveCriticalSection(&m_lock);
    return n;
}

// Called on the worker's own thread after each job. Clearing running under m_lock passes m_param
// and m_answered to the waiting caller, and lastEnd starts the idle time that RemoveIdleLocked
// measures.
unsigned long ProcThreads::Thread(long key)
{
    EnterCriticalSection(&m_lock);
    int i = FindSerial(key);
    if (i >= 0) {
        PoolSlot& s = m_slots[(size_t)i];
        s.running = 0;
        s.lastEnd = Now();
        if (s.abandoned) {
            // Nobody collects this result: the worker takes the next job.
            s.reserved = 0;
            s.abandoned = false;
            s.m_OneThread->m_param.clear();
            FreedLocked();
        }
        if (s.waiter)
            WakeConditionVariable(s.waiter);
    }
    LeaveCriticalSection(&m_lock);
    // The slot was already taken out, for instance by Free during the job. It is logged after
    // m_lock is released, to keep file work out of the lock.
    if (i < 0) {
        char line[64];
        snprintf(line, sizeof line, "ProcThreads::Thread !enab %lX", (unsigned long)key);
        WriteDatedLog(line, 0);
    }
    return 0;
}

void ProcThreads::EndWorkers(std::vector<OneThread*>& workers, bool waitJobs)
{
    if (workers.empty())
        return;
    // Guards m_lingering and lets one thread at a time end workers. The pool lock must not be held
    // here, as a worker finishing its job needs it in Thread.
    EnterCriticalSection(&m_freeLock);
    for (OneThread* w : workers) {
        if (waitJobs) {
            DWORD start = GetTickCount();
            while (w->InJob() && GetTickCount() - start < kFreeGrace)
                Sleep(kFreePoll);
            // A job still waiting for the server ends when its connection goes.
            if (w->InJob())
                w->m_conn.CloseAll();
        }
        // The thread runs on the worker object, so the object is deleted only once the thread has
        // ended; otherwise it is kept in m_lingering.
        if (w->Stop(kThreadEnd)) {
            delete w;
        } else {
            WriteDatedLog("fetchpool: a worker's thread did not end: kept until the pool goes", 1);
            m_lingering.push_back(w);
        }
    }
    // Workers that would not end before get another chance.
    for (size_t i = 0; i < m_lingering.size();) {
        OneThread* w = m_lingering[i];
        // A timeout of 0 keeps this second try from waiting for a thread that has not finished.
        if (w->IsRun() != STILL_ACTIVE && w->Stop(0)) {
            delete w;
            m_lingering.erase(m_lingering.begin() + (long)i);
        } else {
            ++i;
        }
    }
    LeaveCriticalSection(&m_freeLock);
    workers.clear();
}

void ProcThreads::Free()
{
    std::vector<OneThread*> all;
    EnterCriticalSection(&m_lock);
    for (const PoolSlot& s : m_slots) {
        all.push_back(s.m_OneThread);
        // Callers waiting for these workers see them gone.
        if (s.waiter)
            WakeConditionVariable(s.waiter);
    }
    // Emptying the slots before the threads are ended keeps new jobs off these workers. Callers
    // waiting for a result find their serial gone and get -1. The pool stays usable: the next
    // request makes a new worker with a higher serial.
    m_slots.clear();
    FreedLocked();
    LeaveCriticalSection(&m_lock);
    EndWorkers(all, true);
}

size_t ProcThreads::Count()
{
    EnterCriticalSection(&m_lock);
    size_t n = m_slots.size();
    LeaveCriticalSection(&m_lock);
    return n;
}

long ProcThreads::WorkersMade()
{
    EnterCriticalSection(&m_lock);
    long n = m_made;
    LeaveCriticalSection(&m_lock);
    return n;
}

unsigned long ProcThreads::StrayReplies()
{
    EnterCriticalSection(&m_lock);
    unsigned long n = 0;
    // Sums only the workers now in the slots, so a total for a run has to be read before Free
    // empties them.
    for (const PoolSlot& s : m_slots)
        n += s.m_OneThread->m_conn.StrayReplies();
    LeaveCriticalSection(&m_lock);
    return n;
}

std::vector<long> ProcThreads::Serials()
{
    EnterCriticalSection(&m_lock);
    std::vector<long> v;
    // The serials come out in rising order, because new slots are added at the end and removal
    // keeps the order of the rest.
    for (const PoolSlot& s : m_slots)
        v.push_back(s.serial);
    LeaveCriticalSection(&m_lock);
    return v;
}
