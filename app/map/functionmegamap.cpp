/*
 * Decodes the style block of a map layer into a PodInfo and encodes it again, builds new layers
 * around such a block, and turns an object's name into word numbers stored as info entries.
 * Reading goes through GetPodInfo into the member Ret; writing goes through MakeMasPodInfo, one
 * range at a time, which MakeBlock wraps for a new layer and SetPodInfo joins for an existing
 * block. Ret is the shared state: the next read or rewrite releases its items, so pointers taken
 * from it do not outlast that. The name functions leave Ret alone and hand back new arrays that
 * the caller frees.
 */
#include "functionmegamap.h"

#include <cstring>
#include <string>
#include <vector>

#include "mapalloc.h"

// The block reader advances by 2 plus this number, so the sizes must match what MakeMasPodInfo
// writes for the same codes.
int StyleItemOperands(uint16_t code) {
    switch (code) {
        case 1: return 4;
        case 2: return 12;
        case 3: return (int)sizeof(_MFont);
        case 4: return 2;
        case 5: return 4;
        default: return 0;
    }
}

FunctionMegaMap::FunctionMegaMap() {
    memset(&Ret, 0, sizeof(Ret));
    // -1 has to be set by hand after the zeroing, since 0 counts as a pattern and would be written
    // out as item 5.
    Ret.pattern = -1;
}

FunctionMegaMap::~FunctionMegaMap() { FreeRet(); }

// GetPodInfo allocates an item only where its pointer is null, so the pointers must be null once
// they are freed here. The two level bytes are left as they were.
void FunctionMegaMap::FreePodInfo(PodInfo* p) {
    MAP_DELETE_ARRAY(p->Br1);
    MAP_DELETE_ARRAY(p->Pe1);
    MAP_DELETE_ARRAY(p->Fo1);
    MAP_DELETE_ARRAY(p->Ver);
    p->pattern = -1;
}

void FunctionMegaMap::FreeRet() { FreePodInfo(&Ret); }

// Does not count its own 4 bytes. The value is copied out bytewise because a block need not be
// aligned.
uint32_t FunctionMegaMap::BlockLength(const uint8_t* block) {
    if (!block) return 0;
    uint32_t n;
    memcpy(&n, block, 4);
    return n;
}

uint16_t FunctionMegaMap::RangeLength(const uint8_t* range) {
    if (!range) return 0;
    uint16_t n;
    memcpy(&n, range, 2);
    return n;
}

// Counts well-formed ranges and stops at the first that does not fit. With N = 10 and a first L of
// 4, pos becomes 6; a second L of 2 just fits in the 4 bytes left, pos becomes 10 and the answer
// is 2.
int FunctionMegaMap::CountRanges(const uint8_t* block) {
    if (!block) return 0;
    uint32_t N = BlockLength(block);
    uint32_t pos = 0;
    int count = 0;
    // A range takes at least 4 bytes: its length and two levels. The check below keeps pos from
    // passing N, so this unsigned difference cannot wrap.
    while (N - pos >= 4) {
        uint16_t L = RangeLength(block + 4 + pos);
        if (L < 2 || L > N - pos - 2) break;
        ++count;
        pos += 2 + L;
    }
    return count;
}

