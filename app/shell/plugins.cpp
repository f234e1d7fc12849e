/*
 * Loads the DLLs of a folder as plug-ins and passes the host's calls, messages and server login on
 * to them. Load fills a list with one record per plug-in instance, and the entry points then walk
 * that list, look up an export by name and call it inside plugguard::Call. Some of them fall back
 * to a PluginMsg sent through the plug-in's single message procedure. Posted messages wait in a
 * locked queue that a one-shot burst of timer ticks on the main window empties. The login goes out
 * on a thread of its own, so Free waits for that thread before it unloads anything.
 */
#include "plugins.h"

#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "plugin_guard.h"

#include <stdio.h>
#include <string.h>

namespace {

// Ids are never reused in the life of the process; the first one given is 1.
LONG g_LastPluginId = 0;
// Low byte of the flags of the last broadcast PM_SETGROUPUSER. It is read and written through
// Interlocked calls, so no lock is needed to ask for it from another thread.
volatile LONG g_CurrentUserGroup = 0;

// Trailing argument for messages that have no trailing data: the plug-in gets a valid pointer to
// an empty string instead of null. The casts at the call sites drop the const, but the text is
// shared by all of them and must stay unwritten.
const char kEmpty[] = "";

// False for a null handle, and also for a window that no longer exists, because the system then
// reports thread 0, which is no thread's id.
bool OnWindowThread(HWND hwnd)
{
    return hwnd && GetWindowThreadProcessId(hwnd, 0) == GetCurrentThreadId();
}

// A plug-in and the libraries it imports come from its own folder, the program's folder or the
// system folder, never from the current folder or the search path.
HMODULE LoadByFullPath(const char* path)
{
    const DWORD safe = 0x00000100 /* LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR */ |
                       0x00000200 /* LOAD_LIBRARY_SEARCH_APPLICATION_DIR */ |
                       0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */;
    // Both ways of loading need an absolute path: with a relative one the folder of the library is
    // not defined for the search of its imports. Load builds the path with GetFullPathNameA.
    HMODULE module = LoadLibraryExA(path, 0, safe);
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER)  // a system without those flags
        module = LoadLibraryExA(path, 0, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The last error is still that of the failed load here; Load reads it for its message box.
    return module;
}

// Frees and forgets the payload copy a queued record owns.
void FreePayload(PluginMsg& m)
{
    // Cast back to the type AddPostPluginMessage allocated. The macro works on this local, so the
    // record's own field is cleared separately.
    unsigned char* data = (unsigned char*)m.data;
    DEL_MAS(data);
    m.data = 0;
}

}  // namespace

Plugins::Plugins()
    : m_Main(0), m_SendProc(0), m_PostDepth(0), m_PostRead(0), m_PostArmed(false), m_HandOverRunning(false),
      m_HandOverPending(false)
{
    Init(sizeof(PluginRecord), 1, 1);
    m_Post.Init(sizeof(PluginMsg), 5, 5);
    // The thread body reaches the queue and the records through this pointer, so the object has to
    // stay at its address while a hand-over runs.
    m_HandOverBody.owner = this;
    ZeroMemory(&m_HandOverData, sizeof m_HandOverData);
    ZeroMemory(&m_HandOverNext, sizeof m_HandOverNext);
}

Plugins::~Plugins()
{
    // Unload first: a plug-in may still post from its PSetPreExit, and the loop below then frees
    // that payload too.
    Free();
    m_PostLock.lock("Plugins::~Plugins");
    for (unsigned long i = 0; i < m_Post.GetCount(); ++i) {
        PluginMsg* m = (PluginMsg*)m_Post.GetStruct(i);
        // Records below m_PostRead were already taken by the pump, which frees their payloads
        // through its own copy. The queued record still holds the old pointer, so freeing it here
        // would free it twice.
        if (i >= m_PostRead && m)
            FreePayload(*m);
    }
    m_Post.Free();
    m_PostRead = 0;
    m_PostLock.unLock();
}

// ---------------------------------------------------------------------------------------------
// Loading and unloading

FARPROC Plugins::Entry(const PluginRecord* rec, const char* name)
{
    // Null for a missing record, an unloaded module or an absent export, so the loops below need
    // only one test before they call or skip a plug-in.
    return rec && rec->module ? GetProcAddress(rec->module, name) : 0;
}

