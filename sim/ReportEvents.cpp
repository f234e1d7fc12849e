/*
 * Answers "get_hevent" by building the ignition records from fixed hours of the recorded week
 * rather than from stored events. Attach registers the handler, which passes the request text to
 * Answer. Answer splits the key, looks the vehicle up in the fleet, walks seven days from the
 * history's WeekStart and keeps the moments inside the asked period.
 */
#include "ReportEvents.h"

#include <stdio.h>
#include <string.h>

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Seconds since 2000 of a calendar time (the order of the moments is all that is needed).
long long Seconds(int y, int mo, int d, int h, int mi, int s)
{
    SYSTEMTIME t = {};
    t.wYear = (WORD)y;
    t.wMonth = (WORD)mo;
    t.wDay = (WORD)d;
    t.wHour = (WORD)h;
    t.wMinute = (WORD)mi;
    t.wSecond = (WORD)s;
    FILETIME f;
    // A date the calendar lacks gives -1, which sorts before every real moment.
    if (!SystemTimeToFileTime(&t, &f))
        return -1;
    ULARGE_INTEGER u = {{f.dwLowDateTime, f.dwHighDateTime}};
    return (long long)(u.QuadPart / 10000000ull);
}

// Goes through FILETIME so that month and year ends carry over: 30 January plus 3 days is 2
// February. One day is 864000000000 steps of 100 ns.
SYSTEMTIME AddDays(SYSTEMTIME t, int days)
{
    FILETIME f;
    SystemTimeToFileTime(&t, &f);
    ULARGE_INTEGER u = {{f.dwLowDateTime, f.dwHighDateTime}};
    u.QuadPart += (unsigned long long)days * 864000000000ull;
    f.dwLowDateTime = u.LowPart;
    f.dwHighDateTime = u.HighPart;
    FileTimeToSystemTime(&f, &t);
    return t;
}

}  // namespace

void SimReportEvents::Attach(SimServer& sim)
{
    sim.AddCommand(SESSION_KIND_HISTORY, "get_hevent", [this](SimRequest& r) {
        std::string payload = Answer(r.rest);
        r.ReplyBlock(45, payload.data(), (unsigned long)payload.size());
    });
}

std::string SimReportEvents::Answer(const std::string& rest)
{
    char key[128] = "";
    int y1 = 0, mo1 = 0, d1 = 0, h1 = 0, mi1 = 0, s1 = 0, y2 = 0, mo2 = 0, d2 = 0, h2 = 0, mi2 = 0, s2 = 0;
    int got = sscanf(rest.c_str(), "%127s %d-%d-%d %d:%d:%d %d-%d-%d %d:%d:%d", key, &y1, &mo1, &d1, &h1, &mi1, &s1,
                     &y2, &mo2, &d2, &h2, &mi2, &s2);
    char* semicolon = strchr(key, ';');
    // With no blank after the key, %127s takes the semicolon into it as well.
    if (semicolon)
        *semicolon = 0;
    std::string name = key;
    INT32 number = 0;
    // The last underscore splits the key, so a name may hold underscores itself: "Car_2_17" is
    // name "Car_2", number 17.
    size_t bar = name.rfind('_');
    if (bar != std::string::npos) {
        number = (INT32)strtol(name.c_str() + bar + 1, 0, 10);
        name.resize(bar);
    }
    bool known = false;
    std::string object;
    for (unsigned i = 0; m_fleet && i < m_fleet->Count() && !known; ++i) {
        FleetVehicle v = m_fleet->Vehicle(i);
        if (v.name == name && v.number == number) {
            known = true;
            object = v.object;
        }
    }
    std::string events;
    // Unless all 13 fields were read, the period runs from 0 to -1, which no moment fits, and the
    // reply goes out without records.
    long long from = got == 13 ? Seconds(y1, mo1, d1, h1, mi1, s1) : 0;
    long long to = got == 13 ? Seconds(y2, mo2, d2, h2, mi2, s2) : -1;
    static const struct {
        int hour;
        const char* text;
        const char* code;
    } drives[4] = {{8, "Включение", "1"}, {12, "Выключение", "0"}, {13, "Включение", "1"}, {18, "Выключение", "0"}};
    SYSTEMTIME week = m_history ? m_history->WeekStart() : SYSTEMTIME{};
    for (int day = 0; known && week.wYear && day < 7; ++day) {
        SYSTEMTIME d = AddDays(week, day);
        for (const auto& e : drives) {
            long long at = Seconds(d.wYear, d.wMonth, d.wDay, e.hour, 0, 0);
            // Both ends count: 08:00:00 to 12:00:00 yields the switching on and the switching off.
            if (at < from || at > to)
                continue;
            char record[160];
            // The value field stays empty, hence the two 0x01 in a row before the code.
            snprintf(record, sizeof record, "%02d:00:00 %02d-%s-%02d\x01Зажигание\x01%s\x01\x01%s\x02", e.hour,
                     d.wDay, kMonths[(d.wMonth + 11) % 12], d.wYear % 100, e.text, e.code);
            events += record;
        }
    }
    std::string payload = std::string(key) + " " + events + std::string(1, '\0');
    payload += name + std::string(1, '\0');
    payload.append((const char*)&number, 4);
    INT32 none = -1;
    payload.append((const char*)&none, 4);
    const std::string texts[6] = {"", "", "", object, "", ""};
    for (const std::string& t : texts)
        payload += t + std::string(1, '\0');
    return payload;
}
