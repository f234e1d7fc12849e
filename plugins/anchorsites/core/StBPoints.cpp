/*
 * Keeps the base points in a list in the order they were added, with a map from id to list index
 * and a grid of cells from position to list indexes. Records come in through Check and then
 * Assign, which also gives each one its bounding box, and go out as copies through Out. Replacing,
 * removing and committing a batch only mark the grid stale; the next position query rebuilds it.
 * Public calls that read or change the list hold the one lock, while a batch is built outside it
 * and swapped in on commit.
 */
#include "StBPoints.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "ReserveMemory.h"
#include "ZorbHelpers.h"

namespace {

const float kCell = 0.02f;      // degrees a grid cell spans each way
const long kCellsMax = 256;     // a shape over more cells is tested on every query
const double kMeridianKm = 110.0;   // below the shortest degree of latitude (110.574 km)
const double kParallelKm = 111.319; // a degree of longitude at the equator; a parallel's is
                                    // never shorter than this times the cosine of its latitude

struct Hold {
    // Holds the lock for a scope, early returns included. A thread that already has it may take it
    // again, which FindAt relies on when it calls IndexAt.
    explicit Hold(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~Hold() { LeaveCriticalSection(m_cs); }
    CRITICAL_SECTION* m_cs;
};

// Appends text to the NUL-terminated name of a size-byte field, cut where the field ends.
void AppendBounded(char* name, size_t size, const char* text)
{
    // Counts at most size - 1 characters, so a field without a terminator gets one here. With size
    // 8 and "abcde" in it, used is 5 and 8 - 1 - 5 = 2 more characters fit.
    size_t used = strnlen(name, size - 1);
    name[used] = 0;
    size_t n = strnlen(text, BASEPOINT_NAMELEN);
    if (used + 1 >= size)
        return;
    if (n > size - 1 - used)
        n = size - 1 - used;
    memcpy(name + used, text, n);
    name[used + n] = 0;
}

}  // namespace

BasePointInfo BasePointQuery(float lat, float lon)
{
    BasePointInfo q;
    memset(&q, 0, sizeof q);
    // GetPoint fills in the id only when size reaches the reserved field, so a zero size would
    // lose it.
    q.size = sizeof q;
    q.x = lat;
    q.y = lon;
    return q;
}

StBPoints::StBPoints() : m_dirty(false)
{
    InitializeCriticalSection(&m_lock);
}

StBPoints::~StBPoints()
{
    DeleteCriticalSection(&m_lock);
}

// Assign copies taskCount tasks and Bound walks count points without checking again, so both
// limits must hold before a record gets there.
int StBPoints::Check(const BasePointRecord& r)
{
    if (r.count > BASEPOINT_MAXPOINTS)
        return BPCHECK_POINTS;
    if (r.taskCount > BASEPOINT_MAXTASKS)
        return BPCHECK_TASKS;
    return BPCHECK_OK;
}

int StBPoints::CellOf(float degrees)
{
    // floor rounds down below zero too: 0.01 degrees falls in cell 0 and -0.01 in cell -1, where a
    // plain cast would put both in cell 0.
    return (int)floor(degrees / kCell);
}

void StBPoints::Bound(Entry* e)
{
    const BasePointHead& h = e->head;
    e->large = false;
    if (h.count == 2) {
        double r = bpgeo::CircleRadius(h.points[0], h.points[1]);
        // Dividing by less than the shortest degree never makes the box too low: 1.1 km gives 0.01
        // degrees, 0.01011 with the margins. The 1e-5 also covers rounding to float, which moves a
        // longitude near 180 by less than 0.8e-5.
        double dlat = r / kMeridianKm * 1.01 + 1e-5;
        double lat = h.points[0][0], lon = h.points[0][1];
        double top = std::max(fabs(lat - dlat), fabs(lat + dlat));
        // Towards a pole the cosine below goes to zero and the width grows without limit, so such
        // a circle is tested on each query instead. A NaN radius would slip past the comparison
        // with 89.5, hence the test of r against itself.
        if (top >= 89.5 || !(r == r)) {
            e->large = true;
            return;
        }
        // Parallels are shortest at the latitude farthest from the equator, so the cosine taken
        // there gives a width that serves the whole circle. Around latitude 60 the 1.1 km circle
        // needs about 0.02 degrees each way, twice its height.
        double dlon = r / (kParallelKm * cos(top * 3.14159265358979 / 180.0)) * 1.01 + 1e-5;
        e->box[0] = (float)(lat - dlat);
        e->box[1] = (float)(lon - dlon);
        e->box[2] = (float)(lat + dlat);
        e->box[3] = (float)(lon + dlon);
        if (lon - dlon < -180 || lon + dlon > 180)
            e->large = true;  // across the date line: the box would not hold it
        return;
    }
    float box[4] = {h.points[0][0], h.points[0][1], h.points[0][0], h.points[0][1]};
    for (int i = 1; i < h.count; ++i) {
        box[0] = std::min(box[0], h.points[i][0]);
        box[1] = std::min(box[1], h.points[i][1]);
        box[2] = std::max(box[2], h.points[i][0]);
        box[3] = std::max(box[3], h.points[i][1]);
    }
    memcpy(e->box, box, sizeof box);
    // Only a NaN differs from itself. Such a box cannot be turned into cells, so the shape is
    // handled like the large ones.
    if (!(box[0] == box[0]) || !(box[1] == box[1]) || !(box[2] == box[2]) || !(box[3] == box[3]))
        e->large = true;
}

void StBPoints::Assign(Entry* e, const BasePointRecord& r)
{
    // The head mirrors the front of the record byte for byte, so a field changed in one must
    // change in the other.
    memcpy(&e->head, &r, sizeof e->head);
    e->head.name[BASEPOINT_NAMELEN - 1] = 0;
    e->selected = r.selected;
    e->tasks.assign(r.tasks, r.tasks + r.taskCount);
    for (BasePointTask& t : e->tasks)
        t.deviceName[BASEPOINT_TASKNAMELEN - 1] = 0;
    // Only polygons are turned: in a circle the order of the points tells the centre from the rim.
    if (e->head.count > 2)
        bpgeo::NormaliseWinding(e->head.points, e->head.count);
    Bound(e);
}

void StBPoints::Out(const Entry& e, BasePointRecord* out) const
{
    // Zeroing first leaves the unused task slots at zero. The tasks fit because Check limited
    // their number before they were stored.
    memset(out, 0, sizeof *out);
    memcpy(out, &e.head, sizeof e.head);
    if (!e.tasks.empty())
        memcpy(out->tasks, e.tasks.data(), e.tasks.size() * sizeof(BasePointTask));
    out->taskCount = (UINT16)e.tasks.size();
    out->selected = e.selected;
}

static void LogRefused(const BasePointRecord& r, int why)
{
    char line[160];
    if (why == BPCHECK_POINTS)
        snprintf(line, sizeof line, "base point %d refused: %u points, at most %d", (int)r.id, (unsigned)r.count,
                 BASEPOINT_MAXPOINTS);
    else
        snprintf(line, sizeof line, "base point %d refused: %u tasks, at most %d", (int)r.id, (unsigned)r.taskCount,
                 BASEPOINT_MAXTASKS);
    WriteDatedLog(line, 1);
}

bool StBPoints::AddOrReplace(const BasePointRecord& r)
{
    int why = Check(r);
    if (why != BPCHECK_OK) {
        LogRefused(r, why);
        return false;
    }
    Hold h(&m_lock);
    auto at = m_byId.find(r.id);
    if (at != m_byId.end()) {
        Assign(&m_entries[at->second], r);
        // The index stays the same, but the grid still lists it under the cells of the old shape.
        m_dirty = true;
        return true;
    }
    m_byId[r.id] = m_entries.size();
    m_entries.emplace_back();
    Assign(&m_entries.back(), r);
    // The new index is the highest, so appending it keeps the grid's lists ascending, as
    // Candidates needs. If the grid is stale, the coming rebuild takes the entry in anyway.
    if (!m_dirty)
        IndexOne(m_entries.size() - 1);
    return true;
}

// An id that comes twice in one list keeps its first place but takes the content of the later
// record.
bool StBPoints::Batch(std::vector<Entry>* entries, std::unordered_map<int, size_t>* byId, const BasePointRecord& r)
{
    int why = Check(r);
    if (why != BPCHECK_OK) {
        LogRefused(r, why);
        return false;
    }
    auto at = byId->find(r.id);
    if (at != byId->end()) {
        Assign(&(*entries)[at->second], r);
        return true;
    }
    (*byId)[r.id] = entries->size();
    entries->emplace_back();
    Assign(&entries->back(), r);
    return true;
}

void StBPoints::BeginBatch()
{
    m_batch.clear();
    m_batchById.clear();
}

bool StBPoints::AddToBatch(const BasePointRecord& r)
{
    return Batch(&m_batch, &m_batchById, r);
}

size_t StBPoints::CommitBatch()
{
    Hold h(&m_lock);
    // Queries see either the whole old list or the whole new one. The swap leaves the old list in
    // the batch, which is then emptied.
    m_entries.swap(m_batch);
    m_byId.swap(m_batchById);
    m_batch.clear();
    m_batchById.clear();
    m_dirty = true;
    return m_entries.size();
}

size_t StBPoints::ReplaceAll(const std::vector<BasePointRecord>& records)
{
    BeginBatch();
    for (const BasePointRecord& r : records)
        AddToBatch(r);
    return CommitBatch();
}

bool StBPoints::Remove(int id)
{
    Hold h(&m_lock);
    auto at = m_byId.find(id);
    if (at == m_byId.end())
        return false;
    // Erasing moves the later entries down by one: with ids 7, 9 and 12, removing 9 takes 12 from
    // index 2 to 1. So the map is rebuilt, and the grid, which also holds indexes, is marked
    // stale.
    m_entries.erase(m_entries.begin() + at->second);
    m_byId.clear();
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_byId[m_entries[i].head.id] = i;
    m_dirty = true;
    return true;
}

void StBPoints::Clear()
{
    Hold h(&m_lock);
    m_entries.clear();
    m_byId.clear();
    m_grid.clear();
    m_large.clear();
    // An empty grid matches an empty list, so no rebuild is due.
    m_dirty = false;
}

size_t StBPoints::Count()
{
    Hold h(&m_lock);
    return m_entries.size();
}

bool StBPoints::Find(int id, BasePointRecord* out)
{
    Hold h(&m_lock);
    auto at = m_byId.find(id);
    if (at == m_byId.end())
        return false;
    if (out)
        Out(m_entries[at->second], out);
    return true;
}

bool StBPoints::CopyAt(size_t index, BasePointRecord* out)
{
    Hold h(&m_lock);
    if (index >= m_entries.size() || !out)
        return false;
    Out(m_entries[index], out);
    return true;
}

void StBPoints::ForEach(const std::function<void(const BasePointHead&, bool)>& f)
{
    Hold h(&m_lock);
    for (const Entry& e : m_entries)
        f(e.head, e.selected != 0);
}

// An id that is not stored leaves no record marked. Storing a record again sets its mark from that
// record.
void StBPoints::Select(int id)
{
    Hold h(&m_lock);
    for (Entry& e : m_entries)
        e.selected = e.head.id == id ? 1 : 0;
}

int StBPoints::GetPoint(int index, BasePointInfo* out)
{
    if (!out || index < 0)
        return 0;
    Hold h(&m_lock);
    if ((size_t)index >= m_entries.size())
        return 0;
    const BasePointHead& p = m_entries[index].head;
    out->x = p.points[0][0];
    out->y = p.points[0][1];
    CopyText(out->name, sizeof out->name, p.name);
    out->flags = p.kind;
    // A caller with a shorter record still gets the position, name and kind, but no id.
    if (out->size >= (INT32)offsetof(BasePointInfo, reserved))
        out->id = p.id;
    return 1;
}

bool StBPoints::Contains(const Entry& e, float lat, float lon)
{
    const BasePointHead& h = e.head;
    if (h.count == 2)
        return bpgeo::InCircle(lat, lon, h.points[0], h.points[1]);
    if (h.count > 2)
        return bpgeo::PointInPolygon(lat, lon, h.points, h.count);
    // Fewer than two points enclose nothing, which is why IndexOne leaves such records out.
    return false;
}

bool StBPoints::Hit(const Entry& e, float lat, float lon)
{
    // The box of a large shape may not hold all of it, as with a circle across the date line, so
    // it must not reject a position.
    if (!e.large && (lat < e.box[0] || lat > e.box[2] || lon < e.box[1] || lon > e.box[3]))
        return false;
    return Contains(e, lat, lon);
}

void StBPoints::AddInfo(const Entry& e, BasePointInfo* q)
{
    // One shared bit is enough to skip a base point, its other bits included. From an empty query,
    // kind 1 "A" gives flags 1, kind 3 "B" is then skipped, and kind 4 "C" gives flags 5 and the
    // name "A,C".
    if (e.head.kind & q->flags)
        return;
    q->flags |= e.head.kind;
    q->name[sizeof q->name - 1] = 0;
    if (q->name[0])
        AppendBounded(q->name, sizeof q->name, ",");
    AppendBounded(q->name, sizeof q->name, e.head.name);
}

void StBPoints::IndexOne(size_t i)
{
    const Entry& e = m_entries[i];
    if (e.head.count < 2)
        return;
    if (e.large) {
        m_large.push_back((unsigned)i);
        return;
    }
    int r0 = CellOf(e.box[0]), c0 = CellOf(e.box[1]), r1 = CellOf(e.box[2]), c1 = CellOf(e.box[3]);
    // A box of 16 by 16 cells (256) still goes into the grid; one of 16 by 17 (272) goes on the
    // large list.
    if ((long)(r1 - r0 + 1) * (long)(c1 - c0 + 1) > kCellsMax) {
        m_large.push_back((unsigned)i);
        return;
    }
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            m_grid[CellKey(r, c)].push_back((unsigned)i);
}

void StBPoints::Reindex()
{
    m_grid.clear();
    m_large.clear();
    for (size_t i = 0; i < m_entries.size(); ++i)
        IndexOne(i);
    m_dirty = false;
}

void StBPoints::Candidates(float lat, float lon, std::vector<unsigned>* out)
{
    // Rebuilding only here lets a run of changes cost one rebuild. The caller must hold the lock.
    if (m_dirty)
        Reindex();
    out->clear();
    auto at = m_grid.find(CellKey(CellOf(lat), CellOf(lon)));
    if (at == m_grid.end()) {
        *out = m_large;
        return;
    }
    out->resize(at->second.size() + m_large.size());
    // Both lists are ascending and no index is in both, so the merge gives store order without
    // repeats. That order decides which hit IndexAt returns and which name of a kind AddInfo
    // keeps.
    std::merge(at->second.begin(), at->second.end(), m_large.begin(), m_large.end(), out->begin());
}

void StBPoints::GetInfoPoint(BasePointInfo* q)
{
    if (!q)
        return;
    Hold h(&m_lock);
    std::vector<unsigned> c;
    Candidates(q->x, q->y, &c);
    for (unsigned i : c)
        if (Hit(m_entries[i], q->x, q->y))
            AddInfo(m_entries[i], q);
}

void StBPoints::GetInfoPointLinear(BasePointInfo* q)
{
    if (!q)
        return;
    Hold h(&m_lock);
    for (const Entry& e : m_entries)
        if (Contains(e, q->x, q->y))
            AddInfo(e, q);
}

int StBPoints::IndexAt(float lat, float lon)
{
    Hold h(&m_lock);
    std::vector<unsigned> c;
    Candidates(lat, lon, &c);
    for (unsigned i : c)
        if (Hit(m_entries[i], lat, lon))
            return (int)i;
    return -1;
}

int StBPoints::IndexAtLinear(float lat, float lon)
{
    Hold h(&m_lock);
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (Contains(m_entries[i], lat, lon))
            return (int)i;
    return -1;
}

bool StBPoints::FindAt(float lat, float lon, BasePointRecord* out)
{
    // Held across both steps, so that the index still means the same record when it is copied.
    Hold h(&m_lock);
    int i = IndexAt(lat, lon);
    if (i < 0)
        return false;
    if (out)
        Out(m_entries[i], out);
    return true;
}

bool StBPoints::FindAtLinear(float lat, float lon, BasePointRecord* out)
{
    Hold h(&m_lock);
    int i = IndexAtLinear(lat, lon);
    if (i < 0)
        return false;
    if (out)
        Out(m_entries[i], out);
    return true;
}

bool StBPoints::FindByName(const char* name, BasePointRecord* out)
{
    if (!name)
        return false;
    Hold h(&m_lock);
    // Stored names are cut to their field, so a name too long for it matches nothing, not even the
    // record cut from it.
    for (const Entry& e : m_entries)
        if (strncmp(e.head.name, name, BASEPOINT_NAMELEN) == 0) {
            if (out)
                Out(e, out);
            return true;
        }
    return false;
}

bool StBPoints::FindTask(const char* name, BasePointTask* key)
{
    if (!name || !key)
        return false;
    Hold h(&m_lock);
    for (const Entry& e : m_entries) {
        if (strncmp(e.head.name, name, BASEPOINT_NAMELEN) != 0)
            continue;
        for (const BasePointTask& t : e.tasks)
            if (t.deviceNumber == key->deviceNumber && t.plannedArrival == key->plannedArrival &&
                strncmp(t.deviceName, key->deviceName, BASEPOINT_TASKNAMELEN) == 0) {
                *key = t;
                break;
            }
        // True says only that the name was found; without an equal task, key stays as it was.
        // Later records of the same name are not looked at.
        return true;
    }
    return false;
}
