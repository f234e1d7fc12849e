// The window of a reference book: a child of the host's main window with a tool bar over a
// report list. The tool bar shows only for a user who may change the books (right 7); the list
// sorts by a clicked header and keeps its columns in the book's settings file. Edit and delete
// act on the first selected row, whose item parameter is the record's row key.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "PlugMainWnd.h"
#include "klistview.h"

namespace dictframe {

// A column: its descriptor number, header text, sort kind (10 text, 4 integer) and its width
// until the settings file keeps one.
struct Column {
    int number;
    const char* header;
    int type;
    int width;
};

struct WndLayout {
    unsigned listId;            // the list's control id
    const char* iniName;        // the settings file's name, ".ini" appended, in the library's folder
    const char* section;        // the list's section there
    const Column* columns;
    size_t columnCount;
    const plugkit::ToolButton* buttons;
    size_t buttonCount;
};

#define DICT_WM_REPLY (WM_APP + 66)   // wParam: message id, lParam: a ReplyCopy, freed by the window
#define DICT_WM_LAYOUT (WM_APP + 65)  // lay the window out again (from another thread)

class DictWnd : public plugkit::PlugMainWnd {
public:
    DictWnd(const char* title, const char* tabImage, const WndLayout& layout);
    ~DictWnd() override;

    // The child window over parent (0, 0, 200, 100); 0 when it existed already or could not be made.
    HWND CreateChild(HINSTANCE instance, HWND parent);

    // A reply of the server: handled at once on the window's thread (or when there is no window),
    // else copied and posted to the window.
    void Hand(UINT32 id, const BYTE* data, unsigned length);

    // The tool bar shown by the right, the list under it (or over the whole window). On the
    // window's thread only; LayoutSoon from any thread (posted when it is another).
    void Layout();
    void LayoutSoon();

    // The row key of the first selected row; false with no selection.
    bool SelectedKey(LPARAM* key);
    // The row whose item parameter is key; -1 when none.
    int RowOfKey(LPARAM key);
    // The caption and the parent's tab told the new caption.
    void SetCaption(const char* text);
    // Before the window goes at the program's end: what the book keeps open besides it.
    virtual void BeforeExit() {}

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnPaint() override;

    void SetFolder(const char* folder);
    const std::string& Folder() const { return m_folder; }

    KListView* list;   // the book's list object (a book may give its own class before creation)

protected:
    // The book's reply handler (on the window's thread).
    virtual void OnReply(UINT32 id, const BYTE* data, unsigned length) = 0;
    // A tool bar command (notifyCode 100: the book's own repeat of a command).
    virtual void OnTool(unsigned id, unsigned notifyCode) = 0;
    // The window was made: the book asks for its list.
    virtual void OnMade() {}
    // Whether the list shows; a text to paint in its place when not.
    virtual bool ListShown() { return true; }
    virtual std::string HiddenText() { return ""; }

private:
    WndLayout m_layout;
    std::vector<KStList> m_columns;
    std::string m_ini;
    KListView m_ownList;
};

}  // namespace dictframe
