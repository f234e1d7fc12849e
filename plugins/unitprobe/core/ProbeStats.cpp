/*
 * Decodes the server's statistics block and puts it into a track that already has its own.
 * ReadServerStats checks and copies the bytes into a ServerStats without touching the track;
 * ApplyServerStats then overwrites the series, speeds and summary. ReadStatHead reads the point
 * count and the two times alone, enough to look for the track first. The block is a 12-byte head,
 * the series, and two optional sub-blocks, summary then speeds.
 */
#include "ProbeStats.h"

#include <string.h>

#include "MakeMasCmd.h"
#include "ZorbHelpers.h"

namespace probe {

namespace {

bool Fail(std::string* why, const char* text)
{
    if (why)
        *why = text;
    return false;
}

bool ReadInts(MakeMasCmd& m, INT32* out, int n)
{
    // The reader's getters return nonzero on failure, the reverse of the functions here.
    for (int i = 0; i < n; ++i)
        if (m.GetInt(&out[i]))
            return false;
    return true;
}

bool ReadSummary(MakeMasCmd& m, ProbeSummary* s)
{
    if (m.GetStr(s->text1, sizeof s->text1) || m.GetStr(s->text2, sizeof s->text2))
        return false;
    INT32 third[9];
    if (!ReadInts(m, s->first, 7) || !ReadInts(m, s->second, 2) || !ReadInts(m, third, 9))
        return false;
    memcpy(s->third, third, sizeof s->third);
    float total;
    // The ninth word holds the bits of a float, so it is copied as bytes; a cast would convert the
    // integer's value.
    memcpy(&total, &third[8], sizeof total);
    // Not a number, above the limit or below 0: no figure.
    s->total = total >= 0 && total <= SUMMARY_TOTAL_MAX ? total : 0;
    return ReadInts(m, s->fourth, 4) && !m.GetByte(&s->flag) && ReadInts(m, s->fifth, 4);
}

}  // namespace

bool ReadStatHead(const BYTE* data, DWORD length, DWORD* points, PackedTime* first, PackedTime* last)
{
    if (!data || length < 12)
        return false;
    memcpy(points, data, 4);
    memcpy(first, data + 4, 4);
    memcpy(last, data + 8, 4);
    return true;
}

bool ReadServerStats(const BYTE* data, DWORD length, ServerStats* out, std::string* why)
{
    if (!out)
        return Fail(why, "no record");
    // Cleared before any check, so an early failure leaves no summary or speeds from a former use.
    // A later failure can leave the series partly filled.
    out->hasSummary = out->hasSpeeds = false;
    memset(&out->summary, 0, sizeof out->summary);
    out->speeds.clear();
    if (!ReadStatHead(data, length, &out->points, &out->first, &out->last))
        return Fail(why, "shorter than its head");
    unsigned long long n = out->points;
    // Every series takes at least its scale word and n kind bytes.
    if (n == 0 || (4 + n) * SERVER_SERIES > length - 12)
        return Fail(why, "the point count does not fit the block");
    MakeMasCmd m;
    m.AttachMas(data, length);
    m.Skip(12);
    for (int s = 0; s < SERVER_SERIES; ++s) {
        ServerSeries& ser = out->series[s];
        if (m.GetInt(&ser.scale))
            return Fail(why, "a series scale past the end");
        // Checked before the vectors are sized. With 100 points a series needs 500 more bytes, or
        // 100 when its scale is 0.
        unsigned long long need = n + (ser.scale ? 4 * n : 0);
        if (need > m.Remaining())
            return Fail(why, "a series longer than the block");
        // A scale of 0 means that no values follow, just the kinds; ApplyServerStats then fills
        // the series with zeros.
        ser.values.assign(ser.scale ? (size_t)n : 0, 0);
        if (ser.scale)
            m.GetMas(ser.values.data(), (unsigned long)(4 * n));
        ser.kinds.assign((size_t)n, 0);
        m.GetMas(ser.kinds.data(), (unsigned long)n);
    }
    // The block may end here or after the summary; both are complete, with the has flags telling
    // which parts came.
    if (m.Remaining() == 0)
        return true;
    if (m.GetBeginBlock())
        return Fail(why, "a summary sub-block that does not fit");
    if (!ReadSummary(m, &out->summary))
        return Fail(why, "a summary shorter than its fields");
    m.GetEndBlock();
    out->hasSummary = true;
    if (m.Remaining() == 0)
        return true;
    if (m.GetBeginBlock())
        return Fail(why, "a speed sub-block that does not fit");
    if (2 * n > m.Remaining())
        return Fail(why, "fewer speeds than points");
    out->speeds.assign((size_t)n, 0);
    if (m.GetMas(out->speeds.data(), (unsigned long)(2 * n)))
        return Fail(why, "fewer speeds than points in the sub-block");
    m.GetEndBlock();
    out->hasSpeeds = true;
    return true;
}

bool ApplyServerStats(AdvMarshrut* track, const ServerStats& st, ProbeSummary* summary)
{
    Stat* stat = track ? track->m_Stat : 0;
    // The copies below are sized by st.points, so the track, its series and the block must all
    // agree on it. A refusal changes nothing.
    if (!stat || track->GetKolToch() != st.points || stat->m_WndDr.count != st.points)
        return false;
    WndGrafDatchDraw& d = stat->m_WndDr;
    const size_t n = st.points;
    for (int s = 0; s < SERVER_SERIES && s < STAT_SERIES; ++s) {
        const ServerSeries& ser = st.series[s];
        GrafSeries& g = d.Valu[s];
        if (ser.scale) {
            // The server's words are the values as they stand.
            if (g.valu)
                memcpy(g.valu, ser.values.data(), 4 * n);
            if (g.valustart)
                memcpy(g.valustart, ser.values.data(), 4 * n);
            if ((float)ser.scale > d.maxValue)
                d.maxValue = (float)ser.scale;
        } else {
            if (g.valu)
                memset(g.valu, 0, 4 * n);
            if (g.valustart)
                memset(g.valustart, 0, 4 * n);
        }
        if (g.type)
            memcpy(g.type, ser.kinds.data(), n);
        if (g.typestart)
            memcpy(g.typestart, ser.kinds.data(), n);
    }
    if (summary && st.hasSummary) {
        *summary = st.summary;
        // Set after the whole record is assigned, which would otherwise overwrite them; the device
        // name and number come from the track, not from the block.
        CopyText(summary->device, sizeof summary->device, track->deviceName);
        summary->number = track->deviceNumber;
    }
    if (st.hasSpeeds) {
        for (DWORD i = 0; i < st.points; ++i) {
            _MTochka* p = track->GetMTochka(i);
            if (p)
                p->speed = st.speeds[i];
        }
        track->speedPassOn = 0;
    }
    d.maxValue = SERVER_SCALE;
    stat->approx |= STAT_APPROX_SERVER | STAT_APPROX_DELIVERED;
    // Runs over all the track's series, including those for which the server sent nothing, once
    // the new values and the scale are in place.
    for (int s = 0; s < STAT_SERIES; ++s)
        stat->RemakeSeries(s);
    return true;
}

}  // namespace probe
