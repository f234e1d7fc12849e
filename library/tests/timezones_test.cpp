// The time zone list: zones read from a registry key of the test's own (a half-hour zone, a
// summer-time zone, zones with values missing, Cyrillic names with Ё and ё), the zone's current
// offset at given moments, and the system's own zones as Wine has them.
#include "timezones.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const wchar_t* kTestKey = L"Software\\TolvaranTest\\Time Zones";

struct Zone {
    const wchar_t* key;
    const wchar_t* display;
    const wchar_t* dlt;
    const wchar_t* std;
    bool index;
    bool tzi;
    RegTziFormat t;
};

SYSTEMTIME Rule(WORD month, WORD dayOfWeek, WORD week, WORD hour)
{
    SYSTEMTIME s = {};
    s.wMonth = month;
    s.wDayOfWeek = dayOfWeek;
    s.wDay = week;  // 5 = the last one in the month
    s.wHour = hour;
    return s;
}

void SetText(HKEY k, const wchar_t* name, const wchar_t* v)
{
    RegSetValueExW(k, name, 0, REG_SZ, (const BYTE*)v, (DWORD)((wcslen(v) + 1) * sizeof(wchar_t)));
}

struct OwnZones {
    HKEY root = nullptr;
    OwnZones(const std::initializer_list<Zone>& zones)
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
        RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr);
        for (const Zone& z : zones) {
            HKEY k;
            RegCreateKeyExW(root, z.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
            if (z.display)
                SetText(k, L"Display", z.display);
            if (z.dlt)
                SetText(k, L"Dlt", z.dlt);
            if (z.std)
                SetText(k, L"Std", z.std);
            if (z.index) {
                DWORD i = 77;
                RegSetValueExW(k, L"index", 0, REG_DWORD, (const BYTE*)&i, 4);
            }
            if (z.tzi)
                RegSetValueExW(k, L"TZI", 0, REG_BINARY, (const BYTE*)&z.t, sizeof z.t);
            RegCloseKey(k);
        }
    }
    ~OwnZones()
    {
        RegCloseKey(root);
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
    }
};

const TimeZoneRecord* Find(TimeZones& list, const char* display)
{
    for (unsigned long i = 0; i < list.GetCount(); ++i)
        if (!strcmp(list.Zone(i)->display, display))
            return list.Zone(i);
    return nullptr;
}

TEST(TimeZones, ZonesFromTheRegistryWithNamesIndexAndInformation)
{
    const RegTziFormat half = {-330, 0, 0, {}, {}};
    // Two hours east, one more in summer: from the last Sunday of March 3:00 to the last Sunday
    // of October 4:00.
    const RegTziFormat summer = {-120, 0, -60, Rule(10, 0, 5, 4), Rule(3, 0, 5, 3)};
    std::wstring longStd = L"Ёлочное стандартное время с очень длинным именем";
    OwnZones own({{L"Half", L"(GMT+05:30) Полчаса", L"Полчаса летнее", L"Полчаса стандартное", true, true, half},
                  {L"Summer", L"(GMT+02:00) Ёжиково, ёлки", L"Ёжиково летнее", longStd.c_str(), false, true, summer},
                  {L"NoTzi", L"Без TZI", L"a", L"b", true, false, half},
                  {L"NoDlt", L"Без Dlt", nullptr, L"b", true, true, half}});
    TimeZones list;
    list.ReadList(own.root);
    ASSERT_EQ(list.GetCount(), 2u);  // the zones missing "TZI" or "Dlt" are left out
    EXPECT_EQ(list.m_SizeStruct, 480u);

    const TimeZoneRecord* h = Find(list, "(GMT+05:30) Полчаса");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->index, 77);
    EXPECT_STREQ(h->daylight, "Полчаса летнее");
    EXPECT_STREQ(h->standard, "Полчаса стандартное");
    EXPECT_EQ(h->info.Bias, -330);
    EXPECT_EQ(std::wstring(h->info.StandardName), L"Полчаса стандартное");
    EXPECT_EQ(h->listed, 0);

    const TimeZoneRecord* s = Find(list, "(GMT+02:00) Ёжиково, ёлки");  // Ё and ё came over
    ASSERT_TRUE(s);
    EXPECT_EQ(s->index, 0);  // no "index" value
    EXPECT_EQ(s->info.DaylightBias, -60);
    EXPECT_EQ(s->info.DaylightDate.wMonth, 3);
    EXPECT_EQ(s->info.StandardDate.wMonth, 10);
    EXPECT_EQ(std::wstring(s->info.DaylightName), L"Ёжиково летнее");
    // The record keeps the whole standard name, the zone information its first 31 characters.
    EXPECT_EQ(std::wstring(s->info.StandardName), longStd.substr(0, 31));
    char whole[100];
    WideCharToMultiByte(CP_ACP, 0, longStd.c_str(), -1, whole, sizeof whole, nullptr, nullptr);
    EXPECT_STREQ(s->standard, whole);

    // Read again: the same list once, not twice.
    list.ReadList(own.root);
    EXPECT_EQ(list.GetCount(), 2u);
}

