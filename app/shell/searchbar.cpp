/*
 * Runs the route search bar, a child dialog with two date pickers, a device combo, a one-button
 * toolbar and a progress display. OnInit restores the start, the span to the end and the options
 * from the settings file; picker changes pass through OnNotify, which adjusts the other date or
 * refuses the change and then writes the dates back. SetDevices fills the combo and enables the
 * button. The button runs Request, which swaps the inputs for the progress display and sends the
 * device and dates up the parent chain; EndRequest swaps them back. SetProgramDir has to precede
 * CreateDlg, where the settings path is settled.
 */
#include "searchbar.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include "ZorbHelpers.h"
#include "kmenu.h"
#include "shellhelp.h"

// Nothing in this file throws: the handlers below are called from the class library's window
// and dialog procedures, which no exception may cross.

static_assert(sizeof(DateOffset) == 24, "the stored span is six 32-bit values");

namespace {

// String-table numbers the bar reads.
enum SearchBarStringId {
    IDS_SB_PROGNAME = 103,     // "Tolvaran": the settings file's name
    IDS_SB_SPAN = 114,         // "DELTATIME"
    IDS_SB_DEVICE = 115,       // "Device"
    IDS_SB_ERRCAPTION = 157,   // "Ошибка"
    IDS_SB_START = 163,        // "STARTTIME"
    IDS_SB_SECTION = 258,      // "PSearch"
    IDS_SB_AUTOWORD = 290,     // "Автоизменение"
    IDS_SB_AUTOCHANGE = 291,   // "AutoChange"
    IDS_SB_VIEW = 332,         // "viewcombo"
    IDS_SB_NUMBER = 1133,      // "Номер Ondrel"
    IDS_SB_USER = 1134,        // "Пользователь"
    IDS_SB_NAME = 1304,        // "Название"
    IDS_SB_DATEERROR = 5401,   // "Неправильный ввод даты."
};

// What each text has always been, for a module whose string table lacks it.
const struct {
    UINT id;
    const char* text;
} kBuiltIn[] = {
    {IDS_SB_PROGNAME, "Tolvaran"},
    {IDS_SB_SPAN, "DELTATIME"},
    {IDS_SB_DEVICE, "Device"},
    {IDS_SB_ERRCAPTION, "Ошибка"},
    {IDS_SB_START, "STARTTIME"},
    {IDS_SB_SECTION, "PSearch"},
    {IDS_SB_AUTOWORD, "Автоизменение"},
    {IDS_SB_AUTOCHANGE, "AutoChange"},
    {IDS_SB_VIEW, "viewcombo"},
    {IDS_SB_NUMBER, "Номер Ondrel"},
    {IDS_SB_USER, "Пользователь"},
    {IDS_SB_NAME, "Название"},
    {IDS_SB_DATEERROR, "Неправильный ввод даты."},
};

const char kSkin[] = "tlbarbk.bmp";
const char kPicture[] = "srchmar.bmp";
const int kItemTextMax = 24;  // "<name>_<number>" is cut to this many characters

// The answer is the caller's own buffer, so a call can stand directly as an argument of the
// profile functions. The module's string table comes first, then the built-in text; an id in
// neither gives an empty string.
const char* LoadText(HINSTANCE module, UINT id, char* out, int size)
{
    if (LoadStringA(module, id, out, size) > 0)
        return out;
    out[0] = 0;
    for (const auto& t : kBuiltIn)
        if (t.id == id) {
            lstrcpynA(out, t.text, size);
            break;
        }
    return out;
}

// A moment the platform (and so the pickers) accepts.
bool IsValidTime(const SYSTEMTIME& st)
{
    FILETIME ft;
    // SystemTimeToFileTime fails on impossible dates such as 31 February, which a damaged settings
    // file could hold. The year limit is the earliest the date picker control takes.
    return st.wYear >= 1753 && SystemTimeToFileTime(&st, &ft) != 0;
}

// A span as the difference of two valid moments can be: no field negative or past its carry.
bool IsValidSpan(const DateOffset& d)
{
    // ReadStartAndSpan applies this to what it read from the settings file; one field out of range
    // rejects the whole span and the default takes its place.
    return d.days >= 0 && d.days <= 30 && d.hours >= 0 && d.hours <= 23 && d.minutes >= 0 &&
           d.minutes <= 59 && d.months >= 0 && d.months <= 11 && d.years >= 0 && d.years <= 9999 &&
           d.seconds >= 0 && d.seconds <= 59;
}

// The pickers show "dd-MMM-yy HH:mm" with the month's short name written into the format as
// quoted text. Wine's picker draws its own short-month field as the full month name followed by
// a stray ".3s", cut to the width of the short names ("16-кабрь.-26" for December); quoted text
// is drawn as it is. So the format follows the picker's date and is set again at every change.
void ShowPickerFormat(HWND picker)
{
    if (!picker)
        return;
    SYSTEMTIME st;
    // A picker that reports no valid date gets the current month's name, so a usable format is set
    // either way.
    if (SendMessageA(picker, DTM_GETSYSTEMTIME, 0, (LPARAM)&st) != GDT_VALID)
        GetLocalTime(&st);
    char month[32];
    // The count includes the closing NUL, so a result above 1 means at least one character. On
    // failure or an empty name the numeric month below is used.
    int n = GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, "MMM", month, sizeof month);
    char format[64];
    if (n > 1) {
        // A quote would end the quoted text; the locale's closing abbreviation point reads as a
        // broken field between the dashes ("16-дек.-26").
        int k = 0;
        for (int i = 0; month[i]; ++i)
            if (month[i] != '\'')
                month[k++] = month[i];
        if (k > 1 && month[k - 1] == '.')
            --k;
        month[k] = 0;
        // For December, "дек." has lost its point by now and the format becomes "dd-'дек'-yy
        // HH:mm".
        snprintf(format, sizeof format, "dd-'%s'-yy HH:mm", month);
    } else {
        lstrcpynA(format, "dd-MM-yy HH:mm", sizeof format);
    }
    SendMessageA(picker, DTM_SETFORMATA, 0, (LPARAM)format);
}

