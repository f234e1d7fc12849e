// Reading of a map set file (*.kmp): every block scrambled on its own under the map key.
#include <cstring>

#include "mapalloc.h"
#include "maplayers.h"
#include "shifr.h"

namespace {
const uint32_t kMaxLayers = 10000;
const uint32_t kLayRecord = 36;

// Why a map set was refused, for the message that names the file.
const char kFaultOpen[] = "файл не открывается";
const char kFaultShort[] = "файл короче, чем указано в нём (обрезан или повреждён)";
const char kFaultMemory[] = "не хватает памяти";

unsigned char g_mapKey[64];
int g_mapKeyLen = 0;

void EnsureKey() {
    if (g_mapKeyLen == 0) {
        memcpy(g_mapKey, kShifrMapKeyDefault, sizeof(kShifrMapKeyDefault));
        g_mapKeyLen = (int)sizeof(kShifrMapKeyDefault);
    }
}

class KmpFile {
public:
    explicit KmpFile(const char* path) : h_(INVALID_HANDLE_VALUE), left_(0) {
        h_ = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        LARGE_INTEGER size;
        if (h_ != INVALID_HANDLE_VALUE && GetFileSizeEx(h_, &size)) left_ = (uint64_t)size.QuadPart;
    }
    ~KmpFile() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    bool Open() const { return h_ != INVALID_HANDLE_VALUE; }
    // Whether count elements of size bytes can still be in the file: a count that claims more
    // than the file holds is refused before anything is allocated for it.
    bool Holds(uint64_t count, uint64_t size) const { return count * size <= left_; }
    bool Read(void* p, uint64_t bytes) {
        if (bytes > left_) return false;
        unsigned char* d = (unsigned char*)p;
        while (bytes > 0) {
            DWORD chunk = bytes > 0x40000000 ? 0x40000000 : (DWORD)bytes;
            DWORD got = 0;
            if (!ReadFile(h_, d, chunk, &got, NULL) || got != chunk) return false;
            d += got;
            bytes -= got;
            left_ -= got;
        }
        return true;
    }
    // A 4-byte count, descrambled alone.
    bool Count(uint32_t* v) {
        if (!Read(v, 4)) return false;
        MapLayers::ShifrBlock(v, 4, 0);
        return true;
    }
    bool Block(void* p, uint64_t bytes) {
        if (!Read(p, bytes)) return false;
        MapLayers::ShifrBlock(p, (int32_t)bytes, 0);
        return true;
    }

private:
    HANDLE h_;
    uint64_t left_;
};

void Progress(HWND w, int pos) {
    if (w) SendMessageA(w, 0x402, (WPARAM)pos, 0);
}

void CopyPath(MapInfo& info, const char* path) {
    size_t n = strlen(path);
    if (n > 259) n = 259;
    memcpy(info.path, path, n);
    info.path[n] = 0;
}
}  // namespace

void MapLayers::SetMapKey(const unsigned char* key, int length) {
    if (!key || length <= 0 || length > (int)sizeof(g_mapKey)) return;
    memcpy(g_mapKey, key, length);
    g_mapKeyLen = length;
}

void MapLayers::ResetMapKey() { g_mapKeyLen = 0; }

void MapLayers::LoadMapKeySetting(const char* iniPath) {
    unsigned char key[64];
    int n = ShifrKeySetting(iniPath, "Maps", "MapKey", kShifrMapKeyDefault,
                            (int)sizeof(kShifrMapKeyDefault), key, (int)sizeof(key));
    if (n > 0) SetMapKey(key, n);
}

int MapLayers::GetMapKey(unsigned char* out, int capacity) {
    EnsureKey();
    if (!out || capacity < g_mapKeyLen) return 0;
    memcpy(out, g_mapKey, g_mapKeyLen);
    return g_mapKeyLen;
}

void MapLayers::ShifrBlock(void* buffer, int32_t length, uint8_t direction) {
    if (!buffer || length <= 0) return;
    EnsureKey();
    unsigned char key[64];
    memcpy(key, g_mapKey, g_mapKeyLen);
    unsigned char* b = (unsigned char*)buffer;
    if (direction) {
        Shifr::RotateBits(b, length, 1);
        Shifr::XorKey(b, length, key, g_mapKeyLen);
    } else {
        Shifr::XorKey(b, length, key, g_mapKeyLen);
        Shifr::RotateBits(b, length, -1);
    }
}

