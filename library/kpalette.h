// The colours of the owner-drawn controls' custom look (COLORREF, 0x00BBGGRR), shared by the
// menus, tab strip, toolbars, buttons, combo boxes and date pickers.
#pragma once

#include <windows.h>

namespace kpaint {

const COLORREF kFramePen = 0x9B3232;     // the frame of a lit control, a check box's mark
const COLORREF kHoverFill = 0xD2AFAF;    // an item or button under the mouse
const COLORREF kPressFill = 0xAF9696;    // a button held down
const COLORREF kCheckedFill = 0xFADCDC;  // a checked toolbar button
const COLORREF kPlain = 0xD2D2D2;        // a button's face, the menu's image strip
const COLORREF kSeparator = 0xC8C8C8;    // the menu's separator line
const COLORREF kImageKey = 0xFFC8FF;     // the transparent colour of the images
const COLORREF kShadow = 0x6E6E6E;       // the silhouette under a lifted image
const COLORREF kWhite = 0xFFFFFF;        // a field's background
const COLORREF kDropFace = 0x0000FF;     // a drop button whose skin is missing
const COLORREF kFocusPen = 0x800000;     // a focused button's outline
const COLORREF kDisabledText = RGB(180, 180, 180);
const COLORREF kTabShadow = 0x282828;    // the dark edge of a tab

}  // namespace kpaint
