// The host's own pages of the settings dialog: "Система" (`DlgAllProp`, template 159: time zone,
// lost-connection message, start-up password, window style) and "Свойства карт" (`DlgMapsProp`,
// template 157: the map detail level).
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "kdialog.h"
#include "pagesres.h"
#include "settings.h"
#include "timezones.h"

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