// The answer is the object's own Ret, never null and not to be freed by the caller. For a null
// block or a range that is not found it carries no items and pattern -1.
PodInfo* FunctionMegaMap::GetPodInfo(const uint8_t* block, int range) {
    FreeRet();
    if (!block) return &Ret;
    uint32_t N = BlockLength(block);
    uint32_t pos = 0;
    int index = 0;
    while (N - pos >= 4) {
        const uint8_t* r = block + 4 + pos;
        uint16_t L = RangeLength(r);
        if (L < 2 || L > N - pos - 2) break;
        if (index == range) {
            Ret.maxLevel = r[2];
            Ret.minLevel = r[3];
            const uint8_t* it = r + 4;
            // L does not count its own two bytes, so the range ends at r + 2 + L.
            const uint8_t* end = r + 2 + L;
            while (end - it >= 2) {
                uint16_t code;
                memcpy(&code, it, 2);
                int ops = StyleItemOperands(code);
                if (end - it - 2 < ops) break;  // an item cut by its range's end is not read
                const uint8_t* o = it + 2;
                switch (code) {
                    case 1:
                        // A repeated code reuses the array it already has, so the last item of a
                        // kind wins.
                        if (!Ret.Br1) Ret.Br1 = MAP_NEW_ARRAY(_Brush1, 1, "Br1");
                        if (Ret.Br1) memcpy(Ret.Br1, o, 4);
                        break;
                    case 2:
                        if (!Ret.Pe1) Ret.Pe1 = MAP_NEW_ARRAY(_Pen1, 1, "Pe1");
                        if (Ret.Pe1) memcpy(Ret.Pe1, o, 12);
                        break;
                    case 3:
                        if (!Ret.Fo1) Ret.Fo1 = MAP_NEW_ARRAY(_MFont, 1, "Fo1");
                        if (Ret.Fo1) memcpy(Ret.Fo1, o, sizeof(_MFont));
                        break;
                    case 4:
                        if (!Ret.Ver) Ret.Ver = MAP_NEW_ARRAY(_Vershina, 1, "Ver");
                        if (Ret.Ver) memcpy(&Ret.Ver->kind, o, 2);
                        break;
                    case 5:
                        memcpy(&Ret.pattern, o, 4);
                        break;
                }
                it += 2 + ops;
            }
            return &Ret;
        }
        ++index;
        pos += 2 + L;
    }
    return &Ret;
}

uint8_t* FunctionMegaMap::MakeMasPodInfo(const PodInfo* info) {
    if (!info) return nullptr;
    // With all five items present the range takes 4 + 6 + 14 + 74 + 4 + 6 = 108 bytes. A new or
    // larger item must still fit in this buffer.
    uint8_t tmp[128];
    // The first two bytes are kept for the length, known only after the last item. A brush and a
    // pattern give n = 4 + 6 + 6 = 16 and a stored length of 14.
    size_t n = 2;
    tmp[n++] = info->maxLevel;
    tmp[n++] = info->minLevel;
    auto item = [&](uint16_t code, const void* ops, size_t bytes) {
        memcpy(tmp + n, &code, 2);
        memcpy(tmp + n + 2, ops, bytes);
        n += 2 + bytes;
    };
    if (info->Br1) item(1, info->Br1, 4);
    if (info->Pe1) item(2, info->Pe1, 12);
    if (info->Fo1) item(3, info->Fo1, sizeof(_MFont));
    if (info->Ver) item(4, &info->Ver->kind, 2);
    if (info->pattern != -1) item(5, &info->pattern, 4);
    uint16_t L = (uint16_t)(n - 2);
    memcpy(tmp, &L, 2);
    uint8_t* out = MAP_NEW_ARRAY(uint8_t, n, "Podinf");
    if (out) memcpy(out, tmp, n);
    return out;
}

uint8_t* FunctionMegaMap::MakeBlock(const PodInfo& info) {
    uint8_t* range = MakeMasPodInfo(&info);
    if (!range) return nullptr;
    // The block length covers the whole range with its length field: a brush alone makes a range
    // length of 8, a block length of 10 and an array of 14 bytes.
    uint32_t L = 2u + RangeLength(range);
    uint8_t* block = MAP_NEW_ARRAY(uint8_t, 4 + L, "DpIfo");
    if (block) {
        memcpy(block, &L, 4);
        memcpy(block + 4, range, L);
    }
    MAP_DELETE_ARRAY(range);
    return block;
}

