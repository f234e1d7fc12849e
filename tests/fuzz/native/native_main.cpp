// The libFuzzer entry of one reader: the target named by TOLVA_NATIVE_TARGET, taken from the
// same table of targets the Wine driver runs, so both feed the same entries the same bytes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzzdrive.h"

#ifndef TOLVA_NATIVE_TARGET
#error "TOLVA_NATIVE_TARGET names the reader"
#endif

namespace {
const FuzzTarget* g_target;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (size_t i = 0; i < g_fuzzTargetCount; ++i)
        if (!strcmp(g_fuzzTargets[i].name, TOLVA_NATIVE_TARGET))
            g_target = &g_fuzzTargets[i];
    if (!g_target) {
        fprintf(stderr, "fuzz: no target \"%s\" in the native build\n", TOLVA_NATIVE_TARGET);
        abort();
    }
    if (g_target->prepare)
        g_target->prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_target->run(data, size);
    return 0;
}
