#include "kmpwriter.h"

#include <windows.h>

#include <cstring>
#include <map>

#include "mapalloc.h"
#include "maplayers.h"
#include "slovary.h"

namespace {
const double kDegToRad = 1.0 / 57.295780181884766;

template <class T>
void Put(std::vector<uint8_t>& u, const T& v) {
    const uint8_t* p = (const uint8_t*)&v;
    u.insert(u.end(), p, p + sizeof(T));
}
std::vector<uint8_t> U32(uint32_t v) {
    std::vector<uint8_t> u;
    Put(u, v);
    return u;
}
template <class T>
std::vector<uint8_t> Bytes(const T* p, size_t n) {
    const uint8_t* b = (const uint8_t*)p;
    return std::vector<uint8_t>(b, b + n * sizeof(T));
}
}  // namespace

int KmpWriter::AddLayer(int32_t kind, uint8_t type, uint8_t minLevel, uint8_t maxLevel,
                        uint8_t mode, uint16_t cells) {
    KmpLayer l;
    l.kind = kind;
    l.type = type;
    l.minLevel = minLevel;
    l.maxLevel = maxLevel;
    l.mode = mode;
    l.cells = cells;
    layers.push_back(l);
    return (int)layers.size() - 1;
}

int KmpWriter::AddObject(int layer, const std::vector<SPOINT>& points) {
    KmpObject o;
    o.points = points;
    layers[layer].objects.push_back(o);
    return (int)layers[layer].objects.size() - 1;
}

uint16_t KmpWriter::WordIndex(const std::string& w) {
    for (size_t i = 0; i < words_.size(); ++i)
        if (words_[i] == w) return (uint16_t)i;
    words_.push_back(w);
    occ_.emplace_back();
    return (uint16_t)(words_.size() - 1);
}

void KmpWriter::AddName(int layer, int object, uint16_t code, const char* text) {
    KmpObject& o = layers[layer].objects[object];
    o.lists.push_back(code);
    char token[Slovary::kMaxToken + 1];
    const char* p = text;
    while (p && *p) {
        const char* next = NextToken(p, token);
        if (*token) {
            // Words hold no blanks: a quoted phrase is filed word by word.
            std::string t(token);
            size_t s = 0;
            while (s < t.size()) {
                size_t e = t.find(' ', s);
                if (e == std::string::npos) e = t.size();
                if (e > s) {
                    uint16_t wi = WordIndex(t.substr(s, e - s));
                    o.lists.push_back(wi);
                    auto& oc = occ_[wi];
                    std::pair<uint16_t, uint16_t> ref((uint16_t)layer, (uint16_t)object);
                    bool have = false;
                    for (auto& r : oc) have = have || r == ref;
                    if (!have) oc.push_back(ref);
                }
                s = e + 1;
            }
        }
        if (next == p) break;
        p = next;
    }
    o.lists.push_back(0xFFFF);
}

void KmpWriter::AddData(int layer, int object, uint16_t code, const std::vector<uint16_t>& units) {
    KmpObject& o = layers[layer].objects[object];
    o.data.push_back(code);
    uint32_t L = (uint32_t)units.size();
    o.data.push_back((uint16_t)(L & 0xFFFF));
    o.data.push_back((uint16_t)(L >> 16));
    o.data.insert(o.data.end(), units.begin(), units.end());
}

void KmpWriter::AddStyleRange(int layer, uint8_t maxLevel, uint8_t minLevel, int64_t fill,
                              int penStyle, int penWidth, uint32_t penColour, int pointKind) {
    std::vector<uint8_t> items;
    if (fill >= 0) {
        Put(items, (uint16_t)1);
        Put(items, (uint32_t)fill);
    }
    if (penStyle >= 0) {
        Put(items, (uint16_t)2);
        Put(items, (uint32_t)penStyle);
        Put(items, (uint32_t)penWidth);
        Put(items, penColour);
    }
    if (pointKind >= 0) {
        Put(items, (uint16_t)4);
        Put(items, (uint16_t)pointKind);
    }
    KmpLayer& l = layers[layer];
    l.hasStyle = true;
    Put(l.style, (uint16_t)(items.size() + 2));
    l.style.push_back(maxLevel);
    l.style.push_back(minLevel);
    l.style.insert(l.style.end(), items.begin(), items.end());
}

