#include "Tasks.h"

#include <string.h>

#include "TCPSession.h"

namespace {

struct Guard {
    explicit Guard(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~Guard() { LeaveCriticalSection(m_cs); }
    CRITICAL_SECTION* m_cs;
};

std::string Trimmed(const char* rest)
{
    std::string s = rest ? rest : "";
    while (!s.empty() && (s.back() == ';' || s.back() == ' '))
        s.pop_back();
    return s;
}

}  // namespace

SimTasks::SimTasks() : m_listRequests(0)
{
    InitializeCriticalSection(&m_lock);
}

SimTasks::~SimTasks()
{
    DeleteCriticalSection(&m_lock);
}

void SimTasks::Attach(SimServer& sim)
{
    sim.AddCommand(SESSION_KIND_TASKS, "get_TasksBase", [this](SimRequest& r) { OnList(r); });
    sim.AddCommand(SESSION_KIND_TASKS, "del_tsk", [this](SimRequest& r) { OnDelete(r); });
    sim.AddBlock(SESSION_KIND_TASKS, 23, [this](SimRequest& r) { OnAdd(r); });
    sim.AddCommand(SESSION_KIND_TASKS, "set_device_task", [this](SimRequest& r) { OnAssign(r, SESSION_KIND_TASKS); });
    sim.AddCommand(SESSION_KIND_HISTORY, "set_device_task",
                   [this](SimRequest& r) { OnAssign(r, SESSION_KIND_HISTORY); });
}

std::string SimTasks::Entry(const SimTask& t)
{
    std::string body;
    for (const std::string* s : {&t.name, &t.pointA, &t.pointB}) {
        body += *s;
        body += '\0';
    }
    body.append((const char*)&t.idA, 4);
    body.append((const char*)&t.idB, 4);
    body.append((const char*)&t.start, 16);
    body.append((const char*)&t.end, 16);
    for (size_t i = 0; i < t.routes.size() && i < 19; ++i)
        body.append((const char*)&t.routes[i], 4);
    INT32 last = -1;
    body.append((const char*)&last, 4);
    UINT16 n = (UINT16)body.size();
    return std::string((const char*)&n, 2) + body;
}

void SimTasks::Add(const SimTask& t)
{
    Guard g(&m_lock);
    m_tasks.push_back({t.name, Entry(t)});
}

std::vector<std::string> SimTasks::Names()
{
    Guard g(&m_lock);
    std::vector<std::string> v;
    for (const auto& t : m_tasks)
        v.push_back(t.first);
    return v;
}

std::vector<std::string> SimTasks::Entries()
{
    Guard g(&m_lock);
    std::vector<std::string> v;
    for (const auto& t : m_tasks)
        v.push_back(t.second);
    return v;
}

std::vector<SimTasks::Assignment> SimTasks::Assignments()
{
    Guard g(&m_lock);
    return m_assignments;
}

void SimTasks::OnList(SimRequest& r)
{
    std::string payload;
    {
        Guard g(&m_lock);
        for (const auto& t : m_tasks)
            payload += t.second;
    }
    InterlockedIncrement(&m_listRequests);
    r.ReplyBlock(24, payload.data(), (unsigned long)payload.size());
}

void SimTasks::OnAdd(SimRequest& r)
{
    // One whole entry whose name is not empty and not held yet.
    const unsigned char* p = r.payload;
    unsigned long n = r.payloadLength;
    UINT16 size = 0;
    if (n >= 2)
        memcpy(&size, p, 2);
    const void* nul = n > 2 ? memchr(p + 2, 0, n - 2) : 0;
    if (n < 2 || size + 2u != n || !nul || nul == p + 2) {
        r.Reply("err;");
        return;
    }
    std::string name((const char*)p + 2);
    {
        Guard g(&m_lock);
        for (const auto& t : m_tasks)
            if (t.first == name) {
                r.Reply("err;");
                return;
            }
        m_tasks.push_back({name, std::string((const char*)p, n)});
    }
    r.Reply("ok;");
}

void SimTasks::OnDelete(SimRequest& r)
{
    std::string name = Trimmed(r.rest);
    bool found = false;
    {
        Guard g(&m_lock);
        for (size_t i = 0; i < m_tasks.size(); ++i)
            if (m_tasks[i].first == name) {
                m_tasks.erase(m_tasks.begin() + (long)i);
                found = true;
                break;
            }
    }
    r.Reply(found ? "ok;" : "err;");
}

void SimTasks::OnAssign(SimRequest& r, unsigned char kind)
{
    Guard g(&m_lock);
    m_assignments.push_back({kind, Trimmed(r.rest)});
}
