// The analysed track list: the plug-in's own copies of the tracks the host loads, each entry with
// its highlight (set when the track is activated, gone 10 s later), the tick count of that
// highlight and the position mark the drawing puts its arrow at. The list owns the tracks.
//
// The host's window thread fills and shrinks the list and draws it; the history plug-in's thread
// looks tracks up in it (server statistics): every use holds the list's lock.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "advmarshrut.h"
#include "packedtime.h"

namespace probe {

const UINT32 ENTRY_HIGHLIGHT = 1;  // flags bit 0

struct ProbeEntry {
    AdvMarshrut* track;  // owned
    UINT32 flags;        // ENTRY_HIGHLIGHT
    DWORD tick;          // GetTickCount when the highlight was set
    PackedTime mark;     // the arrow stands at the first point at or after it (0: first point)
};
#ifndef _WIN64
static_assert(sizeof(ProbeEntry) == 16, "a list entry is four words");
#endif

// The first and last point times of a track (0 without points).
PackedTime FirstTime(Marshrut* track);
PackedTime LastTime(Marshrut* track);

class MultiMarshruts : public KMultiStruct {
public:
    MultiMarshruts();
    ~MultiMarshruts();
    MultiMarshruts(const MultiMarshruts&) = delete;
    MultiMarshruts& operator=(const MultiMarshruts&) = delete;

    // Appends {track, 0, 0, 0}: the track, or null (a null track; or the list could not grow,
    // and then the track is deleted).
    AdvMarshrut* Load(AdvMarshrut* track);
    // From the last entry to the first: the track of this device name (exact bytes), number and
    // point count whose first and last points have these times; null when none.
    AdvMarshrut* FindRoute(const char* name, int number, DWORD count, PackedTime first, PackedTime last);
    int Count() { return (int)GetCount(); }
    ProbeEntry* Entry(int i) { return (ProbeEntry*)GetStruct((unsigned long)i); }
    // The entry of a track of the list, or null.
    ProbeEntry* EntryOf(const AdvMarshrut* track);
    // Takes the track out of the list (not deleted); false when it is not in it.
    bool Remove(AdvMarshrut* track);
    // Deletes every track (each after its work ended, at most waitMs), the list emptied.
    void Free() override;

    void Lock() { EnterCriticalSection(&m_lock); }
    void Unlock() { LeaveCriticalSection(&m_lock); }
    DWORD waitMs;

private:
    CRITICAL_SECTION m_lock;
};

// The list locked for the life of the object.
class ListLock {
public:
    explicit ListLock(MultiMarshruts& list) : m_list(list) { m_list.Lock(); }
    ~ListLock() { m_list.Unlock(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    MultiMarshruts& m_list;
};

// Waits in 10 ms steps, at most ms, for the track's work to end; whether it did.
bool WaitTrackIdle(AdvMarshrut* track, DWORD ms);

}  // namespace probe
