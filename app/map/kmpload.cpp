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
}  // namespace

class KmpFile {
public:
    explicit KmpFile(const char* path) : h_(INVALID_HANDLE_VALUE), left_(0) {
        h_ = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        LARGE_INTEGER size;
        if (h_ != INVALID_HANDLE_VALUE && GetFileSizeEx(h_, &size)) left_ = (uint64_t)size.QuadPart;
    }
    // The same reading over bytes already in memory (a file read whole, or a test's buffer).
    KmpFile(const uint8_t* data, size_t size) : h_(INVALID_HANDLE_VALUE), mem_(data), left_(data ? size : 0) {}
    ~KmpFile() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    bool Open() const { return h_ != INVALID_HANDLE_VALUE || mem_; }
    // Whether count elements of size bytes can still be in the file: a count that claims more
    // than the file holds is refused before anything is allocated for it.
    bool Holds(uint64_t count, uint64_t size) const { return count * size <= left_; }
    bool Read(void* p, uint64_t bytes) {
        if (bytes > left_) return false;
        unsigned char* d = (unsigned char*)p;
        if (mem_) {
            memcpy(d, mem_, (size_t)bytes);
            mem_ += bytes;
            left_ -= bytes;
            return true;
        }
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
    const uint8_t* mem_ = nullptr;
    uint64_t left_;
};

namespace {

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
    return LoadKmpFrom(f, path, progress);
}

int32_t MapLayers::LoadMapKmpMem(const uint8_t* data, size_t size, const char* name, HWND progress) {
    FreeMem();
    Sl.FreeMem();
    if (progress) SendMessageA(progress, 0x401, 0, 0x90000);
    KmpFile f(data, size);
    if (!f.Open() || !name) {
        LoadFault = kFaultOpen;
        return kKmpBadFile;
    }
    return LoadKmpFrom(f, name, progress);
}

// The record kinds of the file in their order. Each reader takes its own count first, refuses a
// count that claims more than the file still holds and keeps within what it read; it answers
// null, or why the set is refused.
int32_t MapLayers::LoadKmpFrom(KmpFile& f, const char* path, HWND progress) {
    typedef const char* (MapLayers::*Reader)(KmpFile&);
    static const struct {
        Reader read;
        int progress;  // the bar's position once the part is in, 0 for none
    } kParts[] = {
        {&MapLayers::ReadKmpHead, 0},        {&MapLayers::ReadKmpLayers, 0},
        {&MapLayers::ReadKmpGroups, 1},      {&MapLayers::ReadKmpStyles, 2},
        {&MapLayers::ReadKmpPoints, 3},      {&MapLayers::ReadKmpRects, 4},
        {&MapLayers::ReadKmpPointCounts, 5}, {&MapLayers::LinkKmpObjects, 0},
        {&MapLayers::ReadKmpWords, 6},       {&MapLayers::ReadKmpOccurrences, 7},
        {&MapLayers::BuildKmpDictionary, 0}, {&MapLayers::ReadKmpInfo, 8},
        {&MapLayers::ReadKmpInfoOwners, 9},
    };
    LoadFault = nullptr;
    for (const auto& part : kParts) {
        if (const char* fault = (this->*part.read)(f)) {
            FreeMem();
            Sl.FreeMem();
            LoadFault = fault;
            return fault == kFaultMemory ? kKmpNoMemory : kKmpBadFile;
        }
        if (part.progress) Progress(progress, part.progress);
    }
    CopyPath(Info, path);
    return kKmpLoaded;
}

// Three 8-byte blocks (the picture's size, the south-west and the north-east corner), then the
// header block: the flag and the title.
const char* MapLayers::ReadKmpHead(KmpFile& f) {
    float head[6];
    for (int i = 0; i < 3; ++i)
        if (!f.Block(&head[i * 2], 8)) return kFaultShort;
    uint32_t n = 0;
    if (!f.Count(&n)) return kFaultShort;
    Info.flag = 1;
    if (n > 0) {
        if (!f.Holds(n, 1)) return kFaultShort;
        uint8_t* hb = MAP_NEW_ARRAY(unsigned char, n, "lenDpinf");
        if (!hb) return kFaultMemory;
        if (!f.Block(hb, n)) {
            MAP_DELETE_ARRAY(hb);
            return kFaultShort;
        }
        Info.flag = hb[0];
        memset(Info.title, 0, sizeof(Info.title));
        if (n > 1) memcpy(Info.title, hb + 1, n - 1 < 50 ? n - 1 : 50);
        Info.title[49] = 0;
        MAP_DELETE_ARRAY(hb);
    }
    SetMapArea(head[2], head[3], head[4], head[5], head[0], head[1]);
    return nullptr;
}

// The layer records, 36 bytes each.
const char* MapLayers::ReadKmpLayers(KmpFile& f) {
    uint32_t kol = 0;
    if (!f.Count(&kol)) return kFaultShort;
    if (kol > kMaxLayers) return "больше 10000 слоёв";
    if (!f.Holds(kol, kLayRecord)) return kFaultShort;
    uint8_t* raw = MAP_NEW_ARRAY(uint8_t, (size_t)kol * kLayRecord, "_Lay[KolLayer] file records");
    if (!raw) return kFaultMemory;
    if (!f.Block(raw, (uint64_t)kol * kLayRecord)) {
        MAP_DELETE_ARRAY(raw);
        return kFaultShort;
    }
    Layer = MAP_NEW_ARRAY(_Lay, kol, "_Lay[KolLayer]");
    if (!Layer) {
        MAP_DELETE_ARRAY(raw);
        return kFaultMemory;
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
        if (Layer[i].KolMapObj > 65535) return "в слое больше 65535 объектов";
        uint32_t side = 0;
        while ((side + 1) * (side + 1) <= Layer[i].KolGroop) ++side;
        if (side * side != Layer[i].KolGroop) return "сетка групп слоя не квадратная";
    }
    // Every object has a rectangle and a point count further on in the file.
    if (!f.Holds(totalObjects, sizeof(_SRECT) + sizeof(uint16_t))) return kFaultShort;
    return nullptr;
}

// The group lists of every layer's cells in one store; the layers' object tables are made here.
const char* MapLayers::ReadKmpGroups(KmpFile& f) {
    uint32_t g = 0;
    if (!f.Count(&g) || !f.Holds(g, 2)) return kFaultShort;
    MasGr.data = MAP_NEW_ARRAY(uint16_t, g, "MasGr.resmem");
    if (!MasGr.data) return kFaultMemory;
    MasGr.count = MasGr.resmem = g;
    if (!f.Block(MasGr.data, (uint64_t)g * 2)) return kFaultShort;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < KolLayer; ++i) {
        _Lay& L = Layer[i];
        L.Groop = MAP_NEW_ARRAY(uint16_t*, L.KolGroop, "Groop[KolGroop]");
        if (!L.Groop) return kFaultMemory;
        L.resmem = L.KolMapObj;
        L.MapObj = MAP_NEW_ARRAY(_MapObj, L.KolMapObj, "_MapObj[KolMapObj]");
        if (!L.MapObj) return kFaultMemory;
        if (L.KolMapObj) memset(L.MapObj, 0, sizeof(_MapObj) * L.KolMapObj);
        for (uint32_t c = 0; c < L.KolGroop; ++c) {
            L.Groop[c] = nullptr;
            if (cursor >= g) continue;  // the store has run out: no list for the cell
            uint32_t len = MasGr.data[cursor];
            // A list that starts in the store must end in it, and may name only objects
            // of its own layer.
            if (len > g - cursor - 1) return "список группы выходит за свой массив";
            const uint16_t* list = MasGr.data + cursor;
            for (uint32_t t = 1; t <= len; ++t)
                if (list[t] >= L.KolMapObj) return "список группы называет объект, которого нет в слое";
            L.Groop[c] = MasGr.data + cursor;
            cursor += 1 + len;
        }
    }
    return nullptr;
}