void SetPicker(HWND picker, const SYSTEMTIME& st)
{
    SYSTEMTIME copy = st;
    SendMessageA(picker, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&copy);
    // The date has to be set first, because the format takes its month name from the picker's
    // current date.
    ShowPickerFormat(picker);
}

SYSTEMTIME AtEight(SYSTEMTIME st)
{
    st.wHour = 8;
    st.wMinute = 0;
    st.wSecond = 0;
    return st;
}

// Moves a child of the dialog by (dx, dy) from where it stands.
void MoveBy(HWND dialog, HWND child, int dx, int dy)
{
    RECT r;
    if (!child || !GetWindowRect(child, &r))
        return;
    // The rectangle is converted from screen to dialog coordinates as two points, since
    // SetWindowPos places a child relative to its parent's client area.
    MapWindowPoints(nullptr, dialog, (POINT*)&r, 2);
    SetWindowPos(child, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CALLBACK FindStatic(HWND child, LPARAM param)
{
    if (IsClassName(child, "Static")) {
        *(HWND*)param = child;
        // FALSE ends the enumeration, so the first match is kept. Without a match the caller's
        // initial null stays.
        return FALSE;
    }
    return TRUE;
}

// The list item text of one device record. The record's texts need not end inside their fields.
void ItemText(const OndrelDev& rec, int viewMode, char* out, int size)
{
    int user = (int)strnlen(rec.username, sizeof rec.username);
    // A record without a user name falls through to the name and number form, so its item is not
    // blank.
    if (viewMode == SEARCHMAR_VIEW_USER && user > 0) {
        snprintf(out, size, "%.*s", user, rec.username);
        return;
    }
    // The size counts the NUL, so 25 bytes keep 24 characters. Name "Alpha" with number 42 gives
    // "Alpha_000042"; a name of 24 characters or more pushes the number out altogether.
    int room = size < kItemTextMax + 1 ? size : kItemTextMax + 1;
    snprintf(out, room, "%.*s_%06lu", (int)strnlen(rec.name, sizeof rec.name), rec.name,
             (unsigned long)rec.number);
}

}  // namespace

// ---- DataTimeCtrl ------------------------------------------------------------------------------

DataTimeCtrl::DataTimeCtrl() : autoChange(1) {}

LRESULT DataTimeCtrl::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // Only menu commands (no control window): the picker's own children talk here too.
        if (!lParam)
            OnCheck(HIWORD(wParam), LOWORD(wParam));
        break;
    case WM_RBUTTONDOWN: {
        POINT p = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        OnRButtonDown((int)wParam, p);
        return 0;
    }
    }
    return KTimeDateCtrl::WndProc(message, wParam, lParam);
}

void DataTimeCtrl::OnRButtonDown(int, POINT)
{
    if (!m_hWnd)
        return;
    char word[64], text[128];
    LoadText(m_hInst, IDS_SB_AUTOWORD, word, sizeof word);
    // The caption names what the click will do, not the present state: while autoChange is on it
    // offers to switch it off.
    snprintf(text, sizeof text, autoChange ? "%s отключить" : "%s включить", word);
    KMenu menu;
    // Id 1 is the command OnCheck answers to; it comes back to this window as WM_COMMAND with no
    // control handle.
    menu.AppendMenuA(0, 1, text, nullptr, nullptr);
    menu.TrackPopupMenu(m_hInst, m_hWnd);
}

void DataTimeCtrl::OnCheck(unsigned short, unsigned short id)
{
    // Changes the flag in memory only; it reaches the settings file at the next WriteDates of the
    // bar.
    if (id == 1)
        autoChange = autoChange ? 0 : 1;
}

// ---- ComboToolDlgSearchMar ---------------------------------------------------------------------

ComboToolDlgSearchMar::ComboToolDlgSearchMar() : viewMode(SEARCHMAR_VIEW_NAME) {}

