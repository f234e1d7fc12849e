/*
 * Decides whether a device record passes a saved filter, and keeps those filters in an INI file.
 * PassesGroup runs the tests one after another and rejects at the first that fails, using
 * MatchMask for the two masks, AgeSeconds for the time limits and SensorsPass for the sensor
 * expression. ReadGroups and SaveGroups turn sections into records and back, and ReadGroups takes
 * in only names that SanitizeGroupName would leave unchanged. No state is kept between calls.
 */
#include "lwgroups.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Settings.h"
#include "datch.h"
#include "packedtime.h"

// Zeroed fields switch their tests off: empty masks, no limits, mobile equal to stat and both
// guard bits clear. Only online needs a value, since 0 there would demand devices outside
// real-time mode.
GroupRec OpenGroup()
{
    GroupRec g;
    memset(&g, 0, sizeof g);
    g.online = 2;
    return g;
}

GroupRec EmptyGroup()
{
    GroupRec g;
    memset(&g, 0, sizeof g);
    g.online = 2;
    // Bit 0 of 2 is clear, so PassesGuard treats this like 0 and lets the record through.
    g.guard = 2;
    return g;
}

unsigned char LowerCaseLetter(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return (unsigned char)(c + 32);
    // In code page 1251 these capitals lie 32 below their small letters, as in ASCII; only Ё, 16
    // below, needs its own case.
    if (c >= 0xC0 && c <= 0xDF)   // А..Я
        return (unsigned char)(c + 32);
    if (c == 0xA8)                // Ё
        return 0xB8;
    return c;
}

bool MatchMask(const char* text, const char* pattern)
{
    if (!text || !pattern)
        return false;
    const unsigned char* t = (const unsigned char*)text;
    const unsigned char* p = (const unsigned char*)pattern;
    // Iterative matcher: on a mismatch after a "*", the star takes one more character and the
    // rest of the pattern is tried again from there.
    const unsigned char* starP = 0;
    const unsigned char* starT = 0;
    while (*t) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            // A trailing star takes whatever text is left, so the answer is known here.
            if (!*p)
                return true;
            starP = p;
            starT = t;
            continue;
        }
        if (*p && (*p == '?' || LowerCaseLetter(*p) == LowerCaseLetter(*t))) {
            ++p;
            ++t;
            continue;
        }
        if (!starP)
            return false;
        // Only the latest star is retried. With "*ab" on "aab", "a" matches, "b" fails on the
        // second "a", and the retry from there matches "ab".
        p = starP;
        t = ++starT;
    }
    // The text is used up, so only stars, which may stand for nothing, can remain in the pattern.
    while (*p == '*')
        ++p;
    return *p == 0;
}

int GetDatch(DWORD status1, DWORD status2, int sensor)
{
    if (sensor < 0 || sensor > 11)
        return 0;
    return GetDatchValue(status1, status2, GetDatchKind((BYTE)sensor));
}

static bool SensorOn(const LastTo& r, int i)
{
    return (r.sensorMask >> i & 1) && !(r.maskOut >> i & 1) && GetDatch(r.cur.status1, r.cur.status2, i) != 0;
}

// Evaluates strictly left to right, with no precedence: "S1|S2&S3" means (S1 or S2) and S3. With
// S1 on and S3 off the result is 0. Characters other than S, digits and the two operators are
// skipped.
bool SensorsPass(const char* e, const LastTo& r)
{
    if (!e || !*e)
        return true;
    int value = 0;
    bool first = true;
    char op = 0;
    for (const char* c = e; *c;) {
        if (*c == '&' || *c == '|') {
            op = *c++;
            continue;
        }
        if (*c != 'S' && *c != 's') {
            ++c;
            continue;
        }
        ++c;
        long n = 0;
        int digits = 0;
        while (*c >= '0' && *c <= '9') {
            // The cap stops a long digit run from overflowing; a number that reaches it is already
            // above 31 and counts as unavailable.
            if (n < 1000)
                n = n * 10 + (*c - '0');
            ++c;
            ++digits;
        }
        int term;
        // The range test must come first, as it keeps the shift count within 31. A sensor absent
        // from sensorMask or set in maskOut gives -1.
        if (n > 31 || !(r.sensorMask >> n & 1) || (r.maskOut >> n & 1))
            term = -1;
        else
            term = GetDatch(r.cur.status1, r.cur.status2, (int)n);
        (void)digits;
        if (first) {
            value = term;
            first = false;
            continue;
        }
        // A later unavailable sensor counts as off. A first one stays -1 in value, which is why
        // the operators test value > 0 and the return excludes -1.
        if (term < 0)
            term = 0;
        if (op == '&')
            value = (term != 0 && value > 0) ? 1 : 0;
        else if (op == '|')
            value = (value > 0 || term != 0) ? 1 : 0;
        op = 0;
    }
    return value != 0 && value != -1;
}

