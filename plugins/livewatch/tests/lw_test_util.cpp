#include "lw_test_util.h"

#include <stdio.h>

namespace lwtest {

Calls g_calls;

Host& Host::Get()
{
    static Host h;
    return h;
}

// Cuts the program's path after its last backslash: "C:\t\a.exe" becomes "C:\t\lwdouble\". The
// closing backslash matters, because the constructor appends the file name directly.
std::string DoubleFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(0, path, sizeof(path));
    char* slash = strrchr(path, '\\');
    if (slash)
        slash[1] = 0;
    return std::string(path) + "lwdouble\\";
}

namespace {

// Only a wake-up: it carries no data, which waits in m_posted.
const UINT kHostPosted = WM_APP + 213;

// A message-only window of this thread, of a class of its own.
HWND MessageWindow(const char* className, WNDPROC proc)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(0);
    wc.lpszClassName = className;
    // The result is ignored on purpose of repetition: from the second window on the class already
    // exists and registering fails, but CreateWindowA can use the earlier registration.
    RegisterClassA(&wc);
    return CreateWindowA(className, "", 0, 0, 0, 10, 10, HWND_MESSAGE, 0, wc.hInstance, 0);
}

}  // namespace

Host::Host() : m_postWnd(0), m_thread(0), m_double(0), m_doubleProc(0)
{
    InitializeCriticalSection(&m_cs);
    // Held for the whole run, so that what the stand-in recorded outlives the client's own
    // load and unload around each event block.
    m_double = LoadLibraryA((DoubleFolder() + "alertnow.dll").c_str());
    if (m_double)
        m_doubleProc = (PFN_PluginProc)GetProcAddress(m_double, "PluginProc");
}

void Host::Reset()
{
    // Release sets the handle back to 0, so the next Reset makes a new window. It belongs to the
    // thread calling Reset, and posted messages are offered only while that thread pumps.
    if (!m_postWnd) {
        m_postWnd = MessageWindow("LwHostPosts", &Host::PostProc);
        m_thread = GetCurrentThreadId();
    }
    // A wake-up left in the queue after this clearing does no harm, as PostProc finds m_posted
    // empty and returns.
    EnterCriticalSection(&m_cs);
    m_msgs.clear();
    m_posted.clear();
    LeaveCriticalSection(&m_cs);
    addressCalls = 0;
    if (m_double) {
        PFN_DoubleReset reset = (PFN_DoubleReset)GetProcAddress(m_double, "DoubleReset");
        if (reset)
            reset();
    }
}

PluginHostCallbacks Host::Callbacks(bool withAddress, bool withPost)
{
    PluginHostCallbacks cb;
    // Callbacks left out stay null, which is how a test plays a host without posting or address
    // lookup.
    memset(&cb, 0, sizeof(cb));
    cb.XSendPluginsMessage = &Host::Send;
    if (withPost)
        cb.XPostPluginsMessage = &Host::Post;
    if (withAddress)
        cb.XFindAdress = &Host::FindAdress;
    return cb;
}

int Host::Offer(const PluginMsg& msg, void* trailing, bool posted)
{
    HostMsg m;
    m.msg = msg;
    m.posted = posted;
    m.thread = GetCurrentThreadId();
    // The bytes are copied because the sender's memory need not outlive the call. Later checks
    // must read bytes, not the pointer kept in msg.data.
    if (msg.data && msg.len && msg.len < 10000000)
        m.bytes.assign((const char*)msg.data, msg.len);
    else if (msg.data && msg.msg == PM_SERVERMESSAGE)
        m.bytes = (const char*)msg.data;
    EnterCriticalSection(&m_cs);
    m_msgs.push_back(m);
    LeaveCriticalSection(&m_cs);
    if ((msg.msg == PM_ADDEVENT || msg.msg == PM_ADDEVENTBLOCK) && m_doubleProc)
        return m_doubleProc(msg, trailing);
    return 0;
}

int __cdecl Host::Send(PluginMsg msg, void* trailing) { return Get().Offer(msg, trailing, false); }

