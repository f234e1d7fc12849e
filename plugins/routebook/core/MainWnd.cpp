/*
 * Shows the server's base routes as a list in a plug-in window, draws the selected ones on the
 * maps and sends new ones to the server. ROUTES_WM_LIST refills the rows from the link's store;
 * selecting a row asks for its points, and ROUTES_WM_POINTS redraws the maps once they are there.
 * A new route comes from map clicks or a track file, and both ways pass through the parameter
 * dialog and UploadPoints to Upload. The clicked line is shared under m_lineLock. SetFolder must
 * run before the window is created, because OnCreate reads the ini and the button pictures from
 * that folder.
 */
#include "MainWnd.h"

#include <commctrl.h>
#include <commdlg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "HostCalls.h"
#include "Settings.h"
#include "ZorbHelpers.h"
#include "marshrut.h"

namespace {

// Besides being the captions, these texts are the keys by which cells are written and read, so a
// changed title must change here only. kNumbers goes with them index by index.
const char* const kTitles[4] = {"Название", "id", "Отклонение", "Время стоянки"};
const int kNumbers[4] = {105, 104, 111, 112};

const plugkit::ToolButton kButtons[] = {
    {IDR_LAY, "makemar.bmp", "Проложить", "Ручная прокладка", true},
    {IDR_LOAD, "loadmar.bmp", "Загрузить", "Загрузить из файла", false},
    {IDR_DELETE, "delmar.bmp", "Удалить", "Удалить из базы", false},
};

// Empty or non-numeric text gives 0, and "12 m" gives 12, so a field left blank is sent as 0.
int ReadNumber(HWND dlg, int id)
{
    char text[32] = "";
    GetDlgItemTextA(dlg, id, text, sizeof text);
    return atoi(text);
}

}  // namespace

// pairs must hold 2 * count floats, latitude first. Pairs of exactly 0, 0 are left out: {0, 0, 55,
// 37} becomes {55, 37}. The limit is applied before that, so points beyond it do not move up to
// fill the gaps.
std::vector<float> UploadPoints(const float* pairs, size_t count)
{
    std::vector<float> out;
    if (!pairs)
        return out;
    if (count > LMARSH_MAXPOINTS)
        count = LMARSH_MAXPOINTS;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        float lat = pairs[2 * i], lon = pairs[2 * i + 1];
        if (lat == 0.0f && lon == 0.0f)
            continue;
        out.push_back(lat);
        out.push_back(lon);
    }
    return out;
}

void DlgInputParam::OnInit()
{
    // 49 characters and the ending zero fill the 50 bytes OnOk reads.
    SendDlgItemMessageA(m_hWnd, IDC_RP_NAME, EM_LIMITTEXT, 49, 0);
    SetDlgItemTextA(m_hWnd, IDC_RP_NAME, "");
    SetDlgItemTextA(m_hWnd, IDC_RP_DEVIATION, "");
    SetDlgItemTextA(m_hWnd, IDC_RP_STAY, "");
}

// The fields are copied into members because the controls are gone once DoModal returns. Callers
// take a return value of 1, and only that, as consent.
void DlgInputParam::OnOk()
{
    char text[64] = "";
    GetDlgItemTextA(m_hWnd, IDC_RP_NAME, text, 50);
    name = text;
    deviation = ReadNumber(m_hWnd, IDC_RP_DEVIATION);
    stayTime = ReadNumber(m_hWnd, IDC_RP_STAY);
    m_nRetValue = 1;
    EndDialog(m_hWnd, 1);
}

MainWnd::MainWnd() : PlugMainWnd(4851, "Базовые маршруты", "basemar.bmp"), m_laying(false)
{
    InitializeCriticalSection(&m_lineLock);
    memset(m_columns, 0, sizeof m_columns);
    for (int i = 0; i < 4; ++i) {
        m_columns[i].number = kNumbers[i];
        m_columns[i].column = -1;
        m_columns[i].type = i == 0 ? 0 : KLV_TYPE_INT;
        CopyText(m_columns[i].text, sizeof m_columns[i].text, kTitles[i]);
    }
}

