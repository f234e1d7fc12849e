// Allocations of the map engine: one place, so that tests can make the n-th allocation fail
// and see the out-of-memory path taken cleanly.
#pragma once

#include <cstddef>
#include <new>

// 0: allocations fail only when memory runs out; n > 0: the n-th allocation from now fails.
extern int g_MapFailAllocation;

inline bool MapAllocAllowed() {
    if (g_MapFailAllocation > 0 && --g_MapFailAllocation == 0) return false;
    return true;
}

template <class T>
T* MapNewArray(size_t n) {
    if (!MapAllocAllowed()) return nullptr;
    return new (std::nothrow) T[n ? n : 1];
}

template <class T>
void MapDeleteArray(T*& p) {
    delete[] p;
    p = nullptr;
}
