/*
 * Fills a tree of devices, years, months, days and time blocks, and loads its levels on demand. A
 * root node's lParam is its OndrelDev pointer, so the records must outlive their nodes; lower
 * nodes hold a HISTNODE_ kind. Expanding or double-clicking a node sends a WM_HISTORY_ request to
 * the parent window, and ShowYears and ShowDayBlocks put the loaded data in place of "loading"
 * placeholder nodes. Labels are also data: dates and periods are parsed back out of them, so the
 * code that writes a label and the code that reads it must change together.
 */
#include "DlgHistory.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "HostCalls.h"
#include "MonthText.h"
#include "ZorbHelpers.h"

// Also the key by which RemovePlaceholder finds its node, so the insertion and the search must
// share this one constant.
const char* const HISTORY_LOADING_TEXT = "загрузка данных";

namespace {

// A text field of a record that need not end in a NUL within its size.
void CopyField(char* out, size_t size, const char* field, size_t fieldSize)
{
    if (!out || size == 0)
        return;
    // strnlen stops at the end of the field, so a field without a NUL is not read past its end.
    // Longer text is cut to size - 1 to leave room for the NUL.
    size_t n = strnlen(field, fieldSize);
    if (n >= size)
        n = size - 1;
    memcpy(out, field, n);
    out[n] = 0;
}

int CALLBACK CompareDevices(LPARAM a, LPARAM b, LPARAM mode)
{
    const OndrelDev* x = (const OndrelDev*)a;
    const OndrelDev* y = (const OndrelDev*)b;
    if (!x || !y)
        return 0;
    if (mode == 1)
        return x->number < y->number ? -1 : (x->number > y->number ? 1 : 0);
    // By the names the nodes show: a machinery link names its node, so it sorts by that too.
    char nx[96], ny[96];
    DlgHistory::DisplayName(*x, true, nx, sizeof nx);
    DlgHistory::DisplayName(*y, true, ny, sizeof ny);
    // CompareStringA answers 1, 2 or 3 for less, equal and greater; taking 2 away gives the sign
    // that the tree's sort expects.
    return CompareStringA(LOCALE_USER_DEFAULT, 0, nx, -1, ny, -1) - 2;
}

bool ReadHMS(const char* p, WORD* h, WORD* m, WORD* s)
{
    int a, b, c, used = 0;
    // %2d would also take a single digit, so the consumed length is checked too: "1:02:03" uses 7
    // characters and fails, "01:02:03" uses 8. Text after the eighth character is not looked at.
    if (sscanf(p, "%2d:%2d:%2d%n", &a, &b, &c, &used) != 3 || used != 8 || a > 23 || b > 59 || c > 59)
        return false;
    *h = (WORD)a;
    *m = (WORD)b;
    *s = (WORD)c;
    return true;
}

// "hh:mm:ss" or "dd-mon-yy hh:mm:ss"; the date parts not written stay as in *t.
bool ReadBlockTime(const char* p, SYSTEMTIME* t)
{
    while (*p == ' ')
        ++p;
    // "dd-mon-yy hh:mm:ss" has 18 characters and a dash at index 2, where a plain time has a
    // colon.
    if (strlen(p) >= 18 && p[2] == '-') {
        char mon[8] = "";
        int d = 0, y = 0, used = 0;
        // %n does not count towards sscanf's result, so the zero test on used tells whether the
        // scan got that far. The blank before it moves p on to the hour.
        if (sscanf(p, "%2d-%3[^-]-%2d %n", &d, mon, &y, &used) != 3 || used == 0)
            return false;
        int month = GetMonthNum(mon, 0);
        if (month < 1 || d < 1 || d > 31)
            return false;
        t->wDay = (WORD)d;
        t->wMonth = (WORD)month;
        // The label has a two-digit year: 24 becomes 2024.
        t->wYear = (WORD)(2000 + y);
        p += used;
    }
    return ReadHMS(p, &t->wHour, &t->wMinute, &t->wSecond);
}

}  // namespace

// --- the information pane

