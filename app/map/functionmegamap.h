// The program's own map content: style blocks of layers read and written through their decoded
// form (PodInfo), layer descriptions with a one-range style for the additional layers, and an
// object's name turned into dictionary words and info entries.
//
// Style block: uint32 length N, then N bytes of scale ranges; a range is a uint16 length L of
// the rest, the largest and the smallest level byte, then items (uint16 code and operands):
// 1 colour; 2 pen style, width, colour; 3 label font (72 bytes); 4 point kind (uint16);
// 5 pattern number (int32). Every walk here stays inside the block and inside each range.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "drtext.h"
#include "maplayers.h"

struct _Brush1 {
    uint32_t colour;
};
struct _Pen1 {
    int32_t style;
    int32_t width;
    uint32_t colour;
};
struct _Vershina {
    uint16_t kind;
};

struct PodInfo {
    uint8_t maxLevel;
    uint8_t minLevel;
    _Brush1* Br1;
    _Pen1* Pe1;
    _MFont* Fo1;
    _Vershina* Ver;
    int32_t pattern;  // -1: none
};

// Operand bytes of a style item (after its 2-byte code); 0 for unknown codes.
int StyleItemOperands(uint16_t code);

class FunctionMegaMap {
public:
    FunctionMegaMap();
    virtual ~FunctionMegaMap();
    FunctionMegaMap(const FunctionMegaMap&) = delete;
    FunctionMegaMap& operator=(const FunctionMegaMap&) = delete;

    PodInfo* GetPodInfo(const uint8_t* block, int range);
    // A new range (uint16 length, levels, items 1..5 in order), or null. Owned by the caller
    // (MAP_DELETE_ARRAY).
    static uint8_t* MakeMasPodInfo(const PodInfo* info);
    // A new block with range `range` replaced, or null.
    uint8_t* SetPodInfo(const uint8_t* block, int range, const PodInfo* info);
    static int CountRanges(const uint8_t* block);
    static uint32_t BlockLength(const uint8_t* block);
    static uint16_t RangeLength(const uint8_t* range);
    static void DefaultFont(_MFont* font);

    // Layer descriptions, owned by the caller (DeleteLayer).
    static _Lay* CreateLayer(uint32_t flags, uint16_t pointKind, COLORREF brush, COLORREF pen);
    static _Lay* CreateLayerMarsh(COLORREF brush, int penStyle);
    static int DeleteLayer(_Lay* layer);

    static int AddWordsInDictionary(const char* text, Slovary* dictionary);
    static uint16_t* MakeRasInfoObjecta(uint16_t code, const char* text, Slovary* dictionary);
    static uint16_t* CahgeRasInfoObjecta(const uint16_t* sequence, const uint16_t* entry);
    // In 16-bit units up to and including the closing 0xFFFF; 0 for null. At most `limit`
    // units are looked at (0 when the sequence does not end within them).
    static uint32_t InfoLength(const uint16_t* sequence, uint32_t limit = 100000);

    void FreeRet();
    PodInfo Ret;

private:
    static uint8_t* MakeBlock(const PodInfo& info);
    static bool CopyPodInfo(const PodInfo& from, PodInfo* to);
    static void FreePodInfo(PodInfo* p);
};