int32_t MapLayers::LoadMapKmp(const char* path, HWND progress) {
    FreeMem();
    Sl.FreeMem();
    if (progress) SendMessageA(progress, 0x401, 0, 0x90000);
    if (!path) {
        LoadFault = kFaultOpen;
        return kKmpBadFile;
    }
    KmpFile f(path);
    if (!f.Open()) {
        LoadFault = kFaultOpen;
        return kKmpBadFile;
    }
    int32_t result = kKmpBadFile;
    LoadFault = nullptr;
    auto fail = [&](int32_t code, const char* why = nullptr) {
        FreeMem();
        Sl.FreeMem();
        LoadFault = why ? why : code == kKmpNoMemory ? kFaultMemory : kFaultShort;
        return code;
    };

    // Head: three 8-byte blocks, then the header block.
    float head[6];
    for (int i = 0; i < 3; ++i)
        if (!f.Block(&head[i * 2], 8)) return fail(kKmpBadFile);
    uint32_t n = 0;
    if (!f.Count(&n)) return fail(kKmpBadFile);
    Info.flag = 1;
    if (n > 0) {
        if (!f.Holds(n, 1)) return fail(kKmpBadFile);
        uint8_t* hb = MAP_NEW_ARRAY(unsigned char, n, "lenDpinf");
        if (!hb) return fail(kKmpNoMemory);
        if (!f.Block(hb, n)) {
            MAP_DELETE_ARRAY(hb);
            return fail(kKmpBadFile);
        }
        Info.flag = hb[0];
        memset(Info.title, 0, sizeof(Info.title));
        if (n > 1) memcpy(Info.title, hb + 1, n - 1 < 50 ? n - 1 : 50);
        Info.title[49] = 0;
        MAP_DELETE_ARRAY(hb);
    }
    CopyPath(Info, path);
    SetMapArea(head[2], head[3], head[4], head[5], head[0], head[1]);

    // Layers.
    uint32_t kol = 0;
    if (!f.Count(&kol)) return fail(kKmpBadFile);
    if (kol > kMaxLayers) return fail(kKmpBadFile, "больше 10000 слоёв");
    if (!f.Holds(kol, kLayRecord)) return fail(kKmpBadFile);
    uint8_t* raw = MAP_NEW_ARRAY(uint8_t, (size_t)kol * kLayRecord, "_Lay[KolLayer] file records");
    if (!raw) return fail(kKmpNoMemory);
    if (!f.Block(raw, (uint64_t)kol * kLayRecord)) {
        MAP_DELETE_ARRAY(raw);
        return fail(kKmpBadFile);
    }
    Layer = MAP_NEW_ARRAY(_Lay, kol, "_Lay[KolLayer]");
    if (!Layer) {
        MAP_DELETE_ARRAY(raw);
        return fail(kKmpNoMemory);
    }
    if (kol) memset(Layer, 0, sizeof(_Lay) * kol);
    KolLayer = kol;
    uint64_t totalObjects = 0;
    for (uint32_t i = 0; i < kol; ++i) {
        const uint8_t* r = raw + (size_t)i * kLayRecord;
        _Lay& L = Layer[i];
        L.MaxLevel = r[0];
        L.MinLevel = r[1];
        L.Type = r[2];
        L.Reserved1 = r[3];
        memcpy(&L.Kind, r + 4, 4);
        L.Mode = r[8];
        memcpy(L.Reserved2, r + 9, 3);
        memcpy(&L.KolMapObj, r + 16, 4);
        memcpy(&L.KolGroop, r + 28, 2);
        memcpy(&L.Reserved3, r + 30, 2);
        totalObjects += L.KolMapObj;
    }
    MAP_DELETE_ARRAY(raw);
    for (uint32_t i = 0; i < kol; ++i) {
        // Object indices in the group lists, the occurrences and the info owners are 16-bit, and
        // the drawing walks the group cells as a square grid: anything else is a damaged file.
        if (Layer[i].KolMapObj > 65535) return fail(kKmpBadFile, "в слое больше 65535 объектов");
        uint32_t side = 0;
        while ((side + 1) * (side + 1) <= Layer[i].KolGroop) ++side;
        if (side * side != Layer[i].KolGroop)
            return fail(kKmpBadFile, "сетка групп слоя не квадратная");
    }
    // Every object has a rectangle and a point count further on in the file.
    if (!f.Holds(totalObjects, sizeof(_SRECT) + sizeof(uint16_t))) return fail(kKmpBadFile);

    // Group lists.
    uint32_t g = 0;
    if (!f.Count(&g) || !f.Holds(g, 2)) return fail(kKmpBadFile);
    MasGr.data = MAP_NEW_ARRAY(uint16_t, g, "MasGr.resmem");
    if (!MasGr.data) return fail(kKmpNoMemory);
    MasGr.count = MasGr.resmem = g;
    if (!f.Block(MasGr.data, (uint64_t)g * 2)) return fail(kKmpBadFile);
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < kol; ++i) {
        _Lay& L = Layer[i];
        L.Groop = MAP_NEW_ARRAY(uint16_t*, L.KolGroop, "Groop[KolGroop]");
        if (!L.Groop) return fail(kKmpNoMemory);
        L.resmem = L.KolMapObj;
        L.MapObj = MAP_NEW_ARRAY(_MapObj, L.KolMapObj, "_MapObj[KolMapObj]");
        if (!L.MapObj) return fail(kKmpNoMemory);
        if (L.KolMapObj) memset(L.MapObj, 0, sizeof(_MapObj) * L.KolMapObj);
        for (uint32_t c = 0; c < L.KolGroop; ++c) {
            L.Groop[c] = nullptr;
            if (cursor >= g) continue;  // the store has run out: no list for the cell
            uint32_t len = MasGr.data[cursor];
            // A list that starts in the store must end in it, and may name only objects
            // of its own layer.
            if (len > g - cursor - 1) return fail(kKmpBadFile, "список группы выходит за свой массив");
            const uint16_t* list = MasGr.data + cursor;
            for (uint32_t t = 1; t <= len; ++t)
                if (list[t] >= L.KolMapObj)
                    return fail(kKmpBadFile, "список группы называет объект, которого нет в слое");
            L.Groop[c] = MasGr.data + cursor;
            cursor += 1 + len;
        }
    }
    Progress(progress, 1);

    // Layer style blocks.
    uint32_t il = 0;
    if (!f.Count(&il) || !f.Holds(il, 1)) return fail(kKmpBadFile);
    if (il) {
        MasIl.data = MAP_NEW_ARRAY(uint8_t, il, "MasIl.resmem");
        if (!MasIl.data) return fail(kKmpNoMemory);
        MasIl.count = MasIl.resmem = il;
        if (!f.Block(MasIl.data, il)) return fail(kKmpBadFile);
        uint32_t pos = 0;
        for (uint32_t i = 0; i < kol && pos < il; ++i) {
            if (il - pos < 4) return fail(kKmpBadFile, "стиль слоя выходит за свой массив");
            uint32_t L;
            memcpy(&L, MasIl.data + pos, 4);
            if (L > il - pos - 4) return fail(kKmpBadFile, "стиль слоя выходит за свой массив");
            // The scale ranges inside must not reach past the block either.
            uint32_t r = 0;
            while (r < L) {
                if (L - r < 4) return fail(kKmpBadFile, "диапазон масштабов выходит за стиль слоя");
                uint16_t rl;
                memcpy(&rl, MasIl.data + pos + 4 + r, 2);
                if (rl < 2 || rl > L - r - 2) return fail(kKmpBadFile, "диапазон масштабов выходит за стиль слоя");
                r += 2 + rl;
            }
            Layer[i].DpIfo = L ? MasIl.data + pos : nullptr;
            pos += 4 + L;
        }
    }
    Progress(progress, 2);

    // Points, rectangles, point counts.
    uint32_t np = 0;
    if (!f.Count(&np) || !f.Holds(np, sizeof(SPOINT))) return fail(kKmpBadFile);
    MasPo.data = MAP_NEW_ARRAY(SPOINT, np, "MasPo.resmem");
    if (!MasPo.data) MasPo.data = MAP_NEW_ARRAY(SPOINT, np, "MasPo.resmem");
    if (!MasPo.data) return fail(kKmpNoMemory);
    MasPo.count = MasPo.resmem = np;
    if (!f.Block(MasPo.data, (uint64_t)np * sizeof(SPOINT))) return fail(kKmpBadFile);
    Progress(progress, 3);

    uint32_t nr = 0;
    if (!f.Count(&nr) || !f.Holds(nr, sizeof(_SRECT))) return fail(kKmpBadFile);
    MasRe.data = MAP_NEW_ARRAY(_SRECT, nr, "MasRe.resmem");
    if (!MasRe.data) MasRe.data = MAP_NEW_ARRAY(_SRECT, nr, "MasRe.resmem");
    if (!MasRe.data) return fail(kKmpNoMemory);
    MasRe.count = MasRe.resmem = nr;
    if (!f.Block(MasRe.data, (uint64_t)nr * sizeof(_SRECT))) return fail(kKmpBadFile);
    Progress(progress, 4);

    uint32_t nk = 0;
    if (!f.Count(&nk) || !f.Holds(nk, 2)) return fail(kKmpBadFile);
    MasKo.data = MAP_NEW_ARRAY(uint16_t, nk, "MasKo.resmem");
    if (!MasKo.data) MasKo.data = MAP_NEW_ARRAY(uint16_t, nk, "MasKo.resmem");
    if (!MasKo.data) return fail(kKmpNoMemory);
    MasKo.count = MasKo.resmem = nk;
    if (!f.Block(MasKo.data, (uint64_t)nk * 2)) return fail(kKmpBadFile);
    Progress(progress, 5);

    if (!LinkObjects()) return fail(kKmpBadFile, "точки, прямоугольники и числа точек не сходятся с объектами");

    // Dictionary: words, occurrences per word, occurrences.
    uint32_t s = 0;
    if (!f.Count(&s) || !f.Holds(s, 1)) return fail(kKmpBadFile);
    SlovStore& ws = Sl.Slova[0];
    ws.masslov = MAP_NEW_ARRAY(char, (size_t)s + 1, "Sl.Slova[0].resmem");
    if (!ws.masslov) return fail(kKmpNoMemory);
    ws.resmem = s + 1;
    ws.kolmasslov = s;
    if (!f.Block(ws.masslov, s)) return fail(kKmpBadFile);
    ws.masslov[s] = 0;
    Progress(progress, 6);

    uint32_t w = 0;
    if (!f.Count(&w) || !f.Holds(w, 2)) return fail(kKmpBadFile);
    Sl.MasAll.lenslov = MAP_NEW_ARRAY(uint16_t, (size_t)w + 1, "Sl.MasAll.resmem2");
    if (!Sl.MasAll.lenslov) return fail(kKmpNoMemory);
    Sl.MasAll.kollenslov = w;
    Sl.MasAll.resmem2 = w + 1;
    if (!f.Block(Sl.MasAll.lenslov, (uint64_t)w * 2)) return fail(kKmpBadFile);

    uint32_t m = 0;
    if (!f.Count(&m) || !f.Holds(m, 4)) return fail(kKmpBadFile);
    Sl.MasAll.namlay = MAP_NEW_ARRAY(uint16_t, (size_t)m + 1, "Sl.MasAll.resmem1");
    if (!Sl.MasAll.namlay) return fail(kKmpNoMemory);
    Sl.MasAll.namobj = MAP_NEW_ARRAY(uint16_t, (size_t)m + 1, "Sl.MasAll.resmem1");
    if (!Sl.MasAll.namobj) return fail(kKmpNoMemory);
    Sl.MasAll.kol = m;
    Sl.MasAll.resmem1 = m + 1;
    if (!f.Block(Sl.MasAll.namlay, (uint64_t)m * 2)) return fail(kKmpBadFile);
    if (!f.Block(Sl.MasAll.namobj, (uint64_t)m * 2)) return fail(kKmpBadFile);
    // Every occurrence names an object that exists, and the words' shares of the occurrences add
    // up to no more than there are: the search hangs names on the objects these indices name.
    uint64_t shares = 0;
    for (uint32_t j = 0; j < w; ++j) shares += Sl.MasAll.lenslov[j];
    if (shares > m) return fail(kKmpBadFile, "словарь насчитывает больше вхождений, чем хранит");
    for (uint32_t j = 0; j < m; ++j) {
        uint16_t lay = Sl.MasAll.namlay[j], obj = Sl.MasAll.namobj[j];
        if (lay >= kol || obj >= Layer[lay].KolMapObj)
            return fail(kKmpBadFile, "слово словаря ссылается на объект, которого нет в карте");
    }
    Progress(progress, 7);
    if (!Sl.MakeAddSlov(0)) return fail(kKmpBadFile, "словарь не строится");

    // Object info entries and their owners.
    uint32_t ni = 0;
    if (!f.Count(&ni) || !f.Holds(ni, 2)) return fail(kKmpBadFile);
    MasIn.data = MAP_NEW_ARRAY(uint16_t, (size_t)ni + 1, "MasIn.resmem");
    if (!MasIn.data) return fail(kKmpNoMemory);
    MasIn.count = ni;
    MasIn.resmem = ni + 1;
    if (!f.Block(MasIn.data, (uint64_t)ni * 2)) return fail(kKmpBadFile);
    MasIn.data[ni] = 0;
    Progress(progress, 8);

    uint32_t k = 0;
    bool haveOwners = f.Count(&k) && k > 0;
    if (haveOwners) {
        if (!f.Holds(k, 2)) return fail(kKmpBadFile);
        uint16_t* owners = MAP_NEW_ARRAY(uint16_t, k, "KolInfo");
        if (!owners) return fail(kKmpNoMemory);
        if (!f.Block(owners, (uint64_t)k * 2)) {
            MAP_DELETE_ARRAY(owners);
            return fail(kKmpBadFile);
        }
        uint32_t pairs = k / 2, pair = 0, ic = 0;
        for (uint32_t q = 0; q < pairs; ++q) {
            uint16_t lay = owners[q * 2], obj = owners[q * 2 + 1];
            if (lay >= kol || obj >= Layer[lay].KolMapObj) {
                MAP_DELETE_ARRAY(owners);
                return fail(kKmpBadFile, "описание ссылается на объект, которого нет в карте");
            }
        }
        bool bad = false;
        for (uint32_t li = 0; li < kol && !bad; ++li) {
            for (uint32_t o = 0; o < Layer[li].KolMapObj; ++o) {
                _MapObj& obj = Layer[li].MapObj[o];
                obj.RasInfo = nullptr;
                if (pair >= pairs || owners[pair * 2] != li || owners[pair * 2 + 1] != o) continue;
                ++pair;
                if (ic >= ni) continue;
                // The object's entries end at the first two consecutive end marks; they must be
                // there, and the entries must end inside that stretch.
                uint32_t e = ic;
                while (e + 1 < ni && !(MasIn.data[e] == 0xFFFF && MasIn.data[e + 1] == 0xFFFF)) ++e;
                if (e + 1 >= ni) {
                    bad = true;
                    break;
                }
                uint32_t len = InfoSequenceLength(MasIn.data + ic, MasIn.data + e + 2);
                if (len == 0) {
                    bad = true;
                    break;
                }
                obj.RasInfo = MasIn.data + ic;
                ic = e + 2;
            }
        }
        MAP_DELETE_ARRAY(owners);
        if (bad) return fail(kKmpBadFile, "описания объектов выходят за свой массив");
    } else {
        for (uint32_t li = 0; li < kol; ++li)
            for (uint32_t o = 0; o < Layer[li].KolMapObj; ++o) Layer[li].MapObj[o].RasInfo = nullptr;
    }

    Progress(progress, 9);
    CopyPath(Info, path);
    result = kKmpLoaded;
    return result;
}
