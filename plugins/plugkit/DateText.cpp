/*
 * Converts between SYSTEMTIME and fixed-position date text. TextToSystemTime reads whatever stands
 * at each position, while ReadServerDateText refuses text that departs from the form and writes
 * its output only after the checks.
 */
#include "DateText.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "packedtime.h"

void SystemTimeToText(const SYSTEMTIME* t, char* out)
{
    if (t->wYear == 0xFFFF) {
        strcpy(out, "NULL");
        return;
    }
    // The remainders hold every number to its width, so the text is at most 19 characters; year
    // 12024 prints as 2024.
    snprintf(out, DATETEXT_SIZE, "%04d-%02d-%02d %02d:%02d:%02d", t->wYear % 10000, t->wMonth % 100, t->wDay % 100,
             t->wHour % 100, t->wMinute % 100, t->wSecond % 100);
}

void TextToSystemTime(const char* text, SYSTEMTIME* out)
{
    static const int at[6] = {0, 5, 8, 11, 14, 17};
    WORD* field[6] = {&out->wYear, &out->wMonth, &out->wDay, &out->wHour, &out->wMinute, &out->wSecond};
    size_t length = strnlen(text, 64);
    // The length test keeps atol from starting past the end: "2024-05-07" has 10 characters, so
    // positions 11, 14 and 17 give 0.
    for (int i = 0; i < 6; ++i)
        *field[i] = (size_t)at[i] < length ? (WORD)atol(text + at[i]) : 0;
}

bool ReadServerDateText(const char* p, size_t n, SYSTEMTIME* st)
{
    if (n != 19)
        return false;
    char text[20];
    memcpy(text, p, 19);
    text[19] = 0;
    int y, mo, d, h, mi, s, used = 0;
    // %4d and %2d also accept fewer digits, so the count from %n has to confirm that all 19
    // characters were used.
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

void SystemTimeToTextMon(char* out, SYSTEMTIME t, bool timeFirst)
{
    char month[8];
    if (t.wMonth >= 1 && t.wMonth <= 12)
        snprintf(month, sizeof month, "%s-", g_MonthShort[t.wMonth - 1]);
    else
        strcpy(month, "00-");
    // 2024 becomes 24, while 1999 stays 1999.
    int year = t.wYear >= 2000 ? t.wYear - 2000 : t.wYear;
    if (timeFirst)
        snprintf(out, DATETEXT_MON_SIZE, "%02d:%02d:%02d  %02d-%s%02d", t.wHour % 100, t.wMinute % 100,
                 t.wSecond % 100, t.wDay % 100, month, year);
    else
        snprintf(out, DATETEXT_MON_SIZE, "%02d-%s%02d %02d:%02d:%02d", t.wDay % 100, month, year, t.wHour % 100,
                 t.wMinute % 100, t.wSecond % 100);
}
