// A plug-in's band in the main window's band container (its child control 3004, which takes the
// rebar's band messages): the container, the insertion of a band at its end, and the button of a
// band's tool bar under a point of it (the bands look their buttons up on a release of the left
// button).
#pragma once

#include <windows.h>

namespace plugkit {

// The main window's band container; null when it has none.
HWND MainBandContainer(HWND main);
// Inserts the band window (a child of the container) at the container's end with the container's
// frame (RBBS_CHILDEDGE), text as its name and the button colours of the system, at least
// minWidth x minHeight. Answers the container's band count afterwards.
int InsertMainBand(HWND container, HWND band, const char* text, UINT minWidth, UINT minHeight);
// The command id of the tool bar's button under the point (client coordinates); 0 when none.
int ButtonUnder(HWND toolbar, POINT at);

}  // namespace plugkit
