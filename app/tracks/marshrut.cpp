/*
 * Keeps a route's points in blocks of 1000, reached through a growable array of pieces, and adds,
 * inserts, deletes and measures them. New points pass a position check and thinning, then go
 * through Store, which takes a slot and commits it. Insertion and deletion shift points across
 * block borders so that the pieces before the last stay full, because GetMTochka finds a point by
 * division. When memory runs out, error is set and the points already stored stay in place.
 */
#include "marshrut.h"

#include <math.h>
#include <string.h>

#include "ReserveMemory.h"
#include "geodist.h"

int g_MarshrutFailAllocation = 0;

namespace {

bool AllocationRefused()
{
    // With the counter at 2, the first call lowers it to 1 and passes, the second reaches 0 and
    // refuses; at 0 nothing more is refused.
    return g_MarshrutFailAllocation > 0 && --g_MarshrutFailAllocation == 0;
}

}  // namespace

Marshrut::Marshrut()
{
    checkCrc = 0;
    validFixOnly = 1;
    thinStep = 0;
    thinCount = 0;
    ClearHeader();
    correctionOn = 1;
    speedPassOn = 1;
    wordErrors = 0;
    sortOnInsert = 0;
    hasCounter = 0;
    counterMax = counterMin = 0;
    SYSTEMTIME now;
    GetSystemTime(&now);
    currentYear = (WORD)(now.wYear - 2000);
    // The base year is rounded down to a multiple of 8: 2025 gives currentYear 25 and baseYear 24.
    baseYear = (WORD)(currentYear - currentYear % 8);
    memset(nmeaFields, 0, sizeof(nmeaFields));
    MMTo = 0;
    capacity = 0;
    pieceCount = 0;
    lastIndex = 0;
    rejectedCrc = 0;
    speedSum = 0;
    error = 0;
    rejectedFields = 0;
    longLines = 0;
}

void Marshrut::ClearHeader()
{
    memset(deviceName, 0, sizeof(deviceName));
    deviceNumber = 0;
    headerFlags = 0;
    fixMode = 0;
    lastTime = 0;
    lastDecodedTime = 0;
    memset(&headerPoint, 0, sizeof(headerPoint));
    firstTime = 0;
    memset(fileName, 0, sizeof(fileName));
    headerByte = 0;
    deviceType = 0;
    headerWord1 = headerWord2 = 0;
    memset(&settings, 0, sizeof(settings));
    memset(marks, 0, sizeof(marks));
    headerByte2 = 0;
}

Marshrut::~Marshrut()
{
    FreeMem();
}

void Marshrut::FreeMem()
{
    if (MMTo) {
        // Runs to capacity, not pieceCount, because pieces emptied by DelMTochki still own their
        // blocks.
        for (DWORD i = 0; i < capacity; ++i)
            if (MMTo[i].To)
                DEL_MAS(MMTo[i].To);
        DEL_MAS(MMTo);
    }
    capacity = 0;
    pieceCount = 0;
    lastIndex = 0;
}

namespace {

// A piece array of newCapacity entries holding the old entries (all of them: after a deletion
// those past the ones in use keep blocks that later appends reuse), or null.
MegaMarshrut* GrownPieces(const MegaMarshrut* old, DWORD oldCapacity, DWORD newCapacity)
{
    MegaMarshrut* temp;
    if (AllocationRefused())
        temp = 0;
    else
        NEW_MAS(temp, MegaMarshrut, newCapacity);
    if (!temp)
        return 0;
    // A null To marks a piece without a block; FreeMem and SlotInNewBlock rely on it for the new
    // entries.
    memset(temp, 0, newCapacity * sizeof(MegaMarshrut));
    // Only the block pointers are copied, so the caller must free the old array but not its
    // blocks.
    if (old)
        memcpy(temp, old, oldCapacity * sizeof(MegaMarshrut));
    return temp;
}

}  // namespace

bool Marshrut::Reserve(DWORD points)
{
    // One entry more than the pieces the points fill: the array grows once the piece in use
    // reaches its last entry.
    DWORD pieces = points / MEGAMARSHRUT_POINTS + 2;
    // 2500 points ask for 4 entries: three pieces in use and the spare one.
    if (MMTo && capacity >= pieces)
        return true;
    MegaMarshrut* temp = GrownPieces(MMTo, capacity, pieces);
    if (!temp) {
        error = MARSHRUT_ERROR_NOMEM;
        return false;
    }
    if (MMTo)
        DEL_MAS(MMTo);
    else
        pieceCount = 1;
    MMTo = temp;
    capacity = pieces;
    return true;
}