// Works in two passes: first every library is registered, then every instance is given the main
// window, so a plug-in that is told the window already finds the others in the list. Returns the
// number of records in the list, also when the folder is unusable.
int Plugins::Load(HWND main, const char* folder)
{
    m_Main = main;
    if (!folder || !*folder)
        return GetCount();
    // Libraries are always loaded by their full path, never through the search path.
    char dir[MAX_PATH];
    DWORD n = GetFullPathNameA(folder, sizeof dir, dir, 0);
    // A result at or above the buffer size is the size that would have been needed, not a length,
    // so this test catches that as well. With 260 bytes the longest accepted path has 257
    // characters, which leaves room for the added backslash at 257 and the terminator at 258.
    if (!n || n >= sizeof dir - 2)
        return GetCount();
    if (dir[n - 1] != '\\' && dir[n - 1] != '/') {
        dir[n++] = '\\';
        dir[n] = 0;
    }
    char pattern[MAX_PATH + 8];
    _snprintf(pattern, sizeof pattern, "%s*.dll", dir);
    pattern[sizeof pattern - 1] = 0;

    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(pattern, &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            // The pattern also matches through short names ("old.dll_" is "OLD~1.DLL").
            size_t len = strlen(fd.cFileName);
            if (len < 4 || lstrcmpiA(fd.cFileName + len - 4, ".dll") != 0)
                continue;
            char path[MAX_PATH];
            int w = _snprintf(path, sizeof path, "%s%s", dir, fd.cFileName);
            // _snprintf gives a negative value when the text does not fit and exactly the buffer
            // size when only the terminator does not. Either way the path is incomplete, and the
            // file is skipped.
            if (w < 0 || w >= (int)sizeof path)
                continue;
            HMODULE module = LoadByFullPath(path);
            if (!module) {
                // Read before any other call can change it. Error 126, for example, is shown as
                // "Error Code 126 7Eh" under the file's path, and the scan goes on with the next
                // file.
                DWORD code = GetLastError();
                char text[64];
                _snprintf(text, sizeof text, "Error Code %lu %lXh", (unsigned long)code, (unsigned long)code);
                text[sizeof text - 1] = 0;
                MessageBoxA(0, text, path, MB_OK | MB_ICONERROR);
                continue;
            }
            RegisterLibrary(module, path);
        } while (FindNextFileA(find, &fd));
        FindClose(find);
    }

    // Second pass: every instance gets the main window. A refusal unloads only that instance;
    // the record after it moves into its place and is handled next.
    for (unsigned long i = 0; i < GetCount();) {
        PluginRecord* rec = GetRecord(i);
        if (!rec->module) {
            ++i;
            continue;
        }
        PFN_PSetHwndMain setMain = (PFN_PSetHwndMain)Entry(rec, "PSetHwndMain");
        // An instance with this export gets the window directly and cannot refuse: a crash in it
        // is logged and the record stays. It is not sent PM_SETSENDPROC here either.
        if (setMain) {
            plugguard::Call(rec->file, "PSetHwndMain", -1, [&] { setMain(main); });
            ++i;
            continue;
        }
        // Below 1 means refused: 0 is a plain "no" or a failed call, -1 is a library without the
        // message procedure. The index is not advanced after the removal, since the next record
        // now has this one's place.
        if (SendPluginMessage(rec, MakePluginMsg(PM_SETHWNDMAIN, (UINT_PTR)main), (void*)kEmpty) < 1) {
            RemoveRecordAt(i);
            continue;
        }
        rec = GetRecord(i);
        // Tells the accepted instance where to send its own messages back to the host; the answer
        // does not matter.
        SendPluginMessage(rec, MakePluginMsg(PM_SETSENDPROC, SendProcAddress()), (void*)kEmpty);
        ++i;
    }
    return GetCount();
}

// Takes over the caller's reference to the module: it ends up in the first record or is released
// here. A library without PGetCountLoad counts as one instance, and one whose PGetCountLoad fails
// counts as none.
void Plugins::RegisterLibrary(HMODULE module, const char* path)
{
    int count = 1;
    PFN_PGetCountLoad getCount = (PFN_PGetCountLoad)GetProcAddress(module, "PGetCountLoad");
    if (getCount && !plugguard::Call(path, "PGetCountLoad", -1, [&] { count = getCount(); }))
        count = 0;
    if (count <= 0) {
        // Nothing to register: nothing will ever call the library again.
        FreeLibrary(module);
        return;
    }
    int added = 0;
    for (int i = 0; i < count; ++i) {
        // Each record holds its own reference, so that unloading record by record is balanced.
        HMODULE ref = i == 0 ? module : LoadByFullPath(path);
        // Loading the same path again returns the same module handle with one more reference, so
        // all instances of a library share one handle. If that fails, the instances added so far
        // remain.
        if (!ref)
            break;
        PluginRecord rec;
        // The zeros also terminate the numbered name below, which may fill all but the last byte.
        // With a count of 3 the records are named path, "path 1" and "path 2".
        ZeroMemory(&rec, sizeof rec);
        rec.module = ref;
        rec.id = InterlockedIncrement(&g_LastPluginId);
        if (i == 0)
            CopyText(rec.file, sizeof rec.file, path);
        else
            _snprintf(rec.file, sizeof rec.file - 1, "%s %d", path, i);
        // Gives back only this instance's reference. If it was the first one, added stays 0 and
        // the return below keeps the released module from being used.
        if (!AddStruct(&rec)) {
            FreeLibrary(ref);
            break;
        }
        ++added;
        PFN_PSetIdPlug setId = (PFN_PSetIdPlug)GetProcAddress(module, "PSetIdPlug");
        // Told only once the record is in the list, so a plug-in that calls back with its new id
        // from inside this call can be found by FindId.
        if (setId)
            plugguard::Call(rec.file, "PSetIdPlug", -1, [&] { setId(rec.id); });
    }
    if (!added)
        return;
    // A library that takes the window by message is asked once with a null window whether it wants
    // to run at all. Only its last instance is asked, and the answer decides for all of them; the
    // real window follows in Load's second pass.
    if (!GetProcAddress(module, "PSetHwndMain")) {
        PluginRecord* last = GetRecord(GetCount() - 1);
        if (SendPluginMessage(last, MakePluginMsg(PM_SETHWNDMAIN, 0), (void*)kEmpty) < 1)
            RemoveLibrary(module);  // every instance of it: none may keep the freed library
    }
}

// Releases one reference, so the library leaves memory only with its last record. PSetPreExit is
// not called on this path. Pointers and indexes of later records are stale afterwards, because
// those records move down by one.
void Plugins::RemoveRecordAt(unsigned long index)
{
    PluginRecord* rec = GetRecord(index);
    if (!rec)
        return;
    if (rec->module)
        FreeLibrary(rec->module);
    KMultiStruct::DeleteStruct(index);
}

void Plugins::RemoveLibrary(HMODULE module)
{
    // Runs from the end, so a removal moves only records that were already looked at. After the
    // last FreeLibrary the handle serves merely as a value to compare.
    for (unsigned long i = GetCount(); i-- > 0;) {
        PluginRecord* rec = GetRecord(i);
        if (rec && rec->module == module)
            RemoveRecordAt(i);
    }
}

