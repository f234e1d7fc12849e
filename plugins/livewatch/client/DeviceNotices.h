// PM_ADDEVENT away from the reader: while an update block is applied the reader notes each
// device it changes (under the table's lock, a copy of the record), and hands the block's set
// over once the block is through; a worker thread of its own then posts one PM_ADDEVENT per
// device through the host, which copies the record and lets the plug-ins answer it on its own
// thread. A block whose devices are handed over while the worker still posts an earlier one
// joins the devices waiting, so a device waits once, with its last state, however many blocks
// go by; it is never told a state from the middle of a block.
#pragma once

#include <winsock2.h>

#include "ChangedDevices.h"
#include "plugin.h"

class DeviceNotices {
public:
    DeviceNotices();
    ~DeviceNotices();
    DeviceNotices(const DeviceNotices&) = delete;
    DeviceNotices& operator=(const DeviceNotices&) = delete;

    // The reader, while it applies a block.
    void Note(const LastTo* live) { m_block.Note(live); }
    // The reader, once the block is through: its devices are due, to be posted with post
    // (null: they are dropped). The worker starts with the first block that has any.
    void EndBlock(PFN_XPostPluginsMessage post);
    // Ends the worker; what was not posted yet is dropped.
    void Stop();

private:
    static DWORD WINAPI Thread(void* self);
    void Loop();

    ChangedDevices m_block;   // the reader's
    CRITICAL_SECTION m_lock;
    ChangedDevices m_due;     // under m_lock
    PFN_XPostPluginsMessage m_post;  // under m_lock
    ChangedDevices m_out;     // the worker's, while it posts
    HANDLE m_wake;
    HANDLE m_thread;
    volatile LONG m_stop;
};
