/*
 * Builds a map set in memory and turns it into file bytes. Callers add layers first, then objects,
 * then names, data and styles by the indices handed back; words go into one dictionary shared by
 * all layers, which also records the objects that use them. BuildUnits checks the model against
 * the 16-bit limits and flattens it into one byte vector per KmpUnit, Assemble scrambles and joins
 * these, and Save writes the result. Free functions alongside encode style items, read and write
 * whole files, and convert UTF-8 text to code page 1251.
 */
#include "kmpwriter.h"

#include <windows.h>

#include <cstring>
#include <map>

#include "mapalloc.h"
#include "maplayers.h"
#include "slovary.h"

namespace {
// Multiplying by this turns degrees into radians: 55 degrees become about 0.96.
const double kDegToRad = 1.0 / 57.295780181884766;

// Appends the raw memory of v, so the argument's type decides how many bytes are written. The
// casts at the calls are therefore part of the format: (uint16_t)1 gives two bytes, a plain 1
// would give four.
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
// n counts elements, not bytes. Zero elements give an empty vector, so the data() of an empty
// vector may be passed.
template <class T>
std::vector<uint8_t> Bytes(const T* p, size_t n) {
    const uint8_t* b = (const uint8_t*)p;
    return std::vector<uint8_t>(b, b + n * sizeof(T));
}
}  // namespace

// The returned index is what the other Add methods expect, and it holds as long as layers are only
// appended. The cell count is not checked here but in BuildUnits, which refuses a number that is
// not square.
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

// Copies the points and returns the object's index within its layer. The layer index is not
// checked, so it must come from AddLayer.
int KmpWriter::AddObject(int layer, const std::vector<SPOINT>& points) {
    KmpObject o;
    o.points = points;
    layers[layer].objects.push_back(o);
    return (int)layers[layer].objects.size() - 1;
}

// Finds or files a word, comparing bytes exactly, so "Lake" and "lake" are two words. words_, occ_
// and wordIndex_ must grow together: a word's index is its position in both words_ and occ_.
uint16_t KmpWriter::WordIndex(const std::string& w) {
    auto it = wordIndex_.find(w);
    if (it != wordIndex_.end()) return it->second;
    // Past 65535 words the index wraps; BuildUnits refuses such a model.
    uint16_t index = (uint16_t)words_.size();
    words_.push_back(w);
    occ_.emplace_back();
    wordIndex_[w] = index;
    return index;
}

// Appends one list to the object: the code, a word index for each word in reading order, then
// 0xFFFF. A null or empty text still leaves a valid list of code and end mark. A word repeated in
// the text is listed again but gets no second occurrence entry.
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
                // Cuts at single blanks; a run of them gives empty pieces, which e > s drops. For
                // "ab  cd" the pieces are 0..2, the empty 3..3 and 4..6, so two words are filed.
                size_t e = t.find(' ', s);
                if (e == std::string::npos) e = t.size();
                if (e > s) {
                    uint16_t wi = WordIndex(t.substr(s, e - s));
                    o.lists.push_back(wi);
                    // Taken after WordIndex, because filing a new word can reallocate occ_ and
                    // would leave an earlier reference dangling.
                    auto& oc = occ_[wi];
                    std::pair<uint16_t, uint16_t> ref((uint16_t)layer, (uint16_t)object);
                    // The names of one object are given together, so a repeat is the last one.
                    if (oc.empty() || oc.back() != ref) oc.push_back(ref);
                }
                s = e + 1;
            }
        }
        // A tokenizer that makes no progress would otherwise keep this loop running forever.
        if (next == p) break;
        p = next;
    }
    o.lists.push_back(0xFFFF);
}

// Data entries carry a length instead of an end mark, so their units may hold any value, 0xFFFF
// included.
void KmpWriter::AddData(int layer, int object, uint16_t code, const std::vector<uint16_t>& units) {
    KmpObject& o = layers[layer].objects[object];
    o.data.push_back(code);
    uint32_t L = (uint32_t)units.size();
    // The 32-bit length goes low half first: 70000 units are stored as 4464 and then 1.
    o.data.push_back((uint16_t)(L & 0xFFFF));
    o.data.push_back((uint16_t)(L >> 16));
    o.data.insert(o.data.end(), units.begin(), units.end());
}

// Appends one range, so repeated calls give the layer several ranges in call order. A negative
// fill, penStyle or pointKind leaves that item out; fill is 64 bits wide so that -1 stays distinct
// from every 32-bit colour.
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
    // The length counts the two level bytes and the items but not itself. A range with just a fill
    // has 6 bytes of items, so 8 is stored and the range takes 10 bytes.
    Put(l.style, (uint16_t)(items.size() + 2));
    l.style.push_back(maxLevel);
    l.style.push_back(minLevel);
    l.style.insert(l.style.end(), items.begin(), items.end());
}