LRESULT ComboToolDlgSearchMar::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Menu choices carry no control handle, while notices from the combo's own child windows do.
    // Either way the message still goes on to the base class.
    if (message == WM_COMMAND && !lParam)
        OnCommandView(HIWORD(wParam), LOWORD(wParam));
    return KComboBox::WndProc(message, wParam, lParam);
}

void ComboToolDlgSearchMar::OnRButtonDown(int, POINT)
{
    if (!m_hWnd)
        return;
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    char name[64], number[64], user[64], first[160];
    LoadText(m_hInst, IDS_SB_NAME, name, sizeof name);
    LoadText(m_hInst, IDS_SB_NUMBER, number, sizeof number);
    LoadText(m_hInst, IDS_SB_USER, user, sizeof user);
    snprintf(first, sizeof first, "%s_%s", name, number);
    // The view modes serve as the menu ids, so OnCommandView can store the chosen id as the mode
    // directly.
    AppendMenuA(menu, MF_STRING | (viewMode == SEARCHMAR_VIEW_NAME ? MF_CHECKED : 0), SEARCHMAR_VIEW_NAME, first);
    AppendMenuA(menu, MF_STRING | (viewMode == SEARCHMAR_VIEW_USER ? MF_CHECKED : 0), SEARCHMAR_VIEW_USER, user);
    POINT p;
    GetCursorPos(&p);
    TrackPopupMenu(menu, TPM_CENTERALIGN, p.x, p.y, 0, m_hWnd, nullptr);
    DestroyMenu(menu);
}

void ComboToolDlgSearchMar::SelectItemData(long data)
{
    if (!m_hWnd)
        return;
    // An item data value that is not in the list leaves the current selection alone; SetDevices
    // relies on this when a remembered device is gone.
    int index = ComboFindItemData(m_hWnd, (LPARAM)data);
    if (index >= 0)
        SendMessageA(m_hWnd, CB_SETCURSEL, (WPARAM)index, 0);
}

void ComboToolDlgSearchMar::OnCommandView(unsigned short, unsigned short id)
{
    if ((id != SEARCHMAR_VIEW_NAME && id != SEARCHMAR_VIEW_USER) || id == viewMode || !m_hWnd)
        return;
    viewMode = id;
    LRESULT current = SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0);
    // The selection is remembered by its item data, not its index: a handler of the message may
    // refill the list through SetDevices, and texts and positions can then differ.
    LRESULT data = current == CB_ERR ? CB_ERR : SendMessageA(m_hWnd, CB_GETITEMDATA, (WPARAM)current, 0);
    SendMessageToParents(m_hWnd, XM_SEARCHMAR_VIEWCHANGED, 0, 0);
    if (current != CB_ERR)
        SelectItemData((long)data);
}

// ---- ToolBarPlugin -----------------------------------------------------------------------------

ToolBarPlugin::ToolBarPlugin()
{
    ownerDraw = 1;
    m_ProgDir[0] = 0;
}

