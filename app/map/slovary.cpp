/*
 * Keeps words as zero-terminated text in one growing buffer per store and builds a table over it
 * that joins the words with their occurrences as (layer, object) pairs. MasAll holds the pairs of
 * word after word in two parallel arrays, with lenslov giving the length of a word's run;
 * MakeAddSlov walks both and points the Slov entries into them. The entries own nothing, so a
 * moved buffer or a changed count calls for MakeAddSlov, and a word appended by AddSlovo gets its
 * entry there too. The searches read Slov, and SerchNach leaves its hits in NamSovp until the next
 * search.
 */
#include "slovary.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <vector>

#include "mapalloc.h"

namespace {
bool IsLead(unsigned char c) { return (c >= 0x01 && c <= 0x10) || c == ' ' || c == ','; }

// Where the first token of text starts and how long it is; answers the rest like NextToken.
const char* ScanToken(const char* p, const char** start, int* length) {
    while (*p && IsLead((unsigned char)*p)) ++p;
    const char* s;
    int n;
    // An apostrophe also ends a plain token, so abc'd e' gives abc and then d e. Without a closing
    // apostrophe the token runs to the end of the text.
    if (*p == '\'') {
        ++p;
        s = p;
        while (*p && *p != '\'') ++p;
        n = (int)(p - s);
        if (*p == '\'') ++p;
    } else {
        s = p;
        while (*p && *p != ' ' && *p != ',' && *p != '\'') ++p;
        n = (int)(p - s);
    }
    while (*p == ' ') ++p;
    *start = s;
    *length = n;
    return p;
}
}  // namespace

const char* NextToken(const char* text, char* token) {
    if (!text) {
        if (token) *token = 0;
        return nullptr;
    }
    const char* s;
    int n;
    const char* rest = ScanToken(text, &s, &n);
    if (token) {
        // A longer token is cut, yet rest lies behind the whole of it, so the tail does not come
        // back as another token.
        if (n > Slovary::kMaxToken) n = Slovary::kMaxToken;
        memcpy(token, s, n);
        token[n] = 0;
    }
    return rest;
}

char ToLower1251(char c) {
    // A signed char would make the codes from 0x80 up negative and miss the second range; 0xC0
    // becomes 0xE0.
    unsigned char u = (unsigned char)c;
    if (u >= 'A' && u <= 'Z') return (char)(u + 32);
    if (u >= 0xC0 && u <= 0xDF) return (char)(u + 32);
    return c;
}

// Null also answers an empty source, although destination then holds an empty string. Otherwise
// destination must have room for source and its zero byte.
char* CopyText(char* destination, const char* source) {
    if (!destination) return nullptr;
    if (!source || !*source) {
        *destination = 0;
        return nullptr;
    }
    strcpy(destination, source);
    return destination;
}

Slovary::Slovary() : Slov(nullptr), KolSlov(0), NamSovp(nullptr), KolSovp(0) {
    memset(Slova, 0, sizeof(Slova));
    memset(&MasAll, 0, sizeof(MasAll));
}

Slovary::~Slovary() { FreeMem(); }

void Slovary::FreeMem() {
    for (auto& s : Slova) {
        MAP_DELETE_ARRAY(s.masslov);
        s.kolmasslov = s.resmem = 0;
    }
    MAP_DELETE_ARRAY(MasAll.namobj);
    MAP_DELETE_ARRAY(MasAll.namlay);
    MAP_DELETE_ARRAY(MasAll.lenslov);
    memset(&MasAll, 0, sizeof(MasAll));
    MAP_DELETE_ARRAY(Slov);
    KolSlov = 0;
    MAP_DELETE_ARRAY(NamSovp);
    KolSovp = 0;
}

