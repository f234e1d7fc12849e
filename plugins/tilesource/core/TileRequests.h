// The tile window's pending requests and their throttle. A request is remembered for 10 s; a
// tile asked for again within that time is not asked for again unless forced; at most twice the
// tiles of the view wait at a time; a failed send pauses every request for 5 s. A tile that
// arrives is taken only when it answers a pending request of the current provider and view.
//
// The server's tile block names no provider, but the server answers a link's requests in the
// order they went out: the requests sent are kept in that order, and an arriving tile answers
// the oldest sent request of its address. Its provider and view are that request's, so a late
// tile of the previous provider is known as such even when the new provider asked for the same
// address.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#define TILEREQ_PENDING_MS 10000
#define TILEREQ_PAUSE_MS 5000

#pragma pack(push, 4)
struct PendingTile {
    long scale;
    long column;
    long row;
    DWORD time;
    unsigned char provider;
    unsigned char view;
    unsigned char spare[2];
};
#pragma pack(pop)
static_assert(sizeof(PendingTile) == 20, "a pending request is 20 bytes");

// Sends one request: true when it was queued.
typedef std::function<bool(long scale, long column, long row, bool forced)> TileSender;

class TileRequests {
public:
    TileRequests() : m_failTime(0) {}

    // Asks for a tile under the throttle; true unless a pending request already covers it.
    bool Request(long scale, long column, long row, unsigned char provider, unsigned char view,
                 bool forced, DWORD now, unsigned long tilesInView, const TileSender& send);
    // A tile arrived: true (and its request is done) when it answers a request of this provider
    // and view that is still pending.
    bool TakeArrival(long scale, long column, long row, unsigned char provider, unsigned char view,
                     DWORD now);
    // The pending requests go (the provider or view changed); the order of the sent ones stays.
    void Clear() { m_pending.clear(); }
    size_t Count() const { return m_pending.size(); }
    const std::vector<PendingTile>& Pending() const { return m_pending; }
    DWORD FailTime() const { return m_failTime; }
    // Whether the status text may show: no failure, or one at most 10 s old.
    bool ShowStatus(DWORD now) const { return !m_failTime || now - m_failTime <= TILEREQ_PENDING_MS; }

private:
    std::vector<PendingTile> m_pending;
    std::vector<PendingTile> m_sent;   // in the order they went out, 10 s at most
    DWORD m_failTime;
};
