/*
 * Keeps the program's settings in one ini file, beside the executable unless SetPath named
 * another. LoadSettings and SaveSettings move values between that file and the members through a
 * short-lived Profile, which turns string ids into section and key names. Many numbers are checked
 * against a range on loading and fall back to a default. Passwords are in the clear in memory and
 * protected or scrambled in the file, where the form found decides how they are read. GMT is an
 * offset in seconds east of UTC, taken from the computer's zone when DefGTM is set and otherwise
 * worked out from the stored zone if there is one.
 */
#include "settings.h"

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "secretstore.h"
#include "shifr.h"

namespace {

struct BuiltInText {
    UINT id;
    const char* text;
};

// Used for an id whose resource string cannot be loaded. Most of these texts are names inside the
// settings file: changing one makes the values stored under the old name go unread.
const BuiltInText kTexts[] = {
    {IDS_PROGNAME, "Tolvaran"},
    {IDS_LAYOUTNAME, "winopen"},
    {IDS_SEC_MAIN, "Main"},
    {IDS_KEY_GMT, "GMT"},
    {IDS_KEY_DEFGTM, "DefGTM"},
    {IDS_KEY_DETAL, "Detal"},
    {IDS_KEY_DIRSAVEMAR, "DirSaveMarshrut"},
    {IDS_KEY_DIRSAVEONEMAR, "DirSaveOneMarshrut"},
    {IDS_KEY_TYPEMARSHLOAD, "TypeMarshLoad"},
    {IDS_SEC_DLGOPENMAP, "DlgOpenMap"},
    {IDS_KEY_INITDIR, "InitDir"},
    {IDS_KEY_FIRSTVIEW, "FirstView"},
    {IDS_KEY_VST, "vst"},
    {IDS_SEC_PARAMMAR, "ParamMar"},
    {IDS_KEY_TIMST, "TimSt"},
    {IDS_KEY_CORV, "CorV"},
    {IDS_KEY_NPO, "npo"},
    {IDS_KEY_KFONTPR, "kfontpr"},
    {IDS_SEC_SERVERNET, "ServerNet"},
    {IDS_KEY_ADR, "adr"},
    {IDS_KEY_PASS, "pass"},
    {IDS_KEY_PORT, "port"},
    {IDS_KEY_ADRS, "adrs"},
    {IDS_KEY_USERS, "users"},
    {IDS_KEY_NAMEGMT, "namegmt"},
    {IDS_KEY_PASSS, "passs"},
    {IDS_KEY_PORTS, "ports"},
    {IDS_KEY_TIMEZONE, "timezone"},
    {IDS_KEY_MSGNOCONNECT, "msgnoconnect"},
    {IDS_KEY_USER, "Пользователь"},
    {IDS_KEY_APPROX, "approx"},
    {IDS_KEY_COUNTWIN, "CountWin"},
    {IDS_SEC_WINSTAT, "WinStat"},
    {IDS_SEC_WINGRAF, "WinGraf"},
    {IDS_SEC_DLGOPENMAR, "DlgOpenMar"},
    {IDS_KEY_VEK, "vek"},
};

// The key the old scrambled passwords were written with; a site that changed it keeps it here.
const char kPassKeySection[] = "ServerNet";
const char kPassKeyName[] = "passkey";

FILETIME ToFileTime(const SYSTEMTIME& st)
{
    FILETIME ft = {0, 0};
    SystemTimeToFileTime(&st, &ft);
    return ft;
}

// The high half is widened before the shift; in 32 bits it would be lost. The result counts 100 ns
// units.
long long Ticks(const FILETIME& ft)
{
    return ((long long)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}

}  // namespace

// Takes the resource string first, then the built-in text; an id known to neither gives an empty
// text. A null module means the running executable.
const char* SettingsText(HINSTANCE module, UINT id, char* out, int size)
{
    if (!out || size <= 0)
        return out;
    out[0] = 0;
    if (LoadStringA(module ? module : GetModuleHandleA(NULL), id, out, size) > 0)
        return out;
    for (const BuiltInText& t : kTexts) {
        if (t.id == id) {
            CopyText(out, size, t.text);
            break;
        }
    }
    return out;
}

// Seconds to add to UTC at that moment, daylight time included. Both clock readings are turned
// into ticks as if they were the same kind of time, and the difference is the offset: 12:00 UTC
// and 15:00 local are 108000000000 ticks apart, which is 180 minutes, so 10800. If the conversion
// fails, the plain bias is used without daylight time.
int ZoneOffsetAt(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& utc)
{
    SYSTEMTIME local;
    TIME_ZONE_INFORMATION tz = zone;
    if (!SystemTimeToTzSpecificLocalTime(&tz, &utc, &local))
        return -zone.Bias * 60;
    long long diff = Ticks(ToFileTime(local)) - Ticks(ToFileTime(utc));
    long long minutes = diff / (10000000LL * 60);
    return (int)(minutes * 60);
}

int ZoneOffsetNow(const TIME_ZONE_INFORMATION& zone)
{
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    return ZoneOffsetAt(zone, utc);
}

// Windows defines the bias as UTC minus local time, hence the changed sign. Bias -60 with a
// DaylightBias of -60 in summer gives -120 minutes, returned as 7200. In a zone without daylight
// time the id is neither of the two and Bias alone counts.
int ComputerZoneOffset()
{
    TIME_ZONE_INFORMATION tz;
    DWORD id = GetTimeZoneInformation(&tz);
    LONG bias = tz.Bias;
    if (id == TIME_ZONE_ID_DAYLIGHT)
        bias += tz.DaylightBias;
    else if (id == TIME_ZONE_ID_STANDARD)
        bias += tz.StandardBias;
    return -bias * 60;
}

// Positive settings scale by fifths: 10 gives 2.0 and 3 gives 0.6. Zero is the neutral 1.0.
double DetailFactor(int detal, bool restoreRule)
{
    // Fractional steps: a setting of -1 to -4 must not become a division by zero.
    double x = detal / 5.0;
    if (detal > 0)
        return x;
    if (detal == 0)
        return 1.0;
    // The two rules differ by a factor of four: for -5, x is -1 and the results are 2.0 and 0.5;
    // for -10 they are 1.0 and 0.25.
    return restoreRule ? 2.0 / (-x) : 1.0 / (-2.0 * x);
}

// These values hold until LoadSettings runs. It also falls back on some of them, such as DefGTM,
// Detal and the default address and password, when the file has no usable value.
MainSettings::MainSettings() : m_Strings(NULL), m_PassSource(kPasswordDefault)
{
    memset(&m_Set, 0, sizeof(m_Set));
    memset(&m_Opt, 0, sizeof(m_Opt));
    memset(&m_DlgOpenMap, 0, sizeof(m_DlgOpenMap));
    memset(&m_DlgOpenMar, 0, sizeof(m_DlgOpenMar));
    m_DirSaveOneMarshrut[0] = 0;
    m_DirSaveMarshrut[0] = 0;
    m_Path[0] = 0;
    m_Set.GMT = ComputerZoneOffset();
    m_Set.DefGTM = 1;
    m_Set.Detal = 0;
    GetTimeZoneInformation(&m_Set.timezone);
    m_Opt.grafFirstView = 4;
    m_Opt.grafCountWin = 1;
    m_Opt.vst = 1;
    m_Opt.vek = 1;
    m_Opt.npo = 0;
    m_Opt.statFirstView = 4;
    m_Opt.statCountWin = 1;
    m_Opt.kfontpr = 2.0f;
    m_Opt.TimSt = 180;
    m_Opt.CorV = 1;
    m_DlgOpenMap.TypeMarshLoad = 1;
    m_DlgOpenMar.TypeMarshLoad = 1;
    CopyText(m_DefaultAdr, sizeof(m_DefaultAdr), "127.0.0.1");
    m_DefaultPass[0] = 0;
}

// A path that is too long is refused, not cut, and the earlier one stays. An empty path is taken
// and makes GetPath build the default.
bool MainSettings::SetPath(const char* path)
{
    if (!path || strlen(path) >= MAX_PATH)
        return false;
    strcpy(m_Path, path);
    return true;
}

// Built on first use and then kept. The folder has to be part of it, because the profile functions
// look for a bare file name in the Windows directory.
const char* MainSettings::GetPath()
{
    if (!m_Path[0]) {
        char name[MAX_PATH];
        Text(IDS_PROGNAME, name, sizeof(name));
        char dir[MAX_PATH];
        DWORD n = GetModuleFileNameA(NULL, dir, MAX_PATH);
        // A result of MAX_PATH means the name was cut. The path then stays empty, and the next
        // call tries again.
        if (n == 0 || n >= MAX_PATH)
            return m_Path;
        char* slash = strrchr(dir, '\\');
        if (slash)
            slash[1] = 0;
        // The 4 is for ".ini", and the strict comparison leaves room for the terminator. The
        // folder still ends in its backslash, so none is added.
        if (strlen(dir) + strlen(name) + 4 < MAX_PATH)
            snprintf(m_Path, MAX_PATH, "%s%s.ini", dir, name);
    }
    return m_Path;
}

void MainSettings::Text(UINT id, char* out, int size)
{
    SettingsText(m_Strings, id, out, size);
}

// Works in place: direction true scrambles for the file, false brings the text back. Callers pass
// the whole field and not just the text, so saving and loading handle the same length. The key is
// looked up in the settings file on each call, so changing it there makes passwords scrambled
// earlier unreadable.
void MainSettings::ScramblePass(unsigned char* data, int length, bool direction)
{
    unsigned char key[64];
    int n = ShifrKeySetting(GetPath(), kPassKeySection, kPassKeyName, kShifrMainKeyDefault,
                            (int)sizeof(kShifrMainKeyDefault), key, (int)sizeof(key));
    Shifr shifr;
    shifr.Init(key, n);
    shifr.Scramble(data, length, direction);
    SecureZeroMemory(key, sizeof(key));
}

// Tells what the platform can do, not how the stored password was kept; m_PassSource holds that.
bool MainSettings::IsPasswordProtected() const
{
    return SecretProtectionAvailable();
}

namespace {

// The few forms the settings file uses, over one file and the string table.
class Profile {
public:
    // The path is not copied, so it must outlive the object; callers pass the one held in
    // MainSettings.
    Profile(HINSTANCE strings, const char* path) : m_Strings(strings), m_Path(path), m_Ok(true) {}

