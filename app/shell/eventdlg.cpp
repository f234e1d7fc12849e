/*
 * Edits the events of one sensor. LoadEvents unpacks a block into m_Events, the dialog shows the
 * names, and PackEvents turns the list back into a block. EditSelected puts an event into the
 * controls and into m_Edit, which holds what has no input field of its own, such as delays, counts
 * and colours; AskRow and OnColour change it there, and StoreEdited joins controls and m_Edit into
 * a record found by its name. m_bSuspend keeps the list's notifications quiet while code sets the
 * check marks. LoadEvents has to run before the dialog opens, because OnInit fills the list from
 * m_Events.
 */
#include "eventdlg.h"

#include <commctrl.h>
#include <commdlg.h>
#include <mmsystem.h>
#include <stdio.h>
#include <string.h>

#include "DebugLog.h"
#include "kfiledlg.h"
#include "klistview.h"
#include "shellhelp.h"

// Nothing in this file throws: the handlers below are called from the class library's dialog
// procedure, which no exception may cross.

static_assert(sizeof(EventSensor) == 124, "an event record is 124 bytes in every build");

namespace {

// String-table numbers the editor reads.
enum EventStringId {
    IDS_EV_PROGNAME = 103,      // "Tolvaran": the settings file's name
    IDS_EV_ALARMGUARD = 323,
    IDS_EV_SYSSOUND = 325,
    IDS_EV_DELAY = 348,         // "Задержка"
    IDS_EV_HISTORY = 349,
    IDS_EV_CURRENT = 350,
    IDS_EV_LOOPIGNORE = 362,
    IDS_EV_EXCLUDE = 378,
    IDS_EV_TRIGGERS = 379,      // "Количество срабатываний"
    IDS_EV_SENSITIVITY = 397,   // "Чувствительность"
    IDS_EV_ALARMFREE = 601,
};

// Indexed by row number, so the order has to follow the EVROW_ constants.
const UINT kRowString[EVROW_COUNT] = {IDS_EV_ALARMGUARD, IDS_EV_SYSSOUND, IDS_EV_ALARMFREE,
                                      IDS_EV_DELAY,      IDS_EV_HISTORY,  IDS_EV_CURRENT,
                                      IDS_EV_LOOPIGNORE, IDS_EV_EXCLUDE,  IDS_EV_SENSITIVITY};

// Posted to the dialog when a row of the action list became checked: wParam = row. The value
// dialog runs from the dialog's own queue, not inside the list's notification.
const UINT WM_EV_ASKROW = WM_APP + 0x180;

// The largest whole part a value may have: as hundredths it must still fit 31 bits, and the
// readers of the packed events take a whole value 2 times 100.
const unsigned long long kMaxWhole = 21474836ull;

// Takes the low word of word3 first (how long the window shows), then the high word (how often it
// repeats).
const char kServiceDelay[] = "Показывать информационное окно %d сек,информировать каждые %d сек";
const char kSoundSection[] = "EventSound";
const char kTooManyEvents[] = "Датчик может иметь не более 10 событий.";
const char kSoundNameTooLong[] = "Имя звукового файла должно быть не длиннее 23 символов.";

// The colour dialog's custom colours: one set per colour button, for the run of the program.
COLORREF g_CustomColours[3][16];
bool g_CustomColoursSet = false;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Limits instead of cutting: 300 becomes 255, where a plain cast would give 44.
BYTE Clamp8(DWORD v) { return (BYTE)(v > 255 ? 255 : v); }
WORD Clamp16(DWORD v) { return (WORD)(v > 65535 ? 65535 : v); }

// Unpacking hands value 2 over in hundredths; the editor keeps a value in the form it is typed
// and stored (whole, or hundredths with bit 31), so that an untouched event packs as it came.
int StoredForm(int hundredths)
{
    // A negative number already has bit 31 set, so it is in the stored form.
    if (hundredths < 0)
        return hundredths;
    // 500 hundredths become the whole value 5, while 550 stays 550 with bit 31 set.
    if (hundredths % 100 == 0)
        return hundredths / 100;
    return (int)((DWORD)hundredths | EVVALUE_HUNDREDTHS);
}

typedef BOOL(WINAPI* PlaySoundFn)(LPCSTR, HMODULE, DWORD);

// Looks PlaySoundA up on first use, from winmm.dll in the system folder by full path. A failure is
// remembered too: later calls return null without another attempt, and PlaySoundLoop is then
// silent.
PlaySoundFn SoundPlayer()
{
    static PlaySoundFn fn = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        char path[MAX_PATH];
        UINT n = GetSystemDirectoryA(path, MAX_PATH);
        // The 11 are the ten characters appended below and the terminator.
        if (n > 0 && n + 11 < MAX_PATH) {
            strcat(path, "\\winmm.dll");
            HMODULE winmm = LoadLibraryA(path);
            if (winmm)
                fn = (PlaySoundFn)(void*)GetProcAddress(winmm, "PlaySoundA");
        }
    }
    return fn;
}

// The file name part of a path (after its last backslash or slash).
const char* FilePart(const char* path)
{
    const char* slash = strrchr(path, '\\');
    const char* other = strrchr(path, '/');
    // With mixed separators the later one counts, so "a\b/c.wav" gives "c.wav".
    if (other && (!slash || other > slash))
        slash = other;
    return slash ? slash + 1 : path;
}

