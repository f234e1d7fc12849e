#include "TCPClient.h"

#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"

namespace {

const DWORD kKeepaliveSilence = 60000;
const DWORD kThreadWait = 10000;

enum {
    CODE_WELCOME = 1,
    CODE_ERROR = 2,
    CODE_DATA = 7,
    CODE_RETPARAM = 8,
    CODE_SENDMSG = 9,
    CODE_REREADBP = 10,
    CODE_LOCKDEV = 11,
    CODE_UNLOCKDEV = 12,
    CODE_REGDEV = 13,
    CODE_VERSION = 14,
};

bool SameText(const char* unit, unsigned long length, const char* word)
{
    size_t n = strlen(word);
    if (length != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char a = unit[i], b = word[i];
        if (a >= 'A' && a <= 'Z')
            a = (char)(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = (char)(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

void ModuleFolder(char* out, size_t size)
{
    HMODULE self = 0;
    out[0] = 0;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCSTR)&ModuleFolder, &self))
        return;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(self, path, sizeof(path));
    if (!n || n >= sizeof(path))
        return;
    char* slash = strrchr(path, '\\');
    if (!slash)
        return;
    slash[1] = 0;
    if (strlen(path) < size)
        strcpy(out, path);
}

}  // namespace

int SplitNameNumber(char* buffer, unsigned long size, int* number, const char* key)
{
    if (!buffer || !size || !key)
        return 0;
    const char* under = strrchr(key, '_');
    if (!under)
        return 0;
    unsigned long n = (unsigned long)(under - key);
    if (n > size - 1)
        n = size - 1;
    memcpy(buffer, key, n);
    buffer[n] = 0;
    if (number)
        *number = (int)StrToUInt(under + 1);
    return 1;
}

unsigned long StrToUInt(const char* text)
{
    unsigned long v = 0;
    if (!text)
        return 0;
    while (*text == ' ')
        ++text;
    for (; *text >= '0' && *text <= '9'; ++text) {
        unsigned long d = (unsigned long)(*text - '0');
        if (v > (0xFFFFFFFFUL - d) / 10)
            return 0xFFFFFFFFUL;
        v = v * 10 + d;
    }
    return v;
}

TCPClient::TCPClient()
    : SocketIn(4),
      m_events(0),
      m_eventWindow(1),
      m_window(0),
      m_lastData(0),
      m_keepSent(0),
      m_clock(0),
      m_clockArg(0),
      m_sendTimeout(2000),
      m_ownVersion(0),
      m_ownVersionRead(false)
{
    memset(m_callbacks, 0, sizeof(m_callbacks));
    memset(&m_host, 0, sizeof(m_host));
    memset(m_noticeName, 0, sizeof(m_noticeName));
    memset(&m_noticeRecord, 0, sizeof(m_noticeRecord));
    memset(m_noticeText, 0, sizeof(m_noticeText));
    ModuleFolder(m_libFolder, sizeof(m_libFolder));
    m_words.AddCmd("welcome!", CODE_WELCOME);
    m_words.AddCmd("Error", CODE_ERROR);
    m_words.AddCmd("data", CODE_DATA);
    m_words.AddCmd("ret_param", CODE_RETPARAM);
    m_words.AddCmd("send_msg", CODE_SENDMSG);
    m_words.AddCmd("reread_basepoints", CODE_REREADBP);
    m_words.AddCmd("lock_dev", CODE_LOCKDEV);
    m_words.AddCmd("unlock_dev", CODE_UNLOCKDEV);
    m_words.AddCmd("reg_dev", CODE_REGDEV);
    m_words.AddCmd("version", CODE_VERSION);
    m_lastData = Now();
}

TCPClient::~TCPClient()
{
    // The readers call back into this object: they end before its members go.
    m_window = 0;
    CloseAll();
    m_keepThread.End(kThreadWait);
}

void TCPClient::SetLibraryFolder(const char* folder)
{
    m_libFolder[0] = 0;
    if (folder && strlen(folder) < sizeof(m_libFolder))
        strcpy(m_libFolder, folder);
}

void TCPClient::SetClock(OnlineClock clock, void* arg)
{
    m_clock = clock;
    m_clockArg = arg;
    m_lastData = Now();
}

DWORD TCPClient::GetOwnVersionLow()
{
    if (m_ownVersionRead)
        return m_ownVersion;
    DWORD v = 0;
    HMODULE self = 0;
    char path[MAX_PATH];
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           (LPCSTR)&ModuleFolder, &self) &&
        GetModuleFileNameA(self, path, sizeof(path))) {
        DWORD dummy = 0;
        DWORD size = GetFileVersionInfoSizeA(path, &dummy);
        if (size) {
            unsigned char* info;
            NEW_MAS(info, unsigned char, size);
            if (info) {
                VS_FIXEDFILEINFO* fixed = 0;
                UINT len = 0;
                if (GetFileVersionInfoA(path, 0, size, info) &&
                    VerQueryValueA(info, "\\", (void**)&fixed, &len) && fixed && len >= sizeof(*fixed))
                    v = fixed->dwFileVersionLS;
                DEL_MAS(info);
            }
        }
    }
    m_ownVersion = v;
    m_ownVersionRead = true;
    return v;
}

