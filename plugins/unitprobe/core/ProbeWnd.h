// The analysis window "Анализируемые объекты": one list with a row per analysed track (device
// name and number, the last time, the time of the header point, the device's user). From its
// context menu the operator removes tracks ("Убрать"), opens their statistics in the host
// ("Статистика") or saves them as track files ("Сохранить"); activating a row highlights the
// track on the maps.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "PlugMainWnd.h"
#include "advmarshrut.h"
#include "klistview.h"
#include "plugin.h"

#define PROBE_LIST_ID 1000
#define PROBE_CMD_REMOVE 109
#define PROBE_CMD_STAT 110
#define PROBE_CMD_SAVE 111
#define PROBE_COLUMNS 5
// How long the statistics command waits for a track's own work, in 10 ms steps.
#define PROBE_STAT_WAIT_MS 10000
// Names tried for a track of a folder save: the plain one, then "_0" to "_1000".
#define PROBE_SAVE_TRIES 1002

// What the window asks of its plug-in.
struct ProbeHost {
    PFN_XSendPluginsMessage send;
    const TIME_ZONE_INFORMATION* zone;
    std::string ini;  // the settings file (column widths, save folders)
};

// A device name as a part of a file name: the path characters \ / : * ? " < > | and ".." become
// "_"; an empty name stays empty.
std::string SafeFilePart(const char* name);
// "%06d_%02d%02d%02d.ond" of the header time stamp (number, day, month, year - 2000).
std::string ProposedFileName(AdvMarshrut* track);
// Writes one track under path (".ond" appended when the name holds none); false when not written.
bool SaveTrackAs(AdvMarshrut* track, const std::string& path);
// Writes each track into folder as "<name>_%06d_%02d%02d%02d.ond", with "_0", "_1" ... on a
// collision. A track whose every candidate name exists is not written: false then, with the
// names that were refused in *refused.
bool SaveTracksInFolder(const std::vector<AdvMarshrut*>& tracks, const std::string& folder,
                        std::vector<std::string>* written, std::string* refused);

class ListObj : public KListView {
public:
    ListObj() : host(0) {}
    void OnCreate() override;
    void OnCommand(unsigned short code, unsigned short id, HWND control) override;
    // The tracks of the selected rows, in row order.
    std::vector<AdvMarshrut*> Selected();
    void RemoveSelected();
    void OpenStatistics();
    void SaveSelected();
    ProbeHost* host;
};

class MainWndAnalizObj : public plugkit::PlugMainWnd {
public:
    MainWndAnalizObj();
    ~MainWndAnalizObj() override;
    void SetHost(ProbeHost* host, const std::string& folder);

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnNotify(int id, NMHDR* header) override;

    // A row for the track at the top (nothing when it has one); select: it alone is selected
    // and focused, and the track is highlighted (message 422).
    void AddRow(AdvMarshrut* track, bool select);
    void RemoveRow(AdvMarshrut* track);
    bool IsSelected(AdvMarshrut* track);
    int RowOf(AdvMarshrut* track);
    // Message 422 for the track.
    void Highlight(AdvMarshrut* track);

    ListObj list;
    BYTE panel;  // the dock panel answered to 10036

private:
    std::string UserOf(AdvMarshrut* track);
    KStList m_columns[PROBE_COLUMNS];
    ProbeHost* m_host;
};
