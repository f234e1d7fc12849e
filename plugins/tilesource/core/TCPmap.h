// The tile plug-in's one link to the map server: a session of client kind 15 (the login block
// with 32 zero bytes after the version, a refused send connects again once). One text request
// per tile, "gmi ms %d nx %d ny %d tm %u tv %u;" (" rd" before the ";" fetches the tile anew);
// the server answers with tile blocks (17) and status texts (93).
//
// Tiles and texts go to the tile window as heap copies posted to it (SMW_TILEDATA: wParam the
// block after its type byte, lParam its length; SMW_SERVERTEXT: wParam a NUL-terminated text);
// the window frees them with TileMessageFree. A refused login reaches the window as the server's
// text: never a silent empty map.
//
// The connection is made on the session's connect thread (StartConnect); a second start while
// one runs is refused.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "TCPSession.h"

#define SMW_REDRAWSOON 20025
#define SMW_TILEDATA 20026
#define SMW_SERVERTEXT 20027
#define TCPMAP_PORT 17240
#define TCPMAP_REQUEST_MAX 256

void TileMessageFree(WPARAM block);

class TCPmap : public TCPSession {
public:
    TCPmap();
    ~TCPmap() override;

    // The window that gets tiles and texts; a refusal that came before it is handed to it now.
    void SetWindow(HWND window);
    // Effective parameters of the next connection (the session's kept target; null texts are
    // empty, port 0 is port 0).
    void SetTarget(const char* server, unsigned short port, const char* user, const char* password)
    {
        TCPSession::SetTarget(server, port, user, password, false);
    }
    // 1 when a connection thread was started, 0 while one still runs.
    int StartConnect() { return RunConnect(); }
    // Waits until no connection thread runs (at most ms); true when none does.
    bool WaitConnectDone(DWORD ms) { return WaitStarted(ms); }

    // Formats a request into out (TCPMAP_REQUEST_MAX bytes); its length.
    static int FormatRequest(char* out, int scale, long column, long row, unsigned char provider,
                             unsigned char view, bool forced);
    // Sends one request; true when it was queued. Without a connection it starts the connection
    // thread and answers false: the request after the login goes through.
    bool GetMapImage(int scale, long column, long row, unsigned char provider, unsigned char view, bool forced);

protected:
    void OnBlock(SocketInClient* connection, unsigned char type, const unsigned char* payload,
                 unsigned long length) override;
    void OnReply(SocketInClient* connection, int code, const char* rest, char* unit,
                 unsigned long length) override;
    void OnLogin(SocketInClient* connection, int result) override;

private:
    void OnServerText(const char* text);
    void OnTileBlock(const unsigned char* bytes, unsigned long length);

    volatile HWND m_window;
    char m_refusal[256];   // the last refused login's text, until a login goes through
    CRITICAL_SECTION m_paramLock;
};
