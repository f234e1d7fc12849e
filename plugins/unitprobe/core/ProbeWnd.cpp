/*
 * Keeps one list row per analysed track and turns the operator's menu commands into messages to
 * the host or into files. The row's item parameter is the track pointer itself, so lookup,
 * selection, saving and removal all go by that pointer and nothing here frees a track. SetHost has
 * to come before the window is created, because OnCreate passes the settings path to the list.
 * After that AddRow and RemoveRow keep the rows in step with the plug-in, while the list's
 * commands start from the selected rows.
 */
#include "ProbeWnd.h"

#include <commctrl.h>
#include <commdlg.h>
#include <stdio.h>
#include <string.h>

#include "ProbeList.h"
#include "ZorbHelpers.h"
#include "packedtime.h"
#include "shellhelp.h"

namespace {

// AddRow names its columns by these same strings, so the order here must match the indices it
// uses.
const char* const kTitles[PROBE_COLUMNS] = {"Имя Ondrel", "Номер Ondrel", "Время", "Время координаты",
                                            "Пользователь"};

PluginMsg TrackMsg(UINT32 id, AdvMarshrut* track)
{
    PluginMsg m = MakePluginMsg(id, (UINT_PTR)track);
    CopyText(m.name, sizeof m.name, track->deviceName);
    m.number = (UINT32)track->deviceNumber;
    return m;
}

// Gives 0 without a host or a send function, which a caller can't tell from a host that answered
// 0.
int Send(ProbeHost* host, const PluginMsg& m)
{
    return host && host->send ? host->send(m, 0) : 0;
}

// The time of day is unpacked too and dropped. The year is shortened for two digits: 2024 gives
// 24, 1999 gives 99.
void HeaderDate(AdvMarshrut* track, int* day, int* month, int* year)
{
    int y = 0, mo = 0, d = 0, h, mi, s;
    TimeFun tf;
    tf.UnpackTime(track->headerPoint.time, &y, &mo, &d, &h, &mi, &s);
    *day = d;
    *month = mo;
    *year = y >= 2000 ? y - 2000 : y % 100;
}

// A folder of that name counts as taken too.
bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// "C:\a\b.ond" gives "C:\a"; a bare file name gives an empty string.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string SafeFilePart(const char* name)
{
    std::string s = name ? name : "";
    for (size_t i = 0; i < s.size(); ++i) {
        // The cast matters: Cyrillic bytes are negative as signed char and would otherwise pass
        // for control characters. Dots are replaced in pairs, so "a..b" becomes "a__b" and a
        // single dot stays.
        if (strchr("\\/:*?\"<>|", s[i]) || (unsigned char)s[i] < 32)
            s[i] = '_';
        else if (s[i] == '.' && i + 1 < s.size() && s[i + 1] == '.')
            s[i] = s[i + 1] = '_';
    }
    return s;
}

// Number 7 with a header time of 5 March 2024 gives "000007_050324.ond".
std::string ProposedFileName(AdvMarshrut* track)
{
    int d, mo, y;
    HeaderDate(track, &d, &mo, &y);
    char name[64];
    snprintf(name, sizeof name, "%06d_%02d%02d%02d.ond", track->deviceNumber, d, mo, y);
    return name;
}

bool SaveTrackAs(AdvMarshrut* track, const std::string& path)
{
    if (!track || path.empty())
        return false;
    std::string p = path;
    if (p.find(".ond") == std::string::npos)
        p += ".ond";
    return track->SaveOND(p.c_str());
}

// A track that can't be written doesn't stop the others; the result is true when all were written.
// Both written and refused may be null. Names are checked on disk just before each write, so two
// tracks of one device and day in the same call get the plain name and "_0".
bool SaveTracksInFolder(const std::vector<AdvMarshrut*>& tracks, const std::string& folder,
                        std::vector<std::string>* written, std::string* refused)
{
    bool all = true;
    for (AdvMarshrut* t : tracks) {
        int d, mo, y;
        HeaderDate(t, &d, &mo, &y);
        char base[MAX_PATH + 64];
        snprintf(base, sizeof base, "%s\\%s_%06d_%02d%02d%02d", folder.c_str(), SafeFilePart(t->deviceName).c_str(),
                 t->deviceNumber, d, mo, y);
        std::string path = std::string(base) + ".ond";
        // k runs from 0 to 1000, which with the plain name makes the 1002 tries.
        for (int k = 0; Exists(path) && k < PROBE_SAVE_TRIES - 1; ++k)
            path = std::string(base) + "_" + std::to_string(k) + ".ond";
        // The loop also ends when the tries run out, so the last candidate has to be checked once
        // more.
        if (Exists(path)) {
            // Every candidate is taken: none of them is overwritten.
            all = false;
            if (refused)
                *refused += std::string(refused->empty() ? "" : "\n") + base + ".ond";
            continue;
        }
        // A failed write reports the exact path tried, while a track without a free name is
        // reported under its plain name.
        if (t->SaveOND(path.c_str())) {
            if (written)
                written->push_back(path);
        } else {
            all = false;
            if (refused)
                *refused += std::string(refused->empty() ? "" : "\n") + path;
        }
    }
    return all;
}

// ---- the list ---------------------------------------------------------------------------------

void ListObj::OnCreate()
{
    KListView::OnCreate();
    m_Menu.AppendMenuA(0, PROBE_CMD_REMOVE, (char*)"Убрать", 0, (char*)"");
    m_Menu.AppendMenuA(0, PROBE_CMD_STAT, (char*)"Статистика", 0, (char*)"");
    m_Menu.AppendMenuA(0, PROBE_CMD_SAVE, (char*)"Сохранить", 0, (char*)"");
    m_Menu.AppendMenuA(MF_SEPARATOR, 0, (char*)"", 0, (char*)"");
    SetBkgrColor(0xFFFFFF);
}

void ListObj::OnCommand(unsigned short code, unsigned short id, HWND control)
{
    switch (id) {
    case PROBE_CMD_REMOVE: RemoveSelected(); return;
    case PROBE_CMD_STAT: OpenStatistics(); return;
    case PROBE_CMD_SAVE: SaveSelected(); return;
    default: KListView::OnCommand(code, id, control);
    }
}

// The result is a snapshot: later changes to the rows or the selection don't touch it.
std::vector<AdvMarshrut*> ListObj::Selected()
{
    std::vector<AdvMarshrut*> out;
    int n = GetCountItems();
    for (int i = 0; i < n; ++i)
        if (ListView_GetItemState(m_hWnd, i, LVIS_SELECTED) & LVIS_SELECTED)
            out.push_back((AdvMarshrut*)GetItemParam(i));
    return out;
}

void ListObj::RemoveSelected()
{
    // The search starts from the top each time because a deletion shifts the rows below it; each
    // pass removes one selected row, so the loop ends.
    for (;;) {
        int row = ListView_GetNextItem(m_hWnd, -1, LVNI_SELECTED);
        if (row < 0)
            return;
        // Read before the deletion, since the parameter goes with the row. As the row is gone
        // before the message is sent, a RemoveRow for the same track during it finds nothing to
        // do.
        AdvMarshrut* track = (AdvMarshrut*)GetItemParam(row);
        ListView_DeleteItem(m_hWnd, row);
        // The host closes the track's windows and the plug-in drops it.
        Send(host, MakePluginMsg(PM_REFRESHROUTEWNDS, (UINT_PTR)track));
    }
}

void ListObj::OpenStatistics()
{
    std::vector<AdvMarshrut*> tracks = Selected();
    if (tracks.empty())
        return;
    // The tracks are waited for one after another, so the limits add up: three busy tracks can
    // take three times the limit.
    for (AdvMarshrut* t : tracks)
        probe::WaitTrackIdle(t, PROBE_STAT_WAIT_MS);
    // The array belongs to this call and is valid only until Send returns.
    Send(host, MakePluginMsg(PM_REPEARFUELCHANGED, (UINT_PTR)tracks.data(), (UINT32)tracks.size()));
}

// One track goes through a file dialog with a proposed name, several through a folder choice with
// generated names. Each way remembers its own folder, under "dirsave" and "dirsaves".
void ListObj::SaveSelected()
{
    std::vector<AdvMarshrut*> tracks = Selected();
    if (tracks.empty() || !host)
        return;
    const char* ini = host->ini.c_str();
    char folder[MAX_PATH] = "";
    if (tracks.size() == 1) {
        char file[512];
        CopyText(file, sizeof file, ProposedFileName(tracks[0]).c_str());
        GetPrivateProfileStringA("files", "dirsave", "", folder, sizeof folder, ini);
        OPENFILENAMEA of = {};
        of.lStructSize = sizeof of;
        of.hwndOwner = m_hWnd;
        // The literal's own terminator supplies the second null that ends the filter list.
        of.lpstrFilter = "OndrelNet (*.ond)\0*.ond\0";
        of.lpstrFile = file;
        of.nMaxFile = sizeof file;
        of.lpstrInitialDir = folder[0] ? folder : 0;
        of.Flags = OFN_OVERWRITEPROMPT | OFN_EXPLORER;
        if (!GetSaveFileNameA(&of))
            return;
        if (!SaveTrackAs(tracks[0], file))
            MessageBoxA(m_hWnd, file, "Не удалось сохранить маршрут", MB_OK | MB_ICONWARNING);
        // The folder is remembered even when the save failed; a cancelled dialog leaves the old
        // one.
        WritePrivateProfileStringA("files", "dirsave", FolderOf(file).c_str(), ini);
        return;
    }
    GetPrivateProfileStringA("files", "dirsaves", "", folder, sizeof folder, ini);
    char chosen[MAX_PATH] = "";
    if (!ChooseFolder(m_hWnd, folder, chosen))
        return;
    WritePrivateProfileStringA("files", "dirsaves", chosen, ini);
    std::string refused;
    if (!SaveTracksInFolder(tracks, chosen, 0, &refused))
        MessageBoxA(m_hWnd, ("Маршруты не сохранены, все имена файлов заняты или запись не удалась:\n" + refused).c_str(),
                    "Сохранение маршрутов", MB_OK | MB_ICONWARNING);
}

// ---- the window -------------------------------------------------------------------------------

MainWndAnalizObj::MainWndAnalizObj() : PlugMainWnd(4852, "Анализируемые объекты", "objanlz.bmp"), panel(3), m_host(0)
{
    // Clears the fields that the loop below doesn't set.
    memset(m_columns, 0, sizeof m_columns);
    for (int i = 0; i < PROBE_COLUMNS; ++i) {
        m_columns[i].number = i;
        m_columns[i].column = -1;
        m_columns[i].type = i == 1 ? KLV_TYPE_INT : 0;
        CopyText(m_columns[i].text, sizeof m_columns[i].text, kTitles[i]);
    }
}

MainWndAnalizObj::~MainWndAnalizObj()
{
    // The handle may be stale when the window was already destroyed, for example along with its
    // parent.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

// Only the pointer is kept, here and in the list, so the host must outlive both.
void MainWndAnalizObj::SetHost(ProbeHost* host, const std::string& folder)
{
    m_host = host;
    list.host = host;
    m_folder = folder;
}

LRESULT MainWndAnalizObj::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == PLUGWND_DOCKPLACE)
        return panel;
    // The list draws its own rows.
    if (message == WM_DRAWITEM && lParam && ((DRAWITEMSTRUCT*)lParam)->hwndItem == list.m_hWnd)
        return SendMessageA(list.m_hWnd, KWM_DRAWITEM, (WPARAM)lParam, 0);
    return PlugMainWnd::WndProc(message, wParam, lParam);
}

