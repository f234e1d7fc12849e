// The task plug-in's link to the data server (client kind 6) in two levels: TCPClientB, the
// general client (start on a worker thread, login with the module's own version, sends that
// connect first when there is no link), and TCTripwork, which keeps the task templates:
//   "set_param gr <seconds east of UTC>;", "get_TasksBase;"  after every login
//   block 24                                                  the task list (every template)
//   block 23 (one template)           -> "ok;" / "err;"       adds a template
//   "del_tsk <name>;"                 -> "ok;" / "err;"       deletes one
//   "set_device_task <device> <start> <end> <name>;"          assigns one, no answer
// The waited commands take 5,000 ms at most; no answer counts as a failure.
//
// Threads: Start's connect runs on the client's worker thread; the replies are read on the
// connection's reader thread, which builds a new task list aside, swaps it in under the list's
// lock and then calls the tasks-changed callback (on that thread). Readers take copies.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "TCPSession.h"

#define TASKS_DEFAULT_PORT 17240
#define TASKS_BLOCK_ADD 23
#define TASKS_BLOCK_LIST 24
#define TASKS_REPLY_TIMEOUT 5000
#define TASK_TEXTLEN 40        // a task record's text fields, NUL included
#define TASK_ROUTES 20         // route id slots; the list ends at the first -1
#define TASK_ROUTES_SENT 19    // at most this many ids are taken from a dialog or the wire

// One task template, as the plug-in keeps it (240 bytes, texts NUL-terminated Windows-1251).
#pragma pack(push, 1)
struct TaskRecord {
    char name[TASK_TEXTLEN];
    char pointA[TASK_TEXTLEN];   // loading place: the base point's name
    char pointB[TASK_TEXTLEN];   // unloading place
    SYSTEMTIME shiftStart;       // seconds 0; year 0: none
    SYSTEMTIME shiftEnd;
    INT32 idA;
    INT32 idB;
    INT32 routes[TASK_ROUTES];
};
#pragma pack(pop)
static_assert(sizeof(TaskRecord) == 240, "task record");
static_assert(offsetof(TaskRecord, shiftStart) == 120, "task shift start");
static_assert(offsetof(TaskRecord, idA) == 152, "task point ids");
static_assert(offsetof(TaskRecord, routes) == 160, "task routes");

// A zeroed record with every route slot -1.
TaskRecord EmptyTask();
// One task entry in its wire form: u16 n, three texts with their NULs, the two ids, the two
// shift times, the route ids up to and including the first -1 among the first 19 (all 20 when
// none of those is -1).
std::string WriteTaskEntry(const TaskRecord& t);
// The entries of a block 24 payload; an entry that runs past the payload ends the reading and
// is left out. Texts are cut to their fields, at most 19 route ids are taken.
std::vector<TaskRecord> ReadTaskList(const unsigned char* payload, unsigned long length);
// Whether a task name may be sent ("del_tsk <name>;" must read back as the same name): not
// empty, at most 39 characters, no ";", blank or control character.
bool IsSafeTaskName(const char* name);

typedef void (*TasksChanged)(void* arg);

class TCPClientB : public TCPSession {
public:
    explicit TCPClientB(unsigned char clientKind);
    ~TCPClientB() override;

    // Keeps the address, the port and the login (the session's SetTarget: null texts and port 0
    // keep the old ones), then connects on the session's connect thread; the call returns at
    // once. The login carries the file version of this module, the plug-in's own (read when
    // the client is made), which is the module given.
    void Start(HMODULE module, const char* address, unsigned short port, const char* user, const char* password);
    // Closes what is open, connects to the kept server and logs in: 1, or 0 without a link.
    virtual int Connect();
    // The bytes on the link, connecting first when there is none; 1 sent, 0 not.
    int Send(const void* bytes, unsigned long length);
    int SendText(const char* text) { return Send(text, text ? (unsigned long)strlen(text) : 0); }
    // Sends the bytes and waits for "ok" or "err": 1 ok, 0 err, -1 no answer in time or no link.
    int SendAwaitStatus(const void* bytes, unsigned long length, DWORD timeout);

protected:
    enum { CODE_DATA = 1, CODE_OK = 2, CODE_ERR = 3 };
};

class TCTripwork : public TCPClientB {
public:
    TCTripwork();
    ~TCTripwork() override;

    // The host's time zone: its Bias feeds "set_param gr" at the next connect.
    void SetZone(const TIME_ZONE_INFORMATION& zone) { SetTimeZone(zone); }
    TIME_ZONE_INFORMATION Zone() { return GetTimeZone(); }
    // Called on the reader thread after every task list that came (null: none).
    void SetTasksChanged(TasksChanged callback, void* arg);

    // Empties the task list, connects, logs in, sends the zone and asks for the task list.
    int Connect() override;
    // Sends one template and waits for the answer: true and the template appended to the list
    // after "ok"; false after "err", without an answer or for a name IsSafeTaskName refuses.
    bool AddTask(const TaskRecord& task);
    // "del_tsk <name>;": true after "ok", and the template then leaves the list.
    bool DelTask(const char* name);
    // "set_device_task <device> <start> <end> <name>;" (at most 1,024 bytes); no answer waited.
    int SetDeviceTask(const char* device, const char* name, const char* start, const char* end);

    // Copies of the list.
    std::vector<TaskRecord> Tasks();
    int Count();
    bool NameAt(int index, char* out, size_t size);
    long ListsRead() const { return m_lists; }
    // The zone offset as "set_param gr" sends it: Bias x -60 seconds.
    static int ZoneSeconds(const TIME_ZONE_INFORMATION& zone) { return (int)zone.Bias * -60; }

protected:
    void OnBlock(SocketInClient* connection, unsigned char type, const unsigned char* payload,
                 unsigned long length) override;
    // A reconnect inside a send: the zone and the task list again, nothing else.
    void OnReconnected() override;
    // The connect thread's steps around the login: the list emptied, then the zone and the
    // list asked for.
    void OnConnectStart() override;
    int OnSessionUp() override;

private:
    int AfterLogin();
    void ReplaceTasks(std::vector<TaskRecord>& tasks);

    SectionCritical m_listLock;
    std::vector<TaskRecord> m_tasks;
    TasksChanged m_changed;
    void* m_changedArg;
    volatile LONG m_lists;
};
