/*
 * Keeps the views of the loaded maps as records and answers questions across them. Load makes a
 * view, borrowing the layer set of a record with the same path, and DeleteNULLMegaMap undoes that
 * sharing, so the two must agree on the SharedLayer flags. Records stay in place after a delete,
 * which is why the walks here test for a null map before using one. FindAdrInMap passes one query
 * copy through SearchMap for each view, and AppendWord gathers the texts in m_words. A new search
 * or the destructor frees that buffer.
 */
#include "multimegamap.h"

#include <cstring>
#include <string>
#include <vector>

#include "ReserveMemory.h"
#include "mapalloc.h"

namespace {
const float kDegToRadF = 0.01745329238474369f;
const uint32_t kWordsStart = 1024;
const int kQueryMax = 255;
const int kTextMax = 500;
const uint32_t kResultsMax = 1000;

// The process-wide running number of loaded maps; the first map gets 2.
uintptr_t s_MapNumber = 1;

void LowerText(std::string* s) {
    for (char& c : *s) c = ToLower1251(c);
}

// The parts of an object's name (entries 4098, 4097, 4096) joined by `glue`; empty parts are
// left out.
std::string ObjectName(const MapLayers* m, uint16_t layer, uint16_t object, char glue) {
    static const uint16_t kCodes[3] = {kInfoName2, kInfoName1, kInfoName0};
    std::string name;
    char text[kTextMax + 1];
    for (uint16_t code : kCodes) {
        text[0] = 0;
        if (!m->GetObjectText(text, sizeof(text), layer, object, code, 0) || !text[0]) continue;
        if (!name.empty()) name += glue;
        name += text;
    }
    return name;
}

// Where an object stands: the first point (or the middle of the first two) of lines and points,
// the centre of the bounding rectangle of everything else.
bool ObjectPosition(const MapLayers* m, uint16_t layer, uint16_t object, float* x, float* y) {
    const _MapObj* obj = m->GetObject(layer, object);
    if (!obj) return false;
    uint8_t type = m->Layer[layer].Type;
    // A line or point object without points falls through to the bounding rectangle; with neither,
    // the function answers false and leaves x and y untouched.
    if ((type == kTypeLine || type == kTypePoint || type == kTypeLine2) && obj->Po &&
        obj->KolPo > 0) {
        if (obj->KolPo >= 2) {
            *x = ((float)obj->Po[0].x + (float)obj->Po[1].x) * 0.5f;
            *y = ((float)obj->Po[0].y + (float)obj->Po[1].y) * 0.5f;
        } else {
            *x = (float)obj->Po[0].x;
            *y = (float)obj->Po[0].y;
        }
        return true;
    }
    if (!obj->Re) return false;
    *x = ((float)obj->Re->x0 + (float)obj->Re->x1) * 0.5f;
    *y = ((float)obj->Re->y0 + (float)obj->Re->y1) * 0.5f;
    return true;
}
}  // namespace

MultiMegaMap::MultiMegaMap(int recordSize)
    : m_Iter(0), m_words(nullptr), m_wordsSize(0), m_wordsUsed(0) {
    // A negative size becomes 0 before the cast, since as an unsigned number it would be huge; the
    // next line then raises it to one full record. Load depends on that minimum when it copies a
    // record into m_SizeStruct bytes.
    unsigned long size = recordSize > 0 ? (unsigned long)recordSize : 0;
    if (size < sizeof(MultiMegaMapRec)) size = sizeof(MultiMegaMapRec);
    Init(size, 1, 1);
}

MultiMegaMap::~MultiMegaMap() {
    Free();
    MAP_DELETE_ARRAY(m_words);
}

void MultiMegaMap::Free() {
    for (int i = 0; DeleteNULLMegaMap(i) != -1; ++i) {
    }
    KMultiStruct::Free();
    m_Iter = 0;
}

