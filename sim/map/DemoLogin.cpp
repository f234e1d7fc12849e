/*
 * Stores address, port and user as plain text in the ServerNet section and the password as a fixed
 * 20-byte struct. The struct is written protected where that is available and succeeds; otherwise
 * it is scrambled in place with the key taken through passkey. A failure of the plain writes still
 * lets the password be written, but makes the result false.
 */
#include "DemoLogin.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "secretstore.h"
#include "shifr.h"

// The main program's server settings for the demo user, as its settings dialog stores them.
bool StoreProgramLogin(const char* ini, const char* address, unsigned port, const char* user, const char* password)
{
    char portText[16];
    snprintf(portText, sizeof portText, "%u", port);
    bool ok = WritePrivateProfileStringA("ServerNet", "adr", address, ini) &&
              WritePrivateProfileStringA("ServerNet", "port", portText, ini) &&
              WritePrivateProfileStringA("ServerNet", "Пользователь", user, ini);
    char pass[20];
    memset(pass, 0, sizeof pass);
    // Keeps at most 19 characters and the terminating zero.
    lstrcpynA(pass, password, sizeof pass);
    if (SecretProtectionAvailable() && WriteProtectedStruct(ini, "ServerNet", "pass", pass, sizeof pass)) {
        SecureZeroMemory(pass, sizeof pass);
        return ok;
    }
    unsigned char key[64];
    int n = ShifrKeySetting(ini, "ServerNet", "passkey", kShifrMainKeyDefault, (int)sizeof kShifrMainKeyDefault, key,
                            (int)sizeof key);
    Shifr shifr;
    shifr.Init(key, n);
    shifr.Scramble((unsigned char*)pass, sizeof pass, true);
    ok = WriteScrambledStruct(ini, "ServerNet", "pass", pass, sizeof pass) && ok;
    SecureZeroMemory(key, sizeof key);
    SecureZeroMemory(pass, sizeof pass);
    return ok;
}