// Frames the range exactly as AddStyleRange does, but takes the items from KmpStyleItems, which
// can also hold a font and a pattern. The two framings must stay alike, since both feed the same
// style block.
void KmpWriter::AddStyle(int layer, const KmpStyleRange& range) {
    std::vector<uint8_t> items = KmpStyleItems(range);
    KmpLayer& l = layers[layer];
    l.hasStyle = true;
    Put(l.style, (uint16_t)(items.size() + 2));
    l.style.push_back(range.maxLevel);
    l.style.push_back(range.minLevel);
    l.style.insert(l.style.end(), items.begin(), items.end());
}

// Fields are put one by one in LOGFONTA order: five 32-bit values (20 bytes), eight single bytes
// and a 32-byte face make 60, and three 32-bit values bring it to 72. Adding, dropping or widening
// a field shifts all that follow.
std::vector<uint8_t> KmpFontRecord(const KmpStyleRange& r) {
    std::vector<uint8_t> f;
    Put(f, (int32_t)r.fontHeight);
    Put(f, (int32_t)0);  // width
    Put(f, (int32_t)0);  // escapement
    Put(f, (int32_t)0);  // orientation
    Put(f, (int32_t)r.fontWeight);
    f.push_back(r.fontItalic ? 1 : 0);
    f.push_back(0);    // underline
    f.push_back(0);    // strike-out
    f.push_back(204);  // RUSSIAN_CHARSET
    f.push_back(0);    // output precision
    f.push_back(1);    // clip precision
    f.push_back(5);    // quality
    f.push_back(2);    // pitch and family
    char face[32] = {0};
    // At most 31 bytes are copied, so the last byte of the zeroed array remains as the terminator.
    memcpy(face, r.fontFace.data(), r.fontFace.size() < 31 ? r.fontFace.size() : 31);
    f.insert(f.end(), face, face + 32);
    Put(f, r.textColour);
    Put(f, r.backColour);
    Put(f, r.backMode);
    return f;
}

// Each item is a 16-bit code followed by a payload whose size depends on the code alone; no item
// stores its own length. With all five present the sizes are 6 + 14 + 74 + 4 + 6 = 104 bytes, and
// the range length becomes 106.
std::vector<uint8_t> KmpStyleItems(const KmpStyleRange& r) {
    std::vector<uint8_t> items;
    if (r.fill >= 0) {
        Put(items, (uint16_t)1);
        Put(items, (uint32_t)r.fill);
    }
    if (r.penStyle >= 0) {
        Put(items, (uint16_t)2);
        Put(items, (uint32_t)r.penStyle);
        Put(items, (uint32_t)r.penWidth);
        Put(items, r.penColour);
    }
    if (r.font) {
        Put(items, (uint16_t)3);
        std::vector<uint8_t> f = KmpFontRecord(r);
        items.insert(items.end(), f.begin(), f.end());
    }
    if (r.pointKind >= 0) {
        Put(items, (uint16_t)4);
        Put(items, (uint16_t)r.pointKind);
    }
    if (r.pattern >= 0) {
        Put(items, (uint16_t)5);
        Put(items, (int32_t)r.pattern);
    }
    return items;
}