// A dot at the very end is no extension: "horn." counts as having none.
bool HasExtension(const char* name)
{
    const char* dot = strrchr(name, '.');
    return dot && dot[1];
}

}  // namespace

// ---- Values -------------------------------------------------------------------------------------

void FormatEventValue(DWORD value, char* out, int size)
{
    if (!out || size <= 0)
        return;
    // Bit 31 marks hundredths: 0x80000226 is 550 and prints as 5.50. Without the bit the number
    // prints as a whole one.
    if (value & EVVALUE_HUNDREDTHS)
        snprintf(out, (size_t)size, "%0.2f", (double)(value & ~EVVALUE_HUNDREDTHS) / 100.0);
    else
        snprintf(out, (size_t)size, "%d", (int)value);
}

// Reads a typed value into the stored form and accepts a comma or a dot: "12" gives 12, "12,5"
// gives 1250 with bit 31 set. The first minus sign becomes a blank, so "-5" reads as 5. Text that
// does not begin with a digit, such as letters or nothing, gives 0. The separator alone decides
// the form, so "5,0" is kept as 500 hundredths.
DWORD ReadEventValue(const char* text)
{
    char buf[64];
    lstrcpynA(buf, text ? text : "", sizeof buf);
    char* minus = strchr(buf, '-');
    if (minus)
        *minus = ' ';
    char* sep = strchr(buf, ',');
    if (!sep)
        sep = strchr(buf, '.');
    const char* p = buf;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+')
        ++p;
    unsigned long long whole = 0;
    for (; IsDigit(*p); ++p) {
        whole = whole * 10 + (unsigned)(*p - '0');
        // Limited inside the loop, so that a long row of digits cannot overflow.
        if (whole > kMaxWhole)
            whole = kMaxWhole;
    }
    if (!sep)
        return (DWORD)whole;
    DWORD hundredths = 0;
    // One digit means tenths: ",5" is 50 hundredths. Digits after the second are dropped, so
    // ",129" is 12.
    if (IsDigit(sep[1])) {
        hundredths = (DWORD)(sep[1] - '0') * 10;
        if (IsDigit(sep[2]))
            hundredths += (DWORD)(sep[2] - '0');
    }
    unsigned long long v = whole * 100 + hundredths;
    // The limit on the whole part is not enough by itself: "21474836,99" gives 2147483699, which
    // would run into bit 31.
    if (v > 0x7FFFFFFFull)
        v = 0x7FFFFFFFull;
    return (DWORD)v | EVVALUE_HUNDREDTHS;
}

// ---- EventSensorSt ------------------------------------------------------------------------------

EventSensorSt::EventSensorSt() { Init(sizeof(EventSensor), 1, 1); }

EventSensor* EventSensorSt::Find(const char* name)
{
    int i = FindIndex(name);
    return i < 0 ? nullptr : Get((unsigned long)i);
}

// Returns the first record with exactly this name, upper and lower case being different, or -1.
// The comparison ends with the field, so a name that fills it without a terminator is not read
// beyond.
int EventSensorSt::FindIndex(const char* name)
{
    if (!name)
        return -1;
    for (unsigned long i = 0; i < GetCount(); ++i) {
        EventSensor* e = Get(i);
        if (e && strncmp(e->name, name, sizeof e->name) == 0)
            return (int)i;
    }
    return -1;
}

// ---- DlgValuPause -------------------------------------------------------------------------------

DlgValuPause::DlgValuPause() : m_nValue1(0), m_nValue2(0) { m_szTitle[0] = 0; }

// To be called before DoModal, since OnInit takes the title and the values from here. An empty
// title keeps the template's caption.
void DlgValuPause::Set(const char* title, DWORD value1, DWORD value2)
{
    lstrcpynA(m_szTitle, title ? title : "", sizeof m_szTitle);
    m_nValue1 = value1;
    m_nValue2 = value2;
}

void DlgValuPause::OnInit()
{
    if (m_szTitle[0])
        SetWindowTextA(m_hWnd, m_szTitle);
    const int ids[2] = {IDC_VP_VALUE1, IDC_VP_VALUE2};
    const DWORD values[2] = {m_nValue1, m_nValue2};
    for (int i = 0; i < 2; ++i) {
        HWND edit = GetDlgItem(m_hWnd, ids[i]);
        // A template with a single field simply lacks the other control.
        if (!edit)
            continue;
        // Limits typing to 99999. The limit does not cut a text set by the program, so a longer
        // starting value still shows whole.
        SendMessageA(edit, EM_LIMITTEXT, 5, 0);
        char text[16];
        snprintf(text, sizeof text, "%lu", (unsigned long)values[i]);
        SetWindowTextA(edit, text);
    }
}

// Reads the digits at the start of both fields. A value is zeroed first, so an empty field or a
// missing control comes back as 0, not as the value passed in.
void DlgValuPause::OnOk()
{
    const int ids[2] = {IDC_VP_VALUE1, IDC_VP_VALUE2};
    DWORD* values[2] = {&m_nValue1, &m_nValue2};
    for (int i = 0; i < 2; ++i) {
        *values[i] = 0;
        HWND edit = GetDlgItem(m_hWnd, ids[i]);
        if (!edit)
            continue;
        char text[12];
        GetWindowTextA(edit, text, sizeof text);
        // At most 11 characters are read, which cannot overflow 64 bits; the result is then
        // limited to 32.
        unsigned long long v = 0;
        for (const char* p = text; IsDigit(*p); ++p)
            v = v * 10 + (unsigned)(*p - '0');
        *values[i] = (DWORD)(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v);
    }
    KDialog::OnOk();
}

