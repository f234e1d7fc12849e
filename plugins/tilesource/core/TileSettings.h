// The tile plug-in's settings record and its INI file (section "main"): where the map server is
// or that the main connection's parameters are used, the login, the cache size limit and the
// window's kind, scale, centre, provider and view. The password is stored protected for the
// user (the scrambled form where the platform cannot protect); a plain value written by hand is
// read as it stands and stored protected at the next save. Nothing here logs a password.
#pragma once

#include <windows.h>

#define TILESET_SECTION "main"
#define TILESET_PORT_DEFAULT 17240
#define TILESET_CACHE_MAX 512
#define TILESET_TEXT 128

struct ServMapParam {
    int sameConnection;               // "msrv": 1 uses the main connection's parameters
    char server[TILESET_TEXT];        // "adr"
    unsigned short port;              // "port"
    char user[TILESET_TEXT];          // "user"
    char password[TILESET_TEXT];      // "pass", protected in the file
    int cacheSize;                    // "sizeimj", megabytes
    int kind;                         // "type": 1 analysis, 3 tracking
    int scale;                        // "scale", 0..17
    float lat;                        // "lat"
    float lon;                        // "lon"
    unsigned char provider;           // "typemap", 0..6
    unsigned char view;               // "viewmap", 0..2
};

// Where the password was found in the file.
enum TilePasswordForm {
    TILEPASS_NONE = 0,
    TILEPASS_PROTECTED = 1,
    TILEPASS_SCRAMBLED = 2,
    TILEPASS_PLAIN = 3,
};

// A cache size typed on the options page: above 512 or negative becomes 512 (*warn set).
int CheckCacheSize(int megabytes, bool* warn);
// A port typed on the options page: true with the port for 1..65535 written as digits.
bool ParsePort(const char* text, unsigned short* port);