bool TCPClient::IsSafeLoginText(const char* text)
{
    if (!text)
        return false;
    size_t n = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p, ++n) {
        if (*p == ' ' || *p == ';' || *p < 0x20 || *p == 0x7F)
            return false;
    }
    return n <= 255;
}

const char* TCPClient::UnsafeLoginText()
{
    return "Имя пользователя или пароль содержит пробел, \";\" или управляющий символ. "
           "Такие данные нельзя передать серверу: измените их в настройках сервера.";
}

int TCPClient::Authorization(const char* user, const char* password, unsigned char clientKind,
                             const unsigned long version[4], HWND window)
{
    m_window = window;
    if (!user || !password)
        return ONLINE_AUTH_NONE;
    if (!IsSafeLoginText(user) || !IsSafeLoginText(password)) {
        // Sent as it is, such a text would split into other words or other commands.
        WriteDatedLog("livewatch: login not sent, the user name or password holds a blank, \";\" "
                      "or a control character", 1);
        PostWindow(WM_ONLINE_REFUSED, 1, 0);
        Call(ONLINE_CB_LOGIN, 1, 0);
        return ONLINE_AUTH_UNSAFE;
    }
    m_devices.Free();
    char text[600];
    snprintf(text, sizeof(text), "set_user_pass %s %s;", user, password);
    if (!SendCmd(text)) {
        SecureZeroMemory(text, sizeof(text));
        return ONLINE_AUTH_NOLINK;
    }
    SecureZeroMemory(text, sizeof(text));
    unsigned char block[26];
    memcpy(block, "data 18 ", 8);
    block[8] = 1;
    block[9] = clientKind;
    UINT32 v[4] = {0, 0, 0, 0};
    if (version)
        for (int i = 0; i < 4; ++i)
            v[i] = (UINT32)version[i];
    memcpy(block + 10, v, 16);
    SendMas(block, sizeof(block));
    m_keepThread.End(kThreadWait);
    m_lastData = Now();
    m_keepThread.Run(this, 2, "online keepalive");
    return ONLINE_AUTH_SENT;
}

int TCPClient::SendCmd(const char* text)
{
    if (!text)
        return 0;
    return SendMas(text, (unsigned long)strlen(text));
}

int TCPClient::SendMas(const void* data, unsigned long length)
{
    LockClients();
    SocketInClient* c = GetClient(0);
    int r = c ? c->SendCmd(data, length) : 0;
    UnlockClients();
    return r;
}

int TCPClient::SendData(unsigned char type, unsigned char* buffer, unsigned long payloadLength)
{
    if (!buffer)
        return 0;
    char header[24];
    int h = snprintf(header, sizeof(header), "data %lu ", payloadLength + 1);
    memmove(buffer + h + 1, buffer, payloadLength);
    memcpy(buffer, header, (size_t)h);
    buffer[h] = type;
    SendMas(buffer, (unsigned long)h + 1 + payloadLength);
    return 1;
}

int TCPClient::SendStartCommands(int points, int maxHours, bool events, int am)
{
    char text[256];
    snprintf(text, sizeof(text),
             "set_count_points %d;set_max_dhours %d;get_all_cur on%s;set_param am %d;get_param gu;get_param uf;",
             points, maxHours, events ? " se" : "", am);
    return SendCmd(text);
}