// Runs in two passes: the limits are checked first, leaving *units untouched on refusal, then the
// flat arrays are gathered layer by layer and stored by unit index. If the group lists run out of
// memory, *units is left partly filled, so its content counts only when the result is true.
bool KmpWriter::BuildUnits(std::vector<std::vector<uint8_t>>* units) {
    error_.clear();
    // What the file's fields cannot hold is refused before anything is built: object, layer
    // and word indices are 16-bit in the group lists, occurrences and info owners, and a
    // wrapped index would name another object.
    // (More than the reader's 10000 layers is written all the same: the reader's refusal of
    // such a file is tested with it.)
    if (layers.size() > 65535) {
        error_ = "the map set has " + std::to_string(layers.size()) +
                 " layers; layer indices are 16-bit";
        return false;
    }
    for (size_t li = 0; li < layers.size(); ++li) {
        const KmpLayer& L = layers[li];
        if (L.objects.size() > 65535) {
            error_ = "layer " + std::to_string(li) + " (kind " + std::to_string(L.kind) + ") holds " +
                     std::to_string(L.objects.size()) +
                     " objects; a layer holds at most 65535 (its object indices are 16-bit): split it";
            return false;
        }
        // Finds the whole square root by counting up. 64 cells give side 8 and pass; 60 give side
        // 7, and 49 differs from 60, so the layer is refused.
        uint32_t side = 0;
        while ((side + 1) * (side + 1) <= L.cells) ++side;
        if (side * side != L.cells) {
            error_ = "layer " + std::to_string(li) + " (kind " + std::to_string(L.kind) + ") has " +
                     std::to_string(L.cells) + " group cells; the group grid must be square";
            return false;
        }
        for (size_t o = 0; o < L.objects.size(); ++o)
            if (L.objects[o].points.size() > 65535) {
                error_ = "object " + std::to_string(o) + " of layer " + std::to_string(li) + " has " +
                         std::to_string(L.objects[o].points.size()) + " points; an object holds at most 65535";
                return false;
            }
    }
    // With 65535 words the highest index is 65534, so 0xFFFF can never be a word and stays free as
    // the end mark.
    if (words_.size() > 65535) {
        error_ = "the dictionary has " + std::to_string(words_.size()) +
                 " words; a map set holds at most 65535 (0xFFFF ends a word list)";
        return false;
    }
    std::vector<std::vector<uint8_t>>& u = *units;
    // Every unit starts empty and is then filled by index, so the order of the assignments below
    // does not matter; the enum alone fixes the order in the file.
    u.assign(kUnitCount, std::vector<uint8_t>());
    // The six floats become three units of two: the size, the first corner and the second corner,
    // each corner as latitude then longitude in radians.
    float head[6] = {width, height, (float)(lat1 * kDegToRad), (float)(lon1 * kDegToRad),
                     (float)(lat2 * kDegToRad), (float)(lon2 * kDegToRad)};
    u[kUnitHead0] = Bytes(head, 2);
    u[kUnitHead1] = Bytes(head + 2, 2);
    u[kUnitHead2] = Bytes(head + 4, 2);
    if (writeHeader) {
        // One flag byte and 50 title bytes. Shorter titles are padded with zeros, longer ones are
        // cut at 50 bytes.
        std::vector<uint8_t> hb(51, 0);
        hb[0] = flag;
        memcpy(&hb[1], title.data(), title.size() < 50 ? title.size() : 50);
        u[kUnitHeader] = hb;
    }
    // Without a header the unit is still empty here, so the stored length is 0.
    u[kUnitHeaderLen] = U32((uint32_t)u[kUnitHeader].size());

    u[kUnitLayerCount] = U32((uint32_t)layers.size());
    std::vector<uint8_t>& lays = u[kUnitLayers];
    std::vector<uint16_t> groups, kolpo, info, owners;
    std::vector<uint8_t> styles;
    std::vector<SPOINT> points;
    std::vector<_SRECT> rects;
    for (size_t li = 0; li < layers.size(); ++li) {
        KmpLayer& L = layers[li];
        // A fixed 36-byte record filled by offset; bytes that are not set below stay zero. The
        // object count at 16 and the cell count at 28 tell how much of the shared arrays belongs
        // to the layer.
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
            // Each map object borrows its rectangle and points from vectors here, so neither
            // lrects nor the objects' points may be resized until the call is over. The rectangles
            // saved further down are read back from lrects after it.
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
        if (!table) {
            error_ = "out of memory for the group lists of layer " + std::to_string(li);
            return false;
        }
        // Entry 0 of a cell's list is the number of entries after it, hence the 1 + table[c][0]: a
        // list 2, 5, 9 copies three values. A cell without a list is written as a single 0, so the
        // cells can still be told apart by walking the counts.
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
        // A layer without a style still gets a record, four zero bytes, which keeps the records in
        // step with the layers. A lone fill range gives a length of 10 and a record of 14 bytes.
        Put(srec, L.hasStyle ? (uint32_t)L.style.size() : 0u);
        if (L.hasStyle) srec.insert(srec.end(), L.style.begin(), L.style.end());
        styles.insert(styles.end(), srec.begin(), srec.end());

        for (uint32_t o = 0; o < nobj; ++o) {
            KmpObject& ob = L.objects[o];
            points.insert(points.end(), ob.points.begin(), ob.points.end());
            // Rectangle and point count are pushed for every object, even one without points, so
            // both arrays run parallel to the objects. This must stay ahead of the continue below,
            // which skips just the info part.
            rects.push_back(lrects[o]);
            kolpo.push_back((uint16_t)ob.points.size());
            if (ob.lists.empty() && ob.data.empty()) continue;
            // Data entries go before the lists, because the object's end is recognised at the end
            // mark of its last list. A list of code 3 and word 7 alone becomes 3, 7, 0xFFFF,
            // 0xFFFF.
            info.insert(info.end(), ob.data.begin(), ob.data.end());
            if (ob.lists.empty()) {
                // The reader finds an object's end by a list's end mark followed by the final one.
                info.push_back(1);
                info.push_back(0xFFFF);
            } else {
                info.insert(info.end(), ob.lists.begin(), ob.lists.end());
            }
            info.push_back(0xFFFF);
            // One layer and object pair per object that has info, in the same order as the info
            // blocks, so the n-th pair owns the n-th block.
            owners.push_back((uint16_t)li);
            owners.push_back((uint16_t)o);
        }
    }
    // The length units count elements of their array, not bytes: ten points are stored as 10 and
    // take 40 bytes. Styles and words are counted in bytes, and owners in single values, two to an
    // object.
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
    // Words are written in index order, each closed by a zero byte, so a word's position in the
    // file is the index used in the info lists.
    for (size_t i = 0; i < words_.size(); ++i) {
        wordBytes.insert(wordBytes.end(), words_[i].begin(), words_[i].end());
        wordBytes.push_back(0);
        lenslov.push_back((uint16_t)occ_[i].size());
        // Occurrences lie flat in two parallel arrays, word after word. If word 0 is used by
        // objects 1 and 4 of layer 0, and word 1 by object 0 of layer 2, namlay is 0, 0, 2 and
        // namobj is 1, 4, 0.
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

// Joins the units in vector order with nothing between them. Their bounds follow from fixed sizes
// and from the length and count units, so a unit must never disagree with its count.
std::vector<uint8_t> KmpWriter::Assemble(const std::vector<std::vector<uint8_t>>& units) {
    size_t total = 0;
    for (auto& x : units) total += x.size();
    std::vector<uint8_t> out;
    out.reserve(total);
    for (auto& x : units) {
        size_t at = out.size();
        out.insert(out.end(), x.begin(), x.end());
        // Scrambles the copy in out, leaving the caller's units plain. An empty unit is skipped,
        // as it has no bytes to work on.
        if (!x.empty()) MapLayers::ShifrBlock(out.data() + at, (int32_t)x.size(), 1);
    }
    return out;
}

// The model is built before the file is opened, so a refused model leaves an existing file as it
// was. Error() then holds the reason from BuildUnits.
bool KmpWriter::Save(const char* path) {
    std::vector<std::vector<uint8_t>> units;
    if (!BuildUnits(&units)) return false;
    if (!WriteFileBytes(path, Assemble(units))) {
        // A std::string must not be built from a null pointer, hence the substitute text.
        error_ = std::string("cannot write ") + (path ? path : "(no file)");
        return false;
    }
    return true;
}

// Replaces an existing file, whose content is gone as soon as the open succeeds. An empty vector
// creates an empty file and counts as success.
bool WriteFileBytes(const char* path, const std::vector<uint8_t>& bytes) {
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    size_t pos = 0;
    bool ok = true;
    while (ok && pos < bytes.size()) {
        // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 256 MB: 600
        // MB become 256, 256 and 88.
        DWORD chunk = (DWORD)((bytes.size() - pos) > 0x10000000 ? 0x10000000 : bytes.size() - pos);
        DWORD done = 0;
        // A short write counts as failure even if the call itself succeeds, which also ends the
        // loop.
        ok = WriteFile(h, bytes.data() + pos, chunk, &done, NULL) && done == chunk;
        pos += done;
    }
    CloseHandle(h);
    return ok;
}

// If the open fails, *bytes keeps its old content; once the size is known it is resized, so after
// a failed read it may hold partial data. Use it only when the result is true.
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
            // The size was taken beforehand, so fewer bytes than asked for means the file could
            // not be read whole.
            ok = ReadFile(h, bytes->data() + pos, chunk, &got, NULL) && got == chunk;
            pos += got;
        }
    }
    CloseHandle(h);
    return ok;
}

