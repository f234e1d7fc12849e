// The main frame's settings: the record the settings dialog copies whole, the further options the
// settings pages edit in place, and the settings file (Tolvaran.ini in the program folder).
#pragma once

#include <windows.h>

#include "plugin.h"

// String-table numbers of the section and key names (a missing entry falls back to the text the
// program has always used, so a module without the table still reads the same file).
enum SettingsStringId {
    IDS_PROGNAME = 103,       // "Tolvaran": the settings file's name
    IDS_LAYOUTNAME = 106,     // "winopen": the layout file's name
    IDS_SEC_MAIN = 5278,
    IDS_KEY_GMT = 111,
    IDS_KEY_DEFGTM = 112,
    IDS_KEY_DETAL = 113,
    IDS_KEY_DIRSAVEMAR = 117,
    IDS_KEY_DIRSAVEONEMAR = 118,
    IDS_KEY_TYPEMARSHLOAD = 130,
    IDS_SEC_DLGOPENMAP = 131,
    IDS_KEY_INITDIR = 143,
    IDS_KEY_FIRSTVIEW = 161,
    IDS_KEY_VST = 164,
    IDS_SEC_PARAMMAR = 284,
    IDS_KEY_TIMST = 285,
    IDS_KEY_CORV = 286,
    IDS_KEY_NPO = 293,
    IDS_KEY_KFONTPR = 294,
    IDS_SEC_SERVERNET = 296,
    IDS_KEY_ADR = 297,
    IDS_KEY_PASS = 298,
    IDS_KEY_PORT = 299,
    IDS_KEY_ADRS = 318,
    IDS_KEY_USERS = 319,
    IDS_KEY_NAMEGMT = 333,
    IDS_KEY_PASSS = 334,
    IDS_KEY_PORTS = 335,
    IDS_KEY_TIMEZONE = 384,
    IDS_KEY_MSGNOCONNECT = 386,
    IDS_KEY_USER = 1134,
    IDS_KEY_APPROX = 1351,
    IDS_KEY_COUNTWIN = 7001,
    IDS_SEC_WINSTAT = 7002,
    IDS_SEC_WINGRAF = 7003,
    IDS_SEC_DLGOPENMAR = 8000,
    IDS_KEY_VEK = 8001,
};

// The text of a string-table entry of `module` (null: the program), or the built-in text of the
// numbers above when the entry is missing. Answers out.
const char* SettingsText(HINSTANCE module, UINT id, char* out, int size);

// The settings record, 1,536 bytes in this order.
struct MainSettingsRecord {
    INT32 GMT;                      // displayed time minus UTC, seconds, daylight saving included
    unsigned char namegmt;          // index in the time-zone list
    unsigned char DefGTM;           // 1 = follow the computer's time zone
    unsigned char reserved[2];
    INT32 Detal;                    // map detail setting
    PluginServerParam server;       // also what the plug-ins get with message 40
    TIME_ZONE_INFORMATION timezone; // the zone every time display uses
};
static_assert(sizeof(MainSettingsRecord) == 1536, "settings record");
static_assert(offsetof(MainSettingsRecord, Detal) == 8, "Detal");
static_assert(offsetof(MainSettingsRecord, server) == 12, "server block");
static_assert(offsetof(MainSettingsRecord, timezone) == 1364, "time zone");

// Options of the frame kept outside the record.
struct MainOptions {
    unsigned char grafFirstView;  // WinGraf: 1 left dock, 2 centre, 3 right dock, 4 bottom dock
    unsigned char grafCountWin;
    unsigned char vst, vek, npo;  // graph options, 0 or 1
    unsigned char statFirstView;  // WinStat
    unsigned char statCountWin;
    float kfontpr;                // print font factor
    INT32 TimSt;                  // minimum stop time, seconds
    INT32 CorV;                   // coordinate correction
    unsigned char approx;         // approximate sensor values, 0 or 1
};

// Where a file dialog was left.
struct FileDialogState {
    char InitDir[MAX_PATH];
    INT32 TypeMarshLoad;  // filter index, 1 = the first
};

// How the stored server password was found at the last load.
enum PasswordSource {
    kPasswordDefault = 0,    // not in the file: the deployment default
    kPasswordProtected = 1,  // protected for the current user
    kPasswordScrambled = 2,  // the old scrambled form (rewritten protected by the next save)
};

class MainSettings {
public:
    MainSettings();  // the constructor's values (see LoadSettings for the file's defaults)

    // The module whose string table names the file, the sections and the keys (null: the
    // program). The path defaults to <program folder>\<string 103>.ini.
    void SetStrings(HINSTANCE module) { m_Strings = module; }
    // Another settings file (tests, a second instance's copy); false when it does not fit.
    bool SetPath(const char* path);
    const char* GetPath();

    // Reads every key in the order of the file's table, after clearing the server block.
    void LoadSettings();
    // Writes every key except those of the file dialogs. The passwords are written protected for
    // the current user; false when a value could not be written.
    bool SaveSettings();
    // The file dialogs write their own keys: which = IDS_SEC_DLGOPENMAP or IDS_SEC_DLGOPENMAR.
    bool SaveFileDialog(int which);
    // "Main" "DirSaveOneMarshrut" and "DirSaveMarshrut".
    bool SaveRouteFolders();

    // GMT again from the working zone (the computer's when DefGTM is set, else `timezone`), for
    // a running program that crosses a daylight saving change.
    void RefreshGmt();

    PasswordSource GetPasswordSource() const { return m_PassSource; }
    // False when the platform's data protection cannot be used: the passwords are then written
    // scrambled as older versions did, and a line in the dated log says so.
    bool IsPasswordProtected() const;

    MainSettingsRecord m_Set;
    MainOptions m_Opt;
    FileDialogState m_DlgOpenMap;
    FileDialogState m_DlgOpenMar;
    char m_DirSaveOneMarshrut[MAX_PATH];
    char m_DirSaveMarshrut[MAX_PATH];

    // Deployment values used when the file has no address or password. There is no built-in
    // password: a site that wants one ships it in its settings file.
    char m_DefaultAdr[80];
    char m_DefaultPass[20];

private:
    void Text(UINT id, char* out, int size);
    void ScramblePass(unsigned char* data, int length, bool direction);

    HINSTANCE m_Strings;
    char m_Path[MAX_PATH];
    PasswordSource m_PassSource;
};

// Seconds east of UTC of a zone at the given UTC time, with daylight saving when it is in force
// then (the zone's own rules). The computer's zone: ComputerZoneOffset.
int ZoneOffsetAt(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& utc);
int ZoneOffsetNow(const TIME_ZONE_INFORMATION& zone);
int ComputerZoneOffset();

// Detail factor of a map from the Detal setting: `restoreRule` for map windows restored from the
// layout and tracking map windows; otherwise the rule of menu-opened and analysis map windows.
double DetailFactor(int detal, bool restoreRule);
