// The entries of the main program's readers. The portable ones (the map set, the block reader,
// the online client's blocks) and the one table of targets are in targets_portable.cpp, built
// for the Wine driver and natively for libFuzzer alike; the readers that stand on files and the
// platform's calls are in targets_main.cpp, in the Wine driver's table only.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace fuzzwin {
int RunMapText(const uint8_t* d, size_t n);
int RunOnd(const uint8_t* d, size_t n);
int RunNmea(const uint8_t* d, size_t n);
int RunDat(const uint8_t* d, size_t n);
int RunBdm(const uint8_t* d, size_t n);
int RunFraming(const uint8_t* d, size_t n);
int RunIni(const uint8_t* d, size_t n);
int RunSecret(const uint8_t* d, size_t n);
int RunGif(const uint8_t* d, size_t n);
int RunStyle(const uint8_t* d, size_t n);
int RunFst(const uint8_t* d, size_t n);
int RunHistory(const uint8_t* d, size_t n);
int RunEventLog(const uint8_t* d, size_t n);
int RunBanList(const uint8_t* d, size_t n);
int RunAtrEvent(const uint8_t* d, size_t n);
int RunBasePoints(const uint8_t* d, size_t n);
int RunCard(const uint8_t* d, size_t n);
int RunRouteList(const uint8_t* d, size_t n);
int RunServerStats(const uint8_t* d, size_t n);
int RunRoutePoints(const uint8_t* d, size_t n);
void PrepareIni();
}  // namespace fuzzwin

// The input of the "online" target: one flags byte (bit 0: the client's own version takes the
// events' extension), then the session's blocks in the order they came, each as its type byte,
// its payload length (16 bits, low byte first) and the payload.
enum { FUZZ_ONLINE_EXTENSION = 1 };

// The input of the "history" target: the history connection's blocks in the order they came,
// each as its type byte, its payload length (16 bits, low byte first) and the payload.

// Walks blocks of that form from d (at most max of them): each payload is handed to block(type,
// payload, length) in memory of its own size. Answers how many were handed on, -1 when no
// memory.
template <class Block>
int ForEachFuzzBlock(const uint8_t* d, size_t n, int max, Block block)
{
    size_t at = 0;
    int blocks = 0;
    while (at + 3 <= n && blocks < max) {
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
        block(type, payload, (unsigned long)len);
        free(payload);
        ++blocks;
    }
    return blocks;
}
