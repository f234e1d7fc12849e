/*
 * Loads and saves the tracking and window options in one INI section, and compares two option sets
 * to tell whether a new connection is needed. Reads and writes go through the plugkit number
 * helpers, with flags brought to 0 or 1 on loading. The text functions turn stored values into row
 * texts.
 */
#include "lwoptions.h"

#include <stdio.h>
#include <string.h>

#include "OptionPage.h"
#include "Settings.h"

namespace {

const char kSection[] = "ParamOnLine";
// These three texts are themselves INI keys, so changing their wording or encoding would lose the
// stored settings.
const char kEventWindow[] = "Окно событий";
const char kAllEvents[] = "Принимать все сообщения";
const char kAlarmWindow[] = "Канал связи, показывать окно тревожных событий (нет охраны)";

unsigned long Number(const char* ini, const char* key, unsigned long def)
{
    return plugkit::ReadNumber(ini, kSection, key, def);
}

bool Put(const char* ini, const char* key, long v) { return plugkit::WriteNumber(ini, kSection, key, v); }

}  // namespace

void LoadTrackingOptions(const char* ini, ParamOnLine& p)
{
    p.reconnect = Number(ini, "reconnect", 0) ? 1 : 0;
    // The two counts bypass Number to pass 0xFFFF, the largest value the UINT16 cast keeps.
    p.points = (UINT16)plugkit::ReadNumber(ini, kSection, "countpo", 1, 0xFFFF);
    p.maxHours = (UINT16)plugkit::ReadNumber(ini, kSection, "maxhour", 0, 0xFFFF);
    p.events = Number(ini, "curevent", 0) ? 1 : 0;
    p.eventWindow = Number(ini, kEventWindow, 1) ? 1 : 0;
    p.allEvents = Number(ini, kAllEvents, 1) ? 1 : 0;
    p.alarmWindow = Number(ini, kAlarmWindow, 1) ? 1 : 0;
}

bool SaveTrackingOptions(const char* ini, const ParamOnLine& p)
{
    bool ok = Put(ini, "reconnect", p.reconnect);
    // &= lets the remaining keys be written after a failure.
    ok &= Put(ini, "countpo", p.points);
    ok &= Put(ini, "maxhour", p.maxHours);
    ok &= Put(ini, "curevent", p.events);
    ok &= Put(ini, kEventWindow, p.eventWindow);
    ok &= Put(ini, kAllEvents, p.allEvents);
    ok &= Put(ini, kAlarmWindow, p.alarmWindow);
    return ok;
}

WindowOptions LoadWindowOptions(const char* ini)
{
    WindowOptions w;
    w.pos = (BYTE)Number(ini, "pos", 3);
    w.dblclick = (BYTE)Number(ini, "ldblclick", 0);
    return w;
}

bool SaveWindowOptions(const char* ini, const WindowOptions& w)
{
    // A single & is deliberate in effect: both keys are written even if one fails.
    return Put(ini, "pos", w.pos) & Put(ini, "ldblclick", w.dblclick);
}

bool OptionsNeedReconnect(const ParamOnLine& a, const ParamOnLine& b)
{
    // Flags are compared as on or off, so 1 against 2 is no change; the two counts must match
    // exactly.
    return a.points != b.points || a.maxHours != b.maxHours || (a.events != 0) != (b.events != 0) ||
           (a.eventWindow != 0) != (b.eventWindow != 0) || (a.allEvents != 0) != (b.allEvents != 0);
}

const char* OnOffText(int on) { return plugkit::OnOffText(on); }

const char* PositionText(int pos) { return plugkit::PanelText(pos); }

const char* DoubleClickText(int action)
{
    // Any action other than 1 shows the map selection text.
    return action == 1 ? "Перенести объект в анализируемые" : "Выделение на карте";
}
