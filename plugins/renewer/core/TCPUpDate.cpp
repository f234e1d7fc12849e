/*
 * Carries a release from the timed check to the started update program. CheckJob runs CheckPass,
 * which connects, logs in and asks for the list; from there the replies drive the work through
 * OnBlock. OnList fills m_need and queues one request per file, OnSetFileUpDate writes each answer
 * into staging, and the last one calls FinishSet, which checks digests, renames the folder and
 * starts HandOverJob. m_need is the shared record of what is still outstanding, and m_setState
 * tells how far the set got. A final state must be set before the connection is closed, because
 * OnClose throws away a set that is still waiting.
 */
#include "TCPUpDate.h"

#include <shellapi.h>
#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"
#include "ZorbHelpers.h"

namespace {

enum { JOB_CHECK = 2, JOB_HANDOVER = 3 };
// Milliseconds CheckJob waits on the stop event between two looks at the clock: a stop wakes it at
// once, a due pass starts at most about this much late.
const DWORD kStep = 500;

void Log(const char* text) { WriteDatedLog(text, 1); }

// A text taken into a field only whole: a longer one would log in as someone else.
void TakeWhole(char* field, size_t size, const char* text, const char* what)
{
    // Null leaves the field as it was, so Start can be called again without repeating the host,
    // user or password.
    if (!text)
        return;
    if (strlen(text) >= size) {
        char line[96];
        snprintf(line, sizeof line, "update link: the %s is longer than %u characters; not taken", what,
                 (unsigned)(size - 1));
        Log(line);
        // The field is emptied, so the earlier value is not used in place of the one turned down;
        // an empty host makes CheckPass skip the connect.
        field[0] = 0;
        return;
    }
    CopyText(field, size, text);
}

// Used only for paths on disk: "Sys/a.dll" becomes "Sys\a.dll". Requests and m_need keep the
// server's spelling, which the replies are matched against.
std::string Slashed(std::string name)
{
    for (char& c : name)
        if (c == '/')
            c = '\\';
    return name;
}

}  // namespace

void NeedFiles::Add(const char* name, unsigned long size)
{
    NeedFile f;
    // Zeroing also sets received to 0, which is what makes the new record a waiting one.
    memset(&f, 0, sizeof f);
    CopyText(f.name, sizeof f.name, name);
    f.size = size;
    SectionLocker l(m_lock, "NeedFiles::Add");
    m_files.push_back(f);
}

void NeedFiles::Clear()
{
    SectionLocker l(m_lock, "NeedFiles::Clear");
    m_files.clear();
}

bool NeedFiles::Empty() { return Count() == 0; }

size_t NeedFiles::Count()
{
    SectionLocker l(m_lock, "NeedFiles::Count");
    return m_files.size();
}

// Skips records already received, so a second copy of a file finds nothing and is dropped by the
// caller. The record is copied out because the list may be cleared once the lock is released.
bool NeedFiles::Find(const char* name, NeedFile* out)
{
    SectionLocker l(m_lock, "NeedFiles::Find");
    for (const NeedFile& f : m_files)
        if (!f.received && !strcmp(f.name, name)) {
            *out = f;
            return true;
        }
    return false;
}

// Marks one record per call: a name listed twice needs two arrivals before AllReceived can be
// true.
void NeedFiles::MarkReceived(const char* name)
{
    SectionLocker l(m_lock, "NeedFiles::MarkReceived");
    for (NeedFile& f : m_files)
        if (!f.received && !strcmp(f.name, name)) {
            f.received = 1;
            return;
        }
}

bool NeedFiles::AllReceived()
{
    SectionLocker l(m_lock, "NeedFiles::AllReceived");
    for (const NeedFile& f : m_files)
        if (!f.received)
            return false;
    // An empty list is not a complete set; otherwise a cleared list would count as finished.
    return !m_files.empty();
}

// A snapshot, so that FinishSet can read and digest files without holding the lock.
std::vector<NeedFile> NeedFiles::Copy()
{
    SectionLocker l(m_lock, "NeedFiles::Copy");
    return m_files;
}

// The branch comes from the number the constructor stored in the job; the argument is not used.
unsigned long TCPUpDate::Job::Thread(long)
{
    if (number == JOB_CHECK)
        owner->CheckJob();
    else if (number == JOB_HANDOVER)
        owner->HandOverJob();
    return 0;
}

