/*
 * Fills, loads and saves the settings record and picks one of its colours for a state number.
 */
#include "FlagSettings.h"

#include <string.h>

#include "Settings.h"

void DefaultFlagSettings(FlagSettings* s)
{
    // Fields not set below stay 0, so the user and address lines start switched off.
    memset(s, 0, sizeof *s);
    s->showStart = 1;
    s->showEnd = 1;
    s->fullFlag = 1;
    s->colourStopOff = 0xC8C8C8;
    s->colourStop = 0x78FFFF;
    s->colourMoving = 0x78FF78;
    s->colourGuardOn = 0xFF9696;
    s->colourGuardOff = 0x00FF00;
    s->colourAlarm = 0x0000FF;
    s->lineName = 1;
    s->lineNumber = 1;
    s->lineTime = 1;
    s->lineDate = 1;
    s->lineSpeed = 1;
    s->iconUsed = 1;
}

bool LoadFlagSettings(const char* ini, FlagSettings* s)
{
    if (plugkit::LoadRecord(ini, FLAGSETTINGS_SECTION, FLAGSETTINGS_KEY, s))
        return true;
    // A failed read still leaves a complete record, so the caller can use it after either answer.
    DefaultFlagSettings(s);
    return false;
}

bool SaveFlagSettings(const char* ini, FlagSettings* s)
{
    s->reserved21 = 0;
    return plugkit::SaveRecord(ini, FLAGSETTINGS_SECTION, FLAGSETTINGS_KEY, *s);
}

COLORREF FlagStateColour(const FlagSettings& s, int state)
{
    if (state < 0 || state > 12 || state == 6)
        return 0;
    // States 7 to 12 repeat 0 to 5: 9 % 7 is 2, the armed guard.
    switch (state % 7) {
    case 0: return s.colourMoving;
    case 1: return s.colourAlarm;
    case 2: return s.colourGuardOn;
    case 3: return s.colourStop;
    case 4: return s.colourGuardOff;
    case 5: return s.colourStopOff;
    default: return 0;
    }
}
