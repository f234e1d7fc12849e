// Allocations of the map engine go through the module's pool with a tag naming the array, as
// everything in the program does; tests can make the n-th allocation fail to see the
// out-of-memory paths taken cleanly.
#pragma once

#include <stddef.h>

#include "ReserveMemory.h"

// 0: allocations fail only when memory runs out; n > 0: the n-th allocation from now fails.
extern int g_MapFailAllocation;

void* MapTrackNew(size_t bytes, const char* file, int line, const char* func, const char* var,
                  const char* type);

// MAP_NEW_ARRAY(type, count, "tag"): a tracked array of plain records, or null.
#define MAP_NEW_ARRAY(type, count, var)                                                        \
    ((type*)MapTrackNew(sizeof(type) * (size_t)(count), __FILE__, __LINE__,                    \
                        __PRETTY_FUNCTION__, var, #type))
// MAP_DELETE_ARRAY(p): releases a tracked array (null is fine) and sets p to null.
#define MAP_DELETE_ARRAY(p) DEL_MAS(p)