void TCPClient::SetCallBack(OnlineCallBack function, int number)
{
    if (number >= 1 && number <= 5)
        m_callbacks[number - 1] = function;
}

int TCPClient::Close()
{
    CloseAll();
    m_keepThread.End(kThreadWait);
    m_window = 0;
    return 1;
}

void TCPClient::Call(int number, LPARAM a, LPARAM b)
{
    OnlineCallBack f = m_callbacks[number - 1];
    if (f)
        f(a, b);
}

int TCPClient::SendHost(const PluginMsg& msg)
{
    return m_host.Send(msg);
}

LRESULT TCPClient::SendWindow(UINT message, WPARAM w, LPARAM l, bool* answered)
{
    HWND wnd = m_window;
    DWORD_PTR result = 0;
    bool ok = wnd && SendMessageTimeoutA(wnd, message, w, l, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                                         m_sendTimeout, &result);
    if (answered)
        *answered = ok;
    return ok ? (LRESULT)result : 0;
}

void TCPClient::PostWindow(UINT message, WPARAM w, LPARAM l)
{
    HWND wnd = m_window;
    if (wnd)
        PostMessageA(wnd, message, w, l);
}

bool TCPClient::IsLinkAlive()
{
    if (IsClientMode()) {
        LockClients();
        SocketInClient* c = GetClient(0);
        bool alive = c && c->IsActive() && c->IsOpen();
        UnlockClients();
        return alive;
    }
    return m_socket != INVALID_SOCKET;
}

unsigned long TCPClient::Thread(long kind)
{
    if (kind == 2) {
        KeepaliveLoop();
        return 0;
    }
    return SocketIn::Thread(kind);
}

void TCPClient::KeepaliveLoop()
{
    m_keepSent = 0;
    while (!m_keepThread.IsEnding()) {
        Sleep(100);
        if (m_keepThread.IsEnding())
            break;
        DWORD now = Now();
        if (now - m_lastData <= kKeepaliveSilence)
            continue;
        if (m_keepSent) {
            // Two minutes of silence: the reader reports the loss through OnClose.
            LockClients();
            SocketInClient* c = GetClient(0);
            if (c)
                c->CloseSocket(0);
            UnlockClients();
            break;
        }
        m_keepSent = 1;
        SendCmd("Q;");
        m_lastData = now;
    }
}

long TCPClient::FromThreadInData(SocketInClient* connection, char* buffer, unsigned long* length,
                                 long pending)
{
    m_lastData = Now();
    return SocketIn::FromThreadInData(connection, buffer, length, pending);
}

void TCPClient::OnClose(SocketInClient* connection)
{
    m_keepThread.End(kThreadWait);
    m_devices.Free();
    PostWindow(WM_ONLINE_LOST, 0, 0);
    Call(ONLINE_CB_LOST, (LPARAM)connection, 0);
}

void TCPClient::OnDeviceKey(int code, const char* rest)
{
    char key[StringCmd::GETWORD_OUT + 1];
    StringCmd::GetWord(rest, key);
    // A key longer than any device name and number can make is not one of ours.
    if (strlen(key) > 39)
        return;
    char name[40];
    int number = 0;
    if (!SplitNameNumber(name, sizeof(name), &number, key))
        return;
    bool notify = false;
    m_devices.Lock();
    LastTo* r = m_devices.FindDevice(name, number);
    if (r) {
        if (code == CODE_LOCKDEV) {
            r->lock |= LASTTO_LOCKED;
        } else {
            BYTE bit = code == CODE_UNLOCKDEV ? LASTTO_LOCKED : LASTTO_REGPENDING;
            if (r->lock & bit) {
                r->lock &= (BYTE)~bit;
                notify = true;
            }
        }
        number = r->number;
    }
    m_devices.Unlock();
    if (notify) {
        PluginMsg m = MakePluginMsg(PM_SERVEREVENT);
        memcpy(m.name, name, strlen(name) + 1);
        m.number = (UINT32)number;
        SendHost(m);
    }
}