void InfoMsg::Draw(HDC dc)
{
    RECT r;
    GetClientRect(m_hWnd, &r);
    FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
    if (!m_text)
        return;
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT measure = r;
    // DT_CALCRECT draws nothing and only measures the wrapped text. It may also change the width,
    // so it works on a copy and the drawing below uses the full width.
    DrawTextA(dc, m_text, -1, &measure, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
    int h = measure.bottom - measure.top;
    RECT out = r;
    // Centres the text vertically: a text 26 high in a pane 80 high runs from 27 to 53.
    out.top = r.top + (r.bottom - r.top - h) / 2;
    out.bottom = out.top + h;
    DrawTextA(dc, m_text, -1, &out, DT_WORDBREAK | DT_CENTER);
    SelectObject(dc, old);
}

void InfoMsg::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    Draw(dc);
    EndPaint(m_hWnd, &ps);
}

// --- the dialog

DlgHistory::DlgHistory()
    : m_info(0), m_waitCursor(LoadCursor(0, IDC_WAIT)), m_wait(0), m_sort(0), m_view(0), m_instance(0)
{
}

DlgHistory::~DlgHistory()
{
    HideWaitWindow();
    delete m_info;
}

int DlgHistory::Make(HINSTANCE instance, HWND parent)
{
    m_instance = instance;
    // The tree's window class must be registered before the dialog is created, or its template
    // could not create the tree control.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    return CreateDlg(instance, parent, DLGHISTORY_DIALOG) ? 1 : 0;
}

HWND DlgHistory::Tree() const
{
    return m_hWnd ? GetDlgItem(m_hWnd, DLGHISTORY_TREE) : 0;
}

void DlgHistory::OnInit()
{
    // The wait window's caption.
    char title[256] = "";
    if (HWND owner = GetParent(m_hWnd))
        GetWindowTextA(owner, title, sizeof title);
    // Takes over the parent's title, which ShowWaitWindow later reads back from the dialog.
    SetWindowTextA(m_hWnd, title);
    m_info = new (std::nothrow) InfoMsg();
    if (m_info) {
        RECT r = {0, 0, 10, 10};
        // Created without WS_VISIBLE, so the pane takes no room until ShowInfo shows it.
        m_info->Create(m_instance, m_hWnd, WS_CHILD, r, 0, 0);
    }
    LayOut();
}

void DlgHistory::LayOut()
{
    if (!m_hWnd)
        return;
    RECT c;
    GetClientRect(m_hWnd, &c);
    bool info = m_info && m_info->m_hWnd && IsWindowVisible(m_info->m_hWnd);
    // The pane gets 80 pixels, or a third of a client area lower than 240: 180 gives 60. While it
    // is hidden, the tree has the whole height.
    int infoHeight = info ? (c.bottom < 240 ? c.bottom / 3 : 80) : 0;
    if (HWND tree = Tree())
        MoveWindow(tree, 0, 0, c.right, c.bottom - infoHeight, TRUE);
    if (info)
        MoveWindow(m_info->m_hWnd, 0, c.bottom - infoHeight, c.right, infoHeight, TRUE);
}

void DlgHistory::OnSize(int, SIZE)
{
    LayOut();
}

void DlgHistory::SetTimeZone(const TIME_ZONE_INFORMATION& zone)
{
    m_time.zone = zone;
}

// --- tree helpers

int DlgHistory::ItemText(HWND tree, HTREEITEM item, char* out, int size)
{
    if (!out || size <= 0)
        return 0;
    out[0] = 0;
    TVITEMA it;
    memset(&it, 0, sizeof it);
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = out;
    it.cchTextMax = size;
    if (!tree || !item || !SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&it))
        return 0;
    out[size - 1] = 0;
    return 1;
}

int DlgHistory::SetItemText(HWND tree, HTREEITEM item, const char* text)
{
    TVITEMA it;
    memset(&it, 0, sizeof it);
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = (LPSTR)text;
    return tree && item && text && SendMessageA(tree, TVM_SETITEMA, 0, (LPARAM)&it) ? 1 : 0;
}