// Starts no thread. The stop event is manual-reset: once set it stays set for every wait until
// Start resets it.
TCPUpDate::TCPUpDate()
    : TCPSession(SessionPreset(SESSION_KIND_UPDATE)),
      m_hostPort(0),
      m_main(0),
      m_requestSent(0),
      m_mode(UPDATE_MODE_OFF),
      m_stopEvent(CreateEventA(0, TRUE, FALSE, 0)),
      m_passes(0),
      m_setState(UPDATE_SET_NONE),
      m_handOvers(0)
{
    m_hostName[0] = m_pass[0] = m_userName[0] = m_folder[0] = 0;
    m_checkJob.owner = m_handOverJob.owner = this;
    m_checkJob.number = JOB_CHECK;
    m_handOverJob.number = JOB_HANDOVER;
    AddReply("data", 7);
    UseOwnLoginVersion();
}

TCPUpDate::~TCPUpDate()
{
    // The jobs use m_stopEvent and the members, so they are ended first and the handle is closed
    // last.
    Stop();
    CloseAll();
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
}

void TCPUpDate::SetProgramFolder(const char* folder)
{
    CopyText(m_folder, sizeof m_folder, folder);
    // Folder puts its own backslash between the parts, so one trailing separator is cut: "C:\App\"
    // is kept as "C:\App".
    size_t n = strlen(m_folder);
    if (n && (m_folder[n - 1] == '\\' || m_folder[n - 1] == '/'))
        m_folder[n - 1] = 0;
}

// Joins the program folder and sub: "C:\App" and "Sys\UpDate" give "C:\App\Sys\UpDate". A null or
// empty sub gives the folder alone. Without a set folder, the path of the running executable is
// cut at its last backslash.
std::string TCPUpDate::Folder(const char* sub) const
{
    std::string base;
    if (m_folder[0]) {
        base = m_folder;
    } else {
        char path[MAX_PATH] = "";
        GetModuleFileNameA(0, path, sizeof path);
        char* slash = strrchr(path, '\\');
        if (slash)
            *slash = 0;
        base = path;
    }
    return sub && *sub ? base + "\\" + sub : base;
}

void TCPUpDate::Start(const char* host, unsigned short port, const char* user, const char* password, HWND main, int mode)
{
    m_mode = mode;
    if (mode == UPDATE_MODE_OFF) {
        Stop();
        return;
    }
    m_main = main;
    {
        // The previous check job may still be running here, and CheckPass copies these fields
        // under the same lock.
        SectionLocker l(m_textLock, "TCPUpDate::Start");
        TakeWhole(m_hostName, sizeof m_hostName, host, "server address");
        TakeWhole(m_userName, sizeof m_userName, user, "user name");
        TakeWhole(m_pass, sizeof m_pass, password, "password");
        if (port)
            m_hostPort = port;
    }
    InterlockedExchange(&m_requestSent, 0);
    // The order matters: the event wakes the old job out of its wait, End waits for it, and only
    // then is the event reset. If it stayed set, the new job would return at its first Stopping
    // test.
    SetEvent(m_stopEvent);
    m_check.End(10000);
    m_setState = UPDATE_SET_NONE;
    ResetEvent(m_stopEvent);
    m_check.Run(&m_checkJob, JOB_CHECK, "TCPUpDate check");
}

void TCPUpDate::Stop()
{
    // The event goes first to wake CheckJob, and the jobs are ended before Close because a check
    // still running could connect again.
    SetEvent(m_stopEvent);
    m_check.End(10000);
    m_handOver.End(10000);
    Close();
}

bool TCPUpDate::Stopping() { return m_check.IsEnding() || WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0; }

// True means that the list request went out, not that a list came: the answer arrives later
// through OnBlock. A pass that fails to connect or send is not counted in m_passes.
bool TCPUpDate::CheckPass()
{
    InterlockedExchange(&m_requestSent, 0);
    Close();
    m_setState = UPDATE_SET_NONE;
    // Local copies of the same sizes as the fields, so the lock is not held during the connect and
    // login.
    char host[80], user[20], password[20];
    unsigned short port;
    {
        SectionLocker l(m_textLock, "TCPUpDate::CheckPass");
        memcpy(host, m_hostName, sizeof host);
        memcpy(user, m_userName, sizeof user);
        memcpy(password, m_pass, sizeof password);
        port = m_hostPort;
    }
    bool up = host[0] && port && Connect(host, port) == 0;
    if (up) {
        Login(user, password);
        up = SendCmd("get_newupdate;") != 0;
        if (up) {
            InterlockedExchange(&m_requestSent, 1);
            InterlockedIncrement(&m_passes);
        }
    }
    // Wipes the stack copy of the password on success and failure alike; the compiler may not drop
    // this call as it may a plain memset.
    SecureZeroMemory(password, sizeof password);
    return up;
}

