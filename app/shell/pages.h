// The host's own pages of the settings dialog: "Система" (`DlgAllProp`, template 159: time zone,
// lost-connection message, start-up password, window style) and "Свойства карт" (`DlgMapsProp`,
// template 157: the map detail level), and the time-zone list the first one shows.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "kdialog.h"
#include "pagesres.h"
#include "settings.h"

// One zone of the time-zone list, 480 bytes.
struct TimeZoneRecord {
    char display[100];
    char daylight[100];
    INT32 index;
    char standard[100];
    TIME_ZONE_INFORMATION info;
    BYTE listed;
    BYTE reserved[3];
};
static_assert(sizeof(TimeZoneRecord) == 480, "zone record");

// The zones the system knows, in the registry's order.
class TimeZones : public KMultiStruct {
public:
    explicit TimeZones(unsigned long recordSize = sizeof(TimeZoneRecord));
    // 1 when the system's zone key was read (the list replaced), 0 otherwise (left as it was).
    int Load();
    void ReadList(HKEY zones);
    TimeZoneRecord* Zone(unsigned long i) { return (TimeZoneRecord*)GetStruct(i); }
};

class DlgAllProp : public KDialog {
public:
    DlgAllProp();
    // The record the page edits (null: OK does nothing); set before the page is created.
    void SetSettings(MainSettingsRecord* settings) { m_pSettings = settings; }

protected:
    void OnInit() override;
    void OnOk() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;

private:
    void OnPassword();
    TimeZones m_Zones;
    MainSettingsRecord* m_pSettings;
    int m_nStyle;
};

class DlgMapsProp : public KDialog {
public:
    DlgMapsProp() : m_pSettings(nullptr) {}
    void SetSettings(MainSettingsRecord* settings) { m_pSettings = settings; }

protected:
    void OnInit() override;
    void OnOk() override;

private:
    MainSettingsRecord* m_pSettings;
};

// The class library's style setting, bound by name at each use; -1 when it cannot be read.
int ReadStyleSetting();
bool WriteStyleSetting(int value);