void Plugins::Free()
{
    // The hand-over thread calls into the libraries: they stay until it is done.
    bool handOverDone = WaitHandOver(10000);
    if (!handOverDone)
        WriteDatedLog("plug-ins: the login hand-over still runs at exit; libraries stay loaded", 0);
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        if (!rec->module)
            continue;
        // PSetPreExit is called right before this record gives up its reference, so the library's
        // code is still loaded for it, also when several instances share the module.
        if (handOverDone) {
            PFN_PSetPreExit preExit = (PFN_PSetPreExit)Entry(rec, "PSetPreExit");
            if (preExit)
                plugguard::Call(rec->file, "PSetPreExit", -1, [&] { preExit(); });
            FreeLibrary(rec->module);
        }
        // From here Entry finds nothing in this record, should a later plug-in's PSetPreExit cause
        // another call through the list.
        rec->module = 0;
    }
    KMultiStruct::Free();
}

// ---------------------------------------------------------------------------------------------
// Lookup

PluginRecord* Plugins::FindId(int id)
{
    // Ids start at 1 and are not reused, so 0 finds nothing and an old id cannot match a plug-in
    // loaded later.
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        if (rec->id == id)
            return rec;
    }
    return 0;
}

// Instances of one library share the handle, so this gives the first of them. The null test keeps
// records without a module from matching.
PluginRecord* Plugins::FindModule(HMODULE module)
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        if (module && rec->module == module)
            return rec;
    }
    return 0;
}

int Plugins::GetPluginId(unsigned long index)
{
    PluginRecord* rec = GetRecord(index);
    return rec ? rec->id : 0;
}

// Gives the handle last stored by GetWin or SetPluginWndByFile without asking the plug-in; GetWin
// is the call that asks.
HWND Plugins::GetPluginWnd(int id)
{
    PluginRecord* rec = FindId(id);
    return rec ? rec->window : 0;
}

// The path is compared without regard to case with the record's full name, so a further instance
// is reached only with its number, as in "path 1".
void Plugins::SetPluginWndByFile(const char* path, HWND window)
{
    for (unsigned long i = 0; path && i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        if (lstrcmpiA(rec->file, path) == 0) {
            rec->window = window;
            return;
        }
    }
}

// The buffer must hold as many bytes as the record's file field. It becomes an empty string when
// no record has the window.
void Plugins::GetPluginFileByWnd(char* out, HWND window)
{
    if (!out)
        return;
    out[0] = 0;
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        if (rec->window == window) {
            CopyText(out, sizeof rec->file, rec->file);
            return;
        }
    }
}

// The buffer must hold 256 bytes. With a known id it is written in every case, empty when the
// plug-in gave no name; with an unknown id it is left as it was.
int Plugins::GetNameWin(int id, char* buffer)
{
    PluginRecord* rec = FindId(id);
    if (!rec)
        return 0;
    // The plug-in writes into a buffer of ours, so a missing terminator cannot run over.
    char name[256];
    ZeroMemory(name, sizeof name);
    int found = 0;
    PFN_PGetNameWin getName = (PFN_PGetNameWin)Entry(rec, "PGetNameWin");
    if (getName) {
        // Through the export the text itself is the answer: an empty name counts as not found.
        // Through the message the return value decides.
        if (plugguard::Call(rec->file, "PGetNameWin", -1, [&] { getName(name); }))
            found = name[0] != 0;
    } else {
        found = SendPluginMessage(rec, MakePluginMsg(PM_GETNAMEWIN, (UINT_PTR)name, sizeof name),
                                  (void*)kEmpty) >= 1;
    }
    name[sizeof name - 1] = 0;
    if (buffer)
        CopyText(buffer, sizeof name, found ? name : "");
    return found;
}

int Plugins::GetPluginKind(int id)
{
    PluginRecord* rec = FindId(id);
    if (!rec)
        return -1;
    // The plug-in answers in the second word. That word starts at -1, so a plug-in that ignores
    // the message or crashes before writing gives the same result as an unknown id.
    INT32 block[6] = {0, -1, 0, 0, 0, 0};
    SendPluginMessage(rec, MakePluginMsg(PM_GETPLUGINKIND, (UINT_PTR)block, sizeof block), (void*)kEmpty);
    return block[1];
}

int Plugins::GetIconFile(int id, char* buffer)
{
    PluginRecord* rec = FindId(id);
    if (!rec)
        return 0;
    char path[260];
    ZeroMemory(path, sizeof path);
    CopyText(path, sizeof path, rec->file);
    // The plug-in appends to its own folder. For "C:\App\plug\a.dll" the text is cut to
    // "C:\App\plug", so it gets a pointer to offset 11 and 249 bytes of room. The backslash is cut
    // off too, so what it writes has to begin with one.
    char* slash = strrchr(path, '\\');
    if (slash)
        *slash = 0;
    size_t n = strlen(path);
    SendPluginMessage(rec, MakePluginMsg(PM_GETICONFILE, (UINT_PTR)(path + n), (UINT32)(sizeof path - n)),
                      (void*)kEmpty);
    path[sizeof path - 1] = 0;
    if (buffer)
        CopyText(buffer, sizeof path, path);
    // 1 says only that the id is known; when the plug-in writes nothing, the result is the bare
    // folder.
    return 1;
}

