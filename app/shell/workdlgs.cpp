/*
 * Three dialogs that edit settings of a device record, or a start date, in members of their own.
 * The caller fills the working time and fuel norm dialogs with SetDevice before they are shown and
 * takes the result with the matching Copy method; OnInit turns the members into control contents
 * and OnOk turns them back. Working hours and days are held in UTC and shown in the device's zone,
 * so both directions also move the day mask when the start crosses midnight. Norms are held in
 * tenths and pass through EditBoxNumber while typed and ParseDecimal at OK. The date dialog reads
 * its control back when it is destroyed.
 */
#include "workdlgs.h"

#include <commctrl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "packedtime.h"

// Sums the digits before and after the sign separately: "12,5" gives whole 12, then scale 0.1 and
// frac 0.5, so 12.5. No minus or exponent is read, so a result is not negative. On failure *value
// is left untouched.
bool ParseDecimal(const char* text, double* value)
{
    if (!text || !value)
        return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    double whole = 0, frac = 0, scale = 1;
    bool digits = false, sign = false;
    for (; *p >= '0' && *p <= '9'; ++p, digits = true)
        whole = whole * 10 + (*p - '0');
    if (*p == '.' || *p == ',') {
        sign = true;
        for (++p; *p >= '0' && *p <= '9'; ++p, digits = true) {
            scale /= 10;
            frac += (*p - '0') * scale;
        }
    }
    (void)sign;
    while (*p == ' ' || *p == '\t')
        ++p;
    // One digit on either side is enough, so "5." and ".5" pass and "." alone does not. A second
    // sign or a letter stops the loops early and is caught here because *p is not the end of the
    // text.
    if (!digits || *p)
        return false;
    *value = whole + frac;
    return true;
}

// Rotates the seven day bits and leaves the use bit where it is. With shift 1, 0x80 (Sunday) has
// week 0x40; the top bit wraps to bit 0 and the result is 0x02, Monday. Opposite shifts undo each
// other, which lets OnInit and OnOk round-trip the mask.
unsigned ShiftWorkDays(unsigned days, int shift)
{
    unsigned week = (days >> 1) & 0x7F;  // bit 0 Monday ... bit 6 Sunday
    if (shift > 0)
        week = ((week << 1) | (week >> 6)) & 0x7F;
    else if (shift < 0)
        week = ((week >> 1) | (week << 6)) & 0x7F;
    return (days & 1) | (week << 1);
}

// ---- EditBoxNumber -------------------------------------------------------------------------------

LRESULT EditBoxNumber::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if ((message == WM_KEYDOWN && wParam == VK_RETURN) || message == 343) {
        // The next control is found by id, not by tab order, so the ids in the dialog template
        // decide where Enter goes. The message still reaches the base procedure afterwards.
        HWND parent = GetParent(m_hWnd);
        HWND next = parent ? GetDlgItem(parent, GetDlgCtrlID(m_hWnd) + 1) : nullptr;
        if (next)
            SetFocus(next);
    } else if (message == WM_CHAR) {
        // Filters one character at a time, so "1,,2" can still be typed; ParseDecimal refuses such
        // a text at OK. Replaced keys change wParam, and the base procedure then inserts the new
        // character.
        unsigned char c = (unsigned char)wParam;
        if ((c >= '0' && c <= '9') || c == '\b' || c == ',' || c == '.') {
        } else if (c == '/' || c == '?' || c == 0xDE || c == 0xFE) {
            wParam = '.';
        } else if (c == '<' || c == '>' || c == 0xE1) {
            wParam = ',';
        } else {
            // Returning without the base call is what drops the character.
            return 0;
        }
    } else if (message == WM_MOUSEWHEEL) {
        // The wheel goes to the parent, and its answer is returned in place of the edit's own
        // handling.
        return SendMessageA(GetParent(m_hWnd), message, wParam, lParam);
    }
    return KWndCtrl::WndProc(message, wParam, lParam);
}

// ---- Working time --------------------------------------------------------------------------------

namespace {

// Local time of a UTC time in the zone (the platform's rules, ours where it has none).
bool UtcToZone(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& utc, SYSTEMTIME* local)
{
    TIME_ZONE_INFORMATION z = zone;
    if (SystemTimeToTzSpecificLocalTime(&z, &utc, local))
        return true;
    return TimeFun::TzSystemTimeToLocalTime(zone, utc, local);
}

// Days between two dates, -1, 0 or 1 for times within a day of each other.
int DayShift(const SYSTEMTIME& from, const SYSTEMTIME& to)
{
    FILETIME a, b;
    SYSTEMTIME x = from, y = to;
    // Both times are cut to midnight so that the calendar day is compared, not the elapsed time.
    // 22:00 on the 5th and 01:00 on the 6th are three hours apart, yet must give 1.
    x.wHour = x.wMinute = x.wSecond = x.wMilliseconds = 0;
    y.wHour = y.wMinute = y.wSecond = y.wMilliseconds = 0;
    if (!SystemTimeToFileTime(&x, &a) || !SystemTimeToFileTime(&y, &b))
        return 0;
    // The subtraction is unsigned; the cast makes it negative when the second date is earlier.
    LONGLONG d = (LONGLONG)(((ULONGLONG)b.dwHighDateTime << 32 | b.dwLowDateTime) -
                            ((ULONGLONG)a.dwHighDateTime << 32 | a.dwLowDateTime));
    // One day in FILETIME units of 100 ns: 86,400 seconds times 10,000,000.
    const LONGLONG day = 864000000000LL;
    return d >= day ? 1 : d <= -day ? -1 : 0;
}

}  // namespace

