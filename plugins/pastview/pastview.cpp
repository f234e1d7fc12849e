// The history plug-in "История маршрутов": the data server link of the plug-ins without a
// connection of their own, the keeper of the device records, and the window in which the
// operator opens a device's years, months and days and downloads a day as a track. Its life
// (start at the host's first call, stop at unload), its exports and the plug-in messages it
// answers; the client and the device table are in core/, the window, the tree and the options
// page in ui/.
//
// Threads: exports and PluginProc run on the caller's thread, as a rule the host's window thread
// (PSetParamServerNet on the host's hand-over thread, which only keeps the parameters); the
// messages the client relays run on its reader thread.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "DevInfo.h"
#include "DlgOptiHistory.h"
#include "Helpers.h"
#include "HistoryMainWnd.h"
#include "HostCalls.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "PvHelpers.h"
#include "ReserveMemory.h"
#include "TCPastview.h"
#include "ZorbHelpers.h"
#include "ktooltip.h"
#include "plugin.h"

namespace {

// Declared ahead because g_module, just below, is constructed from both functions.
void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "pastview";

// The set of host functions this plug-in binds. BindCallbacks hands the bound table on to the
// client, so a host call used here or by the client has to be in this mask.
#define HOSTCALLS_PASTVIEW                                                                                     \
    (HOSTCALL_SEND | HOSTCALL_POST | HOSTCALL_ADDMARSHRUT | HOSTCALL_INITBASE | HOSTCALL_SETCARD |              \
     HOSTCALL_REDRAW | HOSTCALL_CENTER | HOSTCALL_SCREENINGEO | HOSTCALL_GEOINSCREEN | HOSTCALL_DISTANCE)

// These stay null until Load has run, and a failed allocation leaves its pointer null as well, so
// the handlers and exports below test the pointers they use.
HWND g_main = 0;
TCPastview* g_client = 0;
HistoryMainWnd* g_wnd = 0;
DlgOptiHistory* g_page = 0;
LoadStr* g_strings = 0;
// These values stay in force when Load returns early; otherwise LoadOptions replaces them.
HistoryOptions g_options = {3, 0, 0, 0};
char g_ini[MAX_PATH];
volatile LONG g_oldLayout = 0;

// String id's text from "helpstr.txt" beside the module, else the built-in one.
const char* Str(unsigned id, const char* builtIn, char* buffer, int size)
{
    // An empty text counts as missing. The result points either into buffer or at builtIn, so it
    // may be used only while the caller's buffer lives.
    if (g_strings && g_strings->LoadStringA(id, buffer, size) && buffer[0])
        return buffer;
    return builtIn;
}

// The order matters: the string table comes first because string 106 names the ini file, and the
// ini path must be known before the options are read.
void Load()
{
    ModuleLogsInit(20000000, "history_mem.log", 600000, "history_gdi.log", 100000);
    char file[64];
    char text[64];
    g_strings = new (std::nothrow) LoadStr(g_module.Self(), "helpstr.txt");
    snprintf(file, sizeof file, "%s.ini", Str(106, "history", text, sizeof text));
    if (!ModuleFolderPath(g_module.Self(), file, g_ini, sizeof g_ini))
        g_ini[0] = 0;
    g_wnd = new (std::nothrow) HistoryMainWnd();
    g_client = new (std::nothrow) TCPastview();
    // After this return no options page exists, so PSetAddInOpt adds nothing, and the window has
    // not been given the client.
    if (!g_client || !g_client->IsNetStarted())
        return;
    g_page = new (std::nothrow) DlgOptiHistory();
    g_options = LoadOptions(g_ini);
    // Set before any connection is started, because the session sends this hour with "get_base" as
    // soon as it is logged in.
    g_client->SetStartHour(g_options.startHour);
    if (g_wnd) {
        g_wnd->SetClient(g_client);
        g_wnd->SetPosition(g_options.position);
        g_wnd->SetSortMode(g_options.sort);
        g_wnd->SetViewMode(g_options.view);
    }
}

// The client loses its window and its link first, so that nothing it receives is reported to a
// window on its way out. The strings go after the objects that may show them.
void Unload()
{
    if (g_client) {
        g_client->SetWindow(0);
        g_client->Close();
    }
    delete g_page;
    g_page = 0;
    delete g_client;
    g_client = 0;
    delete g_wnd;
    g_wnd = 0;
    delete g_strings;
    g_strings = 0;
    ModuleLogsFree();
}

// One body for the export at the end and for the refresh callback that the client is given.
int FromThreadDataSetBaseCall()
{
    return InitBase();
}

// Drops the result, since the client's callback type returns nothing.
void RefreshFromHost()
{
    FromThreadDataSetBaseCall();
}

// The client keeps its own copy of the bound table, so this must run again whenever the main
// window changes; binding without the SetHost step would leave the client with the former
// functions.
void BindCallbacks()
{
    BindHostCalls(0, g_main, HOSTCALLS_PASTVIEW);
    if (g_client)
        g_client->SetHost(BoundHostCalls());
}

// What the options say to the window and the client.
void ApplyOptions(const HistoryOptions& o)
{
    // A new start hour changes nothing already loaded; it goes out with the next "get_base".
    if (g_client)
        g_client->SetStartHour(o.startHour);
    if (g_wnd) {
        g_wnd->SetPosition(o.position);
        g_wnd->SetSortMode(o.sort);
        g_wnd->SetViewMode(o.view);
    }
}

// The table is a member of the client, so it and the record pointers taken from it end with the
// client. Null only when there is no client.
OndDevices* Table()
{
    return g_client ? g_client->GetDevices() : 0;
}

// --- device records

int ReadDopInfo(OndrelDev* caller)
{
    // Refreshes one device's information in two ways: first the other plug-ins are asked to fetch
    // it, and if none answers, the data server is. Either way the result ends up both in the table
    // and in the caller's record.
    if (!g_client || !caller)
        return 0;
    // The key is copied out because the fetch below writes over the caller's record, and the
    // lookups after it still need the name and number.
    char name[61];
    CopyText(name, sizeof name, caller->name);
    unsigned long number = caller->number;
    OndDevices* t = Table();
    if (!t->Find(name, number))
        return 0;
    // The record's address travels in the message and the receiver fills it in place, so the
    // caller's record must have room for ONDRELDEV_SIZE bytes.
    PluginMsg m = MakePluginMsg(PM_FETCHDEVDATA, (UINT_PTR)caller, ONDRELDEV_SIZE);
    int answer = SendPluginsMessage(m);
    // This way waits for the server's answer on the calling thread, up to the default 15 seconds.
    if (!answer)
        return g_client->GetDevInfo(caller);
    // The fetch pool filled the caller's record: its device information goes into the table,
    // and the caller gets the whole record back.
    t->Lock();
    // Looked up again under the lock, because the table may have changed while the message was
    // being answered; a device gone by then is simply not merged.
    OndrelDev* rec = t->Find(name, number);
    if (rec) {
        MergeDevInfo(rec, *caller);
        rec->workTime = caller->workTime;
        rec->set7556 = caller->set7556;
        memcpy(rec->set7560, caller->set7560, sizeof rec->set7560);
    }
    t->Unlock();
    // The caller's record is then written over from the table, so fields that the fetch left alone
    // also hold the table's values.
    t->CopyDevice(name, number, caller, ONDRELDEV_SIZE);
    return answer;
}

int MsgPluginKind(const PluginMsg& msg, void*)
{
    // The kind goes into bytes 4 to 7 of the data, hence the minimum length of 8; a shorter buffer
    // is left untouched.
    if (msg.data && msg.len >= 8) {
        INT32 kind = 2;
        memcpy((BYTE*)msg.data + 4, &kind, 4);
    }
    return 0;
}

constexpr char kIcon[] = "\\imgs\\historym.bmp";

// The same answer whatever the load order: the history plug-in's record is the whole answer
// when it knows the device, and the fields the online plug-in would fill are cleared when it
// does not; either way the delivery ends here.
int MsgGetOndrelDev(const PluginMsg& msg, void*)
{
    OndrelDev* out = (OndrelDev*)msg.data;
    // Number 0 stands for no device here: it is refused on the way in, and it is what the caller
    // finds in the record when the device is unknown.
    if (!out || !g_client || msg.number == 0)
        return 0;
    char name[61];
    CopyText(name, sizeof name, msg.name);
    CopyText(out->name, sizeof out->name, name);
    out->number = msg.number;
    OndDevices* t = Table();
    OndrelDev* rec = t->Find(name, msg.number);
    if (!rec) {
        memset(out->name, 0, sizeof out->name);
        out->number = 0;
        memset(out->username, 0, sizeof out->username);
        out->flags = 0;
        out->inputsOn = 0;
        return 1;
    }
    // With 1 in the low byte of the flags the caller gets the table's present copy at once; with
    // other values ReadDopInfo runs, which may wait for the server.
    if ((msg.flags & 0xFF) == 1)
        return t->CopyDevice(name, msg.number, out, ONDRELDEV_SIZE) ? 1 : 0;
    // The size word has to be set before the read, because GetDevInfo copies no more bytes into
    // the record than it states.
    out->size = ONDRELDEV_SIZE;
    ReadDopInfo(out);
    // These three fields are taken from the table's record, whatever the read above brought.
    out->eprom = rec->eprom;
    out->dmemtune_key = rec->dmemtune_key;
    out->dmemtune_namekey = rec->dmemtune_namekey;
    return 1;
}

int MsgGetOndrelDevId(const PluginMsg& msg, void*)
{
    OndrelDev* out = (OndrelDev*)msg.data;
    if (!out || !g_client)
        return 0;
    // In this message the number field carries the device's id, not its number; the name and
    // number used below come from the record found.
    OndrelDev* rec = Table()->FindId((int)msg.number);
    if (!rec)
        return 0;
    char name[61];
    CopyText(name, sizeof name, rec->name);
    unsigned long number = rec->number;
    // Low byte 0 asks for fresh data. The scratch record only drives ReadDopInfo, whose result
    // reaches the caller through the table copy below. If it can't be allocated, the caller gets
    // what the table already holds.
    if ((msg.flags & 0xFF) == 0) {
        OndrelDev* fresh = new (std::nothrow) OndrelDev;
        if (fresh) {
            memset(fresh, 0, sizeof *fresh);
            fresh->size = ONDRELDEV_SIZE;
            CopyText(fresh->name, sizeof fresh->name, name);
            fresh->number = number;
            ReadDopInfo(fresh);
            delete fresh;
        }
    }
    Table()->CopyDevice(name, number, out, ONDRELDEV_SIZE);
    return 0;
}

int MsgWriteDopInfo(const PluginMsg& msg, void*)
{
    const OndrelDev* rec = (const OndrelDev*)msg.data;
    if (!rec || !g_client)
        return 0;
    // A 0 covers several cases: an old server, an unknown device, nothing changed, or a failed
    // send.
    return g_client->WriteDevInfo(*rec) == PASTVIEW_WRITE_SENT ? 1 : 0;
}

int MsgGetAllOndrelDev(const PluginMsg& msg, void*)
{
    if (!g_client)
        return 0;
    OndDevices* t = Table();
    unsigned long count = t->Count();
    // Meant to be called twice: without data to learn the count, then with a buffer and that count
    // in len. Here len counts records, not bytes: for 12 devices it is 12 and the buffer holds 12
    // * ONDRELDEV_SIZE bytes. If the table has changed size in between, nothing is copied and the
    // new count comes back, so the caller can try again.
    if (!msg.data || msg.len != count)
        return (int)count;
    BYTE* out = (BYTE*)msg.data;
    for (unsigned long i = 0; i < count; ++i)
        if (!t->CopyIndex(i, (OndrelDev*)(out + i * ONDRELDEV_SIZE), ONDRELDEV_SIZE))
            AppendLogLine("pastview.log", "", "fatall error", true);
    return (int)count;
}

int MsgStartHistory(const PluginMsg&, void*)
{
    if (!g_client)
        return 0;
    // A live link needs only the device list again, not a second login. Otherwise Start connects
    // in the background, and the session sends "get_base" itself once it is up.
    if (g_client->IsLinkAlive())
        g_client->GetBase();
    else
        g_client->Start(0, 0, 0, 0);
    return 0;
}

int MsgSendCmd(const PluginMsg& msg, void*)
{
    if (g_client && msg.data)
        g_client->SendCmd((const char*)msg.data);
    return 1;
}

int MsgSendDevBlock(const PluginMsg& msg, void*)
{
    if (g_client) {
        char name[61];
        CopyText(name, sizeof name, msg.name);
        // The low byte of the flags is the block type. Without data the length is forced to 0, so
        // the block carries just the device's name and number.
        g_client->SendDeviceBlock((unsigned char)(msg.flags & 0xFF), name, msg.number, (const void*)msg.data,
                                  msg.data ? msg.len : 0);
    }
    return 1;
}

int MsgSendMasCmd(const PluginMsg& msg, void*)
{
    // Null data is accepted only together with length 0, which sends a block without payload.
    if (g_client && (msg.data || !msg.len))
        g_client->SendBlock((unsigned char)(msg.flags & 0xFF), (const void*)msg.data, msg.len);
    return 1;
}

int MsgGetEprom(const PluginMsg& msg, void* trailing)
{
    const char* text = (const char*)trailing;
    if (!g_client || !text || !text[0] || (msg.flags & 0xFF) == 1)
        return 0;
    char name[61], what[64];
    CopyText(name, sizeof name, msg.name);
    CopyText(what, sizeof what, text);
    // Both words become part of a text command in which spaces separate the words and a semicolon
    // ends it, so they are checked before the command is built.
    if (!IsSafeDeviceName(name) || !IsSafeDeviceName(what))
        return 0;
    char cmd[200];
    // The longest command fits: 11 characters of keyword and space, 63 of what, a space, 60 of
    // name, an underscore, 10 digits, the semicolon and the terminator make 148 of the 200 bytes.
    snprintf(cmd, sizeof cmd, "get_edprom %s %s_%lu;", what, name, (unsigned long)msg.number);
    g_client->SendCmd(cmd);
    return 0;
}

int ReadPeriod(const OndrelDev* rec, const SYSTEMTIME& start, const SYSTEMTIME& end)
{
    // A null record is allowed, so callers can pass a lookup's result straight in; the client is
    // not tested here and must exist. Devices flagged as having a fixed position are not asked for
    // points.
    if (!rec || (rec->flags & ONDRELDEV_FIXEDPOS))
        return 0;
    char name[61];
    CopyText(name, sizeof name, rec->name);
    return g_client->ReadPointsTimes(name, rec->number, start, end);
}

int MsgGetDevRecord(const PluginMsg& msg, void*)
{
    if (!g_client || !msg.data)
        return 0;
    char name[61];
    CopyText(name, sizeof name, msg.name);
    // The data holds the start and then the end, 32 bytes together, copied out so that its
    // alignment does not matter.
    SYSTEMTIME t[2];
    memcpy(t, (const void*)msg.data, sizeof t);
    OndrelDev* rec = Table()->Find(name, msg.number);
    if (!rec)
        return 0;
    // The message answers whether the device was found, not whether the request went out.
    ReadPeriod(rec, t[0], t[1]);
    return 1;
}

int MsgSelectDevice(const PluginMsg& msg, void*)
{
    if (g_wnd && g_wnd->m_hWnd) {
        char name[61];
        CopyText(name, sizeof name, msg.name);
        g_wnd->SelectDevice(name, msg.number);
    }
    return 0;
}

// Block 81 with the first byte kind and the bytes; the answer into word 1 when it fits.
int HistoryUser(const PluginMsg& msg, BYTE kind, bool text)
{
    if (!g_client || !msg.data)
        return 0;
    unsigned long n = text ? (unsigned long)strnlen((const char*)msg.data, msg.len ? msg.len : 4096) + 1 : msg.len;
    // The kind byte goes in front: a kind 1 request with the text "abc" becomes 5 bytes, namely 1,
    // the three letters and a zero.
    std::string payload(1, (char)kind);
    payload.append((const char*)msg.data, n);
    if (text)
        payload.back() = 0;
    SessionReply reply;
    // Blocks the calling thread until the server answers, for at most 10 seconds.
    if (g_client->SendCmdWait(81, payload.data(), (unsigned long)payload.size(), 81, 10000, &reply) !=
        SESSION_WAIT_ANSWERED)
        return 0;
    unsigned long length = reply.bytes.GetLength();
    // The answer is written over the request only if it is strictly shorter than len, but its full
    // length is returned either way. With len 100, a 99-byte answer is copied, while a 100-byte
    // one is not and returns 100, which tells the caller that the buffer was too small.
    if (length < msg.len)
        memcpy((void*)msg.data, reply.bytes.GetData(), length);
    return (int)length;
}

int MsgGetHistoryUser(const PluginMsg& msg, void*) { return HistoryUser(msg, 1, true); }
int MsgSetHistoryUser(const PluginMsg& msg, void*) { return HistoryUser(msg, 2, false); }
int MsgDelHistoryUser(const PluginMsg& msg, void*) { return HistoryUser(msg, 3, false); }

int MsgHistoryQuery(const PluginMsg& msg, void*)
{
    int k = (int)(msg.flags & 0xFF);
    if (!g_client || !msg.data || k < 1 || k > 4)
        return 0;
    INT32 id;
    BYTE extra[3];
    // The data is a 32-bit device id followed by three extra bytes. All seven are read even for
    // kind 1, so the sender must supply them every time.
    memcpy(&id, (const void*)msg.data, 4);
    memcpy(extra, (const BYTE*)msg.data + 4, 3);
    OndrelDev* rec = Table()->FindId(id);
    if (!rec)
        return 0;
    char name[61];
    CopyText(name, sizeof name, rec->name);
    MakeMasCmd m;
    m.AddByte((BYTE)k);
    m.AddStr(name);
    m.AddInt(rec->number);
    // Kind k carries k - 1 of the extra bytes: none for 1, all three for 4.
    if (k > 1)
        m.AddMas(extra, (unsigned long)(k - 1));
    g_client->SendBlock(87, m.GetData(), m.GetLength());
    return 0;
}

int MsgMachineryChanged(const PluginMsg& msg, void*)
{
    if (g_wnd && g_wnd->m_hWnd && msg.data)
        g_wnd->RelabelMachinery((const BYTE*)msg.data, msg.len);
    return 0;
}

int MsgOldLayout(const PluginMsg& msg, void*)
{
    // The data field is a plain flag here, not a pointer: nonzero selects the older device layout.
    // The exchange is interlocked because handlers and the client's threads may run at the same
    // time.
    InterlockedExchange(&g_oldLayout, msg.data ? 1 : 0);
    if (g_client)
        g_client->SetOldServer(msg.data != 0);
    return 0;
}

// Ties each message number to its handler. Note that PM_SENDCMDWAIT leads to MsgSendDevBlock,
// which sends and returns without waiting for an answer, and that both current-device messages
// share one handler.
constexpr plugkit::MsgRow kRows[] = {
    {PM_GETPLUGINKIND, MsgPluginKind},
    {PM_GETICONFILE, plugkit::IconFileRow<kIcon>},
    {PM_GETONDRELDEV, MsgGetOndrelDev},
    {PM_GETONDRELDEVID, MsgGetOndrelDevId},
    {PM_SETWRITEDOPINFO, MsgWriteDopInfo},
    {PM_GETALLONDRELDEV, MsgGetAllOndrelDev},
    {PM_STARTHISTORY, MsgStartHistory},
    {PM_SENDCMDHIST, MsgSendCmd},
    {PM_SENDCMDWAIT, MsgSendDevBlock},
    {PM_SENDMASCMD, MsgSendMasCmd},
    {PM_GETEPROM, MsgGetEprom},
    {PM_GETDEVRECORD, MsgGetDevRecord},
    {PM_SETCURDEVHIST, MsgSelectDevice},
    {PM_SETCURDEVICE, MsgSelectDevice},
    {PM_GETHISTORYUSER, MsgGetHistoryUser},
    {PM_SETHISTORYUSER, MsgSetHistoryUser},
    {PM_DELHISTORYUSER, MsgDelHistoryUser},
    {PM_HISTORYQUERY, MsgHistoryQuery},
    {PM_MACHINERYCHANGED, MsgMachineryChanged},
    {PM_SETDEVTABLE, MsgOldLayout},
};

}  // namespace

