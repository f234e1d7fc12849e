// Track points and the recorded track of one device. The route is handed by pointer between the
// main program and the plug-ins, so every module compiles exactly this layout.
#pragma once

#include <windows.h>

#include "packedtime.h"
#include "records.h"  // the track point _MTochka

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

// Results of the track readers (Load, LoadOND, LoadONDFromMas).
const int MARSHRUT_LOAD_OK = 0;
const int MARSHRUT_LOAD_NOFILE = 2;       // the file or its folder does not exist
const int MARSHRUT_LOAD_SHORT = 13;       // too short to hold a track
const int MARSHRUT_LOAD_NOMEM = 14;       // no memory for the file's contents or its points
const int MARSHRUT_LOAD_NOOPEN = 15;      // exists, but cannot be opened (held, no rights)
const int MARSHRUT_LOAD_EMPTY = 16;       // a file of 0 bytes
const int MARSHRUT_LOAD_READFAIL = 17;    // opened, but reading it failed
const int MARSHRUT_LOAD_MOSTLYBAD = 23;   // most records failed their checksum (points kept)
const int MARSHRUT_LOAD_BADEXT = 123;     // no extension, or one no reader knows
const int MARSHRUT_LOAD_NOREADER = 124;   // a known kind of file whose reader is not built in
const int MARSHRUT_LOAD_NONUMBER = 210;   // points read, but no device serial number
const int MARSHRUT_LOAD_NOTRACK = 220;    // no point and no header end time (also a null image)

// Track file images are 32-bit words, most significant byte first; this word is filler.
const DWORD MARSHRUT_FILLER = 0xFFFFFFFF;
// The standard progress messages a loader sends its progress window (ProgBar answers them):
// range 0 to HIWORD(lParam), and the position in wParam.
const UINT MARSHRUT_PROGRESS_RANGE = WM_USER + 1;
const UINT MARSHRUT_PROGRESS_POS = WM_USER + 2;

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
    // Makes room in the piece array for `points` points in all, in one step, for a reader that
    // knows about how many it is going to store; the blocks are still taken as they fill. false
    // (nothing changed, error 12001) when memory ran out.
    bool Reserve(DWORD points);
    float GetProbeg(DWORD i, DWORD j);

    // The coordinate rule of stored points: true when the point has a usable position. Exact
    // zero and -104 are what the devices and files write for "no position"; anything outside
    // +-180 (or not a number) cannot be one. A small non-zero value is a real place near the
    // equator or the zero meridian.
    static bool IsValidPosition(float lat, float lon)
    {
        const float c[2] = {lat, lon};
        for (int i = 0; i < 2; ++i) {
            float v = c[i];
            if (v != v || v == 0.0f || v == -104.0f || v > 180.0f || v < -180.0f)
                return false;
        }
        return true;
    }

    // Track files. The reader is chosen by the extension (case ignored): "ond" and "bin"
    // recorded tracks, "dmp" NMEA logs, "bdm" Bramble logs (these three replace the points),
    // "dat" position logs (added to the points present); "dbf" answers MARSHRUT_LOAD_NOREADER;
    // no or another extension MARSHRUT_LOAD_BADEXT; an empty path MARSHRUT_LOAD_NOFILE. 210
    // keeps the points as 0 does; 23 (most records rejected) keeps them too. On any other
    // failure the route is left as it was. No reader creates, changes or deletes a file.
    // progress: a window that takes the standard progress messages, or null.
    int Load(const char* path, HWND progress);
    // NMEA log: 0, NOFILE, NOOPEN, EMPTY, SHORT (100 bytes or less), READFAIL, NOMEM, NOTRACK.
    int LoadDMP(const char* path, HWND progress);
    // The same from bytes in memory (nothing past size is read).
    int LoadDMPFromMas(const char* data, DWORD size, HWND progress);
    // Position log of 20-byte records: the codes of LoadDMP.
    int LoadDAT(const char* path, HWND progress);
    int LoadDATFromMas(const BYTE* data, DWORD size, HWND progress);
    // Bramble log: the codes of LoadDMP (SHORT: 1 byte or less).
    int LoadBDM(const char* path, HWND progress);
    int LoadBDMFromMas(const BYTE* data, DWORD size, HWND progress);
    // One RMC sentence ($GPRMC, or the same of another satellite talker: $GNRMC, $GLRMC, ...)
    // into the 11 fields (each cut to 19 characters). 1 when the line holds one and its
    // checksum (hexadecimal digits of either case) is right or checkCrc is clear; 0 otherwise
    // (the last error is then ERROR_CRC for a wrong checksum).
    int ParseGPRMC(char fields[11][20], char* line);
    // An MTDATE line: 1 when it holds one with at least four fields. text1 and text2 (20 bytes
    // each, or null) get its two texts; nothing reaches the route.
    int ParseMTDATE(_MTochka* point, char* text1, char* text2, char* line);
    // A point from the fields of ParseGPRMC: 1 when made. A field out of range gives 0 and
    // counts in rejectedFields.
    int MakeMTochkaNMEA(_MTochka* out, char fields[11][20]);
    // Removes runs of points dated before the point that precedes them; answers how many.
    int CorrectionPass(HWND progress);
    // A recorded track file: MARSHRUT_LOAD_NOFILE, _SHORT (also an empty file; the file is
    // kept), _NOMEM, a system error code when the file stayed locked, else LoadONDFromMas.
    int LoadOND(const char* path, HWND progress);
    // The image of a recorded track in memory, size in bytes (words = size / 4; nothing past
    // size is read). 0 loaded, 210 no device serial number (points kept), 220 no usable track
    // (also a null image), 14 memory ran out (the points stored so far are kept, error 12001).
    int LoadONDFromMas(const DWORD* image, DWORD size, HWND progress);
    // From pos on: skips fillers, leaves pos on the word found and answers it byte-reversed;
    // 0 past the end (pos then equals words).
    DWORD getDwordPere(const DWORD* image, DWORD words, DWORD& pos);
    // Decodes one word (as read, most significant byte first) into the point; topByte gets
    // bits 31-24. 0 for the zero word and a time word without a fix, 1 a time word with a fix,
    // 2 latitude, 3 longitude, 8-11 data words, 255 the ignored kind.
    BYTE DecodeWord(DWORD word, _MTochka* point, BYTE* topByte);
    // Writes the route as a recorded track file (any file of that name is replaced); false when
    // it cannot be created or written. progress is not used.
    bool SaveOND(const char* path, HWND progress = 0);
    // The route as a recorded track image in a new block (its length in *length); null (length
    // 0) when out of memory. The caller frees it with FreeMarshrutMas.
    BYTE* SaveMarshrutMas(int* length);
    static void FreeMarshrutMas(BYTE* image);
    // Speeds from distance and time between points with a fix, for tracks whose file gave none
    // (only while speedPassOn is set).
    void SpeedPass();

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
    // Of the last file read: records skipped for a field out of range, and lines longer than
    // the NMEA reader takes.
    DWORD rejectedFields;
    DWORD longLines;