DlgWorkDayTime::DlgWorkDayTime() : m_nDays(0), m_nHours(0)
{
    // A zeroed zone has no bias and no daylight saving dates, so times show as UTC until SetDevice
    // gives a zone.
    memset(&m_Zone, 0, sizeof m_Zone);
}

// Either argument may be null, which leaves its members as they were. Call it before the dialog
// opens, because OnInit reads them.
void DlgWorkDayTime::SetDevice(const OndrelDev* device, const TIME_ZONE_INFORMATION* zone)
{
    if (device) {
        m_nDays = device->workTime;
        m_nHours = device->set7556;
    }
    if (zone)
        m_Zone = *zone;
}

void DlgWorkDayTime::CopyWorkTime(OndrelDev* device) const
{
    if (!device)
        return;
    device->workTime = m_nDays;
    device->set7556 = m_nHours;
}

// Greys the days and hours while the use box is off. It relies on the seven day ids following
// IDC_WORK_USE directly. Disabled controls keep their contents, so OnOk still stores them.
void DlgWorkDayTime::EnableDays()
{
    BOOL on = IsDlgButtonChecked(m_hWnd, IDC_WORK_USE) == BST_CHECKED;
    for (int i = 1; i <= 7; ++i)
        EnableWindow(GetDlgItem(m_hWnd, IDC_WORK_USE + i), on);
    EnableWindow(GetDlgItem(m_hWnd, IDC_WORK_START), on);
    EnableWindow(GetDlgItem(m_hWnd, IDC_WORK_END), on);
}

void DlgWorkDayTime::OnInit()
{
    KDialog::OnInit();
    int startShift = 0;
    for (int k = 0; k < 2; ++k) {
        HWND dtp = GetDlgItem(m_hWnd, k ? IDC_WORK_END : IDC_WORK_START);
        SendMessageA(dtp, DTM_SETFORMATA, 0, (LPARAM) "HH:mm");
        SYSTEMTIME utc;
        // Today's date gives the conversion a real day, so the zone's daylight saving rule for
        // today applies.
        GetSystemTime(&utc);
        // The start is in the high half: 0x05001100 gives 0x0500, 05:00, for the start and 0x1100,
        // 17:00, for the end. The remainders below keep the SYSTEMTIME fields in range whatever
        // was stored.
        unsigned half = k ? m_nHours & 0xFFFF : m_nHours >> 16;
        utc.wHour = (WORD)((half >> 8) % 24);
        utc.wMinute = (WORD)((half & 0xFF) % 60);
        utc.wSecond = utc.wMilliseconds = 0;
        SYSTEMTIME local = utc;
        UtcToZone(m_Zone, utc, &local);
        // The start alone decides the day shift. In a zone three hours ahead, 22:00 UTC shows as
        // 01:00 of the next day, so a stored Monday is ticked as Tuesday.
        if (!k)
            startShift = DayShift(utc, local);
        SendMessageA(dtp, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&local);
    }
    // The days are kept for the UTC start: shown for the local one.
    unsigned days = ShiftWorkDays(m_nDays, startShift);
    for (int i = 0; i < 8; ++i)
        CheckDlgButton(m_hWnd, IDC_WORK_USE + i, (days >> i) & 1 ? BST_CHECKED : BST_UNCHECKED);
    // Must follow the loop above, since it reads the use box just set.
    EnableDays();
}

void DlgWorkDayTime::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id == IDC_WORK_USE)
        EnableDays();
    KDialog::OnCommand(id, code, control);
}

void DlgWorkDayTime::OnOk()
{
    unsigned days = 0;
    for (int i = 0; i < 8; ++i)
        if (IsDlgButtonChecked(m_hWnd, IDC_WORK_USE + i) == BST_CHECKED)
            days |= 1u << i;
    UINT32 hours = 0;
    int startShift = 0;
    for (int k = 0; k < 2; ++k) {
        SYSTEMTIME local, utc;
        // A picker that returns no valid time counts as the current local time.
        if (SendDlgItemMessageA(m_hWnd, k ? IDC_WORK_END : IDC_WORK_START, DTM_GETSYSTEMTIME, 0, (LPARAM)&local) !=
            GDT_VALID)
            GetLocalTime(&local);
        local.wSecond = local.wMilliseconds = 0;
        if (!TimeFun::TzLocalTimeToSystemTime(&m_Zone, local, &utc))
            utc = local;
        // The reverse of the shift in OnInit: 01:00 local becomes 22:00 UTC of the day before,
        // giving -1, and a ticked Monday is stored as Sunday.
        if (!k)
            startShift = DayShift(local, utc);
        // Hour and minute take a byte each: 08:30 is 8 * 256 + 30 = 0x081E, moved up 16 bits when
        // it is the start.
        hours |= (UINT32)(utc.wHour * 256 + utc.wMinute) << (k ? 0 : 16);
    }
    // 01:00 local east of UTC is the day before in UTC: the days move with it.
    m_nDays = (BYTE)ShiftWorkDays(days, startShift);
    m_nHours = hours;
    KDialog::OnOk();
}