void TCPUpDate::CheckJob()
{
    if (Stopping())
        return;
    InterlockedExchange(&m_requestSent, 0);
    DWORD last = GetTickCount();
    bool first = true;
    while (!Stopping()) {
        DWORD period = m_mode == UPDATE_MODE_HOURLY ? 3600000 : 600000;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
        // is 0x200, or 512 ms. The period counts from the start of a pass, and a failed pass waits
        // for the next period too.
        if (first || GetTickCount() - last >= period) {
            first = false;
            last = GetTickCount();
            CheckPass();
            if (m_mode == UPDATE_MODE_START)
                return;
        }
        if (WaitForSingleObject(m_stopEvent, kStep) == WAIT_OBJECT_0)
            return;
    }
}

void TCPUpDate::OnBlock(SocketInClient* connection, unsigned char type, const unsigned char* payload,
                        unsigned long length)
{
    if (type == 8)
        OnList(connection, payload, length);
    else if (type == 9)
        OnSetFileUpDate(connection, payload, length);
}

void TCPUpDate::Refuse(SocketInClient* connection, const char* why)
{
    char line[400];
    snprintf(line, sizeof line, "update link: %s; nothing of this release is kept", why);
    Log(line);
    // With the list cleared first, files still on their way match no record and are dropped
    // instead of being written into staging again.
    m_need.Clear();
    RemoveUpdateTree(Folder(UPDATE_STAGING).c_str());
    // Set before the close: OnClose resets only a waiting set, so the refusal stays visible
    // through SetState.
    m_setState = UPDATE_SET_REFUSED;
    if (connection)
        connection->CloseSocket(0);
}

void TCPUpDate::OnList(SocketInClient* connection, const unsigned char* payload, unsigned long length)
{
    std::vector<UpdateRecord> records;
    if (!ParseUpdateList(payload, length, &records))
        Log("update link: the file list ends in the middle of a record; the whole records are used");
    m_need.Clear();
    RemoveUpdateTree(Folder(UPDATE_STAGING).c_str());
    const UpdateRecord* manifest = 0;
    // These point into records, which must not change or go away until the requests are queued.
    std::vector<const UpdateRecord*> needed;
    for (const UpdateRecord& r : records) {
        // A semicolon ends a command, so a name containing one would split the request. 283 is the
        // size of NeedFile::name, so at most 282 characters fit with the terminator.
        if (!IsSafeUpdateName(r.name.c_str()) || r.name.find(';') != std::string::npos || r.name.size() >= 283) {
            Refuse(connection, ("the list names a file outside the program folder: " + r.name.substr(0, 200)).c_str());
            return;
        }
        // The manifest is set aside and not compared with an installed file; it is fetched only
        // when another file is needed.
        if (!_stricmp(r.name.c_str(), UPDATE_MANIFEST_NAME)) {
            manifest = &r;
            continue;
        }
        if (IsFileNeeded(Folder(Slashed(r.name).c_str()).c_str(), r))
            needed.push_back(&r);
    }
    // Tested before the manifest: a release with nothing to fetch counts as current even when it
    // carries none.
    if (needed.empty()) {
        m_setState = UPDATE_SET_CURRENT;
        if (connection)
            connection->CloseSocket(0);
        return;
    }
    if (!manifest) {
        Refuse(connection, "the release carries no " UPDATE_MANIFEST_NAME);
        return;
    }
    if (!MakeUpdateFolders(Folder(UPDATE_STAGING).c_str(), false)) {
        Refuse(connection, "the staging folder cannot be made");
        return;
    }
    // From here until FinishSet settles the set, a closed connection makes OnClose remove staging.
    m_setState = UPDATE_SET_WAITING;
    needed.insert(needed.begin(), manifest);
    // All records are in place before the first request is queued, so AllReceived cannot turn true
    // on a half-filled list.
    for (const UpdateRecord* r : needed)
        m_need.Add(r->name.c_str(), r->size);
    for (const UpdateRecord* r : needed) {
        std::string command = "get_fileupdate " + r->name + ";";
        QueueOnLink(command.c_str(), (unsigned long)command.size());
    }
}