// 0 means either a failed query or a node whose data is 0, so callers treat it as "no data".
LPARAM DlgHistory::ItemData(HWND tree, HTREEITEM item)
{
    TVITEMA it;
    memset(&it, 0, sizeof it);
    it.mask = TVIF_PARAM;
    it.hItem = item;
    if (!tree || !item || !SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&it))
        return 0;
    return it.lParam;
}

OndrelDev* DlgHistory::GetRootItem(HWND tree, HTREEITEM item)
{
    if (!tree || !item)
        return 0;
    // Climbs until a node has no parent; item is then the device node above the one given.
    for (HTREEITEM up = item; up; up = TreeView_GetParent(tree, up))
        item = up;
    TVITEMA it;
    memset(&it, 0, sizeof it);
    it.mask = TVIF_PARAM;
    it.hItem = item;
    if (!SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&it))
        return 0;
    return (OndrelDev*)it.lParam;
}

// A null parent searches the device level. With prefix 1 only the first characters are compared,
// so "05" finds the day labelled "05 c ...".
HTREEITEM DlgHistory::FindItem(HWND tree, HTREEITEM parent, const char* text, int prefix)
{
    if (!tree || !text)
        return 0;
    size_t n = strlen(text);
    HTREEITEM child = parent ? TreeView_GetChild(tree, parent) : TreeView_GetRoot(tree);
    for (; child; child = TreeView_GetNextSibling(tree, child)) {
        char t[260];
        if (!ItemText(tree, child, t, sizeof t))
            continue;
        if (prefix == 1 ? strncmp(t, text, n) == 0 : strcmp(t, text) == 0)
            return child;
    }
    return 0;
}

HTREEITEM DlgHistory::InsertItem(HWND tree, const char* text, int image, int selectedImage, LPARAM data,
                                 HTREEITEM parent)
{
    if (!tree)
        return 0;
    TVINSERTSTRUCTA ins;
    memset(&ins, 0, sizeof ins);
    ins.hParent = parent ? parent : TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    if (data == HISTNODE_YEAR) {
        // Years stay in ascending order: before the first sibling year that is greater.
        int year = atoi(text);
        // Remembers the sibling to insert after; TVI_FIRST stays if the first year is already
        // greater. Adding 2023 to 2022 and 2024 stops at 2024 and inserts after 2022. If no year
        // is greater, the new one goes last.
        HTREEITEM before = TVI_FIRST;
        HTREEITEM child = parent ? TreeView_GetChild(tree, parent) : TreeView_GetRoot(tree);
        for (; child; child = TreeView_GetNextSibling(tree, child)) {
            char t[32];
            if (ItemData(tree, child) == HISTNODE_YEAR && ItemText(tree, child, t, sizeof t) && atoi(t) > year)
                break;
            before = child;
        }
        ins.hInsertAfter = child ? before : TVI_LAST;
    }
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = (LPSTR)text;
    ins.item.lParam = data;
    if (image >= 0) {
        ins.item.mask |= TVIF_IMAGE;
        ins.item.iImage = image;
    }
    if (selectedImage >= 0) {
        ins.item.mask |= TVIF_SELECTEDIMAGE;
        ins.item.iSelectedImage = selectedImage;
    }
    return (HTREEITEM)SendMessageA(tree, TVM_INSERTITEMA, 0, (LPARAM)&ins);
}

void DlgHistory::DisplayName(const OndrelDev& r, bool withMachinery, char* out, size_t size)
{
    char name[64];
    CopyText(name, sizeof name, r.name);
    char text[96];
    // The plain label is the name and the number in at least six digits, so 42 ends in "_000042",
    // cut to 24 characters in all. A user name replaces it and, if asked for, the machinery link
    // replaces both; neither is held to those 24.
    snprintf(text, sizeof text, "%s_%06lu", name, (unsigned long)r.number);
    text[24] = 0;
    if (r.username[0])
        CopyField(text, sizeof text, r.username, sizeof r.username);
    if (withMachinery && r.machinery[0])
        CopyField(text, sizeof text, r.machinery, sizeof r.machinery);
    CopyText(out, size, text);
}

// A node without children cannot be expanded, and it is the expanding that asks for the data. This
// child makes the first expansion possible.
HTREEITEM DlgHistory::Placeholder(HTREEITEM parent, LPARAM data)
{
    return InsertItem(Tree(), HISTORY_LOADING_TEXT, -1, -1, data, parent);
}

