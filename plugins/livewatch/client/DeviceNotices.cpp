/*
 * Passes changed devices from the reader to a worker thread through three sets. EndBlock joins
 * m_block to m_due under the lock and signals m_wake; Loop then takes m_due into m_out and posts
 * from there with the lock released, so the reader is not held up by the host. Stop drops what is
 * due, raises m_stop and wakes the worker so that it sees the flag.
 */
#include "DeviceNotices.h"

// The event resets itself and remembers a signal set before the worker waits, so a block handed
// over during posting is picked up afterwards.
DeviceNotices::DeviceNotices() : m_post(0), m_wake(CreateEventA(0, FALSE, FALSE, 0)), m_thread(0), m_stop(0)
{
    InitializeCriticalSection(&m_lock);
}

DeviceNotices::~DeviceNotices()
{
    Stop();
    if (m_wake)
        CloseHandle(m_wake);
    DeleteCriticalSection(&m_lock);
}

void DeviceNotices::EndBlock(PFN_XPostPluginsMessage post)
{
    if (!m_block.Count())
        return;
    if (!post || !m_wake) {
        m_block.Clear();
        return;
    }
    EnterCriticalSection(&m_lock);
    m_due.TakeFrom(m_block);
    m_post = post;
    if (!m_thread) {
        m_stop = 0;
        m_thread = CreateThread(0, 0, Thread, this, 0, 0);
        if (!m_thread)
            m_due.Clear();
    }
    LeaveCriticalSection(&m_lock);
    SetEvent(m_wake);
}

void DeviceNotices::Stop()
{
    EnterCriticalSection(&m_lock);
    HANDLE t = m_thread;
    m_thread = 0;
    m_stop = 1;
    m_due.Clear();
    LeaveCriticalSection(&m_lock);
    // The wait is outside the lock, which the worker may still need to get through its current
    // round.
    if (t) {
        SetEvent(m_wake);
        WaitForSingleObject(t, 10000);
        CloseHandle(t);
    }
}

DWORD WINAPI DeviceNotices::Thread(void* self)
{
    ((DeviceNotices*)self)->Loop();
    return 0;
}

void DeviceNotices::Loop()
{
    while (!m_stop) {
        WaitForSingleObject(m_wake, INFINITE);
        if (m_stop)
            break;
        EnterCriticalSection(&m_lock);
        m_out.TakeFrom(m_due);
        PFN_XPostPluginsMessage post = m_post;
        LeaveCriticalSection(&m_lock);
        for (unsigned long i = 0; i < m_out.Count() && !m_stop; ++i)
            post(MakePluginMsg(PM_ADDEVENT, (UINT_PTR)&m_out.At(i), (UINT32)sizeof(LastTo)), 0);
        m_out.Clear();
    }
}
