// The tracked allocations of the native fuzz build: plain malloc and free, so that the address
// sanitizer sees every buffer (the module's pool would hide overruns inside its block).
#pragma once

#include <stdlib.h>

#include "windows.h"

inline void* TrackNewMas(unsigned long bytes, const char*, int, const char*, const char*, const char*) {
    return malloc(bytes ? bytes : 1);
}
inline void TrackDelMas(void* p, const char*, int, const char*, const char*) { free(p); }

#define NEW_MAS(var, type, count) ((var) = (type*)TrackNewMas((unsigned long)(sizeof(type) * (count)), 0, 0, 0, 0, 0))
#define DEL_MAS(var)                 \
    do {                             \
        TrackDelMas((void*)(var), 0, 0, 0, 0); \
        (var) = 0;                   \
    } while (0)
