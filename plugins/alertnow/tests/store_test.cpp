/*
 * Checks which events the store treats as repeats, and that its lookup by contents agrees with
 * what is stored at that moment. One test puts pairs of events into a fresh store each time,
 * asking the lookup first and then adding the second event. The other fills one store with
 * thousands of distinct events while the oldest leave, then looks every one of them up again and
 * finally empties the store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventStore.h"
#include "packedtime.h"

namespace {

// The arguments go in by position, so they must follow the field order of CurEventArgs. A null
// sensor or event passes through unchanged.
CurEventArgs Args(PackedTime time, int number, const char* sensor, int value, const char* event,
                  const char* name = "truck")
{
    CurEventArgs a = {time, name, number, sensor, value, 0, event, 0, 0};
    return a;
}

TEST(EventStore, WhatMakesADuplicate)
{
    const PackedTime t = TimeFun::PackTime(2024, 5, 1, 10, 0, 0);
    // The two sensors first differ at byte 70, so their row holds only while the store cuts a
    // sensor at or before that byte.
    const std::string longSensor(EVREC_SENSORLEN + 10, 's'), otherLongSensor = longSensor.substr(0, 70) + "x";
    // The first event just fits with its terminator; the longer one equals it once cut.
    const std::string longEvent(EVREC_EVENTLEN - 1, 'e'), longerEvent = longEvent + "tail";
    struct Row {
        const char* what;
        CurEventArgs first, second;
        bool duplicate;
    } rows[] = {
        {"the same event under another name", Args(t, 7, "Дверь", 1, "открыта"),
         Args(t, 7, "Дверь", 1, "открыта", "bus"), true},
        {"another value", Args(t, 7, "Дверь", 1, "открыта"), Args(t, 7, "Дверь", 2, "открыта"), false},
        {"another time", Args(t, 7, "Дверь", 1, "открыта"), Args(t + 1, 7, "Дверь", 1, "открыта"), false},
        {"another device", Args(t, 7, "Дверь", 1, "открыта"), Args(t, 8, "Дверь", 1, "открыта"), false},
        {"the texts split elsewhere", Args(t, 7, "ab", 1, "c"), Args(t, 7, "a", 1, "bc"), false},
        {"no sensor and an empty one", Args(t, 7, nullptr, 1, nullptr), Args(t, 7, "", 1, ""), true},
        {"long sensors alike up to their cut", Args(t, 7, longSensor.c_str(), 1, "x"),
         Args(t, 7, otherLongSensor.c_str(), 1, "x"), true},
        {"an event that only fits and a longer one", Args(t, 7, "s", 1, longEvent.c_str()),
         Args(t, 7, "s", 1, longerEvent.c_str()), true},
        {"a sensor one byte short of the other", Args(t, 7, "Двер", 1, "x"), Args(t, 7, "Дверь", 1, "x"), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CurSensorEvent store;
        CurEventExt ext = {};
        ASSERT_NE(store.AddEvent(r.first, ext), nullptr);
        // Asked before the second event is added, since afterwards the lookup could find that
        // event itself.
        const CurEventRecord* found = store.FindDuplicate(r.second.time, r.second.devName, r.second.devNumber,
                                                          r.second.sensor, r.second.value, r.second.event);
        EXPECT_EQ(found != nullptr, r.duplicate);
        EXPECT_EQ(store.AddEvent(r.second, ext) == nullptr, r.duplicate);
        EXPECT_EQ(store.Count(), r.duplicate ? 1u : 2u);
    }
}

TEST(EventStore, DuplicatesAreFoundExactlyWhileStoredAcrossGrowthAndDeletion)
{
    // Few texts and a narrow spread of numbers, so that many records share index places; the
    // oldest leave while new ones come, the ring wraps and grows past several sizes.
    CurSensorEvent store;
    CurEventExt ext = {};
    const char* sensors[] = {"Дверь", "Топливо", "Связь"};
    const char* events[] = {"открыта", "слив", "потеряна", ""};
    std::vector<CurEventArgs> added;
    const PackedTime t = TimeFun::PackTime(2024, 5, 1, 10, 0, 0);
    for (int i = 0; i < 6000; ++i) {
        // The remainder and quotient by 97 together identify i, so no two events are equal. For
        // example, i = 3 and i = 100 both get time t + 3, but their values are 0 and 1.
        CurEventArgs a = Args(t + (PackedTime)(i % 97), i % 13, sensors[i % 3], i / 97, events[i % 4]);
        const CurEventRecord* r = store.AddEvent(a, ext);
        ASSERT_NE(r, nullptr) << i;
        ASSERT_EQ(r->id, (UINT32)i + 1);
        added.push_back(a);
        // Past 3000 records the store keeps about 2500: more leave than come in turns.
        if (store.Count() > 3000)
            for (int k = 0; k < 1 + i % 700; ++k)
                store.DeleteLast();
    }
    UINT32 newest = store.At(0)->id, oldest = store.At(store.Count() - 1)->id;
    // Ids stay consecutive because records leave only from the old end.
    ASSERT_EQ(newest - oldest + 1, store.Count());
    for (size_t i = 0; i < added.size(); ++i) {
        const CurEventArgs& a = added[i];
        UINT32 id = (UINT32)i + 1;
        const CurEventRecord* found = store.FindDuplicate(a.time, "other", a.devNumber, a.sensor, a.value, a.event);
        // A deleted event must not be found through a leftover index entry.
        if (id < oldest) {
            ASSERT_EQ(found, nullptr) << "deleted id " << id;
            continue;
        }
        ASSERT_NE(found, nullptr) << "stored id " << id;
        EXPECT_EQ(found->id, id);
        // Both lookups must give the very same record, not an equal copy.
        EXPECT_EQ(store.FindById(id), found);
    }
    // A deleted event comes in again as a new one; a stored one does not.
    EXPECT_NE(store.AddEvent(added[0], ext), nullptr);
    EXPECT_EQ(store.AddEvent(added.back(), ext), nullptr);
    store.Free();
    EXPECT_EQ(store.FindDuplicate(added.back().time, "", added.back().devNumber, added.back().sensor,
                                  added.back().value, added.back().event),
              nullptr);
    // Emptying the store also restarts the ids at 1.
    EXPECT_EQ(store.AddEvent(added.back(), ext)->id, 1u);
}

}  // namespace
