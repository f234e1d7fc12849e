#include "ServerText.h"

#include <stdio.h>
#include <string.h>

#include "ZorbHelpers.h"
#include "packedtime.h"

int SplitNameNumber(char* buffer, unsigned long size, int* number, const char* key)
{
    if (!buffer || !size || !key)
        return 0;
    const char* under = strrchr(key, '_');
    if (!under)
        return 0;
    unsigned long n = (unsigned long)(under - key);
    if (n > size - 1)
        n = size - 1;
    memcpy(buffer, key, n);
    buffer[n] = 0;
    if (number)
        *number = (int)StrToUInt(under + 1);
    return 1;
}

namespace {

bool ParseServerTime(const char* p, size_t n, SYSTEMTIME* st)
{
    if (n != 19)
        return false;
    char text[20];
    memcpy(text, p, 19);
    text[19] = 0;
    int y, mo, d, h, mi, s, used = 0;
    if (sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 || used != 19)
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || y < 1601)
        return false;
    memset(st, 0, sizeof *st);
    st->wYear = (WORD)y;
    st->wMonth = (WORD)mo;
    st->wDay = (WORD)d;
    st->wHour = (WORD)h;
    st->wMinute = (WORD)mi;
    st->wSecond = (WORD)s;
    return true;
}

}  // namespace

void FillingTimesToLocal(char* text, unsigned long length, const TIME_ZONE_INFORMATION& zone)
{
    // Fields end at a tab or a line feed; each line is one record, whose fields 3 and 4 are
    // the server's times.
    unsigned long start = 0;
    int field = 0;
    for (unsigned long i = 0; i <= length; ++i) {
        bool endOfText = i == length || text[i] == 0;
        if (!endOfText && text[i] != '\t' && text[i] != '\n')
            continue;
        if (field == 3 || field == 4) {
            SYSTEMTIME utc, local;
            if (ParseServerTime(text + start, i - start, &utc) && TimeFun::TzSystemTimeToLocalTime(zone, utc, &local)) {
                char out[24];
                snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", local.wYear, local.wMonth, local.wDay,
                         local.wHour, local.wMinute, local.wSecond);
                if (strlen(out) == 19)
                    memcpy(text + start, out, 19);
            }
        }
        if (endOfText)
            break;
        field = text[i] == '\n' ? 0 : field + 1;
        start = i + 1;
    }
}
