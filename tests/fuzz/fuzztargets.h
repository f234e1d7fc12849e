// The entries of the main program's readers. The portable ones (the map set, the block reader,
// the online client's blocks) and the one table of targets are in targets_portable.cpp, built
// for the Wine driver and natively for libFuzzer alike; the readers that stand on files and the
// platform's calls are in targets_main.cpp, in the Wine driver's table only.
#pragma once

#include <stddef.h>
#include <stdint.h>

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
int RunBanList(const uint8_t* d, size_t n);
int RunAtrEvent(const uint8_t* d, size_t n);
void PrepareIni();
}  // namespace fuzzwin

// The input of the "online" target: one flags byte (bit 0: the client's own version takes the
// events' extension), then the session's blocks in the order they came, each as its type byte,
// its payload length (16 bits, low byte first) and the payload.
enum { FUZZ_ONLINE_EXTENSION = 1 };
