// Writer of map set files (*.kmp) for the map fixtures, the demo map and the benchmarks: layers,
// objects, names and info entries held plainly, written block by block under the map key.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "mapbase.h"

struct KmpObject {
    std::vector<SPOINT> points;
    // Info entries without the final end mark: lists (code, words..., 0xFFFF) and data entries.
    std::vector<uint16_t> lists;
    std::vector<uint16_t> data;
};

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

    const std::vector<std::string>& Words() const { return words_; }

    // The plain (unscrambled) units of the file, group lists built from the objects.
    bool BuildUnits(std::vector<std::vector<uint8_t>>* units);
    static std::vector<uint8_t> Assemble(const std::vector<std::vector<uint8_t>>& units);
    bool Save(const char* path);

private:
    uint16_t WordIndex(const std::string& w);
    std::vector<std::string> words_;
    std::vector<std::vector<std::pair<uint16_t, uint16_t>>> occ_;
};

// Reads the plain text description of a map set (UTF-8) into a writer; false with a message
// naming the line when the text is wrong. See app/map/demo/town.txt for the format.
bool ParseMapText(const std::string& text, KmpWriter* writer, std::string* error);
bool WriteFileBytes(const char* path, const std::vector<uint8_t>& bytes);
bool ReadFileBytes(const char* path, std::vector<uint8_t>* bytes);
