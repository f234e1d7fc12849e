/*
 * Stores small secrets as hexadecimal structs in INI files, encrypted through the platform's data
 * protection where it works and as caller-scrambled bytes otherwise. Writing puts a four-byte
 * marker in front of the payload; reading decodes the text, checks its sum byte, and lets the
 * marker, or failing that the exact length, decide how the rest is treated. Encrypted blobs pass a
 * structural walk before the platform decrypts them. The crypt functions are looked up once per
 * process, while a process-wide switch is consulted on each protect or unprotect call.
 */
#include "secretstore.h"

#include <wincrypt.h>

#include <cstring>

namespace {

// Markers in front of the stored bytes tell the forms apart from the fixed-length values of
// older versions (whose lengths they can never have).
const unsigned char kProtectedMark[4] = {'T', 'P', 'D', '1'};
const unsigned char kScrambledMark[4] = {'T', 'S', 'H', '1'};
// Ties the protected values to this program: another program of the same user that calls the
// platform's unprotect on a copied value gets nothing without it.
const char kEntropy[] = "Tolvaran stored login";

typedef BOOL(WINAPI* ProtectFn)(DATA_BLOB*, LPCWSTR, DATA_BLOB*, PVOID, void*, DWORD, DATA_BLOB*);
typedef BOOL(WINAPI* UnprotectFn)(DATA_BLOB*, LPWSTR*, DATA_BLOB*, PVOID, void*, DWORD,
                                  DATA_BLOB*);

// Both pointers stay null when any step of the lookup fails, and callers test for that. The
// library is never freed, so the pointers remain valid once found.
struct Crypt {
    ProtectFn protect = nullptr;
    UnprotectFn unprotect = nullptr;
    Crypt()
    {
        // By full path from the system folder: never a crypt32.dll planted beside the program.
        char path[MAX_PATH];
        UINT n = GetSystemDirectoryA(path, MAX_PATH);
        // The appended name takes 12 characters plus a NUL, so n = 245 still fits in 260. A folder
        // path too long for the buffer returns the needed size instead, which this test rejects
        // too.
        if (n == 0 || n + 14 >= MAX_PATH)
            return;
        strcat(path, "\\crypt32.dll");
        HMODULE lib = LoadLibraryA(path);
        if (!lib)
            return;
        protect = (ProtectFn)(void*)GetProcAddress(lib, "CryptProtectData");
        unprotect = (UnprotectFn)(void*)GetProcAddress(lib, "CryptUnprotectData");
    }
};

volatile LONG g_Disabled = 0;

const Crypt& GetCrypt()
{
    // Built on the first call and kept, so a failed lookup is not tried again in this process.
    static Crypt crypt;
    return crypt;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The marker is stored as part of the struct, so the sum byte covers it along with the payload.
bool WithMark(const unsigned char mark[4], const void* data, unsigned size, const char* ini,
              const char* section, const char* key)
{
    std::vector<unsigned char> all(mark, mark + 4);
    all.insert(all.end(), (const unsigned char*)data, (const unsigned char*)data + size);
    return WriteProfileStructBytes(ini, section, key, all.data(), (unsigned)all.size());
}

// The platform's unprotect walks the blob's length fields without checking them against the
// blob: a stored value with bytes inserted or removed would make it read past the end (the
// 64-bit build crashes inside the call). The blob is walked here first: fixed head, each
// length-prefixed part inside what remains, and nothing left over.
bool ReadDword(const unsigned char* blob, size_t size, size_t* at, DWORD* value)
{
    // Requires *at <= size, or the unsigned subtraction would wrap; both walking helpers keep that
    // true.
    if (size - *at < 4)
        return false;
    // Copied rather than read through a pointer, because a part of odd length leaves later fields
    // unaligned.
    memcpy(value, blob + *at, 4);
    *at += 4;
    return true;
}

bool SkipPart(const unsigned char* blob, size_t size, size_t* at, DWORD* length = nullptr)
{
    DWORD n;
    // Comparing n with what remains avoids the overflow that adding it to *at could cause. With 10
    // bytes and *at = 0, a length of 7 is refused: after the length field only 6 remain.
    if (!ReadDword(blob, size, at, &n) || n > size - *at)
        return false;
    *at += n;
    if (length)
        *length = n;
    return true;
}

void CopyCut(void* out, unsigned size, const unsigned char* from, size_t n)
{
    memset(out, 0, size);
    memcpy(out, from, n < size ? n : size);
}

}  // namespace

bool IsWellFormedProtectedBlob(const unsigned char* blob, unsigned size)
{
    // These 44 bytes are the fixed head up to and including the flags, so the two unchecked
    // 16-byte steps below cannot pass the end.
    if (!blob || size < 4 + 16 + 4 + 16 + 4)
        return false;
    size_t at = 0;
    DWORD version, descStart, descLength, dataLength;
    if (!ReadDword(blob, size, &at, &version) || version != 1)
        return false;
    at += 16;                                  // provider
    DWORD mkVersion, flags;
    if (!ReadDword(blob, size, &at, &mkVersion))
        return false;
    at += 16;                                  // master key
    if (!ReadDword(blob, size, &at, &flags))
        return false;
    // The description text begins after its own length field: at is 44 here, so the text starts at
    // 48.
    descStart = (DWORD)at + 4;
    if (!SkipPart(blob, size, &at, &descLength))  // description: UTF-16 text with its NUL
        return false;
    // The test for a length below 2 must come first, since the index descLength - 2 would wrap. An
    // empty description has length 2, just the NUL, in bytes 48 and 49.
    if (descLength < 2 || descLength % 2 || blob[descStart + descLength - 1] ||
        blob[descStart + descLength - 2])
        return false;
    DWORD alg, algLength, hashAlg, hashLength;
    // These values are read only to move past them; their contents are not judged.
    if (!ReadDword(blob, size, &at, &alg) || !ReadDword(blob, size, &at, &algLength))
        return false;
    if (!SkipPart(blob, size, &at) || !SkipPart(blob, size, &at))  // salt, HMAC key
        return false;
    if (!ReadDword(blob, size, &at, &hashAlg) || !ReadDword(blob, size, &at, &hashLength))
        return false;
    if (!SkipPart(blob, size, &at))                                 // second HMAC key
        return false;
    if (!SkipPart(blob, size, &at, &dataLength) || dataLength == 0)  // the cipher text
        return false;
    if (!SkipPart(blob, size, &at))                                 // signature
        return false;
    return at == size;
}

bool ProtectSecret(const void* data, unsigned size, std::vector<unsigned char>& blob)
{
    blob.clear();
    const Crypt& c = GetCrypt();
    if (!c.protect || !data || g_Disabled)
        return false;
    DATA_BLOB in = {size, (BYTE*)data};
    // The terminating NUL is left out. UnprotectSecret must pass exactly the same bytes, so
    // changing the text makes values already stored unreadable.
    DATA_BLOB entropy = {(DWORD)(sizeof(kEntropy) - 1), (BYTE*)kEntropy};
    DATA_BLOB out = {0, nullptr};
    // With this flag the call fails rather than showing a prompt.
    if (!c.protect(&in, L"", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    // The platform allocates the output, so it is copied and then released with LocalFree.
    blob.assign(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return !blob.empty();
}

bool UnprotectSecret(const unsigned char* blob, unsigned size, std::vector<unsigned char>& data)
{
    data.clear();
    const Crypt& c = GetCrypt();
    if (!c.unprotect || !blob || !size || g_Disabled)
        return false;
    if (!IsWellFormedProtectedBlob(blob, size))
        return false;
    DATA_BLOB in = {size, (BYTE*)blob};
    DATA_BLOB entropy = {(DWORD)(sizeof(kEntropy) - 1), (BYTE*)kEntropy};
    DATA_BLOB out = {0, nullptr};
    if (!c.unprotect(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    data.assign(out.pbData, out.pbData + out.cbData);
    // The clear bytes are wiped before the buffer goes back to the heap. The copy in data is the
    // caller's to wipe.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

void SetSecretProtectionDisabled(bool disabled)
{
    InterlockedExchange(&g_Disabled, disabled ? 1 : 0);
}

bool SecretProtectionAvailable()
{
    // Tested ahead of the cached result: a probe run while disabled would record false for the
    // rest of the process.
    if (g_Disabled)
        return false;
    static const bool works = [] {
        const unsigned char probe[5] = {1, 2, 3, 4, 5};
        std::vector<unsigned char> blob, back;
        return ProtectSecret(probe, sizeof(probe), blob) &&
               UnprotectSecret(blob.data(), (unsigned)blob.size(), back) &&
               back.size() == sizeof(probe) && memcmp(back.data(), probe, sizeof(probe)) == 0;
    }();
    return works;
}

bool ReadProfileStructAny(const char* ini, const char* section, const char* key,
                          std::vector<unsigned char>& bytes)
{
    bytes.clear();
    if (!ini || !section || !key)
        return false;
    std::vector<char> text(16384);
    DWORD n = GetPrivateProfileStringA(section, key, "", text.data(), (DWORD)text.size(), ini);
    // A result of size - 1 means the text was cut, so at most 16382 digits, or 8191 bytes with the
    // sum, are accepted. At least 2 digits guarantee that bytes.back() exists below.
    if (n < 2 || n >= text.size() - 1 || n % 2)
        return false;
    unsigned sum = 0;
    for (DWORD i = 0; i < n; i += 2) {
        int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) {
            bytes.clear();
            return false;
        }
        bytes.push_back((unsigned char)(hi * 16 + lo));
    }
    // The last byte is the sum of the others modulo 256: for 01 02 FF the sum is 258, stored as
    // 02.
    unsigned char check = bytes.back();
    bytes.pop_back();
    for (unsigned char b : bytes)
        sum += b;
    if ((unsigned char)sum != check) {
        bytes.clear();
        return false;
    }
    return true;
}

bool WriteProfileStructBytes(const char* ini, const char* section, const char* key,
                             const void* data, unsigned size)
{
    return WritePrivateProfileStructA(section, key, (LPVOID)data, size, ini) != FALSE;
}

bool WriteProtectedStruct(const char* ini, const char* section, const char* key,
                          const void* data, unsigned size)
{
    std::vector<unsigned char> blob;
    // Failing before the write leaves any value already under the key untouched.
    if (!ProtectSecret(data, size, blob))
        return false;
    return WithMark(kProtectedMark, blob.data(), (unsigned)blob.size(), ini, section, key);
}

bool WriteScrambledStruct(const char* ini, const char* section, const char* key,
                          const void* scrambled, unsigned size)
{
    return WithMark(kScrambledMark, scrambled, size, ini, section, key);
}

SecretForm ReadSecretStruct(const char* ini, const char* section, const char* key, void* out,
                            unsigned size)
{
    if (!out)
        return kSecretMissing;
    memset(out, 0, size);
    std::vector<unsigned char> bytes;
    if (!ReadProfileStructAny(ini, section, key, bytes))
        return kSecretMissing;
    if (bytes.size() > 4 && memcmp(bytes.data(), kProtectedMark, 4) == 0) {
        std::vector<unsigned char> plain;
        // A marked value that cannot be decrypted ends here and is never tried as an unmarked one,
        // whatever its length. Disabled protection or a malformed blob gives the same result.
        if (!UnprotectSecret(bytes.data() + 4, (unsigned)bytes.size() - 4, plain))
            return kSecretMissing;  // another user's or machine's value
        // The return value does not reveal a cut or padding: 20 bytes read into 32 leave 12 zeros
        // at the end.
        CopyCut(out, size, plain.data(), plain.size());
        SecureZeroMemory(plain.data(), plain.size());
        return kSecretProtected;
    }
    if (bytes.size() > 4 && memcmp(bytes.data(), kScrambledMark, 4) == 0) {
        CopyCut(out, size, bytes.data() + 4, bytes.size() - 4);
        return kSecretScrambled;
    }
    // Without a marker, only the exact length identifies the value, so callers must pass the same
    // size it was written with.
    if (bytes.size() == size) {
        memcpy(out, bytes.data(), size);
        return kSecretLegacy;
    }
    return kSecretMissing;
}