// The layers' style records in one store: each a 4-byte length and its scale ranges.
const char* MapLayers::ReadKmpStyles(KmpFile& f) {
    uint32_t il = 0;
    if (!f.Count(&il) || !f.Holds(il, 1)) return kFaultShort;
    if (!il) return nullptr;
    MasIl.data = MAP_NEW_ARRAY(uint8_t, il, "MasIl.resmem");
    if (!MasIl.data) return kFaultMemory;
    MasIl.count = MasIl.resmem = il;
    if (!f.Block(MasIl.data, il)) return kFaultShort;
    uint32_t pos = 0;
    for (uint32_t i = 0; i < KolLayer && pos < il; ++i) {
        if (il - pos < 4) return "стиль слоя выходит за свой массив";
        uint32_t L;
        memcpy(&L, MasIl.data + pos, 4);
        if (L > il - pos - 4) return "стиль слоя выходит за свой массив";
        // The scale ranges inside must not reach past the block either.
        uint32_t r = 0;
        while (r < L) {
            if (L - r < 4) return "диапазон масштабов выходит за стиль слоя";
            uint16_t rl;
            memcpy(&rl, MasIl.data + pos + 4 + r, 2);
            if (rl < 2 || rl > L - r - 2) return "диапазон масштабов выходит за стиль слоя";
            r += 2 + rl;
        }
        Layer[i].DpIfo = L ? MasIl.data + pos : nullptr;
        pos += 4 + L;
    }
    return nullptr;
}