MegaMap* MultiMegaMap::Load(const char* file, const char** why) {
    if (why) *why = "не хватает памяти";
    if (!file) return nullptr;
    MegaMap* map;
    NEW_OBJ(map, MegaMap, (HINSTANCE)0);
    if (!map) return nullptr;
    MegaMap* source = nullptr;
    for (unsigned long i = 0; MultiMegaMapRec* r = GetRec(i); ++i) {
        if (r->map && r->map->MapLayer && strcmp(r->map->MapLayer->Info.path, file) == 0) {
            source = r->map;
            break;
        }
    }
    if (source) {
        // The new view borrows the pointer instead of reading the file again. The source's own
        // flag waits until the record is appended, so a failure leaves the source as it was.
        map->MapLayer = source->MapLayer;
        map->SharedLayer = 1;
    } else if (map->LoadMap(file, nullptr) != 0) {
        if (why) *why = map->LoadFault() ? map->LoadFault() : "файл не читается";
        DEL_OBJ(map);
        return nullptr;
    }
    MultiMegaMapRec rec;
    memset(&rec, 0, sizeof(rec));
    rec.map = map;
    // The number is used up even when AddStruct fails, so ids grow in load order but may have
    // gaps.
    rec.id = ++s_MapNumber;
    // The record array may be wider than one record (the caller's size).
    std::string bytes(m_SizeStruct, '\0');
    memcpy(&bytes[0], &rec, sizeof(rec));
    if (!AddStruct(&bytes[0])) {
        // The layer set still belongs to the source, so it is detached before the unfinished view
        // is deleted.
        if (source) map->MapLayer = nullptr;
        DEL_OBJ(map);
        return nullptr;
    }
    if (source) source->SharedLayer = 1;
    if (why) *why = nullptr;
    return map;
}

MegaMap* MultiMegaMap::GetMap(unsigned long index) {
    MultiMegaMapRec* r = GetRec(index);
    return r ? r->map : nullptr;
}

MegaMap* MultiMegaMap::GetFirstMap() {
    m_Iter = 0;
    return GetNextMap();
}

MegaMap* MultiMegaMap::GetNextMap() {
    // The index moves on before the map is returned, so the caller may delete that map and
    // continue. At the end the index stays on the first absent record, so a map appended later is
    // found by the next call.
    while (MultiMegaMapRec* r = GetRec(m_Iter)) {
        ++m_Iter;
        if (r->map) return r->map;
    }
    return nullptr;
}

int MultiMegaMap::DeleteNULLMegaMap(int index) {
    if (index < 0) return -1;
    MultiMegaMapRec* r = GetRec((unsigned long)index);
    if (!r) return -1;
    MegaMap* map = r->map;
    if (!map) return 0;
    MapLayers* layers = map->MapLayer;
    MegaMap* other = nullptr;
    int users = 0;
    if (layers) {
        // Counts the other views on the same layer set. With views A, B and C sharing, deleting A
        // gives users 2, and B and C keep their flags; deleting B then gives users 1, and C's flag
        // is cleared.
        for (unsigned long i = 0; MultiMegaMapRec* o = GetRec(i); ++i) {
            if ((int)i == index || !o->map || o->map->MapLayer != layers) continue;
            other = o->map;
            ++users;
        }
    }
    if (other) {
        map->MapLayer = nullptr;  // the other view keeps showing it
    }
    // Cleared whether or not another view remains: with one, the pointer is already null; without
    // one, this view is the last user and goes as the sole owner of the set.
    map->SharedLayer = 0;
    DEL_OBJ(map);
    r = GetRec((unsigned long)index);
    if (r) r->map = nullptr;
    if (other && users == 1) other->SharedLayer = 0;  // its last user now owns it alone
    return 1;
}

void MultiMegaMap::DeleteClosedMaps() {
    for (unsigned long i = 0; MultiMegaMapRec* r = GetRec(i); ++i) {
        // Deleting during the walk keeps the indexes valid, because the record stays and only its
        // map becomes null. A view fresh from Load has no window yet and would go too, so this
        // must not run between Load and the creation of its window.
        if (!r->map || !r->map->hWnd || !IsWindow(r->map->hWnd)) DeleteNULLMegaMap((int)i);
    }
}