void DlgHistory::RemovePlaceholder(HTREEITEM parent)
{
    HWND tree = Tree();
    HTREEITEM p = FindItem(tree, parent, HISTORY_LOADING_TEXT, 0);
    if (p)
        TreeView_DeleteItem(tree, p);
}

// --- devices

void DlgHistory::AddDevice(OndrelDev* record)
{
    InsertDevice(record, true);
}

void DlgHistory::InsertDevice(OndrelDev* record, bool withMachinery)
{
    if (!record)
        return;
    char text[96];
    DisplayName(*record, withMachinery, text, sizeof text);
    // The node stores the pointer and no copy of the record. FindDevice and GetRootItem hand it
    // back or compare it later.
    HTREEITEM node = InsertItem(Tree(), text, -1, -1, (LPARAM)record, 0);
    if (node)
        Placeholder(node, HISTNODE_MONTH);
}

// Compares addresses, not contents: two records of the same device count as two.
HTREEITEM DlgHistory::FindDevice(const OndrelDev* record)
{
    HWND tree = Tree();
    for (HTREEITEM n = TreeView_GetRoot(tree); n; n = TreeView_GetNextSibling(tree, n))
        if (ItemData(tree, n) == (LPARAM)record)
            return n;
    return 0;
}

void DlgHistory::AddDeviceOnce(OndrelDev* record)
{
    // Labelled without the machinery link, unlike AddDevice, and left alone if the record already
    // has a node.
    if (record && !FindDevice(record))
        InsertDevice(record, false);
}

void DlgHistory::DeleteAll()
{
    if (HWND tree = Tree())
        TreeView_DeleteAllItems(tree);
}

void DlgHistory::SetSortMode(int mode)
{
    m_sort = (BYTE)mode;
    TVSORTCB sort;
    memset(&sort, 0, sizeof sort);
    // Sorts the device level once; the levels below keep their order. Devices added afterwards go
    // to the end until this is called again.
    sort.hParent = TVI_ROOT;
    sort.lpfnCompare = CompareDevices;
    sort.lParam = m_sort;
    if (HWND tree = Tree())
        SendMessageA(tree, TVM_SORTCHILDRENCB, 0, (LPARAM)&sort);
}

void DlgHistory::ClearHighlight()
{
    HWND tree = Tree();
    for (HTREEITEM n = TreeView_GetRoot(tree); n; n = TreeView_GetNextSibling(tree, n))
        TreeView_SetItemState(tree, n, 0, TVIS_DROPHILITED);
}

void DlgHistory::SelectDevice(const char* name, unsigned long number)
{
    HWND tree = Tree();
    if (!tree || !name)
        return;
    ClearHighlight();
    for (HTREEITEM n = TreeView_GetRoot(tree); n; n = TreeView_GetNextSibling(tree, n)) {
        const OndrelDev* rec = (const OndrelDev*)ItemData(tree, n);
        if (!rec)
            continue;
        bool machine = rec->machineryId && rec->machinery[0];
        // A node with a machinery link is matched by the number alone. For the others the name
        // must agree too, compared within its field because it may lack a NUL.
        bool match = machine ? rec->number == number
                             : rec->number == number && strncmp(rec->name, name, sizeof rec->name) == 0;
        if (match) {
            TreeView_Select(tree, n, TVGN_FIRSTVISIBLE);
            // Marks the device by the drop highlight and leaves the tree's selection as it was,
            // since OnNotify acts on the selection.
            TreeView_SetItemState(tree, n, TVIS_DROPHILITED, TVIS_DROPHILITED);
            return;
        }
    }
}

