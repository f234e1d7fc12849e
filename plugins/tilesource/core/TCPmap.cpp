/*
 * Links the map window to the tile server: it formats and sends tile requests, and passes tiles
 * and texts from the session's callbacks to the window as posted messages. Each message carries a
 * heap copy that the receiver frees with TileMessageFree. A refused login is also remembered under
 * m_paramLock, so that a window set later still learns of it.
 */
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

// Must use the heap the posting functions allocate from; zero is ignored.
void TileMessageFree(WPARAM block)
{
    if (block)
        HeapFree(GetProcessHeap(), 0, (void*)block);
}

TCPmap::TCPmap() : TCPSession(TileSettings()), m_window(0)
{
    m_refusal[0] = 0;
    SetTarget("", TCPMAP_PORT, "", "");
    InitializeCriticalSection(&m_paramLock);
}

TCPmap::~TCPmap()
{
    // The link is stopped before the lock is deleted, because OnReply and OnLogin use that lock.
    StopConnect();
    Close();
    DeleteCriticalSection(&m_paramLock);
}

void TCPmap::SetWindow(HWND window)
{
    char text[sizeof m_refusal];
    EnterCriticalSection(&m_paramLock);
    m_window = window;
    memcpy(text, m_refusal, sizeof text);
    LeaveCriticalSection(&m_paramLock);
    // Repeats a refusal that came before there was a window. m_window is already set, as
    // OnServerText posts to it.
    if (window && text[0])
        OnServerText(text);
}

int TCPmap::FormatRequest(char* out, int scale, long column, long row, unsigned char provider,
                          unsigned char view, bool forced)
{
    int n = snprintf(out, TCPMAP_REQUEST_MAX, forced ? "gmi ms %d nx %ld ny %ld tm %u tv %u rd;" : "gmi ms %d nx %ld ny %ld tm %u tv %u;",
                     scale, column, row, (unsigned)provider, (unsigned)view);
    // snprintf returns the full length even when it cuts the text, so the count is limited to what
    // the buffer holds. An unforced request reads "gmi ms 3 nx 5 ny 7 tm 1 tv 0;".
    return n < 0 ? 0 : (n >= TCPMAP_REQUEST_MAX ? TCPMAP_REQUEST_MAX - 1 : n);
}

bool TCPmap::GetMapImage(int scale, long column, long row, unsigned char provider, unsigned char view, bool forced)
{
    char text[TCPMAP_REQUEST_MAX];
    int n = FormatRequest(text, scale, column, row, provider, view, forced);
    // Without a link the request is not kept: a connection is started, and the window's retry
    // redraw asks again.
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
    // A failed post leaves the copy without a receiver, so it is freed here.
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

// Type 17 is a tile; type 93 with a first byte of 1 is a text without a terminator, cut to 255
// bytes. Other blocks are ignored.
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
        // Falls back to the whole unit when nothing follows the code.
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
        // An accepted login ends the stored refusal, so SetWindow does not repeat it.
        m_refusal[0] = 0;
        LeaveCriticalSection(&m_paramLock);
    }
}
