// The statistics record of the spreadsheet export and the tag-value export job.
#include "exportexel.h"

#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"
#include "advmarshrut.h"
#include "routewndtext.h"
#include "stat.h"

namespace {

long long DurSeconds(const StatDuration& d)
{
    // Widened before multiplying: 65535 days are over five thousand million seconds, more than 32
    // bits hold.
    return (long long)d.wDay * 86400 + (long long)d.wHour * 3600 + d.wMinute * 60 + d.wSecond;
}

// "%02d:%02d:%02d" with the days counted into the hours; a negative span shows as 00:00:00.
void HmsText(char* out, size_t size, long long seconds)
{
    if (seconds < 0)
        seconds = 0;
    // Hours are not wrapped at 24 and may take more than two digits: 360000 seconds give
    // 100:00:00.
    snprintf(out, size, "%02d:%02d:%02d", (int)(seconds / 3600), (int)(seconds / 60 % 60),
             (int)(seconds % 60));
}

void SetDurSeconds(StatDuration& d, long long s)
{
    memset(&d, 0, sizeof(d));
    if (s < 0)
        s = 0;
    // The inverse of DurSeconds: 90061 seconds become 1 day, 1 hour, 1 minute and 1 second. Days
    // beyond what a WORD holds stay at 65535 instead of wrapping round.
    long long days = s / 86400;
    d.wDay = (WORD)(days > 0xFFFF ? 0xFFFF : days);
    d.wHour = (WORD)(s / 3600 % 24);
    d.wMinute = (WORD)(s / 60 % 60);
    d.wSecond = (WORD)(s % 60);
}

// Whole minutes of a moment counted with a month of 31 days and a year of 12 months (seconds
// ignored): the measure by which a fuel run finds its stop.
long long RoughMinutes(const TimeFun& tf, PackedTime t)
{
    int y, mo, d, h, mi, s;
    tf.UnpackTime(t, &y, &mo, &d, &h, &mi, &s);
    // Keeps moments in order, but a short month leaves a gap: from 23:59 on 30 April to 00:00 on 1
    // May it counts 1441 minutes.
    return ((((long long)y * 12 + mo) * 31 + d) * 24 + h) * 60 + mi;
}

long long AbsLL(long long v) { return v < 0 ? -v : v; }

}  // namespace