void DlgHistory::RelabelMachinery(const BYTE* entries, unsigned long count)
{
    HWND tree = Tree();
    if (!tree || !entries)
        return;
    for (HTREEITEM n = TreeView_GetRoot(tree); n; n = TreeView_GetNextSibling(tree, n)) {
        const OndrelDev* rec = (const OndrelDev*)ItemData(tree, n);
        if (!rec || !rec->machinery[0])
            continue;
        char link[sizeof rec->machinery + 1];
        memcpy(link, rec->machinery, sizeof rec->machinery);
        link[sizeof rec->machinery] = 0;
        for (unsigned long i = 0; i < count; ++i) {
            MachineryRecord e;
            // The entries come as plain bytes that need not be aligned for the structure, so each
            // is copied out before its fields are read. count is a number of records, not bytes.
            memcpy(&e, entries + i * sizeof e, sizeof e);
            // Each text as long as its field, which need not end in a NUL.
            char key[sizeof e.name + 1], text[sizeof e.text + 1], plate[sizeof e.plate + 1];
            CopyField(key, sizeof key, e.name, sizeof e.name);
            if (lstrcmpiA(key, link) != 0)
                continue;
            CopyField(text, sizeof text, e.text, sizeof e.text);
            CopyField(plate, sizeof plate, e.plate, sizeof e.plate);
            UINT32 value = e.mounting, inventory = e.inventory;
            // The answer is written into this buffer, whose address and size travel in the
            // message. It is cleared first, so with no callback bound the label simply has an
            // empty place there.
            char answer[128] = "";
            PluginMsg m = MakePluginMsg(PM_GETMOUNTINGS, (UINT_PTR)answer, sizeof answer);
            m.number = value;
            SendPluginsMessage(m);
            answer[sizeof answer - 1] = 0;
            char label[sizeof key + sizeof text + sizeof answer + sizeof plate + 40];
            snprintf(label, sizeof label, "%s %s (%s Инв.№ %lu Гос.№ %s)", key, text, answer,
                     (unsigned long)inventory, plate);
            SetItemText(tree, n, label);
        }
    }
}

bool DlgHistory::AskMachinery(const OndrelDev& record, MachineryRecord* entry)
{
    // Without a link nothing is asked and *entry stays untouched, so callers may read it only
    // after a true answer.
    if (!record.machinery[0])
        return false;
    memset(entry, 0, sizeof *entry);
    PluginMsg m = MakePluginMsg(PM_GETMACHINERY, (UINT_PTR)entry, sizeof *entry);
    CopyField(m.name, sizeof m.name, record.machinery, sizeof record.machinery);
    m.number = record.number;
    m.flags = 1;
    return SendPluginsMessage(m) != 0;
}

// --- answers

void DlgHistory::DayText(int day, PackedTime first, PackedTime last, char* out, size_t size)
{
    char a[16], b[16];
    FormatTimeHMS(m_time, a, sizeof a, first);
    FormatTimeHMS(m_time, b, sizeof b, last);
    // The day comes out with two digits either way, as ShowDayBlocks searches for it by a "%02d"
    // prefix and DayOf reads it with atoi.
    snprintf(out, size, day < 10 ? "%02d c %s по %s" : "%d c %s по %s", day, a, b);
}

