/*
 * Builds the text commands that ask the data server for event history, and sorts the server's
 * numbered blocks into the device table and messages to the window. A request runs from a Request
 * method through its Command method and Named to SendCmd; a reply runs from OnBlock through InData
 * to the handler for its block type. Year and month replies need a device already taken from block
 * 39. m_idLock guards m_withId, which the reader fills and requests consult.
 */
#include "TCPEvents.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "DateText.h"
#include "MakeMasCmd.h"
#include "PvHelpers.h"
#include "ZorbHelpers.h"
#include "packedtime.h"

namespace {

#define EVENTLOG_NAME_MAX 25

// A message of the host with a pointer and a length.
PluginMsg Msg(UINT32 id, const void* data, unsigned long n)
{
    return MakePluginMsg(id, (UINT_PTR)data, (UINT32)n);
}

// A key "<name>_<number>" of block 39 into its parts; false without '_', a name over 25
// characters or a number that is not one.
bool SplitKey(const char* key, char* name, size_t size, unsigned long* number)
{
    // The last '_' splits the key, so a name may itself contain one: "AB_12_000345" gives "AB_12"
    // and 345.
    const char* bar = strrchr(key, '_');
    if (!bar || bar == key || (size_t)(bar - key) > EVENTLOG_NAME_MAX || !bar[1])
        return false;
    char* end = 0;
    unsigned long n = strtoul(bar + 1, &end, 10);
    if (!end || *end)
        return false;
    size_t len = (size_t)(bar - key);
    if (len >= size)
        len = size - 1;
    memcpy(name, key, len);
    name[len] = 0;
    *number = n;
    return true;
}

}  // namespace

EventDayData* MakeDayData(int layout, const unsigned char* payload, unsigned long n)
{
    // bytes[1] in the struct already holds the NUL, so n more bytes are enough.
    EventDayData* d = (EventDayData*)malloc(sizeof(EventDayData) + n);
    if (!d)
        return 0;
    d->layout = layout;
    d->length = n;
    if (n)
        memcpy(d->bytes, payload, n);
    d->bytes[n] = 0;
    return d;
}

void FreeDayData(EventDayData* data)
{
    free(data);
}

TCPEvents::TCPEvents()
    : TCPSession(SessionPreset(SESSION_KIND_EVENTLOG)), m_window(0), m_format(1)
{
    memset(&m_host, 0, sizeof m_host);
    SetTarget(0, EVENTLOG_PORT, 0, 0);
    AddReply("data", 7);
}

TCPEvents::~TCPEvents()
{
    // The connect thread and the reader both change m_devices, so both must have ended before the
    // table is freed.
    StopThreads();
    Close();
    m_devices.Free();
}

int TCPEvents::SendHost(PluginMsg msg)
{
    // Without a callback the result is 0, the same as a good answer; DeviceList therefore tests
    // the callback as well.
    return m_host.XSendPluginsMessage ? m_host.XSendPluginsMessage(msg, 0) : 0;
}

LRESULT TCPEvents::ToWindow(UINT message, WPARAM w, LPARAM l)
{
    // One read of m_window serves both the test and the send, since SetWindow may change it on
    // another thread. SendMessage holds the reader until the window's thread answers, so a window
    // thread that waits for the reader must go on answering sent messages.
    HWND wnd = m_window;
    return wnd && IsWindow(wnd) ? SendMessageA(wnd, message, w, l) : 0;
}

// --- connecting

void TCPEvents::OnConnectStart()
{
    // The table and the id keys go together; a key left over would vouch for a device that the new
    // connection's host call did not complete.
    m_devices.Free();
    m_idLock.lock("TCPEvents ids");
    m_withId.clear();
    m_idLock.unLock();
}

int TCPEvents::OnSessionUp()
{
    char cmd[64];
    snprintf(cmd, sizeof cmd, "get_baseevents %d;", ZoneOffset());
    int ok = SendCmd(cmd);
    snprintf(cmd, sizeof cmd, "set_param gr %d;", ZoneOffset());
    // SendCmd stands before ok so that the second command goes out even when the first failed.
    return SendCmd(cmd) && ok;
}

void TCPEvents::OnReconnected()
{
    char cmd[48];
    // Bias is in minutes from local time to UTC, -180 for UTC+3, not the seconds that OnSessionUp
    // sends.
    snprintf(cmd, sizeof cmd, "init_base %d;", (int)GetTimeZone().Bias);
    SendCmd(cmd);
}

// --- requests

std::string TCPEvents::IdKey(const char* name, unsigned long number)
{
    char n[16];
    // The number is not padded here: "AB" and 42 give "AB_42", while DeviceKey gives "AB_000042".
    // Look up m_withId only with this form.
    snprintf(n, sizeof n, "_%lu", number);
    return std::string(name) + n;
}