// The link is silenced and closed before the window goes, so it has no window left to notify. The
// window is destroyed here and not left to a base class, since virtual calls still reach MainWnd
// while this body runs. The lock goes last.
MainWnd::~MainWnd()
{
    link.SetNotifyWindow(0);
    link.Close();
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    DeleteCriticalSection(&m_lineLock);
}

// A null folder counts as empty, yet m_ini is still set; it is empty only until the first call
// here.
void MainWnd::SetFolder(const char* folder)
{
    m_folder = folder ? folder : "";
    m_ini = m_folder + "\\lmarsh.ini";
}

int MainWnd::OnCreate(CREATESTRUCTA* cs)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    m_laying = false;
    if (bar.Make(cs->hInstance, m_hWnd))
        bar.AddButtons(m_folder, kButtons);
    RECT rect = {0, 24, cs->cx, cs->cy};
    // LVS_OWNERDRAWFIXED makes the list send WM_DRAWITEM to this window, and WndProc hands it
    // back. LVS_SHOWSELALWAYS keeps the selected routes visible when the focus is elsewhere.
    unsigned long style = WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS;
    if (!list.Create(cs->hInstance, m_hWnd, style, rect, WC_LISTVIEWA))
        return -1;
    SetWindowLongPtrA(list.m_hWnd, GWLP_ID, IDR_LIST);
    SendMessageA(list.m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    list.Init((char*)m_ini.c_str(), (char*)"llistm", m_columns, 4);
    // The stored ids must be read before the first Refill, which selects each stored route as its
    // row is inserted.
    ReadSelection();
    Refill();
    return 0;
}

// The selection is stored first, while the list still has its rows; only then is the link cut off.
void MainWnd::OnDestroy()
{
    StoreSelection();
    link.SetNotifyWindow(0);
    link.Close();
    KWnd::OnDestroy();
}

void MainWnd::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    PlaceUnderBar(list.m_hWnd, size);
}

// Brings the rows in line with the store without rebuilding the list, so rows that stay keep their
// selection. Rows are matched by the route id held in the item's parameter, never by position.
void MainWnd::Refill()
{
    if (!list.m_hWnd)
        return;
    KListView::FillScope fill(&list);
    std::vector<BaseRoutePtr> routes = link.Store().Snapshot();
    std::set<int> listed;
    for (const BaseRoutePtr& r : routes)
        listed.insert(r->id);
    // Rows of routes the server no longer lists go (from the bottom, so the rows above keep their
    // places); the rest are found by id.
    std::map<int, int> rowOf;
    for (int row = list.GetCountItems() - 1; row >= 0; --row) {
        int id = (int)list.GetItemParam(row);
        if (!listed.count(id))
            SendMessageA(list.m_hWnd, LVM_DELETEITEM, (WPARAM)row, 0);
    }
    // Taken only after the deletions, as each of those moves the rows below it up by one.
    for (int row = 0, n = list.GetCountItems(); row < n; ++row)
        rowOf[(int)list.GetItemParam(row)] = row;
    for (const BaseRoutePtr& r : routes) {
        auto at = rowOf.find(r->id);
        int row = at == rowOf.end() ? -1 : at->second;
        if (row < 0) {
            LVITEMA item = {};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = list.GetCountItems();
            item.pszText = (char*)"";
            item.lParam = (LPARAM)r->id;
            // The row the list answers with is used from here on, not the one asked for. The id
            // goes in with the insert because selecting the row just below already reads it back
            // through OnNotify.
            row = (int)SendMessageA(list.m_hWnd, LVM_INSERTITEMA, 0, (LPARAM)&item);
            if (row < 0)
                continue;
            rowOf[r->id] = row;
            SelectIfStored(row, r->id);
        }
        char id[16], deviation[16], stay[16];
        snprintf(id, sizeof id, "%d", r->id);
        snprintf(deviation, sizeof deviation, "%d", r->deviation);
        snprintf(stay, sizeof stay, "%d", r->stayTime);
        list.SetItemText(row, (char*)kTitles[0], (char*)r->name);
        list.SetItemText(row, (char*)kTitles[1], id);
        list.SetItemText(row, (char*)kTitles[2], deviation);
        list.SetItemText(row, (char*)kTitles[3], stay);
    }
}

