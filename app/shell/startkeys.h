// The program's registry access and the start-up password's stored form: its one-way hash under
// HKEY_LOCAL_MACHINE, made and checked here for the start-up question and for the general
// settings page that sets it.
#pragma once

#include <windows.h>

// Registry access of the program. A null root means HKEY_CURRENT_USER.
class Reestr {
public:
    enum ReadResult { kRead = 0, kNotFound = 1, kFailed = 2 };
    virtual ~Reestr() {}
    // Opens the key for reading only. *size gives the buffer's capacity and receives the length.
    static ReadResult ReadValue(HKEY root, const char* subKey, const char* name, void* buffer, DWORD* size);
    static bool Read(HKEY root, const char* subKey, const char* name, void* buffer, DWORD* size)
    {
        return ReadValue(root, subKey, name, buffer, size) == kRead;
    }
    // Stores the bytes as a REG_NONE value, creating the key when needed.
    static bool Write(HKEY root, const char* subKey, const char* name, const void* data, DWORD size);
    static bool Delete(HKEY root, const char* subKey);
};

// Where the start-up password lives.
#define STARTPASS_KEY "SOFTWARE\\Tolvaran"
#define STARTPASS_VALUE "pass"

// The one-way form of the start-up password: "PBK2", iterations (little-endian 32 bits), a
// random 16-byte salt and the PBKDF2-HMAC-SHA256 digest of 32 bytes. 56 bytes in all.
#define STARTPASS_MAGIC "PBK2"
#define STARTPASS_SALT 16
#define STARTPASS_DIGEST 32
#define STARTPASS_HASHSIZE (4 + 4 + STARTPASS_SALT + STARTPASS_DIGEST)
#define STARTPASS_ITERATIONS 60000

// PBKDF2 with HMAC-SHA256 through the platform's crypto functions; false when they fail.
bool Pbkdf2Sha256(const void* password, DWORD passwordLen, const void* salt, DWORD saltLen,
                  DWORD iterations, unsigned char* out, DWORD outLen);
// The stored form of a password text (out: STARTPASS_HASHSIZE bytes); false when the platform
// gives no random salt or no hash.
bool MakeStartPasswordValue(const char* text, unsigned char* out);
// Writes the one-way form under HKEY_LOCAL_MACHINE; an empty text removes the password.
bool StoreStartPassword(const char* text);

enum StartPassCheck {
    kPassMatch = 0,      // the entered text is the password
    kPassMismatch = 1,   // it is not
    kPassPlainMatch = 2, // it is, and the value was still the text itself: store the hash now
};
// Checks an entered text against a stored value of `length` bytes.
StartPassCheck CheckStartPassword(const unsigned char* value, DWORD length, const char* entered);
