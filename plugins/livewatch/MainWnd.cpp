/*
 * Runs the window of current objects: a list child over the whole client area and a count painted
 * by the window itself. WndProc sorts the messages into groups: the host frame's questions, news
 * about the online data, and requests that act on the main window. Loaded data goes through
 * FillList from the client's device table into m_list, and EmptyList takes it out again. m_client,
 * m_main and the list's window may be absent, so the methods test them before use.
 */
#include "MainWnd.h"

#include <stdio.h>
#include <string.h>

#include "HostCalls.h"
#include "Helpers.h"
#include "lwmodule.h"
#include "plugin.h"

namespace {

const UINT KWM_CHILDTEXT_ = 10034;
const UINT KWM_FRAMEKIND_ = 10036;
const UINT KWM_SETFRAME_ = 10037;
const UINT KWM_GETTABIMAGE_ = 10041;

}  // namespace

MainWnd::MainWnd()
    : m_wait(MsgWnd::kCurrent), m_client(0), m_main(0), m_frameKind(3), m_frame(0), m_fills(0), m_empties(0),
      m_shown(0)
{
    m_options[0] = 3;
    m_options[1] = 0;
    memset(&m_tz, 0, sizeof m_tz);
    memset(m_colours, 0, sizeof m_colours);
}

MainWnd::~MainWnd()
{
    // The window goes while m_list and m_wait still exist, since messages sent during its
    // destruction can reach handlers that use them.
    if (m_hWnd)
        DestroyWindow(m_hWnd);
}

int MainWnd::OnCreate(CREATESTRUCTA* cs)
{
    KWnd::OnCreate(cs);
    SetWindowTextA(m_hWnd, "Список текущих объектов");
    char folder[MAX_PATH];
    // The folder is set before the list's window is created.
    if (ModuleFolderPath(lw::Module(), "", folder, sizeof folder))
        m_list.SetFolder(folder);
    RECT client;
    GetClientRect(m_hWnd, &client);
    m_list.Create(lw::Module(), m_hWnd, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, client, 0, 0);
    // The order matters: the colour icons are set only once the list has a window, and
    // RefreshColours empties the list, so FillList has to come after it.
    RefreshColours();
    FillList(0);
    return 0;
}

void MainWnd::RefreshColours()
{
    // The rows are gone after this call even when no colour function is available; a caller that
    // wants them back must call FillList.
    EmptyList();
    PFN_GetColor get = lw::GetColorFn();
    if (!get)
        return;
    for (int i = 0; i < 14; ++i) {
        m_colours[i] = get(i);
        if (m_list.m_hWnd)
            m_list.SetColorIcon(m_colours[i], i);
    }
}

void MainWnd::EmptyList()
{
    ++m_empties;
    m_shown = 0;
    if (m_list.m_hWnd)
        m_list.ClearList();
    // The handle is tested because InvalidateRect with a null window repaints every window on the
    // desktop.
    if (m_hWnd)
        InvalidateRect(m_hWnd, 0, TRUE);
}

void MainWnd::FillList(int empty)
{
    // Without a client the call does nothing at all, so a nonzero empty does not clear the list
    // either.
    if (!m_client)
        return;
    if (empty)
        EmptyList();
    ++m_fills;
    // OnPaint shows this stored count, which stays until the next FillList or EmptyList.
    m_shown = m_client->GetDevices()->Count();
    if (m_list.m_hWnd)
        m_list.SetDevices(m_client->GetDevices(), &m_tz, empty);
    if (m_hWnd)
        InvalidateRect(m_hWnd, 0, TRUE);
}

void MainWnd::CloseWait()
{
    if (m_wait.m_hWnd)
        DestroyWindow(m_wait.m_hWnd);
    EnableWindow(m_hWnd, TRUE);
}

LRESULT MainWnd::AddressProgress(int percent, const char* text)
{
    // The wait window's existence is the state of the pass. Percent 0 opens it and 40 moves the
    // bar; 100 closes it. If the user cancels at 40, OnCommand destroys the window, and the next
    // message with 41 finds none and gets 1 instead of 0.
    if (!m_wait.m_hWnd) {
        if (percent != 0)
            return 1;
        EnableWindow(m_hWnd, TRUE);
        m_wait.Show(lw::Module(), m_hWnd, "Поиск адресов", MsgWnd::kChild);
        return 0;
    }
    if (percent >= 100) {
        CloseWait();
        return 0;
    }
    m_wait.SetProgress((float)percent);
    if (text)
        m_wait.SetText(text);
    return 0;
}

void MainWnd::SelectDevice(const char* name, int number)
{
    // The card message goes out first, whichever double-click action is set and whether or not the
    // device is found.
    PluginMsg card = MakePluginMsg(PM_SHOWCARDOBJ);
    lstrcpynA(card.name, name, PLUGINMSG_NAMELEN);
    card.number = (UINT32)number;
    SendPluginsMessage(card);
    if (m_options[1] == 1) {
        // The list window of current objects carries the rows; without a row nothing more is
        // done.
        return;
    }
    if (!m_client)
        return;
    DeviceOndrel* t = m_client->GetDevices();
    float lat = 0, lon = 0;
    bool found = false;
    // The lock covers the search, the copying of the coordinates and the move. r must not be used
    // after Unlock, which is why lat and lon are copied out.
    t->Lock();
    LastTo* r = t->FindDevice(name, number);
    if (r) {
        // The current point is used only when its fix is 1; otherwise the map is centred on the
        // point kept in valid.
        const _MTochka& p = r->cur.fix == 1 ? r->cur : r->valid;
        lat = p.lat;
        lon = p.lon;
        t->MoveToEnd(r);
        found = true;
    }
    t->Unlock();
    // These calls run after Unlock, so the table is not held while the maps are being centred.
    if (found) {
        lw::MarkPositionsChanged();
        CenterMaps(lat, lon);
    }
}

