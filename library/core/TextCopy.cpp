// The bounded text copy every module uses for its fixed text fields. Portable C++, like the
// number readers beside it.
#include "ZorbHelpers.h"

#include <string.h>

void CopyText(char* out, size_t size, const char* text)
{
    if (!out || !size)
        return;
    // As strncpy would, the rest of the field cleared; in two block moves rather than a byte loop
    // (this runs for every text field of every stored event).
    if (!text)
        text = "";
    size_t n = strnlen(text, size - 1);
    memcpy(out, text, n);
    memset(out + n, 0, size - n);
}
