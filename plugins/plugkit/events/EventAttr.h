// The look an operator gives to one kind of event in the alarm window: bold, italic, underline,
// standard or large size, text and background colours and a sound file, kept in "atrevent.atr"
// (an INI file in sys\Plugins of the program folder) under the section "<sensor>/<event>", with
// the section "<sensor>" holding the defaults of a whole sensor. DlgAtributeEvent is both the
// holder through which the list drawing reads an event's look and the dialog that edits it.
#pragma once

#include <windows.h>

#include "kdialog.h"

#define ATTR_FILE "Sys\\Plugins\\atrevent.atr"

// Dialog 2050 and its controls.
#define IDD_ATTR_EVENT 2050
#define IDC_ATTR_SECTION 1027
#define IDC_ATTR_BOLD 1022
#define IDC_ATTR_ITALIC 1023
#define IDC_ATTR_UNDERLINE 1024
#define IDC_ATTR_STANDARD 1025
#define IDC_ATTR_LARGE 1026
#define IDC_ATTR_TEXTCOLOR 1028
#define IDC_ATTR_BACKCOLOR 1029
#define IDC_ATTR_SOUND 1009
#define IDC_ATTR_BROWSE 1030

class DlgAtributeEvent : public KDialog {
public:
    // file: the attributes file; defaultSound: the built-in "sound". Null: the program's own
    // (ATTR_FILE under the program folder, "Sounds\action.wav" of the plug-in's folder).
    explicit DlgAtributeEvent(const char* file = 0, const char* defaultSound = 0);

    void SetKey(const char* sensor, const char* event);
    // The text of the key for the holder's event: its own section, then the sensor's, then the
    // built-in default.
    void GetAttr(const char* key, char* out, size_t size);
    unsigned long GetAttrNumber(const char* key);
    void GetFileName(char* out, size_t size) const;
    // Dialog 2050 over the holder: 1 for OK (the section written), 2 for Cancel.
    int Run(HINSTANCE module, HWND parent);

    void OnInit() override;
    void OnOk() override;
    void OnCancel() override;
    void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;

    // The section edit's text written as the operator left it (what OnOk writes under).
    void WriteSection(const char* section, unsigned typefont, unsigned sizefont, const char* sound);

    BYTE kind;
    char sensor[256];
    char event[256];
    COLORREF textColor;
    COLORREF backColor;

private:
    void ChooseColour(unsigned short id);
    void ChooseSound();
    char m_file[MAX_PATH];
    char m_defaultSound[MAX_PATH];
};
