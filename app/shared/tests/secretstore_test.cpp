/*
 * Checks how secrets are protected, stored in an INI file and read back. The values pass through
 * the platform's protection, then through hexadecimal profile structs with a checksum, and
 * ReadSecretStruct reports which form it found: protected, scrambled, legacy or missing. Later
 * tests rewrite one key again and again, so each reading refers to the latest write. Damaged
 * protected values must come out as missing, with the output field cleared.
 */
#include "secretstore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support.h"

namespace {

// The test framework builds a new fixture for each test. The folder must stay declared before ini,
// whose initialiser uses it.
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
    // sizeof counts the terminator too, so the zero byte is protected and has to come back with
    // the text.
    ASSERT_TRUE(ProtectSecret(secret, sizeof(secret), blob));
    EXPECT_GT(blob.size(), sizeof(secret));
    EXPECT_EQ(std::string::npos,
              std::string(blob.begin(), blob.end()).find("пароль"));
    ASSERT_TRUE(UnprotectSecret(blob.data(), (unsigned)blob.size(), back));
    ASSERT_EQ(sizeof(secret), back.size());
    EXPECT_EQ(0, memcmp(secret, back.data(), sizeof(secret)));
    EXPECT_FALSE(UnprotectSecret(nullptr, 0, back));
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
        // Written as a plain string, because the struct writer would add a correct checksum and
        // could not produce the malformed rows.
        WritePrivateProfileStringA("S", "t", r.text, ini.c_str());
        EXPECT_EQ(r.ok, ReadProfileStructAny(ini.c_str(), "S", "t", got));
    }
    EXPECT_FALSE(ReadProfileStructAny(ini.c_str(), "S", "missing", got));
}

TEST_F(SecretFile, FormsAreToldApart)
{
    char out[20];
    EXPECT_EQ(kSecretMissing, ReadSecretStruct(ini.c_str(), "S", "p", out, sizeof(out)));

    // The 11 bytes are ten letters and blanks plus the terminator.
    ASSERT_TRUE(WriteProtectedStruct(ini.c_str(), "S", "p", "top secret", 11));
    EXPECT_EQ(kSecretProtected, ReadSecretStruct(ini.c_str(), "S", "p", out, sizeof(out)));
    EXPECT_STREQ("top secret", out);  // padded with zeros to the field

    char legacy[20] = "plain old";
    WritePrivateProfileStructA("S", "p", legacy, sizeof(legacy), ini.c_str());
    // The legacy form carries no sign of its own here and is accepted when its length equals the
    // field's: 20 bytes stored, 20 asked for.
    EXPECT_EQ(kSecretLegacy, ReadSecretStruct(ini.c_str(), "S", "p", out, sizeof(out)));
    EXPECT_STREQ("plain old", out);
    // a legacy value of another length is no value
    EXPECT_EQ(kSecretMissing, ReadSecretStruct(ini.c_str(), "S", "p", out, 10));

    const unsigned char hidden[4] = {9, 8, 7, 6};
    ASSERT_TRUE(WriteScrambledStruct(ini.c_str(), "S", "p", hidden, sizeof(hidden)));
    EXPECT_EQ(kSecretScrambled, ReadSecretStruct(ini.c_str(), "S", "p", out, sizeof(out)));
    // The bytes return just as they were stored, so undoing the scrambling is left to the caller.
    EXPECT_EQ(0, memcmp(hidden, out, 4));
    EXPECT_EQ(0, out[4]);

    // a protected value longer than the field is cut to it
    char longer[40];
    memset(longer, 'z', sizeof(longer));
    ASSERT_TRUE(WriteProtectedStruct(ini.c_str(), "S", "p", longer, sizeof(longer)));
    EXPECT_EQ(kSecretProtected, ReadSecretStruct(ini.c_str(), "S", "p", out, sizeof(out)));
    // All 20 bytes of the field are filled with 'z': a cut value leaves no terminator, so a caller
    // must not treat the field as a string unchecked.
    EXPECT_EQ(0, memcmp(longer, out, sizeof(out)));
}

TEST_F(SecretFile, MalformedProtectedValuesAreRefusedBeforeUnprotect)
{
    // A settings file whose protected password had bytes inserted, cut or rewritten: the value
    // is no password (the default is used), and the platform's unprotect never sees it.
    std::vector<unsigned char> blob;
    ASSERT_TRUE(ProtectSecret("secret-pass", 12, blob));
    // The intact blob has to pass first; otherwise the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(IsWellFormedProtectedBlob(blob.data(), (unsigned)blob.size()));
    // These four bytes are put before every damaged blob when it is stored in the file.
    const unsigned char mark[4] = {'T', 'P', 'D', '1'};
    struct Row {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Row> rows;
    // Sixteen zeros go into a fresh copy at the front, at two places near the head, in the middle
    // and four bytes before the end, so that fields at different depths are shifted.
    for (size_t at : {size_t(0), size_t(20), size_t(44), size_t(blob.size() / 2), blob.size() - 4}) {
        std::vector<unsigned char> b = blob;
        b.insert(b.begin() + at, 16, 0);
        rows.push_back({"zero bytes inserted", b});
    }
    rows.push_back({"last byte cut", std::vector<unsigned char>(blob.begin(), blob.end() - 1)});
    rows.push_back({"head only", std::vector<unsigned char>(blob.begin(), blob.begin() + 40)});
    std::vector<unsigned char> big = blob;
    // Low byte first this reads 0x7FFFFFFF, far more than the blob holds; adding it to an offset
    // would overflow a signed 32-bit number.
    big[44] = 0xFF, big[45] = 0xFF, big[46] = 0xFF, big[47] = 0x7F;  // the description's length
    rows.push_back({"huge length field", big});
    std::vector<unsigned char> extra = blob;
    extra.push_back(0);
    rows.push_back({"byte after the end", extra});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(IsWellFormedProtectedBlob(r.bytes.data(), (unsigned)r.bytes.size()));
        std::vector<unsigned char> back;
        EXPECT_FALSE(UnprotectSecret(r.bytes.data(), (unsigned)r.bytes.size(), back));
        std::vector<unsigned char> stored(mark, mark + 4);
        stored.insert(stored.end(), r.bytes.begin(), r.bytes.end());
        ASSERT_TRUE(WriteProfileStructBytes(ini.c_str(), "ServerNet", "pass", stored.data(),
                                            (unsigned)stored.size()));
        // Starts as "x", so the zero expected in out[0] shows that the reader cleared the field.
        char out[20] = "x";
        EXPECT_EQ(kSecretMissing, ReadSecretStruct(ini.c_str(), "ServerNet", "pass", out, sizeof(out)));
        EXPECT_EQ(0, out[0]);
    }
}

}  // namespace