_MTochka* Marshrut::SlotInNewBlock(bool clearFresh)
{
    if (!MMTo) {
        // The first array has 2 entries, so it grows to 102 when the 1001st point is added.
        MMTo = GrownPieces(0, 0, 2);
        if (!MMTo) {
            capacity = 0;
            error = MARSHRUT_ERROR_NOMEM;
            return 0;
        }
        capacity = 2;
        pieceCount = 1;
    }
    DWORD curMMTo = pieceCount - 1;
    if (MMTo[curMMTo].count >= MEGAMARSHRUT_POINTS) {
        if (pieceCount + 1 >= capacity) {
            MegaMarshrut* temp = GrownPieces(MMTo, capacity, capacity + 100);
            if (!temp) {
                error = MARSHRUT_ERROR_NOMEM;
                return 0;
            }
            // The old array goes only after the copy has succeeded; a failed growth leaves the
            // route as it was.
            DEL_MAS(MMTo);
            MMTo = temp;
            capacity += 100;
        }
        ++pieceCount;
        ++curMMTo;
    }
    MegaMarshrut& piece = MMTo[curMMTo];
    // A piece emptied by DelMTochki still has its block and count 0, so it is refilled from slot 0
    // without an allocation.
    if (!piece.To) {
        if (AllocationRefused())
            piece.To = 0;
        else
            NEW_MAS(piece.To, _MTochka, MEGAMARSHRUT_POINTS);
        if (!piece.To) {
            // The piece stays in use without its block; the next append tries again.
            error = MARSHRUT_ERROR_NOMEM;
            return 0;
        }
        if (clearFresh)
            memset(piece.To, 0, MEGAMARSHRUT_POINTS * sizeof(_MTochka));
        piece.count = 0;
    }
    return &piece.To[piece.count];
}

void Marshrut::ClearTail()
{
    if (!MMTo || !pieceCount)
        return;
    MegaMarshrut& piece = MMTo[pieceCount - 1];
    if (piece.To && piece.count < MEGAMARSHRUT_POINTS)
        memset(piece.To + piece.count, 0, (MEGAMARSHRUT_POINTS - piece.count) * sizeof(_MTochka));
}

int Marshrut::Store(const _MTochka* p)
{
    _MTochka* slot = NextSlot(true);
    if (!slot)
        return 0;
    *slot = *p;
    // The point is counted only after it has been copied into the slot.
    CommitSlot();
    return 1;
}

int Marshrut::AddMTochka(_MTochka* p)
{
    if (!p || p->time == 0)
        return 0;
    if (!IsValidPosition(p->lat, p->lon)) {
        p->lat = 0;
        p->lon = 0;
        p->fix = 3;
    }
    if (thinStep != 0) {
        // With thinStep 3 the third, sixth and ninth points are stored. The dropped ones also
        // answer 0, so 0 does not by itself mean a failure.
        if (++thinCount != thinStep)
            return 0;
        thinCount = 0;
    }
    if (!Store(p))
        return 0;
    speedSum += p->speed;
    return 1;
}

