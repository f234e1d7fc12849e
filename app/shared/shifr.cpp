#include "shifr.h"

#include <stdint.h>

#include <cstring>
#include <new>

#include "ReserveMemory.h"

// Build constants of the program; they must never change, files and settings depend on them.
const unsigned char kShifrMainKeyDefault[10] = {0x5A, 0x3C, 0x91, 0x07, 0xE4,
                                                0x6B, 0x22, 0xD8, 0x4F, 0xA3};
const unsigned char kShifrMapKeyDefault[14] = {0x17, 0xC2, 0x8E, 0x45, 0x3B, 0xF0, 0x69,
                                               0xA4, 0x0D, 0x7E, 0xB1, 0x52, 0xE9, 0x36};

Shifr::Shifr() : m_KeyT(nullptr), m_Key(nullptr), m_KeyLen(0) {}

Shifr::~Shifr() {
    DEL_MAS(m_Key);
    DEL_MAS(m_KeyT);
}

void Shifr::Init(const unsigned char* key, int length) {
    if (!key || length <= 0) return;
    DEL_MAS(m_Key);
    DEL_MAS(m_KeyT);
    NEW_MAS(m_Key, unsigned char, length);
    NEW_MAS(m_KeyT, unsigned char, length);
    m_KeyLen = length;
    if (m_Key) memcpy(m_Key, key, length);
}

void Shifr::Scramble(unsigned char* data, int length, bool direction) {
    if (!data || length <= 0 || !m_Key || !m_KeyT || m_KeyLen <= 0) return;
    memcpy(m_KeyT, m_Key, m_KeyLen);
    if (direction) {
        RotateBits(data, length, 1);
        XorKey(data, length, m_KeyT, m_KeyLen);
    } else {
        XorKey(data, length, m_KeyT, m_KeyLen);
        RotateBits(data, length, -1);
    }
}

namespace {
// Eight bytes as one big-endian number: byte 0 holds the most significant bits, as the rotation
// moves bits from a byte into the one before it.
inline uint64_t LoadBig(const unsigned char* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}
inline void StoreBig(unsigned char* p, uint64_t v) {
    v = __builtin_bswap64(v);
    memcpy(p, &v, 8);
}
}  // namespace

// The buffer is one string of bits turned by one place; it is turned eight bytes at a time, since
// map sets descramble tens of megabytes at load.
void Shifr::RotateBits(unsigned char* b, int length, int direction) {
    if (!b || length <= 0) return;
    if (direction <= 0) {
        unsigned char first = b[0];
        int i = 0;
        for (; i + 8 < length; i += 8) StoreBig(b + i, (LoadBig(b + i) << 1) | (b[i + 8] >> 7));
        for (; i + 1 < length; ++i) b[i] = (unsigned char)((b[i] << 1) | (b[i + 1] >> 7));
        b[length - 1] = (unsigned char)((b[length - 1] << 1) | (first >> 7));
    } else {
        unsigned char last = b[length - 1];
        int i = length - 1;
        for (; i - 7 >= 1; i -= 8)
            StoreBig(b + i - 7, (LoadBig(b + i - 7) >> 1) | ((uint64_t)b[i - 8] << 63));
        for (; i > 0; --i) b[i] = (unsigned char)((b[i] >> 1) | (b[i - 1] << 7));
        b[0] = (unsigned char)((b[0] >> 1) | (last << 7));
    }
}

namespace {
// The key as one big-endian number (key byte 0 most significant), in two words: `lo` holds the
// last eight key bytes, `hi` the ones before them. Read backwards, as XorKey reads the key, the
// bytes of that number are simply its little-endian bytes, and one key change is a one-bit
// rotation to the right followed by V ^= V << 8.
struct WideKey {
    int n;
    uint64_t lo, hi, hiMask;
    int hiBits;

