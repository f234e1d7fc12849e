/*
 * Splits a device key into name and number, and rewrites the UTC times of a fuelling text as local
 * time inside the caller's own buffer.
 */
#include "ServerText.h"

#include <stdio.h>
#include <string.h>

#include "DateText.h"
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
    // The cut leaves room for the NUL: "bus_12_7" gives "bus_12" and 7, or "bus" and 7 when size
    // is 4.
    if (n > size - 1)
        n = size - 1;
    memcpy(buffer, key, n);
    buffer[n] = 0;
    if (number)
        *number = (int)StrToUInt(under + 1);
    return 1;
}

void FillingTimesToLocal(char* text, unsigned long length, const TIME_ZONE_INFORMATION& zone)
{
    // Fields end at a tab or a line feed; each line is one record, whose fields 3 and 4 are
    // the server's times.
    unsigned long start = 0;
    int field = 0;
    // i runs up to length itself, so a last field with no tab or line feed after it is converted
    // too.
    for (unsigned long i = 0; i <= length; ++i) {
        bool endOfText = i == length || text[i] == 0;
        if (!endOfText && text[i] != '\t' && text[i] != '\n')
            continue;
        if (field == 3 || field == 4) {
            SYSTEMTIME utc, local;
            if (ReadServerDateText(text + start, i - start, &utc) &&
                TimeFun::TzSystemTimeToLocalTime(zone, utc, &local)) {
                char out[DATETEXT_SIZE];
                SystemTimeToText(&local, out);
                // Only a text of the usual 19 characters is written back, so nothing after the
                // time has to move.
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