// The payload is the name, a NUL and the file's bytes: 10 bytes starting with "a.txt" and its NUL
// leave a size of 4. Each early return leaves the record waiting, so the set cannot complete and
// OnClose discards it.
void TCPUpDate::OnSetFileUpDate(SocketInClient* connection, const unsigned char* payload, unsigned long length)
{
    const unsigned char* end = (const unsigned char*)memchr(payload, 0, length);
    if (!end)
        return;
    std::string name((const char*)payload, end - payload);
    const unsigned char* bytes = end + 1;
    unsigned long size = (unsigned long)(payload + length - bytes);
    NeedFile wanted;
    // The path below is built from this name, so it must equal a listed one, which has passed the
    // checks of OnList.
    if (!m_need.Find(name.c_str(), &wanted)) {
        Log("update link: a file that was not asked for is dropped");
        return;
    }
    if (wanted.size != size) {
        char line[360];
        snprintf(line, sizeof line, "update link: %.260s came with %lu bytes, the list gives %lu; dropped", name.c_str(),
                 size, wanted.size);
        Log(line);
        return;
    }
    std::string path = Folder(UPDATE_STAGING) + "\\" + Slashed(name);
    // OPEN_ALWAYS does not truncate: without the delete, a longer older file would keep its tail
    // behind the new bytes.
    DeleteFileA(path.c_str());
    MakeUpdateFolders(path.c_str(), true);
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    // An empty file is complete once created. For others the written count is compared too, so a
    // short write is not taken as success.
    bool ok = !size || (WriteFile(f, bytes, size, &written, 0) && written == size);
    CloseHandle(f);
    if (!ok) {
        DeleteFileA(path.c_str());
        return;
    }
    m_need.MarkReceived(name.c_str());
    if (m_need.AllReceived())
        FinishSet(connection);
}

void TCPUpDate::FinishSet(SocketInClient* connection)
{
    std::string staging = Folder(UPDATE_STAGING);
    UpdateManifest manifest;
    if (!manifest.Load((staging + "\\" UPDATE_MANIFEST_NAME).c_str())) {
        Refuse(connection, UPDATE_MANIFEST_NAME " cannot be read");
        return;
    }
    for (const NeedFile& f : m_need.Copy()) {
        // The manifest is what the others are checked against; no digest is looked up for it.
        if (!_stricmp(f.name, UPDATE_MANIFEST_NAME))
            continue;
        if (!manifest.Matches(f.name, (staging + "\\" + Slashed(f.name)).c_str())) {
            Refuse(connection, (std::string(f.name) + " does not carry the digest the release lists").c_str());
            return;
        }
    }
    std::string folder = Folder(UPDATE_FOLDER);
    // MoveFileA does not replace an existing folder, so the old set has to go first. Both folders
    // lie under the program folder, and the rename brings in the checked set as a whole.
    if (!RemoveUpdateTree(folder.c_str()) || !MoveFileA(staging.c_str(), folder.c_str())) {
        Refuse(connection, "the checked set cannot become " UPDATE_FOLDER);
        return;
    }
    m_setState = UPDATE_SET_READY;
    if (connection)
        connection->CloseSocket(0);
    // Waits for an earlier hand-over before its thread object is used again.
    m_handOver.End(10000);
    m_handOver.Run(&m_handOverJob, JOB_HANDOVER, "TCPUpDate hand-over");
}

void TCPUpDate::HandOverJob()
{
    std::string fresh = Folder(UPDATE_FOLDER "\\update.exe");
    std::string program = Folder("update.exe");
    if (GetFileAttributesA(fresh.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // The program is started from the program folder, so a newer one in the set is moved there
        // first; the delete is needed because MoveFileA does not overwrite. Without one in the
        // set, the installed program is started.
        DeleteFileA(program.c_str());
        MoveFileA(fresh.c_str(), program.c_str());
    }
    char parameters[32];
    // Window handles have only 32 significant bits on 64-bit Windows too, so the cast to int loses
    // nothing.
    snprintf(parameters, sizeof parameters, "hw %d ", (int)(INT_PTR)m_main);
    std::string folder = Folder(0);
    if (StartUpdateProgram(program.c_str(), parameters, m_main, folder.c_str())) {
        m_setState = UPDATE_SET_HANDED;
        InterlockedIncrement(&m_handOvers);
    } else {
        // The state stays at UPDATE_SET_READY here: the set is in place but was not handed over.
        Log("update link: the update program did not start");
    }
    m_need.Clear();
    InterlockedExchange(&m_requestSent, 0);
}

void TCPUpDate::OnClose(SocketInClient* connection)
{
    TCPSession::OnClose(connection);
    // A pass that ends before its set is whole leaves nothing behind.
    if (m_setState == UPDATE_SET_WAITING) {
        RemoveUpdateTree(Folder(UPDATE_STAGING).c_str());
        m_setState = UPDATE_SET_NONE;
    }
    m_need.Clear();
    InterlockedExchange(&m_requestSent, 0);
}