bool TCPEvents::HasServerId(const OndrelDev* record)
{
    if (!record || record->id == 0)
        return false;
    // One byte more than the field leaves room for the NUL when a name fills it.
    char name[sizeof record->name + 1];
    CopyText(name, sizeof name, record->name);
    m_idLock.lock("TCPEvents ids");
    bool known = m_withId.count(IdKey(name, record->number)) != 0;
    m_idLock.unLock();
    return known;
}

void TCPEvents::DeviceKey(const OndrelDev& record, char* out, size_t size)
{
    char name[sizeof record.name + 1];
    CopyText(name, sizeof name, record.name);
    char key[96];
    snprintf(key, sizeof key, "%s_%06lu", name, (unsigned long)record.number);
    // The limit covers the whole key: 17 characters of name, the '_' and six digits make exactly
    // 24, and a longer name pushes digits off the end.
    key[EVENTLOG_KEY_MAX] = 0;
    CopyText(out, size, key);
}

bool TCPEvents::Named(const OndrelDev* record, bool byId, char* out, size_t size)
{
    if (!record)
        return false;
    if (byId) {
        if (!HasServerId(record))
            return false;
        snprintf(out, size, "%lu", (unsigned long)(UINT32)record->id);
        return true;
    }
    char name[sizeof record->name + 1];
    CopyText(name, sizeof name, record->name);
    // The name becomes part of a command that ends in ';', so it is checked before the key is
    // built.
    if (!IsSafeDeviceName(name))
        return false;
    DeviceKey(*record, out, size);
    return true;
}

bool TCPEvents::YearsCommand(const OndrelDev* record, char* out, size_t size)
{
    // The flag is read once because SetFormat can change it meanwhile, and the command word must
    // match the kind of name: "get_evnt 1 512;" by id, "get_eventsyears AB_000042;" by key.
    bool byId = Format() & 1;
    char who[64];
    if (!Named(record, byId, who, sizeof who))
        return false;
    snprintf(out, size, byId ? "get_evnt 1 %s;" : "get_eventsyears %s;", who);
    return true;
}

bool TCPEvents::MonthCommand(const OndrelDev* record, int year, int month, char* out, size_t size)
{
    bool byId = Format() & 1;
    char who[64];
    if (month < 1 || month > 12 || !Named(record, byId, who, sizeof who))
        return false;
    snprintf(out, size, byId ? "get_evnt 2 %s %d %d;" : "get_eventsym %s %d %d;", who, year, month);
    return true;
}

bool TCPEvents::DayCommand(const OndrelDev* record, int year, int month, int day, char* out, size_t size)
{
    bool byId = Format() & 1;
    char who[64];
    if (month < 1 || month > 12 || day < 1 || day > 31 || !Named(record, byId, who, sizeof who))
        return false;
    snprintf(out, size, byId ? "get_evnt 3 %s %d %d %d;" : "get_eventsymd %s %d %d %d;", who, year, month, day);
    return true;
}

int TCPEvents::RequestYears(const OndrelDev* record)
{
    char cmd[128];
    return YearsCommand(record, cmd, sizeof cmd) ? SendCmd(cmd) : 0;
}

int TCPEvents::RequestMonth(const OndrelDev* record, int year, int month)
{
    char cmd[128];
    return MonthCommand(record, year, month, cmd, sizeof cmd) ? SendCmd(cmd) : 0;
}

int TCPEvents::RequestDay(const OndrelDev* record, int year, int month, int day)
{
    char cmd[128];
    return DayCommand(record, year, month, day, cmd, sizeof cmd) ? SendCmd(cmd) : 0;
}

int TCPEvents::RequestPeriod(const OndrelDev* record, const SYSTEMTIME& from, const SYSTEMTIME& to)
{
    char who[64];
    // Periods go by server id whatever the format flag says, since "get_evnt 4" has no form by key
    // here.
    if (!Named(record, true, who, sizeof who))
        return 0;
    TIME_ZONE_INFORMATION zone = GetTimeZone();
    SYSTEMTIME a = from, b = to;
    // An end with the year 65535 is sent as it came, without the zone conversion.
    if (from.wYear != 65535)
        TimeFun::TzLocalTimeToSystemTime(&zone, from, &a);
    if (to.wYear != 65535)
        TimeFun::TzLocalTimeToSystemTime(&zone, to, &b);
    char ta[DATETEXT_SIZE], tb[DATETEXT_SIZE];
    SystemTimeToText(&a, ta);
    SystemTimeToText(&b, tb);
    char cmd[128];
    snprintf(cmd, sizeof cmd, "get_evnt 4 %s %s %s;", who, ta, tb);
    return SendCmd(cmd);
}

