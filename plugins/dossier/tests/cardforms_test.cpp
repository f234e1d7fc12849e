// The card's byte forms: the written record read back as a server would echo it, cut and
// over-long bodies, the picture record and the card file.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "CardForms.h"
#include "support.h"

namespace {

// Puts i into all five texts, so a person read back in the wrong place, or with texts swapped,
// shows up in a comparison. Person(2), for example, has the post "водитель 2", a phone ending in
// 002 and the number "2".
CardPerson Person(int i)
{
    CardPerson p;
    memset(&p, 0, sizeof p);
    snprintf(p.text[PERSON_NAME], CARD_TEXT_SIZE, "Иванов %d", i);
    snprintf(p.text[PERSON_POST], CARD_TEXT_SIZE, "водитель %d", i);
    snprintf(p.text[PERSON_PHONE], CARD_TEXT_SIZE, "+7 900 %03d", i);
    snprintf(p.text[PERSON_ADDRESS], CARD_TEXT_SIZE, "ул. Лесная, %d", i);
    snprintf(p.text[PERSON_NUMBER], CARD_TEXT_SIZE, "%d", i);
    return p;
}

// Builds the input most tests share. The people are numbered from 1, and their count isn't limited
// here, so a test can ask for more than a record keeps.
CardTexts Texts(const char* number, int people)
{
    CardTexts t;
    // The arrays are cleared one by one because people is a container with its own state, and a
    // memset over the whole object would destroy that.
    memset(t.number, 0, sizeof t.number);
    memset(t.text, 0, sizeof t.text);
    strcpy(t.number, number);
    const char* texts[CARD_BODY_TEXTS] = {"Д-17", "222-33-44", "8-900-1", "Автобус 12", "Заречная, 5", "автобус"};
    for (int i = 0; i < CARD_BODY_TEXTS; ++i)
        strcpy(t.text[i], texts[i]);
    for (int i = 0; i < people; ++i)
        t.people.push_back(Person(i + 1));
    return t;
}

// The body of a written record (what follows its header).
std::string BodyOf(const std::string& record)
{
    char name[64];
    UINT32 number = 0;
    size_t at = 0;
    // EXPECT is used since ASSERT returns without a value and won't compile in a function that
    // returns a string. After a failed read the caller still gets a string back.
    EXPECT_TRUE(ReadCardHeader((const BYTE*)record.data(), record.size(), name, sizeof name, &number, &at));
    return record.substr(at);
}

// Lays out what may follow the people: a 4-byte length, the device bytes, then the picture name
// with its NUL, left out when picture is null. The length is passed separately from the bytes so
// that a row can declare more than it carries.
std::string Tail(UINT32 deviceLength, const std::string& device, const char* picture)
{
    std::string t((const char*)&deviceLength, 4);
    t += device;
    if (picture)
        t.append(picture, strlen(picture) + 1);
    return t;
}

std::string Int(INT32 v)
{
    return std::string((const char*)&v, 4);
}

}  // namespace

