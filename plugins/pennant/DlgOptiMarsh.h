// The options dialog of the flag library (template 900) over the live settings: a chosen colour
// takes effect at once and is announced to the plug-ins; "Применить" and OK store the rest and
// write the file.
#pragma once

#include <windows.h>

#include "FlagSettings.h"
#include "kdialog.h"

class DlgOptiMarsh : public KDialog {
public:
    DlgOptiMarsh(FlagSettings* live, const char* ini);

    // Stores the controls into the settings, writes the file and redraws the maps.
    void Apply();

protected:
    void OnInit() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnOk() override;

private:
    COLORREF* ColourOf(unsigned short id);
    void PickColour(unsigned short id);
    int Check(int id);
    void SetCheck(int id, int on);

    FlagSettings* m_live;
    const char* m_ini;
    bool m_filling;
};
