// DlgEventSensor: the editor of one sensor's event list (dialog 180 "События датчика"), together
// with the sensor's name and kind; EventSensorSt holds the list while it is edited. The sensor
// lists of the device settings and the main frame (plug-in message 102) open it.
//
// DlgValuPause: the small value dialog (template 102 one value, 268 two) in which the editor
// asks for delays, times and counts.
//
// Everything runs on the thread of the dialog's owner; the dialog is modal.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "datch.h"
#include "eventdlgres.h"
#include "kdialog.h"

// Rows of the action list and the bits they stand for.
enum EventActionRow {
    EVROW_ALARMGUARD = 0,   // bit 0 of the action byte: alarm window while guarded
    EVROW_SYSSOUND = 1,     // bit 1: the system's alarm sound
    EVROW_ALARMFREE = 2,    // bit 2: alarm window while not guarded
    EVROW_DELAY = 3,        // bit 3: delay (window and repeat times for service messages)
    EVROW_HISTORY = 4,      // bit 4, set when NOT checked: kept in the event history
    EVROW_CURRENT = 5,      // bit 5, set when NOT checked: shown among the current events
    EVROW_LOOPIGNORE = 6,   // bit 6: the loop state is ignored for a while when guarding starts
    EVROW_EXCLUDE = 7,      // bit 0 of the action word: left out of the guard cycle after n triggers
    EVROW_SENSITIVITY = 8,  // bit 1 of the action word
    EVROW_COUNT = 9
};

// Font bits of an event (byte at 88 of the record).
#define EVFONT_BOLD 1
#define EVFONT_ITALIC 2
#define EVFONT_UNDERLINE 4
#define EVFONT_STANDARD 8
#define EVFONT_LARGE 16

// Value 1 and value 2 of an event: with bit 31 set, hundredths in bits 0 to 30; else a whole number.
#define EVVALUE_HUNDREDTHS 0x80000000u

// The text of a value as the editor shows it: "%0.2f" of the hundredths, or "%d".
void FormatEventValue(DWORD value, char* out, int size);
// A value as typed: the first minus sign counts as a blank; with a "," (or, without one, a ".")
// the whole part and the first two digits after it are read as hundredths; else a whole number.
// Whole parts above 21474836 are read as that, so every value survives the hundredths form.
DWORD ReadEventValue(const char* text);

// The sensor's events in list order: 124-byte EventSensor records.
class EventSensorSt : public KMultiStruct {
public:
    EventSensorSt();
    EventSensor* Get(unsigned long index) { return (EventSensor*)GetStruct(index); }
    // The first record whose name equals `name` byte for byte; null when there is none.
    EventSensor* Find(const char* name);
    int FindIndex(const char* name);
};

class DlgValuPause : public KDialog {
public:
    DlgValuPause();
    // Title (empty: the template's) and the starting values; after OK the values hold what was
    // typed.
    void Set(const char* title, DWORD value1, DWORD value2);

    char m_szTitle[256];
    DWORD m_nValue1;
    DWORD m_nValue2;

protected:
    void OnInit() override;
    void OnOk() override;
};

class DlgEventSensor : public KDialog {
public:
    DlgEventSensor();
    ~DlgEventSensor() override;

    // Empties the list and fills it with the events of sensor `sensor` of a packed event block
    // (read no further than blockSize bytes); takes the sensor's name and kind; clears the
    // service-message mode.
    void LoadEvents(const BYTE* block, int sensor, const char* name, BYTE kind, DWORD blockSize = 0xFFFFFFFF);
    // The list packed behind a 16-bit length (the packed records' total); a record that would
    // overflow the buffer is left out. Returns that length + 2 (0 when the buffer cannot even hold
    // the length).
    int PackEvents(BYTE* out, DWORD size);
    // The bytes PackEvents needs to take every event of the list.
    DWORD PackedSize();

    // The folder below which "Sys\Plugins\Sounds" holds the sounds (trailing backslash) and the
    // settings file in which the sound chooser keeps its place. Defaults: the program file's
    // folder and "<that folder><string 103>.ini".
    void SetProgramDir(const char* dir);
    void SetIniPath(const char* path);

    EventSensorSt m_Events;
    char m_szName[40];       // the sensor's name
    BYTE m_nKind;            // the sensor's kind (0 to 5; another value comes back unchanged)
    BYTE m_bServiceMode;     // set by the opener after LoadEvents: service-message wording
    EventSensor m_Edit;      // the event being edited
    BYTE m_bHideSound;       // option: the sound file controls are hidden
    BYTE m_bLockNames;       // option: the sensor's and the event's names cannot be changed
    BYTE m_bSuspend;         // the action list is being filled: its changes are not answered

protected:
    void OnInit() override;
    void OnOk() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item) override;
    LRESULT PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    int EnumChild(HWND child) override;

    // The value dialog (template, title or empty, values in and out); false when cancelled.
    virtual bool AskValue(unsigned templateId, const char* title, DWORD* value1, DWORD* value2);
    // The colour dialog from `colour` with a set of 16 custom colours; false when cancelled.
    virtual bool PickColour(COLORREF* colour, COLORREF* custom);
    // The open-file dialog for a sound: `path` holds the proposed file on entry and the chosen
    // one after true.
    virtual bool ChooseSoundFile(char* path, int size, const char* folder);
    // Plays the file in a loop, or stops what plays when path is null.
    virtual void PlaySoundLoop(const char* path);
    // Tells the user why something was refused.
    virtual void Refuse(const char* text);

private:
    // Stores the edited event ("<<<", OK); false when it was refused (the user was told).
    bool StoreEdited();
    void EditSelected();
    void DeleteSelected();
    void AskRow(int row);
    void OnColour(int id);
    void OnSound();
    bool RowChecked(int row);
    void SetRowChecked(int row, bool on);
    void SetRowText(int row, const char* text);
    void FitColumn();
    // String `id` of the dialog's module, cut to size - 1 characters.
    void Title(UINT id, char* out, int size);
    bool SelectedName(char* out, int size);
    COLORREF* ColourOf(int id);

    char m_ProgDir[MAX_PATH];
    char m_IniPath[MAX_PATH];
};
