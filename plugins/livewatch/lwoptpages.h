// The online plug-in's two pages of the host's settings dialog: "Слежение" (connection and event
// options) and "Список текущих объектов" (the window's position and double-click action). Each
// is a hidden child window with a two-column list of named values, a title and a help text; the
// settings dialog shows it (message 3725) and confirms it (WM_COMMAND IDOK).
#pragma once

#include <windows.h>

#include "kwnd.h"
#include "lwoptions.h"
#include "textlist.h"

#define LWO_PAGESHOW 3725

class OptionPage : public KWnd {
public:
    enum Kind { kTracking, kWindow };
    explicit OptionPage(Kind kind);
    ~OptionPage() override;

    // Makes the page hidden under parent; 1 when made.
    int Make(HINSTANCE instance, HWND parent);
    // Fills the rows from the record (null: the page forgets its record).
    void FillTracking(ParamOnLine* p);
    void FillWindow(WindowOptions* w);
    // What OK does with the tracking options: save them, tell the events plug-in and, when
    // reconnect is set, connect again. Given by the plug-in.
    typedef void (*ApplyFn)(const ParamOnLine& after, bool reconnect);
    void SetApply(ApplyFn fn) { m_apply = fn; }
    typedef void (*ApplyWindowFn)(const WindowOptions& after);
    void SetApplyWindow(ApplyWindowFn fn) { m_applyWindow = fn; }

    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;
    void OnCommand(unsigned short code, unsigned short id, HWND control) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnOk();

    TextList& List() { return m_list; }
    HWND Title() const { return m_title; }
    HWND Help() const { return m_help; }

private:
    void Choices(int row);
    const char* HelpOf(int row);
    Kind m_kind;
    TextList m_list;
    HWND m_frame, m_title, m_help;
    HFONT m_font;
    ParamOnLine* m_param;
    WindowOptions* m_window;
    ApplyFn m_apply;
    ApplyWindowFn m_applyWindow;
};
