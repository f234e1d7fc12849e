// The page "Сообщения" of the host's settings dialog (dialog 108): which of the four base point
// event kinds sound their signal, and the server's settings of three groups of sensor events.
// The settings are read from the data server through the fetch pool ("get_gworckmsg;", message
// 505), edited in the host's sensor-event dialog (message 102) and written back to the server as
// block 145 through the history plug-in (message 504).
#pragma once

#include <windows.h>

#include "kdialog.h"
#include "textlist.h"

#define IDD_OPTI_EVENT 108
#define IDC_OPTI_LIST 1001    // the text list (made in OnInit) and the help label of the template
#define IDC_OPTI_FRAME 1002
#define IDC_OPTI_TITLE 1003

// The plug-in's strings (string table of this code's module).
#define IDS_PLUGIN_FILE 101   // "CurEvent": the plug-in's name and its settings file
#define IDS_EVENTS_CAPTION 102
#define IDS_OPTI_PAGE 126
#define IDS_SOUND_ON 127
#define IDS_SOUND_OFF 128
#define IDS_PARAM_SECTION 129
// The text of a string by id (the built-in one when the module has none).
const char* EventString(unsigned id, char* buffer, int size);

// The four sound switches, 0 or 1, in the order of the rows "Прибытие" (kind 220), "Простой"
// (217), "Опоздал" (216), "Выехал" (219).
#define PARAMEVENT_SIZE 4
#define SENSOREVENT_GROUPS 3
#define SENSOREVENT_BUFFER 65535
#define SENSOREVENT_BLOCK_TYPE 145

// A sensor-event settings block as the server sends it: 0xFF 0x00, the 32-bit count of what
// follows the 6-byte head, a zero byte and items of a 16-bit length each. True when the head is
// whole, count + 6 lies within the received bytes, the items fill the count exactly and every
// non-empty item unpacks into records.
bool CheckSensorEventBlock(const BYTE* block, DWORD received);
// The names of a group's records joined by ","; "" when the group has none.
void SensorEventNames(const BYTE* block, DWORD received, int group, char* out, size_t size);

class DlgOptiEvent : public KDialog {
public:
    DlgOptiEvent();
    ~DlgOptiEvent() override;
    DlgOptiEvent(const DlgOptiEvent&) = delete;
    DlgOptiEvent& operator=(const DlgOptiEvent&) = delete;

    // The switches from the settings file (default on); a key that cannot be read leaves its byte.
    static void LoadParam(HMODULE module, BYTE* param);
    void SaveParam();
    // Shows the switches and asks the server for its sensor-event settings.
    void Fill(BYTE* param);
    // Called after OK stored the switches.
    void SetChanged(void (*changed)(const BYTE* param)) { m_changed = changed; }

    // What the server answered: "" rows and false when the request failed or its block was bad.
    bool HasServerBlock() const { return m_valid; }
    DWORD ServerLength() const { return m_length; }
    const BYTE* ServerBlock() const { return m_buffer; }
    TextList& List() { return m_list; }

    void OnInit() override;
    void OnOk() override;
    void OnSize(int type, SIZE size) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;

private:
    void FetchServerBlock();
    void ShowGroups();
    void OfferSoundChoices();
    void EditGroup(int row);
    HMODULE Module() const;
    bool SettingsFile(char* out, size_t size) const;

    TextList m_list;
    HFONT m_bold;
    BYTE* m_param;
    void (*m_changed)(const BYTE* param);
    bool m_valid;        // m_buffer holds a checked block of m_length bytes
    bool m_failed;       // the fetch pool answered 0
    BYTE m_buffer[SENSOREVENT_BUFFER];
    DWORD m_length;
};
