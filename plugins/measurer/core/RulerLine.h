// The ruler's polyline and its drawing on a map picture.
//
// The points are kept in click order, each with the length of the segment from the point before
// it (the system's ellipsoidal distance, kilometres); the total is their sum. On a map picture
// the segments whose both ends lie inside the view are drawn in translucent red, and the total
// ("%0.2f км") is written at the last point when that point is inside.
#pragma once

#include <windows.h>

#include <string>

#include "KMultiStruct.h"

struct RulerPoint {
    float lat;     // degrees
    float lon;     // degrees
    float length;  // km from the point before; 0 for the first
};

class RulerLine {
public:
    RulerLine();
    RulerLine(const RulerLine&) = delete;
    RulerLine& operator=(const RulerLine&) = delete;

    // Appends a point; false when the list could not grow.
    bool Add(float lat, float lon);
    void Clear();
    unsigned long Count() const { return m_points.m_Count; }
    const RulerPoint& At(unsigned long i) const { return ((const RulerPoint*)m_points.m_Struct)[i]; }
    float Total() const;

private:
    KMultiStruct m_points;
};

// The text of a total: "2.00 км" (Windows-1251; the C library's point as the separator).
std::string RulerLabel(float totalKm);

// The visible corners of a map picture and its size, as the host's PPreDrawMap gives them
// (lat1, lon1 the bottom left corner).
struct RulerView {
    int width, height;
    float lat1, lon1, lat2, lon2;
};

// What one drawing did.
struct RulerDrawn {
    int segments;       // lines drawn
    bool label;         // the total was written
    POINT labelAt;      // at this pixel (the last point)
};

// Starts and stops the drawing library for the module; without it nothing is drawn. fontFolder:
// the program's font folder, where the total's font is looked for after the system's.
bool RulerDrawStart(const char* fontFolder);
void RulerDrawStop();

// Draws the line on dc; returns what was drawn.
RulerDrawn DrawRuler(HDC dc, const RulerView& view, const RulerLine& line);