// Asks the plug-in each time and stores the handle in the record for GetPluginWnd. A failed
// PGetWin stores null, while an empty answer to the message leaves the stored handle alone.
HWND Plugins::GetWin(int id)
{
    PluginRecord* rec = FindId(id);
    if (!rec)
        return 0;
    PFN_PGetWin getWin = (PFN_PGetWin)Entry(rec, "PGetWin");
    if (getWin) {
        HWND h = 0;
        if (!plugguard::Call(rec->file, "PGetWin", -1, [&] { h = getWin(); }))
            h = 0;
        rec->window = h;
        return h;
    }
    int answer = SendPluginMessage(rec, MakePluginMsg(PM_GETWIN), (void*)kEmpty);
    if (answer == 0 || answer == -1)
        return 0;
    // The answer is a 32-bit int. Widening it with its sign gives the right handle on 64-bit
    // Windows, where window handles have only 32 significant bits.
    rec->window = (HWND)(INT_PTR)answer;
    return rec->window;
}

HWND Plugins::GetWinByFile(const char* path)
{
    for (unsigned long i = 0; path && i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        if (lstrcmpiA(rec->file, path) == 0)
            return GetWin(rec->id);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Messages

int Plugins::SendPluginMessage(PluginRecord* rec, PluginMsg msg, void* trailing)
{
    // Results to tell apart: -1 when there is no message procedure to call, also for a null
    // record; 0 when the message was not handled or the call failed inside the fence; otherwise
    // the plug-in's own answer.
    PFN_PluginProc proc = (PFN_PluginProc)Entry(rec, PLUGIN_PROC_NAME);
    if (!proc)
        return -1;
    // The message came by value, so each plug-in sees its own id and the caller's copy stays
    // unchanged.
    msg.idPlug = rec->id;
    int answer = 0;
    if (!plugguard::Call(rec->file, PLUGIN_PROC_NAME, (long)msg.msg, [&] { answer = proc(msg, trailing); }))
        return 0;
    return answer;
}

int Plugins::SendPluginMessageId(int id, PluginMsg msg, void* trailing)
{
    PluginRecord* rec = FindId(id);
    return rec ? SendPluginMessage(rec, msg, trailing) : -1;
}

// Offers the message in list order and stops at the first non-zero answer, negative ones included.
// Plug-ins after that one do not see it.
int Plugins::Deliver(PluginMsg msg, void* trailing)
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        if (!Entry(rec, PLUGIN_PROC_NAME))
            continue;
        int answer = SendPluginMessage(rec, msg, trailing);
        if (answer)
            return answer;
    }
    return 0;
}

int Plugins::BroadcastPluginMessage(PluginMsg msg, void* trailing)
{
    // Stored before the delivery, so a plug-in that asks for the group while handling the message
    // gets the new one. Flags of 0x0102 give group 2. Posted messages go straight to Deliver and
    // do not pass through here.
    if (msg.msg == PM_SETGROUPUSER)
        InterlockedExchange(&g_CurrentUserGroup, (LONG)(msg.flags & 0xFF));
    return Deliver(msg, trailing);
}

int Plugins::GetCurrentUserGroup()
{
    // An atomic read: the exchange writes 0 only where 0 already stands.
    return (int)InterlockedCompareExchange(&g_CurrentUserGroup, 0, 0);
}

// Queues the message with a private copy of its payload, so the caller may reuse its memory at
// once. Word 1 is replaced by the copy's address even when len is 0; a plain number put there does
// not reach the plug-ins.
int Plugins::AddPostPluginMessage(PluginMsg msg, void* trailing)
{
    (void)trailing;  // the trailing pointer is not kept
    unsigned long len = msg.len;
    // At least one byte, so the queued word 1 is a real pointer to a zero byte for an empty
    // payload too.
    unsigned long room = len > 1 ? len : 1;
    unsigned char* copy;
    NEW_MAS(copy, unsigned char, room);
    if (!copy)
        return 0;
    ZeroMemory(copy, room);
    if (len && msg.data) {
        struct Ctx {
            unsigned char* to;
            const void* from;
            unsigned long n;
        } ctx = {copy, (const void*)msg.data, len};
        DWORD code = 0;
        // The address comes from the poster and may be bad, so the copy runs in a fence of its
        // own. RunFenced takes a plain function pointer, hence the lambda without captures and the
        // Ctx block.
        plugguard::Outcome how = plugguard::RunFenced(
            [](void* p) {
                Ctx* c = static_cast<Ctx*>(p);
                memcpy(c->to, c->from, c->n);
            },
            &ctx, &code);
        if (how != plugguard::Completed) {
            // Never queue a message whose payload could not be copied whole.
            char line[160];
            _snprintf(line, sizeof line, "posted message %u: word 1 does not hold %lu readable bytes; not queued",
                      msg.msg, len);
            line[sizeof line - 1] = 0;
            WriteDatedLog(line, 0);
            DEL_MAS(copy);
            return 0;
        }
    }
    msg.data = (UINT_PTR)copy;
    m_PostLock.lock("Plugins::AddPostPluginMessage");
    // A burst of posts grows the queue by what it holds, not by a few records at a time.
    if (m_Post.GetCount() >= m_Post.GetCapacity())
        m_Post.m_Grow = m_Post.GetCapacity() > 5 ? m_Post.GetCapacity() : 5;
    // From here the queue owns the payload: the pump frees it after delivery, or the destructor
    // does. If the record could not be stored, the copy is still ours and is released below.
    void* stored = m_Post.AddStruct(&msg);
    m_PostLock.unLock();
    if (!stored) {
        DEL_MAS(copy);
        return 0;
    }
    return 1;
}

int Plugins::PostPluginMessage(PluginMsg msg, void* trailing)
{
    HWND main = m_Main;
    if (!main || !IsWindow(main))
        return 0;
    // The record goes in before the armed flag is looked at. The pump clears that flag under the
    // same lock when it finds the queue empty, so a record is either seen by the running pump or
    // finds the flag clear and arms the timer. In the reverse order it could be left without a
    // timer.
    if (!AddPostPluginMessage(msg, trailing))
        return 0;
    m_PostLock.lock("Plugins::PostPluginMessage");
    // Only the first post of a burst arms the timer; the others rely on the pump that is already
    // due.
    bool arm = !m_PostArmed;
    m_PostArmed = true;
    m_PostLock.unLock();
    if (!arm)
        return 1;
    // Only the window's own thread arms its timers.
    if (OnWindowThread(main))
        SetTimer(main, PLUGINS_POST_TIMER, 1, 0);
    else
        PostMessageA(main, WM_PLUGINS_ARMPOST, 0, 0);
    return 1;
}

