/*
 * Exercises loading and saving of the program settings through a real INI file, and the time zone
 * and detail arithmetic that goes with them. The usual path is to point a MainSettings at the
 * file, load it, change fields, save, and load a second object, so that the compared values have
 * passed through the file. Raw profile calls work on the same file from the other side, planting
 * or checking stored text and bytes without MainSettings. The password tests follow a value
 * between its scrambled and its protected form, and the arithmetic tests at the end need no file.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstring>
#include <string>

#include "secretstore.h"
#include "shifr.h"
#include "support.h"

namespace {

// The default text "<missing>" tells an absent key from one stored with an empty value, for which
// the profile call returns "". The buffer has to hold the longest value read here, the 1602
// characters of the address list.
std::string Raw(const std::string& ini, const char* sec, const char* key)
{
    char buf[4096];
    GetPrivateProfileStringA(sec, key, "<missing>", buf, sizeof(buf), ini.c_str());
    return buf;
}

// Gives two upper-case digits per byte, high half first, which is how the profile struct calls
// write bytes, so the result can be searched for in the file text.
std::string Hex(const void* data, size_t n)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // Read as unsigned, because a byte above 0x7F taken as a signed char would give a negative
        // index after the shift.
        unsigned char b = ((const unsigned char*)data)[i];
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// The test framework builds a new fixture for each test, so no test sees another's file. The
// folder has to be declared before the path, since members are initialized in declaration order
// and the path is made from the folder.
struct SettingsFile : ::testing::Test {
    tolvatest::ProgramFolder folder;
    std::string ini = folder / "Tolvaran.ini";

    void Load(MainSettings& s)
    {
        // A failed ASSERT leaves only this helper, not the calling test. The load is then skipped
        // and the caller goes on with an unloaded object.
        ASSERT_TRUE(s.SetPath(ini.c_str()));
        s.LoadSettings();
    }
    void Put(const char* sec, const char* key, const char* value)
    {
        // A null value deletes the key, which TimeZoneKeys uses to take the zone away again.
        WritePrivateProfileStringA(sec, key, value, ini.c_str());
    }
};

TEST_F(SettingsFile, MissingFileGivesDefaultsAndSaveWritesEveryKey)
{
    MainSettings s;
    Load(s);
    EXPECT_EQ(1, s.m_Set.DefGTM);
    // Depends on the machine running the test, so it is asked for and not written as a number.
    EXPECT_EQ(ComputerZoneOffset(), s.m_Set.GMT);
    EXPECT_EQ(53, s.m_Set.namegmt);
    EXPECT_EQ(0, s.m_Set.Detal);
    EXPECT_STREQ("127.0.0.1", s.m_Set.server.adr);
    EXPECT_EQ(17240, s.m_Set.server.port);
    EXPECT_STREQ("demoacc", s.m_Set.server.user);
    EXPECT_STREQ("", s.m_Set.server.pass);  // no built-in password
    EXPECT_EQ(kPasswordDefault, s.GetPasswordSource());
    EXPECT_EQ(1, s.m_Set.server.msgnoconnect);
    EXPECT_EQ(1, s.m_Opt.statCountWin);
    EXPECT_EQ(4, s.m_Opt.statFirstView);
    EXPECT_FLOAT_EQ(2.0f, s.m_Opt.kfontpr);
    EXPECT_EQ(1, s.m_Opt.grafCountWin);
    EXPECT_EQ(4, s.m_Opt.grafFirstView);
    EXPECT_EQ(1, s.m_Opt.vst);
    EXPECT_EQ(1, s.m_Opt.vek);
    EXPECT_EQ(0, s.m_Opt.npo);
    EXPECT_EQ(180, s.m_Opt.TimSt);
    EXPECT_EQ(1, s.m_Opt.CorV);
    EXPECT_EQ(1, s.m_Opt.approx);
    EXPECT_EQ(1, s.m_DlgOpenMap.TypeMarshLoad);
    EXPECT_EQ(1, s.m_DlgOpenMar.TypeMarshLoad);
    EXPECT_STREQ("", s.m_DlgOpenMap.InitDir);
    EXPECT_STREQ("", s.m_DirSaveMarshrut);
    TIME_ZONE_INFORMATION tz;
    GetTimeZoneInformation(&tz);
    // Compares the whole structure, so the zone names and the changeover dates count as well as
    // the bias.
    EXPECT_EQ(0, memcmp(&tz, &s.m_Set.timezone, sizeof(tz)));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(0, s.m_Set.server.adrs[i][0]);
        EXPECT_EQ(0, s.m_Set.server.ports[i]);
    }

    ASSERT_TRUE(s.SaveSettings());
    // The list values follow from the profile struct format: two hex digits per byte, then one
    // checksum byte. For 800 zero bytes that is 1600 zeros and a sum of "00". The zone's text
    // depends on the machine, so its row only asks for the key to be there.
    struct Row {
        const char* sec;
        const char* key;
        std::string value;  // empty: only present
    } rows[] = {
        {"Main", "GMT", std::to_string(ComputerZoneOffset())},
        {"Main", "DefGTM", "1"},
        {"Main", "namegmt", "53"},
        {"Main", "Detal", "0"},
        {"ServerNet", "adr", "127.0.0.1"},
        {"ServerNet", "port", "17240"},
        {"ServerNet", "Пользователь", "demoacc"},
        {"ServerNet", "pass", ""},
        {"ServerNet", "adrs", std::string(800 * 2, '0') + "00"},
        {"ServerNet", "ports", std::string(20 * 2, '0') + "00"},
        {"ServerNet", "users", std::string(200 * 2, '0') + "00"},
        {"ServerNet", "passs", ""},
        {"ServerNet", "timezone", ""},
        {"ServerNet", "msgnoconnect", "1"},
        {"WinStat", "CountWin", "1"},
        {"WinStat", "FirstView", "4"},
        {"WinStat", "kfontpr", "2.000000"},
        {"WinGraf", "CountWin", "1"},
        {"WinGraf", "FirstView", "4"},
        {"WinGraf", "vst", "1"},
        {"WinGraf", "vek", "1"},
        {"WinGraf", "npo", "0"},
        {"ParamMar", "TimSt", "180"},
        {"ParamMar", "CorV", "1"},
        {"ParamMar", "approx", "1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.sec) + " " + r.key);
        std::string got = Raw(ini, r.sec, r.key);
        // Checked for every row, since a row with an empty expected value has no other check.
        EXPECT_NE("<missing>", got);
        if (!r.value.empty())
            EXPECT_EQ(r.value, got);
    }
    // the file dialogs write their own keys
    EXPECT_EQ("<missing>", Raw(ini, "DlgOpenMap", "InitDir"));
    EXPECT_EQ("<missing>", Raw(ini, "Main", "DirSaveMarshrut"));

    // everything comes back
    MainSettings back;
    Load(back);
    // A byte comparison also covers padding and whatever stands behind the string terminators.
    // Loading must therefore leave those bytes equal in both objects, not just the visible values.
    EXPECT_EQ(0, memcmp(&s.m_Set, &back.m_Set, sizeof(s.m_Set)));
    EXPECT_EQ(0, memcmp(&s.m_Opt, &back.m_Opt, sizeof(s.m_Opt)));
}

// The values set here differ from the defaults, so a key that is not saved or not read shows up as
// its default in the second object.
TEST_F(SettingsFile, ChangedValuesRoundTrip)
{
    MainSettings s;
    Load(s);
    // Zero is needed for the zone set below to count: with DefGTM = 1 loading takes the computer's
    // own zone.
    s.m_Set.DefGTM = 0;
    s.m_Set.namegmt = 17;
    // Negative on purpose: it has to come back as -3 and not as 253, the same byte read without a
    // sign.
    s.m_Set.Detal = -3;
    strcpy(s.m_Set.server.adr, "data.example.local");
    s.m_Set.server.port = 17300;
    strcpy(s.m_Set.server.user, "диспетчер");
    // Even in UTF-8 this takes 7 + 12 = 19 bytes, which with the terminator just fills a 20-byte
    // password. A longer sample would overrun the field.
    strcpy(s.m_Set.server.pass, "s3cret-пароль");
    strcpy(s.m_Set.server.adrs[0], "data.example.local");
    strcpy(s.m_Set.server.adrs[1], "10.0.0.2");
    s.m_Set.server.ports[0] = 17300;
    s.m_Set.server.ports[1] = 17240;
    strcpy(s.m_Set.server.users[0], "диспетчер");
    strcpy(s.m_Set.server.passs[0], "s3cret-пароль");
    strcpy(s.m_Set.server.passs[1], "old-one");
    s.m_Set.server.msgnoconnect = 0x100;  // only the low byte is kept
    TIME_ZONE_INFORMATION india = {};
    // Bias is the minutes to add to local time to get UTC, so zones east of Greenwich are
    // negative: -330 stands for +5:30, or 330 * 60 = 19800 seconds.
    india.Bias = -330;
    s.m_Set.timezone = india;
    s.m_Opt.statCountWin = 3;
    s.m_Opt.statFirstView = 1;
    s.m_Opt.kfontpr = 1.5f;
    s.m_Opt.grafCountWin = 2;
    s.m_Opt.grafFirstView = 3;
    s.m_Opt.vst = 0;
    s.m_Opt.vek = 0;
    s.m_Opt.npo = 1;
    s.m_Opt.TimSt = 600;
    s.m_Opt.CorV = 0;
    s.m_Opt.approx = 0;
    strcpy(s.m_DlgOpenMap.InitDir, "C:\\maps");
    s.m_DlgOpenMap.TypeMarshLoad = 3;
    strcpy(s.m_DirSaveMarshrut, "C:\\routes");
    strcpy(s.m_DirSaveOneMarshrut, "C:\\one");
    ASSERT_TRUE(s.SaveSettings());
    // SaveSettings leaves the dialog and folder keys alone, so these two calls are needed for them
    // to reach the file.
    ASSERT_TRUE(s.SaveFileDialog(IDS_SEC_DLGOPENMAP));
    ASSERT_TRUE(s.SaveRouteFolders());
    // An id that belongs to no file dialog has to be reported as a failure.
    EXPECT_FALSE(s.SaveFileDialog(5));
    // The number is stored as text with six decimals and a point.
    EXPECT_EQ("1.500000", Raw(ini, "WinStat", "kfontpr"));
    EXPECT_EQ("0", Raw(ini, "ServerNet", "msgnoconnect"));

    // A second object, so that a value still in the first one's memory can't pass for one read
    // from the file.
    MainSettings b;
    Load(b);
    EXPECT_EQ(0, b.m_Set.DefGTM);
    EXPECT_EQ(19800, b.m_Set.GMT);  // from the stored zone: half an hour kept
    EXPECT_EQ(17, b.m_Set.namegmt);
    EXPECT_EQ(-3, b.m_Set.Detal);
    EXPECT_STREQ("data.example.local", b.m_Set.server.adr);
    EXPECT_EQ(17300, b.m_Set.server.port);
    EXPECT_STREQ("диспетчер", b.m_Set.server.user);
    EXPECT_STREQ("s3cret-пароль", b.m_Set.server.pass);
    EXPECT_EQ(kPasswordProtected, b.GetPasswordSource());
    EXPECT_STREQ("10.0.0.2", b.m_Set.server.adrs[1]);
    EXPECT_EQ(17240, b.m_Set.server.ports[1]);
    EXPECT_STREQ("диспетчер", b.m_Set.server.users[0]);
    EXPECT_STREQ("old-one", b.m_Set.server.passs[1]);
    EXPECT_EQ(0, b.m_Set.server.msgnoconnect);
    EXPECT_EQ(-330, b.m_Set.timezone.Bias);
    EXPECT_EQ(3, b.m_Opt.statCountWin);
    EXPECT_EQ(1, b.m_Opt.statFirstView);
    EXPECT_FLOAT_EQ(1.5f, b.m_Opt.kfontpr);
    EXPECT_EQ(2, b.m_Opt.grafCountWin);
    EXPECT_EQ(3, b.m_Opt.grafFirstView);
    EXPECT_EQ(0, b.m_Opt.vst);
    EXPECT_EQ(0, b.m_Opt.vek);
    EXPECT_EQ(1, b.m_Opt.npo);
    EXPECT_EQ(600, b.m_Opt.TimSt);
    EXPECT_EQ(0, b.m_Opt.CorV);
    EXPECT_EQ(0, b.m_Opt.approx);
    EXPECT_STREQ("C:\\maps", b.m_DlgOpenMap.InitDir);
    EXPECT_EQ(3, b.m_DlgOpenMap.TypeMarshLoad);
    // Only the map dialog was changed and saved, so its 3 must not turn up in the other dialog,
    // which keeps the default.
    EXPECT_EQ(1, b.m_DlgOpenMar.TypeMarshLoad);
    EXPECT_STREQ("C:\\routes", b.m_DirSaveMarshrut);
    EXPECT_STREQ("C:\\one", b.m_DirSaveOneMarshrut);
}

TEST_F(SettingsFile, PasswordsAreStoredProtected)
{
    // Stops the test at once, since without data protection saving falls back to scrambling and
    // the checks below would fail for a reason outside this code.
    ASSERT_TRUE(SecretProtectionAvailable()) << "the platform's data protection does not work here";
    MainSettings s;
    Load(s);
    strcpy(s.m_Set.server.pass, "Pa55word");
    // Not the first slot, so protection has to cover the list beyond its start.
    strcpy(s.m_Set.server.passs[3], "Hist0ry");
    ASSERT_TRUE(s.SaveSettings());
    std::string file = folder.Read("Tolvaran.ini");
    // neither the text nor the bytes of a profile struct of it
    for (const char* secret : {"Pa55word", "Hist0ry"}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(std::string::npos, file.find(secret));
        // Profile structs hold bytes as hex digits, so a search for the text alone would miss an
        // unprotected password: "Pa55word" would stand there as 50613535776F7264.
        EXPECT_EQ(std::string::npos, file.find(Hex(secret, strlen(secret))));
    }
    // an older reader finds no value of the old length
    unsigned char old[20];
    // The profile call fails unless the stored length equals the size asked for, so a protected
    // value of another length can't be taken for a 20-byte password.
    EXPECT_FALSE(GetPrivateProfileStructA("ServerNet", "pass", old, sizeof(old), ini.c_str()));
    char back[20];
    EXPECT_EQ(kSecretProtected, ReadSecretStruct(ini.c_str(), "ServerNet", "pass", back, 20));
    EXPECT_STREQ("Pa55word", back);
}

TEST_F(SettingsFile, OldScrambledPasswordIsReadAndRewrittenProtected)
{
    // What older versions wrote: the password scrambled with the main key, the history plain.
    char pass[20] = "legacy-пароль";
    Shifr shifr;
    // The key has to be set before scrambling, and reading must use the same one.
    shifr.Init(kShifrMainKeyDefault, sizeof(kShifrMainKeyDefault));
    // The last argument is true to scramble and false to undo it. All 20 bytes go through,
    // including the zeros behind the text.
    shifr.Scramble((unsigned char*)pass, sizeof(pass), true);
    ASSERT_TRUE(WritePrivateProfileStructA("ServerNet", "pass", pass, sizeof(pass), ini.c_str()));
    char passs[10][20] = {};
    strcpy(passs[0], "legacy-пароль");
    strcpy(passs[1], "previous");
    ASSERT_TRUE(WritePrivateProfileStructA("ServerNet", "passs", passs, sizeof(passs), ini.c_str()));

    MainSettings s;
    Load(s);
    EXPECT_STREQ("legacy-пароль", s.m_Set.server.pass);
    EXPECT_STREQ("previous", s.m_Set.server.passs[1]);
    // Tells which form the value was found in. After the save below it changes to protected
    // without another load.
    EXPECT_EQ(kPasswordScrambled, s.GetPasswordSource());

    ASSERT_TRUE(s.SaveSettings());
    EXPECT_EQ(kPasswordProtected, s.GetPasswordSource());
    // Large enough for both reads: 20 bytes for the password and 10 * 20 for the history.
    unsigned char old[200];
    EXPECT_FALSE(GetPrivateProfileStructA("ServerNet", "pass", old, 20, ini.c_str()));
    EXPECT_FALSE(GetPrivateProfileStructA("ServerNet", "passs", old, 200, ini.c_str()));
    std::string file = folder.Read("Tolvaran.ini");
    // The history was planted as plain bytes, so these digits were in the file before the save;
    // finding none now shows that the old value was replaced.
    EXPECT_EQ(std::string::npos, file.find(Hex("previous", 8)));

    MainSettings b;
    Load(b);
    EXPECT_STREQ("legacy-пароль", b.m_Set.server.pass);
    EXPECT_STREQ("previous", b.m_Set.server.passs[1]);
    EXPECT_EQ(kPasswordProtected, b.GetPasswordSource());
}

TEST_F(SettingsFile, WithoutDataProtectionPasswordsAreScrambledAsBefore)
{
    SetSecretProtectionDisabled(true);
    MainSettings s;
    Load(s);
    EXPECT_FALSE(s.IsPasswordProtected());
    strcpy(s.m_Set.server.pass, "fallback-pw");
    strcpy(s.m_Set.server.passs[0], "fallback-hist");
    // The result is kept and checked only after the switch is back. An ASSERT here would leave the
    // test on failure with protection still off for the tests that follow.
    bool saved = s.SaveSettings();
    SetSecretProtectionDisabled(false);
    ASSERT_TRUE(saved);
    std::string file = folder.Read("Tolvaran.ini");
    // Both secrets begin with these eight characters, so one search covers the password and the
    // history.
    EXPECT_EQ(std::string::npos, file.find(Hex("fallback", 8)));
    // the password as older versions wrote it: 20 bytes, scrambled with the main key
    char pass[20];
    ASSERT_TRUE(GetPrivateProfileStructA("ServerNet", "pass", pass, sizeof(pass), ini.c_str()));
    Shifr shifr;
    shifr.Init(kShifrMainKeyDefault, sizeof(kShifrMainKeyDefault));
    shifr.Scramble((unsigned char*)pass, sizeof(pass), false);
    EXPECT_STREQ("fallback-pw", pass);
    MainSettings b;
    Load(b);
    EXPECT_STREQ("fallback-pw", b.m_Set.server.pass);
    EXPECT_STREQ("fallback-hist", b.m_Set.server.passs[0]);
    EXPECT_EQ(kPasswordScrambled, b.GetPasswordSource());
    // with protection back the next save protects both
    ASSERT_TRUE(b.SaveSettings());
    // Both reads use the same buffer. The password has to come last, because its text is what the
    // next check looks at.
    EXPECT_EQ(kSecretProtected, ReadSecretStruct(ini.c_str(), "ServerNet", "passs", pass, 20));
    EXPECT_EQ(kSecretProtected, ReadSecretStruct(ini.c_str(), "ServerNet", "pass", pass, 20));
    EXPECT_STREQ("fallback-pw", pass);
}

TEST_F(SettingsFile, AProtectedValueOfAnotherAccountCountsAsMissing)
{
    // a damaged blob behind the marker: not readable, so the default applies
    unsigned char junk[40] = {'T', 'P', 'D', '1', 1, 2, 3};
    // The profile call adds a correct checksum, so the struct itself reads back without error and
    // the refusal has to come from the step that removes the protection.
    ASSERT_TRUE(WritePrivateProfileStructA("ServerNet", "pass", junk, sizeof(junk), ini.c_str()));
    MainSettings s;
    // Set before loading, because loading is what puts it in place of a password it can't read.
    strcpy(s.m_DefaultPass, "site-default");
    Load(s);
    EXPECT_STREQ("site-default", s.m_Set.server.pass);
    EXPECT_EQ(kPasswordDefault, s.GetPasswordSource());
}

// The blocks share one file and build on each other: DefGTM stays 0 from the second block on, and
// the third deletes the zone that the second one reads. Their order matters.
TEST_F(SettingsFile, TimeZoneKeys)
{
    TIME_ZONE_INFORMATION stored = {};
    stored.Bias = -345;  // +5:45
    ASSERT_TRUE(WritePrivateProfileStructA("ServerNet", "timezone", &stored, sizeof(stored),
                                           ini.c_str()));
    // Not a multiple of 60, so no bias in whole minutes can produce it. Seeing 12345 proves that
    // the stored GMT was used.
    Put("Main", "GMT", "12345");
    {
        SCOPED_TRACE("DefGTM = 1 ignores GMT and timezone");
        Put("Main", "DefGTM", "1");
        MainSettings s;
        Load(s);
        EXPECT_EQ(ComputerZoneOffset(), s.m_Set.GMT);
        TIME_ZONE_INFORMATION tz;
        GetTimeZoneInformation(&tz);
        EXPECT_EQ(tz.Bias, s.m_Set.timezone.Bias);
    }
    {
        SCOPED_TRACE("DefGTM = 0 takes the stored zone and its current offset");
        Put("Main", "DefGTM", "0");
        MainSettings s;
        Load(s);
        EXPECT_EQ(-345, s.m_Set.timezone.Bias);
        EXPECT_EQ(345 * 60, s.m_Set.GMT);
        // Spoiled on purpose: RefreshGmt has to work the 345 * 60 = 20700 seconds out again from
        // the zone in memory, without another load.
        s.m_Set.GMT = 0;
        s.RefreshGmt();
        EXPECT_EQ(345 * 60, s.m_Set.GMT);
    }
    {
        SCOPED_TRACE("DefGTM = 0 without a zone keeps the stored GMT");
        Put("ServerNet", "timezone", NULL);
        MainSettings s;
        Load(s);
        EXPECT_EQ(12345, s.m_Set.GMT);
    }
    {
        SCOPED_TRACE("a zone of the wrong length counts as missing");
        // Writes the first 100 bytes of a 172-byte structure. The length doesn't match, so loading
        // falls back to the stored GMT as in the block before.
        WritePrivateProfileStructA("ServerNet", "timezone", &stored, 100, ini.c_str());
        MainSettings s;
        Load(s);
        EXPECT_EQ(12345, s.m_Set.GMT);
    }
}

// Cutting would show in the results: 70000 in 16 bits is 4464, 300 in a byte is 44, and 246 in a
// signed byte is -10. The rows with 17300 and -10 are in range and show that good values still get
// through.
TEST_F(SettingsFile, OutOfRangeNumbersAreRefusedNotCut)
{
    // A value outside its field's range, or not a number at all, is no value: the default (or
    // the value before) stays, nothing wraps into a low byte or changes sign.
    struct Row {
        const char* section;
        const char* key;
        const char* text;
        // Widens to long so that fields of different types fit one table. The font factor is
        // multiplied by ten first, so 2.0 is compared as 20 and a fraction isn't lost.
        std::function<long(const MainSettings&)> read;
        long expected;
    } rows[] = {
        {"ServerNet", "port", "-1", [](const MainSettings& s) { return (long)s.m_Set.server.port; }, 17240},
        {"ServerNet", "port", "70000", [](const MainSettings& s) { return (long)s.m_Set.server.port; }, 17240},
        {"ServerNet", "port", "17300x", [](const MainSettings& s) { return (long)s.m_Set.server.port; }, 17240},
        {"ServerNet", "port", "17300", [](const MainSettings& s) { return (long)s.m_Set.server.port; }, 17300},
        {"Main", "namegmt", "300", [](const MainSettings& s) { return (long)s.m_Set.namegmt; }, 53},
        {"Main", "Detal", "246", [](const MainSettings& s) { return (long)s.m_Set.Detal; }, 0},
        {"Main", "Detal", "-10", [](const MainSettings& s) { return (long)s.m_Set.Detal; }, -10},
        {"WinGraf", "CountWin", "257", [](const MainSettings& s) { return (long)s.m_Opt.grafCountWin; }, 1},
        {"ParamMar", "TimSt", "-60", [](const MainSettings& s) { return (long)s.m_Opt.TimSt; }, 180},
        {"WinStat", "kfontpr", "-3", [](const MainSettings& s) { return (long)(s.m_Opt.kfontpr * 10); }, 20},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + "=" + r.text);
        // Removes what the row before wrote, so each row is read with its own key alone.
        DeleteFileA(ini.c_str());
        Put(r.section, r.key, r.text);
        MainSettings s;
        Load(s);
        EXPECT_EQ(r.expected, r.read(s));
    }
}

TEST_F(SettingsFile, NamegmtAndOverlongValues)
{
    {
        MainSettings s;
        Put("Main", "namegmt", "0");
        Load(s);
        // The object is new, so the previous value is 0, not the 53 that applies when the key is
        // absent.
        EXPECT_EQ(0, s.m_Set.namegmt);  // a stored 0 keeps the previous value
    }
    Put("ServerNet", "adr", std::string(100, 'a').c_str());
    Put("ServerNet", "Пользователь", std::string(30, 'u').c_str());
    // The 'x' would appear in the first address if a short struct were accepted in part.
    unsigned char shortList[10] = {'x', 0};
    WritePrivateProfileStructA("ServerNet", "adrs", shortList, sizeof(shortList), ini.c_str());
    MainSettings s;
    Load(s);
    // An overlong text is cut to leave room for the terminator: 79 of 80 bytes for the address, 19
    // of 20 for the user.
    EXPECT_EQ(std::string(79, 'a'), s.m_Set.server.adr);
    EXPECT_EQ(std::string(19, 'u'), s.m_Set.server.user);
    EXPECT_EQ(0, s.m_Set.server.adrs[0][0]);  // wrong length: missing
}

// These texts are the names under which values are looked up, so changing one cuts the program off
// from keys already stored. The user key is the same literal that the tests above read from the
// file.
TEST_F(SettingsFile, KeyNamesComeFromTheStringTable)
{
    char buf[64];
    EXPECT_STREQ("Tolvaran", SettingsText(NULL, IDS_PROGNAME, buf, sizeof(buf)));
    EXPECT_STREQ("winopen", SettingsText(NULL, IDS_LAYOUTNAME, buf, sizeof(buf)));
    EXPECT_STREQ("Пользователь", SettingsText(NULL, IDS_KEY_USER, buf, sizeof(buf)));
    // a translated table wins over the built-in text (the test's own table says "ServerNetT")
    EXPECT_STREQ("ServerNetT", SettingsText(NULL, 9296, buf, sizeof(buf)));
}

TEST(SettingsTime, ZoneOffsetTable)
{
    // A northern zone with the usual rules: summer time from the last Sunday of March 02:00 to
    // the last Sunday of October 03:00.
    TIME_ZONE_INFORMATION ruled = {};
    ruled.Bias = -60;
    ruled.DaylightBias = -60;
    ruled.StandardDate.wMonth = 10;
    // With no year given, day 5 means the last such weekday of the month, and the weekday left at
    // zero is Sunday.
    ruled.StandardDate.wDay = 5;
    ruled.StandardDate.wHour = 3;
    ruled.DaylightDate.wMonth = 3;
    ruled.DaylightDate.wDay = 5;
    ruled.DaylightDate.wHour = 2;
    // Takes over the same changeover rules, so only the base offset differs: -210 * 60 = -12600
    // seconds in winter and -(210 - 60) * 60 = -9000 in summer.
    TIME_ZONE_INFORMATION newfoundland = ruled;
    newfoundland.Bias = 210;
    // The changeover months stay zero, which means a zone without daylight saving.
    TIME_ZONE_INFORMATION india = {};
    india.Bias = -330;
    TIME_ZONE_INFORMATION moscow = {};
    moscow.Bias = -180;
    // The third field is the weekday, not the day: Thursday, 15 January. Fixed dates keep the
    // results independent of the day the test runs.
    SYSTEMTIME jan = {2026, 1, 4, 15, 12, 0, 0, 0};
    SYSTEMTIME jul = {2026, 7, 3, 15, 12, 0, 0, 0};
    struct Row {
        const char* name;
        const TIME_ZONE_INFORMATION* zone;
        const SYSTEMTIME* at;
        int seconds;
    } rows[] = {
        {"half hour, no rules", &india, &jan, 19800},
        {"no rules in summer", &moscow, &jul, 10800},
        {"rules, winter: no extra hour", &ruled, &jan, 3600},
        {"rules, summer: daylight saving", &ruled, &jul, 7200},
        {"west, half hour, winter", &newfoundland, &jan, -12600},
        {"west, half hour, summer", &newfoundland, &jul, -9000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.seconds, ZoneOffsetAt(*r.zone, *r.at));
    }
}

// The negative rows follow 2.5 / |detal|, or 10 / |detal| when restoring: -5 gives 0.5 and 2.0.
// The rows for 10 and 0 don't depend on the flag.
TEST(SettingsTime, DetailFactorTable)
{
    struct Row {
        int detal;
        bool restore;
        double factor;
    } rows[] = {
        {10, false, 2.0}, {10, true, 2.0}, {0, false, 1.0}, {0, true, 1.0},
        {-10, false, 0.25}, {-10, true, 1.0}, {-5, false, 0.5}, {-5, true, 2.0},
        {-1, false, 2.5}, {-1, true, 10.0},  // no division by zero for small settings
    };
    for (const Row& r : rows) {
        // Puts both inputs into one number, since the flag only adds 0 or 1: -10 with restore
        // shows as -99.
        SCOPED_TRACE(r.detal * 10 + r.restore);
        EXPECT_DOUBLE_EQ(r.factor, DetailFactor(r.detal, r.restore));
    }
}

}  // namespace
