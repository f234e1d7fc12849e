/*
 * Turns cards and pictures into flat byte records and back, and stores them in card files. A card
 * record is the device name with its NUL, a 4-byte device number and the body: a 4-byte object
 * number, the card's texts and the people's texts. ReadCardHeader finds where the body begins and
 * ReadCardBody takes it from there; a body being read may also carry a device block and a picture
 * name, which WriteCardRecord does not write. The readers check each length against the bytes
 * present, and the record writers empty their output when memory runs out.
 */
#include "CardForms.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "ZorbHelpers.h"

namespace {

// Reads items of a read form in order; an item that would begin at or past the end is not read.
struct Cursor {
    const BYTE* p;
    size_t n, at;

    bool More() const { return at < n; }
    bool Int(INT32* v)
    {
        // The first test keeps the unsigned subtraction in the second from wrapping.
        if (at >= n || n - at < 4)
            return false;
        memcpy(v, p + at, 4);
        at += 4;
        return true;
    }
    // A text runs to its NUL or to the end of the data; it is kept cut to size - 1.
    bool Text(char* out, size_t size)
    {
        if (!More())
            return false;
        const BYTE* start = p + at;
        const void* nul = memchr(start, 0, n - at);
        size_t len = nul ? (size_t)((const BYTE*)nul - start) : n - at;
        size_t keep = len < size - 1 ? len : size - 1;
        memcpy(out, start, keep);
        out[keep] = 0;
        // The position moves past the whole text even when only part was kept, so the next item
        // still starts in the right place.
        at += nul ? len + 1 : len;
        return true;
    }
};

void PutText(std::string* out, const char* text)
{
    // The length is capped as in the reader, so a text written here comes back whole.
    size_t len = strnlen(text, CARD_TEXT_SIZE - 1);
    out->append(text, len);
    out->push_back('\0');
}

void PutInt(std::string* out, UINT32 v)
{
    out->append((const char*)&v, 4);
}

void ReadTail(Cursor& c, CardRead* out)
{
    INT32 length = 0;
    if (!c.Int(&length) || !c.More())
        return;
    // A negative length becomes a huge unsigned one; it then covers all the data left, and no
    // picture name is looked for.
    size_t len = (UINT32)length;
    size_t avail = c.n - c.at;
    // The copy is limited by both the data and the structure. A shorter block leaves the rest of
    // the device zero, as ReadCardBody cleared it.
    size_t copy = len < avail ? len : avail;
    if (copy > sizeof out->device)
        copy = sizeof out->device;
    memcpy(&out->device, c.p + c.at, copy);
    // These fields are zeroed whatever the block held for them.
    out->device.myear = 0;
    out->device.eprom = 0;
    out->device.dmemtune = 0;
    out->device.dmemtune_key = 0;
    out->device.dmemtune_namekey = 0;
    out->hasDevice = true;
    if (len >= avail)
        return;
    // Skips the block's stated length, not the copied part: with 100 bytes left and a length of
    // 80, the picture name is read from the last 20.
    c.at += len;
    out->hasPicture = c.Text(out->picture, sizeof out->picture);
}

// The NUL-terminated text a record begins with, followed by at least `after` bytes: kept cut
// to size - 1 in out (when given), its length in *len.
bool LeadingText(const BYTE* record, size_t n, size_t after, char* out, size_t size, size_t* len)
{
    const void* nul = record ? memchr(record, 0, n) : 0;
    if (!nul)
        return false;
    *len = (size_t)((const BYTE*)nul - record);
    // For the name "AB" in a 7-byte record, 7 - 2 - 1 leaves 4 bytes, just enough for a number.
    // The length given back is the full one even when out holds a cut text.
    if (n - *len - 1 < after)
        return false;
    if (out && size) {
        size_t keep = *len < size - 1 ? *len : size - 1;
        memcpy(out, record, keep);
        out[keep] = 0;
    }
    return true;
}

}  // namespace

void MakeCardKey(char out[CARD_KEY_SIZE], const char* name, unsigned long number)
{
    char full[CARD_TEXT_SIZE + 16];
    // The number is padded to six digits: name "A" and number 42 give "A_000042". A null name
    // counts as an empty one.
    snprintf(full, sizeof full, "%.*s_%06lu", CARD_TEXT_SIZE - 1, name ? name : "", number);
    CopyText(out, CARD_KEY_SIZE, full);
}

INT32 CardNumberOf(const char* text)
{
    if (!text)
        return 0;
    char* end = 0;
    long v = strtol(text, &end, 10);
    // Leading digits are enough: "12a" gives 12, while "abc" and an empty text give 0.
    return end == text ? 0 : (INT32)v;
}

bool WriteCardRecord(const char* name, UINT32 number, const CardTexts& card, std::string* out)
{
    out->clear();
    try {
        out->reserve(500);
        PutText(out, name ? name : "");
        PutInt(out, number);
        PutInt(out, (UINT32)CardNumberOf(card.number));
        for (int i = 0; i < CARD_BODY_TEXTS; ++i)
            PutText(out, card.text[i]);
        // All CARD_PEOPLE rows are written, missing ones as empty texts, so the reader can find
        // each person by counting texts.
        for (size_t row = 0; row < CARD_PEOPLE; ++row)
            for (int i = 0; i < CARD_PERSON_TEXTS; ++i)
                PutText(out, row < card.people.size() ? card.people[row].text[i] : "");
    } catch (const std::bad_alloc&) {
        out->clear();
        return false;
    }
    return true;
}