namespace {
// A store of the objects' geometry: its count, then its elements. Where the first allocation
// fails it is tried once more.
template <class T>
const char* ReadGeometryStore(KmpFile& f, MapStore<T>& store, const char* var, const char* type) {
    uint32_t n = 0;
    if (!f.Count(&n) || !f.Holds(n, sizeof(T))) return kFaultShort;
    const size_t bytes = sizeof(T) * (size_t)n;
    store.data = (T*)MapTrackNew(bytes, __FILE__, __LINE__, __PRETTY_FUNCTION__, var, type);
    if (!store.data)
        store.data = (T*)MapTrackNew(bytes, __FILE__, __LINE__, __PRETTY_FUNCTION__, var, type);
    if (!store.data) return kFaultMemory;
    store.count = store.resmem = n;
    if (!f.Block(store.data, (uint64_t)n * sizeof(T))) return kFaultShort;
    return nullptr;
}
}  // namespace

const char* MapLayers::ReadKmpPoints(KmpFile& f) {
    return ReadGeometryStore(f, MasPo, "MasPo.resmem", "SPOINT");
}

const char* MapLayers::ReadKmpRects(KmpFile& f) {
    return ReadGeometryStore(f, MasRe, "MasRe.resmem", "_SRECT");
}

const char* MapLayers::ReadKmpPointCounts(KmpFile& f) {
    return ReadGeometryStore(f, MasKo, "MasKo.resmem", "uint16_t");
}

const char* MapLayers::LinkKmpObjects(KmpFile&) {
    return LinkObjects() ? nullptr : "точки, прямоугольники и числа точек не сходятся с объектами";
}

// The dictionary's words, one text.
const char* MapLayers::ReadKmpWords(KmpFile& f) {
    uint32_t s = 0;
    if (!f.Count(&s) || !f.Holds(s, 1)) return kFaultShort;
    SlovStore& ws = Sl.Slova[0];
    ws.masslov = MAP_NEW_ARRAY(char, (size_t)s + 1, "Sl.Slova[0].resmem");
    if (!ws.masslov) return kFaultMemory;
    ws.resmem = s + 1;
    ws.kolmasslov = s;
    if (!f.Block(ws.masslov, s)) return kFaultShort;
    ws.masslov[s] = 0;
    return nullptr;
}

