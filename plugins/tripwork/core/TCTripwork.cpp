/*
 * Turns task templates into wire entries and back, and keeps a local list of them in step with the
 * server. Every connect empties the list; after the login the client queues its zone offset and a
 * list request, and the block that answers is parsed, swapped in and reported through the
 * callback. Adding or deleting a template waits for the server's "ok" before the local list
 * changes. One lock guards the list and the callback pair; it is held neither while waiting for an
 * answer nor during the callback.
 */
#include "TCTripwork.h"

#include <stdio.h>
#include <string.h>

#include "ZorbHelpers.h"

namespace {

void PutBytes(std::string* s, const void* p, size_t n)
{
    s->append((const char*)p, n);
}

// A NUL-terminated text starting at *at within end; cut into out. False when no NUL comes.
bool TakeText(const unsigned char* p, size_t end, size_t* at, char* out, size_t size)
{
    // *at must not exceed end, or the count would wrap. A text that ended on the last byte leaves
    // *at equal to end; the next search then covers no bytes and fails.
    const void* nul = memchr(p + *at, 0, end - *at);
    if (!nul)
        return false;
    size_t n = (const unsigned char*)nul - (p + *at);
    // Only the copy is cut. A 50-byte text gives a 40-byte field 39 characters, yet *at moves 51
    // bytes on, so the next text is still found.
    if (n >= size)
        n = size - 1;
    memcpy(out, p + *at, n);
    out[n] = 0;
    *at = (const unsigned char*)nul - p + 1;
    return true;
}

}  // namespace

TaskRecord EmptyTask()
{
    TaskRecord t;
    memset(&t, 0, sizeof t);
    for (INT32& r : t.routes)
        r = -1;
    return t;
}

std::string WriteTaskEntry(const TaskRecord& t)
{
    std::string body;
    const char* texts[3] = {t.name, t.pointA, t.pointB};
    for (const char* text : texts) {
        size_t n = strnlen(text, TASK_TEXTLEN - 1);
        body.append(text, n);
        body += '\0';
    }
    PutBytes(&body, &t.idA, 4);
    PutBytes(&body, &t.idB, 4);
    PutBytes(&body, &t.shiftStart, sizeof t.shiftStart);
    PutBytes(&body, &t.shiftEnd, sizeof t.shiftEnd);
    // The count includes the closing -1: routes 5, 7, -1 give k = 3, so 12 bytes.
    int k = TASK_ROUTES;
    for (int i = 0; i < TASK_ROUTES_SENT; ++i)
        if (t.routes[i] == -1) {
            k = i + 1;
            break;
        }
    PutBytes(&body, t.routes, 4 * (size_t)k);
    // Counts the body without these two bytes. The largest body, 120 text bytes, 8 of ids, 32 of
    // times and 80 of routes, is 240, so it fits.
    UINT16 n = (UINT16)body.size();
    std::string entry;
    PutBytes(&entry, &n, 2);
    return entry + body;
}

std::vector<TaskRecord> ReadTaskList(const unsigned char* payload, unsigned long length)
{
    std::vector<TaskRecord> out;
    if (!payload)
        return out;
    size_t at = 0;
    while (at + 2 <= length) {
        UINT16 n;
        memcpy(&n, payload + at, 2);
        size_t end = at + 2 + n;
        if (end > length)
            break;
        size_t p = at + 2;
        TaskRecord t = EmptyTask();
        // The order matters: each call moves p to where the next text starts. The 40 bytes are two
        // ids of 4 and two times of 16.
        bool whole = TakeText(payload, end, &p, t.name, sizeof t.name) &&
                     TakeText(payload, end, &p, t.pointA, sizeof t.pointA) &&
                     TakeText(payload, end, &p, t.pointB, sizeof t.pointB) && p + 40 <= end;
        if (whole) {
            memcpy(&t.idA, payload + p, 4);
            memcpy(&t.idB, payload + p + 4, 4);
            memcpy(&t.shiftStart, payload + p + 8, 16);
            memcpy(&t.shiftEnd, payload + p + 24, 16);
            p += 40;
            // Stopping at 19 leaves the last slot at the -1 from EmptyTask, so the list read is
            // closed even when the entry holds more ids.
            for (int i = 0; i < TASK_ROUTES_SENT && p + 4 <= end; ++i, p += 4) {
                memcpy(&t.routes[i], payload + p, 4);
                if (t.routes[i] == -1)
                    break;
            }
            out.push_back(t);
        }
        // The length prefix alone sets the next start, so a malformed entry or surplus ids don't
        // shift the entries behind it.
        at = end;
    }
    return out;
}

