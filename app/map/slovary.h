// The dictionary of object names: every word once, with the objects (layer, object) whose names
// hold it; turns word indices into text and finds words by a typed prefix.
#pragma once

#include <stdint.h>

struct _Slov {
    char* text;         // inside the word store
    uint16_t* namobj;   // first object index of the word's occurrences
    uint16_t* namlay;   // first layer index of the word's occurrences
    uint16_t count;     // number of occurrences
    uint16_t spare;
};

struct SlovStore {
    char* masslov;        // words, each followed by a zero byte
    uint32_t kolmasslov;  // bytes in use
    uint32_t resmem;      // capacity in bytes
};

struct SlovOccurrences {
    uint16_t* namobj;
    uint16_t* namlay;
    uint32_t kol;        // occurrences
    uint32_t resmem1;    // capacity of both arrays
    uint16_t* lenslov;   // occurrences of each word, in word order
    uint32_t kollenslov;
    uint32_t resmem2;
};

// Cuts the first token of text into token (at most 250 characters): leading bytes 1..16, blanks
// and commas are skipped; a token in apostrophes may hold blanks and commas. Answers where the
// rest begins (blanks after the token skipped), or null for a null text.
const char* NextToken(const char* text, char* token);
char ToLower1251(char c);
char* CopyText(char* destination, const char* source);

class Slovary {
public:
    static const uint32_t kMaxWords = 65500;
    static const int kMaxToken = 250;

    Slovary();
    virtual ~Slovary();
    Slovary(const Slovary&) = delete;
    Slovary& operator=(const Slovary&) = delete;

    void FreeMem();
    // Rebuilds the word table from word store `store` and the occurrences. False when memory
    // runs out or when the occurrence counts claim more occurrences than the arrays hold.
    bool MakeAddSlov(uint8_t store);
    bool AddSlovo(const char* word, uint8_t store);
    _Slov* FindWord(const char* text);
    uint16_t FindWordNoCase(const char* text);
    // Words beginning with the first token of text (and, with a second token, naming an object
    // that also has a word beginning with it). The indices are in NamSovp. With exactly one word
    // found, tokens of text equal to it ignoring case take the dictionary's spelling.
    uint16_t SerchNach(char* text);
    void RemoveOccurrences(int16_t layer, int16_t object);
    void ShiftOccurrences(int16_t layer, int16_t object);

    uint32_t WordCount() const { return KolSlov; }
    const char* Word(uint32_t i) const { return i < KolSlov ? Slov[i].text : nullptr; }

    SlovStore Slova[2];
    SlovOccurrences MasAll;
    _Slov* Slov;
    uint32_t KolSlov;
    uint16_t* NamSovp;
    uint16_t KolSovp;

private:
    bool SharesOccurrence(uint32_t i, uint32_t j) const;
};
