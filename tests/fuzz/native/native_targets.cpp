// The portable readers under libFuzzer with the address and undefined-behaviour sanitizers:
// one entry per program, chosen at compile time (TOLVA_NATIVE_TARGET), over the same bytes the
// Wine driver feeds them.
#include <stddef.h>
#include <stdint.h>

#include "MakeMasCmd.h"
#include "maplayers.h"

#if TOLVA_NATIVE_TARGET == 1
// The map set loader over a whole file in memory.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MapLayers m;
    m.LoadMapKmpMem(data, size, "fuzz.kmp", nullptr);
    return 0;
}
#else
// The block reader, read the way the clients read: sub-blocks, numbers and strings in an order
// steered by the block's first byte (as the Wine driver's block entry).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n)
{
    MakeMasCmd c;
    if (c.AttachMas(d, (unsigned long)n) != MakeMasCmd::MAS_OK)
        return 0;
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
    return 0;
}
#endif