    void Load(const unsigned char* key, int len) {
        n = len;
        lo = hi = 0;
        int loBytes = n < 8 ? n : 8;
        for (int i = 0; i < loBytes; ++i) lo |= (uint64_t)key[n - 1 - i] << (8 * i);
        for (int i = 0; i < n - 8; ++i) hi |= (uint64_t)key[n - 9 - i] << (8 * i);
        hiBits = n > 8 ? 8 * (n - 8) : 0;
        hiMask = hiBits == 64 ? ~0ull : ((1ull << hiBits) - 1);
    }
    void Store(unsigned char* key) const {
        int loBytes = n < 8 ? n : 8;
        for (int i = 0; i < loBytes; ++i) key[n - 1 - i] = (unsigned char)(lo >> (8 * i));
        for (int i = 0; i < n - 8; ++i) key[n - 9 - i] = (unsigned char)(hi >> (8 * i));
    }
    void Step() {
        if (n <= 8) {
            int bits = 8 * n;
            uint64_t mask = bits == 64 ? ~0ull : ((1ull << bits) - 1);
            lo = ((lo >> 1) | ((lo & 1) << (bits - 1))) & mask;
            lo ^= (lo << 8) & mask;
            return;
        }
        uint64_t nlo = (lo >> 1) | (hi << 63);
        uint64_t nhi = (hi >> 1) | ((lo & 1) << (hiBits - 1));
        lo = nlo;
        hi = nhi & hiMask;
        uint64_t shi = ((hi << 8) | (lo >> 56)) & hiMask;
        lo ^= lo << 8;
        hi ^= shi;
    }
    void XorInto(unsigned char* d, int count) const {
        if (count >= 8) {
            uint64_t w;
            memcpy(&w, d, 8);
            w ^= lo;
            memcpy(d, &w, 8);
            for (int i = 8; i < count; ++i) d[i] ^= (unsigned char)(hi >> (8 * (i - 8)));
        } else {
            for (int i = 0; i < count; ++i) d[i] ^= (unsigned char)(lo >> (8 * i));
        }
    }
};
}  // namespace

// The key schedule depends on the key alone; keys of up to 16 bytes are stepped as two machine
// words, since map sets descramble tens of megabytes at load.
void Shifr::XorKey(unsigned char* data, int length, unsigned char* key, int keyLength) {
    if (!data || length <= 0 || !key || keyLength <= 0) return;
    if (keyLength <= 16) {
        WideKey k;
        k.Load(key, keyLength);
        int pos = 0;
        while (length - pos >= keyLength) {
            k.XorInto(data + pos, keyLength);
            k.Step();  // key byte 0 was used: the key changes
            pos += keyLength;
        }
        if (pos < length) k.XorInto(data + pos, length - pos);
        k.Store(key);
        return;
    }
    int k = keyLength - 1;
    for (int i = 0; i < length; ++i) {
        data[i] ^= key[k];
        if (k == 0) {
            RotateBits(key, keyLength, 1);
            for (int j = 0; j + 1 < keyLength; ++j) key[j] ^= key[j + 1];
            k = keyLength - 1;
        } else {
            --k;
        }
    }
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int ShifrParseKey(const char* value, unsigned char* out, int capacity) {
    if (!value || !out || capacity <= 0) return 0;
    int n = 0;
    const char* p = value;
    while (*p) {
        if (*p == ' ' || *p == '\t') { ++p; continue; }
        int hi = HexDigit(p[0]);
        int lo = hi < 0 ? -1 : HexDigit(p[1]);
        if (hi < 0 || lo < 0 || n >= capacity) return 0;
        out[n++] = (unsigned char)(hi * 16 + lo);
        p += 2;
    }
    return n;
}

int ShifrKeySetting(const char* iniPath, const char* section, const char* keyName,
                    const unsigned char* defaultKey, int defaultLength,
                    unsigned char* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    if (iniPath && *iniPath && section && keyName) {
        char text[512] = "";
        GetPrivateProfileStringA(section, keyName, "", text, sizeof(text), iniPath);
        int n = ShifrParseKey(text, out, capacity);
        if (n > 0) return n;
    }
    if (!defaultKey || defaultLength <= 0) return 0;
    int n = defaultLength < capacity ? defaultLength : capacity;
    memcpy(out, defaultKey, n);
    return n;
}