void MainWnd::OnCommand(unsigned short, unsigned short id, HWND)
{
    if (id == MSGWND_CANCEL_COMMAND)
        CloseWait();
}

void MainWnd::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    if (m_list.m_hWnd)
        MoveWindow(m_list.m_hWnd, 0, 0, size.cx, size.cy, TRUE);
}

// Does nothing with timers here; the lost-link timer is set on m_main, so its WM_TIMER goes to
// that window.
void MainWnd::OnTimer(UINT_PTR, void*) {}

void MainWnd::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT r;
    GetClientRect(m_hWnd, &r);
    FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
    char text[64];
    snprintf(text, sizeof text, "Объектов: %lu", m_shown);
    SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, 4, 4, text, (int)strlen(text));
    EndPaint(m_hWnd, &ps);
}

LRESULT MainWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT:
        // The frame gets the new caption too, and the break lets the base class still set the
        // window's own text.
        if (m_frame)
            SendMessageA(m_frame, KWM_CHILDTEXT_, (WPARAM)m_hWnd, lParam);
        break;
    case LW_SELECTDEVICE: {
        const LastTo* r = (const LastTo*)lParam;
        if (r)
            SelectDevice(r->name, r->number);
        return 0;
    }
    case KWM_FRAMEKIND_:
    case KWM_SETFRAME_:
    case KWM_GETTABIMAGE_:
        return FrameMessage(message, wParam);
    case WM_ONLINE_LOADED:
    case WM_ONLINE_FULLBEGIN:
    case WM_ONLINE_LOST:
    case WM_ONLINE_EVENT:
    case WM_ONLINE_ADDRESS:
        return OnlineMessage(message, wParam, lParam);
    case LW_ARMLOSTTIMER:
    case LW_KILLLOSTTIMER:
    case LW_SHOWREFUSED:
        LinkMessage(message);
        return 0;
    default:
        // A nonzero answer ends the message here; zero passes it on to the base class.
        if (LRESULT handled = LwModuleNotice(message, lParam))
            return handled;
        break;
    }
    return KWnd::WndProc(message, wParam, lParam);
}

// The host frame's questions: its kind, the frame itself, the tab's picture.
LRESULT MainWnd::FrameMessage(UINT message, WPARAM wParam)
{
    switch (message) {
    case KWM_FRAMEKIND_:
        return m_frameKind;
    case KWM_SETFRAME_:
        m_frame = (HWND)wParam;
        break;
    case KWM_GETTABIMAGE_: {
        char* out = (char*)wParam;
        // The caller's buffer must hold at least 260 bytes. If the path cannot be built, the right
        // side of || makes it an empty string.
        if (out)
            ModuleFolderPath(lw::Module(), "imgs\\curobjs.bmp", out, 260) || (out[0] = 0);
        break;
    }
    }
    return 0;
}

// The link's news for the list: loaded, emptied, one device's event, the address pass.
LRESULT MainWnd::OnlineMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ONLINE_LOADED:
        // wParam is the empty flag: nonzero clears the list before the devices are set.
        FillList((int)wParam);
        break;
    case WM_ONLINE_FULLBEGIN:
    case WM_ONLINE_LOST:
        EmptyList();
        break;
    case WM_ONLINE_EVENT:
        // lParam points to the sender's record, which must stay valid until this call returns; a
        // null one only causes a repaint.
        if (lParam && m_list.m_hWnd)
            m_list.UpdateDeviceIcon(*(const LastTo*)lParam);
        InvalidateRect(m_hWnd, 0, FALSE);
        break;
    case WM_ONLINE_ADDRESS:
        return AddressProgress((int)wParam, (const char*)lParam);
    }
    return 0;
}

// The link thread's requests for the main window: the lost-link timer, the refused login.
void MainWnd::LinkMessage(UINT message)
{
    switch (message) {
    case LW_ARMLOSTTIMER:
        // A SetTimer with the same window and id replaces the running timer, so arming twice
        // restarts the wait instead of adding a second timer.
        if (m_main && IsWindow(m_main))
            SetTimer(m_main, LW_LOSTTIMER, LW_LOSTTIMER_MS, 0);
        break;
    case LW_KILLLOSTTIMER:
        if (m_main && IsWindow(m_main))
            KillTimer(m_main, LW_LOSTTIMER);
        break;
    case LW_SHOWREFUSED:
        // The call returns only when the user closes the box, so a sender using SendMessage waits
        // that long.
        MessageBoxA(m_main, "Неверное имя пользователя или пароль.", "Сервер OnLine", MB_OK | MB_ICONERROR);
        break;
    }
}
