// Numbers read from texts (settings, server replies). Portable C++: the readers built natively
// for the fuzzer compile it as it is.
#include "ZorbHelpers.h"

unsigned long StrToUInt(const char* text)
{
    unsigned long v = 0;
    if (!text)
        return 0;
    while (*text == ' ')
        ++text;
    for (; *text >= '0' && *text <= '9'; ++text) {
        unsigned long d = (unsigned long)(*text - '0');
        if (v > (0xFFFFFFFFUL - d) / 10)
            return 0xFFFFFFFFUL;
        v = v * 10 + d;
    }
    return v;
}
