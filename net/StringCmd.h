// Keyword table of a server client: turns the first word of a reply into the code the client
// dispatches on, and splits reply texts into words and items.
#pragma once

#include "KMultiStruct.h"

#pragma pack(push, 1)
struct StringCmdRecord {
    char word[26];          // NUL-terminated, at most 25 characters
    unsigned short code;
};
#pragma pack(pop)
static_assert(sizeof(StringCmdRecord) == 28, "keyword record is 28 bytes");

class StringCmd : public KMultiStruct {
public:
    enum { WORD_MAX = 25, GETWORD_KEEP = 250, GETWORD_OUT = 251 };

    StringCmd();
    ~StringCmd();

    // Inserts (word, code) after every record whose word sorts before or equal to it (unsigned
    // byte order, case-sensitive). Only the first 25 characters and the low 16 bits are kept.
    void AddCmd(const char* word, int code);
    // Code of the first record whose word equals the given one regardless of ASCII case;
    // -1 for an empty or unknown word.
    int FindCmd(const char* word);
    // FindCmd of the first word of the text.
    int GetCmd(const char* text);

    // Copies the next word into out (at least 251 bytes) and returns the rest of the text.
    // A word is quoted by apostrophes, or runs up to a blank, comma or apostrophe; blanks and
    // commas before it and blanks after it are skipped. Only 250 characters are kept.
    static const char* GetWord(const char* text, char* out);
    // As GetWord, but only a comma or an apostrophe ends an unquoted item.
    static const char* GetItem(const char* text, char* out);
    // Non-const forms for callers that walk a buffer of their own.
    static char* GetWord(char* text, char* out) { return (char*)GetWord((const char*)text, out); }
    static char* GetItem(char* text, char* out) { return (char*)GetItem((const char*)text, out); }

    StringCmdRecord* GetRecord(unsigned long i) { return (StringCmdRecord*)GetStruct(i); }
};