bool IsSafeTaskName(const char* name)
{
    if (!name || !name[0] || strlen(name) > TASK_TEXTLEN - 1)
        return false;
    // Read as unsigned: with a signed char, Windows-1251 letters from 0x80 up would be negative
    // and count as control characters.
    for (const unsigned char* p = (const unsigned char*)name; *p; ++p)
        if (*p == ';' || *p == ' ' || *p < 0x20 || *p == 0x7F)
            return false;
    return true;
}

// ---- TCPClientB ------------------------------------------------------------------------------

TCPClientB::TCPClientB(unsigned char clientKind) : TCPSession(SessionPreset(clientKind))
{
    AddReply("data", CODE_DATA);
    AddReply("ok", CODE_OK);
    AddReply("err", CODE_ERR);
    SetTarget(0, TASKS_DEFAULT_PORT, 0, 0);
    UseOwnLoginVersion();
}

TCPClientB::~TCPClientB()
{
    StopConnect();
    Close();
}

void TCPClientB::Start(HMODULE, const char* address, unsigned short port, const char* user, const char* password)
{
    TCPSession::Start(address, port, user, password);
}

int TCPClientB::Connect()
{
    int login;
    return ConnectTarget(&login) && login == SESSION_AUTH_SENT ? 1 : 0;
}

int TCPClientB::Send(const void* bytes, unsigned long length)
{
    // Connect is virtual: on a TCTripwork this path also empties the task list.
    if (!IsLinkAlive() && !Connect())
        return 0;
    return SendMas(bytes, length);
}

int TCPClientB::SendAwaitStatus(const void* bytes, unsigned long length, DWORD timeout)
{
    if (!IsLinkAlive() && !Connect())
        return -1;
    static const char* const kWords[] = {"ok", "err", 0};
    SessionWait wait;
    wait.words = kWords;
    SessionReply reply;
    // -1 is true in a condition, so callers must compare the result with 1, as AddTask and DelTask
    // do.
    if (SendWait(bytes, length, wait, timeout, &reply) != SESSION_WAIT_ANSWERED)
        return -1;
    return reply.code == CODE_OK ? 1 : 0;
}

// ---- TCTripwork ------------------------------------------------------------------------------

TCTripwork::TCTripwork() : TCPClientB(SESSION_KIND_TASKS), m_changed(0), m_changedArg(0), m_lists(0)
{
}

TCTripwork::~TCTripwork()
{
    // The connect thread calls this client's own steps: it ends while the lists are still here.
    StopConnect();
    SetTasksChanged(0, 0);
    Close();
}

void TCTripwork::SetTasksChanged(TasksChanged callback, void* arg)
{
    // Both fields change under one lock, so OnBlock can't pair a callback with another's argument.
    // A call it has already begun isn't waited for.
    SectionLocker l(m_listLock, "TCTripwork::SetTasksChanged");
    m_changed = callback;
    m_changedArg = arg;
}

void TCTripwork::ReplaceTasks(std::vector<TaskRecord>& tasks)
{
    SectionLocker l(m_listLock, "TCTripwork::ReplaceTasks");
    // The caller gets the old list back and frees it after the lock is released.
    m_tasks.swap(tasks);
}

int TCTripwork::AfterLogin()
{
    char text[48];
    // UTC+3 has a Bias of -180, which gives "set_param gr 10800;".
    snprintf(text, sizeof text, "set_param gr %d;", ZoneSeconds(Zone()));
    if (!QueueOnLink(text, (unsigned long)strlen(text)))
        return 0;
    return QueueOnLink("get_TasksBase;", 14);
}

void TCTripwork::OnConnectStart()
{
    std::vector<TaskRecord> none;
    ReplaceTasks(none);
}

int TCTripwork::OnSessionUp() { return AfterLogin(); }

