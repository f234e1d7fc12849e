// The bounded text copy every module uses for its fixed text fields. Portable C++, like the
// number readers beside it.
#include "ZorbHelpers.h"

#include <string.h>

void CopyText(char* out, size_t size, const char* text)
{
    if (!out || !size)
        return;
    strncpy(out, text ? text : "", size - 1);
    out[size - 1] = 0;
}
