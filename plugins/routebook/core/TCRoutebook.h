// The route plug-in's link to the data server (client kind 11): "get_base_marsh;" asks for the
// list (answered by the '$' text block), "get_base_marsh <id>;" for one route's points (the '%'
// block), block 35 uploads a new route and "del_base_marsh <id>;" deletes one; none of the last
// two is answered. A send that finds no link connects and logs in first.
//
// Threads: the replies are read on the connection's reader thread, which swaps the new list or
// route into the store and posts ROUTES_WM_LIST (list stored) or ROUTES_WM_POINTS (wParam: the
// route id; points stored) to the notify window. Sends run on the caller's thread.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "RouteStore.h"
#include "TCPSession.h"

#define ROUTES_WM_LIST 2024
#define ROUTES_WM_POINTS 2025
#define ROUTES_DEFAULT_PORT 17240
#define ROUTES_BLOCK_ADD 35
#define ROUTES_BLOCK_LIST '$'
#define ROUTES_BLOCK_POINTS '%'

class TCRoutebook : public TCPSession {
public:
    TCRoutebook();
    ~TCRoutebook() override;

    BMashrut& Store() { return m_store; }
    // Keeps the server settings (the session's SetTarget: null texts and port 0 keep the old ones).
    void SetServer(const char* address, unsigned short port, const char* user, const char* password)
    {
        SetTarget(address, port, user, password);
    }
    void SetNotifyWindow(HWND window) { m_notify = window; }
    // Closes what is open, connects to the kept server and logs in; 1, or 0 without a link.
    int Connect();
    // The bytes on the link, connecting first when there is none; 1 or 0.
    int Send(const void* bytes, unsigned long length);
    int SendText(const char* text) { return Send(text, (unsigned long)strlen(text)); }
    int RequestList() { return SendText("get_base_marsh;"); }
    int RequestPoints(int id);
    int Delete(int id);
    // Uploads a new route: name (cut to 51 characters), deviation, stay time and the points
    // (pairs of latitude, longitude; pointBytes / 8 of them) as block 35. 1 when sent.
    int AddMarshrut(const char* name, int deviation, int stayTime, const float* points, unsigned long pointBytes);
    // The lists and points replies read so far (tests wait on them).
    long ListsRead() const { return m_lists; }
    long PointsRead() const { return m_points; }

protected:
    void OnBlock(SocketInClient* connection, unsigned char type, const unsigned char* payload,
                 unsigned long length) override;

private:
    void Notify(UINT message, WPARAM wParam);

    BMashrut m_store;
    volatile HWND m_notify;
    volatile LONG m_lists, m_points;
};
