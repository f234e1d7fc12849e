/*
 * Keeps the simulator's routes in memory and serves them to route connections. Attach ties two
 * commands and block 35 to the handlers: OnGet sends the list or one route's points, OnAdd parses
 * an uploaded route, and OnDelete removes one. Uploaded and demo routes both enter through Add,
 * which gives out the ids. The list, the id counter and the request counts are shared under
 * m_lock.
 */
#include "Routes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "TCPSession.h"

namespace {

// Holds the lock for a scope, so early returns such as those in OnDelete release it too.
struct Guard {
    explicit Guard(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~Guard() { LeaveCriticalSection(m_cs); }
    CRITICAL_SECTION* m_cs;
};

}  // namespace

SimRoutes::SimRoutes() : m_listRequests(0), m_nextId(1), m_ignoreDeletes(false)
{
    InitializeCriticalSection(&m_lock);
}

SimRoutes::~SimRoutes()
{
    DeleteCriticalSection(&m_lock);
}

void SimRoutes::Attach(SimServer& sim)
{
    // The handlers capture this, so the object must outlive their use by the server.
    sim.AddCommand(SESSION_KIND_ROUTES, "get_base_marsh", [this](SimRequest& r) { OnGet(r); });
    sim.AddCommand(SESSION_KIND_ROUTES, "del_base_marsh", [this](SimRequest& r) { OnDelete(r); });
    sim.AddBlock(SESSION_KIND_ROUTES, 35, [this](SimRequest& r) { OnAdd(r); });
}

int SimRoutes::Add(const SimRoute& r)
{
    Guard g(&m_lock);
    SimRoute q = r;
    // The caller's id is replaced. The counter only goes up, so a deleted route's id is not given
    // out again.
    q.id = m_nextId++;
    m_routes.push_back(q);
    return q.id;
}

void SimRoutes::AddDemo(const std::vector<FleetRoad>& roads, unsigned count, double lat0, double lon0)
{
    static const char* const kNames[] = {"Кольцевой", "Северный", "Южный", "Депо - Центр", "Рынок", "Вокзал",
                                         "Заводской", "Ночной", "Школьный", "Больница", "Порт", "Объездной"};
    for (unsigned i = 0; i < count; ++i) {
        SimRoute r;
        char name[64];
        // The names repeat after twelve with the next number: i = 13 gives "Северный 2".
        snprintf(name, sizeof name, "%s %u", kNames[i % 12], i / 12 + 1);
        r.name = name;
        // Deviations cycle through 50 to 150 and stay times through 5 to 20: i = 7 gives 100 and
        // 20.
        r.deviation = 50 + 25 * (int)(i % 5);
        r.stayTime = 5 + (int)(i % 4) * 5;
        if (!roads.empty()) {
            // A street, then each time the street whose end lies nearest to where the route
            // stands (walked from that end), so that the route turns at a crossing.
            std::vector<bool> used(roads.size(), false);
            size_t at = (i * 7) % roads.size();
            bool reversed = false;
            // A route joins at most four streets and stops at 16000 floats, which is 8000 points.
            for (int k = 0; k < 4 && r.points.size() < 2 * 8000; ++k) {
                used[at] = true;
                const FleetRoad& road = roads[at];
                for (size_t j = 0; j < road.size() && r.points.size() < 2 * 8000; ++j) {
                    const FleetLatLon& p = road[reversed ? road.size() - 1 - j : j];
                    r.points.push_back((float)p.lat);
                    r.points.push_back((float)p.lon);
                }
                double lat = r.points[r.points.size() - 2], lon = r.points.back(), best = 1e9;
                for (size_t n = 0; n < roads.size(); ++n) {
                    if (used[n] || roads[n].empty())
                        continue;
                    for (int end = 0; end < 2; ++end) {
                        const FleetLatLon& q = end ? roads[n].back() : roads[n].front();
                        // A squared distance is enough, as it is only compared. Longitude
                        // differences weigh less, by the factor 0.3.
                        double d = (q.lat - lat) * (q.lat - lat) + (q.lon - lon) * (q.lon - lon) * 0.3;
                        if (d < best) {
                            best = d;
                            at = n;
                            // When the nearest end is the street's last point, the street is
                            // walked backwards from there.
                            reversed = end == 1;
                        }
                    }
                }
            }
        } else {
            // Without streets, each route is a zigzag of 40 points going north. The zigzag is
            // 0.002 degrees wide and routes start 0.005 apart, so neighbours don't overlap.
            for (int k = 0; k < 40; ++k) {
                r.points.push_back((float)(lat0 + 0.002 * k));
                r.points.push_back((float)(lon0 + 0.005 * i + 0.001 * (k % 3)));
            }
        }
        Add(r);
    }
}

std::vector<SimRoute> SimRoutes::Routes()
{
    Guard g(&m_lock);
    return m_routes;
}

int SimRoutes::PointRequests(int id)
{
    Guard g(&m_lock);
    // Counts every request for the id, even when no route had it, because OnGet notes the id
    // before its search.
    int n = 0;
    for (int i : m_pointRequests)
        n += i == id;
    return n;
}

int SimRoutes::ListRequests()
{
    Guard g(&m_lock);
    return m_listRequests;
}

std::string SimRoutes::ListText(const std::vector<SimRoute>& routes)
{
    std::string text;
    for (const SimRoute& r : routes) {
        char line[160];
        // The first demo route list line with i = 2 and id 3 reads "3 'Южный 1' 100 15 ", then a
        // line feed.
        snprintf(line, sizeof line, "%d '%s' %d %d \n", r.id, r.name.c_str(), r.deviation, r.stayTime);
        text += line;
    }
    return text;
}

void SimRoutes::OnGet(SimRequest& r)
{
    const char* at = r.rest;
    while (*at == ' ')
        ++at;
    if (*at == ';' || !*at) {
        std::string text;
        {
            // The text is built under the lock and sent after it is released, so sending does not
            // hold up other users of the list.
            Guard g(&m_lock);
            ++m_listRequests;
            text = ListText(m_routes);
        }
        r.ReplyBlock('$', text.data(), (unsigned long)text.size());
        return;
    }
    int id = atoi(at);
    std::string payload;
    {
        Guard g(&m_lock);
        m_pointRequests.push_back(id);
        for (const SimRoute& q : m_routes)
            if (q.id == id) {
                INT32 v = id;
                payload.append((const char*)&v, 4);
                payload.append((const char*)q.points.data(), q.points.size() * sizeof(float));
                break;
            }
    }
    // An unknown id gets no reply, while a route without points still gets a block with its id
    // alone.
    if (!payload.empty())
        r.ReplyBlock('%', payload.data(), (unsigned long)payload.size());
}

void SimRoutes::OnAdd(SimRequest& r)
{
    const char* p = (const char*)r.payload;
    unsigned long n = r.payloadLength;
    const char* end = p ? (const char*)memchr(p, 0, n) : 0;
    // The name, its zero byte and two 32-bit numbers must fit: a name of 2 bytes needs at least
    // 11. Shorter blocks are dropped.
    if (!end || (unsigned long)(end - p) + 9 > n)
        return;
    SimRoute q;
    q.name.assign(p, end - p);
    unsigned long at = (unsigned long)(end - p) + 1;
    INT32 words[2];
    // Copied bytewise, because the name's length can leave the numbers unaligned.
    memcpy(words, p + at, 8);
    at += 8;
    q.deviation = words[0];
    q.stayTime = words[1];
    // Each point is two floats, and a rest under 8 bytes is ignored: 20 bytes after the numbers
    // make 2 points.
    unsigned long pairs = (n - at) / 8;
    q.points.resize(pairs * 2);
    if (pairs)
        memcpy(q.points.data(), p + at, pairs * 8);
    Add(q);
}

void SimRoutes::OnDelete(SimRequest& r)
{
    // Text without a number gives 0, which matches no route, since ids start at 1.
    int id = atoi(r.rest);
    Guard g(&m_lock);
    if (m_ignoreDeletes)
        return;
    for (size_t i = 0; i < m_routes.size(); ++i)
        if (m_routes[i].id == id) {
            // Erasing shifts the later entries, so the loop ends here; ids are unique, so there is
            // no second match.
            m_routes.erase(m_routes.begin() + i);
            return;
        }
}