// ---- DlgEventSensor: the list and its packed form ------------------------------------------------

DlgEventSensor::DlgEventSensor()
    : m_nKind(0), m_bServiceMode(0), m_bHideSound(0), m_bLockNames(0), m_bSuspend(0)
{
    m_szName[0] = 0;
    memset(&m_Edit, 0, sizeof m_Edit);
    m_ProgDir[0] = 0;
    m_IniPath[0] = 0;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path that was cut leaves m_ProgDir empty; otherwise it keeps the trailing backslash that
    // OnSound builds on.
    if (n > 0 && n < MAX_PATH) {
        path[n] = 0;
        char* slash = strrchr(path, '\\');
        if (slash) {
            slash[1] = 0;
            lstrcpynA(m_ProgDir, path, sizeof m_ProgDir);
        }
    }
}

DlgEventSensor::~DlgEventSensor() {}

void DlgEventSensor::SetProgramDir(const char* dir) { lstrcpynA(m_ProgDir, dir ? dir : "", sizeof m_ProgDir); }

void DlgEventSensor::SetIniPath(const char* path) { lstrcpynA(m_IniPath, path ? path : "", sizeof m_IniPath); }

// Replaces the whole list. A missing block or a sensor number that does not fit a byte gives an
// empty list, not an error. The service mode is switched off at the end, so setting it before this
// call has no effect.
void DlgEventSensor::LoadEvents(const BYTE* block, int sensor, const char* name, BYTE kind, DWORD blockSize)
{
    m_Events.DeleteAllStruct();
    EventSensor records[EVENTSENSOR_MAS_MAX];
    int n = 0;
    if (block && sensor >= 0 && sensor <= 255)
        n = UnpackEventSensorMas(records, block, (BYTE)sensor, blockSize);
    for (int i = 0; i < n; ++i) {
        // Value 2 is the one unpacked in hundredths; the controls and PackEventSensor work with
        // the stored form.
        records[i].scaled = StoredForm(records[i].scaled);
        m_Events.AddStruct(&records[i]);
    }
    lstrcpynA(m_szName, name ? name : "", sizeof m_szName);
    m_nKind = kind;
    m_bServiceMode = 0;
}

// Writes a two-byte length, low byte first, and the packed events behind it. The length leaves out
// its own two bytes, the return value includes them: 300 bytes of events begin with 2C 01 and
// return 302. An empty list gives two zero bytes and returns 2; a null or too small buffer returns
// 0.
int DlgEventSensor::PackEvents(BYTE* out, DWORD size)
{
    if (!out || size < 2)
        return 0;
    DWORD length = 0;
    BYTE packed[EVENTSENSOR_PACKED_MAX + 8];
    for (unsigned long i = 0; i < m_Events.GetCount(); ++i) {
        EventSensor* e = m_Events.Get(i);
        if (!e)
            continue;
        DWORD n = (DWORD)PackEventSensor(packed, *e);
        // An event that would exceed the buffer or the 16-bit length is left out, and a shorter
        // one after it may still go in. A buffer of PackedSize() bytes avoids the first case.
        if (2ull + length + n > size || length + n > 0xFFFF)
            continue;
        memcpy(out + 2 + length, packed, n);
        length += n;
    }
    out[0] = (BYTE)length;
    out[1] = (BYTE)(length >> 8);
    return (int)length + 2;
}

// Packs the events into a scratch buffer just to add up their lengths; the 2 is for the length
// field.
DWORD DlgEventSensor::PackedSize()
{
    DWORD total = 2;
    BYTE packed[EVENTSENSOR_PACKED_MAX + 8];
    for (unsigned long i = 0; i < m_Events.GetCount(); ++i) {
        EventSensor* e = m_Events.Get(i);
        if (e)
            total += (DWORD)PackEventSensor(packed, *e);
    }
    return total;
}

// ---- DlgEventSensor: the dialog -------------------------------------------------------------------

void DlgEventSensor::Title(UINT id, char* out, int size)
{
    if (!out || size <= 0)
        return;
    out[0] = 0;
    if (LoadStringA(m_hModule, id, out, size) <= 0)
        out[0] = 0;
}

int DlgEventSensor::EnumChild(HWND child)
{
    // The action list keeps the system's drawing of its check boxes.
    if (GetDlgCtrlID(child) == IDC_EV_ACTIONS)
        return 1;
    return KDialog::EnumChild(child);
}

