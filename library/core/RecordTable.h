// The growing tables of the handle and memory logs: plain records kept in malloc'd arrays.
#pragma once

#include <stdlib.h>
#include <string.h>

namespace recordtable {

// Room for one more record at table[count]; the table grows ten records at a time. False, with the
// table as it was, when no memory is left for a larger one.
template <class R>
bool MakeRoom(R*& table, unsigned long count, unsigned long& max)
{
    if (count < max)
        return true;
    R* n = (R*)malloc(sizeof(R) * (max + 10));
    if (!n)
        return false;
    if (table)
        memcpy(n, table, sizeof(R) * count);
    free(table);
    table = n;
    max += 10;
    return true;
}

// Takes out the first record whose `key` is `value`, closing the gap; false when none is.
template <class R, class K>
bool RemoveFirst(R* table, unsigned long& count, K R::*key, K value)
{
    for (unsigned long i = 0; i < count; ++i) {
        if (table[i].*key == value) {
            memmove(&table[i], &table[i + 1], sizeof(R) * (count - i - 1));
            --count;
            return true;
        }
    }
    return false;
}

}  // namespace recordtable
