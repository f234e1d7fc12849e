/*
 * Splits one history answer by its stated length into key, events text and object block, and keeps
 * a copy of the last answer shown.
 */
#include "ReportEvents.h"

#include <string.h>

#include "ReportText.h"
#include "ZorbHelpers.h"

namespace {

ReportEvents g_last;
bool g_have = false;

}  // namespace

bool ReadReportEvents(const char* data, UINT32 length, ReportEvents* out)
{
    if (!data || !length || !out)
        return false;
    const char* blank = (const char*)memchr(data, ' ', length);
    if (!blank)
        return false;
    size_t keyLength = (size_t)(blank - data);
    std::string key(data, keyLength);
    CopyText(out->key, sizeof out->key, key.c_str());
    if (!SplitNameNumber(out->name, sizeof out->name, &out->number, out->key))
        return false;
    const char* text = blank + 1;
    size_t rest = length - keyLength - 1;
    // For "Bus_7 abc", a zero byte and "XY", length is 12: rest is 6, textLength 3 and object 2
    // bytes. Without a zero byte the whole rest is events text.
    const char* end = (const char*)memchr(text, 0, rest);
    size_t textLength = end ? (size_t)(end - text) : rest;
    out->events.assign(text, textLength);
    out->object = end ? std::string(end + 1, rest - textLength - 1) : std::string();
    return true;
}

void ShowEventsReport(const ReportEvents& events)
{
    g_last = events;
    g_have = true;
}

const ReportEvents* LastReportEvents() { return g_have ? &g_last : 0; }