bool Slovary::MakeAddSlov(uint8_t store) {
    if (store > 1) return false;
    SlovStore& st = Slova[store];
    uint32_t n = 0;
    for (uint32_t i = 0; i < st.kolmasslov; ++i)
        if (st.masslov[i] == 0) ++n;
    MAP_DELETE_ARRAY(Slov);
    KolSlov = 0;
    if (n == 0) return true;
    Slov = MAP_NEW_ARRAY(_Slov, n + 2, "_Slov[KolSlov+2]");
    if (!Slov) return false;
    memset(Slov, 0, sizeof(_Slov) * (n + 2));
    Slov[0].text = st.masslov;
    uint32_t w = 1;
    // Two words of 3 letters have their zeros at 3 and 7, so n is 2 and word 1 starts at 4; w < n
    // keeps the last zero from starting a word behind the text.
    for (uint32_t i = 0; i < st.kolmasslov && w < n; ++i)
        if (st.masslov[i] == 0) Slov[w++].text = st.masslov + i + 1;
    KolSlov = n;
    if (MasAll.namobj && MasAll.namlay && MasAll.lenslov) {
        uint32_t pos = 0;
        for (uint32_t j = 0; j < n; ++j) {
            if (j >= MasAll.kollenslov) {
                KolSlov = j;  // words without an occurrence count are left out
                break;
            }
            // pos cannot exceed kol at this point, so the unsigned kol - pos does not wrap.
            uint32_t c = MasAll.lenslov[j];
            // A count reaching past the occurrence arrays would hand out pointers beyond them.
            if (c > MasAll.kol - pos) {
                MAP_DELETE_ARRAY(Slov);
                KolSlov = 0;
                return false;
            }
            Slov[j].namobj = MasAll.namobj + pos;
            Slov[j].namlay = MasAll.namlay + pos;
            Slov[j].count = (uint16_t)c;
            pos += c;
        }
    }
    return true;
}

bool Slovary::AddSlovo(const char* word, uint8_t store) {
    if (!word || store > 1) return false;
    for (const char* p = word; *p; ++p)
        if (*p == ' ') MessageBoxA(NULL, word, "error slovo", MB_OK);
    SlovStore& st = Slova[store];
    uint32_t l = (uint32_t)strlen(word) + 1;
    if (!st.masslov) {
        st.masslov = MAP_NEW_ARRAY(char, l + 100000, "char[Slova[NamSlovar].resmem]");
        if (!st.masslov) return false;
        st.resmem = l + 100000;
        st.kolmasslov = 0;
    } else if (l + st.kolmasslov >= st.resmem) {
        uint32_t cap = st.kolmasslov + l + 1000;
        char* nb = MAP_NEW_ARRAY(char, cap, "char[Slova[NamSlovar].kolmasslov+LenSlovo+1000]");
        if (!nb) return false;
        memcpy(nb, st.masslov, st.kolmasslov);
        MAP_DELETE_ARRAY(st.masslov);
        st.masslov = nb;
        st.resmem = cap;
        // The words lie in a new buffer now, so the text pointers have to be renewed. Done before
        // the append, this counts the old words, and ++KolSlov below adds the new one.
        if (!MakeAddSlov(store)) return false;
    }
    if (KolSlov >= kMaxWords) return false;
    memcpy(st.masslov + st.kolmasslov, word, l);
    st.kolmasslov += l;
    ++KolSlov;
    if (KolSlov == 65000) MessageBoxA(NULL, "KolSlo==65500", "Slovary::AddSlovo", MB_OK);
    return true;
}

_Slov* Slovary::FindWord(const char* text) {
    char token[kMaxToken + 1];
    NextToken(text, token);
    for (uint32_t i = 0; i < KolSlov; ++i)
        if (strcmp(Slov[i].text, token) == 0) return &Slov[i];
    return nullptr;
}

// 0xFFFF means not found, so the loop ends before an index could equal it. Unlike FindWord, this
// compares the whole text and not its first token.
uint16_t Slovary::FindWordNoCase(const char* text) {
    if (!text) return 0xFFFF;
    for (uint32_t i = 0; i < KolSlov && i < 0xFFFF; ++i)
        if (lstrcmpiA(Slov[i].text, text) == 0) return (uint16_t)i;
    return 0xFFFF;
}

// prefix must already be in lower case, as only word is converted. An empty prefix matches any
// word.
static bool HasLowerPrefix(const char* word, const char* prefix) {
    for (; *prefix; ++prefix, ++word)
        if (!*word || ToLower1251(*word) != *prefix) return false;
    return true;
}

bool Slovary::SharesOccurrence(uint32_t i, uint32_t j) const {
    const _Slov& a = Slov[i];
    const _Slov& b = Slov[j];
    // A table built without the occurrence arrays holds null here, so no two of its words are
    // related.
    if (!a.namlay || !b.namlay) return false;
    for (uint16_t x = 0; x < a.count; ++x)
        for (uint16_t y = 0; y < b.count; ++y)
            if (a.namlay[x] == b.namlay[y] && a.namobj[x] == b.namobj[y]) return true;
    return false;
}