void ToolBarPlugin::OnCreate()
{
    KToolBar::OnCreate();
    SendMessageA(m_hWnd, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
}

void ToolBarPlugin::SetProgramDir(const char* dir) { lstrcpynA(m_ProgDir, dir ? dir : "", MAX_PATH); }

int ToolBarPlugin::CreateBar(HINSTANCE instance, HWND parent)
{
    // The control keeps the tooltip window only with TBSTYLE_TOOLTIPS; the button's tooltip
    // text needs it.
    unsigned long style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CCS_NORESIZE |
                          CCS_NODIVIDER | TBSTYLE_TOOLTIPS;
    if (!Create(instance, parent, style) || !m_hWnd)
        return 0;
    SetWindowTextA(m_hWnd, "Поиск маршрута");
    // A toolbar has to know the size of TBBUTTON before its first button is added.
    SendMessageA(m_hWnd, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    char folder[MAX_PATH] = "", path[MAX_PATH] = "";
    // A path that would not fit is left empty and the button is added without a picture. The
    // folder adds 17 characters and the file name 11, so a program directory of up to 231
    // characters still gets its picture.
    if (strlen(m_ProgDir) + sizeof "sys\\Plugins\\imgs\\" < sizeof folder) {
        snprintf(folder, sizeof folder, "%ssys\\Plugins\\imgs\\", m_ProgDir);
        if (strlen(folder) + strlen(kPicture) < sizeof path)
            snprintf(path, sizeof path, "%s%s", folder, kPicture);
    }
    char tip[] = "Запрос маршрута с сервера";
    AddItem(path[0] ? path : nullptr, nullptr, CMD_SEARCHMAR_REQUEST, tip, 0);
    return 1;
}

// ---- ToolDlgSearchMar --------------------------------------------------------------------------

ToolDlgSearchMar::ToolDlgSearchMar()
    : m_hBkBrush(nullptr), m_hStatus(nullptr), m_crBack(ShiftColor(GetStyleColor(15), 10)), m_nWaitPos(0)
{
    m_Span = {1, 0, 0, 0, 0, 0};
    m_ProgDir[0] = 0;
    m_IniPath[0] = 0;
}

ToolDlgSearchMar::~ToolDlgSearchMar()
{
    // The window goes while every control object still lives: its last notices find them whole.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    // The brush goes after the window, because the window's colour messages answer with this
    // handle as long as it lives.
    if (m_hBkBrush)
        DbgDeleteObject(m_hBkBrush, DBGPOS);
    m_hBkBrush = nullptr;
}

void ToolDlgSearchMar::SetProgramDir(const char* dir)
{
    m_ProgDir[0] = 0;
    if (!dir || !dir[0])
        return;
    size_t n = strlen(dir);
    bool slash = dir[n - 1] == '\\' || dir[n - 1] == '/';
    // Room is needed for the text, a backslash if one is missing, and the NUL. A directory that
    // does not fit leaves m_ProgDir empty, and CreateDlg then uses the module's folder.
    if (n + (slash ? 0 : 1) >= sizeof m_ProgDir)
        return;
    snprintf(m_ProgDir, sizeof m_ProgDir, "%s%s", dir, slash ? "" : "\\");
}

const char* ToolDlgSearchMar::Text(UINT id, char* out, int size) const
{
    return LoadText(m_hModule, id, out, size);
}

int ToolDlgSearchMar::CreateDlg(HINSTANCE module, HWND parent, unsigned id)
{
    if (m_hWnd)
        return 0;
    // The date picker class must be registered before the template is instantiated, or its pickers
    // cannot be created.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_DATE_CLASSES};
    InitCommonControlsEx(&icc);

    m_hModule = module;
    m_IniPath[0] = 0;
    if (!m_ProgDir[0]) {
        char file[MAX_PATH];
        DWORD n = GetModuleFileNameA(module, file, sizeof file);
        // A length equal to the buffer size means the path was cut, so it is not used. Cutting
        // after the last backslash below leaves the folder with its separator.
        char* cut = n > 0 && n < sizeof file ? strrchr(file, '\\') : nullptr;
        if (cut) {
            cut[1] = 0;
            lstrcpynA(m_ProgDir, file, sizeof m_ProgDir);
        }
        GetIniFileName(m_IniPath, module, IDS_SB_PROGNAME);
    }
    // Used when the owner supplied a directory, or when GetIniFileName left the path empty.
    // Directory "C:\App\" and name "Bar" give "C:\App\Bar.ini"; the 4 is the length of the
    // extension, and the strict comparison leaves a byte for the NUL.
    if (!m_IniPath[0] && m_ProgDir[0]) {
        char name[MAX_PATH];
        Text(IDS_SB_PROGNAME, name, sizeof name);
        if (strlen(m_ProgDir) + strlen(name) + 4 < sizeof m_IniPath)
            snprintf(m_IniPath, sizeof m_IniPath, "%s%s.ini", m_ProgDir, name);
    }
    // The settings path has to be ready by now, because OnInit reads the stored dates and options
    // through it.
    return KDialog::CreateDlg(module, parent, id);
}

LRESULT ToolDlgSearchMar::DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == SEARCHMAR_TIMER_WAIT) {
            OnWaitTick();
            return 0;
        }
        break;
    case XM_SEARCHMAR_PROGRESS:
        OnProgress(wParam, lParam);
        return 0;
    case WM_ERASEBKGND:
        PaintBackground((HDC)wParam);
        // A dialog's answer to this message is its message result.
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 1);
        return 1;
    case WM_CTLCOLORDLG:
        // The answer of this message is a brush: the painted background's own.
        PaintBackground((HDC)wParam);
        return (LRESULT)m_hBkBrush;
    case WM_CTLCOLORSTATIC:
        // The text background takes the colour of the brush, so the status text does not stand in
        // a box of another colour.
        SetBkColor((HDC)wParam, m_crBack);
        return (LRESULT)m_hBkBrush;
    }
    return KDialog::DlgCallBack(hwnd, message, wParam, lParam);
}

void ToolDlgSearchMar::SetBackBrush(COLORREF colour)
{
    // The new brush is made before the old one is deleted. If that fails, the old brush and
    // m_crBack stay together, still a matching pair.
    HBRUSH brush = DbgCreateSolidBrush(colour, DBGPOS);
    if (!brush)
        return;
    if (m_hBkBrush)
        DbgDeleteObject(m_hBkBrush, DBGPOS);
    m_hBkBrush = brush;
    m_crBack = colour;
}

void ToolDlgSearchMar::PaintBackground(HDC dc)
{
    RECT rc;
    if (!dc || !GetClientRect(m_hWnd, &rc))
        return;
    // The picture is tried first; the plain brush fills the area only when the picture could not
    // be painted.
    if (!FillBkGrFromFile(dc, rc.left, rc.top, rc.right, rc.bottom, kSkin) && m_hBkBrush)
        FillRect(dc, &rc, m_hBkBrush);
}

