// The one settings page a plug-in puts on the host's settings dialog: a hidden child window with
// a two-column list of named values, a title and a help text. The plug-in gives the rows (name,
// help, the choices of a choice row or none for a number row); the page shows the values, offers
// a row's choices when it is edited, and on the dialog's confirmation (WM_COMMAND IDOK) reads the
// values back and hands them to the plug-in. The settings dialog shows a page with message 3725.
#pragma once

#include <windows.h>

#include <vector>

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

// A page over one record of the plug-in. Fill keeps the record and shows its values; OK closes
// the editor, reads the rows back into the record (nothing without one) and hands it on. The
// page gives the record's values in row order (Values) and takes them back (Take).
template <class Record>
class RecordPage : public OptionPage {
public:
    typedef void (*ApplyFn)(const Record& after);

    RecordPage(const char* caption, const char* pageHelp, const Row* rows, int rowCount)
        : OptionPage(caption, pageHelp, rows, rowCount), m_record(0), m_apply(0)
    {
    }

    // Fills the rows from the record (null: the page forgets its record).
    void Fill(Record* record)
    {
        m_record = record;
        if (!record)
            return;
        std::vector<int> values((size_t)RowCount() + 1, 0);
        Values(*record, values.data());
        ShowValues(values.data());
    }
    void SetApply(ApplyFn fn) { m_apply = fn; }
    void OnOk() override
    {
        m_list.CloseEditor(false);
        if (!m_record)
            return;
        std::vector<int> values((size_t)RowCount() + 1, 0);
        ReadValues(values.data());
        Record before = *m_record;
        Take(values.data(), *m_record);
        Applied(before, *m_record);
    }

protected:
    virtual void Values(const Record& record, int* values) const = 0;
    virtual void Take(const int* values, Record& record) const = 0;
    // What OK does with the record it stored: hands it to the plug-in's apply.
    virtual void Applied(const Record& before, const Record& after)
    {
        (void)before;
        if (m_apply)
            m_apply(after);
    }

    Record* m_record;
    ApplyFn m_apply;
};

// The choices and texts several pages share. The dock panel of a window: 1 left, 2 centre,
// 3 right, 4 bottom, offered in the settings dialog's order left, right, centre, bottom; any
// other value reads "Нижняя панель".
extern const OptionPage::Choice kPanelChoices[4];
const char* PanelText(int panel);
// A switch: "Вкл." 1, "Выкл." 0.
extern const OptionPage::Choice kOnOffChoices[2];
const char* OnOffText(int on);

// The page's layout over a client of size: the list over the upper half, under it the frame
// with the bold title and the help text. Any window may be null. The title's font is
// OptionTitleFont (the caller keeps and deletes it).
void LayOutOptionPage(SIZE size, HWND list, HWND frame, HWND title, HWND help);
HFONT OptionTitleFont();
// Puts the choices into a row's combo box editor, each with its value as item data.
void OfferChoices(HWND box, const OptionPage::Choice* choices, int count);

}  // namespace plugkit