void ReadCardBody(const BYTE* body, size_t n, CardRead* out)
{
    // Everything is reset first, because the reading may stop at any item and the caller looks at
    // the flags and counts to see how far it got.
    out->hasNumber = false;
    out->objectNumber = 0;
    out->texts = 0;
    memset(out->text, 0, sizeof out->text);
    out->people.clear();
    out->hasDevice = false;
    memset(&out->device, 0, sizeof out->device);
    out->hasPicture = false;
    out->picture[0] = 0;
    Cursor c = {body, body ? n : 0, 0};
    if (!c.Int(&out->objectNumber))
        return;
    out->hasNumber = true;
    // A card without texts has no people either; its tail follows the number directly.
    if (out->objectNumber != CARD_NO_TEXTS) {
        for (; out->texts < CARD_BODY_TEXTS; ++out->texts)
            if (!c.Text(out->text[out->texts], CARD_TEXT_SIZE))
                return;
        // Rows without a name are read past but not kept, so names in rows 0 and 2 give a list of
        // two people.
        for (int row = 0; row < CARD_PEOPLE; ++row) {
            CardPerson person;
            memset(&person, 0, sizeof person);
            int got = 0;
            while (got < CARD_PERSON_TEXTS && c.Text(person.text[got], CARD_TEXT_SIZE))
                ++got;
            // A person cut short still counts as read up to the cut; an empty name drops it.
            if (got && person.text[PERSON_NAME][0])
                out->people.push_back(person);
            if (got < CARD_PERSON_TEXTS)
                return;
        }
    }
    ReadTail(c, out);
}

bool ReadCardHeader(const BYTE* record, size_t n, char* name, size_t nameSize, UINT32* number, size_t* bodyAt)
{
    size_t len = 0;
    if (!LeadingText(record, n, 4, name, nameSize, &len))
        return false;
    // Copied byte by byte because the number may lie at an odd address. For the name "AB" the
    // number is at offset 3 and the body at 7.
    memcpy(number, record + len + 1, 4);
    *bodyAt = len + 5;
    return true;
}

bool BuildPictureRecord(const char* name, const void* bytes, UINT32 size, std::string* out)
{
    out->clear();
    try {
        size_t len = strnlen(name ? name : "", CARD_PICTURE_NAME - 1);
        out->reserve(len + 6 + size);
        out->append(name ? name : "", len);
        out->push_back('\0');
        PictureRecordFixed fixed = {0, size};
        out->append((const char*)&fixed, sizeof fixed);
        if (size)
            out->append((const char*)bytes, size);
    } catch (const std::bad_alloc&) {
        out->clear();
        return false;
    }
    return true;
}

bool ReadPictureRecord(const BYTE* record, size_t n, PictureView* out)
{
    memset(out, 0, sizeof *out);
    size_t len = 0;
    if (!LeadingText(record, n, sizeof(PictureRecordFixed), out->name, sizeof out->name, &len))
        return false;
    PictureRecordFixed fixed;
    memcpy(&fixed, record + len + 1, sizeof fixed);
    // LeadingText has made sure that the fixed part is there, so the subtraction cannot wrap. A
    // size larger than the bytes that remain is refused.
    if (fixed.size > n - len - 1 - sizeof fixed) {
        out->name[0] = 0;
        return false;
    }
    out->size = fixed.size;
    // The bytes are not copied: the view points into the record and is valid only as long as the
    // record is.
    out->bytes = fixed.size ? record + len + 1 + sizeof fixed : 0;
    return true;
}

bool WriteCardFile(const char* path, const std::string& record, const std::string& picture)
{
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    std::string image;
    UINT32 l = (UINT32)record.size(), l2 = (UINT32)picture.size();
    // The file is the record's length, the record, the picture's length and the picture. It is
    // built in memory so that one write and one count check cover it all.
    image.append((const char*)&l, 4).append(record).append((const char*)&l2, 4).append(picture);
    DWORD written = 0;
    BOOL ok = WriteFile(f, image.data(), (DWORD)image.size(), &written, 0) && written == image.size();
    CloseHandle(f);
    return ok != 0;
}

bool ReadCardFile(const char* path, std::string* record)
{
    record->clear();
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    UINT32 length = 0;
    DWORD got = 0;
    bool ok = ReadFile(f, &length, 4, &got, 0) && got == 4;
    if (ok) {
        // The length is the file's claim; what is read is bounded by the file itself.
        DWORD size = GetFileSize(f, 0);
        // A 50-byte file that claims a record of 1000 leaves 46 bytes after the length, and 46 are
        // asked for. The picture part is not read.
        DWORD left = size == INVALID_FILE_SIZE || size < 4 ? 0 : size - 4;
        DWORD want = length < left ? length : left;
        try {
            record->resize(want);
            got = 0;
            if (want && ReadFile(f, &(*record)[0], want, &got, 0))
                record->resize(got);
        } catch (const std::bad_alloc&) {
            record->clear();
        }
    }
    CloseHandle(f);
    // True means that the length could be read; the record may still be empty, and ReadCardHeader
    // refuses such a record.
    return ok;
}
