/*
 * Runs the alarm window: it groups incoming events by device, shows one device at a time and lets
 * the operator step between them. AddAlarm files a copy of the event, updates the device's entry
 * and tab rank, and hands over to SelectDevice, which draws the caption, header and row if the
 * device is the one shown. m_current holds that device's number, or -1 for none. Other code
 * reaches the window through posted messages for header and history, handled in DlgCallBack.
 * OnInit builds panes, card, lists and tabs in that order, as the later steps use the controls the
 * earlier ones placed.
 */
#include "DlgMsg.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <png.h>

#include "BasePointWnd.h"
#include "DateText.h"
#include "EventList.h"
#include "HostCalls.h"
#include "OperatorCommands.h"
#include "Settings.h"
#include "Sound.h"
#include "ZorbHelpers.h"
#include "packedtime.h"
#include "peers.h"

namespace {

// Rows are filled by column title, so these texts must stay equal to the ones PutEventRow uses.
// The two lists differ in the fifth column alone.
const char* const kAlarmTitles[] = {"Время", "Пользователь", "Имя Ondrel", "Номер Ondrel", "Датчик", "Событие"};
const char* const kLogTitles[] = {"Время", "Пользователь", "Имя Ondrel", "Номер Ondrel", "Оператор", "Событие"};
const char* const kActionTitles[] = {"Действия"};
const int kButton = 160;
// The least width of the tab strip between the buttons, and the height of its own row.
const int kTabRoom = 120;
const int kTabRowHeight = 27;

// The device label, as the card and the caption use it: "AB" and 42 give "AB_000042", cut at 24
// characters.
std::string Key(const char* devName, int devNumber)
{
    char key[64];
    snprintf(key, sizeof key, "%s_%06lu", devName, (unsigned long)devNumber);
    key[24] = 0;
    return key;
}


// A picture file read through libpng into a 32-bit bitmap over the dialog's face colour (what
// is transparent in it shows the window behind). Null when the file is missing, is no PNG or
// is larger than kPictureMax on a side.
const unsigned kPictureMax = 256;
// The caller owns the bitmap and must delete it; size is set on success only.
HBITMAP LoadPicture(const std::string& path, SIZE* size)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return 0;
    if (!image.width || !image.height || image.width > kPictureMax || image.height > kPictureMax) {
        png_image_free(&image);
        return 0;
    }
    image.format = PNG_FORMAT_BGRA;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = (LONG)image.width;
    // A negative height makes the rows run from the top down, the order in which libpng delivers
    // them.
    bi.bmiHeader.biHeight = -(LONG)image.height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = 0;
    HBITMAP bitmap = CreateDIBSection(0, &bi, DIB_RGB_COLORS, &bits, 0, 0);
    if (!bitmap) {
        png_image_free(&image);
        return 0;
    }
    // A row stride of 0 means tightly packed rows, which at four bytes a pixel is also the
    // bitmap's layout. This call releases the libpng state itself, on failure too, so
    // png_image_free is not needed after it.
    if (!png_image_finish_read(&image, 0, bits, 0, 0)) {
        DeleteObject(bitmap);
        return 0;
    }
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    // In blue, green, red order, to match the bytes of a BGRA pixel.
    const unsigned ground[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
    BYTE* p = (BYTE*)bits;
    for (size_t i = 0, n = (size_t)image.width * image.height; i < n; ++i, p += 4) {
        // Blended here because the later BitBlt ignores alpha. A channel of 200 with alpha 128
        // over a face of 240 gives (200 * 128 + 240 * 127) / 255 = 219; alpha 0 gives the face
        // colour, alpha 255 leaves the picture's.
        for (int c = 0; c < 3; ++c)
            p[c] = (BYTE)((p[c] * p[3] + ground[c] * (255u - p[3])) / 255u);
        p[3] = 255;
    }
    size->cx = (LONG)image.width;
    size->cy = (LONG)image.height;
    return bitmap;
}

}  // namespace

DlgMsg::DlgMsg(CurEventIntake& intake, const char* programFolder, const char* pluginFolder)
    : m_intake(intake), m_programFolder(programFolder ? programFolder : ""), m_pluginFolder(pluginFolder ? pluginFolder : ""),
      m_serial(0), m_current(-1), m_sounding(false), m_tabs(0), m_card(0), m_cardLib(0), m_listFont(0), m_tabFont(0),
      m_iconDc(0), m_iconBitmap(0), m_iconOld(0), m_linkPicture(0), m_parent(0)
{
    m_currentUser[0] = 0;
    m_linkPictureSize.cx = m_linkPictureSize.cy = 0;
    m_paramIni = m_pluginFolder + "\\paramctrl.ini";
    m_curEventIni = m_pluginFolder + "\\CurEvent.ini";
}

// The window goes before the library: the card inside it was made by that library, whose code must
// still be loaded while the card is destroyed.
DlgMsg::~DlgMsg()
{
    if (Exists())
        DestroyWindow(m_hWnd);
    if (m_cardLib)
        FreeLibrary(m_cardLib);
}

