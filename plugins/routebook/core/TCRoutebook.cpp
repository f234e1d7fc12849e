#include "TCRoutebook.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "ZorbHelpers.h"

TCRoutebook::TCRoutebook()
    : TCPSession(SessionPreset(SESSION_KIND_ROUTES)), m_port(ROUTES_DEFAULT_PORT), m_notify(0), m_lists(0), m_points(0)
{
    unsigned long version[4] = {0, 0, 0, 0};
    TCPSession::ReadOwnLoginVersion(version);
    if (version[0] || version[1] || version[2] || version[3])
        SetLoginVersion(version);
}

TCRoutebook::~TCRoutebook()
{
    m_notify = 0;
    Close();
    SecureZeroMemory(&m_password[0], m_password.size());
}

void TCRoutebook::SetServer(const char* address, unsigned short port, const char* user, const char* password)
{
    SectionLocker l(m_settingsLock, "TCRoutebook::SetServer");
    if (address)
        m_address = address;
    if (port)
        m_port = port;
    if (user)
        m_user = user;
    if (password) {
        SecureZeroMemory(&m_password[0], m_password.size());
        m_password = password;
    }
}

int TCRoutebook::Connect()
{
    std::string address, user, password;
    unsigned short port;
    {
        SectionLocker l(m_settingsLock, "TCRoutebook::Connect");
        address = m_address;
        user = m_user;
        password = m_password;
        port = m_port;
    }
    int done = 0;
    if (!address.empty() && TCPSession::Connect(address.c_str(), port) == 0)
        done = Login(user.c_str(), password.c_str()) == SESSION_AUTH_SENT;
    SecureZeroMemory(&password[0], password.size());
    return done;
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
    pointBytes -= pointBytes % 8;
    if (pointBytes > LMARSH_MAXPOINTS * 8)
        pointBytes = LMARSH_MAXPOINTS * 8;
    size_t nameLength = strlen(kept);
    std::vector<unsigned char> payload;
    try {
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
        InterlockedIncrement(&m_points);
        if (known)
            Notify(ROUTES_WM_POINTS, (WPARAM)id);
    }
}
