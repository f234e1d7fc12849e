// The main program's table of loaded plug-in libraries and the broker that carries PluginMsg
// records to them: loading with ids and instances, named entry points on behalf of the main
// frame, synchronous broadcast, the queue of posted messages, the hand-over of the server login
// on a worker thread, and unloading at exit in load order.
//
// Threads: everything runs on the main window's thread except AddPostPluginMessage and
// PostPluginMessage (any thread) and the hand-over thread, which reads the table (fixed after
// loading) and calls PSetParamServerNet / message 40. The main window must pass its messages to
// HandleMainMessage so that the post timer is armed and served on its own thread.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "KThread.h"
#include "plugin.h"

// The main window's timer that delivers posted messages.
#define PLUGINS_POST_TIMER 231
// Private messages of the main window, handled by Plugins::HandleMainMessage.
#define WM_PLUGINS_ARMPOST (WM_APP + 0x231)   // a thread posted a message: arm the post timer
#define WM_PLUGINS_SETTITLE (WM_APP + 0x232)  // lParam = title text (heap copy, freed by the handler)

// One registered plug-in instance.
struct PluginRecord {
    HMODULE module;   // the loaded library (one reference held per record)
    INT32 id;         // the instance's plug-in id
    char file[260];   // full path; " 1", " 2" ... appended for the later instances
    HWND window;      // the plug-in's main window once known
};

class Plugins final : public KMultiStruct {
public:
    Plugins();
    ~Plugins();
    Plugins(const Plugins&) = delete;
    Plugins& operator=(const Plugins&) = delete;

    // Loads every library of the folder (with or without the trailing backslash), registers
    // their instances and hands them the main window. Returns the number of records.
    int Load(HWND main, const char* folder);
    // At exit: PSetPreExit then the library is freed, record by record in load order.
    void Free() override;

    HWND GetMainWnd() const { return m_Main; }
    PluginRecord* GetRecord(unsigned long index) { return (PluginRecord*)GetStruct(index); }
    PluginRecord* FindId(int id);
    PluginRecord* FindModule(HMODULE module);  // first record of a library
    int GetPluginId(unsigned long index);
    HWND GetPluginWnd(int id);
    void SetPluginWndByFile(const char* path, HWND window);
    void GetPluginFileByWnd(char* out, HWND window);  // out: 260 bytes
    int GetNameWin(int id, char* buffer);             // buffer: 256 bytes
    int GetPluginKind(int id);
    int GetIconFile(int id, char* buffer);            // buffer: 260 bytes
    HWND GetWin(int id);
    HWND GetWinByFile(const char* path);

    // Messages.
    int SendPluginMessage(PluginRecord* rec, PluginMsg msg, void* trailing);
    int SendPluginMessageId(int id, PluginMsg msg, void* trailing);
    int BroadcastPluginMessage(PluginMsg msg, void* trailing);
    int AddPostPluginMessage(PluginMsg msg, void* trailing);
    // What XPostPluginsMessage does: queue, then have the main window arm its post timer
    // (directly on its own thread, through WM_PLUGINS_ARMPOST from any other). 0 without a main window.
    int PostPluginMessage(PluginMsg msg, void* trailing);
    // The pump: 1 while an outer pump still runs, 0 when it emptied the queue.
    int MakePostPluginsMessage();
    // For the main window's procedure: the post timer and the private messages above.
    // True when the message was the table's; *result then holds the answer.
    bool HandleMainMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);

    // Entry points called on behalf of the frame.
    void PreDrawMap(int kind, HDC hdc, int width, int height, float x1, float y1, float x2, float y2);
    int PreDrawMapPlay(int kind, HDC hdc, int width, int height, float x1, float y1, float x2, float y2);
    void SetChangeBase(const char* address, int port, const char* password, const char* user);
    int SetAdvMarshrut(void* route);
    int GetInfoPoint(void* info);
    int SetMakeStat(void** routes, int count);
    int SetDelMar(void* route);
    int GetCountOndrelDev();
    int GetAllOndrelDev(char* records, int capacity);
    OndrelDev* GetOndrelDevice(const char* name, int number);
    int GetReadDopInfoOndrelDev(OndrelDev* rec);
    int SetWriteDopInfoOndrelDev(OndrelDev* rec);
    int StartReadPointsTimes(int device, SYSTEMTIME start, SYSTEMTIME end);
    int SetRepearFuel(BYTE* record);   // how many were called
    BYTE GetRepearFuel(BYTE* record);  // stored at REPEARFUEL_MARK and returned
    int GetCardObject(const char* name, int number);
    int WriteCardObject(void* record, int length);
    int SetCardObject(const char* name, int number, void* body, unsigned length);
    void SetGrinwich(const TIME_ZONE_INFORMATION* tz);
    int SetBase(char* records, int count);  // how many exported PSetBase
    int SetAddInOpt(void* tree);
    int SetClickMap(int kind, int mouseMsg, int mouseFlags, float lat, float lon, PluginMouseRecord* rec);

    // Server hand-over on a worker thread. Returns 1 when a hand-over started, 2 when one still
    // runs and this login is kept for right after it, 0 when no thread could be started.
    int SetParamServerNet(const char* address, int port, const char* password, const char* user);
    // Waits until no hand-over runs; false when it still runs after timeoutMs.
    bool WaitHandOver(DWORD timeoutMs);
    bool IsHandOverRunning();

    // The current user group stored by the broadcast of PM_SETGROUPUSER.
    static int GetCurrentUserGroup();
    // The address handed out with PM_SETSENDPROC (default: XSendPluginsMessage of the main module).
    void SetSendProc(PFN_XSendPluginsMessage proc) { m_SendProc = proc; }

private:
    struct HandOver : KSThread {
        Plugins* owner;
        unsigned long Thread(long) override;
    };
    struct Login {
        char address[80];
        int port;
        char password[20];
        char user[20];
    };

    FARPROC Entry(const PluginRecord* rec, const char* name);
    PluginRecord* FirstWith(const char* name, FARPROC* fn);
    void RegisterLibrary(HMODULE module, const char* path);
    int Deliver(PluginMsg msg, void* trailing);
    void RemoveRecordAt(unsigned long index);
    void RemoveLibrary(HMODULE module);
    void HandOverPass(const Login& login);
    void HandOverRun();
    void SetTitle(const Login& login);
    UINT_PTR SendProcAddress();

    HWND m_Main;
    PFN_XSendPluginsMessage m_SendProc;
    KMultiStruct m_Post;          // posted PluginMsg copies, word 1 = the queue's own payload copy
    SectionCritical m_PostLock;
    int m_PostDepth;
    unsigned long m_PostRead;
    // The delivery timer is armed (or its arming is on its way): a burst of posts wakes the
    // window once, not once per message.
    bool m_PostArmed;
    // Hand-over of the login.
    KThread m_HandOverThread;
    HandOver m_HandOverBody;
    SectionCritical m_HandOverLock;
    bool m_HandOverRunning;
    bool m_HandOverPending;
    Login m_HandOverData;
    Login m_HandOverNext;
};
