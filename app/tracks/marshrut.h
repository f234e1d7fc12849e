// Track points and the recorded track of one device. The route is handed by pointer between the
// main program and the plug-ins, so every module compiles exactly this layout.
#pragma once

#include <windows.h>

#include "packedtime.h"

// One recorded track point.
struct _MTochka {
    PackedTime time;      // UTC; never 0 in a stored point
    WORD speed;           // km/h
    float lat;            // degrees, south negative; 0 = no position
    float lon;            // degrees, west negative; 0 = no position
    BYTE fix;             // 1 valid fix, 3 none, 2 header record of a track file, 0 none of these
    BYTE code;            // last point-code record of a track file
    DWORD ext1, ext2;     // extension words of a track file
    DWORD spare1, spare2;
    DWORD status1;        // digital inputs and the low parts of analog values
    DWORD status2;        // analog values
    DWORD aux;            // 24-bit auxiliary value of a track file
    DWORD counter;        // 24-bit counter value of a track file
};

static_assert(sizeof(_MTochka) == 52, "one track point, laid out alike in every module");

const DWORD MEGAMARSHRUT_POINTS = 1000;

// One piece of a route: a block of exactly 1000 points, allocated whole.
struct MegaMarshrut {
    _MTochka* To;
    DWORD count;
};

#ifndef _WIN64
static_assert(sizeof(MegaMarshrut) == 8, "one piece entry of a route");
#endif

// The device settings block of a track file header, kept and written back unchanged.
struct MarshrutSettings {
    WORD w1;
    BYTE b2;
    WORD w3, w4, w5;
    BYTE b6;
    WORD w7[6];
    BYTE b8, b9;
    WORD w10, w11;
};

struct MarshrutMark {
    float lat;
    float lon;
    PackedTime time;
    int number;
};

const int MARSHRUT_ERROR_NOMEM = 12001;

// 0: storage fails only when memory runs out; n > 0: the n-th allocation for points from now
// fails, so that tests can walk the out-of-memory paths.
extern int g_MarshrutFailAllocation;

class Marshrut {
public:
    Marshrut();
    virtual ~Marshrut();

    void FreeMem();
    // 1 when stored. Invalid coordinates are cleared in the caller's record, which is then stored.
    int AddMTochka(_MTochka* p);
    // Stores the point at its place in time order; a point at a moment already stored is
    // refused (0), but a duplicate of the last point counts as stored when checkLastFirst is set.
    int AddMTochkaSort(const _MTochka* p, int checkLastFirst);
    int InsertMTochka(const _MTochka* p);
    DWORD GetKolToch() const
    {
        return MMTo && pieceCount ? (pieceCount - 1) * MEGAMARSHRUT_POINTS + MMTo[pieceCount - 1].count
                                  : 0;
    }
    // Every piece before the last is full, so a point is found by division.
    _MTochka* GetMTochka(DWORD i) const
    {
        if (i >= GetKolToch())
            return 0;
        return &MMTo[i / MEGAMARSHRUT_POINTS].To[i % MEGAMARSHRUT_POINTS];
    }
    bool DelMTochki(DWORD first, DWORD end);
    float GetProbeg(DWORD i, DWORD j);

    // The coordinate rule of stored points: true when the point has a usable position.
    static bool IsValidPosition(float lat, float lon);

    BYTE checkCrc;
    BYTE validFixOnly;
    int thinStep;
    int thinCount;
    char deviceName[50];
    int deviceNumber;
    BYTE headerFlags;
    BYTE fixMode;
    PackedTime lastTime;
    PackedTime lastDecodedTime;
    _MTochka headerPoint;
    PackedTime firstTime;
    char fileName[MAX_PATH];
    BYTE headerByte;
    BYTE deviceType;
    WORD headerWord1, headerWord2;
    MarshrutSettings settings;
    MarshrutMark marks[8];
    BYTE headerByte2;
    int correctionOn;
    BYTE speedPassOn;
    int wordErrors;
    BYTE sortOnInsert;
    BYTE hasCounter;
    DWORD counterMax, counterMin;
    WORD currentYear, baseYear;
    char nmeaFields[11][20];
    MegaMarshrut* MMTo;
    DWORD capacity;
    DWORD pieceCount;
    int lastIndex;
    DWORD rejectedCrc;
    float speedSum;
    int error;

private:
    Marshrut(const Marshrut&);
    Marshrut& operator=(const Marshrut&);

    // Puts a copy of the point after the last one: the storage half of AddMTochka, without its
    // check, thinning or speed sum.
    int Store(const _MTochka* p);
};