int MainWndAnalizObj::OnCreate(CREATESTRUCTA* cs)
{
    // The list view class must be registered before the list is created.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    SetWindowTextA(m_hWnd, "Анализируемые объекты");
    RECT rect = {0, 0, cs->cx, cs->cy};
    // Owner drawing makes the list send WM_DRAWITEM to this window, and WndProc hands it back. The
    // selection stays visible while the focus is elsewhere, such as on a map.
    unsigned long style = WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS;
    if (!list.Create(cs->hInstance, m_hWnd, style, rect, WC_LISTVIEWA))
        return -1;
    // OnNotify recognises the list by this id, so notifications sent during Create don't match
    // yet.
    SetWindowLongPtrA(list.m_hWnd, GWLP_ID, PROBE_LIST_ID);
    SendMessageA(list.m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    list.Init((char*)(m_host ? m_host->ini.c_str() : ""), (char*)"objlist", m_columns, PROBE_COLUMNS);
    return 0;
}

void MainWndAnalizObj::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    // A size message can arrive while there is no list window.
    if (list.m_hWnd)
        MoveWindow(list.m_hWnd, 0, 0, size.cx, size.cy, TRUE);
}

LRESULT MainWndAnalizObj::OnNotify(int id, NMHDR* header)
{
    if (header && header->idFrom == PROBE_LIST_ID) {
        LRESULT answer = 0;
        // The list's own handling comes first, and what it answers goes no further. An activation
        // is passed on to the base class as well.
        if (list.AnswerNotify(header, &answer))
            return answer;
        if (header->code == LVN_ITEMACTIVATE) {
            int row = ((NMITEMACTIVATE*)header)->iItem;
            AdvMarshrut* track = row >= 0 ? (AdvMarshrut*)list.GetItemParam(row) : 0;
            if (track)
                Highlight(track);
        }
    }
    return KWnd::OnNotify(id, header);
}