// The occurrences per word, then the occurrences: the layer and the object of each.
const char* MapLayers::ReadKmpOccurrences(KmpFile& f) {
    uint32_t w = 0;
    if (!f.Count(&w) || !f.Holds(w, 2)) return kFaultShort;
    Sl.MasAll.lenslov = MAP_NEW_ARRAY(uint16_t, (size_t)w + 1, "Sl.MasAll.resmem2");
    if (!Sl.MasAll.lenslov) return kFaultMemory;
    Sl.MasAll.kollenslov = w;
    Sl.MasAll.resmem2 = w + 1;
    if (!f.Block(Sl.MasAll.lenslov, (uint64_t)w * 2)) return kFaultShort;

    uint32_t m = 0;
    if (!f.Count(&m) || !f.Holds(m, 4)) return kFaultShort;
    Sl.MasAll.namlay = MAP_NEW_ARRAY(uint16_t, (size_t)m + 1, "Sl.MasAll.resmem1");
    if (!Sl.MasAll.namlay) return kFaultMemory;
    Sl.MasAll.namobj = MAP_NEW_ARRAY(uint16_t, (size_t)m + 1, "Sl.MasAll.resmem1");
    if (!Sl.MasAll.namobj) return kFaultMemory;
    Sl.MasAll.kol = m;
    Sl.MasAll.resmem1 = m + 1;
    if (!f.Block(Sl.MasAll.namlay, (uint64_t)m * 2)) return kFaultShort;
    if (!f.Block(Sl.MasAll.namobj, (uint64_t)m * 2)) return kFaultShort;
    // Every occurrence names an object that exists, and the words' shares of the occurrences add
    // up to no more than there are: the search hangs names on the objects these indices name.
    uint64_t shares = 0;
    for (uint32_t j = 0; j < w; ++j) shares += Sl.MasAll.lenslov[j];
    if (shares > m) return "словарь насчитывает больше вхождений, чем хранит";
    for (uint32_t j = 0; j < m; ++j) {
        uint16_t lay = Sl.MasAll.namlay[j], obj = Sl.MasAll.namobj[j];
        if (lay >= KolLayer || obj >= Layer[lay].KolMapObj)
            return "слово словаря ссылается на объект, которого нет в карте";
    }
    return nullptr;
}

const char* MapLayers::BuildKmpDictionary(KmpFile&) {
    return Sl.MakeAddSlov(0) ? nullptr : "словарь не строится";
}

// The objects' info entries in one store.
const char* MapLayers::ReadKmpInfo(KmpFile& f) {
    uint32_t ni = 0;
    if (!f.Count(&ni) || !f.Holds(ni, 2)) return kFaultShort;
    MasIn.data = MAP_NEW_ARRAY(uint16_t, (size_t)ni + 1, "MasIn.resmem");
    if (!MasIn.data) return kFaultMemory;
    MasIn.count = ni;
    MasIn.resmem = ni + 1;
    if (!f.Block(MasIn.data, (uint64_t)ni * 2)) return kFaultShort;
    MasIn.data[ni] = 0;
    return nullptr;
}

// The owners of the info entries: a layer and an object per owner, in the order of the
// objects. Without them (no count, or 0) no object has entries.
const char* MapLayers::ReadKmpInfoOwners(KmpFile& f) {
    uint32_t k = 0;
    if (!f.Count(&k) || k == 0) {
        for (uint32_t li = 0; li < KolLayer; ++li)
            for (uint32_t o = 0; o < Layer[li].KolMapObj; ++o) Layer[li].MapObj[o].RasInfo = nullptr;
        return nullptr;
    }
    if (!f.Holds(k, 2)) return kFaultShort;
    uint16_t* owners = MAP_NEW_ARRAY(uint16_t, k, "KolInfo");
    if (!owners) return kFaultMemory;
    if (!f.Block(owners, (uint64_t)k * 2)) {
        MAP_DELETE_ARRAY(owners);
        return kFaultShort;
    }
    const char* fault = HangKmpInfo(owners, k / 2);
    MAP_DELETE_ARRAY(owners);
    return fault;
}

// Gives each object named in the owner pairs its stretch of info entries.
const char* MapLayers::HangKmpInfo(const uint16_t* owners, uint32_t pairs) {
    for (uint32_t q = 0; q < pairs; ++q) {
        uint16_t lay = owners[q * 2], obj = owners[q * 2 + 1];
        if (lay >= KolLayer || obj >= Layer[lay].KolMapObj)
            return "описание ссылается на объект, которого нет в карте";
    }
    const uint32_t ni = MasIn.count;
    uint32_t pair = 0, ic = 0;
    for (uint32_t li = 0; li < KolLayer; ++li) {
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
            if (e + 1 >= ni || InfoSequenceLength(MasIn.data + ic, MasIn.data + e + 2) == 0)
                return "описания объектов выходят за свой массив";
            obj.RasInfo = MasIn.data + ic;
            ic = e + 2;
        }
    }
    return nullptr;
}
