// The base of the modeless dialogs the route windows embed: made from an empty template in
// memory, with their controls made in OnInit.
#pragma once

#include <windows.h>

#include "kdialog.h"

class RouteChildDlg : public KDialog {
public:
    // Lays the dialog over the whole client area of its parent and shows it.
    void ShowOverParent();
    // Follows the parent's new client size; nothing while the dialog is not made.
    void FollowParent(SIZE size);

protected:
    // The dialog as a child of parent, under id for its font setting; 1 when made, 0 when one is
    // open or creation fails. dlgTemplate must be DWORD-aligned.
    int CreateChild(HINSTANCE instance, HWND parent, unsigned id, const WORD* dlgTemplate);
};
