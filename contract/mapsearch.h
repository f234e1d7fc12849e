// The search request of message PM_SEARCHINMAPS (208): the map search bar fills the query and
// the mode, the main program answers through the map engine's search into the same record (word
// 1 points to it, word 2 is its size). The layout is the same in both builds: the answer list's
// address is kept in a 32-bit field, as the main program writes it.
#pragma once

#include <windows.h>

#include <stddef.h>

#include "plugin.h"

#define SEARCHREQUEST_TEXT 256

// Modes of a request.
#define SEARCH_MODE_WORDS 0   // the dictionary words the query's words begin
#define SEARCH_MODE_LIST 1    // the objects whose names hold every word of the query
#define SEARCH_MODE_LOCATE 2  // the object of exactly that name: its position and its text

typedef struct SearchRequest {
    char text[SEARCHREQUEST_TEXT];  // 0: the query, zero-terminated
    float latitude;                 // 256: the found position of a locate, degrees
    float longitude;                // 260
    UINT32 answer;                  // 264: texts one after another, an empty text ends them; 0 = none
    INT32 mode;                     // 268: SEARCH_MODE_*
} SearchRequest;

#ifdef __cplusplus
static_assert(sizeof(SearchRequest) == 272, "search request");
static_assert(offsetof(SearchRequest, latitude) == 256, "latitude");
static_assert(offsetof(SearchRequest, longitude) == 260, "longitude");
static_assert(offsetof(SearchRequest, answer) == 264, "answer");
static_assert(offsetof(SearchRequest, mode) == 268, "mode");
#endif

// The answer list of a request: the main program's buffer, valid until its next search; null
// when nothing was found.
static __inline const char* SearchAnswer(const SearchRequest* r)
{
    return r ? (const char*)(UINT_PTR)r->answer : 0;
}