void DeviceKeyText(const LastTo& r, char out[25])
{
    char name[LASTTO_NAMELEN];
    lstrcpynA(name, r.name, sizeof name);
    // Number 42 gives "_000042" after the name. The cast prints a negative number as its unsigned
    // 32-bit value.
    snprintf(out, 25, "%s_%06lu", name, (unsigned long)(UINT32)r.number);
}

long long AgeSeconds(PackedTime t, time_t nowUtc)
{
    TimeFun tf;
    int y, mo, d, h, mi, s;
    tf.UnpackTime(t, &y, &mo, &d, &h, &mi, &s);
    // An early or invalid date yields age 0, so in PassesGroup it fails a positive time limit and
    // passes a negative one.
    if (y < 2000)
        return 0;
    SYSTEMTIME st = {};
    st.wYear = (WORD)y;
    st.wMonth = (WORD)mo;
    st.wDay = (WORD)d;
    st.wHour = (WORD)h;
    st.wMinute = (WORD)mi;
    st.wSecond = (WORD)s;
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft))
        return 0;
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    // FILETIME counts 100 ns steps from 1601; the division gives seconds and the subtraction moves
    // the start to 1970, matching time_t.
    long long stamp = (long long)(u.QuadPart / 10000000ULL) - 11644473600LL;
    return (long long)nowUtc - stamp;
}

static bool PassesGuard(const LastTo& r, const GroupRec& g)
{
    bool guarded = (r.state & 2) != 0;
    // With both bits clear there is no guard test; with both set, either state passes.
    if (!(g.guard & 1) && !(g.guard2 & 1))
        return true;
    return ((g.guard & 1) && guarded) || ((g.guard2 & 1) && !guarded);
}

bool PassesGroup(const LastTo& r, const GroupRec& g, time_t now)
{
    if (g.userMask[0]) {
        char user[LASTTO_OBJLEN + 1];
        lstrcpynA(user, r.objName, sizeof user);
        // Without an object name the mask is matched against the name and number text.
        // DeviceKeyText may write 25 bytes, so the buffer must hold that many.
        if (!user[0])
            DeviceKeyText(r, user);
        if (!MatchMask(user, g.userMask))
            return false;
    }
    if (g.devMask[0]) {
        char name[LASTTO_NAMELEN + 1];
        lstrcpynA(name, r.name, sizeof name);
        if (!MatchMask(name, g.devMask))
            return false;
    }
    if (!PassesGuard(r, g))
        return false;
    // A zero stamp skips this test; otherwise the stamp must be at least guardTime seconds old.
    if (g.guardTime > 0 && r.value728 != 0 && AgeSeconds((PackedTime)r.value728, now) < g.guardTime)
        return false;
    if (g.online <= 1 && g.online != (r.service & 1))
        return false;
    if (g.vip && !(r.lock & 1))
        return false;
    bool noCoord = (r.recFlags & LASTTO_NOCOORD) != 0;
    // mobile alone demands coordinates and stat alone demands their absence; equal settings ask
    // for neither.
    if (g.mobile && !g.stat && noCoord)
        return false;
    if (!g.mobile && g.stat && !noCoord)
        return false;
    if (g.timeLimit > 0) {
        // A record without a time passes an "at least this old" limit but fails the "at most"
        // limit below.
        if (r.cur.time && AgeSeconds(r.cur.time, now) < g.timeLimit)
            return false;
    } else if (g.timeLimit < 0) {
        // With -600, an age of 700 fails and 600 passes. Widening before the negation keeps the
        // smallest INT32 from overflowing.
        if (!r.cur.time || AgeSeconds(r.cur.time, now) > -(long long)g.timeLimit)
            return false;
    }
    UINT32 build = (UINT32)r.build;
    if (g.buildMin && build < g.buildMin)
        return false;
    if (g.buildMax && build > g.buildMax)
        return false;
    return SensorsPass(g.sensors, r);
}

// def applies only when the key is missing; a value that is empty or not a number reads as 0.
static int IniNumber(const char* ini, const char* section, const char* key, const char* def)
{
    char text[64];
    GetPrivateProfileStringA(section, key, def, text, sizeof text, ini);
    const char* p = text;
    while (*p == ' ')
        ++p;
    return atoi(p);
}

