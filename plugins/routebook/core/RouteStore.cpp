/*
 * Parses the server's two route replies and keeps the current routes behind one critical section.
 * The parsers work on local data alone, so a reply is read without holding the lock. The store
 * holds shared pointers to const routes: an update swaps in a new list, or a changed copy of one
 * route, so a reader that took a pointer under the lock can go on using it after the lock is
 * released. Records are filled from such pointers, again outside the lock.
 */
#include "RouteStore.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ReserveMemory.h"
#include "StringCmd.h"
#include "ZorbHelpers.h"

namespace {

const char kLog[] = "routebook.log";

struct Guard {
    explicit Guard(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~Guard() { LeaveCriticalSection(m_cs); }
    CRITICAL_SECTION* m_cs;
};

bool StartsLine(const char* word)
{
    return word[0] == '\n' || word[0] == '\r';
}

// A word of line breaks and blanks only (the last line's break, or a blank after a break).
bool OnlySpace(const char* word)
{
    for (; *word; ++word)
        if (*word != '\n' && *word != '\r' && *word != ' ' && *word != '\t')
            return false;
    return true;
}

}  // namespace

BaseRouteList ReadRouteList(const unsigned char* payload, unsigned long length, int* cut)
{
    BaseRouteList out;
    int cuts = 0;
    // The words are read from a NUL-terminated copy; a NUL inside the payload ends the text.
    std::string text(payload ? (const char*)payload : "", payload ? length : 0);
    const char* at = text.c_str();
    char word[StringCmd::GETWORD_OUT + 1];
    at = StringCmd::GetWord(at, word);
    for (;;) {
        // OnlySpace is true for an empty word too, so word[0] is tested first; without that test
        // the loop would not stop at the end of the text.
        while (word[0] && OnlySpace(word))
            at = StringCmd::GetWord(at, word);
        if (!word[0])
            break;
        // Tested once a further word is found, so a list of exactly ROUTELIST_MAX lines is not
        // reported as cut.
        if (out.size() >= ROUTELIST_MAX) {
            cuts |= ROUTECUT_LINES;
            break;
        }
        auto r = std::make_shared<BaseRoute>();
        r->id = atoi(word);   // the line break in front is skipped
        at = StringCmd::GetWord(at, word);
        // A name needs one more byte for its NUL, so one exactly as long as the array already
        // counts as cut.
        if (strlen(word) >= sizeof r->name)
            cuts |= ROUTECUT_NAME;
        CopyText(r->name, sizeof r->name, word);
        at = StringCmd::GetWord(at, word);
        r->deviation = atoi(word);
        at = StringCmd::GetWord(at, word);
        r->stayTime = atoi(word);
        // Skip to the word that starts the next line, which holds the next id.
        do
            at = StringCmd::GetWord(at, word);
        while (word[0] && !StartsLine(word));
        out.push_back(r);
    }
    if (cut)
        *cut = cuts;
    if (cuts) {
        char line[128];
        snprintf(line, sizeof line, "route list: cut to the record's fields (%d), %u routes kept", cuts,
                 (unsigned)out.size());
        AppendLogLine(kLog, 0, line, false);
    }
    return out;
}

std::vector<float> ReadRoutePoints(const unsigned char* bytes, unsigned long length, int* cut)
{
    std::vector<float> out;
    int cuts = 0;
    // A pair is two 4-byte floats: 20 bytes give 2 pairs, and the last 4 bytes are left out.
    unsigned long pairs = bytes ? length / 8 : 0;
    if (pairs > LMARSH_MAXPOINTS) {
        pairs = LMARSH_MAXPOINTS;
        cuts |= ROUTECUT_POINTS;
    }
    out.reserve(pairs * 2);
    for (unsigned long i = 0; i < pairs; ++i) {
        float p[2];
        // Copied bytewise, since the payload need not be aligned for floats.
        memcpy(p, bytes + i * 8, 8);
        // Both must be zero to end the list: a point with a single zero coordinate is kept.
        if (p[0] == 0.0f && p[1] == 0.0f)
            break;
        out.push_back(p[0]);
        out.push_back(p[1]);
    }
    if (cut)
        *cut = cuts;
    if (cuts) {
        char line[96];
        snprintf(line, sizeof line, "route points: %lu bytes cut to %d pairs", length, LMARSH_MAXPOINTS);
        AppendLogLine(kLog, 0, line, false);
    }
    return out;
}

void RouteRecord(const BaseRoute& r, LMarshRecord* out)
{
    // With fewer than LMARSH_MAXPOINTS points, the zeros left behind the last one form the (0, 0)
    // pair that ends a point list.
    memset(out, 0, sizeof *out);
    out->id = r.id;
    CopyText(out->name, sizeof out->name, r.name);
    size_t n = r.Count() < LMARSH_MAXPOINTS ? r.Count() : LMARSH_MAXPOINTS;
    if (n)
        memcpy(out->points, r.points.data(), n * 8);
    out->deviation = r.deviation;
    out->stayTime = r.stayTime;
}

BMashrut::BMashrut()
{
    InitializeCriticalSection(&m_lock);
}

BMashrut::~BMashrut()
{
    DeleteCriticalSection(&m_lock);
}

void BMashrut::Replace(BaseRouteList routes)
{
    BaseRouteList old;
    {
        Guard g(&m_lock);
        // The first swap leaves m_routes empty and the second fills it, so the lock is held for
        // two exchanges however long the lists are.
        old.swap(m_routes);
        m_routes.swap(routes);
    }
    // The old routes are freed outside the lock (a snapshot may still hold some).
}

bool BMashrut::SetPoints(int id, std::vector<float> points)
{
    BaseRoutePtr found = Find(id);
    if (!found)
        return false;
    // Snapshots may share the found route, so the points go into a copy, made before the lock is
    // taken again.
    auto copy = std::make_shared<BaseRoute>(*found);
    copy->points.swap(points);
    Guard g(&m_lock);
    // The list may have been swapped since Find, so the id is looked up again under this lock.
    for (BaseRoutePtr& r : m_routes)
        if (r->id == id) {
            r = copy;
            return true;
        }
    return false;   // the list was replaced meanwhile
}

BaseRouteList BMashrut::Snapshot() const
{
    Guard g(&m_lock);
    return m_routes;
}

BaseRoutePtr BMashrut::Find(int id) const
{
    Guard g(&m_lock);
    for (const BaseRoutePtr& r : m_routes)
        if (r->id == id)
            return r;
    return BaseRoutePtr();
}

size_t BMashrut::Count() const
{
    Guard g(&m_lock);
    return m_routes.size();
}

bool BMashrut::CopyRecord(int index, LMarshRecord* out) const
{
    BaseRoutePtr r;
    {
        Guard g(&m_lock);
        if (index < 0 || (size_t)index >= m_routes.size() || !out)
            return false;
        // This reference keeps the route alive while its record is filled after the lock is
        // released.
        r = m_routes[index];
    }
    RouteRecord(*r, out);
    return true;
}

bool BMashrut::CopyHead(int index, void* out) const
{
    if (!out)
        return false;
    // The full record is built aside, so out needs room for LMARSH_HEAD_BYTES only and stays
    // untouched when the index is out of range.
    std::unique_ptr<LMarshRecord> full(new LMarshRecord);
    if (!CopyRecord(index, full.get()))
        return false;
    memcpy(out, full.get(), LMARSH_HEAD_BYTES);
    return true;
}
