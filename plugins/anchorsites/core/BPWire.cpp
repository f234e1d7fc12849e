/*
 * Converts base point records between their fixed struct and the length-prefixed wire form. The
 * list readers walk a payload record by record: a refused record is logged and stepped over by its
 * own length, while one cut off by the end of the bytes stops the walk. The writer clamps counts
 * and name to the limits the reader enforces, so what it writes can be read back.
 */
#include "BPWire.h"

#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"

namespace {

// A cursor over one record, with at never above end, so end - at cannot wrap. A Take that does not
// fit copies nothing and leaves the cursor where it was.
struct Reader {
    const unsigned char* p;
    unsigned long at, end;
    bool Take(void* out, unsigned long n)
    {
        if (end - at < n)
            return false;
        memcpy(out, p + at, n);
        at += n;
        return true;
    }
};

void Put(std::string* s, const void* v, size_t n)
{
    s->append((const char*)v, n);
}

}  // namespace

int ReadBasePoint(const unsigned char* p, unsigned long avail, BasePointRecord* out, unsigned long* used,
                  const char** why)
{
    const char* dummy;
    if (!why)
        why = &dummy;
    *why = "";
    memset(out, 0, sizeof *out);
    if (!p || avail < 2)
        return BPWIRE_SHORT;
    // The length is little-endian and leaves out its own two bytes: 17 00 hex is 23, so *used
    // becomes 25. It is set before the refusals below, since the caller needs it to skip the
    // record.
    unsigned long L = p[0] | (p[1] << 8);
    if (2 + L > avail)
        return BPWIRE_SHORT;
    *used = 2 + L;
    Reader r = {p, 2, 2 + L};
    if (!r.Take(&out->id, 4) || !r.Take(&out->count, 1)) {
        *why = "too short";
        return BPWIRE_REFUSED;
    }
    // Must come before the points are taken: the count from the wire decides how many bytes go
    // into the fixed array.
    if (out->count > BASEPOINT_MAXPOINTS) {
        *why = "more than 50 points";
        return BPWIRE_REFUSED;
    }
    if (!r.Take(out->points, 8ul * out->count) || !r.Take(&out->kind, 4) || !r.Take(&out->carried, 4)) {
        *why = "too short";
        return BPWIRE_REFUSED;
    }
    // The search for the NUL stops at the record's end, so a missing one cannot run into the next
    // record. The name is copied without it; the zeroed record supplies the terminator.
    const unsigned char* name = p + r.at;
    const void* nul = memchr(name, 0, r.end - r.at);
    if (!nul) {
        *why = "name without its end";
        return BPWIRE_REFUSED;
    }
    size_t m = (const unsigned char*)nul - name;
    if (m > BASEPOINT_NAMELEN - 1) {
        *why = "name longer than 26 characters";
        return BPWIRE_REFUSED;
    }
    memcpy(out->name, name, m);
    r.at += (unsigned long)m + 1;
    if (!r.Take(&out->sensors, 2) || !r.Take(&out->stayHour, 1) || !r.Take(&out->stayMinute, 1) ||
        !r.Take(&out->staySecond, 1)) {
        *why = "too short";
        return BPWIRE_REFUSED;
    }
    if (r.end - r.at < 4)
        return BPWIRE_OK;  // no task part
    UINT16 k = 0, s = 0;
    r.Take(&k, 2);
    r.Take(&s, 2);
    if (k > BASEPOINT_MAXTASKS) {
        *why = "more than 100 tasks";
        return BPWIRE_REFUSED;
    }
    // With k at most 100 and s at most 65535 the product stays below 6.6 million and cannot
    // overflow.
    if ((unsigned long)k * s > r.end - r.at) {
        *why = "tasks beyond the record";
        return BPWIRE_REFUSED;
    }
    // Entries are stepped by the sender's size s but copied only as far as both sides know them.
    // With s = 40 the last 4 bytes of a 44-byte task stay zero; with s = 60 the 16 extra are
    // skipped.
    unsigned long copy = s < sizeof(BasePointTask) ? s : sizeof(BasePointTask);
    for (unsigned i = 0; i < k; ++i) {
        memcpy(&out->tasks[i], p + r.at + (unsigned long)i * s, copy);
        out->tasks[i].deviceName[BASEPOINT_TASKNAMELEN - 1] = 0;
    }
    out->taskCount = k;
    return BPWIRE_OK;
}

int ReadBasePointList(const unsigned char* payload, unsigned long length, std::vector<BasePointRecord>* out)
{
    return ReadBasePointList(payload, length, [out](const BasePointRecord& r) { out->push_back(r); });
}

int ReadBasePointList(const unsigned char* payload, unsigned long length,
                      const std::function<void(const BasePointRecord&)>& sink)
{
    int refused = 0;
    unsigned long at = 0;
    // One record is reused for the whole list, so a sink that wants to keep it must copy it, as
    // push_back does.
    BasePointRecord rec;
    while (at < length) {
        unsigned long used = 0;
        const char* why = "";
        int got = ReadBasePoint(payload + at, length - at, &rec, &used, &why);
        if (got == BPWIRE_SHORT)
            break;
        if (got == BPWIRE_REFUSED) {
            char line[128];
            snprintf(line, sizeof line, "base point %d of the list refused: %s", (int)rec.id, why);
            WriteDatedLog(line, 1);
            ++refused;
        } else {
            sink(rec);
        }
        // At least 2 even for an empty record, so the loop always moves on.
        at += used;
    }
    return refused;
}

std::string WriteBasePoint(const BasePointRecord& r)
{
    BYTE n = r.count > BASEPOINT_MAXPOINTS ? BASEPOINT_MAXPOINTS : r.count;
    UINT16 k = r.taskCount > BASEPOINT_MAXTASKS ? BASEPOINT_MAXTASKS : r.taskCount;
    size_t m = strnlen(r.name, BASEPOINT_NAMELEN - 1);
    // 23 is the fixed part: id 4, count 1, kind 4, carried 4, the name's NUL 1, sensors 2, stay 3,
    // k and s 4. Three points, a 5-letter name and one task give 23 + 24 + 5 + 44 = 96, and 98
    // bytes in all.
    UINT16 L = (UINT16)(23 + 8 * n + m + 44 * k);
    UINT16 s = sizeof(BasePointTask);
    std::string w;
    w.reserve(2 + L);
    Put(&w, &L, 2);
    Put(&w, &r.id, 4);
    Put(&w, &n, 1);
    Put(&w, r.points, 8ul * n);
    Put(&w, &r.kind, 4);
    Put(&w, &r.carried, 4);
    Put(&w, r.name, m);
    w.push_back(0);
    Put(&w, &r.sensors, 2);
    Put(&w, &r.stayHour, 1);
    Put(&w, &r.stayMinute, 1);
    Put(&w, &r.staySecond, 1);
    Put(&w, &k, 2);
    Put(&w, &s, 2);
    Put(&w, r.tasks, (size_t)k * s);
    return w;
}
