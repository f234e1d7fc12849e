/*
 * Holds two settings pages that read a shared settings structure in OnInit and write it back in
 * OnOk, along with access to a style value kept behind two functions of zorb.dll. The system page
 * lists time zones sorted by bias, so a row number differs from the zone index stored in namegmt;
 * the record pointer in each row's item data links the two. Its password box acts at once when
 * clicked, while the other choices wait for OnOk. Set m_pSettings before a page opens: without it
 * OnOk does nothing and little or nothing is filled in.
 */
#include "pages.h"

#include <commctrl.h>

#include <cstdlib>
#include <cstring>

#include "startkeys.h"
#include "startup.h"

// ---- The style setting ---------------------------------------------------------------------------

namespace {

// The class library this process runs with: the loaded one, else the one in the program folder.
HMODULE StyleLibrary(bool* loaded)
{
    *loaded = false;
    // GetModuleHandleA adds no reference, so this handle must not be freed. LoadLibraryA below
    // does add one, and the loaded flag tells the caller to release it.
    HMODULE z = GetModuleHandleA("zorb.dll");
    if (z)
        return z;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    char* slash = n && n < sizeof path ? strrchr(path, '\\') : nullptr;
    // After the backslash come eight characters and a terminator, nine bytes in all, so the limit
    // of 10 leaves one to spare.
    if (!slash || (size_t)(slash - path) + 10 >= sizeof path)
        return nullptr;
    strcpy(slash + 1, "zorb.dll");
    z = LoadLibraryA(path);
    *loaded = z != nullptr;
    return z;
}

}  // namespace

// The result is -1 when the library or its export cannot be found. The value is fetched before
// FreeLibrary, since the function's code may be unloaded with the library.
int ReadStyleSetting()
{
    bool loaded;
    HMODULE z = StyleLibrary(&loaded);
    if (!z)
        return -1;
    typedef int(__cdecl * GetFn)();
    GetFn get = (GetFn)(void*)GetProcAddress(z, "GetStyleCtrl");
    int v = get ? get() : -1;
    if (loaded)
        FreeLibrary(z);
    return v;
}

// True means that the function was found and called; its own outcome is not reported.
bool WriteStyleSetting(int value)
{
    bool loaded;
    HMODULE z = StyleLibrary(&loaded);
    if (!z)
        return false;
    typedef int(__cdecl * SetFn)(unsigned int);
    SetFn set = (SetFn)(void*)GetProcAddress(z, "SetStyleCtrl");
    if (set)
        set((unsigned int)value);
    if (loaded)
        FreeLibrary(z);
    return set != nullptr;
}

// ---- "Система" -----------------------------------------------------------------------------------

namespace {

// The computer's zone name as 8-bit text: Cyrillic to code page 1251, other characters their low byte.
void ZoneName8(const WCHAR* name, char* out, int size)
{
    int i = 0;
    for (; name[i] && i < size - 1; ++i) {
        WCHAR c = name[i];
        // The 64 letters from 0x410 to 0x44F map in order to 0xC0 to 0xFF, so 0x41C becomes 0xCC.
        out[i] = (char)(c >= 0x410 && c <= 0x44F ? c - 0x410 + 0xC0 : c & 0xFF);
    }
    out[i] = 0;
}

// The offset of the computer's local time now, daylight saving included.
INT32 CrtOffset() { return ComputerZoneOffset(); }

}  // namespace

DlgAllProp::DlgAllProp() : m_pSettings(nullptr), m_nStyle(0) {}

