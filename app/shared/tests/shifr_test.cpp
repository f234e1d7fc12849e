/*
 * Pins the rotation, key schedule, scrambling and key parsing of Shifr to exact bytes. Rotation
 * and key schedule are each checked twice: against small fixed vectors, and against plain
 * byte-at-a-time versions over many lengths. Scrambling builds on both and is checked by a vector
 * and by round trips. The last tests cover missing keys or data, and the fallback to built-in keys
 * when an INI setting is absent or unreadable.
 */
#include "shifr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// The key schedule exactly as the scrambler has always stepped it, one byte at a time.
void ReferenceXorKey(unsigned char* data, int length, unsigned char* key, int n) {
    // The key is read from its last byte down to its first. n must be at least 1, or key[k] would
    // lie before the array.
    int k = n - 1;
    for (int i = 0; i < length; ++i) {
        data[i] ^= key[k];
        if (k == 0) {
            Shifr::RotateBits(key, n, 1);
            // Runs upwards, so key[j + 1] is already rotated but not yet XORed when it is used.
            // The last byte has no right neighbour and is only rotated.
            for (int j = 0; j + 1 < n; ++j) key[j] ^= key[j + 1];
            k = n - 1;
        } else {
            --k;
        }
    }
}

TEST(Shifr, RotateBitsMovesOneBitAcrossTheWholeBuffer) {
    struct Case {
        Bytes in;
        int direction;
        Bytes out;
    } cases[] = {
        {{0x80, 0x01}, -1, {0x00, 0x03}},
        {{0x80, 0x01}, 0, {0x00, 0x03}},
        {{0x01, 0x80}, 1, {0x00, 0xC0}},
        {{0x00, 0x01}, 1, {0x80, 0x00}},
        {{0x01, 0x00}, 1, {0x00, 0x80}},
        {{0x80}, -1, {0x01}},
        {{0x01}, 1, {0x80}},
        {{0x12, 0x34, 0x56}, -1, {0x24, 0x68, 0xAC}},
        {{0x12, 0x34, 0x56}, 1, {0x09, 0x1A, 0x2B}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.direction);
        Bytes b = c.in;
        Shifr::RotateBits(b.data(), (int)b.size(), c.direction);
        EXPECT_EQ(c.out, b);
        // The opposite turn must restore the input. Direction 0 counts as left, so it is undone
        // with 1.
        Shifr::RotateBits(b.data(), (int)b.size(), c.direction > 0 ? -1 : 1);
        EXPECT_EQ(c.in, b);
    }
}

// The word-wise rotation against the plain byte-wise one, at every length around the word size.
TEST(Shifr, RotateBitsMatchesTheByteWiseRotationAtEveryLength) {
    uint32_t seed = 99;
    for (int len = 1; len <= 70; ++len) {
        for (int direction : {-1, 1}) {
            SCOPED_TRACE(testing::Message() << len << " " << direction);
            Bytes b(len);
            // The fixed seed makes a failure repeatable. The low 16 bits are dropped because in
            // such a generator they repeat after short cycles.
            for (auto& v : b) v = (unsigned char)((seed = seed * 1103515245u + 12345u) >> 16);
            Bytes want = b;
            if (direction < 0) {
                // Kept because the loop overwrites byte 0 before its top bit is needed at the end.
                // With len 1 the loop is skipped and the byte turns within itself.
                unsigned char first = want[0];
                for (int i = 0; i + 1 < len; ++i) want[i] = (unsigned char)((want[i] << 1) | (want[i + 1] >> 7));
                want[len - 1] = (unsigned char)((want[len - 1] << 1) | (first >> 7));
            } else {
                unsigned char last = want[len - 1];
                for (int i = len - 1; i > 0; --i) want[i] = (unsigned char)((want[i] >> 1) | (want[i - 1] << 7));
                want[0] = (unsigned char)((want[0] >> 1) | (last << 7));
            }
            Shifr::RotateBits(b.data(), len, direction);
            EXPECT_EQ(want, b);
        }
    }
}

TEST(Shifr, XorKeyKnownVectors) {
    // One-byte key: rotated within itself after every data byte, no neighbour XOR.
    Bytes d1 = {0, 0, 0};
    unsigned char k1[1] = {0x0F};
    Shifr::XorKey(d1.data(), 3, k1, 1);
    EXPECT_EQ(Bytes({0x0F, 0x87, 0xC3}), d1);
    EXPECT_EQ(0xE1, k1[0]);

    // Two-byte key read backwards; changed after every two bytes.
    Bytes d2 = {0, 0, 0, 0};
    unsigned char k2[2] = {0x01, 0x02};
    Shifr::XorKey(d2.data(), 4, k2, 2);
    // Bytes 02 and 01 come from the untouched key. Turning 01 02 right gives 00 81, and the
    // neighbour XOR makes it 81 81, the next two bytes. The second change gives C0 C0, then 00 C0.
    EXPECT_EQ(Bytes({0x02, 0x01, 0x81, 0x81}), d2);
    EXPECT_EQ(0x00, k2[0]);
    EXPECT_EQ(0xC0, k2[1]);

    // Data shorter than the key: no key change.
    Bytes d3 = {0, 0};
    unsigned char k3[3] = {0xAA, 0xBB, 0xCC};
    Shifr::XorKey(d3.data(), 2, k3, 3);
    EXPECT_EQ(Bytes({0xCC, 0xBB}), d3);
    EXPECT_EQ(0xAA, k3[0]);
    EXPECT_EQ(0xBB, k3[1]);
    EXPECT_EQ(0xCC, k3[2]);
}

