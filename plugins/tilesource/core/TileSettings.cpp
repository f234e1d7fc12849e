/*
 * Moves one settings record between memory and an INI section, and checks two numbers typed by the
 * user. Loading replaces values outside their range before they are narrowed into the record, and
 * reports in which form the password was found. Saving folds the result of each write into one
 * flag, so the caller learns of a failure but not which key it hit. A scrambled password comes
 * back only when loading gets the key that saving used.
 */
#include "TileSettings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "DlgOptiServMap.h"
#include "Settings.h"
#include "ZorbHelpers.h"
#include "secretstore.h"
#include "shifr.h"

namespace {

const char kS[] = TILESET_SECTION;

int Int(const char* ini, const char* key, int def)
{
    return (int)GetPrivateProfileIntA(kS, key, def, ini);
}

float Float(const char* ini, const char* key, float def)
{
    char text[64];
    GetPrivateProfileStringA(kS, key, "", text, sizeof text, ini);
    return text[0] ? (float)atof(text) : def;
}

// The write stands before "&& *ok", so an earlier failure does not short-circuit it: the remaining
// keys are still written, and the flag stays false once it has been false.
void PutInt(const char* ini, const char* key, int v, bool* ok) { *ok = plugkit::WriteNumber(ini, kS, key, v) && *ok; }

void PutFloat(const char* ini, const char* key, float v, bool* ok)
{
    char text[64];
    snprintf(text, sizeof text, "%f", v);
    *ok = WritePrivateProfileStringA(kS, key, text, ini) && *ok;
}

void Scramble(unsigned char* data, int length, const unsigned char* key, int keyLength, bool direction)
{
    Shifr s;
    s.Init(key, keyLength);
    s.Scramble(data, length, direction);
}

TilePasswordForm ReadPassword(const char* ini, char* out, int size, const unsigned char* key, int keyLength)
{
    SecretForm form = ReadSecretStruct(ini, kS, "pass", out, (unsigned)size - 1);
    out[size - 1] = 0;
    if (form == kSecretProtected)
        return TILEPASS_PROTECTED;
    if (form == kSecretScrambled) {
        Scramble((unsigned char*)out, size - 1, key, keyLength, false);
        out[size - 1] = 0;
        return TILEPASS_SCRAMBLED;
    }
    // Neither stored form was recognised, so the same key is read again as ordinary text; an
    // absent or empty value counts as no password.
    GetPrivateProfileStringA(kS, "pass", "", out, (DWORD)size, ini);
    return out[0] ? TILEPASS_PLAIN : TILEPASS_NONE;
}

}  // namespace

TilePasswordForm DlgOptiServMap::LoadParam(const char* ini, ServMapParam* p, const unsigned char* key, int keyLength)
{
    memset(p, 0, sizeof *p);
    p->sameConnection = Int(ini, "msrv", 0) != 0;
    GetPrivateProfileStringA(kS, "adr", "127.0.0.1", p->server, sizeof p->server, ini);
    // The range is checked while the port is still an int: 65537 cast straight to unsigned short
    // would pass as port 1.
    int port = Int(ini, "port", TILESET_PORT_DEFAULT);
    p->port = (unsigned short)(port > 0 && port <= 65535 ? port : TILESET_PORT_DEFAULT);
    GetPrivateProfileStringA(kS, "user", "", p->user, sizeof p->user, ini);
    TilePasswordForm form = ReadPassword(ini, p->password, sizeof p->password, key, keyLength);
    p->cacheSize = Int(ini, "sizeimj", 50);
    p->kind = Int(ini, "type", 3) == 1 ? 1 : 3;
    int scale = Int(ini, "scale", 11);
    p->scale = scale < 0 ? 0 : (scale > 17 ? 17 : scale);
    p->lat = Float(ini, "lat", 59.478966f);
    p->lon = Float(ini, "lon", 31.201172f);
    // A missing "typemap" gives provider 1, but one out of range, such as 9, gives 0.
    int provider = Int(ini, "typemap", 1), view = Int(ini, "viewmap", 0);
    p->provider = (unsigned char)(provider >= 0 && provider <= 6 ? provider : 0);
    p->view = (unsigned char)(view >= 0 && view <= 2 ? view : 0);
    return form;
}

bool DlgOptiServMap::SaveParam(const char* ini, const ServMapParam& p, const unsigned char* key, int keyLength)
{
    bool ok = true;
    PutInt(ini, "msrv", p.sameConnection ? 1 : 0, &ok);
    ok = WritePrivateProfileStringA(kS, "adr", p.server, ini) && ok;
    PutInt(ini, "port", p.port, &ok);
    ok = WritePrivateProfileStringA(kS, "user", p.user, ini) && ok;
    char secret[TILESET_TEXT];
    // The whole fixed-size buffer is stored, not just the text, so it is zeroed first to keep
    // leftover stack bytes out of the file.
    memset(secret, 0, sizeof secret);
    CopyText(secret, sizeof secret, p.password);
    if (SecretProtectionAvailable()) {
        ok = WriteProtectedStruct(ini, kS, "pass", secret, sizeof secret) && ok;
    } else {
        Scramble((unsigned char*)secret, sizeof secret, key, keyLength, true);
        ok = WriteScrambledStruct(ini, kS, "pass", secret, sizeof secret) && ok;
    }
    // Unlike a plain memset before return, this wipe of the readable password cannot be optimised
    // away.
    SecureZeroMemory(secret, sizeof secret);
    PutInt(ini, "sizeimj", p.cacheSize, &ok);
    PutInt(ini, "type", p.kind, &ok);
    PutInt(ini, "scale", p.scale, &ok);
    PutFloat(ini, "lat", p.lat, &ok);
    PutFloat(ini, "lon", p.lon, &ok);
    PutInt(ini, "typemap", p.provider, &ok);
    PutInt(ini, "viewmap", p.view, &ok);
    return ok;
}

int CheckCacheSize(int megabytes, bool* warn)
{
    *warn = megabytes > TILESET_CACHE_MAX || megabytes < 0;
    return *warn ? TILESET_CACHE_MAX : megabytes;
}

bool ParsePort(const char* text, unsigned short* port)
{
    while (*text == ' ')
        ++text;
    // strtoul would itself accept a sign or a tab, so the first character must be a digit.
    if (*text < '0' || *text > '9')
        return false;
    char* end = 0;
    // An overflowing number comes back as ULONG_MAX and fails the range check below; "80a" fails
    // because end stops at the letter. *port is written only on success.
    unsigned long v = strtoul(text, &end, 10);
    while (end && *end == ' ')
        ++end;
    if (!end || *end || v < 1 || v > 65535)
        return false;
    *port = (unsigned short)v;
    return true;
}
