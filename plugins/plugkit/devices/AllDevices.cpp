/*
 * Asks for the device records with room for 10 and, when the answer is another positive number,
 * once more with that size. For 25 devices the asks are 10, then 25; if the count changes in
 * between, matched stays false.
 */
#include "AllDevices.h"

#include <string.h>

#include <new>

#include "HostCalls.h"

AllDevices AskAllDevices()
{
    AllDevices got;
    int capacity = 10;
    for (int round = 0; round < 2; ++round) {
        std::vector<OndrelDev> buffer;
        try {
            buffer.resize((size_t)capacity);
        } catch (const std::bad_alloc&) {
            // When the second buffer fails, the first ask's records are dropped but its answer
            // stays.
            got.records.clear();
            got.matched = false;
            got.noMemory = true;
            return got;
        }
        memset(buffer.data(), 0, sizeof(OndrelDev) * (size_t)capacity);
        PluginMsg msg = MakePluginMsg(PM_GETALLONDRELDEV, (UINT_PTR)buffer.data(), (UINT32)capacity);
        ++got.asks;
        got.answer = SendPluginsMessage(msg);
        got.matched = got.answer == capacity;
        if (got.answer > 0)
            buffer.resize(got.answer < capacity ? (size_t)got.answer : (size_t)capacity);
        else
            buffer.clear();
        got.records.swap(buffer);
        if (got.answer <= 0 || got.matched)
            break;
        capacity = got.answer;
    }
    return got;
}
