// What the online plug-in's two pages of the host's settings dialog share (DlgOptiSlej and
// DlgOptiWinCur): a hidden child window with a two-column list of named values, a title and a
// help text; the settings dialog shows it (message 3725) and confirms it (WM_COMMAND IDOK).
// Each page gives its rows' choices and help texts and what OK does with them.
#pragma once

#include <windows.h>

#include "kwnd.h"
#include "lwoptions.h"
#include "textlist.h"

#define LWO_PAGESHOW 3725

class DlgOptiPage : public KWnd {
public:
    ~DlgOptiPage() override;

    // Makes the page hidden under parent; 1 when made.
    int Make(HINSTANCE instance, HWND parent);

    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;
    void OnCommand(unsigned short code, unsigned short id, HWND control) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The settings dialog's OK: the rows go into the page's record.
    virtual void OnOk() = 0;

    TextList& List() { return m_list; }
    HWND Title() const { return m_title; }
    HWND Help() const { return m_help; }

protected:
    // caption: the page's own window text; pageHelp: the help shown when the page comes up.
    DlgOptiPage(const char* caption, const char* pageHelp);

    struct Choice {
        const char* text;
        int value;
    };
    // The choices of a row (none for a number row or a row the page does not have).
    virtual int ChoicesOf(int row, const Choice** list) const = 0;
    virtual const char* HelpOf(int row) const = 0;

    TextList m_list;

private:
    void Choices(int row);
    const char* m_caption;
    const char* m_pageHelp;
    HWND m_frame, m_title, m_help;
    HFONT m_font;
};
