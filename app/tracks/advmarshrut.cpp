/*
 * Builds a route's statistics in the background and keeps routes alive while that work runs.
 * StartStat raises busy and starts Thread, which makes the Stat, asks the findAddress callback for
 * the place of its stops and ends, lowers busy and posts a message to notifyWnd. The zone, stop
 * time, callbacks and device record are read by that thread, so they must be set before StartStat.
 * MultiMarshruts holds bare route pointers and waits for busy to reach 0 before it deletes a
 * route.
 */
#include "advmarshrut.h"

#include <string.h>

#include "ReserveMemory.h"
#include "routemsgs.h"

AdvMarshrut::AdvMarshrut()
    : findAddress(0),
      m_Stat(0),
      flag(0),
      stopTime(ADVMARSHRUT_STOPTIME),
      busy(0),
      approx(0),
      sendMessage(0),
      notifyWnd(0)
{
    memset(caption, 0, sizeof(caption));
    memset(&m_Grinwitch, 0, sizeof(m_Grinwitch));
    memset(&device, 0, sizeof(device));
}

AdvMarshrut::~AdvMarshrut()
{
    // Comes first because the worker uses m_Stat and the route's points, which go away next.
    thread.End(10000);
    if (m_Stat)
        DEL_OBJ(m_Stat);
}

int AdvMarshrut::LoadFile(const char* path, HWND progress)
{
    return Load(path, progress);
}

int AdvMarshrut::IsThreadRunning()
{
    // A thread handle becomes signalled when its thread ends, so a zero wait that times out means
    // it still runs.
    return thread.m_hThread && WaitForSingleObject(thread.m_hThread, 0) == WAIT_TIMEOUT ? 1 : 0;
}

int AdvMarshrut::StartStat()
{
    if (IsThreadRunning())
        return 0;
    // Raised before the thread starts, so WaitIdle cannot see 0 in between and the thread's own
    // decrement has something to undo.
    InterlockedIncrement(&busy);
    if (!thread.Run(this, 1, 0)) {
        // Nothing will lower it again: a route left busy could never be deleted.
        InterlockedDecrement(&busy);
        return 0;
    }
    return 1;
}

unsigned long AdvMarshrut::Thread(long parameter)
{
    if (parameter != 1)
        return 0;
    try {
        // Statistics are made once; a later run finds them and goes straight to the notification.
        if (!m_Stat) {
            Stat* s;
            NEW_OBJ(s, Stat, m_Grinwitch);
            if (!s) {
                // This exit passes by the common one below, so it lowers busy itself, and it posts
                // no message.
                InterlockedDecrement(&busy);
                return 0;
            }
            s->stopTime = (DWORD)stopTime;
            s->approx = approx;
            s->callback = sendMessage;
            BYTE factors[4];
            memcpy(factors, &device.set122, sizeof(factors));
            s->SetMarsh(this, factors);
            // Set before the places are filled in. Other threads should wait for the message or
            // for busy to fall before reading them.
            m_Stat = s;

            // The place of every stop, then of the start and of the end.
            DWORD n = s->count;
            for (DWORD i = 0; i < n + 2; ++i) {
                Stoianka* st = i < n ? &s->Stoi[i] : (i == n ? &s->startRecord : &s->endRecord);
                // The callback gets this buffer through msg.data, with the coordinates behind the
                // text area, and is expected to leave the address at its start. Without a callback
                // the place becomes an empty string.
                BYTE request[ADVMARSHRUT_ADDRESS_TEXT + 2 * sizeof(float)];
                memset(request, 0, sizeof(request));
                memcpy(request + ADVMARSHRUT_ADDRESS_TEXT, &st->lat, sizeof(float));
                memcpy(request + ADVMARSHRUT_ADDRESS_TEXT + sizeof(float), &st->lon,
                       sizeof(float));
                if (findAddress) {
                    PluginMsg msg;
                    memset(&msg, 0, sizeof(msg));
                    msg.msg = PM_FINDADRESS;
                    msg.data = (UINT_PTR)request;
                    findAddress(msg, 0);
                }
                // Guarantees an end to the text even if the callback filled the whole area.
                request[ADVMARSHRUT_ADDRESS_TEXT - 1] = 0;
                memset(st->place, 0, sizeof(st->place));
                lstrcpynA(st->place, (const char*)request, sizeof(st->place));
            }
        }
    } catch (...) {
        WriteDatedLog("AdvMarshrut::Thread: statistics failed", 0);
    }
    // Copied while busy is still up: once it drops, the collection may delete the route, so no
    // member is read after that. The message is also posted after an exception, so its receiver
    // must allow for a null m_Stat.
    HWND notify = notifyWnd;
    InterlockedDecrement(&busy);
    if (notify)
        PostMessageA(notify, WM_ROUTESTATREADY, (WPARAM)this, 0);
    return 0;
}

