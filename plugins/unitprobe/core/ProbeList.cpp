/*
 * Keeps the owned tracks and finds them by pointer or by identity. Load takes ownership at once,
 * Remove hands it back to the caller, and Free deletes what is left. Load and Free lock the list
 * themselves; FindRoute, EntryOf and Remove do not, so their caller holds a ListLock, also while
 * it uses a returned entry.
 */
#include "ProbeList.h"

#include <string.h>

namespace probe {

PackedTime FirstTime(Marshrut* track)
{
    const _MTochka* p = track && track->GetKolToch() ? track->GetMTochka(0) : 0;
    return p ? p->time : 0;
}

PackedTime LastTime(Marshrut* track)
{
    DWORD n = track ? track->GetKolToch() : 0;
    const _MTochka* p = n ? track->GetMTochka(n - 1) : 0;
    return p ? p->time : 0;
}

bool WaitTrackIdle(AdvMarshrut* track, DWORD ms)
{
    DWORD start = GetTickCount();
    while (track->busy != 0) {
        // The unsigned difference survives a wrap of the tick count. With ms 0 a busy track fails
        // at once.
        if (GetTickCount() - start >= ms)
            return false;
        Sleep(10);
    }
    return true;
}

MultiMarshruts::MultiMarshruts() : waitMs(5000)
{
    InitializeCriticalSection(&m_lock);
    Init(sizeof(ProbeEntry), 10, 10);
}

MultiMarshruts::~MultiMarshruts()
{
    // Free enters the critical section, so it has to run before the section is deleted.
    Free();
    DeleteCriticalSection(&m_lock);
}

AdvMarshrut* MultiMarshruts::Load(AdvMarshrut* track)
{
    if (!track)
        return 0;
    ProbeEntry e = {track, 0, 0, 0};
    ListLock hold(*this);
    if (!AddStruct(&e)) {
        delete track;
        return 0;
    }
    return track;
}

AdvMarshrut* MultiMarshruts::FindRoute(const char* name, int number, DWORD count, PackedTime first,
                                       PackedTime last)
{
    if (!name)
        return 0;
    for (int i = Count() - 1; i >= 0; --i) {
        AdvMarshrut* t = Entry(i)->track;
        // A track without points has no times to tell it by, so a count of 0 matches nothing.
        if (!t || t->deviceNumber != number || t->GetKolToch() != count || !count)
            continue;
        if (strncmp(t->deviceName, name, sizeof t->deviceName) != 0)
            continue;
        if (FirstTime(t) == first && LastTime(t) == last)
            return t;
    }
    return 0;
}

ProbeEntry* MultiMarshruts::EntryOf(const AdvMarshrut* track)
{
    if (!track)
        return 0;
    for (int i = 0; i < Count(); ++i)
        if (Entry(i)->track == track)
            return Entry(i);
    return 0;
}

bool MultiMarshruts::Remove(AdvMarshrut* track)
{
    for (int i = 0; track && i < Count(); ++i)
        if (Entry(i)->track == track) {
            DeleteStruct((unsigned long)i);
            return true;
        }
    return false;
}

void MultiMarshruts::Free()
{
    // A critical section can be entered again by its owner, so Free may be called under a
    // ListLock.
    Lock();
    for (int i = 0; i < Count(); ++i) {
        AdvMarshrut* t = Entry(i)->track;
        if (!t)
            continue;
        // A track whose statistics thread still runs after the wait is left, not freed under it.
        if (WaitTrackIdle(t, waitMs) || !t->IsThreadRunning())
            delete t;
    }
    DeleteAllStruct();
    Unlock();
}

}  // namespace probe
