// The font dialog as the dialogs and lists open it: screen fonts with effects and an Apply
// button, started from the font in use, with a hook that receives the caller's own data.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <string.h>

inline CHOOSEFONTA FontChoiceFor(HWND owner, LOGFONTA* font, LPARAM data, LPCFHOOKPROC hook)
{
    CHOOSEFONTA cf;
    memset(&cf, 0, sizeof cf);
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = owner;
    cf.lpLogFont = font;
    cf.Flags = CF_SCREENFONTS | CF_ENABLEHOOK | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_APPLY |
               CF_NOSCRIPTSEL;
    cf.rgbColors = 0;
    cf.nFontType = SCREEN_FONTTYPE;
    cf.lCustData = data;
    cf.lpfnHook = hook;
    return cf;
}
