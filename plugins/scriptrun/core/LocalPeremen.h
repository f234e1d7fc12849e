// The tables of names of the script language: the variable record every table is made of, a
// table of them (the global table of a script, the local table of a handler run) and the word
// table of the language's own words.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "KMultiStruct.h"

// Kinds of records in a script's tables.
enum {
    kVariable = 1,  // also a window element's name
    kUserFunction = 2,  // value = the parameter list with its parentheses
    kDefine = 9,  // value = the replacement text
};

enum { kNameRoom = 256, kValueRoom = 256, kValueMax = 250 };

struct Peremen {
    char name[kNameRoom];
    int32_t kind;
    char value[kValueRoom];
};
static_assert(sizeof(Peremen) == 516, "a variable record is 516 bytes");

// Copies a text into a buffer of `room` bytes: cut to room - 1 characters and terminated. Unlike
// CopyText it leaves the rest of the buffer as it was: the interpreter's buffers hold texts, not
// fixed fields of stored records, and clearing them on every step of an expression took most of
// the interpreter's time.
inline void PutText(char* out, size_t room, const char* text)
{
    if (!out || !room)
        return;
    size_t n = 0;
    if (text)
        while (n + 1 < room && text[n]) {
            out[n] = text[n];
            ++n;
        }
    out[n] = 0;
}

inline bool IsTrimChar(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// Trims blanks, tabs, carriage returns and line feeds at both ends in place; the new length.
int TrimText(char* text);

// Names compare without regard to case (ASCII and the Cyrillic letters of Windows-1251).
int CompareNames(const char* a, const char* b);
bool SameName(const char* a, const char* b);

class LocalPeremen {
public:
    LocalPeremen();
    ~LocalPeremen();
    LocalPeremen(const LocalPeremen&) = delete;
    LocalPeremen& operator=(const LocalPeremen&) = delete;

    // The record of that name and kind; null when there is none (a name beginning with a digit is
    // never found).
    Peremen* Find(const char* name, int kind);
    // The same as a copy: a missing record reads as one with an empty name, kind 0 and no value.
    Peremen Get(const char* name, int kind);
    // The record of that name, of any kind (a name beginning with a digit or a double quote is
    // never found). Searched by halving while the table is sorted.
    Peremen* FindAny(const char* name);
    // Replaces the record of the same name (of any kind) or appends one, which leaves the table
    // unsorted. Values longer than 250 characters are cut. Answers the stored record (valid until
    // the table next grows), or null when the table could not grow.
    Peremen* Set(const char* name, int kind, const char* value);
    // What Set does to the record it found for the name: `record` is that record, found while the
    // table kept its generation.
    Peremen* Replace(Peremen* record, const char* name, int kind, const char* value);
    // A new value for a record of this table (cut to 250 characters).
    void SetValue(Peremen* record, const char* value);
    bool Delete(const char* name);
    // Sorts by name (adjacent exchange); nothing when the table is sorted already.
    void Sort();
    bool IsSorted() const { return m_Sorted; }
    void Clear();

    unsigned long Count() { return m_Table.GetCount(); }
    // The records lie one after another in the table's buffer: read in place, without a call
    // into the library for every record.
    Peremen* At(unsigned long index)
    {
        return index < Count() && m_Table.m_Struct ? (Peremen*)m_Table.m_Struct + index : nullptr;
    }
    unsigned long IndexOf(const Peremen* record) const
    {
        return (unsigned long)((const unsigned char*)record - m_Table.m_Struct) / sizeof(Peremen);
    }
    // Changes whenever a record is added, removed or moved, changes its kind or a define changes
    // its value: what the prepared lines, the kinds of statements and the places of names found
    // depend on. No two tables share a generation.
    unsigned long Generation() const { return m_Generation; }

private:
    Peremen* Locate(const char* name);  // any kind, no rule on the first character
    KMultiStruct m_Table;
    bool m_Sorted;
    unsigned long m_Generation;
};

// The word table: the 93 words of the language shared by all interpreters, sorted by name.
enum {
    kWordCount = 93,
    kWordClass = 1,  // element class words
    kWordFunction = 2,
    kWordEnd = 3,
    kWordSwitch = 4,
    kWordCase = 5,
    kWordBreak = 6,
    kWordReturn = 7,
    kWordBuiltin = 8,  // value = the built-in's number
    kWordDefine = 9,
    kWordCondition = 10,  // value "1" for if, "2" for while
    kWordContinue = 11,
    kBuiltinSlots = 65,  // built-in numbers 1 to 64
};

class WordTable {
public:
    // Sorts the table (adjacent exchange, as every interpreter does when it is made).
    static void Sort();
    // Row by index, 0 to 92; null beyond.
    static const Peremen* Row(int index);
    static const Peremen* Find(const char* word);
    // The word's kind, 0 when it is no word of the language.
    static int Kind(const char* word);
    // The number of the built-in of that name, 0 when there is none.
    static int Builtin(const char* name);
    // Whether the text is one of the 14 element class words.
    static bool IsClassWord(const char* word);
};

// Removes one enclosing pair of double quotes or text marks from a text.
void Unquote(char* text);