// --- replies

void TCPEvents::OnBlock(SocketInClient*, unsigned char type, const unsigned char* payload, unsigned long length)
{
    InData(type, payload, length);
}

void TCPEvents::InData(unsigned char type, const unsigned char* payload, unsigned long n)
{
    // An empty block may come with a null payload and still reaches its handler, so handlers must
    // not read before checking n.
    if (!payload && n)
        return;
    switch (type) {
    case 39: DeviceList(payload, n); break;
    case 40:
    case 140: YearList(payload, n); break;
    case 41:
    case 141: MonthDays(payload, n); break;
    case 42: Day(EVENTDAY_TEXT, payload, n); break;
    case 142: {
        // The host's progress: the length twice and the kind of download.
        BYTE rec[12];
        UINT32 len = (UINT32)n;
        UINT16 kind = 61;
        memset(rec, 0, sizeof rec);
        memcpy(rec, &len, 4);
        memcpy(rec + 4, &len, 4);
        memcpy(rec + 8, &kind, 2);
        SendHost(Msg(PM_SETPROGRESS, rec, sizeof rec));
        Day(EVENTDAY_RECORDS, payload, n);
        break;
    }
    default: break;
    }
}

void TCPEvents::DeviceList(const unsigned char* payload, unsigned long n)
{
    unsigned long at = 0, added = 0;
    while (at < n) {
        // strnlen keeps a last key without a NUL inside the block. For "AB_42" and "CD_7", each
        // with its NUL (11 bytes), at goes 0, 6, 11 and the loop ends.
        size_t len = strnlen((const char*)payload + at, n - at);
        if (len == 0)
            break;
        char key[128];
        CopyText(key, sizeof key, std::string((const char*)payload + at, len).c_str());
        at += (unsigned long)len + 1;
        char name[64];
        unsigned long number = 0;
        // A malformed key ends the list but keeps the devices added before it; a known device is
        // only skipped, so its record and years stay.
        if (!SplitKey(key, name, sizeof name, &number))
            break;
        if (m_devices.Find(name, number))
            continue;
        OndrelDev rec;
        memset(&rec, 0, sizeof rec);
        rec.size = ONDRELDEV_SIZE;
        CopyText(rec.name, sizeof rec.name, name);
        rec.number = (UINT32)number;
        int answer = SendHost(Msg(PM_CHECKONLINEDEV, &rec, ONDRELDEV_SIZE));
        // A device that was not completed is still added, but only the commands by key can ask for
        // it.
        bool completed = m_host.XSendPluginsMessage && answer == 0 && rec.id != 0;
        ClearOwnedPointers(&rec);
        if (!m_devices.Add(rec))
            continue;
        if (completed) {
            m_idLock.lock("TCPEvents ids");
            m_withId.insert(IdKey(name, number));
            m_idLock.unLock();
        }
        ++added;
    }
    if (added) {
        // Emptying comes first because the next message builds the nodes from the whole table, old
        // devices included.
        ToWindow(WM_EVENTLOG_EMPTY, 0, 0);
        ToWindow(WM_EVENTLOG_TABLE, (WPARAM)&m_devices, 0);
    }
}

void TCPEvents::YearList(const unsigned char* payload, unsigned long n)
{
    MakeMasCmd m;
    m.AttachMas(payload, n);
    char name[64];
    UINT32 number = 0;
    // The name and number must be read first: PlaceYears goes on from where m stands. A non-zero
    // result means the field could not be read.
    if (m.GetStr(name, sizeof name) || m.GetInt(&number))
        return;
    OndrelDev* rec = m_devices.Find(name, number);
    if (!rec)
        return;
    m_devices.PlaceYears(rec, m);
    ToWindow(WM_EVENTLOG_YEARS, (WPARAM)rec, 0);
}

void TCPEvents::MonthDays(const unsigned char* payload, unsigned long n)
{
    if (OndrelDev* rec = m_devices.PlaceMonth(payload, n))
        ToWindow(WM_EVENTLOG_YEARS, (WPARAM)rec, 0);
}

void TCPEvents::Day(int layout, const unsigned char* payload, unsigned long n)
{
    // Sent before the copy is made, so the wait ends even when there is no memory for the day.
    ToWindow(WM_EVENTLOG_DAYDONE, 0, 0);
    HWND wnd = m_window;
    if (!wnd || !IsWindow(wnd))
        return;
    EventDayData* copy = MakeDayData(layout, payload, n);
    // Once posted, the copy belongs to the window; only a failed post leaves it to be freed here.
    if (copy && !PostMessageA(wnd, WM_EVENTLOG_DAY, 0, (LPARAM)copy))
        FreeDayData(copy);
}