// Makes a deep copy, all or nothing. The target is overwritten without being freed, so it must own
// nothing; the zeroing lets a half-made copy be released by FreePodInfo.
bool FunctionMegaMap::CopyPodInfo(const PodInfo& from, PodInfo* to) {
    memset(to, 0, sizeof(*to));
    to->maxLevel = from.maxLevel;
    to->minLevel = from.minLevel;
    to->pattern = from.pattern;
    bool ok = true;
    if (from.Br1 && (to->Br1 = MAP_NEW_ARRAY(_Brush1, 1, "Br1"))) *to->Br1 = *from.Br1;
    else if (from.Br1) ok = false;
    if (from.Pe1 && (to->Pe1 = MAP_NEW_ARRAY(_Pen1, 1, "Pe1"))) *to->Pe1 = *from.Pe1;
    else if (from.Pe1) ok = false;
    if (from.Fo1 && (to->Fo1 = MAP_NEW_ARRAY(_MFont, 1, "Fo1"))) *to->Fo1 = *from.Fo1;
    else if (from.Fo1) ok = false;
    if (from.Ver && (to->Ver = MAP_NEW_ARRAY(_Vershina, 1, "Ver"))) *to->Ver = *from.Ver;
    else if (from.Ver) ok = false;
    if (!ok) FreePodInfo(to);
    return ok;
}

// Rebuilds the block by decoding and encoding each range, so items come out in code order and
// unknown ones are dropped. The old block is neither changed nor freed.
uint8_t* FunctionMegaMap::SetPodInfo(const uint8_t* block, int range, const PodInfo* info) {
    if (!block || !info) return nullptr;
    int count = CountRanges(block);
    if (range < 0 || range >= count) return nullptr;
    PodInfo given;
    // The copy comes first because info may point to Ret, as after a GetPodInfo call, and reading
    // the other ranges below would free its items.
    if (!CopyPodInfo(*info, &given)) return nullptr;
    // Four bytes are held for the block length, which is filled in once all ranges are joined.
    std::vector<uint8_t> out(4, 0);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        uint8_t* r;
        if (i == range) {
            r = MakeMasPodInfo(&given);
        } else {
            GetPodInfo(block, i);
            r = MakeMasPodInfo(&Ret);
        }
        if (!r) {
            ok = false;
            break;
        }
        out.insert(out.end(), r, r + 2 + RangeLength(r));
        MAP_DELETE_ARRAY(r);
    }
    FreeRet();
    FreePodInfo(&given);
    if (!ok) return nullptr;
    uint32_t L = (uint32_t)out.size() - 4;
    memcpy(out.data(), &L, 4);
    uint8_t* result = MAP_NEW_ARRAY(uint8_t, out.size(), "DpIfo");
    if (result) memcpy(result, out.data(), out.size());
    return result;
}

void FunctionMegaMap::DefaultFont(_MFont* font) {
    if (!font) return;
    // A style block stores this structure byte for byte, so the unused part of the face name must
    // be zero too.
    memset(font, 0, sizeof(*font));
    font->lf.lfHeight = 15;
    font->lf.lfWidth = 8;
    font->lf.lfWeight = 700;
    font->lf.lfCharSet = 204;
    font->lf.lfOutPrecision = 0;
    font->lf.lfClipPrecision = 1;
    font->lf.lfQuality = 5;
    font->lf.lfPitchAndFamily = 2;
    strcpy(font->lf.lfFaceName, "Tahoma");
    font->textColour = RGB(0, 0, 0);
    font->backColour = RGB(255, 255, 255);
    font->backMode = 1;
}

namespace {
// The block maker is passed in because MakeBlock is private to the class. It copies the items into
// the block, so info may point to the caller's local variables.
_Lay* NewLayer(const PodInfo& info, uint8_t* (*make)(const PodInfo&)) {
    _Lay* L = MAP_NEW_ARRAY(_Lay, 1, "_Lay");
    if (!L) return nullptr;
    memset(L, 0, sizeof(*L));
    L->MaxLevel = 255;
    L->MinLevel = 0;
    L->Type = kTypeArea;
    L->Mode = 1;
    L->KolGroop = 625;
    L->Groop = MAP_NEW_ARRAY(uint16_t*, 625, "Groop[KolGroop]");
    L->DpIfo = make(info);
    if (!L->Groop || !L->DpIfo) {
        FunctionMegaMap::DeleteLayer(L);
        return nullptr;
    }
    memset(L->Groop, 0, sizeof(uint16_t*) * 625);
    return L;
}
}  // namespace

