// The About box (template IDD_ABOUT): the program's name and build, the makers' lines and a small
// turning globe ("earth.gif" of the program's pictures) on the dialog's own background.
#pragma once

#include <windows.h>

#include "aboutdlgres.h"
#include "kdialog.h"
#include "kgifanim.h"

class DlgAbout : public KDialog {
public:
    DlgAbout();
    ~DlgAbout() override;

    // The program folder whose "sys\plugins\imgs" holds the globe (the running program's when unset).
    void SetProgramDir(const char* dir);
    // Where the globe is drawn, in client coordinates.
    RECT AnimationRect() const { return m_AnimRect; }
    KGifAnimation& Animation() { return m_Anim; }

protected:
    void OnInit() override;
    void OnDestroy() override;
    LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The dialog's background as the custom look paints it, else the plain grey.
    void PaintBackground(HDC dc, const RECT& client);

    KGifAnimation m_Anim;
    RECT m_AnimRect;
    char m_Dir[MAX_PATH];
};
