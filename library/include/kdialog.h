// KDialog: the base of every dialog box. Runs a dialog from a resource template, modal or
// modeless, and routes its messages to the virtual handlers through one static dialog
// procedure and a process-wide table of {dialog window, object} pairs.
//
// Every dialog also gets: a font the user picks from the right-click menu (item 109), stored
// per dialog id in "<module>.ini" [KDialog] "Font<id>" and applied with the controls scaled to
// it; with the custom look, the skin "dlgbkgnd.bmp" behind the dialog and its static texts.
// Ids 1 (OnOk), 2 (OnCancel) and 109 (font menu) are the base's own: they never reach OnCommand.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "kdialogres.h"
#include "kwnd.h"
#include "zorb_api.h"

// One entry of the dialog table and of the font-dialog table.
struct KDlgPair {
    HWND hWnd;
    class KDialog* pDlg;
};

// One record of the wrappers array: a control wrapper the dialog created and its kind.
struct KDlgWrapper {
    void* pWnd;
    unsigned char kind;
};

class ZORB_API KDialog {
public:
    KDialog();
    virtual ~KDialog();

    // Modeless dialog from resource id; 1 when created, 0 when one is open or creation fails.
    virtual int CreateDlg(HINSTANCE module, HWND parent, unsigned id);
    // Modal dialog from an empty in-memory template; controls are made in OnInit.
    virtual int DoModal(HINSTANCE module, HWND parent);
    // Modal dialog from resource id; the return value, or -1 when this dialog is already open.
    virtual int DoModal(HINSTANCE module, HWND parent, unsigned id);
    // Called for each descendant at WM_INITDIALOG with the custom look; 1 = go on.
    virtual int EnumChild(HWND child);
    virtual int GetReturnValu();

protected:
    virtual LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Non-zero: the message is answered with it and the base does nothing more.
    virtual LRESULT PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnOk();
    virtual void OnCancel();
    virtual HBRUSH OnCtrColorStatic(HDC hdc, HWND control);
    virtual HBRUSH OnCtrColorButton(HDC hdc, HWND control);
    virtual void OnSetCursor(HWND window, unsigned short hitTest, unsigned short mouseMessage);
    virtual void OnDestroy();
    virtual void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item);
    virtual int OnEraseBkGnd(HDC hdc);
    virtual void OnInit();
    virtual void OnLButtonDown(int keys, POINT point);
    virtual void OnRButtonDown(int keys, POINT point);
    virtual void OnMouseWheel(int keys, int delta, POINT point);
    virtual LRESULT OnNotify(int id, NMHDR* header);
    virtual void OnSize(int type, SIZE size);
    virtual void OnCommand(unsigned short id, unsigned short code, HWND control);

    // Releases the control wrappers created at WM_INITDIALOG.
    void AtchClsDetach();
    // Applies lf to the dialog and its direct children, scaling them to the new font.
    void ChangeFont(LOGFONTA lf);
    LRESULT CFHookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Builds the popup menu and applies the font saved for this dialog id, if any.
    void ReadLogFont();
    // Stores the dialog's own font under its id.
    void WriteLogFont();
    // The font menu item: runs the font-selection dialog.
    void OnCahndeFont();
    // The INI file of the resource module: its full path with the extension replaced by "ini".
    void GetFontIniPath(char* out, unsigned size);

    static INT_PTR CALLBACK _dlgcallback(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static UINT_PTR CALLBACK cfhookproc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

public:
    // The dialog table as it stands (null and 0 when no dialog is registered).
    static const KDlgPair* TableData();
    static unsigned TableCount();

    HWND m_hWnd;            // the dialog window; null while none is open
    unsigned m_dwLook;      // value 1: custom look, copied from the style setting
    unsigned m_nDlgID;      // resource id of the last run; all ones for the template-less form
    HINSTANCE m_hModule;    // module holding the template; names the font INI file
    HWND m_hParent;
    int m_nRetValue;        // OnOk 1, OnCancel 2, derived dialogs their own
    HFONT m_hFont;          // own font made by ChangeFont (owned)
    LOGFONTA m_lfSaved;     // font last read from the INI file or chosen
    COLORREF m_crFont;      // colour last chosen in the font dialog (kept only)
    HMENU m_hMenu;          // right-click menu with item 109
    HBRUSH m_hStaticBrush;  // last brush of WM_CTLCOLORSTATIC
    HWND m_hCursorWnd;      // window last reported by WM_SETCURSOR
    KMultiStruct m_Wrappers;  // KDlgWrapper records
    int m_nMode;            // 0 none, 1 modeless open, 2 inside the modal loop

private:
    void Register();
    void Unregister();
    // DlgCallBack's handlers.
    void InitMessage(HWND hwnd);
    void CommandMessage(unsigned short id, unsigned short code, HWND control);
    void MouseMessage(UINT message, WPARAM wParam, LPARAM lParam);
};