// The flag bits choose the items: 1 brush, 2 pen, 4 default font, 8 point kind.
_Lay* FunctionMegaMap::CreateLayer(uint32_t flags, uint16_t pointKind, COLORREF brush,
                                   COLORREF pen) {
    PodInfo p;
    memset(&p, 0, sizeof(p));
    p.maxLevel = 255;
    p.minLevel = 0;
    p.pattern = -1;
    _Brush1 b = {brush};
    _Pen1 pe = {0, 5, pen};
    _MFont f;
    DefaultFont(&f);
    _Vershina v = {pointKind};
    if (flags & 1) p.Br1 = &b;
    if (flags & 2) p.Pe1 = &pe;
    if (flags & 4) p.Fo1 = &f;
    if (flags & 8) {
        // A point layer's outline is thin and dark grey whatever pen colour was given: flags 11
        // yield the brush, a pen of width 1 in RGB(32, 32, 32) and the point kind. The change
        // reaches p because p.Pe1 points to pe.
        if (p.Pe1) {
            pe.width = 1;
            pe.colour = RGB(32, 32, 32);
        }
        p.Ver = &v;
    }
    return NewLayer(p, MakeBlock);
}

_Lay* FunctionMegaMap::CreateLayerMarsh(COLORREF brush, int penStyle) {
    PodInfo p;
    memset(&p, 0, sizeof(p));
    p.maxLevel = 255;
    p.minLevel = 0;
    p.pattern = -1;
    _Brush1 b = {brush};
    _Pen1 pe = {penStyle, 1, 0};
    p.Br1 = &b;
    p.Pe1 = &pe;
    return NewLayer(p, MakeBlock);
}

// Answers 1 for null and 0 after freeing. Inner arrays go before the tables that hold them, and
// KolGroop and KolMapObj must match the sizes of those tables.
int FunctionMegaMap::DeleteLayer(_Lay* layer) {
    if (!layer) return 1;
    MAP_DELETE_ARRAY(layer->DpIfo);
    if (layer->Groop) {
        for (uint32_t i = 0; i < layer->KolGroop; ++i) MAP_DELETE_ARRAY(layer->Groop[i]);
        MAP_DELETE_ARRAY(layer->Groop);
    }
    if (layer->MapObj) {
        for (uint32_t i = 0; i < layer->KolMapObj; ++i) {
            MAP_DELETE_ARRAY(layer->MapObj[i].Re);
            MAP_DELETE_ARRAY(layer->MapObj[i].Po);
            MAP_DELETE_ARRAY(layer->MapObj[i].RasInfo);
        }
        MAP_DELETE_ARRAY(layer->MapObj);
    }
    MAP_DELETE_ARRAY(layer);
    return 0;
}

namespace {
// Words of a text cut at blanks, each at most 999 characters.
std::vector<std::string> Words(const char* text) {
    std::vector<std::string> out;
    std::string w;
    for (const char* p = text;; ++p) {
        // Only the space and the end of the text cut words. Runs of spaces give no empty word, and
        // characters past the 999th are dropped up to the next space, not made into another word.
        if (*p == ' ' || *p == 0) {
            if (!w.empty()) out.push_back(w);
            w.clear();
            if (*p == 0) break;
        } else if (w.size() < 999) {
            w += *p;
        }
    }
    return out;
}
}  // namespace

// Answers how many words were new; those the dictionary already finds are not counted.
int FunctionMegaMap::AddWordsInDictionary(const char* text, Slovary* dictionary) {
    if (!text || !*text || !dictionary) return 0;
    int added = 0;
    for (const std::string& w : Words(text)) {
        if (dictionary->FindWord(w.c_str())) continue;
        if (dictionary->AddSlovo(w.c_str(), 0)) {
            ++added;
            dictionary->MakeAddSlov(0);
        }
    }
    return added;
}

uint16_t* FunctionMegaMap::MakeRasInfoObjecta(uint16_t code, const char* text,
                                              Slovary* dictionary) {
    if (!text || !*text || !dictionary) return nullptr;
    uint16_t* buf = MAP_NEW_ARRAY(uint16_t, 1000, "RasInfo");
    if (!buf) return nullptr;
    // Filling everything with the closing mark first means the entry and the sequence are both
    // closed wherever the words stop.
    for (int i = 0; i < 1000; ++i) buf[i] = 0xFFFF;
    buf[0] = code;
    // The words must be in the dictionary before the loop below asks for their numbers.
    if (AddWordsInDictionary(text, dictionary) > 0) dictionary->MakeAddSlov(0);
    int n = 1;
    for (const std::string& w : Words(text)) {
        // The last number can land at index 996, which leaves at least three closing marks. A word
        // that is not found is skipped without a gap.
        if (n > 996) break;
        uint16_t i = dictionary->FindWordNoCase(w.c_str());
        if (i != 0xFFFF) buf[n++] = i;
    }
    return buf;
}

