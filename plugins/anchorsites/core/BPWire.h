// A base point on the wire, inside the server's list (block 20) and the client's add (block 21):
// [u16 L: bytes that follow][i32 id][u8 n][n x (float lat, float lon)][i32 kind][u32 carried]
// [name NUL][u16 sensors][u8 hour][u8 minute][u8 second][u16 k][u16 entry size s][k x s bytes]
// The part from k on is optional on reading; the writer always writes it with s = 44.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "records.h"

enum {
    BPWIRE_OK = 0,
    BPWIRE_SHORT = 1,     // the record's end lies beyond the bytes: the list ends here
    BPWIRE_REFUSED = 2,   // the record is whole but does not fit (or is malformed): skipped
};

// One record from p (avail bytes) into out (zeroed first); *used = the bytes it takes (2 + L)
// unless BPWIRE_SHORT. why (may be null) says what was refused.
int ReadBasePoint(const unsigned char* p, unsigned long avail, BasePointRecord* out, unsigned long* used,
                  const char** why = 0);

// Every record of a list payload; the refused ones are logged and left out. Answers how many
// were refused.
int ReadBasePointList(const unsigned char* payload, unsigned long length, std::vector<BasePointRecord>* out);
// The same, each record handed to sink as it is read.
int ReadBasePointList(const unsigned char* payload, unsigned long length,
                      const std::function<void(const BasePointRecord&)>& sink);

// The wire form of the record (the name cut to its field, at most 50 points and 100 tasks).
std::string WriteBasePoint(const BasePointRecord& r);