// Delivers everything queued. Returns 0 when the queue was emptied and the timer can stop, and 1
// from a nested pump, which leaves the timer to the outer one.
int Plugins::MakePostPluginsMessage()
{
    m_PostLock.lock("Plugins::MakePostPluginsMessage");
    // A plug-in may run a message loop while it handles a message, and the timer then enters here
    // again. With A, B and C queued, the outer pump delivers A, the nested one delivers B and C
    // and returns 1, and the outer one then finds nothing left and frees the queue.
    ++m_PostDepth;
    PluginMsg* next = (PluginMsg*)m_Post.GetStruct(m_PostRead);
    if (next)
        ++m_PostRead;
    while (next) {
        // The queue may grow and move while the record is delivered.
        PluginMsg msg = *next;
        // The lock is not held during the delivery, so plug-ins and other threads can post
        // meanwhile; such records are delivered in this same loop. The read index has already
        // moved on, so a nested pump does not take this record twice.
        m_PostLock.unLock();
        Deliver(msg, (void*)kEmpty);
        // The payload lives only for the delivery: a plug-in that needs it later has to copy it.
        FreePayload(msg);
        m_PostLock.lock("Plugins::MakePostPluginsMessage");
        next = (PluginMsg*)m_Post.GetStruct(m_PostRead);
        if (next)
            ++m_PostRead;
    }
    --m_PostDepth;
    // Only the outermost pump frees the queue, since an outer one still relies on the read index.
    // The payloads are already released one by one at this point.
    if (m_PostDepth == 0) {
        m_Post.Free();
        m_PostRead = 0;
        // From here a post arms the timer again (the caller stops it after this answer).
        m_PostArmed = false;
        m_PostLock.unLock();
        return 0;
    }
    // A pump inside another one: the outer one finds nothing left and empties the queue.
    m_PostRead = m_Post.GetCount();
    m_PostLock.unLock();
    return 1;
}

// For the main window's procedure: true means the message was one of these and *result is its
// return value; false leaves it to the window, other timers included.
bool Plugins::HandleMainMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result)
{
    LRESULT dummy;
    if (!result)
        result = &dummy;
    switch (msg) {
    case WM_TIMER:
        if (wp != PLUGINS_POST_TIMER)
            return false;
        // A post from another thread may come after the pump cleared the flag and before the timer
        // is stopped. It arrives as WM_PLUGINS_ARMPOST, which is handled after this message, so
        // the timer starts again.
        if (MakePostPluginsMessage() == 0)
            KillTimer(hwnd, PLUGINS_POST_TIMER);
        *result = 0;
        return true;
    case WM_PLUGINS_ARMPOST:
        // With the same id a second SetTimer only restarts the running timer, so an extra request
        // does no harm.
        SetTimer(hwnd, PLUGINS_POST_TIMER, 1, 0);
        *result = 1;
        return true;
    case WM_PLUGINS_SETTITLE: {
        // The text was allocated by SetTitle on another thread and belongs to this handler once
        // the message is posted.
        char* text = (char*)lp;
        if (text) {
            SetWindowTextA(hwnd, text);
            DEL_MAS(text);
        }
        *result = 1;
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Entry points on behalf of the frame

void Plugins::PreDrawMap(int kind, HDC hdc, int width, int height, float x1, float y1, float x2, float y2)
{
    // Every plug-in with the export draws, in list order. A failing one is logged and the next
    // still gets its turn; the other loops over the list work in the same way.
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PPreDrawMap fn = (PFN_PPreDrawMap)Entry(rec, "PPreDrawMap");
        if (fn)
            plugguard::Call(rec->file, "PPreDrawMap", -1, [&] { fn(kind, hdc, width, height, x1, y1, x2, y2); });
    }
}

int Plugins::PreDrawMapPlay(int kind, HDC hdc, int width, int height, float x1, float y1, float x2, float y2)
{
    int sum = 0;
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PPreDrawMapPlay fn = (PFN_PPreDrawMapPlay)Entry(rec, "PPreDrawMapPlay");
        int drew = 0;
        // A failed call adds nothing, even if the plug-in had drawn something before it failed.
        if (fn && plugguard::Call(rec->file, "PPreDrawMapPlay", -1,
                                  [&] { drew = fn(kind, hdc, width, height, x1, y1, x2, y2); }))
            sum += drew;
    }
    return sum;
}

void Plugins::SetChangeBase(const char* address, int port, const char* password, const char* user)
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PSetChangeBase fn = (PFN_PSetChangeBase)Entry(rec, "PSetChangeBase");
        if (fn)
            plugguard::Call(rec->file, "PSetChangeBase", -1, [&] { fn(address, port, password, user); });
    }
}

// Goes to every plug-in with the export, and none can stop it for the others. Answers are not
// collected, so the result is 0 in all cases; the same holds for GetInfoPoint, SetMakeStat and
// SetDelMar.
int Plugins::SetAdvMarshrut(void* route)
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PSetAdvMarshrut fn = (PFN_PSetAdvMarshrut)Entry(rec, "PSetAdvMarshrut");
        if (fn)
            plugguard::Call(rec->file, "PSetAdvMarshrut", -1, [&] { fn(route); });
    }
    return 0;
}