// ---- Fuel norms ----------------------------------------------------------------------------------

DlgNormOutFuel::DlgNormOutFuel()
{
    memset(m_Norms, 0, sizeof m_Norms);
}

void DlgNormOutFuel::SetDevice(const OndrelDev* device)
{
    if (device)
        memcpy(m_Norms, device->set7560, sizeof m_Norms);
}

void DlgNormOutFuel::CopyNorms(OndrelDev* device) const
{
    if (device)
        memcpy(device->set7560, m_Norms, sizeof m_Norms);
}

namespace {
// Even indexes are summer and odd ones winter, two per kind of consumption: 4 gives 1001 + 2 =
// 1003, and 3 gives 1006 + 1 = 1007.
int NormEdit(int i) { return (i % 2 ? IDC_NORM_WINTER : IDC_NORM_SUMMER) + i / 2; }
}  // namespace

void DlgNormOutFuel::OnInit()
{
    KDialog::OnInit();
    for (int i = 0; i < 8; ++i) {
        HWND edit = GetDlgItem(m_hWnd, NormEdit(i));
        if (!edit)
            continue;
        m_Edit[i].Attach(edit);
        // The limit applies to typing, not to SetWindowTextA, so a stored 65535 still shows in
        // full as 6553.5.
        SendMessageA(edit, EM_LIMITTEXT, 5, 0);
        char text[32];
        _snprintf(text, sizeof text - 1, "%.1f", m_Norms[i] / 10.0);
        // _snprintf writes no terminator when the text fills the space it was given.
        text[sizeof text - 1] = 0;
        SetWindowTextA(edit, text);
    }
}

// Collects all eight values in a local array and copies them to m_Norms after the last one passes,
// so a refused value leaves the earlier norms unchanged.
void DlgNormOutFuel::OnOk()
{
    UINT16 norms[8];
    for (int i = 0; i < 8; ++i) {
        char text[128] = "";
        GetDlgItemTextA(m_hWnd, NormEdit(i), text, sizeof text);
        double v = 0;
        // "," counts as the decimal sign like "."; a value that does not fit is refused, never
        // cut to its low 16 bits.
        if (!ParseDecimal(text, &v) || v * 10 > 65535.0) {
            MessageBoxA(m_hWnd, "Неверное значение нормы расхода!\nВведите число от 0 до 6553,5.", "Ошибка",
                        MB_ICONERROR);
            HWND edit = GetDlgItem(m_hWnd, NormEdit(i));
            SetFocus(edit);
            SendMessageA(edit, EM_SETSEL, 0, -1);
            return;
        }
        // The small addend keeps a product that rounding left just under a whole number from
        // losing a tenth. Further decimals are cut: "1.29" is stored as 12.
        norms[i] = (UINT16)(v * 10 + 1e-9);
    }
    memcpy(m_Norms, norms, sizeof m_Norms);
    KDialog::OnOk();
}

// Releases the edits attached in OnInit before the base class handles the destruction.
void DlgNormOutFuel::OnDestroy()
{
    for (EditBoxNumber& e : m_Edit)
        if (e.m_hWnd)
            e.Detach();
    KDialog::OnDestroy();
}

// ---- Recompute date ------------------------------------------------------------------------------

DlgWarningMakeAllStat::DlgWarningMakeAllStat()
{
    GetLocalTime(&m_Date);
}

void DlgWarningMakeAllStat::OnInit()
{
    KDialog::OnInit();
    SYSTEMTIME today;
    if (SendDlgItemMessageA(m_hWnd, IDC_STAT_DATE, DTM_GETSYSTEMTIME, 0, (LPARAM)&today) != GDT_VALID)
        GetLocalTime(&today);
    // Proposes 31 days back at 08:00: on 15 May the picker starts at 14 April.
    SYSTEMTIME from = TimeFun::SubDays(today, 31);
    from.wHour = 8;
    from.wMinute = from.wSecond = from.wMilliseconds = 0;
    SendDlgItemMessageA(m_hWnd, IDC_STAT_DATE, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&from);
    m_Date = from;
}

void DlgWarningMakeAllStat::OnDestroy()
{
    SYSTEMTIME t;
    // Read here and not in an OnOk, so the picker's date is kept however the dialog closes. If it
    // cannot be read, m_Date keeps the date from OnInit.
    if (m_hWnd && SendDlgItemMessageA(m_hWnd, IDC_STAT_DATE, DTM_GETSYSTEMTIME, 0, (LPARAM)&t) == GDT_VALID)
        m_Date = t;
    KDialog::OnDestroy();
}
