// AdvMarshrut: a loaded route that keeps the record of its device and makes its statistics on a
// worker thread of its own, and MultiMarshruts, the collection of the loaded routes that owns
// them and deletes them only once their work in progress has ended.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "KThread.h"
#include "marshrut.h"
#include "plugin.h"
#include "stat.h"

const int ADVMARSHRUT_STOPTIME = 180;  // default minimum stop, seconds
// The address request of PM_FINDADRESS: the text, then the place's latitude and longitude.
const int ADVMARSHRUT_ADDRESS_TEXT = 256;

class AdvMarshrut : public Marshrut, public KSThread {
public:
    AdvMarshrut();
    // Ends the worker (waiting for it), then deletes the statistics.
    ~AdvMarshrut() override;

    // Marshrut::Load: 0, 210 (points but no device serial number), or an error code.
    int LoadFile(const char* path, HWND progress);
    // Starts the statistics thread: 0 while it still runs (or when it cannot be started), 1 when
    // started. busy is raised for the run and lowered by the thread when it ends.
    int StartStat();
    // 1 while the worker's thread exists and has not ended.
    int IsThreadRunning();
    // The statistics thread body; does nothing unless parameter is 1.
    unsigned long Thread(long parameter) override;

    // Copies a device record (its size word, at most ONDRELDEV_SIZE bytes) and clears what the
    // route must not keep of it; null changes nothing.
    void SetOndrelDev(const OndrelDev* rec);
    // The route's device record, or null when it holds none (id 0).
    OndrelDev* GetOndrelDev();

    // Fields in the order the route's users know them.
    PFN_XSendPluginsMessage findAddress;  // when set, asked for the address of each stop
    char caption[256];                    // the route's caption, copied into its statistics
    Stat* m_Stat;                         // made by the thread; null until then; owned
    BYTE flag;
    TIME_ZONE_INFORMATION m_Grinwitch;    // working time zone, copied in before loading
    int stopTime;                         // minimum stop duration, seconds
    volatile LONG busy;                   // work in progress on the route (statistics runs)
    BYTE approx;                          // the series come prepared from the server
    PFN_XSendPluginsMessage sendMessage;  // handed to the statistics
    OndrelDev device;                     // all zero until a record is given
    KThread thread;
    // When set, the thread posts WM_ROUTESTATREADY (route, 0) here after making the statistics.
    HWND notifyWnd;
};

// The collection: one pointer to an AdvMarshrut per record; the collection owns the routes.
class MultiMarshruts : public KMultiStruct {
public:
    // Records are one route pointer each, whatever size is asked for (4 is the pointer's size in
    // the 32-bit build only).
    explicit MultiMarshruts(unsigned long recordSize = sizeof(AdvMarshrut*));
    ~MultiMarshruts();

    // Deletes every route (waiting up to 5,000 ms for each one's work) and empties the
    // collection. A route whose thread still runs after that is left alone, not freed under it.
    void Free() override;

    // Adds the route (AddStruct with the address of the pointer does the same); the route, or
    // null when the collection could not grow (the caller keeps it then).
    AdvMarshrut* Add(AdvMarshrut* r);
    // The route of entry i, or null.
    AdvMarshrut* GetMarshrut(int i);
    // r when it is in the collection, else null.
    AdvMarshrut* FindMarshrut(AdvMarshrut* r);
    // Newest first: the route with this device name and number, point count and first and last
    // point times; null when none (a route without points never matches).
    AdvMarshrut* FindSame(const char* name, int number, DWORD count, PackedTime first,
                          PackedTime last);
    // Waits up to 5,000 ms for the route's work, then removes and deletes it. false when it is
    // not in the collection or still busy (it then stays).
    bool DeleteMarshrut(AdvMarshrut* r);

    // Bounds of the waits, for tests.
    DWORD waitMs;

private:
    MultiMarshruts(const MultiMarshruts&);
    MultiMarshruts& operator=(const MultiMarshruts&);

    static bool WaitIdle(AdvMarshrut* r, DWORD ms);
};
