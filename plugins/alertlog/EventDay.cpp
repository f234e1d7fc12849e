/*
 * Turns the raw bytes of one day's events into display texts or typed rows. The three parsers
 * bound their input through the same length check and then cut it at byte 2. The row parser finds
 * the end of a record first and only then reads its fields, so a short record cannot take fields
 * from the next one. Nothing is kept between calls.
 */
#include "EventDay.h"

#include <stdlib.h>
#include <string.h>

#include "DateText.h"
#include "ZorbHelpers.h"
#include "packedtime.h"

namespace {

// One field from p (inside [p, end)); p then stands after its separator.
void ReadField(const char*& p, const char* end, char* out, size_t size)
{
    // Text past the limit is read but dropped, so p still reaches the separator and the next field
    // starts in the right place. At the end of the record the result is an empty string.
    size_t k = 0;
    while (p < end && *p == ' ')
        ++p;
    while (p < end && *p != 1) {
        char c = *p++;
        if (c == '\\' && p < end)
            c = *p++;
        if (k + 1 < size && k < EVENTDAY_FIELD_MAX)
            out[k++] = c;
    }
    if (p < end)
        ++p;   // the separator
    out[k] = 0;
}

void LocalText(const SYSTEMTIME& utc, const TIME_ZONE_INFORMATION* zone, char* out, size_t size)
{
    // Starting from the UTC value leaves it as the result when no zone is given.
    SYSTEMTIME local = utc;
    if (zone)
        TimeFun::TzSystemTimeToLocalTime(*zone, utc, &local);
    char text[DATETEXT_MON_SIZE];
    SystemTimeToTextMon(text, local, true);
    CopyText(out, size, text);
}

size_t Bounded(const char* data, unsigned long n)
{
    // A null pointer counts as length 0, and a NUL before n ends the text.
    return data ? strnlen(data, n) : 0;
}

}  // namespace

std::vector<std::string> EventDayLines(const char* data, unsigned long n)
{
    std::vector<std::string> lines;
    size_t len = Bounded(data, n);
    std::string cur;
    for (size_t i = 0; i < len; ++i) {
        char c = data[i];
        if (c == 2) {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c == 1 ? ',' : c;
        }
    }
    // An unterminated last line counts only when it has text: "a", byte 2, "b" gives two lines,
    // "a", byte 2 gives one.
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

std::vector<std::string> EventDayRecordTexts(const char* data, unsigned long n)
{
    std::vector<std::string> texts;
    size_t len = Bounded(data, n);
    size_t start = 0;
    for (size_t i = 0; i <= len; ++i)
        if (i == len || data[i] == 2) {
            if (i > start)
                texts.push_back(std::string(data + start, i - start));
            start = i + 1;
        }
    return texts;
}

std::vector<EventDayRow> EventDayRows(const char* data, unsigned long n, const TIME_ZONE_INFORMATION* zone)
{
    std::vector<EventDayRow> rows;
    size_t len = Bounded(data, n);
    const char* p = data;
    const char* stop = data ? data + len : data;
    while (p && p < stop) {
        // The record runs to its byte 2 (an escaped one stays inside).
        const char* end = p;
        while (end < stop && *end != 2) {
            if (*end == '\\' && end + 1 < stop)
                ++end;
            ++end;
        }
        EventDayRow r;
        memset(&r, 0, sizeof r);
        char field[EVENTDAY_FIELD_MAX + 1];
        for (int f = 1; f <= 11; ++f) {
            ReadField(p, end, field, sizeof field);
            switch (f) {
            case 1: TextToSystemTime(field, &r.time); break;
            case 2: CopyText(r.sensor, sizeof r.sensor, field); break;
            case 3: CopyText(r.event, sizeof r.event, field); break;
            case 4: r.value = (UINT32)strtoul(field, 0, 10); break;
            case 5: r.number1 = (UINT32)strtoul(field, 0, 10); break;
            case 6: r.flags = (UINT32)strtoul(field, 0, 10); break;
            case 9: r.number2 = (UINT32)strtoul(field, 0, 10); break;
            case 10: CopyText(r.op, sizeof r.op, field); break;
            case 11:
                if (field[0])
                    TextToSystemTime(field, &r.second);
                break;
            // Fields 7 and 8 are read and dropped, which keeps field 9 and the later ones in step.
            default: break;
            }
        }
        p = end < stop ? end + 1 : stop;
        LocalText(r.time, zone, r.timeText, sizeof r.timeText);
        // A zero year means no second time; secondText then stays empty from the memset.
        if (r.second.wYear)
            LocalText(r.second, zone, r.secondText, sizeof r.secondText);
        r.key = (int)rows.size() + 1;
        rows.push_back(r);
    }
    return rows;
}
