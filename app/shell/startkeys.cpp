/*
 * Registry access and the start-up password's stored form, built on the Windows registry and CNG
 * functions. Setting a password goes from StoreStartPassword through MakeStartPasswordValue, which
 * adds a fresh salt and derives the digest, to Reestr::Write. Checking reads the salt and
 * iteration count back out of the stored value, derives the digest again from the entered text and
 * compares the two. Pbkdf2Sha256 serves both directions, so they must agree on the byte layout.
 * The check also accepts the older plain-text value and reports it separately, so that the caller
 * can replace it.
 */
#include "startkeys.h"

#include <string.h>

#include <bcrypt.h>

// ---- Reestr ----------------------------------------------------------------------------------

Reestr::ReadResult Reestr::ReadValue(HKEY root, const char* subKey, const char* name, void* buffer, DWORD* size)
{
    // A missing key and a missing value both give kNotFound, while anything else, such as denied
    // access or a buffer that is too small, gives kFailed. The start-up gate depends on the
    // difference: it skips the question only on kNotFound. The value's type is fetched but not
    // checked, so text and REG_NONE values are read alike.
    HKEY key = nullptr;
    LONG r = RegOpenKeyExA(root ? root : HKEY_CURRENT_USER, subKey, 0, KEY_QUERY_VALUE, &key);
    if (r == ERROR_FILE_NOT_FOUND || r == ERROR_PATH_NOT_FOUND)
        return kNotFound;
    if (r != ERROR_SUCCESS)
        return kFailed;
    DWORD type = 0;
    r = RegQueryValueExA(key, name, nullptr, &type, (BYTE*)buffer, size);
    RegCloseKey(key);
    if (r == ERROR_FILE_NOT_FOUND)
        return kNotFound;
    return r == ERROR_SUCCESS ? kRead : kFailed;
}