int Plugins::GetInfoPoint(void* info)
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PGetInfoPoint fn = (PFN_PGetInfoPoint)Entry(rec, "PGetInfoPoint");
        if (fn)
            plugguard::Call(rec->file, "PGetInfoPoint", -1, [&] { fn(info); });
    }
    return 0;
}

int Plugins::SetMakeStat(void** routes, int count)
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PSetMakeStat fn = (PFN_PSetMakeStat)Entry(rec, "PSetMakeStat");
        if (fn)
            plugguard::Call(rec->file, "PSetMakeStat", -1, [&] { fn(routes, count); });
    }
    return 0;
}

int Plugins::SetDelMar(void* route)
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PSetDelMar fn = (PFN_PSetDelMar)Entry(rec, "PSetDelMar");
        if (fn)
            plugguard::Call(rec->file, "PSetDelMar", -1, [&] { fn(route); });
    }
    return 0;
}

// For questions that one plug-in answers: the first record in list order with the export wins,
// also when its call then fails. Without one, both the result and *fn are null.
PluginRecord* Plugins::FirstWith(const char* name, FARPROC* fn)
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        FARPROC f = Entry(rec, name);
        if (f) {
            *fn = f;
            return rec;
        }
    }
    *fn = 0;
    return 0;
}

int Plugins::GetCountOndrelDev()
{
    FARPROC f;
    PluginRecord* rec = FirstWith("PGetCountOndrelDev", &f);
    int n = 0;
    // The function pointer is valid only when a record came back, so the record is tested first. A
    // failed call gives 0, the same as having no such plug-in.
    if (rec && !plugguard::Call(rec->file, "PGetCountOndrelDev", -1, [&] { n = ((PFN_PGetCountOndrelDev)f)(); }))
        n = 0;
    return n;
}

int Plugins::GetAllOndrelDev(char* records, int capacity)
{
    FARPROC f;
    PluginRecord* rec = FirstWith("PGetAllOndrelDev", &f);
    int n = 0;
    if (rec && !plugguard::Call(rec->file, "PGetAllOndrelDev", -1,
                                [&] { n = ((PFN_PGetAllOndrelDev)f)(records, capacity); }))
        n = 0;
    return n;
}

OndrelDev* Plugins::GetOndrelDevice(const char* name, int number)
{
    FARPROC f;
    PluginRecord* rec = FirstWith("PGetOndrelDevice", &f);
    OndrelDev* dev = 0;
    if (rec && !plugguard::Call(rec->file, "PGetOndrelDevice", -1,
                                [&] { dev = ((PFN_PGetOndrelDevice)f)(name, number); }))
        dev = 0;
    return dev;
}

int Plugins::GetReadDopInfoOndrelDev(OndrelDev* dev)
{
    FARPROC f;
    PluginRecord* rec = FirstWith("PGetReadDopInfoOndrelDev", &f);
    int r = 0;
    if (rec && !plugguard::Call(rec->file, "PGetReadDopInfoOndrelDev", -1,
                                [&] { r = ((PFN_PGetReadDopInfoOndrelDev)f)(dev); }))
        r = 0;
    return r;
}

int Plugins::SetWriteDopInfoOndrelDev(OndrelDev* dev)
{
    FARPROC f;
    PluginRecord* rec = FirstWith("PSetWriteDopInfoOndrelDev", &f);
    int r = 0;
    if (rec && !plugguard::Call(rec->file, "PSetWriteDopInfoOndrelDev", -1,
                                [&] { r = ((PFN_PSetWriteDopInfoOndrelDev)f)(dev); }))
        r = 0;
    return r;
}

int Plugins::StartReadPointsTimes(int device, SYSTEMTIME start, SYSTEMTIME end)
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PStartReadPointsTimes fn = (PFN_PStartReadPointsTimes)Entry(rec, "PStartReadPointsTimes");
        int r = 0;
        // The first plug-in with a non-zero answer takes the job; 0 or a failed call passes it on
        // to the next.
        if (fn && plugguard::Call(rec->file, "PStartReadPointsTimes", -1, [&] { r = fn(device, start, end); }) && r)
            return r;
    }
    return 0;
}

// The record is a raw block that begins with the name text; its other fields are copied out of
// fixed offsets, which need not be aligned. Returns how many plug-ins export the function, failed
// calls included.
int Plugins::SetRepearFuel(BYTE* record)
{
    if (!record)
        return 0;
    SYSTEMTIME first, last;
    memcpy(&first, record + REPEARFUEL_FIRST, sizeof first);
    memcpy(&last, record + REPEARFUEL_LAST, sizeof last);
    UINT32 number;
    memcpy(&number, record + REPEARFUEL_NUMBER, sizeof number);
    int called = 0;
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PSetRepearFuel fn = (PFN_PSetRepearFuel)Entry(rec, "PSetRepearFuel");
        if (!fn)
            continue;
        ++called;
        plugguard::Call(rec->file, "PSetRepearFuel", -1, [&] {
            fn((const char*)record, (int)number, record[REPEARFUEL_SERIES], first, last, record[REPEARFUEL_MARK]);
        });
    }
    return called;
}

// Asks the first plug-in with the export for the mark and writes it into the caller's record.
// Without such a plug-in, or when its call fails, the record's mark stays and is returned.
BYTE Plugins::GetRepearFuel(BYTE* record)
{
    if (!record)
        return 0;
    FARPROC f;
    PluginRecord* rec = FirstWith("PGetRepearFuel", &f);
    if (!rec)
        return record[REPEARFUEL_MARK];
    SYSTEMTIME first, last;
    memcpy(&first, record + REPEARFUEL_FIRST, sizeof first);
    memcpy(&last, record + REPEARFUEL_LAST, sizeof last);
    UINT32 number;
    memcpy(&number, record + REPEARFUEL_NUMBER, sizeof number);
    BYTE mark = record[REPEARFUEL_MARK];
    if (plugguard::Call(rec->file, "PGetRepearFuel", -1, [&] {
            mark = ((PFN_PGetRepearFuel)f)((const char*)record, (int)number, record[REPEARFUEL_SERIES], first, last);
        }))
        record[REPEARFUEL_MARK] = mark;
    return record[REPEARFUEL_MARK];
}