MegaMap* MultiMegaMap::FindMapInPoint(float latitude, float longitude) const {
    float la = RoundToFloat(latitude * kDegToRadF), lo = RoundToFloat(longitude * kDegToRadF);
    MegaMap* best = nullptr;
    float bestArea = 0;
    MultiMegaMap* self = const_cast<MultiMegaMap*>(this);
    for (unsigned long i = 0; MultiMegaMapRec* r = self->GetRec(i); ++i) {
        MegaMap* map = r->map;
        const MapLayers* m = map ? map->MapLayer : nullptr;
        if (!m) continue;
        const MapInfo& info = m->Info;
        if (!(info.lat1 <= la && la <= info.lat2 && info.lon1 <= lo && lo <= info.lon2)) continue;
        float area = RoundToFloat((info.lat2 - info.lat1) * (info.lon2 - info.lon1));
        // For maps of area 4, 2 and 2 that all hold the point, the strict comparison answers the
        // second.
        if (!best || area < bestArea) {
            best = map;
            bestArea = area;
        }
    }
    return best;
}

void MultiMegaMap::ReDrawAll() {
    // Its own walk: a caller in the middle of GetFirstMap/GetNextMap keeps its place.
    for (unsigned long i = 0; MultiMegaMapRec* r = GetRec(i); ++i)
        if (r->map) r->map->ReDraw();
}

void MultiMegaMap::SetCursor(HCURSOR cursor) {
    for (unsigned long i = 0; MultiMegaMapRec* r = GetRec(i); ++i) {
        if (!r->map || !r->map->hWnd || !IsWindow(r->map->hWnd)) continue;
        HWND w = r->map->hWnd;
        if (cursor) {
            HCURSOR old = (HCURSOR)SetClassLongPtrA(w, GCLP_HCURSOR, (LONG_PTR)cursor);
            // A second replacement keeps the window's own cursor, not the first replacement.
            if (!r->cursor) r->cursor = old;
        } else if (r->cursor) {
            SetClassLongPtrA(w, GCLP_HCURSOR, (LONG_PTR)r->cursor);
            r->cursor = nullptr;
        }
    }
}

bool MultiMegaMap::AppendWord(const char* text) {
    uint32_t len = (uint32_t)strlen(text);
    if (!m_words) {
        // The 5 spare bytes stay zero, so the list ends in an empty text without a separate write;
        // the growth test below keeps the same reserve.
        uint32_t size = kWordsStart;
        while (len + 1 + 5 > size) size += len + 256;
        m_words = MAP_NEW_ARRAY(char, size, "char[m_words]");
        if (!m_words) return false;
        memset(m_words, 0, size);
        m_wordsSize = size;
        m_wordsUsed = 0;
    }
    if (m_wordsUsed + len + 1 + 5 > m_wordsSize) {
        // Growing by len + 256 is enough, because the used part plus its reserve fits the old
        // size. With 1024 bytes, 1000 used and a text of 30, 1000 + 36 is over 1024, so the new
        // size is 1310.
        uint32_t size = m_wordsSize + len + 256;
        char* grown = MAP_NEW_ARRAY(char, size, "char[m_words grown]");
        if (!grown) return false;
        memset(grown, 0, size);
        memcpy(grown, m_words, m_wordsUsed);
        MAP_DELETE_ARRAY(m_words);
        m_words = grown;
        m_wordsSize = size;
    }
    memcpy(m_words + m_wordsUsed, text, len + 1);
    m_wordsUsed += len + 1;
    return true;
}

char* MultiMegaMap::FindAdrInMap(const char* query, int mode, float* latitude, float* longitude) {
    // The previous result is freed before anything else, even for a null query, so a pointer from
    // an earlier search is dead from here on. AppendWord relies on the macro leaving m_words null.
    MAP_DELETE_ARRAY(m_words);
    m_wordsSize = m_wordsUsed = 0;
    if (!query) return nullptr;
    // One bounded copy serves every map; the prefix search may put its words into the
    // dictionary's spelling, and later maps see that spelling.
    char q[kQueryMax + 1];
    size_t n = strlen(query);
    if (n > (size_t)kQueryMax) n = kQueryMax;
    memcpy(q, query, n);
    q[n] = 0;
    for (unsigned long i = 0; MultiMegaMapRec* r = GetRec(i); ++i) {
        bool done;
        try {
            done = !r->map || SearchMap(r->map, q, mode, latitude, longitude);
        } catch (...) {
            done = false;  // the texts of the search could not be built
        }
        if (!done) {
            // Out of memory (the pool has logged it): no partial list.
            MAP_DELETE_ARRAY(m_words);
            m_wordsSize = m_wordsUsed = 0;
            return nullptr;
        }
    }
    if (m_wordsUsed == 0) {
        MAP_DELETE_ARRAY(m_words);
        m_wordsSize = 0;
    }
    return m_words;
}

