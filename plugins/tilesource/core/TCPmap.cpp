#include "TCPmap.h"

#include <stdio.h>
#include <string.h>

#include "ZorbHelpers.h"

namespace {

SessionSettings TileSettings()
{
    SessionSettings s = SessionPreset(SESSION_KIND_TILES);
    s.refusalWord = "Error";
    return s;
}

const char kRefused[] = "Сервер карт отказал во входе: ";

}  // namespace

void TileMessageFree(WPARAM block)
{
    if (block)
        HeapFree(GetProcessHeap(), 0, (void*)block);
}

TCPmap::TCPmap() : TCPSession(TileSettings()), m_window(0), m_targetPort(TCPMAP_PORT), m_connecting(0), m_thread(0)
{
    m_server[0] = m_user[0] = m_password[0] = m_refusal[0] = 0;
    InitializeCriticalSection(&m_paramLock);
}

TCPmap::~TCPmap()
{
    WaitConnectDone(INFINITE);
    if (m_thread)
        CloseHandle(m_thread);
    Close();
    SecureZeroMemory(m_password, sizeof m_password);
    DeleteCriticalSection(&m_paramLock);
}

void TCPmap::SetWindow(HWND window)
{
    char text[sizeof m_refusal];
    EnterCriticalSection(&m_paramLock);
    m_window = window;
    memcpy(text, m_refusal, sizeof text);
    LeaveCriticalSection(&m_paramLock);
    if (window && text[0])
        OnServerText(text);
}

void TCPmap::SetTarget(const char* server, unsigned short port, const char* user, const char* password)
{
    EnterCriticalSection(&m_paramLock);
    CopyText(m_server, sizeof m_server, server ? server : "");
    m_targetPort = port;
    CopyText(m_user, sizeof m_user, user ? user : "");
    CopyText(m_password, sizeof m_password, password ? password : "");
    LeaveCriticalSection(&m_paramLock);
}

int TCPmap::StartConnect()
{
    if (InterlockedCompareExchange(&m_connecting, 1, 0) != 0)
        return 0;
    if (m_thread)
        CloseHandle(m_thread);
    m_thread = CreateThread(0, 0, ConnectThread, this, 0, 0);
    if (!m_thread) {
        InterlockedExchange(&m_connecting, 0);
        return 0;
    }
    return 1;
}

bool TCPmap::WaitConnectDone(DWORD ms)
{
    HANDLE t = m_thread;
    if (!t || !m_connecting)
        return true;
    return WaitForSingleObject(t, ms) == WAIT_OBJECT_0;
}

DWORD WINAPI TCPmap::ConnectThread(void* arg)
{
    TCPmap* self = (TCPmap*)arg;
    char server[256], user[256], password[256];
    EnterCriticalSection(&self->m_paramLock);
    memcpy(server, self->m_server, sizeof server);
    memcpy(user, self->m_user, sizeof user);
    memcpy(password, self->m_password, sizeof password);
    unsigned short port = self->m_targetPort;
    LeaveCriticalSection(&self->m_paramLock);
    if (self->Connect(server, port) == 0)
        self->Login(user, password);
    SecureZeroMemory(password, sizeof password);
    InterlockedExchange(&self->m_connecting, 0);
    return 0;
}

int TCPmap::FormatRequest(char* out, int scale, long column, long row, unsigned char provider,
                          unsigned char view, bool forced)
{
    int n = snprintf(out, TCPMAP_REQUEST_MAX, forced ? "gmi ms %d nx %ld ny %ld tm %u tv %u rd;" : "gmi ms %d nx %ld ny %ld tm %u tv %u;",
                     scale, column, row, (unsigned)provider, (unsigned)view);
    return n < 0 ? 0 : (n >= TCPMAP_REQUEST_MAX ? TCPMAP_REQUEST_MAX - 1 : n);
}

bool TCPmap::GetMapImage(int scale, long column, long row, unsigned char provider, unsigned char view, bool forced)
{
    char text[TCPMAP_REQUEST_MAX];
    int n = FormatRequest(text, scale, column, row, provider, view, forced);
    if (!IsLinkAlive()) {
        StartConnect();
        return false;
    }
    return SendMas(text, (unsigned long)n) == 1;
}

void TCPmap::OnTileBlock(const unsigned char* bytes, unsigned long length)
{
    HWND w = m_window;
    if (!w)
        return;
    void* copy = HeapAlloc(GetProcessHeap(), 0, length ? length : 1);
    if (!copy)
        return;
    memcpy(copy, bytes, length);
    if (!PostMessageA(w, SMW_TILEDATA, (WPARAM)copy, (LPARAM)length))
        TileMessageFree((WPARAM)copy);
}

void TCPmap::OnServerText(const char* text)
{
    HWND w = m_window;
    if (!w)
        return;
    char* copy = (char*)HeapAlloc(GetProcessHeap(), 0, 256);
    if (!copy)
        return;
    CopyText(copy, 256, text);
    if (!PostMessageA(w, SMW_SERVERTEXT, (WPARAM)copy, 0))
        TileMessageFree((WPARAM)copy);
}

void TCPmap::OnBlock(SocketInClient*, unsigned char type, const unsigned char* payload, unsigned long length)
{
    if (type == 17) {
        OnTileBlock(payload, length);
    } else if (type == 93 && length >= 1 && payload[0] == 1) {
        char text[256];
        unsigned long n = length - 1;
        if (n > sizeof text - 1)
            n = sizeof text - 1;
        memcpy(text, payload + 1, n);
        text[n] = 0;
        OnServerText(text);
    }
}

void TCPmap::OnReply(SocketInClient*, int code, const char* rest, char* unit, unsigned long)
{
    if (code == SESSION_CODE_REFUSED) {
        char text[256];
        snprintf(text, sizeof text, "%s%s", kRefused, rest && *rest ? rest : unit);
        EnterCriticalSection(&m_paramLock);
        CopyText(m_refusal, sizeof m_refusal, text);
        LeaveCriticalSection(&m_paramLock);
        OnServerText(text);
    }
}

void TCPmap::OnLogin(SocketInClient*, int result)
{
    if (result == SESSION_LOGIN_UNSAFE)
        OnServerText(UnsafeLoginText());
    if (result == SESSION_LOGIN_ACCEPTED) {
        EnterCriticalSection(&m_paramLock);
        m_refusal[0] = 0;
        LeaveCriticalSection(&m_paramLock);
    }
}