    // buf must hold 128 characters. Section and key need a buffer each, as both names are in use
    // in the same call.
    const char* Name(UINT id, char* buf)
    {
        return SettingsText(m_Strings, id, buf, 128);
    }
    // False when the key is missing; value holds the integer otherwise.
    bool GetInt(UINT sec, UINT key, int* value)
    {
        char s[128], k[128], text[64];
        // The default "\x01" marks a missing key, which a plain empty default could not tell from
        // an empty value. A key that is there but empty reads as 0 and counts as found.
        DWORD n = GetPrivateProfileStringA(Name(sec, s), Name(key, k), "\x01", text, sizeof(text),
                                           m_Path);
        if (n == 1 && text[0] == '\x01')
            return false;
        *value = atoi(text);
        return true;
    }
    // The value when the whole text is a decimal number within lo..hi; def otherwise (a port
    // of -1 or 70000, or "12abc", is no value: nothing is cut to the field's width).
    int IntIn(UINT sec, UINT key, int lo, int hi, int def)
    {
        char s[128], k[128], text[64];
        DWORD n = GetPrivateProfileStringA(Name(sec, s), Name(key, k), "", text, sizeof(text), m_Path);
        // A text that fills the buffer may have been cut, so its number is not used.
        if (n == 0 || n >= sizeof(text) - 1)
            return def;
        char* end = nullptr;
        errno = 0;
        long v = strtol(text, &end, 10);
        while (end && (*end == ' ' || *end == '\t'))
            ++end;
        // In order: no digits at all, something after the number, too large for a long, outside
        // the range. With 1 to 65535, "8080 " gives 8080, while "70000" and "80x" give def.
        if (end == text || (end && *end) || errno == ERANGE || v < lo || v > hi)
            return def;
        return (int)v;
    }
    // Unlike IntIn, def stands in only for a missing key; text that is no number reads as 0.
    int Int(UINT sec, UINT key, int def)
    {
        int v = def;
        GetInt(sec, key, &v);
        return v;
    }
    // Unreadable text gives 0 and true, so the caller has to check the range itself.
    bool Float(UINT sec, UINT key, float* value)
    {
        char s[128], k[128], text[64];
        DWORD n = GetPrivateProfileStringA(Name(sec, s), Name(key, k), "\x01", text, sizeof(text),
                                           m_Path);
        if (n == 1 && text[0] == '\x01')
            return false;
        *value = (float)atof(text);
        return true;
    }
    // The value cut to the field; def when missing.
    void String(UINT sec, UINT key, const char* def, char* out, int size)
    {
        char s[128], k[128];
        GetPrivateProfileStringA(Name(sec, s), Name(key, k), def, out, size, m_Path);
        out[size - 1] = 0;
    }
    // Read only when the stored length is the expected one; out is left alone otherwise.
    bool Struct(UINT sec, UINT key, void* out, unsigned size)
    {
        char s[128], k[128];
        // Read into a buffer first, so a wrong length or checksum leaves out as it was. Fields
        // above 1024 bytes are refused.
        unsigned char tmp[1024];
        if (size > sizeof(tmp) ||
            !GetPrivateProfileStructA(Name(sec, s), Name(key, k), tmp, size, m_Path))
            return false;
        memcpy(out, tmp, size);
        return true;
    }
    void PutInt(UINT sec, UINT key, int value)
    {
        char text[32];
        snprintf(text, sizeof(text), "%d", value);
        PutString(sec, key, text);
    }
    void PutString(UINT sec, UINT key, const char* value)
    {
        char s[128], k[128];
        // One failed write keeps m_Ok false, while the later writes are still tried.
        m_Ok &= WritePrivateProfileStringA(Name(sec, s), Name(key, k), value, m_Path) != FALSE;
    }
    void PutStruct(UINT sec, UINT key, const void* data, unsigned size)
    {
        char s[128], k[128];
        m_Ok &= WritePrivateProfileStructA(Name(sec, s), Name(key, k), (LPVOID)data, size,
                                           m_Path) != FALSE;
    }
    // For writes that go past this class, such as the protected passwords, so that Ok covers them
    // too.
    void Failed() { m_Ok = false; }
    bool Ok() const { return m_Ok; }
    const char* Path() const { return m_Path; }

private:
    HINSTANCE m_Strings;
    const char* m_Path;
    bool m_Ok;
};

}  // namespace

void MainSettings::LoadSettings()
{
    Profile p(m_Strings, GetPath());
    PluginServerParam& srv = m_Set.server;
    // Cleared first, because Struct leaves its target alone on failure: a history that cannot be
    // read is then empty.
    memset(&srv, 0, sizeof(srv));

    int v;
    if (p.GetInt(IDS_SEC_MAIN, IDS_KEY_GMT, &v))
        m_Set.GMT = v;
    m_Set.DefGTM = (unsigned char)p.IntIn(IDS_SEC_MAIN, IDS_KEY_DEFGTM, 0, 1, m_Set.DefGTM);
    // The stored GMT gives way to the computer's present offset.
    if (m_Set.DefGTM)
        m_Set.GMT = ComputerZoneOffset();
    // A stored 0 keeps the value already in memory; a missing or unusable one takes the default
    // given here.
    v = p.IntIn(IDS_SEC_MAIN, IDS_KEY_NAMEGMT, 0, 255, 53);
    if (v != 0)
        m_Set.namegmt = (unsigned char)v;
    m_Set.Detal = p.IntIn(IDS_SEC_MAIN, IDS_KEY_DETAL, -10, 60, m_Set.Detal);

    p.String(IDS_SEC_SERVERNET, IDS_KEY_ADR, m_DefaultAdr, srv.adr, sizeof(srv.adr));
    srv.port = p.IntIn(IDS_SEC_SERVERNET, IDS_KEY_PORT, 1, 65535, 17240);
    p.String(IDS_SEC_SERVERNET, IDS_KEY_USER, "demoacc", srv.user, sizeof(srv.user));

    char s[128], k[128];
    SettingsText(m_Strings, IDS_SEC_SERVERNET, s, sizeof(s));
    SettingsText(m_Strings, IDS_KEY_PASS, k, sizeof(k));
    SecretForm form = ReadSecretStruct(GetPath(), s, k, srv.pass, sizeof(srv.pass));
    // For the single password the legacy form is scrambled too, so both forms take the same way
    // back. The history below differs: there only kSecretScrambled is unscrambled, since running
    // its clear legacy form through the key would spoil it.
    if (form == kSecretLegacy || form == kSecretScrambled) {
        ScramblePass((unsigned char*)srv.pass, sizeof(srv.pass), false);
        m_PassSource = kPasswordScrambled;
    } else if (form == kSecretProtected) {
        m_PassSource = kPasswordProtected;
    } else {
        CopyText(srv.pass, sizeof(srv.pass), m_DefaultPass);
        m_PassSource = kPasswordDefault;
    }
    srv.pass[sizeof(srv.pass) - 1] = 0;

    p.Struct(IDS_SEC_SERVERNET, IDS_KEY_ADRS, srv.adrs, sizeof(srv.adrs));
    p.Struct(IDS_SEC_SERVERNET, IDS_KEY_PORTS, srv.ports, sizeof(srv.ports));
    p.Struct(IDS_SEC_SERVERNET, IDS_KEY_USERS, srv.users, sizeof(srv.users));
    SettingsText(m_Strings, IDS_KEY_PASSS, k, sizeof(k));
    // Older versions kept the history in the clear; the scrambled form is the fallback of a
    // machine without data protection.
    form = ReadSecretStruct(GetPath(), s, k, srv.passs, sizeof(srv.passs));
    if (form == kSecretScrambled)
        ScramblePass((unsigned char*)srv.passs, sizeof(srv.passs), false);
    // The arrays come from the file as raw bytes and may lack a terminator, which later string
    // calls depend on.
    for (auto& entry : srv.passs)
        entry[sizeof(entry) - 1] = 0;
    for (auto& entry : srv.adrs)
        entry[sizeof(entry) - 1] = 0;
    for (auto& entry : srv.users)
        entry[sizeof(entry) - 1] = 0;

    // With DefGTM set the stored zone is not even read. Otherwise a stored zone replaces the GMT
    // read above with its offset for today, so a change to or from daylight time since the last
    // save is followed. Without a stored zone the GMT from the file stays and only the zone is
    // filled from the computer.
    if (m_Set.DefGTM || !p.Struct(IDS_SEC_SERVERNET, IDS_KEY_TIMEZONE, &m_Set.timezone,
                                  sizeof(m_Set.timezone)))
        GetTimeZoneInformation(&m_Set.timezone);
    else
        m_Set.GMT = ZoneOffsetNow(m_Set.timezone);
    srv.msgnoconnect = p.IntIn(IDS_SEC_SERVERNET, IDS_KEY_MSGNOCONNECT, 0, 255, 1);

    m_Opt.statCountWin = (unsigned char)p.IntIn(IDS_SEC_WINSTAT, IDS_KEY_COUNTWIN, 0, 255, 1);
    m_Opt.statFirstView = (unsigned char)p.IntIn(IDS_SEC_WINSTAT, IDS_KEY_FIRSTVIEW, 0, 255, 4);
    float f = 2.0f;
    // Written as "not within the range" so that a NaN, which fails every comparison, also ends up
    // as 2.0.
    if (!p.Float(IDS_SEC_WINSTAT, IDS_KEY_KFONTPR, &f) || !(f > 0.0f && f <= 10.0f))
        f = 2.0f;
    m_Opt.kfontpr = f;
    m_Opt.grafCountWin = (unsigned char)p.IntIn(IDS_SEC_WINGRAF, IDS_KEY_COUNTWIN, 0, 255, 1);
    m_Opt.grafFirstView = (unsigned char)p.IntIn(IDS_SEC_WINGRAF, IDS_KEY_FIRSTVIEW, 0, 255, 4);
    m_Opt.vst = p.Int(IDS_SEC_WINGRAF, IDS_KEY_VST, 1) ? 1 : 0;
    m_Opt.vek = p.Int(IDS_SEC_WINGRAF, IDS_KEY_VEK, 1) ? 1 : 0;
    m_Opt.npo = p.Int(IDS_SEC_WINGRAF, IDS_KEY_NPO, 0) ? 1 : 0;
    m_Opt.TimSt = p.IntIn(IDS_SEC_PARAMMAR, IDS_KEY_TIMST, 0, 86400, 180);
    m_Opt.CorV = p.Int(IDS_SEC_PARAMMAR, IDS_KEY_CORV, 1);
    m_Opt.approx = p.Int(IDS_SEC_PARAMMAR, IDS_KEY_APPROX, 1) ? 1 : 0;

    p.String(IDS_SEC_DLGOPENMAP, IDS_KEY_INITDIR, "", m_DlgOpenMap.InitDir, MAX_PATH);
    // Set before the read, since Struct leaves it unchanged when the key is missing or damaged.
    m_DlgOpenMap.TypeMarshLoad = 1;
    p.Struct(IDS_SEC_DLGOPENMAP, IDS_KEY_TYPEMARSHLOAD, &m_DlgOpenMap.TypeMarshLoad, 4);
    p.String(IDS_SEC_DLGOPENMAR, IDS_KEY_INITDIR, "", m_DlgOpenMar.InitDir, MAX_PATH);
    m_DlgOpenMar.TypeMarshLoad = 1;
    p.Struct(IDS_SEC_DLGOPENMAR, IDS_KEY_TYPEMARSHLOAD, &m_DlgOpenMar.TypeMarshLoad, 4);
    p.String(IDS_SEC_MAIN, IDS_KEY_DIRSAVEONEMAR, "", m_DirSaveOneMarshrut, MAX_PATH);
    p.String(IDS_SEC_MAIN, IDS_KEY_DIRSAVEMAR, "", m_DirSaveMarshrut, MAX_PATH);
}

// Writes everything it can even after a failure and returns false if a counted write failed. The
// file dialog states and route folders are not written here; SaveFileDialog and SaveRouteFolders
// do that.
bool MainSettings::SaveSettings()
{
    Profile p(m_Strings, GetPath());
    const PluginServerParam& srv = m_Set.server;
    p.PutInt(IDS_SEC_MAIN, IDS_KEY_GMT, m_Set.GMT);
    p.PutInt(IDS_SEC_MAIN, IDS_KEY_DEFGTM, m_Set.DefGTM);
    p.PutInt(IDS_SEC_MAIN, IDS_KEY_NAMEGMT, m_Set.namegmt);
    p.PutInt(IDS_SEC_MAIN, IDS_KEY_DETAL, m_Set.Detal);

    p.PutString(IDS_SEC_SERVERNET, IDS_KEY_ADR, srv.adr);
    p.PutInt(IDS_SEC_SERVERNET, IDS_KEY_PORT, srv.port);
    p.PutString(IDS_SEC_SERVERNET, IDS_KEY_USER, srv.user);

    char s[128], k[128];
    SettingsText(m_Strings, IDS_SEC_SERVERNET, s, sizeof(s));
    // Passwords go out protected for this user; where the platform cannot do that, they are
    // hidden the way older versions did, and the log says so.
    bool protect = SecretProtectionAvailable();
    if (!protect)
        WriteDatedLog("Settings: data protection is not available, the stored passwords are only "
                      "scrambled", 1);
    SettingsText(m_Strings, IDS_KEY_PASS, k, sizeof(k));
    if (protect) {
        if (!WriteProtectedStruct(GetPath(), s, k, srv.pass, sizeof(srv.pass)))
            p.Failed();
    } else {
        // Scrambling works in place, so it is done on a copy: the program goes on using the clear
        // password in srv.
        unsigned char copy[sizeof(srv.pass)];
        memcpy(copy, srv.pass, sizeof(copy));
        ScramblePass(copy, sizeof(copy), true);
        // A plain struct is enough here, because LoadSettings unscrambles the legacy form of this
        // key as well.
        p.PutStruct(IDS_SEC_SERVERNET, IDS_KEY_PASS, copy, sizeof(copy));
        SecureZeroMemory(copy, sizeof(copy));
    }
    p.PutStruct(IDS_SEC_SERVERNET, IDS_KEY_ADRS, srv.adrs, sizeof(srv.adrs));
    p.PutStruct(IDS_SEC_SERVERNET, IDS_KEY_PORTS, srv.ports, sizeof(srv.ports));
    p.PutStruct(IDS_SEC_SERVERNET, IDS_KEY_USERS, srv.users, sizeof(srv.users));
    SettingsText(m_Strings, IDS_KEY_PASSS, k, sizeof(k));
    if (protect) {
        if (!WriteProtectedStruct(GetPath(), s, k, srv.passs, sizeof(srv.passs)))
            p.Failed();
    } else {
        unsigned char copy[sizeof(srv.passs)];
        memcpy(copy, srv.passs, sizeof(copy));
        ScramblePass(copy, sizeof(copy), true);
        // The history needs the form that names itself scrambled: its legacy form is read as clear
        // text, so a plain struct would come back still scrambled.
        if (!WriteScrambledStruct(GetPath(), s, k, copy, sizeof(copy)))
            p.Failed();
        SecureZeroMemory(copy, sizeof(copy));
    }
    p.PutStruct(IDS_SEC_SERVERNET, IDS_KEY_TIMEZONE, &m_Set.timezone, sizeof(m_Set.timezone));
    p.PutInt(IDS_SEC_SERVERNET, IDS_KEY_MSGNOCONNECT, srv.msgnoconnect & 0xFF);

    p.PutInt(IDS_SEC_WINSTAT, IDS_KEY_COUNTWIN, m_Opt.statCountWin);
    p.PutInt(IDS_SEC_WINSTAT, IDS_KEY_FIRSTVIEW, m_Opt.statFirstView);
    char text[64];
    // "%f" keeps six decimals, so 2.0 is stored as "2.000000"; Float reads it back with atof.
    snprintf(text, sizeof(text), "%f", m_Opt.kfontpr);
    p.PutString(IDS_SEC_WINSTAT, IDS_KEY_KFONTPR, text);
    p.PutInt(IDS_SEC_WINGRAF, IDS_KEY_COUNTWIN, m_Opt.grafCountWin);
    p.PutInt(IDS_SEC_WINGRAF, IDS_KEY_FIRSTVIEW, m_Opt.grafFirstView);
    p.PutInt(IDS_SEC_WINGRAF, IDS_KEY_VST, m_Opt.vst ? 1 : 0);
    p.PutInt(IDS_SEC_WINGRAF, IDS_KEY_VEK, m_Opt.vek ? 1 : 0);
    p.PutInt(IDS_SEC_WINGRAF, IDS_KEY_NPO, m_Opt.npo ? 1 : 0);
    p.PutInt(IDS_SEC_PARAMMAR, IDS_KEY_TIMST, m_Opt.TimSt);
    p.PutInt(IDS_SEC_PARAMMAR, IDS_KEY_CORV, m_Opt.CorV);
    p.PutInt(IDS_SEC_PARAMMAR, IDS_KEY_APPROX, m_Opt.approx ? 1 : 0);
    // With all names null this flushes the cached profile to the file. Its result does not count
    // towards Ok.
    WritePrivateProfileStringA(NULL, NULL, NULL, GetPath());
    // Changed only when all counted writes went through; a scrambled save leaves the earlier
    // source standing.
    if (p.Ok() && protect)
        m_PassSource = kPasswordProtected;
    return p.Ok();
}

// which is both the choice of dialog and the id of its section, so any other id is refused before
// something is written under it.
bool MainSettings::SaveFileDialog(int which)
{
    if (which != IDS_SEC_DLGOPENMAP && which != IDS_SEC_DLGOPENMAR)
        return false;
    FileDialogState& d = which == IDS_SEC_DLGOPENMAP ? m_DlgOpenMap : m_DlgOpenMar;
    Profile p(m_Strings, GetPath());
    p.PutString(which, IDS_KEY_INITDIR, d.InitDir);
    p.PutStruct(which, IDS_KEY_TYPEMARSHLOAD, &d.TypeMarshLoad, 4);
    return p.Ok();
}

bool MainSettings::SaveRouteFolders()
{
    Profile p(m_Strings, GetPath());
    p.PutString(IDS_SEC_MAIN, IDS_KEY_DIRSAVEONEMAR, m_DirSaveOneMarshrut);
    p.PutString(IDS_SEC_MAIN, IDS_KEY_DIRSAVEMAR, m_DirSaveMarshrut);
    return p.Ok();
}

// The offset changes with daylight time while the program runs, so it is worked out anew from the
// same source that DefGTM selects in LoadSettings. Only memory changes; the file keeps its value
// until SaveSettings.
void MainSettings::RefreshGmt()
{
    m_Set.GMT = m_Set.DefGTM ? ComputerZoneOffset() : ZoneOffsetNow(m_Set.timezone);
}