PLUGKIT_DLLMAIN(g_module)

PLUGKIT_PLUGINPROC(g_module, kName, kRows)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    plugkit::SetHwndMain(g_module, kName, main, &g_main, 0, [&] {
        BindCallbacks();
        if (g_wnd && g_wnd->m_hWnd && main)
            SetParent(g_wnd->m_hWnd, main);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetParamServerNet(const char* address, int port, const char* password,
                                                       const char* user)
{
    // The host may call the exports in various orders, so each one that needs the client starts
    // the module first.
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetParamServerNet", [&] {
        if (!g_client)
            return;
        // Without a main window there is nothing to bind against yet; PSetHwndMain does it later.
        if (g_main)
            BindCallbacks();
        // The old session is closed before the target changes. No connection is opened here: that
        // happens when PM_STARTHISTORY arrives.
        g_client->Close();
        // A port outside 1 to 65535 becomes 0 instead of being cut to 16 bits, which would turn
        // 70000 into 4464.
        g_client->SetTarget(address, (unsigned short)(port > 0 && port < 65536 ? port : 0), user, password);
        g_client->SetBaseRefresh(RefreshFromHost);
        g_client->SetStartHour(g_options.startHour);
        // This is the host's hand-over thread: the window hears of it by a posted message.
        if (g_wnd && g_wnd->m_hWnd)
            PostMessageA(g_wnd->m_hWnd, WM_HISTORY_RESET, HistoryMainWnd::PackOptions(g_options), 0);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION zone)
{
    g_module.Start();
    // The client needs the zone to convert periods given in local time and to tell the server the
    // local offset.
    if (g_client)
        g_client->SetTimeZone(zone);
    if (g_wnd)
        g_wnd->SetTimeZone(zone);
}

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetWin(void)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetWin", -1, (HWND)0, [] {
        if (!g_wnd || !g_client)
            return (HWND)0;
        // The window is made on the first call and reused afterwards. Its parent is null if the
        // main window is not known yet; PSetHwndMain attaches it then.
        if (!g_wnd->m_hWnd && !g_wnd->Make(g_module.Self(), g_main))
            return (HWND)0;
        g_client->SetWindow(g_wnd->m_hWnd);
        return g_wnd->m_hWnd;
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PGetNameWin(char* buffer)
{
    g_module.Start();
    if (!buffer)
        return;
    char text[256];
    // The caller's buffer must hold 256 bytes.
    CopyText(buffer, 256, Str(101, "История маршрутов", text, sizeof text));
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetAddInOpt(void* tree)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetAddInOpt", [&] {
        if (!tree || !g_page)
            return;
        // The parent chosen here is why PSetPreExit destroys the page before the history window.
        HWND parent = g_wnd && g_wnd->m_hWnd ? g_wnd->m_hWnd : g_main;
        if (!g_page->m_hWnd && !g_page->Make(g_module.Self(), parent))
            return;
        g_page->SetIni(g_ini);
        g_page->SetApply(ApplyOptions);
        // The page receives the address of g_options, so it works on the same structure that
        // PSetParamServerNet reads, not on a copy.
        g_page->FillList(&g_options);
        char group[64], title[64];
        Interface* pages = (Interface*)tree;
        const char* groupText = Str(108, "Информационные окна", group, sizeof group);
        // The group is added first, because the page below is attached to it by the group's text.
        pages->AddPage(0, groupText, 0, 0);
        pages->AddPage(groupText, Str(107, "История маршрутов", title, sizeof title), g_page->m_hWnd, 0);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit(void)
{
    // Unlike the other exports this one does not start the module: there would be nothing to stop.
    if (!g_module.Started())
        return;
    plugkit::FencedVoid(kName, "PSetPreExit", [&] {
        if (g_client) {
            // The window is detached before the link closes and the threads end, and only then are
            // the windows destroyed, so no client thread reports to a dead handle. The objects
            // themselves are left for Unload.
            g_client->SetWindow(0);
            g_client->Close();
            // No thread of the client may be left for the unload, which runs under the loader's lock.
            g_client->StopThreads();
        }
        // Goes first, since destroying the history window would also destroy a page that is its
        // child.
        if (g_page && g_page->m_hWnd)
            DestroyWindow(g_page->m_hWnd);
        if (g_wnd && g_wnd->m_hWnd)
            DestroyWindow(g_wnd->m_hWnd);
    });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetCountOndrelDev(void)
{
    g_module.Start();
    return g_client ? (int)Table()->Count() : 0;
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetAllOndrelDev(char* records, int capacity)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetAllOndrelDev", -1, 0, [&] {
        if (!g_client || !records || capacity <= 0)
            return 0;
        OndDevices* t = Table();
        int copied = 0;
        // The count is read anew on each pass because the reader thread may change the table
        // meanwhile.
        for (int i = 0; i < capacity && (unsigned long)i < t->Count(); ++i) {
            OndrelDev* out = (OndrelDev*)(records + (size_t)i * ONDRELDEV_SIZE);
            // Each slot's size word is read before the slot is filled, so a caller built with a
            // shorter record gets only that many bytes; zero or an oversized value means the full
            // record. The slots still lie ONDRELDEV_SIZE apart.
            unsigned long size = out->size > 0 && out->size <= ONDRELDEV_SIZE ? (unsigned long)out->size : ONDRELDEV_SIZE;
            if (!t->CopyIndex((unsigned long)i, out, size))
                break;
            ++copied;
            // A record with number 0 ends the list but is itself counted: numbers 5, 7, 0 give 3.
            // The test is made only if the copy reached the number field, as otherwise that field
            // is the caller's own.
            if (size >= offsetof(OndrelDev, number) + sizeof(UINT32) && out->number == 0)
                break;
        }
        return copied;
    });
}

TOLVA_PLUGIN_EXPORT OndrelDev* TOLVA_CALL PGetOndrelDevice(const char* name, int number)
{
    g_module.Start();
    if (!g_client || !name)
        return 0;
    // Returns the table's own record, not a copy: the caller must not free it, and its contents
    // change with the server's updates.
    return Table()->Find(name, (unsigned long)number);
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetReadDopInfoOndrelDev(OndrelDev* rec)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetReadDopInfoOndrelDev", -1, 0, [&] { return ReadDopInfo(rec); });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetWriteDopInfoOndrelDev(OndrelDev* rec)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PSetWriteDopInfoOndrelDev", -1, 0, [&] {
        return g_client && rec ? g_client->WriteDevInfo(*rec) : 0;
    });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PStartReadLastBlock(int device)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PStartReadLastBlock", -1, 0, [&] {
        // The argument is the device's id, as in PStartReadPointsTimes, not its number.
        OndrelDev* rec = g_client ? Table()->FindId(device) : 0;
        if (!rec)
            return 0;
        // Shown before the request goes out, because the answer arrives on another thread. Without
        // a window the request is still sent.
        if (g_wnd && g_wnd->m_hWnd)
            g_wnd->Dialog().ShowWaitWindow("Загрузка", 0);
        char name[61];
        CopyText(name, sizeof name, rec->name);
        return g_client->GetLastBlock(name, rec->number);
    });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PStartReadPointsTimes(int device, SYSTEMTIME start, SYSTEMTIME end)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PStartReadPointsTimes", -1, 0, [&] {
        // The client is tested here because ReadPeriod relies on it; an unknown id gives a null
        // record, which ReadPeriod turns into 0.
        return g_client ? ReadPeriod(Table()->FindId(device), start, end) : 0;
    });
}

