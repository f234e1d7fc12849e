// Making and reshaping a base point on the map: the work record of the shape being edited and
// the mouse input of the map windows (message 950). A left-button release adds a vertex (at most
// 21 points; the polygon is untangled after each), a move with the left button held near a
// vertex drags it, a right-button release near one removes it. Two points make a circle
// (centre, a point on the rim), three and more a polygon.
#pragma once

#include <windows.h>

#include "plugin.h"
#include "records.h"

enum { BPEDIT_OFF = 0, BPEDIT_ON = 1, BPEDIT_DRAG = 2 };
#define BPEDIT_NODRAG 50
#define BPEDIT_MAXCLICKS 20   // a click adds a point while the shape has at most this many

class BPEditor {
public:
    BPEditor() { End(); }
    void StartCreate();
    void StartEdit(const BasePointRecord& r);
    // Leaves editing; the work record is zeroed.
    void End();
    int Mode() const { return m_mode; }
    BasePointRecord& Work() { return m_work; }
    // The map's mouse event; 1 when the shape changed.
    int OnMouse(const PluginMouseRecord& m);
    // Reorders the points so that no two sides cross (after a point was added).
    static void UntanglePolygon(BasePointRecord* r);
    // The radius label of a circle of r km.
    static void RadiusText(float km, char* out, size_t size);

private:
    int Near(float lat, float lon, float tolerance) const;
    int m_mode;
    int m_dragged;
    BasePointRecord m_work;
};
