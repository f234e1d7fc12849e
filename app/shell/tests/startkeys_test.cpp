// The start-up password's one-way form and the registry access it is stored with.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "passwordcleanup.h"
#include "startkeys.h"

namespace {

// Lower-case digits, to match the expected digests, which are compared as text.
std::string Hex(const unsigned char* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

}  // namespace

// The same password and salt with 1, 2 and 4096 rounds show that the rounds are chained properly,
// not just that the first one is right.
TEST(StartPassword, Pbkdf2MatchesKnownDigests)
{
    struct Case {
        const char* password;
        const char* salt;
        DWORD iterations;
        const char* hex;
    } cases[] = {
        {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iterations);
        unsigned char out[32];
        // Lengths are passed without the terminator; counting it in would change the digest.
        ASSERT_TRUE(Pbkdf2Sha256(c.password, (DWORD)strlen(c.password), c.salt, (DWORD)strlen(c.salt), c.iterations,
                                 out, sizeof out));
        EXPECT_EQ(c.hex, Hex(out, sizeof out));
    }
    // The empty password goes through the written-out form and still derives.
    unsigned char a[32], b[32];
    // No known digest is used here. Two runs into separate, uninitialized buffers have to agree,
    // so output that is left unwritten or depends on earlier state would show.
    EXPECT_TRUE(Pbkdf2Sha256("", 0, "salt", 4, 2, a, sizeof a));
    EXPECT_TRUE(Pbkdf2Sha256("", 0, "salt", 4, 2, b, sizeof b));
    EXPECT_EQ(Hex(a, 32), Hex(b, 32));
}

// A stored value is either the hashed form, which starts with the four magic bytes, or plain text.
// A match on plain text has a result of its own, so a caller can tell the two forms apart.
TEST(StartPassword, StoredFormsAndChecks)
{
    unsigned char v1[STARTPASS_HASHSIZE], v2[STARTPASS_HASHSIZE];
    ASSERT_TRUE(MakeStartPasswordValue("Пароль-1", v1));
    ASSERT_TRUE(MakeStartPasswordValue("Пароль-1", v2));
    EXPECT_EQ(0, memcmp(v1, STARTPASS_MAGIC, 4));
    // A fresh salt each time: the same password never stores the same bytes.
    EXPECT_NE(Hex(v1, sizeof v1), Hex(v2, sizeof v2));

    // Seven bytes with the terminator. The table tries both 7 and 6, as a stored text may come
    // with or without it.
    const unsigned char plain[] = "Secret";
    struct Case {
        const unsigned char* value;
        DWORD length;
        const char* entered;
        StartPassCheck want;
    } cases[] = {
        {v1, sizeof v1, "Пароль-1", kPassMatch},
        {v2, sizeof v2, "Пароль-1", kPassMatch},
        {v1, sizeof v1, "пароль-1", kPassMismatch},
        {v1, sizeof v1, "", kPassMismatch},
        {plain, sizeof plain, "Secret", kPassPlainMatch},
        {plain, sizeof plain - 1, "Secret", kPassPlainMatch},  // without its terminator
        {plain, sizeof plain, "secret", kPassMismatch},
        {plain, sizeof plain, "Secret ", kPassMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered);
        EXPECT_EQ(c.want, CheckStartPassword(c.value, c.length, c.entered));
    }
    // A damaged hash (one digest bit) no longer matches.
    v1[STARTPASS_HASHSIZE - 1] ^= 1;
    // The changed bit is in v1 itself, to which the table above points, so this has to come after
    // the loop.
    EXPECT_EQ(kPassMismatch, CheckStartPassword(v1, sizeof v1, "Пароль-1"));
}

// The steps build on each other: nothing stored, then a hash, then an oversized value written over
// it.
TEST(StartPassword, RegistryReadTellsMissingFromPresent)
{
    PasswordCleanup clean;
    unsigned char buf[256];
    DWORD size = sizeof buf;
    EXPECT_EQ(Reestr::kNotFound, Reestr::ReadValue(HKEY_LOCAL_MACHINE, STARTPASS_KEY, STARTPASS_VALUE, buf, &size));
    // The size goes in as the buffer's capacity and comes back as the value's length, so it is set
    // again before each read.
    size = sizeof buf;
    EXPECT_EQ(Reestr::kNotFound, Reestr::ReadValue(nullptr, "SOFTWARE\\Tolvaran\\NoSuchKey", "x", buf, &size));
    // An ASSERT, because the reads below depend on the value being there. Writing under this root
    // normally needs administrator rights.
    ASSERT_TRUE(StoreStartPassword("abc"));
    size = sizeof buf;
    ASSERT_EQ(Reestr::kRead, Reestr::ReadValue(HKEY_LOCAL_MACHINE, STARTPASS_KEY, STARTPASS_VALUE, buf, &size));
    EXPECT_EQ((DWORD)STARTPASS_HASHSIZE, size);
    EXPECT_EQ(kPassMatch, CheckStartPassword(buf, size, "abc"));
    // A value larger than the buffer is an error, not "no password".
    unsigned char big[300] = {1};
    // 300 bytes against a buffer of 256, so the read can't succeed although the value exists.
    ASSERT_TRUE(Reestr::Write(HKEY_LOCAL_MACHINE, STARTPASS_KEY, STARTPASS_VALUE, big, sizeof big));
    size = sizeof buf;
    EXPECT_EQ(Reestr::kFailed, Reestr::ReadValue(HKEY_LOCAL_MACHINE, STARTPASS_KEY, STARTPASS_VALUE, buf, &size));
}
