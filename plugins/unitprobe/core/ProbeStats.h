// The server's statistics of a track as the history plug-in relays them (message 400): the
// point count and the first and last point times that name the track, thirteen sensor series
// (a scale word; when it is not 0 one 32-bit value per point; then one kind byte per point), an
// optional sub-block with the track's summary and an optional sub-block of one speed per point.
// The block is read whole into a record of its own, every count and length checked against the
// block first; only a block that read whole is put into a track.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "advmarshrut.h"
#include "packedtime.h"

namespace probe {

const int SERVER_SERIES = 13;
const int SUMMARY_TEXT = 40;
// A summary float above this (or below 0) is no figure and is kept as 0.
const float SUMMARY_TOTAL_MAX = 100000.0f;
// The series scale after the server's series went in: the graphs make their own.
const float SERVER_SCALE = 1000001.0f;

// The track's summary as the server counts it.
struct ProbeSummary {
    char device[24];
    INT32 number;
    char text1[SUMMARY_TEXT];
    char text2[SUMMARY_TEXT];
    INT32 first[7];
    INT32 second[2];
    INT32 third[8];
    float total;          // the ninth value of the third group
    INT32 fourth[4];
    BYTE flag;
    INT32 fifth[4];
};

struct ServerSeries {
    UINT32 scale;                 // 0: no values, the series is zero
    std::vector<UINT32> values;   // one per point when scale is not 0
    std::vector<BYTE> kinds;      // one per point
};

struct ServerStats {
    DWORD points;
    PackedTime first, last;
    ServerSeries series[SERVER_SERIES];
    bool hasSummary;
    ProbeSummary summary;
    bool hasSpeeds;
    std::vector<WORD> speeds;     // one per point
};

// The three words in front: false when the block is shorter.
bool ReadStatHead(const BYTE* data, DWORD length, DWORD* points, PackedTime* first, PackedTime* last);

// Reads the whole block. false, with the reason in why (when given), for a block whose counts
// or lengths do not fit it; out is then incomplete and must not be used.
bool ReadServerStats(const BYTE* data, DWORD length, ServerStats* out, std::string* why = 0);

// Puts a block that read whole into the track: the series into its statistics (which must
// exist and have the block's point count), the speeds into its points, the scale for the
// graphs, every series made again from the server's values and the statistics marked as the
// server's. The summary gets the device name and number of the track. false, with nothing
// changed, when the track's statistics do not match the block.
bool ApplyServerStats(AdvMarshrut* track, const ServerStats& stats, ProbeSummary* summary);

}  // namespace probe