private:
    Marshrut(const Marshrut&);
    Marshrut& operator=(const Marshrut&);

    // Puts a copy of the point after the last one: the storage half of AddMTochka, without its
    // check, thinning or speed sum.
    int Store(const _MTochka* p);
    // The slot of the point after the last one, in the current block or in a new one when that
    // is full (a new block is cleared when clearFresh is set: a reader that fills it point by
    // point clears only what stays unused, with ClearTail). Null when memory ran out (error
    // 12001). The slot counts as a point once CommitSlot is called.
    _MTochka* NextSlot(bool clearFresh)
    {
        if (MMTo && pieceCount) {
            MegaMarshrut& piece = MMTo[pieceCount - 1];
            if (piece.To && piece.count < MEGAMARSHRUT_POINTS)
                return &piece.To[piece.count];
        }
        return SlotInNewBlock(clearFresh);
    }
    _MTochka* SlotInNewBlock(bool clearFresh);
    void CommitSlot()
    {
        MegaMarshrut& piece = MMTo[pieceCount - 1];
        ++piece.count;
        lastIndex = (int)((pieceCount - 1) * MEGAMARSHRUT_POINTS + piece.count);
    }
    // Zeroes the slots of the last block past its last point.
    void ClearTail();

    // Completes a route read from a log without a header: the device, the header point, the
    // passes and the fix mode.
    void FinishLog(bool speedPass);
    // The device and header fields of a track file, as before any file was read.
    void ClearHeader();
    // The year a time word's code stands for under this route's device type and year window.
    int YearOfCode(DWORD code) const;
    void ReadTrackHeader(const BYTE* image, DWORD words, DWORD pos, DWORD n, _MTochka* cur);
    DWORD ReadMarkTable(const BYTE* image, DWORD words, DWORD pos, DWORD n);
    // The point storage and header of the route, set aside while a reader fills it, so that a
    // failed read can put everything back.
    friend class RouteStash;
    // Writes the header and the points; answers the bytes written (out holds at least
    // HeaderSize + points * perPoint bytes).
    DWORD WriteImage(BYTE* out, bool withCounter, bool roundFraction);
};
