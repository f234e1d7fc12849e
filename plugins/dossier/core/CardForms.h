// The byte forms of an object card (contract/records.h describes them): the written record that
// goes to the server, the read form that comes back with its tail, the picture record, the card
// key that ties a card to a dialog, and the card file. Every reader takes a byte count beside its
// bytes and never looks past it: a cut form yields what was read up to the cut.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "plugin.h"
#include "records.h"

#ifndef _WIN64
static_assert(CARD_DEVICE_PART == sizeof(OndrelDev), "the card's device part is one device record");
#endif

// The texts of a card body, in their order on the wire.
enum {
    CARD_CONTRACT,
    CARD_PHONE1,
    CARD_PHONE2,
    CARD_OBJNAME,
    CARD_ADDRESS,
    CARD_OBJTYPE,
};
// The texts of a person, in their order on the wire and in the people dialog.
enum {
    PERSON_NAME,
    PERSON_POST,
    PERSON_PHONE,
    PERSON_ADDRESS,
    PERSON_NUMBER,
};

struct CardPerson {
    char text[CARD_PERSON_TEXTS][CARD_TEXT_SIZE];
};

// What the card dialog collects for the written form.
struct CardTexts {
    char number[CARD_TEXT_SIZE];                  // the object number as typed
    char text[CARD_BODY_TEXTS][CARD_TEXT_SIZE];   // CARD_CONTRACT ...
    std::vector<CardPerson> people;               // in list order; only the first 20 are written
};

// What a read form delivered. Fields past the point where the data ended are marked absent.
struct CardRead {
    bool hasNumber;
    INT32 objectNumber;
    int texts;                                    // how many of the six texts were read
    char text[CARD_BODY_TEXTS][CARD_TEXT_SIZE];
    std::vector<CardPerson> people;               // those read, without the ones of empty name
    bool hasDevice;                               // the tail's device part was read
    OndrelDev device;                             // zero beyond the copied bytes, owned pointers null
    bool hasPicture;                              // the picture name was read
    char picture[CARD_TEXT_SIZE];
};

// "%s_%06lu" of name and number cut to 24 characters.
void MakeCardKey(char out[CARD_KEY_SIZE], const char* name, unsigned long number);

// The object number of the dialog's text: an optional sign and leading digits; 0 without them.
INT32 CardNumberOf(const char* text);

// The written form (header and body); false (out empty) when memory runs out.
bool WriteCardRecord(const char* name, UINT32 number, const CardTexts& card, std::string* out);

// Reads a body (read form) of n bytes; always fills *out, with what was there.
void ReadCardBody(const BYTE* body, size_t n, CardRead* out);

// The header of a written record: the name (cut to nameSize - 1) and number, and where the body
// starts; false when the record is shorter than its header.
bool ReadCardHeader(const BYTE* record, size_t n, char* name, size_t nameSize, UINT32* number, size_t* bodyAt);

// A picture record of a name and size bytes; false when memory runs out.
bool BuildPictureRecord(const char* name, const void* bytes, UINT32 size, std::string* out);

struct PictureView {
    char name[CARD_PICTURE_NAME];
    const BYTE* bytes;   // inside the record read
    UINT32 size;
};
// Reads a picture record of n bytes; false when the name has no end, the fixed part is cut or
// the size claims more bytes than the record holds.
bool ReadPictureRecord(const BYTE* record, size_t n, PictureView* out);

// The card file: the card record's length and bytes, the picture record's length and bytes.
bool WriteCardFile(const char* path, const std::string& record, const std::string& picture);
// The card record of a card file: the bytes after the length, as far as the length and the file
// go; false when the file does not open or its length cannot be read.
bool ReadCardFile(const char* path, std::string* record);
