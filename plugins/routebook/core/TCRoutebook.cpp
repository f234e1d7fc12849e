/*
 * Sends the route commands and takes in the replies. Short text commands and the framed upload
 * block both go out through Send, which connects first when the link is down. Replies arrive in
 * OnBlock, which stores the data, then counts the reply, then posts the message, so whoever sees
 * the count or the message finds the data in the store.
 */
#include "TCRoutebook.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "ZorbHelpers.h"

TCRoutebook::TCRoutebook()
    : TCPSession(SessionPreset(SESSION_KIND_ROUTES)), m_notify(0), m_lists(0), m_points(0)
{
    SetTarget(0, ROUTES_DEFAULT_PORT, 0, 0);
    UseOwnLoginVersion();
}

TCRoutebook::~TCRoutebook()
{
    // Cleared first, so blocks that arrive during the closing post nothing. Close is called here
    // because m_store is already destroyed when the base class destructor runs.
    m_notify = 0;
    Close();
}

int TCRoutebook::Connect()
{
    int login;
    return ConnectTarget(&login) && login == SESSION_AUTH_SENT ? 1 : 0;
}

int TCRoutebook::Send(const void* bytes, unsigned long length)
{
    // A link that refuses the bytes is made again once by the session itself (its reconnect rule).
    if (!IsLinkAlive() && !Connect())
        return 0;
    return SendMas(bytes, length) ? 1 : 0;
}

int TCRoutebook::RequestPoints(int id)
{
    char text[40];
    // The longest id, -2147483648, makes 27 characters and the NUL, which fits in text.
    snprintf(text, sizeof text, "get_base_marsh %d;", id);
    return SendText(text);
}

int TCRoutebook::Delete(int id)
{
    char text[40];
    snprintf(text, sizeof text, "del_base_marsh %d;", id);
    return SendText(text);
}

int TCRoutebook::AddMarshrut(const char* name, int deviation, int stayTime, const float* points,
                             unsigned long pointBytes)
{
    char kept[LMARSH_NAMELEN];
    CopyText(kept, sizeof kept, name ? name : "");
    if (!points)
        pointBytes = 0;
    // Whole pairs only: 20 bytes become 16.
    pointBytes -= pointBytes % 8;
    if (pointBytes > LMARSH_MAXPOINTS * 8)
        pointBytes = LMARSH_MAXPOINTS * 8;
    size_t nameLength = strlen(kept);
    std::vector<unsigned char> payload;
    try {
        // Name, NUL, two 4-byte numbers, points: the name "A" with one point takes 1 + 1 + 8 + 8 =
        // 18 bytes, the numbers at offset 2 and the points at 10.
        payload.resize(nameLength + 1 + 8 + pointBytes);
    } catch (...) {
        return 0;
    }
    memcpy(&payload[0], kept, nameLength + 1);
    INT32 words[2] = {deviation, stayTime};
    memcpy(&payload[nameLength + 1], words, 8);
    if (pointBytes)
        memcpy(&payload[nameLength + 9], points, pointBytes);
    MakeMasCmd block;
    if (FrameBlock(ROUTES_BLOCK_ADD, payload.data(), (unsigned long)payload.size(), &block))
        return 0;
    return Send(block.GetData(), block.GetLength());
}

void TCRoutebook::Notify(UINT message, WPARAM wParam)
{
    // Read once, so the handle tested is the one posted to even if another thread clears m_notify
    // in between.
    HWND w = m_notify;
    if (w)
        PostMessageA(w, message, wParam, 1);
}

void TCRoutebook::OnBlock(SocketInClient* connection, unsigned char type, const unsigned char* payload,
                          unsigned long length)
{
    (void)connection;
    if (type == ROUTES_BLOCK_LIST) {
        m_store.Replace(ReadRouteList(payload, length));
        InterlockedIncrement(&m_lists);
        Notify(ROUTES_WM_LIST, 0);
    } else if (type == ROUTES_BLOCK_POINTS && length >= 4) {
        INT32 id;
        memcpy(&id, payload, 4);
        bool known = m_store.SetPoints(id, ReadRoutePoints(payload + 4, length - 4));
        // Counted for an unknown id too; only the message depends on the route being in the store.
        InterlockedIncrement(&m_points);
        if (known)
            Notify(ROUTES_WM_POINTS, (WPARAM)id);
    }
}
