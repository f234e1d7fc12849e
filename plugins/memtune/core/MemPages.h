// The memory editor's dialog "Параметры устройства" (template 102): a tab strip over six pages,
// each showing fields of the device's memory image and extended block, writing them back into
// the caller's blocks at OK. With user group 0 the dialog only shows them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "GaugeTables.h"
#include "ImageLayout.h"
#include "kdialog.h"
#include "klistview.h"
#include "ktabctrl.h"
#include "kwnd.h"

#define IDD_MEMTUNE_MAIN 102
#define IDC_MEMTUNE_TABS 1031
#define IDC_GAUGE_NODATA 1042

// The blocks one dialog edits: all the caller's, changed in place. An image shorter than
// MEM_IMAGE_MIN or an extended block shorter than MEM_EXTENDED_MIN counts as missing.
struct MemBlocks {
    BYTE* image;
    WORD imageLength;
    BYTE* key;
    WORD keyLength;
    BYTE* keyName;
    WORD keyNameLength;
    BYTE* ext;  // null: no extended block
    WORD extLength;
};

// The characters a device name may hold.
extern const char kDeviceNameChars[];
extern const char kBadNameText[];

// The base of the pages: the blocks they show. OnOk writes the page's controls into them (the
// dialog calls it; a page never ends a dialog).
class DlgProp : public KDialog {
public:
    void SetBlocks(const MemBlocks& blocks) { m_blocks = blocks; }
    void OnOk() override {}
    // Whether the page's controls may be written (a refusal names the field in a message box).
    virtual bool Check() { return true; }

protected:
    void OnCancel() override {}
    MemBlocks m_blocks = {};
};

// A page whose controls are fields of the layout table.
class FieldPage : public DlgProp {
public:
    explicit FieldPage(int page) : m_page(page) {}
    // Writes only the fields whose control the operator changed: a field shown as it was keeps
    // its bytes.
    void OnOk() override;
    bool Check() override;

protected:
    void OnInit() override;

private:
    int m_page;
    std::vector<std::string> m_texts;  // per field of the layout: the text shown at OnInit
    std::vector<int> m_states;         // per field: the check or the choice shown
};

// The message of a refused number.
extern const char kRangeText[];

class DlgProperties : public FieldPage {
public:
    DlgProperties() : FieldPage(MEMPAGE_MAIN) {}

protected:
    void OnInit() override;
};
class DlgProperties1 : public FieldPage {
public:
    DlgProperties1() : FieldPage(MEMPAGE_INTERNET) {}
};
class DlgProperties2 : public FieldPage {
public:
    DlgProperties2() : FieldPage(MEMPAGE_SENSORS) {}
};
class DlgProperties3 : public FieldPage {
public:
    DlgProperties3() : FieldPage(MEMPAGE_EVENTS) {}
};
class DlgProperties4 : public FieldPage {
public:
    DlgProperties4() : FieldPage(MEMPAGE_SERVICE) {}
};

// The plot of one table of the set: black, yellow axes, a grey grid, the curve in green.
class GrafWnd : public KWnd {
public:
    GrafWnd();
    ~GrafWnd() override;
    bool Make(HINSTANCE instance, HWND parent, RECT rect);
    // The set (shared, not owned) and the table this plot shows; repaints.
    void SetTables(const GaugeTableSet* set, int index);
    // The picture as OnPaint copies it to the window, drawn into dc over width x height.
    void Draw(HDC dc, int width, int height);
    void OnPaint() override;

private:
    const GaugeTableSet* m_set;
    int m_index;
    HFONT m_font;
};

// The fuel calibration tables page "Таблицы" (template 109).
class DlgProperties5 : public DlgProp {
public:
    DlgProperties5();
    void OnOk() override;
    // A table from a file and into one; the message boxes of a failed load.
    void LoadTable(int table, const char* path);
    void SaveTable(int table, const char* path);
    // The straight line of a table from its four edits.
    void Line(int table);
    // The plots and lists drawn again from the tables.
    void Refresh();
    GaugeTableSet& Set() { return m_set; }
    GrafWnd& Plot(int table) { return m_plots[table]; }

protected:
    void OnInit() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    void OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item) override;
    // The file dialogs; false when cancelled.
    virtual bool AskFile(int table, bool save, char* path, unsigned size);

private:
    // The table's values bounded by what it stores, the page refreshed and the clamping warned of.
    void RefreshClamped(int table);
    GaugeTableSet m_set;
    GrafWnd m_plots[GAUGE_TABLES];
    KListView m_lists[GAUGE_TABLES];
    KStList m_columns[GAUGE_TABLES][2];
    bool m_shown;
};

// The blocks with those too short for their layout left out.
MemBlocks CheckedBlocks(const MemBlocks& blocks);

// The editor's dialog.
class DlgMain : public KDialog {
public:
    DlgMain(HINSTANCE instance, int group);
    void SetBlocks(const MemBlocks& blocks);
    // Runs the dialog modally over parent: 1 after OK with the blocks written.
    int Run(HWND parent);
    DlgProp* Page(int i) { return i >= 0 && i < 6 ? m_pages[i] : nullptr; }
    const std::string& Suffix() const { return m_suffix; }

protected:
    void OnInit() override;
    void OnOk() override;
    LRESULT OnNotify(int id, NMHDR* header) override;

private:
    void ShowSelected();
    HINSTANCE m_instance;
    int m_group;
    std::string m_suffix;
    DlgProperties m_main;
    DlgProperties1 m_internet;
    DlgProperties2 m_sensors;
    DlgProperties3 m_events;
    DlgProperties4 m_service;
    DlgProperties5 m_tables;
    DlgProp* m_pages[6];
    TabCtrl m_tabs;
};