namespace {
// Letters that code page 1251 lacks, written as the letters a reader would put in their place.
struct StandIn {
    uint32_t code;
    const char* text;
};
// Consulted after the code page table has failed. The texts must be plain ASCII, since they are
// copied into the 1251 output without conversion.
const StandIn kStandIns[] = {
    {0x00DF, "ss"}, {0x1E9E, "SS"}, {0x00C6, "AE"}, {0x00E6, "ae"}, {0x0152, "OE"}, {0x0153, "oe"},
    {0x00D8, "O"},  {0x00F8, "o"},  {0x0141, "L"},  {0x0142, "l"},  {0x0110, "D"},  {0x0111, "d"},
    {0x00D0, "D"},  {0x00F0, "d"},  {0x00DE, "Th"}, {0x00FE, "th"}, {0x0131, "i"},  {0x0130, "I"},
    {0x2212, "-"},  {0x2010, "-"},  {0x2011, "-"},  {0x2012, "-"},  {0x2015, "-"},  {0x00D7, "x"},
    {0x2032, "'"},  {0x2033, "\""},
};

// Latin letters with marks: the base letter, by ranges of the Latin-1 and Latin Extended-A blocks.
char BaseLetter(uint32_t c) {
    // Indexed by code minus 0xC0: U+00E4 is entry 36, an "a". The zeros are real entries that keep
    // later letters in place, so the string must not be measured or copied as a zero-terminated
    // one.
    static const char* latin1 =  // 0xC0 .. 0xFF; 0 where there is no plain base letter
        "AAAAAA\0CEEEEIIII\0NOOOOO\0\0UUUUY\0\0aaaaaa\0ceeeeiiii\0nooooo\0\0uuuuy\0y";
    if (c >= 0xC0 && c <= 0xFF) return latin1[c - 0xC0];
    static const char* extA =  // 0x100 .. 0x17F
        "AaAaAaCcCcCcCcDd\0\0EeEeEeEeEeGgGgGgGgHh\0\0IiIiIiIiI\0\0\0JjKk\0LlLlLl\0\0\0\0NnNnNn\0\0\0OoOoOo\0\0RrRrRrSsSsSsSsTtTt\0\0UuUuUuUuUuUuWwYyYZzZzZz\0";
    if (c >= 0x100 && c <= 0x17F) return extA[c - 0x100];
    return 0;
}

// The byte of each character code page 1251 holds.
const std::map<uint32_t, uint8_t>& Table1251() {
    static std::map<uint32_t, uint8_t> table;
    if (table.empty()) {
        // Asks Windows to decode each of the 256 byte values and stores the answer in reverse.
        // Bytes that the code page leaves undefined fail the call and get no entry.
        for (int b = 0; b < 256; ++b) {
            char in = (char)b;
            wchar_t w = 0;
            // A zero character is accepted from byte 0 alone, so no other byte can be entered as
            // the zero character.
            if (MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, &in, 1, &w, 1) == 1 && (w != 0 || b == 0))
                table.emplace((uint32_t)w, (uint8_t)b);
        }
    }
    return table;
}

