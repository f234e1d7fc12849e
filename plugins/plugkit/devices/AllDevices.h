// The device records of the history plug-in for a device choice (message 204,
// PM_GETALLONDRELDEV). The history plug-in copies its records only into a buffer whose capacity
// is its count of devices, and answers that count: a first ask for 10 records, and when the
// answer is another number, a second ask for exactly that many.
#pragma once

#include <windows.h>

#include <vector>

#include "plugin.h"

struct AllDevices {
    std::vector<OndrelDev> records;  // the last ask's buffer, cut to its answer (none for <= 0)
    int answer = 0;                  // the last answer
    int asks = 0;                    // the messages sent
    bool matched = false;            // the last answer was the capacity asked: the records are filled
    bool noMemory = false;           // a buffer could not be made (no records, not matched)
};

// A first answer of 0 or less ends the asking.
AllDevices AskAllDevices();