// 1 means that a plug-in was there to ask, not that the object was found; a failed call also gives
// 1. WriteCardObject answers in the same sense.
int Plugins::GetCardObject(const char* name, int number)
{
    FARPROC f;
    PluginRecord* rec = FirstWith("PGetCardObject", &f);
    if (!rec)
        return 0;
    plugguard::Call(rec->file, "PGetCardObject", -1, [&] { ((PFN_PGetCardObject)f)(name, number); });
    return 1;
}

int Plugins::WriteCardObject(void* record, int length)
{
    FARPROC f;
    PluginRecord* rec = FirstWith("PWriteCardObject", &f);
    if (!rec)
        return 0;
    plugguard::Call(rec->file, "PWriteCardObject", -1, [&] { ((PFN_PWriteCardObject)f)(record, length); });
    return 1;
}

int Plugins::SetCardObject(const char* name, int number, void* body, unsigned length)
{
    int called = 0;
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PSetCardObject fn = (PFN_PSetCardObject)Entry(rec, "PSetCardObject");
        if (!fn)
            continue;
        // Counted before the call, so the result is the number of plug-ins with the export,
        // whether or not their calls succeeded.
        ++called;
        plugguard::Call(rec->file, "PSetCardObject", -1, [&] { fn(name, number, body, length); });
    }
    return called;
}

void Plugins::SetGrinwich(const TIME_ZONE_INFORMATION* tz)
{
    if (!tz)
        return;
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PSetGrinwich fn = (PFN_PSetGrinwich)Entry(rec, "PSetGrinwich");
        if (fn) {
            // A fresh copy for each plug-in: the message hands out a writable address, and a
            // change made through it must not reach the caller or the next plug-in.
            TIME_ZONE_INFORMATION copy = *tz;
            plugguard::Call(rec->file, "PSetGrinwich", -1, [&] { fn(copy); });
        } else {
            TIME_ZONE_INFORMATION copy = *tz;
            SendPluginMessage(rec, MakePluginMsg(PM_SETGRINWICH, (UINT_PTR)&copy, sizeof copy), (void*)kEmpty);
        }
    }
}

int Plugins::SetBase(char* records, int count)
{
    int exported = 0;
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PSetBase fn = (PFN_PSetBase)Entry(rec, "PSetBase");
        if (fn) {
            ++exported;
            plugguard::Call(rec->file, "PSetBase", -1, [&] { fn(records, count); });
        } else {
            // Here the length word carries the number of records, not bytes. That works for a
            // direct send, but AddPostPluginMessage would copy only that many bytes. These
            // plug-ins are not part of the returned count.
            SendPluginMessage(rec, MakePluginMsg(PM_SETBASE, (UINT_PTR)records, (UINT32)count), (void*)kEmpty);
        }
    }
    return exported;
}

// The export and the message are both used, so a plug-in that has the export and handles
// PM_SETADDINOPT hears of the tree twice. The broadcast part ends at the first non-zero answer,
// the loop does not.
int Plugins::SetAddInOpt(void* tree)
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PSetAddInOpt fn = (PFN_PSetAddInOpt)Entry(rec, "PSetAddInOpt");
        if (fn)
            plugguard::Call(rec->file, "PSetAddInOpt", -1, [&] { fn(tree); });
    }
    BroadcastPluginMessage(MakePluginMsg(PM_SETADDINOPT, (UINT_PTR)tree), (void*)kEmpty);
    return 0;
}

int Plugins::SetClickMap(int kind, int mouseMsg, int mouseFlags, float lat, float lon, PluginMouseRecord* rec)
{
    // The message goes first and a non-zero answer ends the click there. The exports are tried
    // only when no plug-in took it, or when there is no record to send.
    if (rec) {
        rec->lat = lat;
        rec->lon = lon;
        int answer = BroadcastPluginMessage(MakePluginMsg(PM_SETCLICKMAP, (UINT_PTR)rec, sizeof *rec), 0);
        if (answer)
            return answer;
    }
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* p = GetRecord(i);
        PFN_PSetClickMap fn = (PFN_PSetClickMap)Entry(p, "PSetClickMap");
        int r = 0;
        if (fn && plugguard::Call(p->file, "PSetClickMap", -1, [&] { r = fn(kind, mouseMsg, mouseFlags, lat, lon); }) && r)
            return r;
    }
    return 0;
}

UINT_PTR Plugins::SendProcAddress()
{
    // An address set in m_SendProc has priority; otherwise it is the function the program itself
    // exports under this name, or 0 if it exports none.
    if (m_SendProc)
        return (UINT_PTR)m_SendProc;
    return (UINT_PTR)GetProcAddress(GetModuleHandleA(0), "XSendPluginsMessage");
}

// ---------------------------------------------------------------------------------------------
// Server hand-over