void DlgAllProp::OnInit()
{
    KDialog::OnInit();
    SetWindowTextA(m_hWnd, "Система");
    m_Zones.Load();
    HWND list = GetDlgItem(m_hWnd, IDC_ALL_ZONE);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    unsigned long n = m_Zones.GetCount();
    for (unsigned long i = 0; i < n; ++i)
        m_Zones.Zone(i)->listed = 0;
    // Westernmost first; equal biases keep the list's order.
    for (unsigned long k = 0; k < n; ++k) {
        // Bias is UTC minus local time in minutes, so the largest is the westernmost: 300 (UTC-5)
        // comes before -180 (UTC+3). The strict comparison keeps the order of equal ones, and the
        // listed mark stops a zone from being picked twice.
        TimeZoneRecord* best = nullptr;
        for (unsigned long i = 0; i < n; ++i) {
            TimeZoneRecord* z = m_Zones.Zone(i);
            if (!z->listed && (!best || z->info.Bias > best->info.Bias))
                best = z;
        }
        if (!best)
            break;
        best->listed = 1;
        LRESULT at = SendMessageA(list, CB_ADDSTRING, 0, (LPARAM)best->display);
        // The row number comes from the control's answer, not from k, so the pointer stays right
        // if the box orders its rows itself. The pointers lead into m_Zones, which must not be
        // reloaded while the list uses them.
        if (at >= 0)
            SendMessageA(list, CB_SETITEMDATA, (WPARAM)at, (LPARAM)best);
    }
    if (!m_pSettings)
        return;
    // With the computer's own zone chosen, the stored zone and offset are refreshed as the page
    // opens, not only at OK. Both biases and the name must match, because many zones share a bias.
    if (m_pSettings->DefGTM) {
        CheckDlgButton(m_hWnd, IDC_ALL_DEFAULT, BST_CHECKED);
        EnableWindow(list, FALSE);
        TIME_ZONE_INFORMATION own;
        GetTimeZoneInformation(&own);
        char std8[64];
        ZoneName8(own.StandardName, std8, sizeof std8);
        for (unsigned long i = 0; i < n; ++i) {
            TimeZoneRecord* z = m_Zones.Zone(i);
            if (z->info.Bias == own.Bias && z->info.DaylightBias == own.DaylightBias &&
                lstrcmpiA(z->standard, std8) == 0) {
                // namegmt is one byte, so an index above 255 is stored as 0.
                m_pSettings->namegmt = (unsigned char)(i < 256 ? i : 0);
                break;
            }
        }
        m_pSettings->GMT = CrtOffset();
    }
    // namegmt counts in the order of m_Zones, so its row is searched by display name. Row 0 stays
    // selected when nothing matches.
    int sel = 0;
    if (m_pSettings->namegmt < n) {
        const char* want = m_Zones.Zone(m_pSettings->namegmt)->display;
        size_t len = strlen(want);
        int count = (int)SendMessageA(list, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < count; ++i) {
            TimeZoneRecord* z = (TimeZoneRecord*)SendMessageA(list, CB_GETITEMDATA, i, 0);
            if (z && (LRESULT)z != CB_ERR && _strnicmp(z->display, want, len) == 0) {
                sel = i;
                break;
            }
        }
    }
    SendMessageA(list, CB_SETCURSEL, sel, 0);
    BYTE value[256];
    DWORD size = sizeof value;
    // Only the success of the read counts: a stored value ticks the box, and its content is not
    // used.
    CheckDlgButton(m_hWnd, IDC_ALL_PASSWORD,
                   Reestr::Read(HKEY_LOCAL_MACHINE, STARTPASS_KEY, STARTPASS_VALUE, value, &size) ? BST_CHECKED
                                                                                              : BST_UNCHECKED);
    // Only the low byte decides, so 0x100 would show as unticked.
    CheckDlgButton(m_hWnd, IDC_ALL_NOCONNECT, m_pSettings->server.msgnoconnect & 0xFF ? BST_CHECKED : BST_UNCHECKED);
    HWND style = GetDlgItem(m_hWnd, IDC_ALL_STYLE);
    SendMessageA(style, CB_RESETCONTENT, 0, 0);
    SendMessageA(style, CB_SETITEMDATA, SendMessageA(style, CB_ADDSTRING, 0, (LPARAM) "Обычный"), 0);
    SendMessageA(style, CB_SETITEMDATA, SendMessageA(style, CB_ADDSTRING, 0, (LPARAM) "Модерн"), 1);
    SendMessageA(style, CB_SETCURSEL, 0, 0);
    // The setting is matched against the item data, not the row number. A failed read (-1) or an
    // unknown value leaves row 0 and m_nStyle = 0, so OnOk sees no change and writes nothing.
    int v = ReadStyleSetting();
    m_nStyle = 0;
    for (int i = 0; i < 2; ++i)
        if (SendMessageA(style, CB_GETITEMDATA, i, 0) == v) {
            SendMessageA(style, CB_SETCURSEL, i, 0);
            m_nStyle = v;
        }
    EnableWindow(style, FALSE);
}

// The password is stored or removed at the click itself, so leaving the page without OK does not
// bring the old one back.
void DlgAllProp::OnPassword()
{
    if (IsDlgButtonChecked(m_hWnd, IDC_ALL_PASSWORD) != BST_CHECKED) {
        // Only the password goes: the program's other values under the key stay.
        StoreStartPassword("");
        return;
    }
    DlgInputPass first, second;
    bool ok = first.DoModal(m_hModule, m_hWnd, IDD_PASSWORD) == IDOK;
    if (ok) {
        // The second prompt appears only after the first was confirmed; cancelling either one
        // leaves the stored password alone.
        lstrcpynA(second.m_Caption, "Подтверждение пароля", sizeof second.m_Caption);
        ok = second.DoModal(m_hModule, m_hWnd, IDD_PASSWORD) == IDOK;
    }
    if (!ok) {
        // Nothing was stored: the box says so.
        CheckDlgButton(m_hWnd, IDC_ALL_PASSWORD, BST_UNCHECKED);
        return;
    }
    // The order matters: StoreStartPassword is reached only with two equal, non-empty texts. An
    // empty one must be refused here, because storing "" is how the password is removed.
    if (strcmp(first.m_Text, second.m_Text) != 0 || !first.m_Text[0] || !StoreStartPassword(first.m_Text)) {
        MessageBoxA(m_hWnd, "Ошибка установки пароля!", "Внимание!", MB_ICONERROR);
        // CheckDlgButton sends no BN_CLICKED, so unticking the box here does not run OnPassword
        // again.
        CheckDlgButton(m_hWnd, IDC_ALL_PASSWORD, BST_UNCHECKED);
    }
}