TEST(CardForms, WrittenRecordReadsBack)
{
    // The number goes in as text and comes back as an integer made of its leading digits: "123abc"
    // gives 123 and "abc" gives 0.
    struct Row {
        const char* what;
        const char* number;
        int people;
        INT32 readNumber;
        size_t readPeople;
    };
    const Row rows[] = {
        {"no people", "12", 0, 12, 0},
        {"one person", "7", 1, 7, 1},
        {"25 people kept as 20", "40", 25, 40, 20},
        {"digits then letters", "123abc", 3, 123, 3},
        {"no leading digits", "abc", 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string record;
        ASSERT_TRUE(WriteCardRecord("bus", 42, Texts(r.number, r.people), &record));
        char name[64];
        UINT32 number = 0;
        size_t at = 0;
        ASSERT_TRUE(ReadCardHeader((const BYTE*)record.data(), record.size(), name, sizeof name, &number, &at));
        EXPECT_STREQ(name, "bus");
        EXPECT_EQ(number, 42u);
        CardRead card;
        ReadCardBody((const BYTE*)record.data() + at, record.size() - at, &card);
        EXPECT_TRUE(card.hasNumber);
        EXPECT_EQ(card.objectNumber, r.readNumber);
        EXPECT_EQ(card.texts, CARD_BODY_TEXTS);
        EXPECT_STREQ(card.text[CARD_OBJNAME], "Автобус 12");
        EXPECT_STREQ(card.text[CARD_OBJTYPE], "автобус");
        ASSERT_EQ(card.people.size(), r.readPeople);
        // Person i must equal Person(i + 1), which checks order as well as count: of 25 people the
        // first 20 are kept and the last five dropped.
        for (size_t i = 0; i < card.people.size(); ++i)
            EXPECT_STREQ(card.people[i].text[PERSON_ADDRESS], Person((int)i + 1).text[PERSON_ADDRESS]);
        // Without a tail there is neither a device part nor a picture name.
        EXPECT_FALSE(card.hasDevice);
        EXPECT_FALSE(card.hasPicture);
    }
}

TEST(CardForms, EmptyPeopleAreWrittenAsHundredEmptyTexts)
{
    std::string record;
    ASSERT_TRUE(WriteCardRecord("bus", 1, Texts("1", 0), &record));
    std::string body = BodyOf(record);
    // The number, six texts with their NULs and 100 empty texts.
    size_t texts = 0;
    // These literals repeat the ones in Texts and must change with them. strlen counts bytes, so
    // the sum holds whatever encoding the Cyrillic is in.
    for (const char* t : {"Д-17", "222-33-44", "8-900-1", "Автобус 12", "Заречная, 5", "автобус"})
        texts += strlen(t) + 1;
    // The 100 is 20 places for people times five texts, each empty one taking just its NUL. Unused
    // places are still written, so the part after the people starts where a reader expects it.
    EXPECT_EQ(body.size(), 4 + texts + 100);
    EXPECT_EQ(body.substr(body.size() - 100), std::string(100, '\0'));
}

TEST(CardForms, TextsAreBoundedBothWays)
{
    CardTexts t = Texts("1", 1);
    // The longest text that fits: 255 letters and the NUL in the last byte.
    memset(t.text[CARD_ADDRESS], 'a', CARD_TEXT_SIZE - 1);
    t.text[CARD_ADDRESS][CARD_TEXT_SIZE - 1] = 0;
    std::string record;
    ASSERT_TRUE(WriteCardRecord("bus", 1, t, &record));
    CardRead card;
    std::string body = BodyOf(record);
    ReadCardBody((const BYTE*)body.data(), body.size(), &card);
    EXPECT_EQ(strlen(card.text[CARD_ADDRESS]), 255u);

    // A server text longer than a field is cut to 255 and reading goes on after its NUL.
    std::string longBody = Int(5) + std::string(400, 'x') + std::string(1, '\0') + "next" + std::string(1, '\0');
    // The same card is read into again, and a count of 2 shows that the six texts of the earlier
    // read don't add up with the new ones. Of the 400 letters, 255 are kept and 145 skipped, so
    // "next" lands in the second text.
    ReadCardBody((const BYTE*)longBody.data(), longBody.size(), &card);
    EXPECT_EQ(card.texts, 2);
    EXPECT_EQ(strlen(card.text[CARD_CONTRACT]), 255u);
    EXPECT_STREQ(card.text[CARD_PHONE1], "next");
}

TEST(CardForms, TailAndCutBodies)
{
    OndrelDev dev;
    memset(&dev, 0, sizeof dev);
    dev.size = 7576;
    strcpy(dev.inputs[0], "Дверь");
    dev.eprom = (BYTE*)0x1234;   // a pointer of the server's process means nothing here
    // The card carries the device record's 32-bit image: its first 7576 bytes here.
    std::string device((const char*)&dev, CARD_DEVICE_PART);
    std::string record;
    ASSERT_TRUE(WriteCardRecord("bus", 1, Texts("9", 2), &record));
    std::string full = BodyOf(record);

    struct Row {
        const char* what;
        std::string body;
        bool number;
        int texts;
        size_t people;
        bool device;
        const char* picture;   // null: not read
    };
    const std::string tail = Tail(7576, device, "map.jpg");
    // With CARD_NO_TEXTS as the number, the tail starts right after the first four bytes. The
    // number still counts as read, but there are no texts or people.
    const std::string noTexts = Int(CARD_NO_TEXTS) + tail;
    // The second person's five texts with their NULs; 18 empty persons (90 NULs) follow it.
    const size_t secondPerson = 9 + 11 + 12 + 15 + 2;
    // The padding sits between the known device bytes and the picture name. The reader has to step
    // over the declared 10,000 bytes, not just the part it knows, or the name would start with
    // "zzz".
    std::string big = device + std::string(10000 - device.size(), 'z');
    // A cut body isn't an error: whatever arrived before the cut is kept. A length field alone
    // gives no device, while 100 bytes of device are enough for one. A length of 0xFFFFFFF0 would
    // wrap if added to a 32-bit offset; the device then takes all the remaining bytes, so "x.jpg"
    // isn't seen as a picture name.
    const Row rows[] = {
        {"whole with tail", full + tail, true, 6, 2, true, "map.jpg"},
        {"number -1: the tail follows it", noTexts, true, 0, 0, true, "map.jpg"},
        {"cut before the second person", full.substr(0, full.size() - 90 - secondPerson), true, 6, 1, false, nullptr},
        {"cut among the empty persons", full.substr(0, full.size() - 60), true, 6, 2, false, nullptr},
        {"cut inside the number", full.substr(0, 3), false, 0, 0, false, nullptr},
        {"empty", std::string(), false, 0, 0, false, nullptr},
        {"length field only", full + Int(7576), true, 6, 2, false, nullptr},
        {"device part cut", full + Tail(7576, device.substr(0, 100), nullptr), true, 6, 2, true, nullptr},
        {"device part of 10,000 bytes", full + Tail(10000, big, "far.jpg"), true, 6, 2, true, "far.jpg"},
        {"length beyond the data", full + Tail(0xFFFFFFF0u, device, "x.jpg"), true, 6, 2, true, nullptr},
        {"picture name without its NUL", full + Tail(7576, device, nullptr) + "abc", true, 6, 2, true, "abc"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new card for each row, so nothing left from the previous body can satisfy a check.
        CardRead card;
        ReadCardBody((const BYTE*)r.body.data(), r.body.size(), &card);
        EXPECT_EQ(card.hasNumber, r.number);
        EXPECT_EQ(card.texts, r.texts);
        EXPECT_EQ(card.people.size(), r.people);
        EXPECT_EQ(card.hasDevice, r.device);
        EXPECT_EQ(card.hasPicture, r.picture != nullptr);
        if (r.picture) {
            EXPECT_STREQ(card.picture, r.picture);
        }
        if (r.device) {
            EXPECT_TRUE(card.device.eprom == nullptr);
            // The input name is compared only when the body is long enough to hold a full device
            // part after texts and people. This leaves out the row with 100 device bytes, and also
            // the row without texts: 4 + 4 + 7576 + 8 = 7592 bytes, under 7776.
            if (r.body.size() > 7576 + 200) {
                EXPECT_STREQ(card.device.inputs[0], "Дверь");
            }
        }
    }
}

TEST(CardForms, PersonWithEmptyNameIsSkipped)
{
    CardTexts t = Texts("1", 3);
    // Only the name is emptied. The other four texts stay filled, so the name alone decides
    // whether a person counts.
    t.people[1].text[PERSON_NAME][0] = 0;
    std::string record;
    ASSERT_TRUE(WriteCardRecord("bus", 1, t, &record));
    std::string body = BodyOf(record);
    CardRead card;
    ReadCardBody((const BYTE*)body.data(), body.size(), &card);
    ASSERT_EQ(card.people.size(), 2u);
    // The third person moves up to index 1, leaving no gap where the unnamed one was.
    EXPECT_STREQ(card.people[1].text[PERSON_NUMBER], "3");
}

TEST(CardForms, CardKey)
{
    struct Row {
        const char* name;
        unsigned long number;
        const char* key;
    };
    // The number is padded to six digits but not limited to them, so 1234567 keeps all seven. In
    // the long row, 20 letters and the underscore leave room for three digits.
    const Row rows[] = {
        {"bus", 12, "bus_000012"},
        {"bus", 1234567, "bus_1234567"},
        {"truck", 0, "truck_000000"},
        {"abcdefghijklmnopqrst", 1234567, "abcdefghijklmnopqrst_123"},   // cut after 24 characters
        {"", 5, "_000005"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        char key[CARD_KEY_SIZE];
        MakeCardKey(key, r.name, r.number);
        EXPECT_STREQ(key, r.key);
        EXPECT_LE(strlen(key), 24u);
    }
}

TEST(CardForms, PictureRecord)
{
    std::string jpeg = "\xFF\xD8 picture bytes \xFF\xD9";
    std::string rec;
    ASSERT_TRUE(BuildPictureRecord("C:\\maps\\a.jpg", jpeg.data(), (UINT32)jpeg.size(), &rec));
    // The six extra bytes are the name's NUL and the fixed part before the picture.
    EXPECT_EQ(rec.size(), strlen("C:\\maps\\a.jpg") + 6 + jpeg.size());
    PictureView v;
    ASSERT_TRUE(ReadPictureRecord((const BYTE*)rec.data(), rec.size(), &v));
    EXPECT_STREQ(v.name, "C:\\maps\\a.jpg");
    EXPECT_EQ(std::string((const char*)v.bytes, v.size), jpeg);

    struct Row {
        const char* what;
        std::string record;
        bool ok;
        UINT32 size;
    };
    std::string empty;
    // An empty name with a null picture still makes a valid record, which reads back with size 0.
    BuildPictureRecord("", 0, 0, &empty);
    // Unlike a card body, a picture record is refused when cut: one missing picture byte or a name
    // without its NUL fails the whole read. Bytes beyond the declared size are ignored.
    const Row rows[] = {
        {"no picture", empty, true, 0},
        {"size beyond the bytes", rec.substr(0, rec.size() - 1), false, 0},
        {"fixed part cut", rec.substr(0, strlen("C:\\maps\\a.jpg") + 3), false, 0},
        {"name without end", std::string("abc"), false, 0},
        {"trailing bytes after the picture", rec + "zz", true, (UINT32)jpeg.size()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(ReadPictureRecord((const BYTE*)r.record.data(), r.record.size(), &v), r.ok);
        // The size is compared only after a successful read, since v is shared by all rows and a
        // failed read promises nothing about it.
        if (r.ok) {
            EXPECT_EQ(v.size, r.size);
        }
    }
}

TEST(CardForms, CardFile)
{
    tolvatest::ProgramFolder dir;
    std::string path = dir / "42.ocd";
    std::string record;
    ASSERT_TRUE(WriteCardRecord("bus", 42, Texts("5", 2), &record));
    std::string picture;
    ASSERT_TRUE(WriteCardFile(path.c_str(), record, picture));
    std::string back;
    ASSERT_TRUE(ReadCardFile(path.c_str(), &back));
    EXPECT_EQ(back, record);
    // The second length of a file without a picture is 0 and nothing follows it.
    std::string image = dir.Read("42.ocd");
    // The file is a 4-byte length, the record, and a second 4-byte length for the picture. This
    // has to be an ASSERT, because substr below throws if the file is shorter than its starting
    // position.
    ASSERT_EQ(image.size(), 4 + record.size() + 4);
    EXPECT_EQ(image.substr(4 + record.size()), std::string(4, '\0'));

    struct Row {
        const char* what;
        std::string bytes;
        bool ok;
        size_t read;
    };
    // A length larger than the file isn't a failure: the bytes present are returned. Only a length
    // field that is itself incomplete is refused. Its string is given a size of 2 because the
    // literal contains a NUL.
    const Row rows[] = {
        {"length claims more than the file", Int(100000) + record, true, record.size()},
        {"length cut", std::string("\x05\x00", 2), false, 0},
        {"empty record", Int(0), true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(dir.Write("42.ocd", r.bytes));
        EXPECT_EQ(ReadCardFile(path.c_str(), &back), r.ok);
        // back still holds the previous row's record, so a size of 0 after the failed read shows
        // that the output is emptied on failure too.
        EXPECT_EQ(back.size(), r.read);
    }
    EXPECT_FALSE(ReadCardFile((dir / "none.ocd").c_str(), &back));
}