// Replaces each separator, line break and tab by one space, so the text stays in one cell and
// keeps its length unless size cuts it. A null in gives an empty text.
void SeparatorSafeText(char* out, size_t size, const char* in, char separator)
{
    if (!out || !size)
        return;
    size_t n = 0;
    for (; in && in[n] && n + 1 < size; ++n) {
        char c = in[n];
        out[n] = (c == separator || c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    }
    out[n] = 0;
}

// Clears the pointer and the count together, so a second call does nothing and no reader sees a
// count without its array.
void FreeExportStops(ExportInExel* job)
{
    if (!job)
        return;
    if (job->St) {
        Stoianka* st = job->St;
        DEL_MAS(st);
    }
    job->St = 0;
    job->stopCount = 0;
}

// Fills the job from a route that st has already analysed. It also writes into st: the fuel fields
// of the stops and the two fuel totals are worked out here, before the stops are copied into the
// job. job->St must be null or hold the array of an earlier call, because it is freed on the way.
void MakeExportInExel(Stat* st, ExportInExel* job)
{
    if (!st || !job || !st->route)
        return;
    Marshrut* r = st->route;
    // Only an AdvMarshrut brings device settings. For another kind of route dev stays null, and
    // the steps below fall back on defaults.
    AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(r);
    const OndrelDev* dev = adv ? adv->GetOndrelDev() : 0;
    TimeFun tf;
    tf.zone = st->timeZone;
    tf.SetYearWindow(r->currentYear);

    // Identification.
    StatCopyText(job->name, sizeof(job->name), r->deviceName, sizeof(r->deviceName));
    RouteLabel(job->nameSerial, sizeof(job->nameSerial), r);
    job->serial = (UINT32)r->deviceNumber;
    memset(job->device, 0, sizeof(job->device));
    if (dev) {
        if (dev->username[0]) {
            StatCopyText(job->userName, sizeof(job->userName), dev->username, sizeof(dev->username));
        } else {
            char text[64];
            snprintf(text, sizeof(text), "%s_%06lu", dev->name, (unsigned long)dev->number);
            // Cuts the made-up name to 24 characters. Number 42 is written as 000042 after the
            // device name and an underscore.
            text[24] = 0;
            StatCopyText(job->userName, sizeof(job->userName), text, sizeof(text));
        }
        // Copies no more than the smaller of the two sizes; the memset above leaves the remainder
        // zero.
        size_t n = sizeof(OndrelDev) < sizeof(job->device) ? sizeof(OndrelDev) : sizeof(job->device);
        memcpy(job->device, dev, n);
    }
    // Without device settings every input counts as switched on.
    const UINT32 mask = dev ? dev->inputsOn : 0xFFFFFFFFu;
    const BYTE* kinds = dev ? (const BYTE*)&dev->set444 : 0;

    // Fills and drains of the fuel series credited to the nearest stop.
    for (DWORD i = 0; i < st->count; ++i) {
        // The loop below adds to these fields, so a repeated export would count each fill twice if
        // they were not cleared first.
        st->Stoi[i].fuelText[0] = 0;
        st->Stoi[i].fills = 0;
        st->Stoi[i].drains = 0;
    }
    st->fillTotal = st->drainTotal = 0;
    const WndGrafDatchDraw& dr = st->m_WndDr;
    for (int k = 10; k <= 12; ++k) {
        // Kind k belongs to input k - 1 here, the pairing GetDatchKind makes for inputs 9 to 11.
        if (!(mask & (1u << (k - 1))))
            continue;
        const GrafSeries& s = dr.Valu[k];
        if (!s.valu || !s.type || !dr.Times)
            continue;
        DWORD i = 0;
        while (i < dr.count) {
            BYTE mark = s.type[i];
            if (mark != 1 && mark != 2) {
                ++i;
                continue;
            }
            // Neighbouring points with the same mark form one run, and its amount is the last
            // value less the first: 200, 260, 310 make one fill of 110. The sign of that
            // difference, not the mark, decides between fill and drain.
            DWORD j = i;
            while (j + 1 < dr.count && s.type[j + 1] == mark)
                ++j;
            float delta = s.valu[j] - s.valu[i];
            if (delta > 0)
                st->fillTotal += delta;
            else
                st->drainTotal += delta;
            long long at = RoughMinutes(tf, dr.Times[i]);
            Stoianka* best = 0;
            long long bestDist = 0;
            for (DWORD n = 0; n < st->count; ++n) {
                Stoianka* stop = &st->Stoi[n];
                long long a = RoughMinutes(tf, stop->start), e = RoughMinutes(tf, stop->end);
                // Zero when the run begins within the stop, otherwise the distance to the nearer
                // end: for a stop from minute 600 to 620, a run at 625 is 5 away. The nearest stop
                // takes the run however far off it is.
                long long d = (at >= a && at <= e) ? 0 : (AbsLL(at - a) < AbsLL(at - e) ? AbsLL(at - a) : AbsLL(at - e));
                // The strict comparison leaves a tie with the earlier stop in the array.
                if (!best || d < bestDist) {
                    best = stop;
                    bestDist = d;
                }
            }
            if (best) {
                if (delta > 0)
                    best->fills += delta;
                else
                    best->drains += delta;
                char add[24];
                // Whole units with a sign, the fraction dropped. Several runs at one stop read
                // like +110;-35, and text that no longer fits is cut, while the sums above keep
                // the full amounts.
                snprintf(add, sizeof(add), "%+d", (int)delta);
                size_t len = strlen(best->fuelText);
                if (len && len + 1 < sizeof(best->fuelText))
                    best->fuelText[len++] = ';';
                best->fuelText[len] = 0;
                lstrcpynA(best->fuelText + len, add, (int)(sizeof(best->fuelText) - len));
            }
            i = j + 1;
        }
    }

    // Fuel figures.
    float spare = 0, fills = 0, drains = 0, first = 0, last = 0, consumption = 0, per100 = 0;
    bool any = false;
    for (int i = 0; dev && i < 4; ++i) {
        if (kinds[i] != 2 || !(mask & (1u << (8 + i))))
            continue;
        const SeriesSums& s = st->sums[9 + i];
        spare += s.spare;
        fills += s.fills;
        drains += s.drains;
        first += s.first;
        last += s.last;
        any = true;
    }
    // Summed over the chosen series, or taken ready-made from series 10 if none was chosen.
    if (any) {
        // Drains are added, so they have to come as negative amounts: first 300, last 180, fills
        // 100 and drains -20 give 200.
        consumption = first - last + fills + drains;
        // Routes of 3 km or less get 0, as a division by so short a way says little. Consumption
        // 200 with spare 20 over 400 km gives 45.
        per100 = st->totalKm > 3 ? (consumption - spare) / st->totalKm * 100 : 0;
    } else {
        const SeriesSums& s = st->sums[10];
        consumption = s.consumption;
        fills = s.fills;
        drains = s.drains;
        first = s.first;
        last = s.last;
        per100 = s.per100;
    }
    // A level that rises by more than the fills account for would give a negative consumption; it
    // is exported as 0.
    if (consumption < 0)
        consumption = 0;
    if (per100 < 0)
        per100 = 0;
    job->fuelStart = (INT32)first;
    job->fuelFinish = (INT32)last;
    job->consumption = (INT32)consumption;
    job->inFuel = (INT32)fills;
    job->outFuel = (INT32)drains;
    job->cons100 = (INT32)per100;

    // Times, km and speed.
    char text[64];
    st->TimeText(text, st->endRecord.end, 0);
    StatCopyText(job->finishTime, sizeof(job->finishTime), text, sizeof(text));
    st->TimeText(text, st->startRecord.start, 0);
    StatCopyText(job->startTime, sizeof(job->startTime), text, sizeof(text));
    job->race = st->totalKm;
    snprintf(job->speed, sizeof(job->speed), "%0.1f", st->avgSpeed);

    // Digital series at stops.
    memset(job->stopInputs, 0, sizeof(job->stopInputs));
    for (int k = 2; k <= 9; ++k) {
        // Kinds 2 to 9 map to mask bits, record slots and stop inputs 0 to 7. The record of a
        // switched-off input stays zero.
        if (dev && !(mask & (1u << (k - 2))))
            continue;
        // The record is filled through byte offsets with memcpy, so its fields need no alignment.
        BYTE* rec = (BYTE*)&job->stopInputs[k - 2];
        long long on = 0;
        UINT32 periods = 0, stops = 0;
        for (DWORD n = 0; n < st->count; ++n) {
            on += DurSeconds(st->Stoi[n].inputOn[k - 2]);
            periods += st->Stoi[n].inputCount[k - 2];
            // Counts stops, not periods: three stops with 2, 0 and 1 periods give 3 periods and 2
            // stops.
            if (st->Stoi[n].inputCount[k - 2])
                ++stops;
        }
        StatDuration d;
        SetDurSeconds(d, on);
        memcpy(rec + EXPORTINEXEL_STOPON, &d, sizeof(d));
        memcpy(rec + EXPORTINEXEL_STOPPERIODS, &periods, 4);
        memcpy(rec + EXPORTINEXEL_STOPSON, &stops, 4);
    }

    // Total stop time.
    long long stopSeconds = 0;
    // A stop whose end lies before its start adds nothing to the total.
    for (DWORD n = 0; n < st->count; ++n)
        if (tf.CompareTime(st->Stoi[n].end, st->Stoi[n].start) >= 0)
            stopSeconds += tf.DiffSeconds(st->Stoi[n].start, st->Stoi[n].end);

    // The stops and the whole-route inputs.
    FreeExportStops(job);
    if (st->count && st->Stoi) {
        Stoianka* copy;
        // The job gets an array of its own, to be released with FreeExportStops. If the allocation
        // gives null, the job keeps no stops and a count of 0.
        NEW_MAS(copy, Stoianka, st->count);
        if (copy) {
            memcpy(copy, st->Stoi, sizeof(Stoianka) * st->count);
            job->St = copy;
            job->stopCount = st->count;
        }
    }
    job->inputs = st->inputs;

    // Texts of the times at stops and in motion, and the places.
    StatDuration onStops;
    // Slot 0 is kind 2, the ignition input, so this must come after the loop that fills
    // stopInputs.
    memcpy(&onStops, (BYTE*)&job->stopInputs[0] + EXPORTINEXEL_STOPON, sizeof(onStops));
    long long ignOn = DurSeconds(onStops);
    HmsText(job->stationOn, sizeof(job->stationOn), ignOn);
    HmsText(job->stationOff, sizeof(job->stationOff), stopSeconds - ignOn);
    long long route = 0;
    if (tf.CompareTime(st->endRecord.end, st->startRecord.start) >= 0)
        route = tf.DiffSeconds(st->startRecord.start, st->endRecord.end);
    // What the stops don't cover counts as driving: 36000 seconds of route with 5400 of stops show
    // as 08:30:00. A negative remainder shows as zero time.
    HmsText(job->timeGo, sizeof(job->timeGo), route - stopSeconds);
    StatCopyText(job->startPlace, sizeof(job->startPlace), st->startRecord.place,
                 sizeof(st->startRecord.place));
    StatCopyText(job->finishPlace, sizeof(job->finishPlace), st->endRecord.place,
                 sizeof(st->endRecord.place));

    // Per hour of ignition: without any ignition time the figure is 0.
    double ignMinutes = DurSeconds(st->inputs.onTime[0]) / 60.0;
    // Per minute, then times 60: 24 units in 90 minutes of ignition give 16 an hour.
    job->fuelInHour = (float)(StatRatio(consumption, ignMinutes) * 60);
    HmsText(job->standTime, sizeof(job->standTime), DurSeconds(st->standTime));
    job->rowCursor = 0;
}

// ---------------------------------------------------------------------------------------------

ArrayInExcel::ArrayInExcel() { Init(sizeof(ArrayInExcelRow), 5, 5); }

ArrayInExcel::~ArrayInExcel() { Free(); }

// Returns 0 on success and -1 on a null argument or a failed insertion. Both texts are cut to
// ARRAYINEXCEL_TEXT - 1 characters.
int ArrayInExcel::Add(const char* tag, const char* value)
{
    if (!tag || !value)
        return -1;
    ArrayInExcelRow row;
    memset(&row, 0, sizeof(row));
    lstrcpynA(row.value, value, ARRAYINEXCEL_TEXT);
    lstrcpynA(row.tag, tag, ARRAYINEXCEL_TEXT);
    return AddStruct(&row) ? 0 : -1;
}

void ArrayInExcel::Free() { KMultiStruct::Free(); }

void ArrayInExcel::DeleteStruct(unsigned long index) { KMultiStruct::DeleteStruct(index); }

const ArrayInExcelRow* ArrayInExcel::Row(unsigned long i)
{
    return (const ArrayInExcelRow*)GetStruct(i);
}

// True means only that the message was sent: the answer of send is not looked at. Empty file names
// are refused before the job is changed, and paths are cut to MAX_PATH - 1 characters.
bool SendExportJob(PFN_XSendPluginsMessage send, ExportJob* job, const char* templateFile,
                   const char* outputFile)
{
    if (!send || !job || !templateFile || !templateFile[0] || !outputFile || !outputFile[0])
        return false;
    lstrcpynA(job->templateFile, templateFile, MAX_PATH);
    lstrcpynA(job->outputFile, outputFile, MAX_PATH);
    PluginMsg msg;
    memset(&msg, 0, sizeof(msg));
    msg.msg = PM_EXPORTVIEW;
    // The message carries the address of the job itself, so the job must stay alive while the
    // receiver uses it.
    msg.data = (UINT_PTR)job;
    send(msg, 0);
    return true;
}
