// MultiMegaMap: the main window's list of every map view of the program, one per open map
// window. It loads map files into new views (sharing the layer set of a file already loaded),
// finds the map that covers a point, redraws all maps, swaps the cursor of every map window for
// a plug-in, drops views whose windows have closed and runs the text search over the name
// dictionaries of all loaded maps.
//
// Records are never removed: a deleted view leaves its record with a null map. A layer set that
// two views share is deleted only with the last of them.
//
// Threads: user-interface thread. FindMapInPoint, GetMap and the read-only queries of the maps
// it answers may be called from a plug-in's thread without a lock while no map is loaded or
// deleted. FindAdrInMap and the GetFirstMap/GetNextMap cursor are not re-entrant.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "KMultiStruct.h"
#include "megamap.h"

// One record: four pointer-sized words (16 bytes in the 32-bit program).
struct MultiMegaMapRec {
    MegaMap* map;      // owned; null once the view has been deleted
    uintptr_t id;      // running number: the first map gets 2
    uintptr_t spare;   // 0
    HCURSOR cursor;    // the window's class cursor kept while a plug-in replaced it, else 0
};
#ifndef _WIN64
static_assert(sizeof(MultiMegaMapRec) == 16, "record of the collection of loaded maps");
#endif

// Modes of FindAdrInMap.
enum {
    kFindAdrWords = 0,    // dictionary words (used in some object) starting with the query
    kFindAdrObjects = 1,  // names of objects that hold every word of the query
    kFindAdrExact = 2,    // the object whose full name equals the query, in multi-line form
};

class MultiMegaMap : public KMultiStruct {
public:
    // The main window passes 16; a smaller size than one record is raised to it.
    explicit MultiMegaMap(int recordSize);
    ~MultiMegaMap();
    MultiMegaMap(const MultiMegaMap&) = delete;
    MultiMegaMap& operator=(const MultiMegaMap&) = delete;

    // Deletes every map, then frees the record array.
    void Free() override;

    // Loads a map file into a new view (no window yet) and appends it; null when the view
    // cannot be made, the file cannot be loaded or the record cannot be appended.
    // *why, when given, gets the reason of a refusal (a fixed text in code page 1251).
    MegaMap* Load(const char* file, const char** why = nullptr);
    MultiMegaMapRec* GetRec(unsigned long index) { return (MultiMegaMapRec*)GetStruct(index); }
    // Null past the end and for a deleted map.
    MegaMap* GetMap(unsigned long index);
    // Iteration over the non-null maps in collection order; null at the end.
    MegaMap* GetFirstMap();
    MegaMap* GetNextMap();
    // -1 past the end; 0 when the record's map is already null; else deletes it and answers 1.
    int DeleteNULLMegaMap(int index);
    // Deletes every view that is null, never got a window, or whose window no longer exists.
    void DeleteClosedMaps();
    // The map whose corners enclose the point (degrees, bounds included); of several the one
    // with the smallest area (ties: the earlier); null when none.
    MegaMap* FindMapInPoint(float latitude, float longitude) const;
    void ReDrawAll();
    // A cursor: set as the class cursor of every map window, the previous one kept. Null: the
    // kept cursors go back.
    void SetCursor(HCURSOR cursor);
    // Text search over every loaded map (modes above). Answers m_words: texts one after another,
    // each with its zero byte, ended by an empty text; null when nothing was found. The buffer
    // stays valid until the next search or the collection's end; the caller must not free it.
    // In modes 1 and 2 the floats receive the position of the first result of a map; both
    // become 0 when a map gave two or more results. Mode 0 leaves them alone.
    char* FindAdrInMap(const char* query, int mode, float* latitude, float* longitude);

    unsigned long m_Iter;   // index reached by GetFirstMap/GetNextMap
    char* m_words;          // result of the last FindAdrInMap; owned
    uint32_t m_wordsSize;   // its capacity in bytes
    uint32_t m_wordsUsed;   // bytes of texts in it

private:
    bool AppendWord(const char* text);
    // One map's part of the search over the query copy q; false when memory ran out.
    bool SearchMap(MegaMap* map, char* q, int mode, float* latitude, float* longitude);
};