// Reads the ids as loosely as they may have been edited: anything that is no number is stepped
// over, and zero, negative and repeated ids are dropped. "12, 7,x,12" gives 12 and 7.
void MainWnd::ReadSelection()
{
    m_awaited.clear();
    char text[4096] = "";
    GetPrivateProfileStringA("Selected", "ids", "", text, sizeof text, m_ini.c_str());
    for (char* p = text; *p;) {
        char* end = p;
        long id = strtol(p, &end, 10);
        if (end == p) {
            ++p;
            continue;
        }
        if (id > 0 && std::find(m_awaited.begin(), m_awaited.end(), (int)id) == m_awaited.end())
            m_awaited.push_back((int)id);
        p = end;
    }
}

void MainWnd::StoreSelection()
{
    if (!list.m_hWnd || m_ini.empty())
        return;
    // Starts from the ids still awaited, so a stored route the server has not listed yet is not
    // forgotten. With 7 awaited and row 12 selected, "7,12" is written.
    std::vector<int> ids = m_awaited;
    int n = list.GetCountItems();
    for (int row = 0; row < n; ++row)
        if (SendMessageA(list.m_hWnd, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) {
            int id = (int)list.GetItemParam(row);
            if (id > 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
    std::string text;
    for (int id : ids)
        text += (text.empty() ? "" : ",") + std::to_string(id);
    WritePrivateProfileStringA("Selected", "ids", text.c_str(), m_ini.c_str());
}

void MainWnd::SelectIfStored(int row, int id)
{
    std::vector<int>::iterator it = std::find(m_awaited.begin(), m_awaited.end(), id);
    if (it == m_awaited.end())
        return;
    // Each stored id is used once. If it stayed, a route the user has since deselected would be
    // selected again when its row is next inserted, and StoreSelection would keep writing it.
    m_awaited.erase(it);
    LVITEMA state = {};
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageA(list.m_hWnd, LVM_SETITEMSTATE, row, (LPARAM)&state);
}

// True only when a request went out; false means either that the points are already held or that
// the request failed.
bool MainWnd::FetchPoints(int id)
{
    BaseRoutePtr r = link.Store().Find(id);
    if (r && r->Count())
        return false;
    return link.RequestPoints(id) != 0;
}

int MainWnd::OnMapMouse(const PluginMouseRecord& m)
{
    if (!m_laying || m.mouseMsg != WM_LBUTTONUP)
        return 0;
    // The lock spans both pushes, so a reader sees whole pairs, and it is released before the maps
    // are moved.
    EnterCriticalSection(&m_lineLock);
    m_line.push_back(m.lat);
    m_line.push_back(m.lon);
    LeaveCriticalSection(&m_lineLock);
    CenterMaps(m.lat, m.lon);
    return 0;
}

size_t MainWnd::LaidPoints()
{
    EnterCriticalSection(&m_lineLock);
    size_t n = m_line.size() / 2;
    LeaveCriticalSection(&m_lineLock);
    return n;
}

// While a line is being laid only that line is drawn; otherwise the selected routes that have
// points are. A selected route without them is skipped until ROUTES_WM_POINTS brings the next
// drawing.
void MainWnd::Draw(HDC dc, const RouteMapView& view)
{
    if (!m_hWnd)
        return;
    if (m_laying) {
        EnterCriticalSection(&m_lineLock);
        std::vector<float> line = m_line;
        LeaveCriticalSection(&m_lineLock);
        DrawLaidLine(dc, view, line);
        return;
    }
    // The finished line is dropped here, at the first drawing after laying has ended, and not in
    // Lay. Each laying therefore starts empty only if such a drawing came between.
    EnterCriticalSection(&m_lineLock);
    m_line.clear();
    LeaveCriticalSection(&m_lineLock);
    if (!list.m_hWnd)
        return;
    BaseRouteList kept;   // holds the routes drawn, whatever the reader thread swaps in
    int n = list.GetCountItems();
    for (int row = 0; row < n; ++row) {
        if (!(SendMessageA(list.m_hWnd, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED))
            continue;
        int id = (int)list.GetItemParam(row);
        BaseRoutePtr r = id ? link.Store().Find(id) : BaseRoutePtr();
        if (r && r->Count())
            kept.push_back(r);
    }
    // Plain pointers for DrawRoutes, valid as long as kept holds the routes.
    std::vector<const BaseRoute*> routes;
    for (const BaseRoutePtr& r : kept)
        routes.push_back(r.get());
    DrawRoutes(dc, view, routes);
}

bool MainWnd::Upload(const DlgInputParam& p, const std::vector<float>& points)
{
    // The length goes in bytes: 3 points are 6 floats, so 24.
    bool sent = link.AddMarshrut(p.name.c_str(), p.deviation, p.stayTime, points.data(),
                                 (unsigned long)(points.size() * sizeof(float))) != 0;
    if (!sent)
        MessageBoxA(m_hWnd, "Ошибка добавления маршрута", "Ошибка", MB_OK | MB_ICONERROR);
    // Asked for after a failure as well, so the list shows what the server holds either way.
    link.RequestList();
    return sent;
}

// Pressing the button starts collecting clicks; releasing it ends the line and offers it for
// upload. m_laying stays true while the dialog is open, so Draw goes on showing the line instead
// of clearing it.
void MainWnd::Lay(bool on)
{
    if (on) {
        bar.SetCheck(IDR_LAY, 1);
        m_laying = true;
        return;
    }
    bar.SetCheck(IDR_LAY, 0);
    EnterCriticalSection(&m_lineLock);
    // A copy, so clicks made while the dialog is open do not change what is uploaded.
    std::vector<float> line = m_line;
    LeaveCriticalSection(&m_lineLock);
    // Fewer than 4 floats is fewer than two points, which makes no route; laying then ends without
    // a question.
    if (line.size() < 4) {
        m_laying = false;
        RedrawAllWndMap();
        return;
    }
    DlgInputParam dlg;
    if (dlg.DoModal(m_hInst, m_hWnd, IDD_ROUTE_PARAM) == 1) {
        Upload(dlg, UploadPoints(line.data(), line.size() / 2));
        m_laying = false;
        RedrawAllWndMap();
        return;
    }
    m_laying = false;
}

// True means that the file was read and had points, even if the user then cancelled the dialog or
// the upload failed. Results 0 and 210 both count as read.
bool MainWnd::LoadTrack(const char* path)
{
    std::unique_ptr<Marshrut> track(new Marshrut);
    int result = track->Load(path, 0);
    if ((result != 0 && result != 210) || !track->GetKolToch()) {
        MessageBoxA(m_hWnd, path, "Error load", MB_OK | MB_ICONERROR);
        return false;
    }
    DWORD n = track->GetKolToch();
    if (n > LMARSH_MAXPOINTS)
        n = LMARSH_MAXPOINTS;
    std::vector<float> pairs(n * 2);
    for (DWORD i = 0; i < n; ++i) {
        const _MTochka* p = track->GetMTochka(i);
        pairs[2 * i] = p->lat;
        pairs[2 * i + 1] = p->lon;
    }
    // The points are copied by now, so the track need not stay in memory while the dialog waits.
    track.reset();
    DlgInputParam dlg;
    if (dlg.DoModal(m_hInst, m_hWnd, IDD_ROUTE_PARAM) == 1)
        Upload(dlg, UploadPoints(pairs.data(), n));
    return true;
}

void MainWnd::LoadFromFile()
{
    char ini[MAX_PATH + 16];
    CopyText(ini, sizeof ini, m_ini.c_str());
    DWORD filter = 1;
    plugkit::LoadRecord(ini, "DlgOpenFile", "rash", &filter);
    char folder[MAX_PATH] = "";
    GetPrivateProfileStringA("DlgOpenFile", "lastdir", "", folder, sizeof folder, ini);
    char path[513] = "";
    // Each filter is a caption and a pattern, both zero-ended. The written last \0 and the
    // literal's own make the double zero that ends the list.
    static const char kFilter[] =
        "OndrelNet (*.ond)\0*.ond\0Data (*.dat)\0*.dat\0Bramble (*.bdm)\0*.bdm\0GPRMC (*.dmp)\0*.dmp\0"
        "AllFiles (*.*)\0*.*\0";
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = kFilter;
    // Filters count from 1, and 0 would mean a custom filter, which is not given here.
    ofn.nFilterIndex = filter ? filter : 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = 512;
    ofn.lpstrInitialDir = folder[0] ? folder : 0;
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    if (!GetOpenFileNameA(&ofn))
        return;
    LoadTrack(path);
}

// Deletes at most one route a press: the first selected one the user confirms. Answering no moves
// on to the next selected row. Returning after the delete matters, as the row numbers and n no
// longer fit the list.
void MainWnd::DeleteSelected()
{
    int n = list.GetCountItems();
    for (int row = 0; row < n; ++row) {
        if (!(SendMessageA(list.m_hWnd, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED))
            continue;
        int id = (int)list.GetItemParam(row);
        if (!id)
            continue;
        char name[LMARSH_NAMELEN + 8] = "";
        list.GetItemText(row, (char*)kTitles[0], name, sizeof name);
        char question[160];
        snprintf(question, sizeof question, "Удалить из базы маршрут \"%s\"?", name);
        if (MessageBoxA(m_hWnd, question, "Внимание", MB_YESNO | MB_ICONWARNING) != IDYES)
            continue;
        link.Delete(id);
        SendMessageA(list.m_hWnd, LVM_DELETEITEM, row, 0);
        // The server does not answer a delete: the list again shows what it really kept.
        link.RequestList();
        RedrawAllWndMap();
        return;
    }
}

void MainWnd::OnCommand(unsigned short notifyCode, unsigned short id, HWND control)
{
    switch (id) {
    case IDR_LAY:
        // The bar has toggled the button already: checked means just pressed.
        Lay(bar.IsChecked(IDR_LAY) != 0);
        return;
    case IDR_LOAD:
        LoadFromFile();
        return;
    case IDR_DELETE:
        DeleteSelected();
        return;
    default:
        KWnd::OnCommand(notifyCode, id, control);
    }
}

LRESULT MainWnd::OnNotify(int id, NMHDR* header)
{
    if (header && header->hwndFrom == list.m_hWnd) {
        if (header->code == LVN_COLUMNCLICK) {
            list.SetSort(((NMLISTVIEW*)header)->iSubItem);
            return 0;
        }
        if (header->code == LVN_ITEMACTIVATE) {
            int row = ((NMITEMACTIVATE*)header)->iItem;
            // Sent to this window itself, so that double clicks and selections fetch points by the
            // same road through WndProc.
            if (row >= 0)
                SendMessageA(m_hWnd, ROUTES_WM_FETCH, (WPARAM)list.GetItemParam(row), 0);
            return 0;
        }
        if (header->code == LVN_ITEMCHANGED) {
            NMLISTVIEW* v = (NMLISTVIEW*)header;
            // Only a real change of the selected bit counts: going from 0 to LVIS_SELECTED fetches
            // the points and redraws, and the way back only redraws. A change of focus alone does
            // neither. An iItem of -1 stands for all rows at once and is passed over.
            if (v->iItem >= 0 && (v->uChanged & LVIF_STATE) && (v->uNewState & LVIS_SELECTED) &&
                !(v->uOldState & LVIS_SELECTED)) {
                SendMessageA(m_hWnd, ROUTES_WM_FETCH, (WPARAM)list.GetItemParam(v->iItem), 0);
                RedrawAllWndMap();
            } else if (v->iItem >= 0 && (v->uChanged & LVIF_STATE) && (v->uOldState & LVIS_SELECTED) &&
                       !(v->uNewState & LVIS_SELECTED)) {
                RedrawAllWndMap();
            }
            return 0;
        }
    }
    return KWnd::OnNotify(id, header);
}

LRESULT MainWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case ROUTES_WM_LIST:
        Refill();
        return 0;
    case ROUTES_WM_POINTS:
        RedrawAllWndMap();
        return 0;
    case ROUTES_WM_FETCH:
        FetchPoints((int)wParam);
        // Says only that the message was handled; whether a request was sent is not reported.
        return 1;
    case WM_DRAWITEM:
        // The list draws its own rows, but Windows sends the order to the parent. It goes back
        // with the structure's pointer in wParam; items of other controls go on to PlugMainWnd.
        if (((DRAWITEMSTRUCT*)lParam)->hwndItem == list.m_hWnd)
            return SendMessageA(list.m_hWnd, KWM_DRAWITEM, (WPARAM)lParam, 0);
        break;
    default:
        break;
    }
    return PlugMainWnd::WndProc(message, wParam, lParam);
}
