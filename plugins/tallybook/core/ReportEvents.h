// The answer of the history plug-in to "get_hevent" (message 45): the device key, one blank, the
// events text up to its zero byte, then the object information block; word 2 is the length of
// the whole. Read within that length only.
#pragma once

#include <windows.h>

#include <string>

struct ReportEvents {
    char key[80];          // the device key as sent
    char name[40];         // its name part
    int number;
    std::string events;    // records of 0x01-separated fields, each ending with 0x02
    std::string object;    // the object information block, as it came
};

// False when there is no data, no blank within the length, or the key has no "_".
bool ReadReportEvents(const char* data, UINT32 length, ReportEvents* out);
// The events go to the events report; the last ones stay readable for it.
void ShowEventsReport(const ReportEvents& events);
const ReportEvents* LastReportEvents();