void ToolDlgSearchMar::OnInit()
{
    // The window-class backgrounds stay as they are: they are shared with every dialog and
    // static text of the process, and this brush dies with the bar. The bar's own erase and
    // colour answers paint with it instead.
    SetBackBrush(ShiftColor(GetStyleColor(15), 10));
    SetWindowTextA(m_hWnd, "Поиск маршрута объекта");

    m_StartTime.Attach(GetDlgItem(m_hWnd, IDC_SEARCHMAR_START));
    m_EndTime.Attach(GetDlgItem(m_hWnd, IDC_SEARCHMAR_END));
    ShowPickerFormat(m_StartTime.m_hWnd);
    ShowPickerFormat(m_EndTime.m_hWnd);
    m_Devices.Attach(GetDlgItem(m_hWnd, IDC_SEARCHMAR_DEVICES));
    m_hStatus = nullptr;
    EnumChildWindows(m_hWnd, FindStatic, (LPARAM)&m_hStatus);

    if (m_Devices.m_hWnd)
        SetWindowPos(m_Devices.m_hWnd, nullptr, 1, 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    MoveBy(m_hWnd, m_StartTime.m_hWnd, 0, 1);
    MoveBy(m_hWnd, m_EndTime.m_hWnd, 0, 1);

    // Must follow the Attach calls: it reads defaults from the pickers and sets both of them.
    ReadStartAndSpan();

    char section[64], key[64];
    Text(IDS_SB_SECTION, section, sizeof section);
    // The read fails when the entry is absent, has another size or does not match its stored
    // checksum; autoChange then keeps the 1 its constructor gave it.
    int flag = 0;
    if (m_IniPath[0] &&
        GetPrivateProfileStructA(section, Text(IDS_SB_AUTOCHANGE, key, sizeof key), &flag, sizeof flag, m_IniPath))
        m_EndTime.autoChange = flag ? 1 : 0;
    int view = m_IniPath[0] ? (int)GetPrivateProfileIntA(section, Text(IDS_SB_VIEW, key, sizeof key), 1, m_IniPath) : 1;
    m_Devices.viewMode = view == SEARCHMAR_VIEW_USER ? SEARCHMAR_VIEW_USER : SEARCHMAR_VIEW_NAME;

    RECT client;
    GetClientRect(m_hWnd, &client);
    m_ToolBar.SetProgramDir(m_ProgDir);
    if (m_ToolBar.CreateBar(m_hModule, m_hWnd)) {
        // The bar is 250 wide but starts 25 pixels before the right edge, so the dialog clips it
        // to that narrow strip.
        SetWindowPos(m_ToolBar.m_hWnd, nullptr, client.right - 25, 0, 250, 22, SWP_NOZORDER | SWP_NOACTIVATE);
        // The button stays disabled until SetDevices has put records into the list.
        EnableWindow(m_ToolBar.m_hWnd, FALSE);
    }

    // The progress bar takes the lower third, short of the toolbar strip. A client area of 200 by
    // 60 gives top 38, right 168 and bottom 59.
    RECT bar = {client.left, client.top + (int)((client.bottom - client.top) / 1.5) - 2, client.right - 32,
                client.bottom - 1};
    m_Progress.m_crBack = m_crBack;
    m_Progress.m_crFrame = 0x969696;
    if (m_Progress.Create(m_hModule, m_hWnd, bar, IDC_SEARCHMAR_PROGRESS))
        m_Progress.SetRange(0, 100);
    // The status text must start hidden, because IsRequestShown takes its visibility as the sign
    // of a running request.
    if (m_hStatus)
        ShowWindow(m_hStatus, SW_HIDE);
    if (m_Progress.m_hWnd)
        ShowWindow(m_Progress.m_hWnd, SW_HIDE);
}

void ToolDlgSearchMar::ReadStartAndSpan()
{
    char section[64], key[64];
    Text(IDS_SB_SECTION, section, sizeof section);

    SYSTEMTIME start;
    bool stored = m_IniPath[0] &&
                  GetPrivateProfileStructA(section, Text(IDS_SB_START, key, sizeof key), &start, sizeof start,
                                           m_IniPath) &&
                  IsValidTime(start);
    if (!stored) {
        // The local time is a fallback: GetPicker overwrites it only if the picker has a valid
        // date. A picker at 16 December gives a start of 15 December, 08:00.
        GetLocalTime(&start);
        GetPicker(m_StartTime.m_hWnd, &start);
        start = AtEight(TimeFun::SubDays(start, 1));
    }
    SetPicker(m_StartTime.m_hWnd, start);

    DateOffset span;
    SYSTEMTIME end;
    bool spanStored = m_IniPath[0] &&
                      GetPrivateProfileStructA(section, Text(IDS_SB_SPAN, key, sizeof key), &span, sizeof span,
                                               m_IniPath) &&
                      IsValidSpan(span);
    // The end itself is never stored; it is the start plus the span. If the sum is not a valid
    // moment, the span is given up too, and the end becomes the picker's day at 08:00.
    if (spanStored) {
        end = TimeFun::AddDateTime(start, span);
        spanStored = IsValidTime(end);
    }
    if (spanStored) {
        m_Span = span;
    } else {
        GetLocalTime(&end);
        GetPicker(m_EndTime.m_hWnd, &end);
        end = AtEight(end);
        m_Span = {1, 0, 0, 0, 0, 0};
    }
    SetPicker(m_EndTime.m_hWnd, end);
}

bool ToolDlgSearchMar::GetPicker(HWND picker, SYSTEMTIME* out) const
{
    SYSTEMTIME st;
    // On failure *out is left untouched, and ReadStartAndSpan depends on this to keep the local
    // time it put there.
    if (!picker || SendMessageA(picker, DTM_GETSYSTEMTIME, 0, (LPARAM)&st) != GDT_VALID)
        return false;
    *out = st;
    return true;
}

bool ToolDlgSearchMar::IsRequestShown() const
{
    // The style bit is read instead of calling IsWindowVisible, which would also answer no while a
    // parent window is hidden. Without a status control no request ever counts as shown.
    return m_hStatus && (GetWindowLongA(m_hStatus, GWL_STYLE) & WS_VISIBLE);
}

void ToolDlgSearchMar::WriteText(UINT keyId, const char* value)
{
    if (!m_IniPath[0])
        return;
    char section[64], key[64];
    WritePrivateProfileStringA(Text(IDS_SB_SECTION, section, sizeof section), Text(keyId, key, sizeof key), value,
                               m_IniPath);
}

void ToolDlgSearchMar::WriteDates()
{
    SYSTEMTIME start;
    // Without a valid start nothing is written, so the stored start, span and flag stay a
    // consistent set.
    if (!m_IniPath[0] || !GetPicker(m_StartTime.m_hWnd, &start))
        return;
    char section[64], key[64];
    Text(IDS_SB_SECTION, section, sizeof section);
    WritePrivateProfileStructA(section, Text(IDS_SB_START, key, sizeof key), &start, sizeof start, m_IniPath);
    WritePrivateProfileStructA(section, Text(IDS_SB_SPAN, key, sizeof key), &m_Span, sizeof m_Span, m_IniPath);
    int flag = m_EndTime.autoChange;
    WritePrivateProfileStructA(section, Text(IDS_SB_AUTOCHANGE, key, sizeof key), &flag, sizeof flag, m_IniPath);
}

void ToolDlgSearchMar::ShowDateError()
{
    // An open drop-down calendar is closed before the message box starts its own message loop.
    if (m_EndTime.m_hWnd && SendMessageA(m_EndTime.m_hWnd, DTM_GETMONTHCAL, 0, 0))
        SendMessageA(m_EndTime.m_hWnd, DTM_CLOSEMONTHCAL, 0, 0);
    char text[128], caption[64];
    Text(IDS_SB_DATEERROR, text, sizeof text);
    Text(IDS_SB_ERRCAPTION, caption, sizeof caption);
    MessageBoxA(GetAncestor(m_hWnd, GA_ROOT), text, caption, MB_ICONERROR);
}

void ToolDlgSearchMar::OnCommand(unsigned short id, unsigned short code, HWND)
{
    switch (id) {
    case CMD_SEARCHMAR_REQUEST:
        Request();
        break;
    case CMD_SEARCHMAR_DONE:
        EndRequest();
        break;
    case IDC_SEARCHMAR_DEVICES:
        if (code == CBN_SELCHANGE && m_Devices.m_hWnd)
            WriteDevice();
        break;
    }
}

// The chosen device's text kept (empty when it would not fit).
void ToolDlgSearchMar::WriteDevice()
{
    char text[256] = "";
    LRESULT current = SendMessageA(m_Devices.m_hWnd, CB_GETCURSEL, 0, 0);
    // The reported length leaves out the NUL, so only texts of up to 255 characters are fetched.
    // With no selection the empty text is stored as well.
    if (current != CB_ERR &&
        SendMessageA(m_Devices.m_hWnd, CB_GETLBTEXTLEN, (WPARAM)current, 0) < (LRESULT)sizeof text)
        SendMessageA(m_Devices.m_hWnd, CB_GETLBTEXT, (WPARAM)current, (LPARAM)text);
    WriteText(IDS_SB_DEVICE, text);
}

void ToolDlgSearchMar::Request()
{
    // The same button ends the waiting display when pressed again. This only restores the inputs
    // and stops the timer; no message about it goes to the parents.
    if (IsRequestShown()) {
        EndRequest();
        return;
    }
    SYSTEMTIME times[2];
    if (!GetPicker(m_StartTime.m_hWnd, &times[0]) || !GetPicker(m_EndTime.m_hWnd, &times[1]))
        return;
    // A negative years field is how this class recognises an end before the start. Equal moments
    // pass.
    if (TimeFun::DiffSystemTime(times[1], times[0]).years < 0) {
        ShowDateError();
        return;
    }
    if (!m_Devices.m_hWnd)
        return;
    LRESULT current = SendMessageA(m_Devices.m_hWnd, CB_GETCURSEL, 0, 0);
    if (current == CB_ERR)
        return;
    LRESULT device = SendMessageA(m_Devices.m_hWnd, CB_GETITEMDATA, (WPARAM)current, 0);
    // Item data 0 is not accepted as a device id, and CB_ERR means the item could not be read;
    // neither starts a request.
    if (device == 0 || device == CB_ERR)
        return;

    m_nWaitPos = 0;
    m_Progress.SetPos(0);
    if (m_Progress.m_hWnd)
        ShowWindow(m_Progress.m_hWnd, SW_SHOW);
    if (m_hStatus) {
        SetWindowTextA(m_hStatus, "Ожидание");
        ShowWindow(m_hStatus, SW_SHOW);
    }
    SetTimer(m_hWnd, SEARCHMAR_TIMER_WAIT, SEARCHMAR_WAIT_STEP_MS, nullptr);
    ShowWindow(m_StartTime.m_hWnd, SW_HIDE);
    ShowWindow(m_EndTime.m_hWnd, SW_HIDE);
    ShowWindow(m_Devices.m_hWnd, SW_HIDE);
    // Sent last, so a handler that finishes at once finds the bar already in its waiting state and
    // EndRequest can undo it. The two times live on this stack frame: a handler that needs them
    // after returning must copy them.
    SendMessageToParents(GetParent(m_hWnd), XM_SEARCHMAR_REQUEST, (WPARAM)(int)device, (LPARAM)times);
}

void ToolDlgSearchMar::EndRequest()
{
    if (m_Progress.m_hWnd)
        ShowWindow(m_Progress.m_hWnd, SW_HIDE);
    // Hiding the status text is also what makes IsRequestShown answer false, so the next button
    // press starts a new request.
    if (m_hStatus)
        ShowWindow(m_hStatus, SW_HIDE);
    ShowWindow(m_StartTime.m_hWnd, SW_SHOW);
    ShowWindow(m_EndTime.m_hWnd, SW_SHOW);
    ShowWindow(m_Devices.m_hWnd, SW_SHOW);
    KillTimer(m_hWnd, SEARCHMAR_TIMER_WAIT);
}

void ToolDlgSearchMar::OnWaitTick()
{
    // With no real percentage known yet, the bar runs from 0 to 100 and starts over, merely to
    // show that the request is waiting.
    if (++m_nWaitPos > 100)
        m_nWaitPos = 0;
    m_Progress.SetPos(m_nWaitPos);
}

void ToolDlgSearchMar::OnProgress(WPARAM percent, LPARAM kind)
{
    // The first real report stops the waiting timer; otherwise its next tick would overwrite the
    // percentage.
    KillTimer(m_hWnd, SEARCHMAR_TIMER_WAIT);
    m_Progress.SetPos((int)percent);
    const char* text = nullptr;
    // Only the low word selects the label; another kind moves the bar and leaves the text as it
    // was.
    switch ((WORD)kind) {
    case SEARCHMAR_KIND_SOURCE:
        text = "Исходные данные";
        break;
    case SEARCHMAR_KIND_CORRECTION:
        text = "Коррекция";
        break;
    }
    if (text && m_hStatus)
        SetWindowTextA(m_hStatus, text);
}

LRESULT ToolDlgSearchMar::OnNotify(int, NMHDR* header)
{
    if (!header)
        return 0;
    // Tooltip requests come often and change nothing; painting notices neither.
    if (header->code == TTN_GETDISPINFOA || header->code == TTN_GETDISPINFOW || header->code == NM_CUSTOMDRAW)
        return 0;
    if (header->code == DTN_DATETIMECHANGE) {
        NMDATETIMECHANGE* change = (NMDATETIMECHANGE*)header;
        // The month name is fixed text in the format, so it has to be rebuilt whenever the date
        // changes, before either handler looks at the dates.
        if (header->hwndFrom && (header->hwndFrom == m_StartTime.m_hWnd || header->hwndFrom == m_EndTime.m_hWnd))
            ShowPickerFormat(header->hwndFrom);
        if (header->hwndFrom == m_StartTime.m_hWnd && m_StartTime.m_hWnd)
            OnStartChanged(change);
        else if (header->hwndFrom == m_EndTime.m_hWnd && m_EndTime.m_hWnd && !OnEndChanged(change))
            return 0;
    }
    // Other notices get here as well, so an autoChange toggled from the menu is stored without a
    // date change. A refused end has already returned above.
    WriteDates();
    return 0;
}

// A new start moves the end by the kept span when the end follows the start.
void ToolDlgSearchMar::OnStartChanged(NMDATETIMECHANGE* change)
{
    SYSTEMTIME start;
    bool valid = change->dwFlags == GDT_VALID;
    if (valid)
        start = change->st;
    else
        valid = GetPicker(m_StartTime.m_hWnd, &start);
    if (valid && m_EndTime.autoChange) {
        // With a span of one day, moving the start to 12 March 08:00 puts the end at 13 March
        // 08:00. The span stays the same, and a sum outside the valid range leaves the end picker
        // alone.
        SYSTEMTIME end = TimeFun::AddDateTime(start, m_Span);
        if (IsValidTime(end))
            SetPicker(m_EndTime.m_hWnd, end);
    }
}

// A new end keeps its span from the start; an end before the start is refused and set back to
// the start. False when the dates are not to be written.
bool ToolDlgSearchMar::OnEndChanged(NMDATETIMECHANGE* change)
{
    SYSTEMTIME start, end;
    if (!GetPicker(m_StartTime.m_hWnd, &start))
        return false;
    if (change->dwFlags == GDT_VALID)
        end = change->st;
    else if (!GetPicker(m_EndTime.m_hWnd, &end))
        return false;
    DateOffset span = TimeFun::DiffSystemTime(end, start);
    if (span.years < 0) {
        // The end may be on the start's day: then only its time of day was wrong.
        end.wHour = start.wHour;
        end.wMinute = start.wMinute;
        end.wSecond = start.wSecond;
        span = TimeFun::DiffSystemTime(end, start);
    }
    // Still negative with equal times of day means the end lies on an earlier day, such as 4 May
    // against a start on 5 May.
    if (span.years < 0) {
        ShowDateError();
        SetPicker(m_EndTime.m_hWnd, start);
        // The notification's own copy is set back too, so whoever reads it after this handler sees
        // the same date as the picker. m_Span keeps its previous value.
        change->st = start;
        SetFocus(m_EndTime.m_hWnd);
        return false;
    }
    m_Span = span;
    return true;
}

// Enter and Esc reach a dialog as IDOK and IDCANCEL; with both handlers empty, neither key does
// anything to the bar.
void ToolDlgSearchMar::OnOk() {}

void ToolDlgSearchMar::OnCancel() {}

void ToolDlgSearchMar::SetDevices(const OndrelDev* records, int count)
{
    HWND combo = m_Devices.m_hWnd;
    if (!combo)
        return;
    LRESULT current = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    // Clearing the combo loses the selection, so the selected device's id is taken first and
    // looked up again after the refill.
    LRESULT remembered = current == CB_ERR ? CB_ERR : SendMessageA(combo, CB_GETITEMDATA, (WPARAM)current, 0);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    if (!records || count <= 0)
        return;

    char section[64], key[64], device[256];
    Text(IDS_SB_SECTION, section, sizeof section);
    device[0] = 0;
    if (m_IniPath[0])
        GetPrivateProfileStringA(section, Text(IDS_SB_DEVICE, key, sizeof key), "", device, sizeof device, m_IniPath);

    // Records are ONDRELDEV_SIZE bytes apart, whatever the build.
    const char* at = (const char*)records;
    for (int i = 0; i < count; ++i, at += ONDRELDEV_SIZE) {
        const OndrelDev* rec = (const OndrelDev*)at;
        char text[64];
        ItemText(*rec, m_Devices.viewMode, text, sizeof text);
        // The id is attached at the index the combo returns, not at i, so text and id stay paired
        // even if the combo sorts its items.
        LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)text);
        if (index >= 0)
            SendMessageA(combo, CB_SETITEMDATA, (WPARAM)index, (LPARAM)rec->id);
    }

    LRESULT items = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    LRESULT chosen = 0;
    // The stored text only has to be the beginning of an item: "Alpha" selects "Alpha_000042".
    // With nothing stored the length is 0 and the first item matches; if no item matches, the
    // first is chosen as well.
    size_t prefix = strlen(device);
    for (LRESULT i = 0; i < items; ++i) {
        char text[256] = "";
        if (SendMessageA(combo, CB_GETLBTEXTLEN, (WPARAM)i, 0) >= (LRESULT)sizeof text)
            continue;
        SendMessageA(combo, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
        if (!strncmp(text, device, prefix)) {
            chosen = i;
            break;
        }
    }
    // Setting the selection by message raises no CBN_SELCHANGE, so filling the list does not
    // overwrite the stored device.
    SendMessageA(combo, CB_SETCURSEL, (WPARAM)chosen, 0);
    if (m_ToolBar.m_hWnd)
        EnableWindow(m_ToolBar.m_hWnd, TRUE);
    char view[16];
    snprintf(view, sizeof view, "%d", m_Devices.viewMode);
    WriteText(IDS_SB_VIEW, view);
    // The device selected before the refill takes precedence over the stored one; if its id is no
    // longer listed, the choice made above stands.
    if (current != CB_ERR)
        m_Devices.SelectItemData((long)remembered);
}

void ToolDlgSearchMar::SelectDevice(int deviceId) { m_Devices.SelectItemData(deviceId); }