int __cdecl Host::Post(PluginMsg msg, void*)
{
    // As the host does: word 2 bytes of word 1 are copied now, the trailing pointer is not kept.
    Host& h = Get();
    HostMsg m;
    m.msg = msg;
    m.posted = true;
    m.thread = 0;
    if (msg.data && msg.len)
        m.bytes.assign((const char*)msg.data, msg.len);
    // Queued before the wake-up is posted, so the handler cannot run first and find nothing. The
    // entry gets into m_msgs only later, through Offer.
    EnterCriticalSection(&h.m_cs);
    h.m_posted.push_back(m);
    LeaveCriticalSection(&h.m_cs);
    return PostMessageA(h.m_postWnd, kHostPosted, 0, 0) ? 1 : 0;
}

LRESULT CALLBACK Host::PostProc(HWND hwnd, UINT message, WPARAM w, LPARAM l)
{
    if (message != kHostPosted)
        return DefWindowProcA(hwnd, message, w, l);
    Host& h = Get();
    // One wake-up empties the whole queue. After two quick posts the first may deliver both, and
    // the second then finds the queue empty.
    for (;;) {
        EnterCriticalSection(&h.m_cs);
        if (h.m_posted.empty()) {
            LeaveCriticalSection(&h.m_cs);
            return 0;
        }
        HostMsg m = h.m_posted.front();
        h.m_posted.pop_front();
        LeaveCriticalSection(&h.m_cs);
        // The pointer given to Post may be gone by now, so word 1 is aimed at the copy in m, which
        // lives until Offer returns.
        m.msg.data = m.bytes.empty() ? 0 : (UINT_PTR)m.bytes.data();
        h.Offer(m.msg, 0, true);
    }
}

// Must run on the thread that called Reset, since Windows lets only the creating thread destroy a
// window. The messages already recorded stay readable until the next Reset.
void Host::Release()
{
    if (m_postWnd)
        DestroyWindow(m_postWnd);
    m_postWnd = 0;
    EnterCriticalSection(&m_cs);
    m_posted.clear();
    LeaveCriticalSection(&m_cs);
}

int __cdecl Host::FindAdress(char* text, float lat, float lon)
{
    InterlockedIncrement(&Get().addressCalls);
    char a[64];
    snprintf(a, sizeof(a), "ул. Тестовая, %.4f %.4f", lat, lon);
    // The address is appended, so text must hold a terminated string on entry.
    strcat(text, a);
    return 1;
}

// An id of 0 selects every message. The result is a copy, so callers can walk it while the client
// goes on sending.
std::vector<HostMsg> Host::Messages(UINT32 id)
{
    EnterCriticalSection(&m_cs);
    std::vector<HostMsg> out;
    for (const HostMsg& m : m_msgs)
        if (!id || m.msg.msg == id)
            out.push_back(m);
    LeaveCriticalSection(&m_cs);
    return out;
}

size_t Host::Count(UINT32 id) { return Messages(id).size(); }

DoubleEvent Host::Event(long i)
{
    DoubleEvent e;
    memset(&e, 0, sizeof(e));
    PFN_DoubleGetEvent get = m_double ? (PFN_DoubleGetEvent)GetProcAddress(m_double, "DoubleGetEvent") : 0;
    if (get)
        get(i, &e);
    return e;
}

// Returns -1 when the DLL or its export is missing, which keeps that apart from a true count of 0.
long Host::EventCount()
{
    PFN_DoubleCount f = m_double ? (PFN_DoubleCount)GetProcAddress(m_double, "DoubleEventCount") : 0;
    return f ? f() : -1;
}

long Host::DoubleMessageCount()
{
    PFN_DoubleCount f = m_double ? (PFN_DoubleCount)GetProcAddress(m_double, "DoubleMessageCount") : 0;
    return f ? f() : -1;
}

void Host::SetAnswer(int a)
{
    PFN_DoubleSetAnswer f = m_double ? (PFN_DoubleSetAnswer)GetProcAddress(m_double, "DoubleSetAnswer") : 0;
    if (f)
        f(a);
}

// ---------------------------------------------------------------------------------------------

NoticeWindow::NoticeWindow()
{
    InitializeCriticalSection(&m_cs);
    m_hwnd = MessageWindow("LwNoticeWindow", &NoticeWindow::Proc);
    // Messages sent while the window is being created arrive before this line. Proc then finds a
    // null pointer and passes them to the default handling.
    SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, (LONG_PTR)this);
}

NoticeWindow::~NoticeWindow()
{
    // The window goes before the lock, so Proc cannot enter a deleted critical section.
    DestroyWindow(m_hwnd);
    DeleteCriticalSection(&m_cs);
}