std::vector<GroupRec> ReadGroups(const char* ini)
{
    std::vector<GroupRec> out;
    std::vector<char> names(65500 + 2, 0);
    DWORD n = GetPrivateProfileSectionNamesA(names.data(), 65500, ini);
    // The names come as consecutive zero-terminated strings, ended by an empty one.
    for (const char* s = names.data(); s < names.data() + n && *s; s += strlen(s) + 1) {
        GroupRec g;
        memset(&g, 0, sizeof g);
        char clean[20];
        if (!SanitizeGroupName(s, clean) || strcmp(clean, s) != 0) {
            // A section whose name could not have been written by the dialog: kept in the file,
            // left out of the tabs.
            continue;
        }
        lstrcpynA(g.name, s, sizeof g.name);
        g.timeLimit = IniNumber(ini, s, "minout", "0") * 60;
        char probe[8];
        // secout, when present, replaces the value from minout: minout=5 alone gives 300, and with
        // secout=-90 the limit is -90.
        if (GetPrivateProfileStringA(s, "secout", "", probe, sizeof probe, ini))
            g.timeLimit = IniNumber(ini, s, "secout", "0");
        g.buildMin = (UINT16)IniNumber(ini, s, "buildmin", "0");
        g.buildMax = (UINT16)IniNumber(ini, s, "buildmax", "0");
        // With both keys missing, mobile and stat are 1, so coordinates are not tested.
        g.mobile = IniNumber(ini, s, "mobile", "1") ? 1 : 0;
        g.stat = IniNumber(ini, s, "stat", "1") ? 1 : 0;
        g.vip = IniNumber(ini, s, "vip", "0") ? 1 : 0;
        g.online = (BYTE)IniNumber(ini, s, "online", "2");
        g.guard = (BYTE)IniNumber(ini, s, "guard", "2");
        g.guard2 = (BYTE)IniNumber(ini, s, "guard2", "2");
        g.guardTime = IniNumber(ini, s, "secOutGuard", "0");
        GetPrivateProfileStringA(s, "sensors", "", g.sensors, sizeof g.sensors, ini);
        g.sort = IniNumber(ini, s, "sort", "");
        GetPrivateProfileStringA(s, "username", "", g.userMask, sizeof g.userMask, ini);
        GetPrivateProfileStringA(s, "devname", "", g.devMask, sizeof g.devMask, ini);
        out.push_back(g);
    }
    return out;
}

bool SaveGroups(const char* ini, const std::vector<GroupRec>& groups)
{
    bool ok = true;
    for (const GroupRec& g : groups) {
        char name[20];
        lstrcpynA(name, g.name, sizeof name);
        if (!name[0])
            continue;
        // secout is written even when 0, so a minout left in the section no longer counts on
        // reading.
        struct { const char* key; long v; } nums[] = {
            {"secout", g.timeLimit}, {"buildmin", g.buildMin}, {"buildmax", g.buildMax},
            {"mobile", g.mobile}, {"vip", g.vip}, {"stat", g.stat}, {"online", g.online},
            {"guard", g.guard}, {"guard2", g.guard2}, {"secOutGuard", g.guardTime}};
        for (auto& k : nums)
            ok &= plugkit::WriteNumber(ini, name, k.key, k.v);
        char sensors[256], user[40], dev[40];
        lstrcpynA(sensors, g.sensors, sizeof sensors);
        lstrcpynA(user, g.userMask, sizeof user);
        lstrcpynA(dev, g.devMask, sizeof dev);
        ok &= WritePrivateProfileStringA(name, "sensors", sensors, ini) != 0;
        ok &= plugkit::WriteNumber(ini, name, "sort", (int)g.sort);
        ok &= WritePrivateProfileStringA(name, "username", user, ini) != 0;
        ok &= WritePrivateProfileStringA(name, "devname", dev, ini) != 0;
    }
    return ok;
}

void DeleteGroupSection(const char* ini, const char* name)
{
    // A null key makes the call remove the whole section.
    if (name && *name)
        WritePrivateProfileStringA(name, 0, 0, ini);
}

bool SafeCommandWord(const char* name)
{
    if (!name || !*name)
        return false;
    // Bytes are compared unsigned, so Cyrillic letters lie above 0x7F and pass.
    for (const unsigned char* c = (const unsigned char*)name; *c; ++c)
        if (*c < 0x20 || *c == 0x7F || *c == ' ' || *c == ';' || *c == ',' || *c == '\'')
            return false;
    return true;
}

// out is cleared before in is read, so the two must not overlap. "  a;b " becomes "a_b".
bool SanitizeGroupName(const char* in, char out[20])
{
    out[0] = 0;
    if (!in)
        return false;
    char buf[20];
    size_t n = 0;
    // The limit counts kept characters before trimming, so leading blanks use up places.
    for (const unsigned char* c = (const unsigned char*)in; *c && n < 19; ++c) {
        if (*c < 0x20 || *c == 0x7F)
            continue;
        unsigned char v = *c;
        if (v == ';' || v == '[' || v == ']' || v == '=' || v == '\'')
            v = '_';
        buf[n++] = (char)v;
    }
    buf[n] = 0;
    size_t a = 0;
    while (buf[a] == ' ')
        ++a;
    while (n > a && buf[n - 1] == ' ')
        buf[--n] = 0;
    if (n <= a)
        return false;
    memmove(out, buf + a, n - a + 1);
    return true;
}

BYTE TriStateFromButton(UINT state, BYTE old)
{
    // The mask keeps the check bits alone. An old value of 5 survives an indeterminate button; 0
    // or 1 becomes 2.
    switch (state & 3) {
    case BST_CHECKED:
        return 1;
    case BST_INDETERMINATE:
        return old > 1 ? old : 2;
    default:
        return 0;
    }
}

UINT TriStateToButton(BYTE value)
{
    return value > 1 ? BST_INDETERMINATE : (value ? BST_CHECKED : BST_UNCHECKED);
}
