// The portable readers of the main program as byte-buffer entries, and the one table of every
// target of the program: the Wine driver (fuzz_main) runs the whole table, the native libFuzzer
// build (native/) the entries of it that are built there.
#include <winsock2.h>
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "MakeMasCmd.h"
#include "CurData.h"
#include "DeviceOndrel.h"
#include "fuzzdrive.h"
#include "fuzztargets.h"
#include "maplayers.h"
#include "tileindex.h"

namespace {

// ---- the map set -------------------------------------------------------------------------
int RunKmp(const uint8_t* d, size_t n)
{
    MapLayers m;
    return m.LoadMapKmpMem(d, n, "fuzz.kmp", nullptr);
}

void EncodeKmpField(uint8_t* field) { MapLayers::ShifrBlock(field, 4, 1); }

// ---- the block reader --------------------------------------------------------------------
// Reads a block the way the clients do: sub-blocks with counts, numbers and strings in turn,
// the order of reads steered by the block's first byte.
int RunBlock(const uint8_t* d, size_t n)
{
    MakeMasCmd c;
    if (c.AttachMas(d, (unsigned long)n) != MakeMasCmd::MAS_OK)
        return -1;
    unsigned step = n ? d[0] : 0;
    int depth = 0, bad = 0;
    for (int i = 0; i < 4096 && bad < 8; ++i) {
        unsigned long v = 0;
        unsigned short s = 0;
        char text[64];
        unsigned char raw[32];
        int r;
        switch ((step + i * 5) % 9) {
        case 0: r = c.GetInt(&v); break;
        case 1: r = c.GetShort(&s); break;
        case 2: r = c.GetStr(text, sizeof text); break;
        case 3: r = c.GetBeginBlock(); if (r == MakeMasCmd::MAS_OK) ++depth; break;
        case 4: r = c.GetBeginBlock16(); if (r == MakeMasCmd::MAS_OK) ++depth; break;
        case 5: r = depth ? c.GetEndBlock() : c.Skip(3); if (depth) --depth; break;
        case 6: r = c.GetMas(raw, (i * 7) % sizeof raw); break;
        case 7: r = c.GetByte(raw); break;
        default: r = c.Skip(i % 13); break;
        }
        if (r != MakeMasCmd::MAS_OK)
            ++bad;
    }
    return bad;
}

// ---- the online client's blocks ----------------------------------------------------------
// The readers of the current-position blocks (CurData.h), their items applied to a device
// table as the online client applies them; the table is read back after each block.
void ReadBackTable(DeviceOndrel& t)
{
    _MTochka chain[LASTTO_MAXCHAIN];
    LastTo r;
    for (unsigned long i = 0; t.CopyRecord(i, &r); ++i) {
        r.name[sizeof r.name - 1] = 0;
        t.CopyChain(r.name, r.number, chain, LASTTO_MAXCHAIN);
    }
}

void ApplyFullList(DeviceOndrel& t, MakeMasCmd& c)
{
    unsigned long length = c.GetLength();
    if (length >= 2500)
        t.Prepare(length / 50 + 1, 5);
    else
        t.Free();
    LastTo r;
    int got;
    while ((got = ReadFullItem(c, &r)) != CURDATA_END)
        if (got == CURDATA_ITEM)
            t.addStruct(&r);
    t.Sort();
}

void ApplyUpdates(DeviceOndrel& t, MakeMasCmd& c)
{
    CurUpdate u;
    bool unknown = false;
    int got;
    while ((got = ReadUpdateItem(c, &u)) != CURDATA_END) {
        if (got != CURDATA_ITEM)
            continue;
        LastTo* r = t.FindDevice(u.record.name, u.record.number);
        if (r) {
            ApplyUpdate(r, u);
        } else {
            LastTo added;
            UpdateAsNewRecord(u, &added);
            t.addStruct(&added);
            unknown = true;
        }
    }
    if (unknown)
        t.Sort();
}

void ApplyBlock(DeviceOndrel& t, unsigned char type, const uint8_t* p, unsigned long n, bool extension)
{
    MakeMasCmd c;
    if (c.AttachMas(p, n) != MakeMasCmd::MAS_OK)
        return;
    t.Lock();
    if (type == 3) {
        ApplyFullList(t, c);
    } else if (type == 4) {
        ApplyUpdates(t, c);
    } else if (type == 5) {
        std::vector<_MTochka> points(LASTTO_MAXCHAIN);
        CurChain chain;
        while (ReadChainItem(c, &chain, points.data())) {
            LastTo* r = t.FindDevice(chain.name, chain.number);
            if (r)
                t.SetMToInLastTo(r, points.data(), chain.kept);
        }
    } else if (type == 25) {
        CurEvent e;
        while (ReadEventItem(c, extension, &e)) {
            LastTo* r = t.FindDevice(e.name, e.number);
            if (r)
                ApplyEvent(r, e);
        }
    }
    t.Unlock();
}

// One block to a new table: the first byte picks the type (bits 0-1) and whether events carry
// their extension (bit 2).
int RunCurData(const uint8_t* d, size_t n)
{
    if (!n)
        return -1;
    static const unsigned char kTypes[] = {3, 4, 5, 25};
    DeviceOndrel t;
    ApplyBlock(t, kTypes[d[0] & 3], d + 1, (unsigned long)(n - 1), (d[0] & 4) != 0);
    return 0;
}

// A session's blocks to one table in turn (fuzztargets.h): the updates, chains and events
// meet the devices of the full lists before them. Each payload lies in memory of its own size.
int RunOnline(const uint8_t* d, size_t n)
{
    if (!n)
        return -1;
    DeviceOndrel t;
    bool extension = (d[0] & FUZZ_ONLINE_EXTENSION) != 0;
    return ForEachFuzzBlock(d + 1, n - 1, 64, [&](unsigned char type, unsigned char* payload, unsigned long len) {
        ApplyBlock(t, type, payload, len, extension);
        ReadBackTable(t);
    });
}

// The tile cache's index file: the image file's length (32 bits, low byte first), then the
// index file's bytes.
int RunTileIndex(const uint8_t* d, size_t n)
{
    if (n < 4)
        return 1;
    uint64_t imageLength = (uint64_t)d[0] | ((uint64_t)d[1] << 8) | ((uint64_t)d[2] << 16) | ((uint64_t)d[3] << 24);
    std::vector<TileIndexRecord> records;
    int r = TileIndexParse(d + 4, n - 4, imageLength, &records);
    uint64_t sum = 0;
    for (const TileIndexRecord& rec : records)
        sum += rec.size;
    if (sum > imageLength)
        abort();   // the reader promised sizes within the image file
    return r;
}

}  // namespace

