/*
 * Turns a plug-in message into a pool job, waits for it on the caller's thread and copies the
 * result back into the caller's memory. SendCmdServer splits on the low byte of the flags into a
 * text command or a typed data block; FetchDevData and GetEprom share DeviceJob, which checks and
 * sends a device record. Each job works on a copy, so a worker that is still busy after a timeout
 * does not touch the caller's buffer.
 */
#include "FetchService.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "ReserveMemory.h"
#include "ZorbHelpers.h"

namespace {

// Room the work buffer keeps beyond the command and the capacity.
const unsigned long kWorkSpare = 100;

void StoreLength(const PluginMsg& msg, unsigned long n)
{
    if (msg.spare)
        *(INT32*)msg.spare = (INT32)n;
}

// The reply into the caller's buffer: at most capacity bytes and a NUL.
unsigned long CopyReply(const PluginMsg& msg, const std::vector<unsigned char>& result, unsigned long capacity)
{
    // Up to capacity + 1 bytes are written, the last being the NUL. With a capacity of 10 a reply
    // of 12 bytes gives 10 bytes, a NUL at out[10] and a stored length of 10.
    unsigned long n = (unsigned long)std::min<size_t>(result.size(), capacity);
    if (result.size() > capacity)
        WriteDatedLog("fetchpool: a server reply longer than the caller's buffer: cut", 1);
    char* out = (char*)msg.data;
    if (n)
        memcpy(out, result.data(), n);
    out[n] = 0;
    StoreLength(msg, n);
    return n;
}

}  // namespace

FetchService::FetchService(ProcThreads* pool) : m_pool(pool), m_ready(false), m_notice(0), m_noticeArg(0) {}

void FetchService::SetNotice(FetchNotice notice, void* arg)
{
    m_notice = notice;
    m_noticeArg = arg;
}

void FetchService::Notice(const char* text, const char* caption)
{
    if (m_notice)
        m_notice(text, caption, m_noticeArg);
    else
        MessageBoxA(0, text, caption, MB_OK);
}

int FetchService::SendCmdServer(const PluginMsg& msg)
{
    if (!m_ready || !m_pool || !msg.data)
        return 0;
    return (msg.flags & 0xFF) ? DataBlock(msg) : TextCommand(msg);
}

int FetchService::TextCommand(const PluginMsg& msg)
{
    unsigned long capacity = msg.len;
    // The command ends within the capacity + 1 bytes the caller's buffer holds.
    const char* text = (const char*)msg.data;
    // The scan covers capacity + 1 bytes, so n > capacity means that no NUL was found. With a
    // capacity of 10, a command of 10 characters passes, while 11 bytes without a NUL give n = 11
    // and are refused.
    size_t n = strnlen(text, (size_t)capacity + 1);
    if (n == 0 || n > capacity) {
        WriteDatedLog("fetchpool: a command without its end inside the caller's buffer was not sent", 1);
        return 0;
    }
    std::vector<char> work;
    try {
        work.assign(std::max<size_t>(n + 1, capacity) + kWorkSpare, 0);
    } catch (...) {
        return 0;
    }
    // The NUL that the job length n + 1 counts is the zero that assign left at work[n].
    memcpy(work.data(), text, n);
    std::vector<unsigned char> result;
    if (m_pool->SendCommandWait(FETCH_JOB_COMMAND, work.data(), (unsigned long)n + 1, &result) != POOL_DONE) {
        Notice("send err", "send err");
        return 0;
    }
    CopyReply(msg, result, capacity);
    return 1;
}

int FetchService::DataBlock(const PluginMsg& msg)
{
    std::vector<unsigned char> work;
    try {
        work.assign((size_t)msg.len + 1 + kWorkSpare, 0);
    } catch (...) {
        return 0;
    }
    // The block type travels as the first byte of the job, so the payload starts at 1 and the job
    // is msg.len + 1 bytes long.
    work[0] = (unsigned char)(msg.flags & 0xFF);
    if (msg.len)
        memcpy(work.data() + 1, (const void*)msg.data, msg.len);
    std::vector<unsigned char> result;
    if (m_pool->SendCommandWait(FETCH_JOB_BLOCK, work.data(), msg.len + 1, &result) != POOL_DONE)
        return 0;
    // The word behind spare is read as the capacity before CopyReply overwrites it with the
    // reply's length: 256 going in and a reply of 40 bytes leave 40. A negative capacity counts as
    // 0.
    long capacity = msg.spare ? *(const INT32*)msg.spare : (long)msg.len;
    CopyReply(msg, result, capacity > 0 ? (unsigned long)capacity : 0);
    return 1;
}

int FetchService::DeviceJob(long kind, const PluginMsg& msg, std::vector<unsigned char>* result)
{
    if (!m_ready || !m_pool || !msg.data || msg.len < (UINT32)ONDRELDEV_SIZE)
        return 0;
    OndrelDev* rec = (OndrelDev*)msg.data;
    // The name and number go into the caller's own record before the job is sent, so they stay
    // there even when it fails. The local copy adds the NUL that a full name field lacks.
    if (msg.number) {
        char name[PLUGINMSG_NAMELEN + 1];
        memcpy(name, msg.name, PLUGINMSG_NAMELEN);
        name[PLUGINMSG_NAMELEN] = 0;
        CopyText(rec->name, sizeof rec->name, name);
        rec->number = msg.number;
    }
    return m_pool->SendCommandWait(kind, rec, ONDRELDEV_SIZE, result) == POOL_DONE &&
           result->size() >= (size_t)ONDRELDEV_SIZE;
}

int FetchService::FetchDevData(const PluginMsg& msg)
{
    std::vector<unsigned char> result;
    if (!DeviceJob(FETCH_JOB_DEVINFO, msg, &result))
        return 0;
    memcpy((void*)msg.data, result.data(), ONDRELDEV_SIZE);
    return 1;
}

int FetchService::GetEprom(const PluginMsg& msg)
{
    // Only the waited form: the history plug-in serves the other.
    if ((msg.flags & 0xFF) != 1)
        return 0;
    std::vector<unsigned char> result;
    if (!DeviceJob(FETCH_JOB_EPROM, msg, &result))
        return 0;
    OndrelDev* rec = (OndrelDev*)msg.data;
    BYTE* block = rec->eprom;
    UINT16 capacity = rec->leneprom;
    memcpy(rec, result.data(), ONDRELDEV_SIZE);
    // The record's owned block stays the caller's, whatever the worker's copy holds.
    rec->eprom = block;
    rec->leneprom = capacity;
    if (result.size() > (size_t)FETCH_EPROM_FLAG && result[FETCH_EPROM_FLAG] == 1 && block) {
        size_t length = result.size() - FETCH_EPROM_FLAG - 1;
        size_t n = std::min<size_t>(length, capacity);
        if (length > capacity)
            WriteDatedLog("fetchpool: a device memory image longer than the caller's block: cut", 1);
        if (n)
            memcpy(block, result.data() + FETCH_EPROM_FLAG + 1, n);
        // On return leneprom is the number of image bytes copied, no longer the size of the block:
        // a block of 512 and an image of 300 give 300. A caller that uses the record again must
        // set the size anew. Without an image it keeps the capacity, and the answer is still 1.
        rec->leneprom = (UINT16)n;
    }
    return 1;
}
