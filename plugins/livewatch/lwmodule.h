// What the parts of the online plug-in share inside the library: the module handle, the
// online client, the flag library's bound exports and the map drawing's redraw state.
#pragma once

#include <windows.h>

#include "TCPClient.h"
#include "flaginfo.h"

class MainWnd;

namespace lw {

HMODULE Module();
TCPClient* Client();
MainWnd* Window();
PFN_DrawFlag DrawFlagFn();
PFN_GetColor GetColorFn();
const TIME_ZONE_INFORMATION& TimeZone();

// Positions changed: every tracking map's overlay is due for a redraw.
void MarkPositionsChanged();
// The drawing of a map picture: remembers which change it shows.
void NoteDrawn(HDC picture);
// True when the map picture does not show the last change yet.
bool NeedsOverlay(HDC picture);

}  // namespace lw

// The module window's handling of notices posted to it that need the module's state; 0 when the
// message is not one of them.
LRESULT LwModuleNotice(UINT message, LPARAM lParam);