int TCTripwork::Connect()
{
    OnConnectStart();
    return ConnectNow();
}

void TCTripwork::OnReconnected()
{
    std::vector<TaskRecord> none;
    ReplaceTasks(none);
    AfterLogin();
}

bool TCTripwork::AddTask(const TaskRecord& task)
{
    if (!IsSafeTaskName(task.name))
        return false;
    TaskRecord kept = task;
    kept.name[TASK_TEXTLEN - 1] = kept.pointA[TASK_TEXTLEN - 1] = kept.pointB[TASK_TEXTLEN - 1] = 0;
    std::string entry = WriteTaskEntry(kept);
    MakeMasCmd block;
    if (FrameBlock(TASKS_BLOCK_ADD, entry.data(), (unsigned long)entry.size(), &block))
        return false;
    if (SendAwaitStatus(block.GetData(), block.GetLength(), TASKS_REPLY_TIMEOUT) != 1)
        return false;
    // Locked only after the answer: the reader thread needs this lock in OnBlock, and while it
    // waited there it could not read the reply.
    SectionLocker l(m_listLock, "TCTripwork::AddTask");
    m_tasks.push_back(kept);
    return true;
}

bool TCTripwork::DelTask(const char* name)
{
    if (!IsSafeTaskName(name))
        return false;
    char text[TASK_TEXTLEN + 16];
    snprintf(text, sizeof text, "del_tsk %s;", name);
    if (SendAwaitStatus(text, (unsigned long)strlen(text), TASKS_REPLY_TIMEOUT) != 1)
        return false;
    // Gone on the server: it leaves the local list too, so that it matches no trip any more.
    SectionLocker l(m_listLock, "TCTripwork::DelTask");
    for (size_t i = 0; i < m_tasks.size(); ++i)
        if (strcmp(m_tasks[i].name, name) == 0) {
            m_tasks.erase(m_tasks.begin() + (long)i);
            break;
        }
    return true;
}

int TCTripwork::SetDeviceTask(const char* device, const char* name, const char* start, const char* end)
{
    // The texts come from other plug-ins: one that would end the command early or split it, or a
    // command that would not fit whole, is not sent.
    for (const char* t : {device, name, start, end})
        for (const char* c = t ? t : ""; *c; ++c)
            if (*c == ';' || (unsigned char)*c < 32)
                return 0;
    char text[1024];
    int n = snprintf(text, sizeof text, "set_device_task %s %s %s %s;", device ? device : "", start ? start : "",
                     end ? end : "", name ? name : "");
    // snprintf returns the length the whole text needs, so 1,024 or more means its end, with the
    // ";", was cut off.
    if (n < 0 || n >= (int)sizeof text)
        return 0;
    return SendText(text);
}

std::vector<TaskRecord> TCTripwork::Tasks()
{
    SectionLocker l(m_listLock, "TCTripwork::Tasks");
    return m_tasks;
}

int TCTripwork::Count()
{
    SectionLocker l(m_listLock, "TCTripwork::Count");
    return (int)m_tasks.size();
}

bool TCTripwork::NameAt(int index, char* out, size_t size)
{
    SectionLocker l(m_listLock, "TCTripwork::NameAt");
    if (index < 0 || (size_t)index >= m_tasks.size() || !out || !size)
        return false;
    CopyText(out, size, m_tasks[(size_t)index].name);
    return true;
}

void TCTripwork::OnBlock(SocketInClient* connection, unsigned char type, const unsigned char* payload,
                         unsigned long length)
{
    (void)connection;
    if (type != TASKS_BLOCK_LIST)
        return;
    // Built aside, swapped in whole: readers see the old list or the new one, never a half.
    std::vector<TaskRecord> tasks = ReadTaskList(payload, length);
    // An empty or null payload gives an empty list, which replaces the old one too.
    ReplaceTasks(tasks);
    InterlockedIncrement(&m_lists);
    TasksChanged callback;
    void* arg;
    {
        // Copied so that the call runs unlocked; otherwise a callback that waits for another
        // thread reading the list would never return.
        SectionLocker l(m_listLock, "TCTripwork::OnBlock");
        callback = m_changed;
        arg = m_changedArg;
    }
    if (callback)
        callback(arg);
}
