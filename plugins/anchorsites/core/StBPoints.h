// The base point store: every base point the server holds, in the order they were added, keyed
// by id, and every query other code runs against it.
//
// A record is checked when it is stored (at most 50 points and 100 tasks, the name cut to its
// field; one over the limits is refused and logged) and its polygon is put in the one turning
// sense then, so that no query ever writes a stored record. The store is read and written
// under one lock: the connection's reader thread refills and changes it, the main thread and
// other plug-ins' threads (trip analysis workers among them) query it.
//
// Position queries go through a grid of cells over the shapes' bounding boxes (in degrees;
// circles measured on the ellipsoid); the exact tests are the same as in a walk over every
// record (the *Linear forms, kept for the benchmark and the tests), so both answer alike.
#pragma once

#include <windows.h>

#include <functional>
#include <unordered_map>
#include <vector>

#include "BPGeometry.h"
#include "peers.h"
#include "records.h"

// Why a record is refused.
enum {
    BPCHECK_OK = 0,
    BPCHECK_POINTS = 1,   // more than 50 points
    BPCHECK_TASKS = 2,    // more than 100 tasks
};

// The fields of a base point record up to its tasks, as the store keeps them (the tasks in a
// list of their own, so that a store of many base points holds no empty task arrays).
#pragma pack(push, 1)
struct BasePointHead {
    INT32 id;
    float points[BASEPOINT_MAXPOINTS][2];
    BYTE count;
    char name[BASEPOINT_NAMELEN];
    UINT32 carried;
    INT32 kind;
    BYTE reserved440[26];
    UINT16 sensors;
    BYTE stayHour, stayMinute, staySecond, reserved471;
    UINT16 taskCount;
    BYTE reserved474[2];
};
#pragma pack(pop)
static_assert(sizeof(BasePointHead) == offsetof(BasePointRecord, tasks), "head of a base point record");
static_assert(offsetof(BasePointHead, kind) == offsetof(BasePointRecord, kind), "kind in the head");
static_assert(offsetof(BasePointHead, taskCount) == offsetof(BasePointRecord, taskCount), "tasks in the head");

// A query record of PGetPoint's and PGetInfoPoint's form for a position (size 280, nothing
// else set).
BasePointInfo BasePointQuery(float lat, float lon);

class StBPoints {
public:
    StBPoints();
    ~StBPoints();
    StBPoints(const StBPoints&) = delete;
    StBPoints& operator=(const StBPoints&) = delete;

    // BPCHECK_*: whether the record fits.
    static int Check(const BasePointRecord& r);

    // Replaces the record of the same id or appends a copy; false (and a log line) for a record
    // over the limits. The stored copy's name is cut to its field and its polygon normalised.
    bool AddOrReplace(const BasePointRecord& r);
    // The whole list at once (the server's full list): what does not fit is left out.
    // Answers how many were stored.
    size_t ReplaceAll(const std::vector<BasePointRecord>& records);
    // The same, a record at a time (a long list need not be held as whole records): Begin,
    // Add for each record, then Commit puts the new list in place at once. One batch at a time.
    void BeginBatch();
    bool AddToBatch(const BasePointRecord& r);
    size_t CommitBatch();
    bool Remove(int id);
    void Clear();
    size_t Count();
    // Copies of a stored record, by id or by position; false when there is none.
    bool Find(int id, BasePointRecord* out);
    bool CopyAt(size_t index, BasePointRecord* out);
    // Calls f(head, selected) for every record in store order, under the store's lock (f must
    // not call back into the store).
    void ForEach(const std::function<void(const BasePointHead&, bool)>& f);
    // Marks the record with that id as the one chosen (every other is unmarked).
    void Select(int id);

    // PGetPoint: the record at index into out; 1, or 0 (out unchanged) past the end or for a
    // null out.
    int GetPoint(int index, BasePointInfo* out);
    // PGetInfoPoint: the kinds and names of the base points containing q's position are added
    // to q (the first of each kind adds its kind and name; kind 0 adds its name every time).
    void GetInfoPoint(BasePointInfo* q);
    void GetInfoPointLinear(BasePointInfo* q);
    // Message 205: the first record named exactly name; false when none.
    bool FindByName(const char* name, BasePointRecord* out);
    // Message 206: in the first record named name, the first task equal to key in device
    // number, name and planned arrival is copied over key. False when no record has that name.
    bool FindTask(const char* name, BasePointTask* key);
    // Message 425: the first base point containing the position; false when none.
    bool FindAt(float lat, float lon, BasePointRecord* out);
    bool FindAtLinear(float lat, float lon, BasePointRecord* out);
    // The index of the first base point containing the position, or -1.
    int IndexAt(float lat, float lon);
    int IndexAtLinear(float lat, float lon);

private:
    struct Entry {
        BasePointHead head;
        BYTE selected;
        std::vector<BasePointTask> tasks;
        float box[4];           // lat min, lon min, lat max, lon max
        bool large;             // tested on every query, not through the grid
    };
    void Lock() { EnterCriticalSection(&m_lock); }
    void Unlock() { LeaveCriticalSection(&m_lock); }
    static bool Contains(const Entry& e, float lat, float lon);
    // Contains, after the bounding box (which holds every position the shape contains).
    static bool Hit(const Entry& e, float lat, float lon);
    static void Bound(Entry* e);
    void Assign(Entry* e, const BasePointRecord& r);
    void Out(const Entry& e, BasePointRecord* out) const;
    void Reindex();
    void IndexOne(size_t i);
    void Candidates(float lat, float lon, std::vector<unsigned>* out);
    static long long CellKey(int row, int column) { return ((long long)row << 32) ^ (unsigned)column; }
    static void AddInfo(const Entry& e, BasePointInfo* q);
    static int CellOf(float degrees);

    bool Batch(std::vector<Entry>* entries, std::unordered_map<int, size_t>* byId, const BasePointRecord& r);

    CRITICAL_SECTION m_lock;
    std::vector<Entry> m_batch;                     // the list being built (reader thread only)
    std::unordered_map<int, size_t> m_batchById;
    std::vector<Entry> m_entries;
    std::unordered_map<int, size_t> m_byId;
    std::unordered_map<long long, std::vector<unsigned>> m_grid;
    std::vector<unsigned> m_large;
    bool m_dirty;   // the grid no longer matches the entries
};