void TCPClient::InCommandString(SocketInClient* connection, char* unit, unsigned long length)
{
    if (!unit)
        return;
    if (SameText(unit, length, "q")) {
        m_keepSent = 0;
        return;
    }
    if (SameText(unit, length, "No authentication"))
        return;
    char word[StringCmd::GETWORD_OUT + 1];
    const char* rest = StringCmd::GetWord(unit, word);
    int code = m_words.FindCmd(word);
    switch (code) {
    case CODE_WELCOME:
        if (connection && !connection->IsLogged()) {
            connection->SetLogged(1);
            Call(ONLINE_CB_LOGIN, 0, 0);
        }
        break;
    case CODE_ERROR:
        if (connection && !connection->IsLogged()) {
            PostWindow(WM_ONLINE_REFUSED, 0, 0);
            Call(ONLINE_CB_LOGIN, 1, 0);
        }
        break;
    case CODE_DATA: {
        const char* p = unit + 4;
        const char* end = unit + length;
        while (p < end && *p == ' ')
            ++p;
        unsigned long n = 0;
        bool digits = false;
        while (p < end && *p >= '0' && *p <= '9' && n < 100000000UL) {
            n = n * 10 + (unsigned long)(*p - '0');
            ++p;
            digits = true;
        }
        if (!digits || p >= end || *p != ' ')
            break;
        ++p;
        unsigned long header = (unsigned long)(p - unit);
        if (length < header || length - header < n || n < 1)
            break;
        const unsigned char* payload = (const unsigned char*)p;
        if (payload[0] == 1) {
            if (connection && n >= 18) {
                connection->m_infoByte = payload[1];
                memcpy(connection->m_info, payload + 2, 16);
            }
        } else {
            InCurData(payload[0], payload + 1, n - 1);
        }
        break;
    }
    case CODE_RETPARAM: {
        char name[StringCmd::GETWORD_OUT + 1];
        rest = StringCmd::GetWord(rest, name);
        if (strcmp(name, "gu") == 0) {
            char value[StringCmd::GETWORD_OUT + 1];
            StringCmd::GetWord(rest, value);
            PluginMsg m = MakePluginMsg(PM_SETGROUPUSER);
            m.flags = StrToUInt(value) & 0xFF;
            SendHost(m);
        }
        break;
    }
    case CODE_SENDMSG: {
        PluginMsg m = MakePluginMsg(PM_SERVERMESSAGE, (UINT_PTR)rest);
        SendHost(m);
        break;
    }
    case CODE_REREADBP:
        SendHost(MakePluginMsg(PM_REREADBASEPOINTS));
        break;
    case CODE_LOCKDEV:
    case CODE_UNLOCKDEV:
    case CODE_REGDEV:
        OnDeviceKey(code, rest);
        break;
    case CODE_VERSION: {
        UINT32 v[4];
        char item[StringCmd::GETWORD_OUT + 1];
        for (int i = 0; i < 4; ++i) {
            rest = StringCmd::GetWord(rest, item);
            v[i] = (UINT32)StrToUInt(item);
        }
        SendHost(MakePluginMsg(PM_SETFILTER, (UINT_PTR)v, 16));
        break;
    }
    default:
        break;
    }
    if (m_callbacks[ONLINE_CB_RAW - 1]) {
        char* copy;
        NEW_MAS(copy, char, length + 1);
        if (copy) {
            memcpy(copy, unit, length);
            copy[length] = 0;
            Call(ONLINE_CB_RAW, (LPARAM)copy, 0);
            DEL_MAS(copy);
        }
    }
}

HMODULE TCPClient::LoadOwnLibrary(const char* fileName)
{
    if (!m_libFolder[0])
        return 0;
    char path[MAX_PATH];
    if (snprintf(path, sizeof(path), "%s%s", m_libFolder, fileName) >= (int)sizeof(path))
        return 0;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return 0;
    return LoadLibraryA(path);
}

void TCPClient::FindAddress(float lat, float lon, char* out)
{
    out[0] = 0;
    if (!m_host.XFindAdress)
        return;
    char buffer[512];
    memset(buffer, 0, sizeof(buffer));
    m_host.XFindAdress(buffer, lat, lon);
    buffer[sizeof(buffer) - 1] = 0;
    strncpy(out, buffer, LASTTO_ADDRLEN - 1);
    out[LASTTO_ADDRLEN - 1] = 0;
}