TEST(Shifr, XorKeyMatchesTheByteWiseSchedule) {
    for (int n : {1, 2, 5, 7, 8, 9, 10, 14, 16, 17, 70}) {
        // For the 14-byte key, the lengths 13, 14 and 15 end just before, on and just after a key
        // change.
        for (int len : {1, 13, 14, 15, 28, 100, 1001}) {
            SCOPED_TRACE(std::to_string(n) + "/" + std::to_string(len));
            Bytes key(n), data(len);
            for (int i = 0; i < n; ++i) key[i] = (unsigned char)(i * 37 + 11);
            for (int i = 0; i < len; ++i) data[i] = (unsigned char)(i * 13 + 5);
            Bytes k1 = key, k2 = key, d1 = data, d2 = data;
            Shifr::XorKey(d1.data(), len, k1.data(), n);
            ReferenceXorKey(d2.data(), len, k2.data(), n);
            EXPECT_EQ(d2, d1);
            // The key must end in the same state too, since XorKey changes it in place.
            EXPECT_EQ(k2, k1);
        }
    }
}

TEST(Shifr, ScrambleKnownVectorAndRoundTrips) {
    Shifr s;
    const unsigned char key[2] = {0x01, 0x02};
    s.Init(key, 2);
    Bytes d = {0x80, 0x00};
    s.Scramble(d.data(), 2, true);
    // 80 00 turned right is 40 00; XORed with the key read backwards, 02 01, it gives 42 01.
    EXPECT_EQ(Bytes({0x42, 0x01}), d);
    s.Scramble(d.data(), 2, false);
    EXPECT_EQ(Bytes({0x80, 0x00}), d);

    // A length of one byte: rotated within itself, XORed with the last key byte.
    Bytes one = {0x01};
    s.Scramble(one.data(), 1, true);
    // The key byte is still 02 after two earlier calls, so Scramble must not carry a stepped key
    // from one call to the next.
    EXPECT_EQ(0x80 ^ 0x02, one[0]);

    Shifr m;
    m.Init(kShifrMapKeyDefault, 14);
    for (int len = 1; len <= 300; ++len) {
        Bytes data(len);
        for (int i = 0; i < len; ++i) data[i] = (unsigned char)(i * 7 + len);
        Bytes work = data;
        m.Scramble(work.data(), len, true);
        if (len > 2) EXPECT_NE(data, work) << len;
        m.Scramble(work.data(), len, false);
        ASSERT_EQ(data, work) << len;
    }
}

TEST(Shifr, NothingHappensWithoutKeyOrData) {
    Shifr s;
    Bytes d = {1, 2, 3};
    s.Scramble(d.data(), 3, true);  // no key yet
    EXPECT_EQ(Bytes({1, 2, 3}), d);
    s.Init(nullptr, 5);
    s.Init(kShifrMainKeyDefault, 0);
    EXPECT_EQ(0, s.KeyLength());
    s.Init(kShifrMainKeyDefault, 10);
    s.Scramble(d.data(), 0, true);
    s.Scramble(nullptr, 3, true);
    EXPECT_EQ(Bytes({1, 2, 3}), d);
    EXPECT_EQ(10, s.KeyLength());
}

TEST(Shifr, KeysComeFromSettingsWithTheBuiltInDefaults) {
    unsigned char out[32];
    EXPECT_EQ(3, ShifrParseKey("0a 1B ff", out, sizeof(out)));
    EXPECT_EQ(0x0A, out[0]);
    EXPECT_EQ(0x1B, out[1]);
    EXPECT_EQ(0xFF, out[2]);
    for (const char* bad : {"", "0", "zz", "0a1", "0a 1g"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(0, ShifrParseKey(bad, out, sizeof(out)));
    }
    EXPECT_EQ(0, ShifrParseKey("010203", out, 2));  // longer than allowed

    tolvatest::ProgramFolder folder;
    std::string ini = folder / "keys.ini";
    unsigned char key[32];
    int n = ShifrKeySetting(ini.c_str(), "Maps", "MapKey", kShifrMapKeyDefault, 14, key, 32);
    // Nothing has been written to the file yet, so the default comes back. The assertion stops the
    // test before a shorter key would be compared over 14 bytes.
    ASSERT_EQ(14, n);
    EXPECT_EQ(0, memcmp(key, kShifrMapKeyDefault, 14));
    WritePrivateProfileStringA("Maps", "MapKey", "not hex", ini.c_str());
    n = ShifrKeySetting(ini.c_str(), "Maps", "MapKey", kShifrMapKeyDefault, 14, key, 32);
    EXPECT_EQ(14, n);
    EXPECT_EQ(0, memcmp(key, kShifrMapKeyDefault, 14));
    WritePrivateProfileStringA("Maps", "MapKey", "01 02 03 04", ini.c_str());
    n = ShifrKeySetting(ini.c_str(), "Maps", "MapKey", kShifrMapKeyDefault, 14, key, 32);
    ASSERT_EQ(4, n);
    EXPECT_EQ(0x04, key[3]);
}

}  // namespace
