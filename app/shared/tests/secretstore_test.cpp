#include "secretstore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support.h"

namespace {

struct SecretFile : ::testing::Test {
    tolvatest::ProgramFolder folder;
    std::string ini = folder / "login.ini";
};

TEST_F(SecretFile, ProtectionWorksHere)
{
    // Under Wine as on Windows: if this fails the settings fall back to the scrambled form.
    ASSERT_TRUE(SecretProtectionAvailable());
    const char secret[] = "пароль-123";
    std::vector<unsigned char> blob, back;
    ASSERT_TRUE(ProtectSecret(secret, sizeof(secret), blob));
    EXPECT_GT(blob.size(), sizeof(secret));
    EXPECT_EQ(std::string::npos,
              std::string(blob.begin(), blob.end()).find("пароль"));
    ASSERT_TRUE(UnprotectSecret(blob.data(), (unsigned)blob.size(), back));
    ASSERT_EQ(sizeof(secret), back.size());
    EXPECT_EQ(0, memcmp(secret, back.data(), sizeof(secret)));
    EXPECT_FALSE(UnprotectSecret(nullptr, 0, back));
}

// A protected value from a damaged INI file whose inner part lengths reach past the blob is
// refused before the platform reads it (Wine's reader ran past the end of such a blob).
TEST_F(SecretFile, BlobsWhosePartsOverrunThemAreRefused)
{
    const char secret[] = "s3cret";
    std::vector<unsigned char> blob, back;
    ASSERT_TRUE(ProtectSecret(secret, sizeof(secret), blob));
    ASSERT_TRUE(ProtectedBlobWellFormed(blob.data(), (unsigned)blob.size()));
    // The description's length field follows the version, provider, master key and flags.
    const size_t description = 4 + 16 + 4 + 16 + 4;
    size_t salt = description + 4;
    DWORD descLen;
    memcpy(&descLen, &blob[description], 4);
    salt += descLen + 8;
    struct Case {
        const char* name;
        size_t at;
        DWORD value;
    };
    const Case cases[] = {
        {"description length -1", description, 0xFFFFFFFFu},
        {"description length just past the end", description, (DWORD)(blob.size() - description - 3)},
        {"salt length -1", salt, 0xFFFFFFFFu},
        {"salt length huge", salt, 0x7FFFFFFFu},
        {"salt length 0 (the rest misread)", salt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bad = blob;
        memcpy(&bad[c.at], &c.value, 4);
        EXPECT_FALSE(UnprotectSecret(bad.data(), (unsigned)bad.size(), back));
        EXPECT_TRUE(back.empty());
    }
    for (size_t cut : {(size_t)1, (size_t)20, blob.size() - 1}) {
        SCOPED_TRACE("cut to " + std::to_string(cut));
        EXPECT_FALSE(UnprotectSecret(blob.data(), (unsigned)cut, back));
    }
    std::vector<unsigned char> longer = blob;
    longer.push_back(0);
    EXPECT_FALSE(UnprotectSecret(longer.data(), (unsigned)longer.size(), back)) << "a stray byte after the signature";
    ASSERT_TRUE(UnprotectSecret(blob.data(), (unsigned)blob.size(), back));
    EXPECT_EQ(0, memcmp(secret, back.data(), sizeof(secret)));
}

TEST_F(SecretFile, ProfileStructsOfAnyLength)
{
    const unsigned char data[] = {0x00, 0x7F, 0x80, 0xFF, 0x31};
    ASSERT_TRUE(WriteProfileStructBytes(ini.c_str(), "S", "k", data, sizeof(data)));
    std::vector<unsigned char> got;
    ASSERT_TRUE(ReadProfileStructAny(ini.c_str(), "S", "k", got));
    EXPECT_EQ(std::vector<unsigned char>(data, data + sizeof(data)), got);
    // the platform reads what we write, and we read what the platform writes
    unsigned char back[5];
    EXPECT_TRUE(GetPrivateProfileStructA("S", "k", back, sizeof(back), ini.c_str()));
    struct Row {
        const char* text;
        bool ok;
    } rows[] = {
        {"007F80FF31" "2F", true},   // sum 0x22F -> 0x2F
        {"007F80FF31" "30", false},  // wrong sum
        {"007F80FF3", false},        // odd length
        {"00ZZ", false},             // not hexadecimal
        {"", false},
        {"00", true},                // no bytes, sum 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        WritePrivateProfileStringA("S", "t", r.text, ini.c_str());
        EXPECT_EQ(r.ok, ReadProfileStructAny(ini.c_str(), "S", "t", got));
    }
    EXPECT_FALSE(ReadProfileStructAny(ini.c_str(), "S", "missing", got));
}

TEST_F(SecretFile, FormsAreToldApart)
{
    char out[20];
    EXPECT_EQ(kSecretMissing, ReadSecretStruct(ini.c_str(), "S", "p", out, sizeof(out)));

    ASSERT_TRUE(WriteProtectedStruct(ini.c_str(), "S", "p", "top secret", 11));
    EXPECT_EQ(kSecretProtected, ReadSecretStruct(ini.c_str(), "S", "p", out, sizeof(out)));
    EXPECT_STREQ("top secret", out);  // padded with zeros to the field

    char legacy[20] = "plain old";
    WritePrivateProfileStructA("S", "p", legacy, sizeof(legacy), ini.c_str());
    EXPECT_EQ(kSecretLegacy, ReadSecretStruct(ini.c_str(), "S", "p", out, sizeof(out)));
    EXPECT_STREQ("plain old", out);
    // a legacy value of another length is no value
    EXPECT_EQ(kSecretMissing, ReadSecretStruct(ini.c_str(), "S", "p", out, 10));

    const unsigned char hidden[4] = {9, 8, 7, 6};
    ASSERT_TRUE(WriteScrambledStruct(ini.c_str(), "S", "p", hidden, sizeof(hidden)));
    EXPECT_EQ(kSecretScrambled, ReadSecretStruct(ini.c_str(), "S", "p", out, sizeof(out)));
    EXPECT_EQ(0, memcmp(hidden, out, 4));
    EXPECT_EQ(0, out[4]);

    // a protected value longer than the field is cut to it
    char longer[40];
    memset(longer, 'z', sizeof(longer));
    ASSERT_TRUE(WriteProtectedStruct(ini.c_str(), "S", "p", longer, sizeof(longer)));
    EXPECT_EQ(kSecretProtected, ReadSecretStruct(ini.c_str(), "S", "p", out, sizeof(out)));
    EXPECT_EQ(0, memcmp(longer, out, sizeof(out)));
}

}  // namespace
