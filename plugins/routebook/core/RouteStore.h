// The base routes the route plug-in holds (`BMashrut`): each with its server id, name, permitted
// deviation, stay time and up to LMARSH_MAXPOINTS points, in the order of the server's list.
//
// The list reply is read into a new set aside and swapped in whole under the lock; a points
// reply makes a new copy of that one route and swaps it in the same way. Readers (PGetLMarsh,
// the window, the drawing) take a snapshot: shared pointers that stay valid and unchanged
// however the reader thread replaces the store meanwhile.
//
// The readers of the two replies are bounded by the record's fields: a name beyond 51
// characters and points beyond LMARSH_MAXPOINTS pairs are cut and the cut is logged.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "records.h"

struct BaseRoute {
    int id = 0;
    char name[LMARSH_NAMELEN] = {};
    int deviation = 0;
    int stayTime = 0;
    std::vector<float> points;   // latitude, longitude pairs: the route's points, no (0, 0) pair
    // The number of points (pairs).
    size_t Count() const { return points.size() / 2; }
};

typedef std::shared_ptr<const BaseRoute> BaseRoutePtr;
typedef std::vector<BaseRoutePtr> BaseRouteList;

// What a reader cut to the record's fields.
enum { ROUTECUT_NAME = 1, ROUTECUT_POINTS = 2, ROUTECUT_LINES = 4 };

// The '$' list text: "id 'name' deviation stay" per line (blanks or commas between the words, a
// blank or comma before each line break; more words on a line are skipped). At most
// ROUTELIST_MAX routes are read. *cut (may be null) gets the ROUTECUT_* bits of what was cut.
#define ROUTELIST_MAX 20000
BaseRouteList ReadRouteList(const unsigned char* payload, unsigned long length, int* cut = 0);
// The '%' points after the id: the leading pairs up to the first (0, 0) pair, at most
// LMARSH_MAXPOINTS of them; a trailing part of a pair is dropped.
std::vector<float> ReadRoutePoints(const unsigned char* bytes, unsigned long length, int* cut = 0);

class BMashrut {
public:
    BMashrut();
    ~BMashrut();
    BMashrut(const BMashrut&) = delete;
    BMashrut& operator=(const BMashrut&) = delete;

    // Replaces every route.
    void Replace(BaseRouteList routes);
    void Clear() { Replace(BaseRouteList()); }
    // Gives the route of that id (the first of them) these points; false for an unknown id.
    bool SetPoints(int id, std::vector<float> points);
    BaseRouteList Snapshot() const;
    BaseRoutePtr Find(int id) const;
    size_t Count() const;
    // The first LMARSH_HEAD_BYTES of the record of the route at index into out; false (out
    // unchanged) past the last route or for a null out.
    bool CopyHead(int index, void* out) const;
    // The whole record of the route at index.
    bool CopyRecord(int index, LMarshRecord* out) const;

private:
    mutable CRITICAL_SECTION m_lock;
    BaseRouteList m_routes;
};

// A route's record: its fields and points, the rest zero.
void RouteRecord(const BaseRoute& r, LMarshRecord* out);