int Plugins::SetParamServerNet(const char* address, int port, const char* password, const char* user)
{
    Login login;
    ZeroMemory(&login, sizeof login);
    // The stored address may carry a comment after a blank; only the host part is handed over.
    CopyText(login.address, sizeof login.address, address);
    // A stored "host1 main office" becomes "host1", both for the plug-ins and for the window
    // title.
    char* blank = strchr(login.address, ' ');
    if (blank)
        *blank = 0;
    login.port = port;
    CopyText(login.password, sizeof login.password, password);
    CopyText(login.user, sizeof login.user, user);

    m_HandOverLock.lock("Plugins::SetParamServerNet");
    // Returns 2 for a login that waits behind the running pass, 1 when a thread was started for it
    // and 0 when no thread could be started. Testing and setting the flag under one lock keeps two
    // callers from both starting a thread.
    if (m_HandOverRunning) {
        // Handed over as soon as the running pass ends; a later change replaces this one.
        m_HandOverNext = login;
        m_HandOverPending = true;
        m_HandOverLock.unLock();
        SetTitle(login);
        SecureZeroMemory(login.password, sizeof login.password);
        return 2;
    }
    m_HandOverData = login;
    m_HandOverRunning = true;
    m_HandOverLock.unLock();
    SecureZeroMemory(login.password, sizeof login.password);
    // Read without the lock, and therefore before Run: the running flag keeps other callers from
    // replacing the data, and the thread that could replace it does not exist yet.
    SetTitle(m_HandOverData);

    if (!m_HandOverThread.Run(&m_HandOverBody, 0, "Plugins::HandOver")) {
        // The previous thread has cleared its flag but not quite ended yet.
        m_HandOverThread.End(5000);
        m_HandOverThread.Run(&m_HandOverBody, 0, "Plugins::HandOver");
    }
    // Without a thread nobody would clear the running flag, and each later login would only be
    // queued. So it is reset here and the stored login wiped.
    if (!m_HandOverThread.m_hThread) {
        m_HandOverLock.lock("Plugins::SetParamServerNet");
        m_HandOverRunning = false;
        m_HandOverPending = false;
        SecureZeroMemory(&m_HandOverData, sizeof m_HandOverData);
        m_HandOverLock.unLock();
        return 0;
    }
    return 1;
}

void Plugins::SetTitle(const Login& login)
{
    HWND main = m_Main;
    if (!main)
        return;
    char title[128];
    _snprintf(title, sizeof title, "%s [%s]", login.address, login.user);
    title[sizeof title - 1] = 0;
    // Another thread posts a heap copy instead of setting the text itself, because that would make
    // it wait for the window's thread to answer.
    if (OnWindowThread(main)) {
        SetWindowTextA(main, title);
        return;
    }
    char* copy;
    NEW_MAS(copy, char, sizeof title);
    if (!copy)
        return;
    memcpy(copy, title, sizeof title);
    // A posted copy is freed in HandleMainMessage; if the post fails, it is still ours.
    if (!PostMessageA(main, WM_PLUGINS_SETTITLE, 0, (LPARAM)copy))
        DEL_MAS(copy);
}

unsigned long Plugins::HandOver::Thread(long)
{
    owner->HandOverRun();
    return 0;
}

// Body of the hand-over thread: passes the login on, then repeats as long as a newer one was
// queued meanwhile. Several changes during one pass lead to a single further pass with the last of
// them.
void Plugins::HandOverRun()
{
    for (;;) {
        Login login;
        m_HandOverLock.lock("Plugins::HandOverRun");
        login = m_HandOverData;
        m_HandOverLock.unLock();
        // Works on a local copy without the lock, so SetParamServerNet can queue a new login while
        // slow plug-ins are being called.
        HandOverPass(login);
        SecureZeroMemory(login.password, sizeof login.password);
        m_HandOverLock.lock("Plugins::HandOverRun");
        // The pending test and the clearing of the running flag share one lock. A login that
        // arrives now is either seen here or finds the flag clear and starts a new thread.
        if (m_HandOverPending) {
            m_HandOverData = m_HandOverNext;
            m_HandOverPending = false;
            SecureZeroMemory(&m_HandOverNext, sizeof m_HandOverNext);
            m_HandOverLock.unLock();
            continue;
        }
        SecureZeroMemory(m_HandOverData.password, sizeof m_HandOverData.password);
        m_HandOverRunning = false;
        m_HandOverLock.unLock();
        return;
    }
}

// Runs on the hand-over thread and walks the list without a lock, so records must not be added or
// removed meanwhile; Free waits for this reason. Plug-ins have to expect this call while the
// window's thread is also calling them.
void Plugins::HandOverPass(const Login& login)
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        PluginRecord* rec = GetRecord(i);
        PFN_PSetParamServerNet fn = (PFN_PSetParamServerNet)Entry(rec, "PSetParamServerNet");
        if (fn) {
            plugguard::Call(rec->file, "PSetParamServerNet", -1,
                            [&] { fn(login.address, login.port, login.password, login.user); });
            continue;
        }
        PluginServerParam block;
        ZeroMemory(&block, sizeof block);
        block.port = login.port;
        CopyText(block.adr, sizeof block.adr, login.address);
        CopyText(block.user, sizeof block.user, login.user);
        CopyText(block.pass, sizeof block.pass, login.password);
        SendPluginMessage(rec, MakePluginMsg(PM_SETPARAMSERVERNET, (UINT_PTR)&block, 0), (void*)kEmpty);
        // The block holds the password and is gone after the call, so a plug-in has to copy what
        // it needs while it handles the message.
        SecureZeroMemory(&block, sizeof block);
    }
}

bool Plugins::IsHandOverRunning()
{
    m_HandOverLock.lock("Plugins::IsHandOverRunning");
    bool running = m_HandOverRunning;
    m_HandOverLock.unLock();
    return running;
}

bool Plugins::WaitHandOver(DWORD timeoutMs)
{
    if (!IsHandOverRunning())
        return true;
    HANDLE thread = m_HandOverThread.m_hThread;
    if (thread)
        WaitForSingleObject(thread, timeoutMs);
    // The flag decides, not the wait: it is cleared after the last plug-in call, when the thread
    // itself may still be ending. False means the time ran out with a pass still under way.
    return !IsHandOverRunning();
}