void AdvMarshrut::SetOndrelDev(const OndrelDev* rec)
{
    if (!rec)
        return;
    // The size word is held between 0 and ONDRELDEV_SIZE before it is used as a copy length. A
    // shorter record leaves the remaining fields zero.
    int n = rec->size;
    if (n > ONDRELDEV_SIZE)
        n = ONDRELDEV_SIZE;
    if (n < 0)
        n = 0;
    memset(&device, 0, sizeof(device));
    memcpy(&device, rec, (size_t)n);
    device.size = n;
    // The route never owns or frees the blocks of the record it was given.
    device.myear = 0;
    device.dmemtune = 0;
    device.eprom = 0;
    device.dmemtune_key = 0;
    device.dmemtune_namekey = 0;
    memset(device.unused556, 0, 6);
    if (device.inputsOn == 0)
        device.inputsOn = 0xFFFFFFFF;
}

OndrelDev* AdvMarshrut::GetOndrelDev()
{
    return device.id != 0 ? &device : 0;
}

MultiMarshruts::MultiMarshruts(unsigned long) : waitMs(5000)
{
    // A record is one route pointer in every build, whatever size the caller counted for it.
    Init(sizeof(AdvMarshrut*), 10, 10);
}

MultiMarshruts::~MultiMarshruts()
{
    // Called here because the base destructor can no longer reach this override.
    Free();
}

bool MultiMarshruts::WaitIdle(AdvMarshrut* r, DWORD ms)
{
    DWORD start = GetTickCount();
    while (r->busy != 0) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        if (GetTickCount() - start >= ms)
            return false;
        Sleep(10);
    }
    return true;
}

void MultiMarshruts::Free()
{
    for (unsigned long i = 0; i < m_Count; ++i) {
        AdvMarshrut* r = GetMarshrut((int)i);
        if (!r)
            continue;
        // The result is not needed, as the thread itself is checked next; busy falls slightly
        // before the thread ends.
        WaitIdle(r, waitMs);
        // A thread that still runs keeps its route: deleting it would pull the points and the
        // statistics away from under that thread.
        if (r->IsThreadRunning() && !r->thread.End(10000)) {
            WriteDatedLog("MultiMarshruts::Free: a statistics thread did not end, route kept", 0);
            continue;
        }
        delete r;
    }
    KMultiStruct::Free();
}

AdvMarshrut* MultiMarshruts::Add(AdvMarshrut* r)
{
    if (!r)
        return 0;
    return AddStruct(&r) ? r : 0;
}

AdvMarshrut* MultiMarshruts::GetMarshrut(int i)
{
    if (i < 0)
        return 0;
    void* p = GetStruct((unsigned long)i);
    if (!p)
        return 0;
    AdvMarshrut* r;
    // The record's bytes are the pointer itself, so they are copied out, not cast to a route.
    memcpy(&r, p, sizeof(r));
    return r;
}

// Compares addresses without touching *r, so it can test a pointer that may be stale, such as the
// one in WM_ROUTESTATREADY.
AdvMarshrut* MultiMarshruts::FindMarshrut(AdvMarshrut* r)
{
    if (!r)
        return 0;
    for (unsigned long i = 0; i < m_Count; ++i)
        if (GetMarshrut((int)i) == r)
            return r;
    return 0;
}

AdvMarshrut* MultiMarshruts::FindSame(const char* name, int number, DWORD count, PackedTime first,
                                      PackedTime last)
{
    if (!name)
        return 0;
    for (unsigned long i = m_Count; i-- > 0;) {
        AdvMarshrut* r = GetMarshrut((int)i);
        // Routes without points are passed over before their first point is read. Past the next
        // test count equals this route's point count, so count - 1 is a valid index.
        if (!r || r->GetKolToch() == 0)
            continue;
        if (strcmp(r->deviceName, name) != 0 || r->deviceNumber != number ||
            r->GetKolToch() != count)
            continue;
        if (r->GetMTochka(0)->time == first && r->GetMTochka(count - 1)->time == last)
            return r;
    }
    return 0;
}

bool MultiMarshruts::DeleteMarshrut(AdvMarshrut* r)
{
    if (!r)
        return false;
    for (unsigned long i = 0; i < m_Count; ++i) {
        if (GetMarshrut((int)i) != r)
            continue;
        if (!WaitIdle(r, waitMs))
            return false;
        // The entry goes before the route, so the collection does not hold a pointer to a deleted
        // object. The destructor then waits for a thread that has lowered busy but not yet
        // returned.
        DeleteStruct(i);
        delete r;
        return true;
    }
    return false;
}