// Every reader may allocate a fixed amount plus a multiple of its input: the map set holds its
// stores and their indices, the tracks their points, the online readers their device table.
const FuzzTarget g_fuzzTargets[] = {
    {"kmp", RunKmp, 1u << 20, 16, nullptr, EncodeKmpField},
#ifdef _WIN32
    {"maptext", fuzzwin::RunMapText, 1u << 20, 64, nullptr, nullptr},
    {"ond", fuzzwin::RunOnd, 1u << 20, 64, nullptr, nullptr},
    {"nmea", fuzzwin::RunNmea, 1u << 20, 64, nullptr, nullptr},
    {"dat", fuzzwin::RunDat, 1u << 20, 64, nullptr, nullptr},
    {"bdm", fuzzwin::RunBdm, 1u << 20, 64, nullptr, nullptr},
#endif
    {"block", RunBlock, 1u << 16, 4, nullptr, nullptr},
#ifdef _WIN32
    {"framing", fuzzwin::RunFraming, 1u << 20, 8, nullptr, nullptr},
#endif
    {"curdata", RunCurData, 4u << 20, 64, nullptr, nullptr},
#ifdef _WIN32
    {"ini", fuzzwin::RunIni, 1u << 20, 16, fuzzwin::PrepareIni, nullptr},
    {"secret", fuzzwin::RunSecret, 1u << 16, 4, nullptr, nullptr},
    {"gif", fuzzwin::RunGif, 1u << 20, 16, nullptr, nullptr},
    {"style", fuzzwin::RunStyle, 1u << 20, 16, fuzzwin::PrepareIni, nullptr},
    {"fst", fuzzwin::RunFst, 1u << 16, 4, nullptr, nullptr},
    {"banlist", fuzzwin::RunBanList, 1u << 20, 16, nullptr, nullptr},
    {"atrevent", fuzzwin::RunAtrEvent, 1u << 20, 16, fuzzwin::PrepareIni, nullptr},
    // A stored base point of some 540 bytes stands for each 21 bytes of a list.
    {"basepoints", fuzzwin::RunBasePoints, 1u << 20, 128, nullptr, nullptr},
    {"card", fuzzwin::RunCard, 1u << 20, 16, nullptr, nullptr},
    // Each route of a list keeps a record of some 100 bytes; a points reply is one route's copy.
    {"routelist", fuzzwin::RunRouteList, 1u << 20, 16, nullptr, nullptr},
    {"routepoints", fuzzwin::RunRoutePoints, 1u << 20, 16, nullptr, nullptr},
    // Five bytes of series for each point of a block and a byte of the block per point at least.
    {"stats", fuzzwin::RunServerStats, 1u << 20, 16, nullptr, nullptr},
#endif
    {"online", RunOnline, 4u << 20, 64, nullptr, nullptr},
    {"tileindex", RunTileIndex, 1u << 16, 4, nullptr, nullptr},
#ifdef _WIN32
    // A device record of 7,576 bytes stands for each 30 bytes of a device list, and the list
    // before the last one is kept for its readers.
    {"history", fuzzwin::RunHistory, 8u << 20, 600, nullptr, nullptr},
    // The event history's device records likewise, with a year table each.
    {"eventlog", fuzzwin::RunEventLog, 8u << 20, 600, nullptr, nullptr},
#endif
};
const size_t g_fuzzTargetCount = sizeof g_fuzzTargets / sizeof g_fuzzTargets[0];
