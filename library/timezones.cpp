// The system's time zones from the registry.
#include "timezones.h"

#include "DebugLog.h"
#include "ReserveMemory.h"

#include <stdio.h>
#include <string.h>

// Both keys hold one subkey per zone, which ReadList walks. Load picks the path by platform
// family, since the two families keep their zones in different places.
static const char* kZonesNT = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";
static const char* kZones9x = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Time Zones";

// ReadList fills each record through a TimeZoneRecord pointer, so a size too small for that
// structure is replaced by TIMEZONE_RECORD_SIZE. A larger size is accepted.
TimeZones::TimeZones(unsigned long recordSize)
{
    if (recordSize < sizeof(TimeZoneRecord))
        recordSize = TIMEZONE_RECORD_SIZE;
    Init(recordSize, 1, 1);
}

// Answers 1 as soon as the zones key could be opened, even if ReadList then found no usable zone.
// On 0 the list already held is untouched, because ReadList, which clears it, has not run.
int TimeZones::Load()
{
    OSVERSIONINFOEXA ex;
    memset(&ex, 0, sizeof ex);
    ex.dwOSVersionInfoSize = sizeof ex;
    bool nt;
    // The call recognises the structure by its size field, so that must be set first. If the
    // extended form is refused, the plain one is tried before giving up.
    if (GetVersionExA((OSVERSIONINFOA*)&ex)) {
        nt = ex.dwPlatformId == VER_PLATFORM_WIN32_NT;
    } else {
        OSVERSIONINFOA plain;
        memset(&plain, 0, sizeof plain);
        plain.dwOSVersionInfoSize = sizeof plain;
        if (!GetVersionExA(&plain))
            return 0;
        nt = plain.dwPlatformId == VER_PLATFORM_WIN32_NT;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, nt ? kZonesNT : kZones9x, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    ReadList(key);
    RegCloseKey(key);
    return 1;
}

// The size parameter works both ways: room in the buffer on entry, bytes delivered on success. On
// failure neither it nor the buffer changes. The value's type is not checked and no NUL is added,
// so the caller gets the bytes exactly as stored. A null root means HKEY_LOCAL_MACHINE.
int TimeZones::ReadProfile(HKEY root, const char* subkey, const char* name, char* out, unsigned long* size)
{
    if (!out || !size || *size == 0)
        return 0;
    HKEY key;
    if (RegOpenKeyExA(root ? root : HKEY_LOCAL_MACHINE, subkey ? subkey : "", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    unsigned char* Slovo;
    // The query goes through a scratch buffer because a failed one may leave its buffer in an
    // undefined state; the caller's bytes are written only after success.
    NEW_MAS(Slovo, unsigned char, *size);
    int ok = 0;
    if (Slovo) {
        DWORD got = (DWORD)*size, type = 0;
        if (RegQueryValueExA(key, name, nullptr, &type, Slovo, &got) == ERROR_SUCCESS && got <= *size) {
            memcpy(out, Slovo, got);
            *size = got;
            ok = 1;
        }
        DEL_MAS(Slovo);
    }
    RegCloseKey(key);
    return ok;
}

// Delivers the text twice: wide as stored, which ReadList needs for the names in
// TIME_ZONE_INFORMATION, and in the system code page for the record. The value's name must fit 32
// wide characters with its NUL.
bool TimeZones::ReadText(HKEY key, const char* name, char* out, int size, wchar_t* wide, int wideSize)
{
    wchar_t wname[32];
    if (!MultiByteToWideChar(CP_ACP, 0, name, -1, wname, 32))
        return false;
    // One character is held back for the terminator: with wideSize 128 the query may fill 127 * 2
    // = 254 bytes. Together with the zeroed buffer this ends a text that was stored without its
    // NUL.
    DWORD type = 0, bytes = (DWORD)((wideSize - 1) * sizeof(wchar_t));
    memset(wide, 0, (size_t)wideSize * sizeof(wchar_t));
    if (RegQueryValueExW(key, wname, nullptr, &type, (BYTE*)wide, &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    wide[wideSize - 1] = 0;
    // The platform's conversion: every letter of the system code page (Ё and ё too) comes over.
    int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, out, size, nullptr, nullptr);
    if (n <= 0) {
        // Longer than the record's field: the part that fits.
        int len = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (len <= 0)
            return false;
        char* all;
        NEW_MAS(all, char, len);
        if (!all)
            return false;
        WideCharToMultiByte(CP_ACP, 0, wide, -1, all, len, nullptr, nullptr);
        memcpy(out, all, (size_t)size - 1);
        out[size - 1] = 0;
        DEL_MAS(all);
    }
    return true;
}

// The list is emptied and set up again first, so a second Load does not add the zones twice. A
// subkey that cannot be read is skipped and the others still load.
void TimeZones::ReadList(HKEY zones)
{
    Free();
    Init(m_SizeStruct ? m_SizeStruct : TIMEZONE_RECORD_SIZE, 1, 1);
    DWORD subkeys = 0;
    if (RegQueryInfoKeyA(zones, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return;
    unsigned char* record;
    NEW_MAS(record, unsigned char, m_SizeStruct);
    if (!record)
        return;
    for (DWORD i = 0; i < subkeys; ++i) {
        char name[256];
        DWORD nameLen = sizeof name;
        if (RegEnumKeyExA(zones, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        HKEY key;
        if (RegOpenKeyExA(zones, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        // One buffer serves all zones. Without the clearing, a zone with no "index" value would
        // show the index of the zone before it.
        memset(record, 0, m_SizeStruct);
        TimeZoneRecord* z = (TimeZoneRecord*)record;
        wchar_t stdW[128], dltW[128], tmp[128];
        // All three texts are required. The wide display text is dropped, while dltW and stdW are
        // used again below for the names.
        bool ok = ReadText(key, "Display", z->display, sizeof z->display, tmp, 128) &&
                  ReadText(key, "Dlt", z->daylight, sizeof z->daylight, dltW, 128) &&
                  ReadText(key, "Std", z->standard, sizeof z->standard, stdW, 128);
        if (ok) {
            DWORD v = 0, size = sizeof v, type = 0;
            if (RegQueryValueExA(key, "index", nullptr, &type, (BYTE*)&v, &size) == ERROR_SUCCESS && size == 4)
                z->index = (int)v;
            unsigned char tzi[50];
            DWORD tsize = sizeof tzi;
            ok = RegQueryValueExA(key, "TZI", nullptr, &type, tzi, &tsize) == ERROR_SUCCESS &&
                 tsize >= sizeof(RegTziFormat);
            if (ok) {
                RegTziFormat t;
                // Copied out rather than cast, because the byte array need not be aligned for the
                // structure.
                memcpy(&t, tzi, sizeof t);
                z->info.Bias = t.Bias;
                z->info.StandardBias = t.StandardBias;
                z->info.DaylightBias = t.DaylightBias;
                z->info.StandardDate = t.StandardDate;
                z->info.DaylightDate = t.DaylightDate;
                // The names as the registry holds them, at most 31 characters each.
                wcsncpy(z->info.StandardName, stdW, 31);
                z->info.StandardName[31] = 0;
                wcsncpy(z->info.DaylightName, dltW, 31);
                z->info.DaylightName[31] = 0;
                AddStruct(record);
            }
        }
        RegCloseKey(key);
    }
    DEL_MAS(record);
}

// Finds the bias by measuring it: the instant is converted to the zone's local time and the two
// are subtracted, so daylight saving is already counted. With Bias -60 and DaylightBias -60, 12:00
// UTC in summer becomes 14:00 and the result is -120.
long TimeZones::CurrentBias(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME* utc)
{
    SYSTEMTIME now;
    if (utc)
        now = *utc;
    else
        GetSystemTime(&now);
    SYSTEMTIME local;
    TIME_ZONE_INFORMATION z = zone;
    // If the conversion fails, the answer is the standard-time bias, without daylight saving.
    if (!SystemTimeToTzSpecificLocalTime(&z, &now, &local))
        return zone.Bias + zone.StandardBias;
    FILETIME fu, fl;
    SystemTimeToFileTime(&now, &fu);
    SystemTimeToFileTime(&local, &fl);
    long long u = ((long long)fu.dwHighDateTime << 32) | fu.dwLowDateTime;
    long long l = ((long long)fl.dwHighDateTime << 32) | fl.dwLowDateTime;
    // FILETIME counts units of 100 nanoseconds, so 60 * 10000000 of them make a minute.
    return (long)((u - l) / (60LL * 10000000LL));
}

void TimeZones::FormatGmt(long bias, char* out, int size)
{
    if (!out || size <= 0)
        return;
    if (bias == 0) {
        snprintf(out, (size_t)size, "GMT");
        return;
    }
    // A bias is what must be added to local time to reach UTC, so its sign is the reverse of the
    // one shown: -330 gives "GMT+05:30" and 300 gives "GMT-05:00". The sign is taken off before
    // dividing, or the minutes would come out negative too.
    long east = -bias;  // minutes ahead of UTC
    long a = east < 0 ? -east : east;
    snprintf(out, (size_t)size, "GMT%c%02ld:%02ld", east < 0 ? '-' : '+', a / 60, a % 60);
}