// Gives -1 for a null track, a missing list or a track without a row; the start index -1 searches
// from the first row.
int MainWndAnalizObj::RowOf(AdvMarshrut* track)
{
    if (!list.m_hWnd || !track)
        return -1;
    LVFINDINFOA find = {};
    find.flags = LVFI_PARAM;
    find.lParam = (LPARAM)track;
    return (int)SendMessageA(list.m_hWnd, LVM_FINDITEMA, (WPARAM)-1, (LPARAM)&find);
}

bool MainWndAnalizObj::IsSelected(AdvMarshrut* track)
{
    int row = RowOf(track);
    return row >= 0 && (ListView_GetItemState(list.m_hWnd, row, LVIS_SELECTED) & LVIS_SELECTED);
}

void MainWndAnalizObj::Highlight(AdvMarshrut* track)
{
    Send(m_host, TrackMsg(PM_ROUTEUPDATED, track));
}

std::string MainWndAnalizObj::UserOf(AdvMarshrut* track)
{
    static OndrelDev rec;  // large: one per window thread is enough
    // Cleared on each call, so that a host that fills in nothing leaves the user name empty
    // instead of showing the previous track's user.
    memset(&rec, 0, sizeof rec);
    rec.size = ONDRELDEV_SIZE;
    PluginMsg m = TrackMsg(PM_GETONDRELDEV, track);
    // The host writes its answer through this pointer; the return value of Send isn't looked at.
    m.data = (UINT_PTR)&rec;
    m.len = 10;
    m.flags = 1;
    Send(m_host, m);
    char user[sizeof rec.username + 1];
    CopyText(user, sizeof user, rec.username);
    if (user[0])
        return user;
    char key[25];
    // Stands in for a missing user name: device "bus" with number 7 gives "bus_000007", cut at 24
    // characters.
    snprintf(key, sizeof key, "%s_%06lu", track->deviceName, (unsigned long)track->deviceNumber);
    return key;
}

