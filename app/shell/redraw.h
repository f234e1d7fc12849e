// Map redraw requests behind XRedrawAllWndMap, coalesced: one redraw thread at a time; it sleeps a
// second, sends PM_REDRAWMAPS (word 1 = -1) through XSendPluginsMessage and takes one request off,
// until none is left. At most five requests are kept. The count and the start of the thread are
// guarded together, so a request made while the thread decides to end starts a new one and is
// never lost. The thread reaches the frame only through the exported message entry, so it needs
// nothing of the frame's own header.
#pragma once

#include <windows.h>

void RequestMapRedraw();
// Stops the redraw thread (it ends at its next wake) and waits for it, at most timeoutMs; the
// frame does this before it goes. False when it did not end in time.
bool StopRedrawRequests(DWORD timeoutMs);
// For tests: requests pending, whether a redraw thread runs, how many threads were started,
// and the sleep between redraws (1,000 ms; 0 resets to that).
int PendingMapRedraws();
bool MapRedrawThreadRunning();
int MapRedrawThreadsStarted();
void SetMapRedrawDelay(DWORD ms);
