/*
 * Keeps a keyword table sorted by unsigned bytes and cuts words out of server texts. AddCmd builds
 * the table; GetCmd cuts the first word with TakeWord and passes it to FindCmd, whose linear
 * search ignores ASCII case. The splitters hold no state: a caller walks a text by passing the
 * returned rest back in.
 */
#include "StringCmd.h"

#include <string.h>

namespace {

int LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (LowerAscii((unsigned char)*a) != LowerAscii((unsigned char)*b))
            return false;
        if (!*a)
            return true;
    }
}

int CompareBytes(const char* a, const char* b)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return (int)*x - (int)*y;
}

// Shared walk of GetWord and GetItem: itemMode lets blanks belong to an unquoted item.
const char* TakeWord(const char* text, char* out, bool itemMode)
{
    if (!text) {
        out[0] = 0;
        return 0;
    }
    const char* p = text;
    while (*p == ' ' || *p == ',')
        ++p;
    unsigned n = 0;
    if (*p == '\'') {
        ++p;
        while (*p && *p != '\'') {
            if (n < StringCmd::GETWORD_KEEP)
                out[n++] = *p;
            ++p;
        }
        if (*p == '\'')
            ++p;
    } else {
        while (*p && *p != ',' && *p != '\'' && (itemMode || *p != ' ')) {
            // Characters past GETWORD_KEEP are read but dropped, so the returned rest still starts
            // behind the whole word.
            if (n < StringCmd::GETWORD_KEEP)
                out[n++] = *p;
            ++p;
        }
    }
    out[n] = 0;
    // A comma stays in the rest and is skipped by the next call, so "a,,b" gives "a" and then "b",
    // with no empty word between.
    while (*p == ' ')
        ++p;
    return p;
}

}  // namespace

StringCmd::StringCmd() { Init(sizeof(StringCmdRecord), 5, 2); }

StringCmd::~StringCmd() { Free(); }

void StringCmd::AddCmd(const char* word, int code)
{
    StringCmdRecord rec;
    memset(&rec, 0, sizeof(rec));
    if (word) {
        size_t n = strlen(word);
        if (n > WORD_MAX)
            n = WORD_MAX;
        memcpy(rec.word, word, n);
    }
    rec.code = (unsigned short)(code & 0xFFFF);

    unsigned long pos = 0;
    unsigned long count = GetCount();
    // Equal words go behind those present, so FindCmd answers the code added first.
    while (pos < count && CompareBytes(GetRecord(pos)->word, rec.word) <= 0)
        ++pos;
    if (!AddStruct(&rec))
        return;
    // Works from the end down so that no record is overwritten before it has moved: with 4 records
    // and pos 1, record 2 goes to 3, then 1 to 2.
    for (unsigned long i = GetCount() - 1; i > pos; --i)
        memcpy(GetStruct(i), GetStruct(i - 1), sizeof(StringCmdRecord));
    memcpy(GetStruct(pos), &rec, sizeof(rec));
}

int StringCmd::FindCmd(const char* word)
{
    if (!word || !*word)
        return -1;
    for (unsigned long i = 0; i < GetCount(); ++i) {
        StringCmdRecord* r = GetRecord(i);
        if (r && EqualNoCase(r->word, word))
            return r->code;
    }
    return -1;
}

int StringCmd::GetCmd(const char* text)
{
    char word[256];
    GetWord(text, word);
    return FindCmd(word);
}

const char* StringCmd::GetWord(const char* text, char* out) { return TakeWord(text, out, false); }

const char* StringCmd::GetItem(const char* text, char* out) { return TakeWord(text, out, true); }