LRESULT CALLBACK NoticeWindow::Proc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    NoticeWindow* self = (NoticeWindow*)GetWindowLongPtrA(h, GWLP_USERDATA);
    // The range test relies on the notice numbers lying between these two; a notice numbered
    // outside them would not be recorded.
    if (self && msg >= WM_ONLINE_LOADED && msg <= WM_ONLINE_ADDRESS) {
        Notice n;
        memset(&n.record, 0, sizeof(n.record));
        n.msg = msg;
        n.w = w;
        n.l = l;
        n.hadRecord = false;
        if (msg == WM_ONLINE_ADDRESS && l)
            n.text = (const char*)l;
        // This notice carries pointers in both parameters: the name in wParam and the record in
        // lParam. Either may be null, and both are copied while the message is being handled.
        if (msg == WM_ONLINE_EVENT) {
            if (w)
                n.text = (const char*)w;
            if (l) {
                n.hadRecord = true;
                memcpy(&n.record, (const void*)l, sizeof(LastTo));
            }
        }
        EnterCriticalSection(&self->m_cs);
        self->m_notices.push_back(n);
        LeaveCriticalSection(&self->m_cs);
        if (msg == WM_ONLINE_ADDRESS && w)
            return self->progressAnswer;
        return 0;
    }
    return DefWindowProcA(h, msg, w, l);
}

std::vector<NoticeWindow::Notice> NoticeWindow::Notices(UINT msg)
{
    EnterCriticalSection(&m_cs);
    std::vector<Notice> out;
    for (const Notice& n : m_notices)
        if (!msg || n.msg == msg)
            out.push_back(n);
    LeaveCriticalSection(&m_cs);
    return out;
}

size_t NoticeWindow::Count(UINT msg) { return Notices(msg).size(); }

// ---------------------------------------------------------------------------------------------

namespace {
void CbPositions(LPARAM a, LPARAM) { InterlockedIncrement(a ? &g_calls.positionsFull : &g_calls.positionsUpdate); }
// Zero means welcomed and anything else refused, the reverse of what a success flag would suggest.
void CbLogin(LPARAM a, LPARAM) { InterlockedIncrement(a ? &g_calls.loginRefused : &g_calls.loginOk); }
CRITICAL_SECTION* RawLock()
{
    static CRITICAL_SECTION cs;
    // The static initialiser runs exactly once, whichever thread comes first, so the lock is ready
    // before anyone enters it. The comma expression only supplies a value to store.
    static bool made = (InitializeCriticalSection(&cs), true);
    (void)made;
    return &cs;
}
std::vector<std::string> g_raw;
void CbRaw(LPARAM text, LPARAM)
{
    EnterCriticalSection(RawLock());
    // Stored before the counter rises, so a test that sees g_calls.raw go up finds the text in
    // RawTexts. The copy ends at the first zero byte, so a binary block containing one is recorded
    // short.
    g_raw.push_back((const char*)text);
    LeaveCriticalSection(RawLock());
    InterlockedIncrement(&g_calls.raw);
}
void CbLost(LPARAM, LPARAM) { InterlockedIncrement(&g_calls.lost); }
void CbChains(LPARAM, LPARAM) { InterlockedIncrement(&g_calls.chains); }
}  // namespace

std::vector<std::string> RawTexts()
{
    EnterCriticalSection(RawLock());
    std::vector<std::string> r = g_raw;
    LeaveCriticalSection(RawLock());
    return r;
}

void InstallCallbacks(TCPClient& c)
{
    EnterCriticalSection(RawLock());
    // g_raw outlives each test. A "version " text left from an earlier one would end the wait in
    // Online::Login too soon.
    g_raw.clear();
    LeaveCriticalSection(RawLock());
    c.SetCallBack(CbPositions, 1);
    c.SetCallBack(CbLogin, 2);
    c.SetCallBack(CbRaw, 3);
    c.SetCallBack(CbLost, 4);
    c.SetCallBack(CbChains, 5);
}

// ---------------------------------------------------------------------------------------------

Online::Online(unsigned vehicles) { m_settings.vehicles = vehicles; }