uint16_t Slovary::SerchNach(char* text) {
    if (!text || !*text) return 0;
    size_t len = strlen(text);
    std::vector<char> low(len + 1);
    CopyText(low.data(), text);
    for (size_t i = 0; i < len; ++i) low[i] = ToLower1251(low[i]);
    char t1[kMaxToken + 1], t2[kMaxToken + 1];
    const char* rest = NextToken(low.data(), t1);
    NextToken(rest, t2);
    MAP_DELETE_ARRAY(NamSovp);
    KolSovp = 0;
    if (KolSlov == 0) return 0;
    NamSovp = MAP_NEW_ARRAY(uint16_t, KolSlov, "unsigned short[KolSlo]");
    if (!NamSovp) return 0;
    // The words that fit the second token are gathered once, so the loop below need not test every
    // word again for each i.
    std::vector<uint32_t> second;
    if (*t2)
        for (uint32_t j = 0; j < KolSlov; ++j)
            if (HasLowerPrefix(Slov[j].text, t2)) second.push_back(j);
    // The limit on KolSovp keeps the 16-bit count from wrapping to 0.
    for (uint32_t i = 0; i < KolSlov && KolSovp < 0xFFFF; ++i) {
        if (!HasLowerPrefix(Slov[i].text, t1)) continue;
        if (*t2) {
            bool shared = false;
            for (uint32_t j : second)
                if (SharesOccurrence(i, j)) {
                    shared = true;
                    break;
                }
            if (!shared) continue;
        }
        NamSovp[KolSovp++] = (uint16_t)i;
    }
    if (KolSovp == 1) {
        const char* word = Slov[NamSovp[0]].text;
        int wl = (int)strlen(word);
        char* p = text;
        while (*p) {
            const char* s;
            int n;
            const char* next = ScanToken(p, &s, &n);
            if (n == 0 && next == p) break;
            // The spelling is replaced in place, which works only for equal lengths, as text must
            // neither grow nor shrink.
            if (n == wl) {
                char tok[kMaxToken + 1];
                int m = n > kMaxToken ? kMaxToken : n;
                memcpy(tok, s, m);
                tok[m] = 0;
                if (lstrcmpiA(tok, word) == 0) memcpy(text + (s - text), word, wl);
            }
            p = text + (next - text);
        }
    }
    return KolSovp;
}

void Slovary::RemoveOccurrences(int16_t layer, int16_t object) {
    if (MasAll.namobj && MasAll.namlay && MasAll.lenslov) {
        uint32_t pos = 0;
        for (uint32_t w = 0; w < MasAll.kollenslov; ++w) {
            uint32_t c = MasAll.lenslov[w];
            uint32_t k = pos;
            uint32_t end = pos + c;
            while (k < end && k < MasAll.kol) {
                if (MasAll.namlay[k] == (uint16_t)layer && MasAll.namobj[k] == (uint16_t)object) {
                    // k stays put, since the next pair moves into its slot. With counts 2 and 1,
                    // removing the first pair leaves 1 and 1, end drops to 1, and the next word is
                    // read from index 1, where its pair now lies.
                    memmove(MasAll.namlay + k, MasAll.namlay + k + 1,
                            (MasAll.kol - k - 1) * sizeof(uint16_t));
                    memmove(MasAll.namobj + k, MasAll.namobj + k + 1,
                            (MasAll.kol - k - 1) * sizeof(uint16_t));
                    --MasAll.kol;
                    --MasAll.lenslov[w];
                    --end;
                } else {
                    ++k;
                }
            }
            pos = end;
        }
    }
    // Slov still has the counts and pointers from before the removal.
    MakeAddSlov(0);
}

// Closes the gap an object leaves in its layer's numbering: with object 5 gone, 6 becomes 5. Pairs
// of the object itself stay as they are, so RemoveOccurrences has to run first. Run lengths and
// positions do not change, so the table needs no rebuild.
void Slovary::ShiftOccurrences(int16_t layer, int16_t object) {
    if (!MasAll.namobj || !MasAll.namlay) return;
    for (uint32_t k = 0; k < MasAll.kol; ++k)
        if (MasAll.namlay[k] == (uint16_t)layer && MasAll.namobj[k] > (uint16_t)object)
            MasAll.namobj[k] -= 1;
}
