// Allocations of the map engine go through the module's pool with a tag naming the array, as
// everything in the program does; tests can make the n-th allocation fail to see the
// out-of-memory paths taken cleanly.
#pragma once

#include <stddef.h>

#include <new>

#include "ReserveMemory.h"

// 0: allocations fail only when memory runs out; n > 0: the n-th allocation from now fails.
extern int g_MapFailAllocation;

void* MapTrackNew(size_t bytes, const char* file, int line, const char* func, const char* var,
                  const char* type);

// MAP_NEW_ARRAY(type, count, "tag"): a tracked array of plain records, or null.
#define MAP_NEW_ARRAY(type, count, var)                                                        \
    ((type*)MapTrackNew(sizeof(type) * (size_t)(count), __FILE__, __LINE__,                    \
                        __PRETTY_FUNCTION__, var, #type))

// The stores an editor grows and shrinks at run time (the additional layers of the map windows,
// which take and give back routes all day). Blocks of kMapOwnBlockBytes and more come straight
// from the system and go back to it when released: a heap keeps the room of freed blocks of that
// size committed for itself, so a window whose routes were all removed would keep their memory.
// Smaller ones are ordinary tracked arrays. Either kind counts for g_MapFailAllocation.
const size_t kMapOwnBlockBytes = 16 * 1024;
void* MapStoreNew(size_t bytes, const char* file, int line, const char* func, const char* var,
                  const char* type);
// Releases an array of either kind (null is fine).
void MapTrackDelete(void* p, const char* file, int line, const char* func, const char* var);
// Bytes of the system blocks that are live now (of every set of the module).
size_t MapOwnBlockBytes();
// Scratch memory of the same two kinds, outside the tracked memory and g_MapFailAllocation
// (as the standard allocator is); null without memory. The release is told the size.
void* MapScratchNew(size_t bytes);
void MapScratchDelete(void* p, size_t bytes);

// MAP_NEW_STORE(type, count, "tag"): an array of an editor's store, or null.
#define MAP_NEW_STORE(type, count, var)                                                        \
    ((type*)MapStoreNew(sizeof(type) * (size_t)(count), __FILE__, __LINE__,                    \
                        __PRETTY_FUNCTION__, var, #type))
// MAP_DELETE_ARRAY(p): releases an array of either kind (null is fine) and sets p to null.
#define MAP_DELETE_ARRAY(p)                                                                    \
    do {                                                                                       \
        MapTrackDelete((void*)(p), __FILE__, __LINE__, __PRETTY_FUNCTION__, #p);               \
        (p) = 0;                                                                               \
    } while (0)

// Allocator of the scratch vectors an editor fills on the way to its stores (a route's points and
// entries): large ones take system blocks too, so that they leave no committed holes in the heap
// between the stores' blocks.
template <class T>
struct MapBlockAllocator {
    typedef T value_type;
    MapBlockAllocator() = default;
    template <class U>
    MapBlockAllocator(const MapBlockAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > (size_t)-1 / sizeof(T)) throw std::bad_alloc();
        void* p = MapScratchNew(sizeof(T) * n);
        if (!p) throw std::bad_alloc();
        return (T*)p;
    }
    void deallocate(T* p, size_t n) { MapScratchDelete(p, sizeof(T) * n); }
    template <class U>
    bool operator==(const MapBlockAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const MapBlockAllocator<U>&) const { return false; }
};