bool MultiMegaMap::SearchMap(MegaMap* map, char* q, int mode, float* latitude,
                             float* longitude) {
    MapLayers* m = map->MapLayer;
    if (!m) return true;

    // Word order: a word moved to the front may find more dictionary words.
    unsigned best = map->SerchNach(q);
    std::string bestText = q;
    std::string searched = q;  // the text the dictionary's found-word list belongs to
    const char* p = q;
    char token[Slovary::kMaxToken + 1];
    while (p && *p) {
        const char* next = NextToken(p, token);
        size_t tl = strlen(token);
        if (tl > 2) {
            // Builds the query with this word in front and its old place blanked: in "abc defg"
            // the word "defg" gives "defg abc" followed by blanks. Searching from tl + 1 skips the
            // copy just put in front. Words of one or two bytes are not tried.
            std::string cand = std::string(token) + " " + q;
            size_t at = cand.find(token, tl + 1);
            if (at != std::string::npos) cand.replace(at, tl, tl, ' ');
            std::vector<char> buf(cand.begin(), cand.end());
            buf.push_back(0);
            unsigned c = map->SerchNach(buf.data());
            searched = cand;
            if (c > best) {
                best = c;
                bestText = buf.data();
                searched = bestText;
            }
        }
        if (!next || next == p) break;
        p = next;
    }
    // The found-word list inside the map belongs to its latest SerchNach call. If a later
    // candidate lost, the best text is run again so that GetFoundWord reads the list that goes
    // with best.
    if (searched != bestText) {
        std::vector<char> buf(bestText.begin(), bestText.end());
        buf.push_back(0);
        map->SerchNach(buf.data());
    }

    if (mode == kFindAdrWords) {
        for (unsigned j = 0; j < best; ++j) {
            _Slov* w = map->GetFoundWord(j);
            if (w && w->count != 0 && w->text && !AppendWord(w->text)) return false;
        }
        return true;
    }
    if (mode != kFindAdrObjects && mode != kFindAdrExact) return true;

    std::string copy = q;
    // The object modes start from one dictionary word and examine only the objects listed under
    // it. namlay and namobj run in parallel: entry k of both together names one object.
    _Slov* w = map->FindWord(copy.c_str());
    if (!w || !w->namlay || !w->namobj) return true;
    std::vector<std::string> words;
    for (const char* s = copy.c_str(); s && *s;) {
        const char* next = NextToken(s, token);
        if (*token) {
            std::string t = token;
            LowerText(&t);
            words.push_back(t);
        }
        if (!next || next == s) break;
        s = next;
    }
    uint32_t results = 0;
    for (uint16_t k = 0; k < w->count; ++k) {
        uint16_t layer = w->namlay[k], object = w->namobj[k];
        if (!m->GetObject(layer, object)) continue;
        std::string name = ObjectName(m, layer, object, ' ');
        std::string result;
        if (mode == kFindAdrExact) {
            if (name != copy) continue;
            result = ObjectName(m, layer, object, '\n');
        } else {
            std::string low = name;
            LowerText(&low);
            bool all = true;
            for (const std::string& t : words)
                if (low.find(t) == std::string::npos) {
                    all = false;
                    break;
                }
            if (!all) continue;
            result = name;
        }
        if (!AppendWord(result.c_str())) return false;
        ++results;
        if (results == 1) {
            float x, y;
            if (ObjectPosition(m, layer, object, &x, &y)) {
                float la = 0, lo = 0;
                m->Proj.ScreenInGeoReadOnly(y, x, &la, &lo);
                if (latitude) *latitude = la;
                if (longitude) *longitude = lo;
            }
            if (mode == kFindAdrExact) break;
        }
        if (results > kResultsMax) break;
    }
    // Two or more matches have no single position, so zeros replace the one stored above; the
    // exact mode stops at its first match and cannot get here.
    if (results >= 2) {
        if (latitude) *latitude = 0;
        if (longitude) *longitude = 0;
    }
    return true;
}