bool KmpWriter::BuildUnits(std::vector<std::vector<uint8_t>>* units) {
    std::vector<std::vector<uint8_t>>& u = *units;
    u.assign(kUnitCount, std::vector<uint8_t>());
    float head[6] = {width, height, (float)(lat1 * kDegToRad), (float)(lon1 * kDegToRad),
                     (float)(lat2 * kDegToRad), (float)(lon2 * kDegToRad)};
    u[kUnitHead0] = Bytes(head, 2);
    u[kUnitHead1] = Bytes(head + 2, 2);
    u[kUnitHead2] = Bytes(head + 4, 2);
    if (writeHeader) {
        std::vector<uint8_t> hb(51, 0);
        hb[0] = flag;
        memcpy(&hb[1], title.data(), title.size() < 50 ? title.size() : 50);
        u[kUnitHeader] = hb;
    }
    u[kUnitHeaderLen] = U32((uint32_t)u[kUnitHeader].size());

    u[kUnitLayerCount] = U32((uint32_t)layers.size());
    std::vector<uint8_t>& lays = u[kUnitLayers];
    std::vector<uint16_t> groups, kolpo, info, owners;
    std::vector<uint8_t> styles;
    std::vector<SPOINT> points;
    std::vector<_SRECT> rects;
    for (size_t li = 0; li < layers.size(); ++li) {
        KmpLayer& L = layers[li];
        uint8_t rec[36] = {0};
        rec[0] = L.maxLevel;
        rec[1] = L.minLevel;
        rec[2] = L.type;
        rec[3] = L.reserved1;
        memcpy(rec + 4, &L.kind, 4);
        rec[8] = L.mode;
        uint32_t nobj = (uint32_t)L.objects.size();
        memcpy(rec + 16, &nobj, 4);
        memcpy(rec + 28, &L.cells, 2);
        lays.insert(lays.end(), rec, rec + 36);

        // The group lists come from the objects themselves, as the map view builds them.
        std::vector<_SRECT> lrects(nobj ? nobj : 1);
        std::vector<_MapObj> objs(nobj ? nobj : 1);
        for (uint32_t o = 0; o < nobj; ++o) {
            objs[o].Re = &lrects[o];
            objs[o].Po = L.objects[o].points.empty() ? nullptr : L.objects[o].points.data();
            objs[o].KolPo = (uint32_t)L.objects[o].points.size();
            objs[o].Dat = 0;
            objs[o].RasInfo = nullptr;
        }
        _Lay lay;
        memset(&lay, 0, sizeof(lay));
        lay.Type = L.type;
        lay.MapObj = objs.data();
        lay.KolMapObj = nobj;
        uint16_t** table = MapLayers::MakePodGroop(&lay, L.cells, width, height, NULL);
        if (!table) return false;
        for (uint32_t c = 0; c < L.cells; ++c) {
            if (table[c]) {
                groups.insert(groups.end(), table[c], table[c] + 1 + table[c][0]);
            } else {
                groups.push_back(0);
            }
        }
        MapLayers::FreePodGroop(table, L.cells);

        // The record is the layer's style block itself: its length, then its scale ranges.
        std::vector<uint8_t> srec;
        Put(srec, L.hasStyle ? (uint32_t)L.style.size() : 0u);
        if (L.hasStyle) srec.insert(srec.end(), L.style.begin(), L.style.end());
        styles.insert(styles.end(), srec.begin(), srec.end());

        for (uint32_t o = 0; o < nobj; ++o) {
            KmpObject& ob = L.objects[o];
            points.insert(points.end(), ob.points.begin(), ob.points.end());
            rects.push_back(lrects[o]);
            kolpo.push_back((uint16_t)ob.points.size());
            if (ob.lists.empty() && ob.data.empty()) continue;
            info.insert(info.end(), ob.data.begin(), ob.data.end());
            if (ob.lists.empty()) {
                // The reader finds an object's end by a list's end mark followed by the final one.
                info.push_back(1);
                info.push_back(0xFFFF);
            } else {
                info.insert(info.end(), ob.lists.begin(), ob.lists.end());
            }
            info.push_back(0xFFFF);
            owners.push_back((uint16_t)li);
            owners.push_back((uint16_t)o);
        }
    }
    u[kUnitGroupLen] = U32((uint32_t)groups.size());
    u[kUnitGroups] = Bytes(groups.data(), groups.size());
    u[kUnitStyleLen] = U32((uint32_t)styles.size());
    u[kUnitStyles] = styles;
    u[kUnitPointCount] = U32((uint32_t)points.size());
    u[kUnitPoints] = Bytes(points.data(), points.size());
    u[kUnitRectCount] = U32((uint32_t)rects.size());
    u[kUnitRects] = Bytes(rects.data(), rects.size());
    u[kUnitKoCount] = U32((uint32_t)kolpo.size());
    u[kUnitKo] = Bytes(kolpo.data(), kolpo.size());

    std::vector<uint8_t> wordBytes;
    std::vector<uint16_t> lenslov, namlay, namobj;
    for (size_t i = 0; i < words_.size(); ++i) {
        wordBytes.insert(wordBytes.end(), words_[i].begin(), words_[i].end());
        wordBytes.push_back(0);
        lenslov.push_back((uint16_t)occ_[i].size());
        for (auto& r : occ_[i]) {
            namlay.push_back(r.first);
            namobj.push_back(r.second);
        }
    }
    u[kUnitWordLen] = U32((uint32_t)wordBytes.size());
    u[kUnitWords] = wordBytes;
    u[kUnitWordCount] = U32((uint32_t)lenslov.size());
    u[kUnitLenSlov] = Bytes(lenslov.data(), lenslov.size());
    u[kUnitOccCount] = U32((uint32_t)namlay.size());
    u[kUnitNamLay] = Bytes(namlay.data(), namlay.size());
    u[kUnitNamObj] = Bytes(namobj.data(), namobj.size());
    u[kUnitInfoLen] = U32((uint32_t)info.size());
    u[kUnitInfo] = Bytes(info.data(), info.size());
    u[kUnitOwnerCount] = U32((uint32_t)owners.size());
    u[kUnitOwners] = Bytes(owners.data(), owners.size());
    return true;
}