bool Reestr::Write(HKEY root, const char* subKey, const char* name, const void* data, DWORD size)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(root ? root : HKEY_CURRENT_USER, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExA(key, name, 0, REG_NONE, (const BYTE*)data, size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

bool Reestr::Delete(HKEY root, const char* subKey)
{
    // RegDeleteKeyA refuses a key that still has subkeys, and a key that does not exist also gives
    // false.
    return RegDeleteKeyA(root ? root : HKEY_CURRENT_USER, subKey) == ERROR_SUCCESS;
}

// ---- The start-up password ---------------------------------------------------------------------

namespace {

// HMAC-SHA256 over a followed by b, where bLen 0 leaves b out. The algorithm handle must have been
// opened with the HMAC flag, since the key goes in as the hash object's secret. The input is
// consumed before the result is written, so out may be the same buffer as a, as the fallback's
// inner loop does.
bool HmacSha256(BCRYPT_ALG_HANDLE alg, const void* key, DWORD keyLen, const void* a, DWORD aLen, const void* b,
                DWORD bLen, unsigned char* out)
{
    BCRYPT_HASH_HANDLE h = nullptr;
    if (BCryptCreateHash(alg, &h, nullptr, 0, (PUCHAR)key, keyLen, 0) < 0)
        return false;
    bool ok = BCryptHashData(h, (PUCHAR)a, aLen, 0) >= 0 && (!bLen || BCryptHashData(h, (PUCHAR)b, bLen, 0) >= 0) &&
              BCryptFinishHash(h, out, 32, 0) >= 0;
    BCryptDestroyHash(h);
    return ok;
}

// PBKDF2 written out over the platform's HMAC, for a platform whose key derivation is missing.
bool Pbkdf2Fallback(BCRYPT_ALG_HANDLE alg, const void* pw, DWORD pwLen, const void* salt, DWORD saltLen,
                    DWORD iterations, unsigned char* out, DWORD outLen)
{
    // Each block yields 32 bytes, and its number, counted from 1, is hashed after the salt as four
    // big-endian bytes. For outLen 40, block 1 fills bytes 0 to 31 and block 2 gives the last 8.
    for (DWORD block = 1, done = 0; done < outLen; ++block) {
        unsigned char be[4] = {(unsigned char)(block >> 24), (unsigned char)(block >> 16),
                               (unsigned char)(block >> 8), (unsigned char)block};
        unsigned char u[32], t[32];
        if (!HmacSha256(alg, pw, pwLen, salt, saltLen, be, 4, u))
            return false;
        memcpy(t, u, 32);
        // The count starts at 1 because the HMAC over salt and block number was the first
        // iteration: 60000 iterations make 59999 passes here.
        for (DWORD i = 1; i < iterations; ++i) {
            if (!HmacSha256(alg, pw, pwLen, u, 32, nullptr, 0, u))
                return false;
            for (int k = 0; k < 32; ++k)
                t[k] ^= u[k];
        }
        DWORD n = outLen - done < 32 ? outLen - done : 32;
        memcpy(out + done, t, n);
        done += n;
    }
    return true;
}

// Runs through all n bytes without stopping at the first difference, so the time taken does not
// show how much of a digest agreed.
bool SameBytes(const unsigned char* a, const unsigned char* b, DWORD n)
{
    unsigned char diff = 0;
    for (DWORD i = 0; i < n; ++i)
        diff |= (unsigned char)(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

bool Pbkdf2Sha256(const void* password, DWORD passwordLen, const void* salt, DWORD saltLen, DWORD iterations,
                  unsigned char* out, DWORD outLen)
{
    if (!iterations || !out || !outLen)
        return false;
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0)
        return false;
    // The platform derives with an empty key badly on some versions: an empty password is
    // hashed by the written-out form, which gives the same bytes.
    bool ok = passwordLen > 0 && BCryptDeriveKeyPBKDF2(alg, (PUCHAR)password, passwordLen, (PUCHAR)salt, saltLen,
                                                       iterations, out, outLen, 0) >= 0;
    // Also reached when the platform call fails with a non-empty password. Both ways give the same
    // digest, so a value made by one can be checked by the other.
    if (!ok)
        ok = Pbkdf2Fallback(alg, password, passwordLen, salt, saltLen, iterations, out, outLen);
    BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

bool MakeStartPasswordValue(const char* text, unsigned char* out)
{
    // Copies four bytes only, without the string's terminating zero, because the iteration count
    // starts at offset 4. The count is stored low byte first: 60000 is hex EA60, so the bytes are
    // 60 EA 00 00.
    memcpy(out, STARTPASS_MAGIC, 4);
    DWORD it = STARTPASS_ITERATIONS;
    out[4] = (unsigned char)it;
    out[5] = (unsigned char)(it >> 8);
    out[6] = (unsigned char)(it >> 16);
    out[7] = (unsigned char)(it >> 24);
    unsigned char* salt = out + 8;
    // The salt is written straight into its place at offset 8. After a false answer out is only
    // partly filled and must not be stored.
    if (BCryptGenRandom(nullptr, salt, STARTPASS_SALT, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0)
        return false;
    return Pbkdf2Sha256(text, (DWORD)strlen(text), salt, STARTPASS_SALT, it, out + 8 + STARTPASS_SALT,
                        STARTPASS_DIGEST);
}

bool StoreStartPassword(const char* text)
{
    if (!text || !text[0]) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, STARTPASS_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return true;
        // Only the value is removed and the key stays. A value that was already absent counts as
        // success.
        LONG r = RegDeleteValueA(key, STARTPASS_VALUE);
        RegCloseKey(key);
        return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
    }
    unsigned char value[STARTPASS_HASHSIZE];
    // The new value is complete before the registry is touched, so a failed salt or hash leaves
    // the old password in force.
    if (!MakeStartPasswordValue(text, value))
        return false;
    return Reestr::Write(HKEY_LOCAL_MACHINE, STARTPASS_KEY, STARTPASS_VALUE, value, sizeof value);
}

StartPassCheck CheckStartPassword(const unsigned char* value, DWORD length, const char* entered)
{
    // Both the length of 56 and the magic must fit; any other value is taken for the old plain
    // text.
    if (length == STARTPASS_HASHSIZE && memcmp(value, STARTPASS_MAGIC, 4) == 0) {
        // The count comes from the stored value, not from the constant, so existing passwords
        // still match after STARTPASS_ITERATIONS is changed. Zero is refused, and the upper limit
        // keeps a damaged count from holding up the start for a very long time.
        DWORD it = (DWORD)value[4] | (DWORD)value[5] << 8 | (DWORD)value[6] << 16 | (DWORD)value[7] << 24;
        unsigned char digest[STARTPASS_DIGEST];
        if (!it || it > 10000000 ||
            !Pbkdf2Sha256(entered, (DWORD)strlen(entered), value + 8, STARTPASS_SALT, it, digest, sizeof digest))
            return kPassMismatch;
        return SameBytes(digest, value + 8 + STARTPASS_SALT, STARTPASS_DIGEST) ? kPassMatch : kPassMismatch;
    }
    // The old form: the text itself, zero-terminated, of at most 255 characters.
    char stored[256];
    DWORD n = 0;
    // Stops at the terminator, the value's end or 255 characters, whichever comes first, so a
    // value stored without its zero is handled and stored[n] stays inside the array. Four bytes
    // holding "abc" and its zero give n = 3.
    while (n < length && n < 255 && value[n])
        ++n;
    memcpy(stored, value, n);
    stored[n] = 0;
    return strcmp(stored, entered) == 0 ? kPassPlainMatch : kPassMismatch;
}