// One code point from UTF-8; false for a malformed sequence.
bool NextCodePoint(const std::string& s, size_t* i, uint32_t* out) {
    unsigned char c = (unsigned char)s[*i];
    // The leading bits give the number of following bytes: 110 means 1, 1110 means 2, 11110 means
    // 3. A stray continuation byte matches none and gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // A sequence cut off by the end of the string is malformed. Just one byte is skipped on
    // failure, so reading picks up again at the next byte and valid text after the damage is kept.
    if (extra < 0 || *i + extra >= s.size() + (extra ? 0 : 1)) {
        ++*i;
        return false;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 following
    // bytes. For C3 A4 this leaves 3, and the loop makes 3 * 64 + 0x24 = 0xE4.
    uint32_t v = extra ? (c & (0x3F >> extra)) : c;
    for (int k = 1; k <= extra; ++k) {
        unsigned char d = (unsigned char)s[*i + k];
        if ((d & 0xC0) != 0x80) {
            ++*i;
            return false;
        }
        v = (v << 6) | (d & 0x3F);
    }
    *i += 1 + extra;
    *out = v;
    return true;
}
}  // namespace

std::string Utf8To1251(const std::string& utf8, Kmp1251Report* report) {
    const std::map<uint32_t, uint8_t>& table = Table1251();
    std::string out;
    out.reserve(utf8.size());
    bool lost = false;
    size_t i = 0;
    while (i < utf8.size()) {
        uint32_t c = 0;
        if (!NextCodePoint(utf8, &i, &c)) {
            out += '?';
            lost = true;
            continue;
        }
        auto it = table.find(c);
        if (it != table.end()) {
            out += (char)it->second;
            continue;
        }
        const char* stand = nullptr;
        for (const StandIn& s : kStandIns)
            if (s.code == c) stand = s.text;
        char base = BaseLetter(c);
        if (stand) {
            out += stand;
        } else if (base) {
            out += base;
        } else {
            out += '?';
            lost = true;
        }
    }
    if (lost && report) {
        if (report->count == 0) report->first = utf8;
        ++report->count;
    }
    return out;
}