void DlgAllProp::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id == IDC_ALL_DEFAULT && code == BN_CLICKED)
        EnableWindow(GetDlgItem(m_hWnd, IDC_ALL_ZONE), IsDlgButtonChecked(m_hWnd, IDC_ALL_DEFAULT) != BST_CHECKED);
    else if (id == IDC_ALL_PASSWORD && code == BN_CLICKED)
        OnPassword();
    KDialog::OnCommand(id, code, control);
}

void DlgAllProp::OnOk()
{
    if (!m_pSettings || !m_hWnd)
        return;
    // The computer's zone is the fallback; a zone selected in the list replaces it below.
    GetTimeZoneInformation(&m_pSettings->timezone);
    HWND list = GetDlgItem(m_hWnd, IDC_ALL_ZONE);
    LRESULT sel = SendMessageA(list, CB_GETCURSEL, 0, 0);
    TimeZoneRecord* z = sel >= 0 ? (TimeZoneRecord*)SendMessageA(list, CB_GETITEMDATA, sel, 0) : nullptr;
    if (z && (LRESULT)z != CB_ERR) {
        unsigned long n = m_Zones.GetCount();
        for (unsigned long i = 0; i < n && i < 256; ++i)
            if (m_Zones.Zone(i) == z)
                m_pSettings->namegmt = (unsigned char)i;
        // Minutes west of UTC become seconds east of it: a Bias of -180 gives 10800. Daylight
        // saving is not included here.
        m_pSettings->GMT = -z->info.Bias * 60;
        m_pSettings->timezone = z->info;
    }
    if (IsDlgButtonChecked(m_hWnd, IDC_ALL_DEFAULT) == BST_CHECKED) {
        m_pSettings->DefGTM = 1;
        // This comes after the list is read and overrides its offset with the computer's current
        // one, which does include daylight saving.
        m_pSettings->GMT = CrtOffset();
    } else {
        m_pSettings->DefGTM = 0;
    }
    m_pSettings->server.msgnoconnect = IsDlgButtonChecked(m_hWnd, IDC_ALL_NOCONNECT) == BST_CHECKED ? 1 : 0;
    HWND style = GetDlgItem(m_hWnd, IDC_ALL_STYLE);
    LRESULT s = SendMessageA(style, CB_GETCURSEL, 0, 0);
    // Without a selection the old value stands in, so the comparison below finds no change and the
    // library is not touched.
    int v = s >= 0 ? (int)SendMessageA(style, CB_GETITEMDATA, s, 0) : m_nStyle;
    if (v != m_nStyle)
        WriteStyleSetting(v);
}

// ---- "Свойства карт" -----------------------------------------------------------------------------

void DlgMapsProp::OnInit()
{
    KDialog::OnInit();
    if (!m_pSettings)
        return;
    SetWindowTextA(m_hWnd, "Карта");
    HWND bar = GetDlgItem(m_hWnd, IDC_MAPS_DETAIL);
    // The range is set before the position, since the trackbar holds a position to its current
    // range.
    SendMessageA(bar, TBM_SETRANGEMIN, FALSE, -10);
    SendMessageA(bar, TBM_SETRANGEMAX, FALSE, 60);
    // A stored level outside the range shows at the nearer end: 75 appears as 60 and -25 as -10.
    // OnOk then stores what the bar shows.
    int d = m_pSettings->Detal < -10 ? -10 : m_pSettings->Detal > 60 ? 60 : m_pSettings->Detal;
    SendMessageA(bar, TBM_SETPOS, TRUE, d);
}

void DlgMapsProp::OnOk()
{
    if (!m_pSettings || !m_hWnd)
        return;
    // The trackbar's own range: a negative level stays negative.
    int pos = (int)SendDlgItemMessageA(m_hWnd, IDC_MAPS_DETAIL, TBM_GETPOS, 0, 0);
    m_pSettings->Detal = pos < -10 ? -10 : pos > 60 ? 60 : pos;
}