void DlgHistory::ShowYears(OndrelDev* record)
{
    HWND tree = Tree();
    HTREEITEM node = FindDevice(record);
    if (!tree || !node || !record)
        return;
    // Painting is off while nodes are added, so the tree is not redrawn for each one. No path may
    // return before it is switched on again below.
    SendMessageA(tree, WM_SETREDRAW, FALSE, 0);
    RemovePlaceholder(node);
    const MSQYear* years = (const MSQYear*)record->myear;
    for (int k = 0; years && k < MAX_MSQYEAR; ++k) {
        // The year is stored as its distance from 2000, and 0 marks an unused entry.
        if (years[k].year == 0)
            continue;
        char text[16];
        snprintf(text, sizeof text, "%d", 2000 + years[k].year);
        // Existing years, months and days are looked up before inserting, so showing the same
        // record again extends the tree without doubling it.
        HTREEITEM year = FindItem(tree, node, text, 0);
        if (!year && (year = InsertItem(tree, text, -1, -1, HISTNODE_YEAR, node)) != 0)
            Placeholder(year, HISTNODE_MONTH);
        for (int mo = 0; year && mo < 12; ++mo) {
            for (int d = 0; d < 31; ++d) {
                // A day takes 12 bytes: byte 0 is 1 when the day has data, and the first and last
                // times stand at offsets 4 and 8. Day 3 has index 2 and starts at byte 24.
                const BYTE* slot = years[k].months[mo] + d * 12;
                if (slot[0] != 1)
                    continue;
                UINT32 first, last;
                memcpy(&first, slot + 4, 4);
                memcpy(&last, slot + 8, 4);
                RemovePlaceholder(year);
                const char* monthName = MonthName(mo + 1, 1);
                HTREEITEM month = FindItem(tree, year, monthName, 0);
                if (!month)
                    month = InsertItem(tree, monthName, -1, -1, HISTNODE_MONTH, year);
                char dayText[96];
                // A first time of 0 means that the day is known but its times are not. The month
                // then gets one placeholder however many such days it has, because the search
                // below finds it again.
                if (first) {
                    RemovePlaceholder(month);
                    DayText(d + 1, first, last, dayText, sizeof dayText);
                } else {
                    CopyText(dayText, sizeof dayText, HISTORY_LOADING_TEXT);
                }
                if (!month || FindItem(tree, month, dayText, 0))
                    continue;
                HTREEITEM day = InsertItem(tree, dayText, -1, -1, first ? HISTNODE_DAY : HISTNODE_MONTH, month);
                // Only in view 1 do days open into blocks, so only there do they need a child to
                // expand.
                if (day && first && m_view == 1)
                    Placeholder(day, HISTNODE_PLACEHOLDER);
            }
        }
    }
    SendMessageA(tree, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(tree, 0, TRUE);
}

void DlgHistory::BlockTime(PackedTime t, int day, char* out, size_t size)
{
    PackedTime local = t;
    // The converted copy serves only to find the local day; both formatters get the unconverted
    // time.
    m_time.UtcToLocal(local);
    int y, mo, d, h, mi, s;
    m_time.UnpackTime(local, &y, &mo, &d, &h, &mi, &s);
    // A block of the 5th that ends on the 6th gets the date in front of that time, while times on
    // the day itself stay short. ReadBlockTime accepts both forms.
    if (d == day) {
        FormatTimeHMS(m_time, out, size, t);
        return;
    }
    char text[TIMETEXT_SIZE + 1];
    m_time.TimeToTextMon(text, t, 0);
    CopyText(out, size, text);
}

void DlgHistory::ShowDayBlocks(OndrelDev* record, const PastviewDay& day)
{
    HWND tree = Tree();
    HTREEITEM node = FindDevice(record);
    if (!tree || !node)
        return;
    RemovePlaceholder(node);
    char text[96];
    snprintf(text, sizeof text, "%d", day.year);
    HTREEITEM year = FindItem(tree, node, text, 0);
    HTREEITEM month = year ? FindItem(tree, year, MonthName(day.month, 1), 0) : 0;
    snprintf(text, sizeof text, "%02d", day.day);
    HTREEITEM dayNode = month ? FindItem(tree, month, text, 1) : 0;
    if (!dayNode)
        return;
    RemovePlaceholder(dayNode);
    unsigned count = day.count;
    // Times come in pairs of start and end, and an odd last one is left out: a count of 5 gives
    // the pairs 0-1 and 2-3. The limit of 500 times allows 250 blocks.
    for (unsigned i = 0; i + 1 < count && i + 1 < 500; i += 2) {
        char a[TIMETEXT_SIZE + 1], b[TIMETEXT_SIZE + 1];
        BlockTime(day.times[i], day.day, a, sizeof a);
        BlockTime(day.times[i + 1], day.day, b, sizeof b);
        snprintf(text, sizeof text, "c %s по %s", a, b);
        if (!FindItem(tree, dayNode, text, 0))
            InsertItem(tree, text, -1, -1, HISTNODE_BLOCK, dayNode);
    }
}

// --- the wait window and the information pane

void DlgHistory::ShowWaitWindow(const char* text, float percent)
{
    if (!m_hWnd)
        return;
    if (!m_wait) {
        m_wait = new (std::nothrow) MsgWnd();
        if (!m_wait)
            return;
        char title[256];
        GetWindowTextA(m_hWnd, title, sizeof title);
        if (!m_wait->Show(m_instance, m_hWnd, title[0] ? title : 0, MsgWnd::kChild)) {
            delete m_wait;
            m_wait = 0;
            return;
        }
        // The tree is locked while the wait window is up, so no second request starts from it;
        // HideWaitWindow unlocks it. Later calls just update the text and progress.
        EnableWindow(Tree(), FALSE);
    }
    m_wait->SetProgress(percent);
    m_wait->SetText(text);
    // Paints at once, because no paint message gets through while the caller is busy loading.
    RedrawWindow(m_wait->m_hWnd, 0, 0, RDW_INVALIDATE | RDW_UPDATENOW);
}

void DlgHistory::HideWaitWindow()
{
    if (m_wait) {
        // The window may already be gone while the object remains, so it is destroyed only if it
        // still exists.
        if (m_wait->m_hWnd)
            DestroyWindow(m_wait->m_hWnd);
        delete m_wait;
        m_wait = 0;
    }
    if (m_hWnd)
        EnableWindow(Tree(), TRUE);
}

void DlgHistory::ShowInfo(const char* text)
{
    if (!m_info || !m_info->m_hWnd)
        return;
    m_info->SetText(text);
    ShowWindow(m_info->m_hWnd, text ? SW_SHOWNA : SW_HIDE);
    // Must follow ShowWindow, since LayOut divides the space by whether the pane is visible.
    LayOut();
    InvalidateRect(m_info->m_hWnd, 0, TRUE);
}

// --- opening and choosing

LRESULT DlgHistory::Request(UINT message, OndrelDev* record, const void* arg)
{
    HWND owner = m_hWnd ? GetParent(m_hWnd) : 0;
    // SendMessage returns only after the parent has handled the request, so callers may pass
    // addresses of local variables. The parent must not keep them. Without a parent the answer is
    // 0.
    return owner ? SendMessageA(owner, message, (WPARAM)record, (LPARAM)arg) : 0;
}

bool DlgHistory::DayOf(HTREEITEM dayItem, SYSTEMTIME* date)
{
    HWND tree = Tree();
    HTREEITEM month = TreeView_GetParent(tree, dayItem);
    HTREEITEM year = month ? TreeView_GetParent(tree, month) : 0;
    char d[96], m[32], y[16];
    if (!year || !ItemText(tree, dayItem, d, sizeof d) || !ItemText(tree, month, m, sizeof m) ||
        !ItemText(tree, year, y, sizeof y))
        return false;
    // atoi stops at the first non-digit, so "05 c 08:00:00 ..." gives 5. A placeholder's text
    // gives 0 and is refused by the range test.
    int day = atoi(d), mo = GetMonthNum(m, 1), yr = atoi(y);
    if (day < 1 || day > 31 || mo < 1 || yr < 2000)
        return false;
    memset(date, 0, sizeof *date);
    date->wYear = (WORD)yr;
    date->wMonth = (WORD)mo;
    date->wDay = (WORD)day;
    return true;
}

bool DlgHistory::OpenNode(HTREEITEM item)
{
    HWND tree = Tree();
    ClearHighlight();
    OndrelDev* record = GetRootItem(tree, item);
    if (!record)
        return false;
    LPARAM data = ItemData(tree, item);
    HCURSOR old = 0;
    // Stays 1 for nodes that need no request, such as years, so they expand. A request the parent
    // answers with 0 refuses the expansion.
    LRESULT sent = 1;
    // Devices are recognised by having no parent, before the kind is looked at, because their data
    // is a pointer and not a HISTNODE_ value.
    if (!TreeView_GetParent(tree, item)) {
        old = SetCursor(m_waitCursor);
        sent = Request(WM_HISTORY_OPENDEVICE, record, 0);
    } else if (data == HISTNODE_MONTH) {
        char m[32], y[16];
        HTREEITEM year = TreeView_GetParent(tree, item);
        if (!ItemText(tree, item, m, sizeof m) || !ItemText(tree, year, y, sizeof y))
            return true;
        HistoryMonth hm = {(WORD)atoi(y), (WORD)GetMonthNum(m, 1)};
        if (hm.month < 1)
            return true;  // a placeholder: nothing to ask for
        old = SetCursor(m_waitCursor);
        sent = Request(WM_HISTORY_OPENMONTH, record, &hm);
    } else if (data == HISTNODE_DAY && m_view == 1) {
        SYSTEMTIME date;
        if (!DayOf(item, &date))
            return true;
        old = SetCursor(m_waitCursor);
        sent = Request(WM_HISTORY_OPENDAY, record, &date);
    } else if (data == HISTNODE_BLOCK) {
        return false;
    }
    if (old)
        SetCursor(old);
    return sent != 0;
}

void DlgHistory::ChooseNode(HTREEITEM item)
{
    HWND tree = Tree();
    OndrelDev* record = GetRootItem(tree, item);
    if (!record || !TreeView_GetParent(tree, item))
        return;
    LPARAM data = ItemData(tree, item);
    if (data == HISTNODE_DAY && m_view == 0) {
        SYSTEMTIME date;
        if (!DayOf(item, &date))
            return;
        // Declared outside the if because record may point to it until the request below has
        // returned.
        OndrelDev other;
        MachineryRecord entry;
        // The machinery register names the device that did the work that day.
        if (AskMachinery(*record, &entry)) {
            memset(&other, 0, sizeof other);
            other.size = sizeof other;
            CopyField(other.name, sizeof other.name, entry.device, sizeof entry.device);
            other.number = entry.number;
            record = &other;
        }
        Request(WM_HISTORY_READDAY, record, &date);
    } else if (data == HISTNODE_BLOCK) {
        char text[96];
        SYSTEMTIME day, period[2];
        HTREEITEM dayItem = TreeView_GetParent(tree, item);
        if (ItemText(tree, item, text, sizeof text) && DayOf(dayItem, &day) &&
            ParseBlockText(text, day, &period[0], &period[1]))
            Request(WM_HISTORY_READPERIOD, record, period);
    }
}

bool DlgHistory::ParseBlockText(const char* text, const SYSTEMTIME& day, SYSTEMTIME* start, SYSTEMTIME* end)
{
    if (!text || strncmp(text, "c ", 2) != 0)
        return false;
    const char* sep = strstr(text, " по ");
    if (!sep)
        return false;
    char a[32];
    // The length between "c " and " по ": "c 08:15:00 по 09:40:00" gives 8. The separators must
    // stay the same as in the format of ShowDayBlocks.
    size_t n = (size_t)(sep - text - 2);
    if (n >= sizeof a)
        return false;
    memcpy(a, text + 2, n);
    a[n] = 0;
    *start = day;
    *end = day;
    start->wMilliseconds = end->wMilliseconds = 0;
    // Both ends start out as the given day, and ReadBlockTime changes the date only where the text
    // names one.
    return ReadBlockTime(a, start) && ReadBlockTime(sep + strlen(" по "), end);
}

LRESULT DlgHistory::OnNotify(int id, NMHDR* header)
{
    if (!header || id != DLGHISTORY_TREE)
        return 0;
    if (header->code == TVN_ITEMEXPANDINGA || header->code == TVN_ITEMEXPANDINGW) {
        NMTREEVIEWA* tv = (NMTREEVIEWA*)header;
        // Collapsing is never refused and asks for nothing.
        if (!(tv->action & TVE_EXPAND))
            return 0;
        BOOL refuse = OpenNode(tv->itemNew.hItem) ? FALSE : TRUE;
        // A dialog procedure hands its result back through DWLP_MSGRESULT; TRUE there stops the
        // tree from expanding the node.
        SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, refuse);
        return refuse;
    }
    // Enter on a node does what a double click does.
    if (header->code == NM_DBLCLK || header->code == NM_RETURN) {
        HTREEITEM sel = TreeView_GetSelection(Tree());
        if (sel)
            ChooseNode(sel);
    }
    return 0;
}

void DlgHistory::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    // Code 2 is what the wait window's cancel button sends in the high word. Other commands go on
    // to the base dialog.
    if (id == DLGHISTORY_WAIT && code == 2) {
        Request(WM_HISTORY_BREAK, 0, 0);
        return;
    }
    KDialog::OnCommand(id, code, control);
}
