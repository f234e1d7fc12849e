// Library start-up, the shared style setting and the scroll-value notification.
#pragma once

#include <windows.h>

#include "zorb_api.h"

// Sent to a window after every SetScrollPos, SetScrollRange or SetScrollInfo made on it while the
// custom look is on (wParam 0, lParam 0); the call itself never repaints the bar.
#define KWM_SCROLLCHANGED 0x27A0

// Bit of the style setting: skin bitmaps, own scroll bars and borders.
#define ZSTYLE_CUSTOM 1

extern "C" {
// The value stored in zorb.ini [Style] "stylectrl" (default 0), read again on each call.
ZORB_API int GetStyleCtrl();
// Stores a new style (takes effect at the next start) and answers the style in force.
ZORB_API int SetStyleCtrl(unsigned int value);
}

// True when all the given bits are set in the style in force.
ZORB_API bool IsStyleCtrl(unsigned bits);
// The style in force: read once when the library loads.
ZORB_API unsigned GetStyleInForce();
// The value SetStyleCtrl stores for a request, given the style in force.
ZORB_API unsigned StoredStyleFor(unsigned value, unsigned inForce);
// The library's own module handle.
ZORB_API HINSTANCE GetZorbInstance();
// Starts GDI+ and the common controls once per process; every window and image user of the
// library calls it before its first use (never from DllMain).
ZORB_API void ZorbStartServices();
// Installs the scroll-value notification (done at load when the custom look is on);
// true when every function found is redirected.
ZORB_API bool InstallScrollNotify();
ZORB_API bool IsScrollNotifyInstalled();