void DlgEventSensor::OnInit()
{
    HWND actions = GetDlgItem(m_hWnd, IDC_EV_ACTIONS);
    // Inserting rows raises item notifications, which OnNotify must not take for the user's
    // clicks.
    m_bSuspend = 1;
    if (actions) {
        SendMessageA(actions, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES,
                     LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
        LVCOLUMNA column;
        memset(&column, 0, sizeof column);
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        column.cx = 100;
        char heading[] = "Действие";
        column.pszText = heading;
        KListView::FillScope fill(actions);
        SendMessageA(actions, LVM_INSERTCOLUMNA, 0, (LPARAM)&column);
        for (int row = 0; row < EVROW_COUNT; ++row) {
            char text[256];
            Title(kRowString[row], text, sizeof text);
            LVITEMA item;
            memset(&item, 0, sizeof item);
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = row;
            item.pszText = text;
            item.lParam = (LPARAM)1 << row;
            SendMessageA(actions, LVM_INSERTITEMA, 0, (LPARAM)&item);
        }
        FitColumn();
    }
    m_bSuspend = 0;

    HWND list = GetDlgItem(m_hWnd, IDC_EV_LIST);
    for (unsigned long i = 0; i < m_Events.GetCount(); ++i) {
        EventSensor* e = m_Events.Get(i);
        if (!e)
            continue;
        LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)e->name);
        // The item keeps the index of its record, because the position in the list box may differ
        // from it. DeleteSelected keeps these indexes right.
        if (at >= 0)
            SendMessageA(list, LB_SETITEMDATA, (WPARAM)at, (LPARAM)i);
    }
    SendDlgItemMessageA(m_hWnd, IDC_EV_SENSORNAME, EM_LIMITTEXT, 24, 0);
    SetDlgItemTextA(m_hWnd, IDC_EV_SENSORNAME, m_szName);
    // The limits of 49 and 23 characters leave room for the terminator in the buffers of 50 and 24
    // bytes that these fields are read into.
    SendDlgItemMessageA(m_hWnd, IDC_EV_NAME, EM_LIMITTEXT, 49, 0);
    SendDlgItemMessageA(m_hWnd, IDC_EV_SOUNDNAME, EM_LIMITTEXT, 23, 0);
    if (m_bLockNames) {
        EnableWindow(GetDlgItem(m_hWnd, IDC_EV_SENSORNAME), FALSE);
        EnableWindow(GetDlgItem(m_hWnd, IDC_EV_NAME), FALSE);
    }

    HWND kinds = GetDlgItem(m_hWnd, IDC_EV_KIND);
    int selected = -1;
    for (int k = 0; k <= 5; ++k) {
        LRESULT at = SendMessageA(kinds, CB_ADDSTRING, 0, (LPARAM)GetDatchName((BYTE)k));
        if (at < 0)
            continue;
        // The kind travels as item data, so OnOk does not depend on the position in the box.
        SendMessageA(kinds, CB_SETITEMDATA, (WPARAM)at, (LPARAM)k);
        if (k == m_nKind)
            selected = (int)at;
    }
    if (selected < 0) {
        // A kind this list does not name rides on the first item, so that OK gives it back.
        selected = 0;
        SendMessageA(kinds, CB_SETITEMDATA, 0, (LPARAM)m_nKind);
    }
    SendMessageA(kinds, CB_SETCURSEL, (WPARAM)selected, 0);

    if (m_bHideSound) {
        ShowWindow(GetDlgItem(m_hWnd, IDC_EV_SOUNDPICK), SW_HIDE);
        ShowWindow(GetDlgItem(m_hWnd, IDC_EV_SOUNDNAME), SW_HIDE);
        ShowWindow(GetDlgItem(m_hWnd, IDC_EV_SOUNDGROUP), SW_HIDE);
    }
}

// The event still in the controls is stored first. If that is refused, the dialog stays open and
// nothing else is taken over.
void DlgEventSensor::OnOk()
{
    if (!StoreEdited())
        return;
    GetDlgItemTextA(m_hWnd, IDC_EV_SENSORNAME, m_szName, sizeof m_szName);
    HWND kinds = GetDlgItem(m_hWnd, IDC_EV_KIND);
    LRESULT at = SendMessageA(kinds, CB_GETCURSEL, 0, 0);
    // Without a selection the kind stays as it was loaded.
    if (at != CB_ERR)
        m_nKind = (BYTE)SendMessageA(kinds, CB_GETITEMDATA, (WPARAM)at, 0);
    KDialog::OnOk();
}

void DlgEventSensor::OnCommand(unsigned short id, unsigned short code, HWND)
{
    if (code != BN_CLICKED)
        return;
    switch (id) {
    case IDC_EV_STORE:
        StoreEdited();
        break;
    case IDC_EV_EDIT:
        EditSelected();
        break;
    case IDC_EV_DELETE:
        DeleteSelected();
        break;
    case IDC_EV_COLOR:
    case IDC_EV_FONTCOLOR:
    case IDC_EV_BACKCOLOR:
        OnColour(id);
        break;
    case IDC_EV_SOUNDPICK:
        OnSound();
        break;
    }
}

// Looks for rows that have just become checked and posts WM_EV_ASKROW for them; unchecking asks
// nothing. Changes made while m_bSuspend is set are passed over.
LRESULT DlgEventSensor::OnNotify(int, NMHDR* header)
{
    if (!header || header->idFrom != IDC_EV_ACTIONS || header->code != LVN_ITEMCHANGED || m_bSuspend)
        return 0;
    const NMLISTVIEW* change = (const NMLISTVIEW*)header;
    if (!(change->uChanged & LVIF_STATE) || change->iItem < 0)
        return 0;
    // State image 1 is an empty box, 2 a checked one. Comparing old and new lets a mere change of
    // selection or focus go by, since that also arrives as a state change.
    UINT now = change->uNewState & LVIS_STATEIMAGEMASK, before = change->uOldState & LVIS_STATEIMAGEMASK;
    if (now == INDEXTOSTATEIMAGEMASK(2) && before != INDEXTOSTATEIMAGEMASK(2))
        PostMessageA(m_hWnd, WM_EV_ASKROW, (WPARAM)change->iItem, 0);
    return 0;
}

// Answers the posted row message with 1, "handled", and leaves the others to the normal path with
// 0.
LRESULT DlgEventSensor::PreDlgCallBack(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message != WM_EV_ASKROW)
        return 0;
    if (m_hWnd)
        AskRow((int)wParam);
    return 1;
}