int Marshrut::AddMTochkaSort(const _MTochka* p, int checkLastFirst)
{
    if (!p || p->time == 0)
        return 0;
    // Works on a copy, because the position check may clear the coordinates and the caller's
    // record is const.
    _MTochka q = *p;
    DWORD n = GetKolToch();
    if (n == 0)
        return AddMTochka(&q);
    if (checkLastFirst) {
        PackedTime last = GetMTochka(n - 1)->time;
        if (last != 0) {
            signed char c = TimeFun::CompareTimeWindow(q.time, last, currentYear, baseYear);
            if (c == 0)
                return 1;
            if (c > 0)
                return AddMTochka(&q);
        }
    }
    // Binary search, which needs the route already in time order: points before low are earlier
    // than the new one, points from high on are later. For times 10, 20, 30 and a new 25, low ends
    // at 2.
    DWORD low = 0, high = n;
    while (low < high) {
        DWORD mid = low + (high - low) / 2;
        signed char c =
            TimeFun::CompareTimeWindow(GetMTochka(mid)->time, q.time, currentYear, baseYear);
        if (c == 0)
            return 0;
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    // AddMTochka does its own check and thinning, so this must come before the steps below or the
    // point would be counted twice in thinCount.
    if (low == n)
        return AddMTochka(&q);

    // The new point passes the same check and thinning as an appended one; the points behind it
    // only move, so none of them can be dropped or counted twice.
    if (!IsValidPosition(q.lat, q.lon)) {
        q.lat = 0;
        q.lon = 0;
        q.fix = 3;
    }
    if (thinStep != 0) {
        if (++thinCount != thinStep)
            return 0;
        thinCount = 0;
    }
    // Storing the last point again makes the route one longer before anything moves, so a failure
    // here changes no stored point. Growing the array does not move the blocks, so the pointer
    // passed stays valid.
    if (!Store(GetMTochka(n - 1)))
        return 0;
    // Points low .. n-2 move up by one, a block at a time from the end.
    DWORD dst = n - 1;
    // With n 2500 and low 1500, points 2000 to 2498 move within the third block, point 1999
    // crosses into its slot 0, then 1500 to 1998 move within the second.
    while (dst > low) {
        DWORD b = dst / MEGAMARSHRUT_POINTS, off = dst % MEGAMARSHRUT_POINTS;
        _MTochka* blk = MMTo[b].To;
        if (off == 0) {
            blk[0] = MMTo[b - 1].To[MEGAMARSHRUT_POINTS - 1];
            --dst;
            continue;
        }
        DWORD blockStart = b * MEGAMARSHRUT_POINTS;
        DWORD s = low > blockStart ? low : blockStart;
        memmove(&blk[s - blockStart + 1], &blk[s - blockStart], (dst - s) * sizeof(_MTochka));
        dst = s;
    }
    *GetMTochka(low) = q;
    speedSum += q.speed;
    return 1;
}

int Marshrut::InsertMTochka(const _MTochka* p)
{
    // With checkLastFirst 0, a duplicate of the last point is refused like any other duplicate.
    if (sortOnInsert)
        return AddMTochkaSort(p, 0);
    if (!p)
        return 0;
    _MTochka q = *p;
    return AddMTochka(&q);
}

bool Marshrut::DelMTochki(DWORD first, DWORD end)
{
    DWORD n = GetKolToch();
    if (first > end)
        return false;
    // A range running past the last point removes up to the last point, never more.
    if (end > n) {
        if (first >= n)
            return false;
        end = n;
    }
    // Copying upwards is safe because each target lies before its source. Removing 2 to 5 of 10
    // points moves points 5 to 9 down to 2 to 6, and the loop below then takes three off the end.
    for (DWORD k = end; k < n; ++k) {
        _MTochka* from = GetMTochka(k);
        _MTochka* to = GetMTochka(first + (k - end));
        if (!from || !to)
            return false;
        *to = *from;
    }
    for (DWORD k = first; k < end; ++k) {
        // A last piece left empty by a failed allocation holds nothing to take away.
        while (pieceCount > 1 && MMTo[pieceCount - 1].count == 0)
            --pieceCount;
        MegaMarshrut& last = MMTo[pieceCount - 1];
        if (last.count == 0)
            break;
        --last.count;
        // pieceCount never drops below 1 here, so the first piece stays in use even when the route
        // becomes empty.
        if (last.count == 0 && pieceCount > 1)
            --pieceCount;
    }
    return true;
}

float Marshrut::GetProbeg(DWORD i, DWORD j)
{
    DWORD n = GetKolToch();
    if (n == 0 || i >= n)
        return 0.0f;
    // Also keeps the loop within the stored points, where GetMTochka does not answer null.
    if (j >= n)
        j = n - 1;
    double sum = 0;
    const _MTochka* prev = 0;
    for (DWORD k = i; k <= j; ++k) {
        const _MTochka* p = GetMTochka(k);
        // A point without a position leaves prev alone, so the gap is bridged by the straight
        // distance between the points on either side.
        if (p->lat == 0 || p->lon == 0)
            continue;
        if (prev)
            sum += GeoDistance(prev->lat, prev->lon, p->lat, p->lon);
        prev = p;
    }
    return (float)sum;
}