uint32_t FunctionMegaMap::InfoLength(const uint16_t* s, uint32_t limit) {
    if (!s) return 0;
    uint32_t p = 0;
    while (p < limit) {
        uint16_t c = s[p];
        // This test must come first, since 0xFFFF would otherwise pass for a code of 0x8000 or
        // more.
        if (c == 0xFFFF) return p + 1;
        if (c == 0) {
            ++p;
        } else if (c < 0x8000) {
            ++p;
            while (p < limit && s[p] != 0xFFFF) ++p;
            if (p >= limit) return 0;
            ++p;
        } else {
            if (limit - p < 3) return 0;
            // These entries state their length in two units, low half first, so their contents may
            // hold 0xFFFF. For 0x8001, 2, 0, 5, 0xFFFF, 0xFFFF the walk jumps from 0 to 5 and
            // answers 6.
            uint32_t L = (uint32_t)s[p + 1] | ((uint32_t)s[p + 2] << 16);
            // Compared by subtraction because p + 3 + L could overflow with a large L.
            if (L > limit - p - 3) return 0;
            p += 3 + L;
        }
    }
    return 0;
}

// Builds a new sequence in which N takes the place of the first entry in S with the same code, or
// follows the last one if there is none. With S = 5, 10, 0xFFFF, 0xFFFF and N = 5, 20, 21, 0xFFFF,
// 0xFFFF the result begins 5, 20, 21, 0xFFFF, 0xFFFF.
uint16_t* FunctionMegaMap::CahgeRasInfoObjecta(const uint16_t* S, const uint16_t* N) {
    if (!S || !N) return nullptr;
    // A length of 0 means the sequence has no proper end. The loop below relies on this check and
    // must split entries just as InfoLength does.
    uint32_t a = InfoLength(S), n = InfoLength(N);
    if (!a || !n) return nullptr;
    uint16_t e = N[0];
    std::vector<uint16_t> out;
    out.reserve(a + n + 10);
    uint32_t p = 0;
    bool done = false;
    while (p < a && S[p] != 0xFFFF) {
        uint16_t c = S[p];
        uint32_t len;
        if (c == 0) {
            len = 1;
        } else if (c < 0x8000) {
            uint32_t q = p + 1;
            while (q < a && S[q] != 0xFFFF) ++q;
            len = q + 1 - p;
        } else {
            uint32_t L = (uint32_t)S[p + 1] | ((uint32_t)S[p + 2] << 16);
            len = 3 + L;
        }
        if (!done && c == e && c != 0) {
            if (c < 0x8000) {
                // N's last unit closes its sequence and is left out; the mark before it closes the
                // entry and is kept.
                out.insert(out.end(), N, N + n - 1);
            } else {
                uint32_t L = len - 3;
                out.insert(out.end(), S + p, S + p + 3);
                for (uint32_t i = 0; i < L; ++i) out.push_back(i < n ? N[i] : 0xFFFF);
            }
            done = true;
        } else {
            out.insert(out.end(), S + p, S + p + len);
        }
        p += len;
    }
    // A new entry whose code is 0 also ends up here, because single zero units are copied and
    // never matched.
    if (!done) {
        out.insert(out.end(), N, N + n - 1);
        out.push_back(0xFFFF);
        out.push_back(0xFFFF);
    }
    out.push_back(0xFFFF);
    uint16_t* r = MAP_NEW_ARRAY(uint16_t, out.size() + 10, "RasInfo");
    if (!r) return nullptr;
    // Ten further closing marks follow the data.
    for (size_t i = 0; i < out.size() + 10; ++i) r[i] = i < out.size() ? out[i] : 0xFFFF;
    return r;
}
