/*
 * Converts device keys and report figures to and from text in buffers the caller supplies, keeping
 * no state between calls; DeviceKey pads the number to six digits, and SplitNameNumber takes such
 * a key apart again.
 */
#include "ReportText.h"

#include <stdio.h>
#include <string.h>

#include "ZorbHelpers.h"

int SplitNameNumber(char* name, int size, int* number, const char* key)
{
    if (!key)
        return 0;
    // Searching from the end lets the name hold underscores of its own: "Truck_7_000123" gives
    // "Truck_7" and 123.
    const char* bar = strrchr(key, '_');
    if (!bar)
        return 0;
    const char* p = bar + 1;
    while (*p == ' ')
        ++p;
    unsigned long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = v * 10 + (unsigned long)(*p - '0');
    if (number)
        *number = (int)v;
    if (name && size > 0) {
        size_t keep = (size_t)(bar - key);
        if (keep > (size_t)size - 1)
            keep = (size_t)size - 1;
        memcpy(name, key, keep);
        name[keep] = 0;
    }
    return 1;
}

void DeviceKey(char* out, size_t size, const char* name, unsigned long number)
{
    char shortName[61];
    CopyText(shortName, sizeof shortName, name ? name : "");
    snprintf(out, size, "%s_%06lu", shortName, number);
}

void SafeFileName(char* name)
{
    for (char* c = name; c && *c; ++c)
        if (strchr("\\/:*?\"<>|", *c))
            *c = '_';
}

void SpanText(char* out, size_t size, const StatSpan& span)
{
    int used = 0;
    if (span.days)
        used = snprintf(out, size, "%d д ", span.days);
    // A day prefix that failed or did not fit is given up: the time then starts at the front of
    // the buffer, and size - used cannot wrap.
    if (used < 0 || (size_t)used >= size)
        used = 0;
    snprintf(out + used, size - used, "%02d:%02d", span.hours, span.minutes);
}

void MinutesText(char* out, size_t size, long long minutes)
{
    bool negative = minutes < 0;
    // The sign comes off first because / and % would both keep it: -75 becomes 75 and prints as
    // "-1:15".
    long long m = negative ? -minutes : minutes;
    snprintf(out, size, "%s%d:%02d", negative ? "-" : "", (int)(m / 60), (int)(m % 60));
}

void RefuelText(char* out, size_t size, float fill, float second)
{
    if (second != 0)
        snprintf(out, size, "%.0f (%.0f)", fill, second);
    else
        snprintf(out, size, "%.0f", fill);
}
