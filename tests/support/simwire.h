// The wire as the client tests see it: bytes of the blocks they write (little-endian words, a
// device's head), and what the simulator received, read back for comparing. For test programs
// that link the simulator library.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "SimServer.h"

namespace tolvatest {

inline void Put32(std::string& s, UINT32 v) { s.append((const char*)&v, 4); }
inline void Put16(std::string& s, WORD v) { s.append((const char*)&v, 2); }

// A device as the blocks name it: the name, NUL, the 32-bit number.
inline std::string DeviceHead(const char* name, UINT32 number)
{
    std::string s = std::string(name) + std::string(1, '\0');
    Put32(s, number);
    return s;
}

// The units the simulator received in order: texts as they came (without terminator), a block
// as blockWord and its type ("block 17" with "block "); the type 0 for a block without one.
inline std::vector<std::string> ReceivedUnits(SimServer& sim, const char* blockWord = "block ")
{
    std::vector<std::string> out;
    for (const SimUnit& u : sim.Received()) {
        if (u.bytes.compare(0, 5, "data ") == 0) {
            size_t sp = u.bytes.find(' ', 5);
            out.push_back(blockWord + std::to_string(sp + 1 < u.bytes.size() ? (unsigned char)u.bytes[sp + 1] : 0));
        } else {
            out.push_back(u.bytes);
        }
    }
    return out;
}

// The units received that begin with prefix, whole (blocks as "data <length> <type>...").
inline std::vector<std::string> ReceivedStarting(SimServer& sim, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const SimUnit& u : sim.Received())
        if (u.bytes.compare(0, prefix.size(), prefix) == 0)
            out.push_back(u.bytes);
    return out;
}

// How many blocks of that type the simulator received.
inline size_t ReceivedBlocks(SimServer& sim, unsigned char type)
{
    size_t n = 0;
    for (const SimUnit& u : sim.Received())
        if (u.bytes.compare(0, 5, "data ") == 0) {
            size_t sp = u.bytes.find(' ', 5);
            n += sp != std::string::npos && sp + 1 < u.bytes.size() && (unsigned char)u.bytes[sp + 1] == type;
        }
    return n;
}

}  // namespace tolvatest