void DlgMsg::Create(HWND mainWindow)
{
    if (Exists())
        return;
    m_parent = mainWindow;
    CreateDlg(CurEventMainWnd::DialogModule(), mainWindow, IDD_ALARM);
}

void DlgMsg::Show()
{
    // Over the program's windows, without taking the operator's keyboard.
    if (Exists())
        SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (Exists())
        RedrawWindow(m_hWnd, 0, 0, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// True once the sound has been stopped and the device already has an entry, so further events of a
// known device keep quiet while a new device may sound. The flag is one for the whole window, not
// one per device.
bool DlgMsg::SoundSilenced(int devNumber) { return !m_sounding && IndexOf(devNumber) >= 0; }

void DlgMsg::SoundStarted(int) { m_sounding = true; }

void DlgMsg::StopSound()
{
    Sounds()->Stop();
    m_sounding = false;
}

// Posted, so the header is redrawn later on the window's own thread; by then another device may be
// shown, and DlgCallBack drops the message.
void DlgMsg::PostHeaderRefresh(int devNumber)
{
    if (Exists())
        PostMessageA(m_hWnd, DMSG_HEADER, (WPARAM)devNumber, 0);
}

// The block is copied because the caller's memory may be gone when the message is handled.
// Ownership of the copy travels in wParam to DMSG_HISTORY, which frees it; if posting fails it is
// freed here. A null block is sent as length 0 and shows as no information, while one over 1 MB is
// dropped.
void DlgMsg::PostHistory(const void* block, UINT32 length)
{
    if (!Exists() || length > (1u << 20))
        return;
    BYTE* copy = new (std::nothrow) BYTE[length + 1];
    if (!copy)
        return;
    if (length && block)
        memcpy(copy, block, length);
    else
        length = 0;
    if (!PostMessageA(m_hWnd, DMSG_HISTORY, (WPARAM)copy, (LPARAM)length))
        delete[] copy;
}

int DlgMsg::IndexOf(int devNumber) const
{
    for (size_t i = 0; i < m_devices.size(); ++i)
        if (m_devices[i].devNumber == devNumber)
            return (int)i;
    return -1;
}

const AlarmDevice* DlgMsg::Device(int index) const
{
    return index >= 0 && index < (int)m_devices.size() ? &m_devices[(size_t)index] : 0;
}

AlarmDevice* DlgMsg::CurrentDevice()
{
    int i = IndexOf(m_current);
    return i >= 0 ? &m_devices[(size_t)i] : 0;
}

// AddAlarm puts new copies at the front, so the first hit is the newest.
const CurEventRecord* DlgMsg::NewestCopy(int devNumber) const
{
    for (const Copy& c : m_copies)
        if (c.r.devNumber == devNumber)
            return &c.r;
    return 0;
}

// A null name checks the number alone. The comparison stops where AddAlarm cut the stored name, so
// a longer name still finds its entry.
bool DlgMsg::HasDeviceAlarm(const char* devName, int devNumber)
{
    int i = IndexOf(devNumber);
    return i >= 0 && (!devName || strncmp(m_devices[(size_t)i].devName, devName, sizeof m_devices[0].devName - 1) == 0);
}

void DlgMsg::AddAlarmEvent(const CurEventRecord& r, BYTE kind) { AddAlarm(r, kind); }

// Returns 1 when the event opened a new device entry, 0 when it joined an existing one or was
// refused. m_devices keeps the order of first alarms, which Previous and Next follow; m_tabOrder
// keeps the order of latest alarms.
int DlgMsg::AddAlarm(const CurEventRecord& r, BYTE kind)
{
    Copy c;
    memset(&c, 0, sizeof c);
    c.r.time = r.time;
    memcpy(c.r.user, r.user, sizeof c.r.user);
    memcpy(c.r.devName, r.devName, sizeof c.r.devName);
    c.r.devNumber = r.devNumber;
    memcpy(c.r.sensor, r.sensor, sizeof c.r.sensor);
    c.r.value = r.value;
    memcpy(c.r.event, r.event, sizeof c.r.event);
    c.r.id = r.id;
    // Stored in the record as well, since ShowCurrent later takes the kind from there.
    c.r.kind = kind;
    c.kind = kind;
    int i = IndexOf(r.devNumber);
    bool fresh = i < 0;
    if (fresh) {
        if (strncmp(r.sensor, "Оператор", 8) == 0)
            return 0;  // an operator event never opens a device entry
        AlarmDevice d;
        memset(&d, 0, sizeof d);
        d.serial = ++m_serial;
        d.count = 1;
        d.devNumber = r.devNumber;
        CopyText(d.devName, sizeof d.devName, r.devName);
        m_devices.push_back(d);
        i = (int)m_devices.size() - 1;
    } else {
        ++m_devices[(size_t)i].count;
    }
    UINT32 serial = m_devices[(size_t)i].serial;
    // The device's serial moves to the front: with the order 2, 1, 3 an event of device 3 gives 3,
    // 2, 1. Removing it first keeps a serial from standing there twice.
    m_tabOrder.erase(std::remove(m_tabOrder.begin(), m_tabOrder.end(), serial), m_tabOrder.end());
    m_tabOrder.insert(m_tabOrder.begin(), serial);
    m_copies.push_front(c);
    // Bounds the memory of a long-running window; the oldest copy goes, whichever device it
    // belongs to.
    if (m_copies.size() > ALARM_MAX_COPIES)
        m_copies.pop_back();
    SelectDevice(c.r, kind);
    return fresh ? 1 : 0;
}

// The first event after m_current was -1 makes its device the shown one and points the card at it.
// An event of another device changes neither the lists nor the card, only the counts and tabs that
// ShowCaption renews.
void DlgMsg::SelectDevice(const CurEventRecord& r, BYTE kind)
{
    if (m_current == -1) {
        // Set before the calls below, which all work on m_current.
        m_current = r.devNumber;
        if (m_card)
            SendMessageA(m_card, CM_SETCARDKEY, (WPARAM)Key(r.devName, r.devNumber).c_str(), 0);
        GetCardObject(r.devName, r.devNumber);
    }
    if (r.devNumber == m_current) {
        ShowCaption(r.user);
        PutEventRow(r, kind, true);
    } else {
        ShowCaption(0);
    }
}

// A null user keeps the name shown before, as when an event of another device merely changes the
// totals. The second of five devices reads "Тревога 2 из 5" with its label and the user.
void DlgMsg::ShowCaption(const char* user)
{
    int p = IndexOf(m_current);
    if (p < 0 || !Exists())
        return;
    if (user)
        CopyText(m_currentUser, sizeof m_currentUser, user);
    const AlarmDevice& d = m_devices[(size_t)p];
    char caption[256];
    snprintf(caption, sizeof caption, "Тревога %d из %d (%s %s)", p + 1, (int)m_devices.size(),
             Key(d.devName, d.devNumber).c_str(), m_currentUser);
    SetWindowTextA(m_hWnd, caption);
    // The first device has no previous one and the last no next, so those buttons are greyed at
    // the ends.
    EnableWindow(Item(1003), p != 0);
    EnableWindow(Item(1004), p != (int)m_devices.size() - 1);
    RebuildTabs();
    ShowHeader(d);
    // Setting a running timer again restarts it, so a burst of events leads to one history
    // request, two seconds after the last of them.
    SetTimer(m_hWnd, ALARM_TIMER_HISTORY, 2000, 0);
}

// The shown device gets no tab. The serial goes into the tab's parameter, which lets SelectTab
// find the device whatever the order; the label carries number and event count, as in "AB_42/3/".
void DlgMsg::RebuildTabs()
{
    if (!m_tabs)
        return;
    SendMessageA(m_tabs, TCM_DELETEALLITEMS, 0, 0);
    int at = 0;
    for (UINT32 serial : m_tabOrder) {
        auto it = std::find_if(m_devices.begin(), m_devices.end(), [&](const AlarmDevice& d) { return d.serial == serial; });
        if (it == m_devices.end() || it->devNumber == m_current)
            continue;
        char text[96];
        snprintf(text, sizeof text, "%s_%lu/%lu/", it->devName, (unsigned long)it->devNumber, (unsigned long)it->count);
        TCITEMA item = {};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = text;
        item.lParam = (LPARAM)serial;
        SendMessageA(m_tabs, TCM_INSERTITEMA, (WPARAM)at++, (LPARAM)&item);
    }
}

// The block is zeroed first, so callers that ignore the result read zeros and empty names when
// nothing was filled in.
bool DlgMsg::OnlineState(const char* devName, int devNumber, LastTo* out)
{
    memset(out, 0, sizeof *out);
    return SendPluginsMessage(DeviceMsg(PM_GETONLINESTATE, devName, devNumber, (UINT_PTR)out, (UINT32)sizeof *out)) != 0;
}

void DlgMsg::ShowHeader(const AlarmDevice& d)
{
    LastTo e;
    OnlineState(d.devName, d.devNumber, &e);
    ShowWindow(Item(1031), (e.recFlags & 8) ? SW_SHOW : SW_HIDE);
    // The icon is drawn into a bitmap kept in memory, whitened first so that no part of the former
    // device's icon remains; OnDrawItem then copies it to the screen.
    if (m_iconDc) {
        PatBlt(m_iconDc, 0, 0, 16, 16, WHITENESS);
        SendPluginsMessage(DeviceMsg(PM_DRAWDEVICON, d.devName, d.devNumber, (UINT_PTR)m_iconDc, 0));
        InvalidateRect(Item(3333), 0, FALSE);
    }
    char name[LASTTO_NAMELEN + 1], owner[LASTTO_OBJLEN + 1], text[256];
    // Without a name in the online state, the name from the alarm stands in.
    CopyText(name, sizeof name, e.name[0] ? e.name : d.devName);
    CopyText(owner, sizeof owner, e.objName);
    snprintf(text, sizeof text, "%s %lu %s %s", name, (unsigned long)d.devNumber, owner,
             e.cur.time ? HostTimeText(e.cur.time).c_str() : "");
    SetDlgItemTextA(m_hWnd, 1021, text);
    std::string state = std::string("Состояние: ") + ((e.state & 2) ? "Объект охраняется" : "Объект не охраняется");
    char shown[128];
    GetDlgItemTextA(m_hWnd, 1022, shown, sizeof shown);
    // A changed arming text means the history on show may be out of date, so it is asked for
    // again; an unchanged one starts no timer.
    if (state != shown) {
        SetDlgItemTextA(m_hWnd, 1022, state.c_str());
        SetTimer(m_hWnd, ALARM_TIMER_HISTORY, 2000, 0);
    }
    SetDlgItemTextA(m_hWnd, 1023, m_history.empty() ? "Постановка/Снятие" : m_history.c_str());
}

// Asks for the arming history of the last 14 days, with both ends taken in UTC. The device id
// comes from the online state, and nothing is sent when no command could be built.
void DlgMsg::RequestHistory()
{
    AlarmDevice* d = CurrentDevice();
    if (!d)
        return;
    SYSTEMTIME now, from;
    GetSystemTime(&now);
    from = TimeFun::SubDays(now, 14);
    char a[DATETEXT_SIZE], b[DATETEXT_SIZE], command[OPCMD_MAX + 1];
    SystemTimeToText(&from, a);
    SystemTimeToText(&now, b);
    LastTo e;
    OnlineState(d->devName, d->devNumber, &e);
    if (ArmingHistoryCommand(command, sizeof command, e.deviceId, a, b))
        SendOnlineCommand(command);
}

// An empty block also empties m_history, so the next ShowHeader puts the general label back in
// place of "Нет информации".
void DlgMsg::ShowHistory(const BYTE* block, UINT32 length)
{
    m_history = length ? ArmingHistoryText(block, length, EventListZone()) : std::string();
    SetDlgItemTextA(m_hWnd, 1023, length ? m_history.c_str() : "Нет информации");
}

// Operator commands go to the action log, other events to the alarm list. A caller adding many
// rows passes refresh as false and calls RefreshAlarmRows once at the end.
void DlgMsg::PutEventRow(const CurEventRecord& r, BYTE kind, bool refresh)
{
    if (r.devNumber != m_current || !Exists())
        return;
    bool log = kind == OPCMD_KIND;
    ListEvent& list = log ? m_actionLog : m_alarmList;
    if (!list.m_hWnd)
        return;
    // The event id is the row's key; an event already listed is not added twice, which lets
    // ShowCurrent offer the newest copy again.
    if (list.RowOfId(r.id) < 0) {
        char number[16], name[sizeof r.devName + 1], user[sizeof r.user + 1], sensor[sizeof r.sensor + 1],
            event[sizeof r.event + 1];
        snprintf(number, sizeof number, "%d", r.devNumber);
        CopyText(name, sizeof name, r.devName);
        CopyText(user, sizeof user, r.user);
        CopyText(sensor, sizeof sensor, r.sensor);
        CopyText(event, sizeof event, r.event);
        std::string time = HostTimeText(r.time);
        int row = list.InsertItem(0, (char*)time.c_str(), (char*)"Время", (LPARAM)r.id);
        list.SetItemText(row, (char*)"Пользователь", user);
        list.SetItemText(row, (char*)"Имя Ondrel", name);
        list.SetItemText(row, (char*)"Номер Ondrel", number);
        list.SetItemText(row, (char*)(log ? "Оператор" : "Датчик"), sensor);
        list.SetItemText(row, (char*)"Событие", event);
    }
    if (!log && refresh)
        RefreshAlarmRows();
}

// Drops the alarm rows whose events the store no longer holds, then sorts the rest. The action log
// is left alone.
void DlgMsg::RefreshAlarmRows()
{
    if (!m_alarmList.m_hWnd)
        return;
    KListView::FillScope fill(&m_alarmList);
    // From the bottom up, as a deletion shifts the rows below it.
    for (int row = m_alarmList.GetCountItems() - 1; row >= 0; --row) {
        UINT32 id = (UINT32)m_alarmList.GetItemParam(row);
        // Held for a single row at a time, so the store is free again between rows.
        CurSensorEvent::Guard g(m_intake.Store());
        if (!m_intake.Store().Holds(id))
            SendMessageA(m_alarmList.m_hWnd, LVM_DELETEITEM, (WPARAM)row, 0);
    }
    SendMessageA(m_alarmList.m_hWnd, LVM_SORTITEMS, (WPARAM)this, (LPARAM)CompareRows);
}

// The list passes the rows' parameters, which are event ids, so the times are looked up in
// m_copies. A row whose copy has been dropped compares as equal.
int CALLBACK DlgMsg::CompareRows(LPARAM a, LPARAM b, LPARAM context)
{
    // By the times of the rows' copies, newest first.
    const DlgMsg* self = (const DlgMsg*)context;
    const CurEventRecord *ra = 0, *rb = 0;
    for (const Copy& copy : self->m_copies) {
        if (copy.r.id == (UINT32)a)
            ra = &copy.r;
        if (copy.r.id == (UINT32)b)
            rb = &copy.r;
        if (ra && rb)
            break;
    }
    return ra && rb ? -self->m_tf.CompareTime(ra->time, rb->time) : 0;
}

// Refills the window for the device in m_current from the kept copies; the callers clear the lists
// first, or rows of two devices would mix.
void DlgMsg::ShowCurrent()
{
    const CurEventRecord* newest = NewestCopy(m_current);
    if (!newest)
        return;
    Copy first = {*newest, (BYTE)newest->kind};
    // Resetting to -1 makes SelectDevice treat the device as newly chosen, so the card and the
    // caption follow it too.
    m_current = -1;
    SelectDevice(first.r, first.kind);
    UINT32 last = first.r.id;
    for (auto it = m_copies.begin(); it != m_copies.end(); ++it) {
        if (it->r.devNumber != m_current)
            continue;
        PutEventRow(it->r, it->kind, false);
        // The copies run from newest to oldest, so after the loop this is the device's oldest kept
        // event, and the focus goes to that one.
        last = it->r.id;
    }
    RefreshAlarmRows();
    FocusEventDevice(m_intake.Store(), last);
}

// Leaves the window empty for another device: rows and history go, and the sound stops, as
// switching shows that the operator is there.
void DlgMsg::ClearShown()
{
    if (m_alarmList.m_hWnd)
        SendMessageA(m_alarmList.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    if (m_actionLog.m_hWnd)
        SendMessageA(m_actionLog.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    m_history.clear();
    StopSound();
}

void DlgMsg::Previous()
{
    int p = IndexOf(m_current);
    if (p <= 0)
        return;
    ClearShown();
    m_current = m_devices[(size_t)p - 1].devNumber;
    ShowCurrent();
}

void DlgMsg::Next()
{
    int p = IndexOf(m_current);
    if (p < 0 || p + 1 >= (int)m_devices.size())
        return;
    ClearShown();
    m_current = m_devices[(size_t)p + 1].devNumber;
    ShowCurrent();
}

void DlgMsg::SelectTab(int tab)
{
    TCITEMA item = {};
    item.mask = TCIF_PARAM;
    // A click beside the tabs gives -1, which ends here.
    if (tab < 0 || !SendMessageA(m_tabs, TCM_GETITEMA, (WPARAM)tab, (LPARAM)&item))
        return;
    for (const AlarmDevice& d : m_devices) {
        if (d.serial != (UINT32)item.lParam)
            continue;
        ClearShown();
        m_current = d.devNumber;
        ShowCurrent();
        return;
    }
}

// The window's own messages answer 1 and go no further; the rest reach KDialog, among them focus
// and activation after the sound has been stopped. Show raises the window without activating it,
// so an alarm is not silenced by its own appearance.
LRESULT DlgMsg::DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case DMSG_HEADER:
        if ((int)wParam == m_current && CurrentDevice())
            ShowHeader(*CurrentDevice());
        return 1;
    case DMSG_HISTORY:
        ShowHistory((const BYTE*)wParam, (UINT32)lParam);
        // The copy made by PostHistory ends here.
        delete[] (BYTE*)wParam;
        return 1;
    case DMSG_CREATEINFODLG:
        // A base point event's window, made on this window's thread.
        if (DlgInfoBasePoint* w = (DlgInfoBasePoint*)wParam)
            w->CreateDlg(CurEventMainWnd::DialogModule(), hwnd, IDD_BASEPOINT_EVENT);
        return 1;
    case DMSG_DESTROYINFODLG:
        if (DlgInfoBasePoint* w = (DlgInfoBasePoint*)wParam)
            if (w->m_hWnd)
                DestroyWindow(w->m_hWnd);
        return 1;
    case WM_SETFOCUS:
        StopSound();
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE)
            StopSound();
        break;
    case WM_TIMER:
        if (wParam == ALARM_TIMER_HISTORY) {
            // Killed before the request, which makes the repeating timer fire once.
            KillTimer(hwnd, ALARM_TIMER_HISTORY);
            RequestHistory();
            return 1;
        }
        break;
    default:
        break;
    }
    return KDialog::DlgCallBack(hwnd, message, wParam, lParam);
}

// Releases what OnInit made, and zeroes the handles because the class outlives its window: Create
// can build another, and the guards on m_card and m_tabs must not see dead ones. The card library
// stays loaded for that.
void DlgMsg::OnDestroy()
{
    StopSound();
    if (m_iconDc) {
        // A bitmap can't be deleted while selected, so the old one goes back in first.
        SelectObject(m_iconDc, m_iconOld);
        DeleteObject(m_iconBitmap);
        DeleteDC(m_iconDc);
        m_iconDc = 0;
    }
    if (m_listFont)
        DeleteObject(m_listFont);
    if (m_tabFont)
        DeleteObject(m_tabFont);
    m_listFont = m_tabFont = 0;
    if (m_linkPicture)
        DeleteObject(m_linkPicture);
    m_linkPicture = 0;
    m_card = 0;
    m_tabs = 0;
}

void DlgMsg::OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item)
{
    (void)high;
    if (!item)
        return;
    // These lists paint their own rows; sitting in panes, they get the request passed on from
    // here.
    if (id == 1002 || id == 1009 || id == 1001) {
        HWND list = id == 1002 ? m_alarmList.m_hWnd : id == 1009 ? m_actionLog.m_hWnd : m_actionList.m_hWnd;
        if (list)
            SendMessageA(list, KWM_DRAWITEM, (WPARAM)item, 0);
        return;
    }
    if (id == 3333 && m_iconDc) {
        // The device's state icon, as the online plug-in drew it.
        BitBlt(item->hDC, 0, 0, 16, 16, m_iconDc, 0, 0, SRCCOPY);
        return;
    }
    if (id == 1031) {
        // The lost link mark: the picture at its own size in the top left corner.
        FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
        if (!m_linkPicture)
            return;
        HDC mem = CreateCompatibleDC(item->hDC);
        HGDIOBJ old = SelectObject(mem, m_linkPicture);
        BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, m_linkPictureSize.cx, m_linkPictureSize.cy, mem, 0, 0,
               SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
}

// Needs the tile made by MakePanes. With the library or its function absent, m_card stays null,
// the tile remains empty and SelectDevice skips the card key.
void DlgMsg::MakeCard()
{
    std::string path = m_pluginFolder + "\\dossier.dll";
    if (!m_cardLib)   // once per window object: a window made again finds it loaded
        m_cardLib = LoadLibraryExA(path.c_str(), 0, LOAD_WITH_ALTERED_SEARCH_PATH);
    auto make = m_cardLib ? (PFN_PGetHWNDCardObject)GetProcAddress(m_cardLib, "PGetHWNDCardObject") : 0;
    HWND tile = m_tiles[2].m_hWnd;
    m_card = make && tile ? make(tile) : 0;
    m_tiles[2].child = m_card;
}

// Nests three splitters: the outer stacks alarms, middle part and log; the middle one sets the
// card beside the third, which stacks the possible actions over the execute button.
void DlgMsg::MakePanes()
{
    RECT c;
    GetClientRect(m_hWnd, &c);
    RECT area = {0, 0, c.right, c.bottom > 30 ? c.bottom - 30 : c.bottom};
    const unsigned long styles[3] = {KS_ROWS, 0, KS_ROWS};
    for (int i = 0; i < 3; ++i) {
        m_split[i].dialog = m_hWnd;
        m_split[i].Create(CurEventMainWnd::DialogModule(), m_hWnd, WS_CHILD | WS_VISIBLE, styles[i], area,
                          (unsigned)(1090 + i));
        if (m_split[i].m_hWnd)
            SetWindowLongPtrA(m_split[i].m_hWnd, GWLP_ID, 1090 + i);
    }
    // Collected before the controls move into the tiles: GetDlgItem sees direct children only, so
    // afterwards Item finds them by these handles.
    m_inPanes.clear();
    for (int id : {1090, 1091, 1092, 1002, 1009, 1001, 1005})
        if (HWND w = GetDlgItem(m_hWnd, id))
            m_inPanes.push_back(w);
    // The group box of the card gives way to the card's tile.
    if (HWND group = Item(1007))
        ShowWindow(group, SW_HIDE);
    m_tiles[0].Make(m_hWnd, m_hWnd, "Тревоги", Item(1002));
    m_tiles[1].Make(m_hWnd, m_hWnd, "Журнал действий", Item(1009));
    m_tiles[2].Make(m_hWnd, m_hWnd, "Карточка объекта", 0);
    m_tiles[2].dialog = 0;  // the card's own notices have ids of the card, not of this window
    m_tiles[3].Make(m_hWnd, m_hWnd, "Возможные действия", Item(1001));
    m_split[0].AddWnd(m_tiles[0].m_hWnd, 1);
    m_split[0].AddWnd(m_split[1].m_hWnd, 1);
    m_split[0].AddWnd(m_tiles[1].m_hWnd, 1);
    m_split[1].AddWnd(m_tiles[2].m_hWnd, 1);
    m_split[1].AddWnd(m_split[2].m_hWnd, 1);
    m_split[2].AddWnd(m_tiles[3].m_hWnd, 1);
    m_split[2].AddWnd(Item(1005), 1);
    for (int i = 0; i < 2; ++i)
        if (HWND label = Item(1024 + i)) {
            char text[64] = "";
            GetWindowTextA(label, text, sizeof text);
            if (m_labels[i].Attach(label))
                SetWindowTextA(label, text);  // the title line's height, measured
        }
    // Until the operator moves a bar: the alarms over a third, the log a quarter, between them
    // the card beside the possible actions, the button a fifth under them.
    float shares[3][2] = {{0.65f, 0.25f}, {0.6f, 0}, {0.2f, 0}};
    for (int i = 0; i < 3; ++i) {
        // Three panes need two shares, two panes one. The defaults are set first, then LoadShares
        // runs with the same number, i + 1, under which SaveShares writes.
        m_split[i].SetProcent(shares[i], i == 0 ? 2 : 1);
        LoadShares(m_split[i], i + 1, m_paramIni.c_str());
    }
}

HWND DlgMsg::Item(int id) const
{
    if (!m_hWnd)
        return 0;
    if (HWND w = GetDlgItem(m_hWnd, id))
        return w;
    // Not the card's controls: those have ids of their own that may repeat the window's.
    for (HWND w : m_inPanes)
        if (IsWindow(w) && GetDlgCtrlID(w) == id)
            return w;
    return 0;
}

void DlgMsg::SaveShares()
{
    // The leading :: is needed, as the member's own name hides the free function.
    for (int i = 0; i < 3; ++i)
        ::SaveShares(m_split[i], i + 1, m_paramIni.c_str());
}

void DlgMsg::FillActions()
{
    m_actionsFile = ActionsFilePath(m_programFolder.c_str());
    KListView::FillScope fill(&m_actionList);
    SendMessageA(m_actionList.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    int row = 0;
    for (const std::string& name : ActionNames(m_actionsFile.c_str()))
        m_actionList.InsertItem(row++, (char*)name.c_str(), (char*)"Действия", 0);
}

// Can run more than once for an object, so the shown device and the entries are reset. The panes
// must exist before the card, and the final LayOut needs the tab strip.
void DlgMsg::OnInit()
{
    m_current = -1;
    HDC screen = GetDC(0);
    m_iconDc = CreateCompatibleDC(screen);
    // Made to match the screen, because a new memory DC holds a one-colour bitmap and anything
    // made from it would lack colours.
    m_iconBitmap = CreateCompatibleBitmap(screen, 16, 16);
    m_iconOld = (HBITMAP)SelectObject(m_iconDc, m_iconBitmap);
    ReleaseDC(0, screen);
    m_linkPicture = LoadPicture(m_programFolder + "\\sys\\imgs\\gprsno.png", &m_linkPictureSize);
    m_listFont = CreateFontA(17, 7, 0, 0, 600, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, 0, 0, "Arial");
    m_tabFont = CreateFontA(13, 5, 0, 0, 400, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, 0, 0, "Tahoma");
    MakePanes();
    MakeCard();
    m_devices.clear();
    m_alarmList.Setup(Item(1002), m_paramIni.c_str(), "listevent", kAlarmTitles, 6, m_listFont);
    m_actionLog.Setup(Item(1009), m_paramIni.c_str(), "listeventU", kLogTitles, 6, 0);
    m_actionList.Setup(Item(1001), m_paramIni.c_str(), "listaction", kActionTitles, 1, m_listFont);
    FillActions();
    int w = (int)GetPrivateProfileIntA("DlgAlarm", "size_x", 600, m_paramIni.c_str());
    int h = (int)GetPrivateProfileIntA("DlgAlarm", "size_y", 380, m_paramIni.c_str());
    RECT desk;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &desk, 0);
    // Centres the stored size in the work area: 600 wide on a desk of 1920 starts at 660.
    SetWindowPos(m_hWnd, 0, desk.left + (desk.right - desk.left - w) / 2, desk.top + (desk.bottom - desk.top - h) / 2, w,
                 h, SWP_NOZORDER | SWP_NOACTIVATE);
    WINDOWPLACEMENT wp;
    // A stored placement overrides the centred one if its length field fits. It is applied hidden,
    // so that restoring the position does not show the window before Show is called.
    if (plugkit::LoadRecord(m_curEventIni.c_str(), "dlgmsg", "wp", &wp) && wp.length == sizeof wp) {
        wp.showCmd = SW_HIDE;
        SetWindowPlacement(m_hWnd, &wp);
    }
    // A visible child with tooltips and flat buttons, painted by PCETab.
    m_tabs = CreateWindowExA(0, WC_TABCONTROLA, "", 0x50004008, 0, 0, 10, 10, m_hWnd, (HMENU)1020,
                             CurEventMainWnd::DialogModule(), 0);
    if (m_tabs) {
        SendMessageA(m_tabs, WM_SETFONT, (WPARAM)m_tabFont, FALSE);
        m_tabStrip.Attach(m_tabs);
    }
    RECT c;
    GetClientRect(m_hWnd, &c);
    LayOut(c.right, c.bottom);
}

void DlgMsg::LayOut(int w, int h)
{
    auto place = [&](int id, int x, int y, int cw, int ch) {
        if (HWND c = Item(id))
            MoveWindow(c, x, y, cw, ch, TRUE);
    };
    place(3333, 0, 0, 16, 16);
    // The buttons are kButton wide; a window too narrow for the row makes them narrower
    // rather than laying them over each other.
    const int b = std::min(kButton, std::max(60, (w - 40) * 5 / 22)), wide = b * 6 / 5;
    place(1021, 32, 0, w - w / 3 - 16, 16);
    place(1024, 0, 16, w / 2 - 10, 16);
    place(1022, 0, 36, w / 2, 16);
    place(1025, w / 2 + 10, 16, w / 2, 16);
    place(1023, w - w / 3, 36, w / 3, 60);
    place(1031, 5, 57, 34, 34);
    place(2, w - b - 2, h - 27, b, 25);
    place(1019, w - wide - b - 2, h - 27, wide, 25);
    place(1003, 2, h - 27, b, 25);
    place(1004, b + 10, h - 27, b, 25);
    // The tab strip sits between the two groups of buttons; where they leave it too little room
    // for a tab (the window's default width among them) it takes a row of its own above them,
    // across the window, and the panels give up that row.
    const int tabX = 2 * b + 21, tabRoom = w - wide - b - 12 - tabX;
    // At a width of 592 just 34 pixels remain between the buttons, so the strip gets its own row;
    // at 1000 there are 295 and it shares theirs. The change comes at 825.
    const bool tabRow = tabRoom < kTabRoom;
    if (m_tabs) {
        if (tabRow)
            MoveWindow(m_tabs, 2, h - 27 - kTabRowHeight, std::max(0, w - 4), kTabRowHeight - 2, TRUE);
        else
            MoveWindow(m_tabs, tabX, h - 27, tabRoom, 25, TRUE);
    }
    // The panels sit in the splitters, which lay them out again at their new size.
    if (m_split[0].m_hWnd)
        MoveWindow(m_split[0].m_hWnd, 0, 101, w, std::max(0, h - 131 - (tabRow ? kTabRowHeight : 0)), TRUE);
}

void DlgMsg::OnSize(int type, SIZE size)
{
    if (type == SIZE_MINIMIZED || !Exists())
        return;
    // The limits are for the client area, the sizes set below for the whole window. The too small
    // size is neither laid out nor stored.
    if (size.cx < 592 || size.cy < 325) {
        RECT r, desk;
        GetWindowRect(m_hWnd, &r);
        int w = size.cx < 592 ? 600 : r.right - r.left, h = size.cy < 325 ? 380 : r.bottom - r.top;
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &desk, 0);
        SetWindowPos(m_hWnd, 0, desk.left + (desk.right - desk.left - w) / 2, desk.top + (desk.bottom - desk.top - h) / 2,
                     w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    LayOut(size.cx, size.cy);
    RECT r;
    GetWindowRect(m_hWnd, &r);
    char text[16];
    // The outer size is stored, as that is what OnInit hands to SetWindowPos.
    snprintf(text, sizeof text, "%ld", (long)(r.right - r.left));
    WritePrivateProfileStringA("DlgAlarm", "size_x", text, m_paramIni.c_str());
    snprintf(text, sizeof text, "%ld", (long)(r.bottom - r.top));
    WritePrivateProfileStringA("DlgAlarm", "size_y", text, m_paramIni.c_str());
}

LRESULT DlgMsg::OnNotify(int id, NMHDR* header)
{
    if (!header)
        return 0;
    if (id == 1020 && header->code == NM_CLICK) {
        TCHITTESTINFO hit = {};
        // The click notice carries no tab, so the tab is found from the cursor's position.
        GetCursorPos(&hit.pt);
        ScreenToClient(m_tabs, &hit.pt);
        SelectTab((int)SendMessageA(m_tabs, TCM_HITTEST, 0, (LPARAM)&hit));
        return 0;
    }
    if (id == 1002 && header->code == LVN_ITEMACTIVATE) {
        // Activation can come without a row, given as -1; otherwise the row's parameter is the
        // event id.
        int row = ((NMITEMACTIVATE*)header)->iItem;
        if (row >= 0)
            FocusEventDevice(m_intake.Store(), (UINT32)m_alarmList.GetItemParam(row));
        return 0;
    }
    if (id == 1001 && header->code == NM_CLICK)
        StopSound();
    return KDialog::OnNotify(id, header);
}

// Routes the window's buttons; for the action list only code 1 stops the sound.
void DlgMsg::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    (void)control;
    switch (id) {
    case 1005:
        Execute();
        break;
    case 1019:
        CancelAll();
        break;
    case 1003:
        Previous();
        break;
    case 1004:
        Next();
        break;
    case 1001:
        if (code == 1)
            StopSound();
        break;
    default:
        break;
    }
}
