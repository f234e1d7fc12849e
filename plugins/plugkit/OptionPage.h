// The one settings page a plug-in puts on the host's settings dialog: a hidden child window with
// a two-column list of named values, a title and a help text. The plug-in gives the rows (name,
// help, the choices of a choice row or none for a number row); the page shows the values, offers
// a row's choices when it is edited, and on the dialog's confirmation (WM_COMMAND IDOK) reads the
// values back and hands them to the plug-in. The settings dialog shows a page with message 3725.
#pragma once

#include <windows.h>

#include "kwnd.h"
#include "textlist.h"

#define OPTIONPAGE_SHOW 3725

namespace plugkit {

class OptionPage : public KWnd {
public:
    struct Choice {
        const char* text;
        int value;
    };
    struct Row {
        const char* name;
        const char* help;
        const Choice* choices;  // null: a number row (0 to 65535)
        int choiceCount;
        // The text shown for a value; null: the text of the choice with that value ("" if none).
        const char* (*textOf)(int value);
    };
    // What OK does with the values read back (one per row), unless a derived page says otherwise.
    typedef void (*OkFn)(const int* values, int count, void* context);

    // caption: the page's own window text; pageHelp: the help shown when the page comes up. The
    // rows stay the caller's and live as long as the page.
    OptionPage(const char* caption, const char* pageHelp, const Row* rows, int rowCount);
    ~OptionPage() override;
    OptionPage(const OptionPage&) = delete;
    OptionPage& operator=(const OptionPage&) = delete;

    // Makes the page hidden under parent; 1 when made.
    int Make(HINSTANCE instance, HWND parent);
    // Fills the list with one value per row.
    void ShowValues(const int* values);
    // Closes an open editor and reads one value per row: a choice row's value, a number row's
    // leading digits (a text without them is 0). values holds RowCount() entries.
    void ReadValues(int* values);
    void SetOk(OkFn fn, void* context)
    {
        m_ok = fn;
        m_okContext = context;
    }
    // The settings dialog's OK.
    virtual void OnOk();

    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;
    void OnCommand(unsigned short code, unsigned short id, HWND control) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int RowCount() const { return m_rowCount; }
    TextList& List() { return m_list; }
    HWND Title() const { return m_title; }
    HWND Help() const { return m_help; }

protected:
    TextList m_list;

private:
    void Choices(int row);
    const Row* m_rows;
    int m_rowCount;
    const char* m_caption;
    const char* m_pageHelp;
    OkFn m_ok;
    void* m_okContext;
    HWND m_frame, m_title, m_help;
    HFONT m_font;
};

}  // namespace plugkit
