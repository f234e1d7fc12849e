// The custom scroll bars shared by the window base and the control base: painting from the
// skin bitmaps, hit testing of a click, and the thumb position a drag asks for.
#pragma once

#include <windows.h>

namespace skinbar {

// One system scroll bar of a window as the custom look sees it.
struct Bar {
    bool shown;         // reported, neither invisible nor off-screen
    RECT screen;        // bar rectangle on the screen
    RECT wnd;           // the same in window coordinates
    int arrow;          // arrow button size along the bar
    int thumbStart;     // thumb offsets from the bar's start
    int thumbEnd;
};

bool GetBar(HWND hwnd, bool vertical, Bar& bar);

// Composes both bars in a memory bitmap and copies them into dc (window coordinates);
// dragState is the window's drag state (1 horizontal, 2 vertical thumb). True when a bar was drawn.
bool Paint(HWND hwnd, HDC dc, int dragState);

enum Part {
    None,
    LineUp, LineDown, PageUp, PageDown, ThumbV,
    LineLeft, LineRight, PageLeft, PageRight, ThumbH
};

// Which part of the custom bars the screen point hits; for a thumb, grab receives the distance
// from the thumb's start to the point along the bar.
Part HitTest(HWND hwnd, POINT screen, int* grab);

// Target position of a vertical drag: the cursor's y on the screen less the grab offset.
// False when the window has no vertical bar or its information cannot be read.
bool VerticalTarget(HWND hwnd, int cursorY, int grab, int* target, SCROLLINFO* si);

// Target position of a horizontal drag; withoutThumb takes the thumb's length off the track.
bool HorizontalTarget(HWND hwnd, int cursorX, int grab, bool withoutThumb, int* target,
                      SCROLLINFO* si);

// Position from a track offset: offset pixels into a free track of freeLen pixels over
// range units (an empty range, or a track too short, maps everything to the first unit).
int PositionFromOffset(int offset, int freeLen, long long range, bool roundHalfUp);

// Asks the system for a non-client leave notice.
void TrackNcLeave(HWND hwnd);

// The one-pixel custom border along the window's outer edge, clipped to the non-client region
// (1 or null = everything); only for WS_BORDER or WS_DLGFRAME windows when anyStyle, only for
// WS_BORDER otherwise.
void DrawFrame(HWND hwnd, HRGN region, bool dlgFrameToo);

}  // namespace skinbar