void Online::SetUp()
{
    g_calls.Reset();
    Host::Get().Reset();
    // A failure here leaves SetUp before the fleet exists. TearDown still runs, and deleting the
    // null m_fleet is harmless.
    ASSERT_TRUE(Host::Get().Double()) << "the events plug-in stand-in did not load";
    m_fleet = new SimFleet(m_settings);
    // Port 0 lets the system pick a free port, so the real number has to be asked from
    // m_sim.Port() after Start.
    m_sim.SetListenPort(0);
    m_sim.AddUser("oper", "s3cret");
    m_sim.AddUser("viewer", "v1ew");
    m_fleet->SetRights("oper", FLEET_RIGHT_ONLINE | FLEET_RIGHT_EVENTS | FLEET_RIGHT_COMMANDS | FLEET_RIGHT_REALTIME, 7);
    m_fleet->SetRights("viewer", FLEET_RIGHT_ONLINE, 2);
    m_fleet->Attach(m_sim);
    ASSERT_EQ(m_sim.Start(), 0);
    m_client.SetHost(Host::Get().Callbacks());
    m_client.SetLibraryFolder(DoubleFolder().c_str());
    m_client.SetClock(&FakeClock::Read, &m_clock);
    m_client.SetSendTimeout(1000);
    InstallCallbacks(m_client);
}

// The order matters: the client closes while the simulator and the host window still exist, and
// the fleet, being attached to the simulator, is deleted only after Stop.
void Online::TearDown()
{
    m_client.Close();
    m_sim.Stop();
    delete m_fleet;
    m_fleet = 0;
    Host::Get().Release();
}

bool Online::Login(const char* user, const char* password)
{
    if (m_client.CreateClient("127.0.0.1", m_sim.Port()) != 0)
        return false;
    const unsigned long version[4] = {0x00010000, 0x00000000, 0x00010000, 0x001D0001};
    // Remembered so that an earlier welcome in the same test is not taken for this one. The wait
    // below also ends on a refusal, instead of running into its time limit.
    LONG before = g_calls.loginOk;
    if (m_client.Authorization(user, password, SESSION_KIND_ONLINE, version, m_window.Handle()) != ONLINE_AUTH_SENT)
        return false;
    if (!Eventually([&] { return g_calls.loginOk > before || g_calls.loginRefused > 0; }) ||
        g_calls.loginOk <= before)
        return false;
    // The welcome is followed by the server information and its version: wait for the end of
    // the conversation, so that nothing of it arrives after a test has moved its clock.
    return Eventually([&] {
        for (const std::string& t : RawTexts())
            if (t.compare(0, 8, "version ") == 0)
                return true;
        return false;
    });
}

bool Online::Subscribe(bool events, int points)
{
    if (!Login())
        return false;
    m_client.SetEventsFlag(events ? 1 : 0);
    // Read before the commands go out; an answer arriving quickly would otherwise already be
    // counted and the wait would miss it.
    LONG full = g_calls.positionsFull, chains = g_calls.chains;
    m_client.SendStartCommands(points, 24, events, 1);
    return Eventually([&] { return g_calls.positionsFull > full && g_calls.chains > chains; }) &&
           Eventually([&] {
               std::vector<NoticeWindow::Notice> n = m_window.Notices(WM_ONLINE_ADDRESS);
               // The list and chains alone are not the end: the latest address notice must also
               // show 100, so that address progress does not run on into the test.
               return !n.empty() && n.back().w == 100;
           });
}

// Gives 0 when the simulator has no connection; otherwise the last serial listed, which is where
// SendRaw sends.
long Online::ServerSerial()
{
    std::vector<long> s = m_sim.Serials();
    return s.empty() ? 0 : s.back();
}

std::vector<std::string> Online::ReceivedTexts()
{
    std::vector<std::string> out;
    for (const SimUnit& u : m_sim.Received())
        out.push_back(u.bytes);
    return out;
}

// Compares whole units, which are stored without the closing semicolon: "probe;" is counted as
// "probe".
size_t Online::CountReceived(const std::string& text)
{
    size_t n = 0;
    for (const std::string& s : ReceivedTexts())
        if (s == text)
            ++n;
    return n;
}

// Sends the bytes as they are, so the caller supplies the semicolons or the block header. One call
// may hold several units, as in "welcome!;Error;".
bool Online::SendRaw(const std::string& bytes)
{
    return m_sim.SendTo(ServerSerial(), bytes) != 0;
}

}  // namespace lwtest
