// Writer of map set files (*.kmp) for the map fixtures, the demo map and the benchmarks: layers,
// objects, names and info entries held plainly, written block by block under the map key.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "mapbase.h"

struct KmpObject {
    std::vector<SPOINT> points;
    // Info entries without the final end mark: lists (code, words..., 0xFFFF) and data entries.
    std::vector<uint16_t> lists;
    std::vector<uint16_t> data;
};

// One scale range of a layer's style, as the drawing reads it: each part that is set becomes one
// style item (1 fill, 2 pen, 3 label font, 4 point kind, 5 pattern), written in that order.
struct KmpStyleRange {
    uint8_t maxLevel = 255;
    uint8_t minLevel = 0;
    int64_t fill = -1;            // COLORREF of a solid fill, -1 none
    int penStyle = -1;            // -1 no pen item
    int penWidth = 1;
    uint32_t penColour = 0;       // COLORREF
    bool font = false;            // a label font item (the 72-byte record below)
    int fontHeight = 13;
    int fontWeight = 400;
    bool fontItalic = false;
    std::string fontFace = "Arial";
    uint32_t textColour = 0;      // COLORREF
    uint32_t backColour = 0xFFFFFF;
    uint32_t backMode = 1;        // 1 transparent, 2 opaque
    int pointKind = -1;           // -1 none
    int32_t pattern = -1;         // pattern number in the style file, -1 none
};

// The 72-byte label font record: the single-byte LOGFONT (60 bytes), then the text colour, the
// background colour and the background mode.
std::vector<uint8_t> KmpFontRecord(const KmpStyleRange& range);
// The items of one scale range (without the range's length and levels).
std::vector<uint8_t> KmpStyleItems(const KmpStyleRange& range);

// Texts that cannot be written in code page 1251, as the writer met them.
struct Kmp1251Report {
    unsigned count = 0;       // texts with a character that has no 1251 form nor a stand-in
    std::string first;        // the first such text, as given (UTF-8)
};
// UTF-8 to code page 1251. Letters without a 1251 form but with an obvious stand-in are written
// as that (ß as "ss", ä as "a", æ as "ae"); any other such character becomes "?" and the text is
// counted in the report. Text that is not UTF-8 counts the same way.
std::string Utf8To1251(const std::string& utf8, Kmp1251Report* report);

struct KmpLayer {
    uint8_t maxLevel = 255;
    uint8_t minLevel = 0;
    uint8_t type = 12;
    uint8_t reserved1 = 0;
    int32_t kind = 0;
    uint8_t mode = 1;
    uint16_t cells = 64;        // group grid cells, a square number
    bool hasStyle = false;
    std::vector<uint8_t> style; // scale ranges (the style record without its length)
    std::vector<KmpObject> objects;
};

// The read units of a file in their order; each is scrambled on its own.
enum KmpUnit {
    kUnitHead0, kUnitHead1, kUnitHead2, kUnitHeaderLen, kUnitHeader,
    kUnitLayerCount, kUnitLayers, kUnitGroupLen, kUnitGroups, kUnitStyleLen, kUnitStyles,
    kUnitPointCount, kUnitPoints, kUnitRectCount, kUnitRects, kUnitKoCount, kUnitKo,
    kUnitWordLen, kUnitWords, kUnitWordCount, kUnitLenSlov, kUnitOccCount, kUnitNamLay,
    kUnitNamObj, kUnitInfoLen, kUnitInfo, kUnitOwnerCount, kUnitOwners, kUnitCount
};

class KmpWriter {
public:
    float width = 65535, height = 65535;
    double lat1 = 0, lon1 = 0, lat2 = 1, lon2 = 1;  // degrees, south-west corner first
    uint8_t flag = 1;
    std::string title;       // code page 1251
    bool writeHeader = true; // false: a header length of 0
    std::vector<KmpLayer> layers;

    int AddLayer(int32_t kind, uint8_t type, uint8_t minLevel, uint8_t maxLevel, uint8_t mode,
                 uint16_t cells);
    int AddObject(int layer, const std::vector<SPOINT>& points);
    // Splits text (1251) into words, files them in the dictionary and gives the object a list
    // entry of `code` with their indices.
    void AddName(int layer, int object, uint16_t code, const char* text);
    void AddData(int layer, int object, uint16_t code, const std::vector<uint16_t>& units);
    // One scale range of the layer's style: fill colour (or -1), pen (style, width, colour;
    // style -1 for none), point kind (-1 for none).
    void AddStyleRange(int layer, uint8_t maxLevel, uint8_t minLevel, int64_t fill, int penStyle,
                       int penWidth, uint32_t penColour, int pointKind);
    void AddStyle(int layer, const KmpStyleRange& range);

    const std::vector<std::string>& Words() const { return words_; }
    const std::string& Error() const { return error_; }
    // Texts given in UTF-8 (ParseMapText) that 1251 could not hold.
    Kmp1251Report report1251;

    // The plain (unscrambled) units of the file, group lists built from the objects. False with
    // Error() saying why when the model does not fit the file: more layers than 16 bits count, a
    // layer of more objects than its 16-bit object indices reach, more words than the dictionary's
    // 16-bit word indices reach, a group grid that is not square.
    bool BuildUnits(std::vector<std::vector<uint8_t>>* units);
    static std::vector<uint8_t> Assemble(const std::vector<std::vector<uint8_t>>& units);
    bool Save(const char* path);

private:
    uint16_t WordIndex(const std::string& w);
    std::vector<std::string> words_;
    std::map<std::string, uint16_t> wordIndex_;
    std::string error_;
    std::vector<std::vector<std::pair<uint16_t, uint16_t>>> occ_;
};

// Reads the plain text description of a map set (UTF-8) into a writer; false with a message
// naming the line when the text is wrong. See app/map/demo/town.txt for the format.
bool ParseMapText(const std::string& text, KmpWriter* writer, std::string* error);
bool WriteFileBytes(const char* path, const std::vector<uint8_t>& bytes);
bool ReadFileBytes(const char* path, std::vector<uint8_t>* bytes);