// Points straight into m_Edit, so a colour written through it is part of the next stored event.
// Null for any other control, which OnDrawItem and OnColour use as their test.
COLORREF* DlgEventSensor::ColourOf(int id)
{
    switch (id) {
    case IDC_EV_COLOR:
        return (COLORREF*)&m_Edit.word2;
    case IDC_EV_FONTCOLOR:
        return (COLORREF*)&m_Edit.word5;
    case IDC_EV_BACKCOLOR:
        return (COLORREF*)&m_Edit.word6;
    }
    return nullptr;
}

// Paints a colour button with its current value from m_Edit, so whoever changes the colour has to
// invalidate the button afterwards.
void DlgEventSensor::OnDrawItem(unsigned short id, unsigned short, DRAWITEMSTRUCT* item)
{
    COLORREF* colour = ColourOf(id);
    if (!item || item->CtlType != ODT_BUTTON || !colour)
        return;
    RECT r = item->rcItem;
    HBRUSH fill = DbgCreateSolidBrush(*colour, DBGPOS);
    if (fill) {
        FillRect(item->hDC, &r, fill);
        DbgDeleteObject(fill, DBGPOS);
    }
    DrawEdge(item->hDC, &r, (item->itemState & ODS_SELECTED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    if (item->itemState & ODS_FOCUS) {
        InflateRect(&r, -3, -3);
        DrawFocusRect(item->hDC, &r);
    }
}

// ---- The action list ----------------------------------------------------------------------------

bool DlgEventSensor::RowChecked(int row)
{
    HWND actions = GetDlgItem(m_hWnd, IDC_EV_ACTIONS);
    UINT state = (UINT)SendMessageA(actions, LVM_GETITEMSTATE, (WPARAM)row, LVIS_STATEIMAGEMASK);
    return (state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
}

// Checking a box this way raises the same notification as a click. EditSelected therefore sets
// m_bSuspend around it; otherwise the value dialogs would open one after another.
void DlgEventSensor::SetRowChecked(int row, bool on)
{
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
    SendDlgItemMessageA(m_hWnd, IDC_EV_ACTIONS, LVM_SETITEMSTATE, (WPARAM)row, (LPARAM)&item);
}

void DlgEventSensor::SetRowText(int row, const char* text)
{
    char buf[256];
    lstrcpynA(buf, text, sizeof buf);
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.iSubItem = 0;
    item.pszText = buf;
    SendDlgItemMessageA(m_hWnd, IDC_EV_ACTIONS, LVM_SETITEMTEXTA, (WPARAM)row, (LPARAM)&item);
}

void DlgEventSensor::FitColumn()
{
    SendDlgItemMessageA(m_hWnd, IDC_EV_ACTIONS, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
}

// Asks for the number behind a newly checked row, keeps it in m_Edit and shows it in the row's
// text. The check mark is tested again, because the message was posted and the row may have been
// cleared since. After a cancel the value and the text stay, and so does the check mark. Nothing
// reaches the list of events before StoreEdited.
void DlgEventSensor::AskRow(int row)
{
    if ((row != EVROW_DELAY && row != EVROW_LOOPIGNORE && row != EVROW_EXCLUDE && row != EVROW_SENSITIVITY) ||
        !RowChecked(row))
        return;
    char title[40], text[256], caption[256];
    Title(kRowString[row], title, sizeof title);  // every title at most 39 characters here
    DWORD v1 = 0, v2 = 0;
    switch (row) {
    case EVROW_DELAY:
        if (m_bServiceMode) {
            v1 = LOWORD(m_Edit.word3);
            v2 = HIWORD(m_Edit.word3);
            if (!AskValue(IDD_VALUETWO, "", &v1, &v2))
                return;
            // Two 16-bit numbers share the field: 30 and 60 become 0x003C001E. The input field
            // admits up to 99999, hence the limit to 65535.
            m_Edit.word3 = MAKELONG(Clamp16(v1), Clamp16(v2));
            snprintf(text, sizeof text, kServiceDelay, (int)LOWORD(m_Edit.word3), (int)HIWORD(m_Edit.word3));
        } else {
            v1 = m_Edit.byte1;
            if (!AskValue(IDD_VALUEONE, "", &v1, &v2))
                return;
            // The field is one byte, so an input of 300 is kept, and shown, as 255.
            m_Edit.byte1 = Clamp8(v1);
            snprintf(text, sizeof text, "%s %d сек.", title, (int)m_Edit.byte1);
        }
        break;
    case EVROW_LOOPIGNORE:
        v1 = m_Edit.byte2;
        if (!AskValue(IDD_VALUEONE, "", &v1, &v2))
            return;
        m_Edit.byte2 = Clamp8(v1);
        snprintf(text, sizeof text, "%s %d сек.", title, (int)m_Edit.byte2);
        break;
    case EVROW_EXCLUDE:
        v1 = m_Edit.byte3;
        Title(IDS_EV_TRIGGERS, caption, sizeof caption);
        if (!AskValue(IDD_VALUEONE, caption, &v1, &v2))
            return;
        m_Edit.byte3 = Clamp8(v1);
        snprintf(text, sizeof text, "%s после %d срабат.", title, (int)m_Edit.byte3);
        break;
    default:  // EVROW_SENSITIVITY
        v1 = m_Edit.byte4;
        Title(IDS_EV_SENSITIVITY, caption, sizeof caption);
        if (!AskValue(IDD_VALUEONE, caption, &v1, &v2))
            return;
        m_Edit.byte4 = Clamp8(v1);
        // The number is the same in both modes; only the unit shown changes, and nothing is
        // converted.
        snprintf(text, sizeof text, m_bServiceMode ? "%s %d мин." : "%s %d сек.", title, (int)m_Edit.byte4);
        break;
    }
    // The dialog may have been closed while the value was asked for.
    if (!m_hWnd)
        return;
    SetRowText(row, text);
    FitColumn();
}

// The values are both input and output; anything but OK (1) leaves them unchanged. With the
// one-field template value2 comes back as 0, which the callers of that template ignore.
bool DlgEventSensor::AskValue(unsigned templateId, const char* title, DWORD* value1, DWORD* value2)
{
    DlgValuPause dlg;
    dlg.Set(title, *value1, *value2);
    if (dlg.DoModal(m_hModule, m_hWnd, templateId) != 1)
        return false;
    *value1 = dlg.m_nValue1;
    *value2 = dlg.m_nValue2;
    return true;
}

// ---- Events: store, edit, delete ----------------------------------------------------------------

bool DlgEventSensor::StoreEdited()
{
    char name[50];
    GetDlgItemTextA(m_hWnd, IDC_EV_NAME, name, sizeof name);
    // Without a name there is nothing to store. That counts as success, so OK can close the dialog
    // with empty fields.
    if (!name[0])
        return true;
    EventSensor r;
    memset(&r, 0, sizeof r);
    memcpy(r.name, name, strlen(name) + 1);
    char text[64];
    GetDlgItemTextA(m_hWnd, IDC_EV_VALUE1, text, sizeof text);
    r.word1 = ReadEventValue(text);
    GetDlgItemTextA(m_hWnd, IDC_EV_VALUE2, text, sizeof text);
    r.scaled = (int)ReadEventValue(text);

    BYTE actions = 0;
    for (int row = 0; row <= EVROW_LOOPIGNORE; ++row) {
        bool on = RowChecked(row);
        // These two rows work the other way round: their bit is set when the box is not checked.
        // With no box checked at all, both bits are set.
        if (row == EVROW_HISTORY || row == EVROW_CURRENT)
            on = !on;
        if (on)
            actions |= (BYTE)(1 << row);
    }
    r.kind = actions;
    // Bits of the action word that no row shows stay as the edited event had them.
    WORD word = (WORD)(m_Edit.half1 & ~3u);
    // Bits 0 and 1 repeat the two rows that have no bit in the action byte.
    if (RowChecked(EVROW_EXCLUDE))
        word |= 1;
    if (RowChecked(EVROW_SENSITIVITY))
        word |= 2;
    r.half1 = word;
    // What has no input field comes from m_Edit. A new event entered after another was edited
    // therefore takes over that one's colours and delays unless they are changed.
    r.word2 = m_Edit.word2;
    r.byte1 = m_Edit.byte1;
    // Zeroed when unchecked, because EditSelected derives the check mark from a non-zero value.
    // The count in byte3 may stay, since bit 0 of half1 tells whether it applies.
    r.byte2 = RowChecked(EVROW_LOOPIGNORE) ? m_Edit.byte2 : 0;
    r.byte3 = m_Edit.byte3;
    r.byte4 = RowChecked(EVROW_SENSITIVITY) ? m_Edit.byte4 : 0;
    r.word3 = m_Edit.word3;
    r.word4 = m_Edit.word4;
    BYTE font = 0;
    if (IsDlgButtonChecked(m_hWnd, IDC_EV_BOLD) == BST_CHECKED)
        font |= EVFONT_BOLD;
    if (IsDlgButtonChecked(m_hWnd, IDC_EV_ITALIC) == BST_CHECKED)
        font |= EVFONT_ITALIC;
    if (IsDlgButtonChecked(m_hWnd, IDC_EV_UNDERLINE) == BST_CHECKED)
        font |= EVFONT_UNDERLINE;
    if (IsDlgButtonChecked(m_hWnd, IDC_EV_STANDARD) == BST_CHECKED)
        font |= EVFONT_STANDARD;
    if (IsDlgButtonChecked(m_hWnd, IDC_EV_LARGE) == BST_CHECKED)
        font |= EVFONT_LARGE;
    r.byte5 = font;
    r.word5 = m_Edit.word5;
    r.word6 = m_Edit.word6;
    GetDlgItemTextA(m_hWnd, IDC_EV_SOUNDNAME, r.text, sizeof r.text);

    // The name is the key: a known one is replaced in place, and its list entry stays. Changing
    // the name of an edited event thus adds a second one and keeps the first.
    EventSensor* old = m_Events.Find(name);
    if (old) {
        *old = r;
        return true;
    }
    // No reader takes more events of one sensor than this: a further one would be lost unseen.
    if (m_Events.GetCount() >= (unsigned long)EVENTSENSOR_MAS_MAX) {
        Refuse(kTooManyEvents);
        return false;
    }
    if (!m_Events.AddStruct(&r)) {
        Refuse("Недостаточно памяти для нового события.");
        return false;
    }
    HWND list = GetDlgItem(m_hWnd, IDC_EV_LIST);
    LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)r.name);
    // The new record is the last in m_Events, wherever the list box placed its name.
    if (at >= 0)
        SendMessageA(list, LB_SETITEMDATA, (WPARAM)at, (LPARAM)(m_Events.GetCount() - 1));
    return true;
}

bool DlgEventSensor::SelectedName(char* out, int size)
{
    HWND list = GetDlgItem(m_hWnd, IDC_EV_LIST);
    LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (at == LB_ERR)
        return false;
    LRESULT length = SendMessageA(list, LB_GETTEXTLEN, (WPARAM)at, 0);
    // The length does not count the terminator, so a text of exactly size characters is refused
    // too.
    if (length == LB_ERR || length >= size)
        return false;
    SendMessageA(list, LB_GETTEXT, (WPARAM)at, (LPARAM)out);
    return true;
}

// Loads the selected event into the controls. The check marks are derived from the record by the
// reverse of the rules in StoreEdited, and the texts of the value rows are rebuilt, falling back
// to the bare title where a value is not in use.
void DlgEventSensor::EditSelected()
{
    char name[64];
    if (!SelectedName(name, sizeof name))
        return;
    EventSensor* found = m_Events.Find(name);
    if (!found)
        return;
    EventSensor e = *found;
    char text[256];
    lstrcpynA(text, e.name, 50);
    SetDlgItemTextA(m_hWnd, IDC_EV_NAME, text);
    FormatEventValue(e.word1, text, sizeof text);
    SetDlgItemTextA(m_hWnd, IDC_EV_VALUE1, text);
    FormatEventValue((DWORD)e.scaled, text, sizeof text);
    SetDlgItemTextA(m_hWnd, IDC_EV_VALUE2, text);

    // Stays set until the end, so that setting the boxes below posts no questions.
    m_bSuspend = 1;
    for (int row = 0; row < EVROW_COUNT; ++row) {
        bool on;
        switch (row) {
        case EVROW_HISTORY:
        case EVROW_CURRENT:
            on = !((e.kind >> row) & 1);
            break;
        case EVROW_LOOPIGNORE:
            on = e.byte2 != 0;
            break;
        case EVROW_EXCLUDE:
            // Needs both the bit and a count: a set bit with count 0 shows as unchecked, and
            // storing the event then clears the bit.
            on = (e.half1 & 1) && e.byte3 != 0;
            break;
        case EVROW_SENSITIVITY:
            on = e.byte4 != 0;
            break;
        default:
            on = ((e.kind >> row) & 1) != 0;
        }
        SetRowChecked(row, on);
    }
    char title[256];
    Title(IDS_EV_DELAY, title, sizeof title);
    if (m_bServiceMode)
        snprintf(text, sizeof text, kServiceDelay, (int)LOWORD(e.word3), (int)HIWORD(e.word3));
    else
        snprintf(text, sizeof text, "%s  %d сек.", title, (int)e.byte1);
    SetRowText(EVROW_DELAY, text);

    Title(IDS_EV_LOOPIGNORE, title, sizeof title);
    if (e.byte2) {
        char cut[31];
        lstrcpynA(cut, title, sizeof cut);
        snprintf(text, sizeof text, "%s  %d сек.", cut, (int)e.byte2);
        SetRowText(EVROW_LOOPIGNORE, text);
    } else {
        SetRowText(EVROW_LOOPIGNORE, title);
    }

    Title(IDS_EV_EXCLUDE, title, sizeof title);
    // Asks for the state that the loop above has just set, so the text agrees with the box.
    if (e.byte3 && RowChecked(EVROW_EXCLUDE)) {
        snprintf(text, sizeof text, "%s после %d срабат.", title, (int)e.byte3);
        SetRowText(EVROW_EXCLUDE, text);
    } else {
        SetRowText(EVROW_EXCLUDE, title);
    }

    Title(IDS_EV_SENSITIVITY, title, sizeof title);
    if (e.byte4) {
        snprintf(text, sizeof text, m_bServiceMode ? "%s %d мин." : "%s %d сек.", title, (int)e.byte4);
        SetRowText(EVROW_SENSITIVITY, text);
    } else {
        SetRowText(EVROW_SENSITIVITY, title);
    }
    FitColumn();

    // Has to be in place before the colour buttons repaint, as OnDrawItem takes their colours from
    // here.
    m_Edit = e;
    CheckDlgButton(m_hWnd, IDC_EV_BOLD, (e.byte5 & EVFONT_BOLD) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hWnd, IDC_EV_ITALIC, (e.byte5 & EVFONT_ITALIC) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hWnd, IDC_EV_UNDERLINE, (e.byte5 & EVFONT_UNDERLINE) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hWnd, IDC_EV_STANDARD, (e.byte5 & EVFONT_STANDARD) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hWnd, IDC_EV_LARGE, (e.byte5 & EVFONT_LARGE) ? BST_CHECKED : BST_UNCHECKED);
    const int colours[3] = {IDC_EV_COLOR, IDC_EV_FONTCOLOR, IDC_EV_BACKCOLOR};
    for (int id : colours)
        InvalidateRect(GetDlgItem(m_hWnd, id), nullptr, TRUE);
    SetDlgItemTextA(m_hWnd, IDC_EV_SOUNDNAME, e.text);
    m_bSuspend = 0;
}

void DlgEventSensor::DeleteSelected()
{
    char name[64];
    if (!SelectedName(name, sizeof name))
        return;
    int index = m_Events.FindIndex(name);
    if (index < 0)
        return;
    // Removes the record first; the selection has not moved, so the entry deleted below is the one
    // whose name was read.
    m_Events.DeleteStruct((unsigned long)index);
    HWND list = GetDlgItem(m_hWnd, IDC_EV_LIST);
    LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
    SendMessageA(list, LB_DELETESTRING, (WPARAM)at, 0);
    // The items' data follow the records that moved up.
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT data = SendMessageA(list, LB_GETITEMDATA, (WPARAM)i, 0);
        // After record 2 of 0 to 4 is deleted, the entries with 3 and 4 get 2 and 3, while those
        // below stay.
        if (data > index)
            SendMessageA(list, LB_SETITEMDATA, (WPARAM)i, (LPARAM)(data - 1));
    }
}

// ---- Colours and sound ----------------------------------------------------------------------------

void DlgEventSensor::OnColour(int id)
{
    COLORREF* colour = ColourOf(id);
    if (!colour)
        return;
    // Filled with white once per run. The colour dialog writes the user's custom colours back into
    // the set, so they outlive this dialog.
    if (!g_CustomColoursSet) {
        for (auto& set : g_CustomColours)
            for (COLORREF& c : set)
                c = RGB(255, 255, 255);
        g_CustomColoursSet = true;
    }
    int which = id == IDC_EV_COLOR ? 0 : id == IDC_EV_FONTCOLOR ? 1 : 2;
    COLORREF chosen = *colour;
    // A cancel, or a window that has gone meanwhile, leaves m_Edit as it was.
    if (!PickColour(&chosen, g_CustomColours[which]) || !m_hWnd)
        return;
    *colour = chosen;
    InvalidateRect(GetDlgItem(m_hWnd, id), nullptr, TRUE);
}

// Opens the system dialog with the current colour preselected, which CC_RGBINIT makes it take from
// rgbResult. The colour is written only on success; custom must hold 16 entries.
bool DlgEventSensor::PickColour(COLORREF* colour, COLORREF* custom)
{
    CHOOSECOLORA cc;
    memset(&cc, 0, sizeof cc);
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = m_hWnd;
    cc.rgbResult = *colour;
    cc.lpCustColors = custom;
    cc.Flags = CC_FULLOPEN | CC_RGBINIT;
    if (!ChooseColorA(&cc))
        return false;
    *colour = cc.rgbResult;
    return true;
}

void DlgEventSensor::OnSound()
{
    // Stops a test sound that may still be looping before another is chosen.
    PlaySoundLoop(nullptr);
    char folder[MAX_PATH];
    // The part appended has 19 characters and a terminator.
    if (strlen(m_ProgDir) + 20 >= sizeof folder)
        return;
    snprintf(folder, sizeof folder, "%sSys\\Plugins\\Sounds\\", m_ProgDir);
    char name[24];
    GetDlgItemTextA(m_hWnd, IDC_EV_SOUNDNAME, name, sizeof name);
    // The stored name is the file's whole name; one without an extension gets ".wav".
    char path[MAX_PATH];
    // "horn" becomes "horn.wav" and "horn.wav" stays. With no name the path is just the folder,
    // without an extension.
    snprintf(path, sizeof path, "%s%s%s", folder, name, (!name[0] || HasExtension(name)) ? "" : ".wav");
    if (!ChooseSoundFile(path, sizeof path, folder) || !m_hWnd)
        return;
    const char* file = FilePart(path);
    // The event's text field takes 23 characters and a terminator. Only the file name is kept; the
    // folder the file was chosen from is not.
    if (strlen(file) > 23) {
        Refuse(kSoundNameTooLong);
        return;
    }
    SetDlgItemTextA(m_hWnd, IDC_EV_SOUNDNAME, file);
    // The sound plays in the background, so the message box opens while it loops, and closing the
    // box ends it.
    PlaySoundLoop(path);
    MessageBoxA(m_hWnd, "Проверка звукового файла", "Звук", MB_OK | MB_ICONINFORMATION);
    PlaySoundLoop(nullptr);
}

bool DlgEventSensor::ChooseSoundFile(char* path, int size, const char* folder)
{
    // Without a path from SetIniPath the settings file's path is worked out at the first use and
    // kept.
    if (!m_IniPath[0])
        GetIniFileName(m_IniPath, m_hModule, IDS_EV_PROGNAME);
    char filter[64];
    static const char kFilter[] = "Звуковой файл (*.wav)\0*.wav\0";
    // sizeof also copies the inner terminators and the closing one, so the filter ends with the
    // two zero bytes such a list needs.
    memcpy(filter, kFilter, sizeof kFilter);
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrInitialDir = folder;
    // OFN_NOCHANGEDIR keeps browsing from moving the program's current folder.
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    char section[sizeof kSoundSection];
    memcpy(section, kSoundSection, sizeof kSoundSection);
    KOpenSaveFile chooser;
    return chooser.OpenLoadFileName(&ofn, path, (unsigned long)size, filter, m_IniPath, section) != 0;
}

// A path starts the file in a loop and returns at once; null stops whatever this process is
// playing. SND_LOOP works only together with SND_ASYNC, and SND_NODEFAULT keeps a missing file
// silent instead of playing the system's default sound.
void DlgEventSensor::PlaySoundLoop(const char* path)
{
    PlaySoundFn play = SoundPlayer();
    if (!play)
        return;
    if (path)
        play(path, nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP | SND_NODEFAULT);
    else
        play(nullptr, nullptr, 0);
}

void DlgEventSensor::Refuse(const char* text) { MessageBoxA(m_hWnd, text, "Ошибка", MB_OK | MB_ICONERROR); }
