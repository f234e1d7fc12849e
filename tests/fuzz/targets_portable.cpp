// The portable readers of the main program as byte-buffer entries, and the one table of every
// target of the program: the Wine driver (fuzz_main) runs the whole table, the native libFuzzer
// build (native/) the entries of it that are built there.
#include <winsock2.h>
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "MakeMasCmd.h"
#include "TCPClient.h"
#include "fuzzdrive.h"
#include "fuzztargets.h"
#include "maplayers.h"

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
// What the client hands the host is read back byte by byte: a length that runs past what the
// pointer has is caught where the host would have read it.
volatile unsigned g_passedSum;

int TOLVA_CALL ReadPassed(PluginMsg msg, void*)
{
    if (msg.data && msg.len && msg.len < (1u << 24)) {
        const unsigned char* p = (const unsigned char*)msg.data;
        unsigned sum = 0;
        for (UINT32 i = 0; i < msg.len; ++i)
            sum += p[i];
        g_passedSum = g_passedSum + sum;
    }
    return 0;
}

void ReadBackTable(TCPClient& c)
{
    DeviceOndrel* t = c.GetDevices();
    _MTochka chain[LASTTO_MAXCHAIN];
    LastTo r;
    for (unsigned long i = 0; t->CopyRecord(i, &r); ++i) {
        r.name[sizeof r.name - 1] = 0;
        t->CopyChain(r.name, r.number, chain, LASTTO_MAXCHAIN);
    }
}

void MakeClient(TCPClient& c, DWORD ownVersion)
{
    PluginHostCallbacks host;
    memset(&host, 0, sizeof host);
    host.XSendPluginsMessage = ReadPassed;
    c.SetHost(host);
    c.SetEventsFlag(1);
    c.SetOwnVersionLow(ownVersion);
}

// One block to a new client: the first byte picks the type.
int RunCurData(const uint8_t* d, size_t n)
{
    if (!n)
        return -1;
    static const unsigned char kTypes[] = {3, 4, 5, 25};
    TCPClient c;
    c.SetEventsFlag(1);
    c.ReadCurData(kTypes[d[0] & 3], d + 1, (unsigned long)(n - 1));
    return 0;
}

// A session's blocks to one client in turn (fuzztargets.h): the updates, chains and events
// meet the devices of the full lists before them. Each payload lies in memory of its own size.
int RunOnline(const uint8_t* d, size_t n)
{
    if (!n)
        return -1;
    TCPClient c;
    MakeClient(c, (d[0] & FUZZ_ONLINE_EXTENSION) ? 29 : 28);
    size_t at = 1;
    int blocks = 0;
    while (at + 3 <= n && blocks < 64) {
        unsigned char type = d[at];
        size_t len = d[at + 1] | (size_t)d[at + 2] << 8;
        at += 3;
        if (len > n - at)
            len = n - at;
        unsigned char* payload = (unsigned char*)malloc(len ? len : 1);
        if (!payload)
            return -1;
        memcpy(payload, d + at, len);
        at += len;
        c.ReadCurData(type, payload, (unsigned long)len);
        free(payload);
        ReadBackTable(c);
        ++blocks;
    }
    return blocks;
}

}  // namespace

// Every reader may allocate a fixed amount plus a multiple of its input: the map set holds its
// stores and their indices, the tracks their points, the online client its device table.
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
#endif
    {"online", RunOnline, 4u << 20, 64, nullptr, nullptr},
};
const size_t g_fuzzTargetCount = sizeof g_fuzzTargets / sizeof g_fuzzTargets[0];