// The refuel record of the server: the series byte, the run's two times whole (the eight 32-bit
// words that PGetRepearFuel asks with, so that the server finds the run again), the mark.
TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetRepearFuel(const char* name, int number, BYTE series, SYSTEMTIME first,
                                                  SYSTEMTIME last, BYTE mark)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PSetRepearFuel", -1, 0, [&] {
        if (!g_client || !name)
            return 0;
        // 34 bytes: the series at 0, the two 16-byte times at 1 to 32, the mark at 33.
        // SendDeviceBlock puts the name and number in front.
        BYTE body[1 + 32 + 1];
        SYSTEMTIME times[2] = {first, last};
        body[0] = series;
        memcpy(body + 1, times, 32);
        body[33] = mark;
        g_client->SendDeviceBlock(29, name, (unsigned long)number, body, sizeof body);
        return 0;
    });
}

TOLVA_PLUGIN_EXPORT BYTE TOLVA_CALL PGetRepearFuel(const char* name, int number, BYTE series, SYSTEMTIME first,
                                                   SYSTEMTIME last)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetRepearFuel", -1, (BYTE)0xFF, [&] {
        if (!g_client || !name)
            return (BYTE)0xFF;
        // Cleared before the send: doing it afterwards could wipe out a quick answer, and not
        // doing it would let an earlier answer pass for this one.
        g_client->ClearRefuelAnswer();
        BYTE body[1 + 32];
        SYSTEMTIME times[2] = {first, last};
        body[0] = series;
        memcpy(body + 1, times, 32);
        if (g_client->SendDeviceBlock(30, name, (unsigned long)number, body, sizeof body) != 1)
            return (BYTE)0xFF;
        DWORD t0 = GetTickCount();
        // Polls every 10 ms for up to 4 seconds while the reader thread stores the answer. The
        // unsigned difference stays right when the tick count wraps.
        while (g_client->RefuelAnswer() == -1 && GetTickCount() - t0 < 4000)
            Sleep(10);
        int answer = g_client->RefuelAnswer();
        // 0xFF stands alike for no client, a failed send and no answer in time.
        return (BYTE)(answer == -1 ? 0xFF : answer);
    });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetCardObject(const char* name, int number)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PGetCardObject", -1, 0, [&] {
        if (!g_client || !IsSafeDeviceName(name))
            return 0;
        char cmd[128];
        snprintf(cmd, sizeof cmd, "get_cardobj %s_%d;", name, number);
        return g_client->SendCmd(cmd);
    });
}

// The block is framed in a buffer of the client's own: the caller's card needs no spare bytes.
TOLVA_PLUGIN_EXPORT int TOLVA_CALL PWriteCardObject(void* record, int length)
{
    g_module.Start();
    return plugkit::Fenced(kName, "PWriteCardObject", -1, 0, [&] {
        // The length is signed and is cast below, so a negative one must be refused: -1 would
        // become 4294967295.
        if (!g_client || !record || length <= 0)
            return 0;
        return g_client->SendBlock(44, record, (unsigned long)length);
    });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL FromThreadDataSetBase(void)
{
    g_module.Start();
    return FromThreadDataSetBaseCall();
}
