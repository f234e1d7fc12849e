// The online plug-in's options in its settings file (section "ParamOnLine") and the rule for
// when a change of them needs a new connection.
#pragma once

#include <windows.h>

#include "paramonline.h"

// The window options record: byte 0 the window's position (1 left, 2 centre, 3 right, 4 bottom),
// byte 1 the double-click action (0 select on the map, 1 move to the analysed routes).
struct WindowOptions {
    BYTE pos;
    BYTE dblclick;
};

// Reads the seven tracking keys into the record (address, port and login stay as they are).
void LoadTrackingOptions(const char* ini, ParamOnLine& p);
bool SaveTrackingOptions(const char* ini, const ParamOnLine& p);
WindowOptions LoadWindowOptions(const char* ini);
bool SaveWindowOptions(const char* ini, const WindowOptions& w);

// True when the server must be asked again: any of the number of points, the age limit, the
// events option, the event window option or the all-events value changed, whatever else changed
// with them. The reconnect option and the alarm window setting alone never reconnect.
bool OptionsNeedReconnect(const ParamOnLine& before, const ParamOnLine& after);

// The value texts of the rows.
const char* OnOffText(int on);        // "Вкл." / "Выкл."
const char* PositionText(int pos);    // any other value: "Нижняя панель"
const char* DoubleClickText(int action);