TEST(TimeZones, CurrentOffsetIncludesSummerTime)
{
    const RegTziFormat summer = {-120, 0, -60, Rule(10, 0, 5, 4), Rule(3, 0, 5, 3)};
    OwnZones own({{L"Summer", L"Лето", L"Летнее", L"Стандартное", true, true, summer},
                  {L"Half", L"Полчаса", L"a", L"b", true, true, {-330, 0, 0, {}, {}}},
                  {L"West", L"Ньюфаундленд", L"a", L"b", true, true, {210, 0, 0, {}, {}}}});
    TimeZones list;
    list.ReadList(own.root);
    ASSERT_EQ(list.GetCount(), 3u);
    const TimeZoneRecord* z = Find(list, "Лето");
    ASSERT_TRUE(z);
    SYSTEMTIME winter = {2026, 1, 0, 15, 12, 0, 0, 0}, july = {2026, 7, 0, 1, 12, 0, 0, 0};
    EXPECT_EQ(TimeZones::CurrentBias(z->info, &winter), -120);
    EXPECT_EQ(TimeZones::CurrentBias(z->info, &july), -180);
    char gmt[16];
    TimeZones::FormatGmt(TimeZones::CurrentBias(z->info, &july), gmt, sizeof gmt);
    EXPECT_STREQ(gmt, "GMT+03:00");
    const TimeZoneRecord* h = Find(list, "Полчаса");
    TimeZones::FormatGmt(TimeZones::CurrentBias(h->info, &july), gmt, sizeof gmt);
    EXPECT_STREQ(gmt, "GMT+05:30");
    const TimeZoneRecord* w = Find(list, "Ньюфаундленд");
    TimeZones::FormatGmt(TimeZones::CurrentBias(w->info, &winter), gmt, sizeof gmt);
    EXPECT_STREQ(gmt, "GMT-03:30");
    TimeZones::FormatGmt(0, gmt, sizeof gmt);
    EXPECT_STREQ(gmt, "GMT");
}

TEST(TimeZones, TheSystemsZonesAsWineHasThem)
{
    TimeZones list;
    ASSERT_EQ(list.Load(), 1);
    unsigned long n = list.GetCount();
    EXPECT_GT(n, 20u);
    ASSERT_EQ(list.Load(), 1);
    EXPECT_EQ(list.GetCount(), n);
    // Wine's zones include half-hour ones and ones with summer time.
    bool halfHour = false, withSummer = false;
    for (unsigned long i = 0; i < n; ++i) {
        const TimeZoneRecord* z = list.Zone(i);
        EXPECT_TRUE(z->display[0]);
        if (z->info.Bias % 60)
            halfHour = true;
        if (z->info.DaylightDate.wMonth && z->info.DaylightBias)
            withSummer = true;
    }
    EXPECT_TRUE(halfHour);
    EXPECT_TRUE(withSummer);
    // A value read through the profile reader: the zone's "TZI".
    std::string sub = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\";
    HKEY k;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.substr(0, sub.size() - 1).c_str(), 0, KEY_READ, &k), 0);
    char first[256];
    DWORD len = sizeof first;
    ASSERT_EQ(RegEnumKeyExA(k, 0, first, &len, nullptr, nullptr, nullptr, nullptr), 0);
    RegCloseKey(k);
    char tzi[50];
    unsigned long size = sizeof tzi;
    EXPECT_EQ(list.ReadProfile(nullptr, (sub + first).c_str(), "TZI", tzi, &size), 1);
    EXPECT_EQ(size, 44u);
    unsigned long tiny = 10;
    EXPECT_EQ(list.ReadProfile(nullptr, (sub + first).c_str(), "TZI", tzi, &tiny), 0);  // longer than the room
    EXPECT_EQ(list.ReadProfile(nullptr, "SOFTWARE\\NoSuchKeyHere", "TZI", tzi, &size), 0);
}

}  // namespace