void MainWndAnalizObj::AddRow(AdvMarshrut* track, bool select)
{
    if (!list.m_hWnd || !track || RowOf(track) >= 0)
        return;
    TimeFun tf;
    // Must be set before the two conversions below; without a host zone the default of TimeFun
    // stays.
    if (m_host && m_host->zone)
        tf.zone = *m_host->zone;
    char number[16], last[TIMETEXT_SIZE] = "", head[TIMETEXT_SIZE] = "";
    snprintf(number, sizeof number, "%d", track->deviceNumber);
    tf.TimeToText(last, track->lastTime, 1);
    tf.TimeToText(head, track->headerPoint.time, 1);
    std::string user = UserOf(track);
    // The row returned is used from here on, not an assumed 0.
    int row = list.InsertItem(0, track->deviceName, (char*)kTitles[0], (LPARAM)track);
    if (row < 0)
        return;
    list.SetItemText(row, (char*)kTitles[1], number);
    list.SetItemText(row, (char*)kTitles[2], last);
    list.SetItemText(row, (char*)kTitles[3], head);
    list.SetItemText(row, (char*)kTitles[4], (char*)user.c_str());
    if (!select)
        return;
    // Index -1 addresses all rows: the old selection is cleared first so that the new row ends up
    // alone.
    ListView_SetItemState(list.m_hWnd, -1, 0, LVIS_SELECTED);
    Highlight(track);
    ListView_SetItemState(list.m_hWnd, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Sends no message, unlike RemoveSelected, so it can be called while the host handles a removal
// without starting another.
void MainWndAnalizObj::RemoveRow(AdvMarshrut* track)
{
    if (list.GetCountColumn() <= 0)
        return;
    int row = RowOf(track);
    if (row >= 0)
        ListView_DeleteItem(list.m_hWnd, row);
}