std::vector<uint8_t> KmpWriter::Assemble(const std::vector<std::vector<uint8_t>>& units) {
    size_t total = 0;
    for (auto& x : units) total += x.size();
    std::vector<uint8_t> out;
    out.reserve(total);
    for (auto& x : units) {
        size_t at = out.size();
        out.insert(out.end(), x.begin(), x.end());
        if (!x.empty()) MapLayers::ShifrBlock(out.data() + at, (int32_t)x.size(), 1);
    }
    return out;
}

bool KmpWriter::Save(const char* path) {
    std::vector<std::vector<uint8_t>> units;
    if (!BuildUnits(&units)) return false;
    return WriteFileBytes(path, Assemble(units));
}

bool WriteFileBytes(const char* path, const std::vector<uint8_t>& bytes) {
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    size_t pos = 0;
    bool ok = true;
    while (ok && pos < bytes.size()) {
        DWORD chunk = (DWORD)((bytes.size() - pos) > 0x10000000 ? 0x10000000 : bytes.size() - pos);
        DWORD done = 0;
        ok = WriteFile(h, bytes.data() + pos, chunk, &done, NULL) && done == chunk;
        pos += done;
    }
    CloseHandle(h);
    return ok;
}

bool ReadFileBytes(const char* path, std::vector<uint8_t>* bytes) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(h, &size) != 0;
    if (ok) {
        bytes->resize((size_t)size.QuadPart);
        size_t pos = 0;
        while (ok && pos < bytes->size()) {
            DWORD chunk = (DWORD)((bytes->size() - pos) > 0x10000000 ? 0x10000000 : bytes->size() - pos);
            DWORD got = 0;
            ok = ReadFile(h, bytes->data() + pos, chunk, &got, NULL) && got == chunk;
            pos += got;
        }
    }
    CloseHandle(h);
    return ok;
}
