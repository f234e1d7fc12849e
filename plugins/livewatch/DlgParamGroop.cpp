/*
 * Shows a group record in the dialog's controls and reads it back when OK is pressed. SetGroop has
 * to come before the dialog opens, because OnInit fills the controls from m_groop; GetGroop then
 * copies m_groop out. Only OnOk writes the controls' contents into the record, so after a
 * cancelled dialog GetGroop returns what was set. Number fields go through FieldNumber, and the
 * age limit keeps its direction in the sign of timeLimit.
 */
#include "DlgParamGroop.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The number a field starts with (blanks before it skipped), kept within limit; 0 without one.
unsigned long FieldNumber(const char* text, unsigned long limit)
{
    // Reading stops at the first character that is not a digit: " 45 min" gives 45, while "abc"
    // and an empty field give 0.
    while (*text == ' ')
        ++text;
    unsigned long v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        v = v * 10 + (unsigned long)(*text - '0');
        // With the limit 65535, "70000" passes 7000 and then reaches 70000, so 65535 is returned.
        if (v > limit)
            return limit;
    }
    return v;
}

}  // namespace

DlgParamGroop::DlgParamGroop() : m_groop(EmptyGroup()) {}

void DlgParamGroop::SetGroop(const GroupRec* record)
{
    // Null clears the three-state fields to 0 as well, unlike the constructor, which starts from
    // EmptyGroup.
    if (record)
        m_groop = *record;
    else
        memset(&m_groop, 0, sizeof m_groop);
}

void DlgParamGroop::GetGroop(GroupRec* out, GroupRec* second) const
{
    if (out)
        *out = m_groop;
    if (second)
        *second = m_groop;
}

void DlgParamGroop::OnInit()
{
    HWND h = m_hWnd;
    // 383 characters and the terminator fill the 384-byte buffer that OnOk reads the name into.
    SendDlgItemMessageA(h, IDC_GROOP_NAME, EM_LIMITTEXT, 383, 0);
    SendDlgItemMessageA(h, IDC_GROOP_SENSORS, EM_LIMITTEXT, sizeof m_groop.sensors - 1, 0);
    SendDlgItemMessageA(h, IDC_GROOP_USER, EM_LIMITTEXT, sizeof m_groop.userMask - 1, 0);
    SendDlgItemMessageA(h, IDC_GROOP_DEVICE, EM_LIMITTEXT, sizeof m_groop.devMask - 1, 0);
    char name[sizeof m_groop.name];
    // lstrcpynA ends the copy with a zero within the given size, so a record field filled to its
    // last byte still gives a proper string.
    lstrcpynA(name, m_groop.name, sizeof name);
    SetDlgItemTextA(h, IDC_GROOP_NAME, name);
    // The text starts empty because neither branch runs for 0: -600 shows as "<600", 600 as ">600"
    // and 0 as an empty field, which OnOk reads as 0 again.
    char text[32] = "";
    if (m_groop.timeLimit < 0)
        snprintf(text, sizeof text, "<%ld", -(long)m_groop.timeLimit);
    else if (m_groop.timeLimit > 0)
        snprintf(text, sizeof text, ">%ld", (long)m_groop.timeLimit);
    SetDlgItemTextA(h, IDC_GROOP_TIME, text);
    snprintf(text, sizeof text, "%d", (int)m_groop.buildMin);
    SetDlgItemTextA(h, IDC_GROOP_BUILDMIN, text);
    snprintf(text, sizeof text, "%d", (int)m_groop.buildMax);
    SetDlgItemTextA(h, IDC_GROOP_BUILDMAX, text);
    // Only the value 1 counts as set; another value shows unchecked and is stored as 0 at OK.
    CheckDlgButton(h, IDC_GROOP_MOBILE, m_groop.mobile == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(h, IDC_GROOP_STAT, m_groop.stat == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(h, IDC_GROOP_VIP, m_groop.vip == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(h, IDC_GROOP_ONLINE, TriStateToButton(m_groop.online));
    CheckDlgButton(h, IDC_GROOP_GUARD, TriStateToButton(m_groop.guard));
    CheckDlgButton(h, IDC_GROOP_NOGUARD, TriStateToButton(m_groop.guard2));
    snprintf(text, sizeof text, "%lu", (unsigned long)m_groop.guardTime);
    SetDlgItemTextA(h, IDC_GROOP_GUARDTIME, text);
    // The buffer has the size of sensors and is reused for the other two masks, so userMask and
    // devMask must not be larger than sensors.
    char masks[sizeof m_groop.sensors];
    lstrcpynA(masks, m_groop.sensors, sizeof masks);
    SetDlgItemTextA(h, IDC_GROOP_SENSORS, masks);
    lstrcpynA(masks, m_groop.userMask, sizeof m_groop.userMask);
    SetDlgItemTextA(h, IDC_GROOP_USER, masks);
    lstrcpynA(masks, m_groop.devMask, sizeof m_groop.devMask);
    SetDlgItemTextA(h, IDC_GROOP_DEVICE, masks);
}

void DlgParamGroop::OnOk()
{
    HWND h = m_hWnd;
    GroupRec& g = m_groop;
    char text[384];
    GetDlgItemTextA(h, IDC_GROOP_NAME, text, sizeof text);
    lstrcpynA(g.name, text, sizeof g.name);
    GetDlgItemTextA(h, IDC_GROOP_TIME, text, sizeof text);
    // "<600": at most ten minutes old; ">600" or "600": at least.
    if (text[0] == '<')
        g.timeLimit = -(INT32)FieldNumber(text + 1, 0x7FFFFFFF);
    else
        g.timeLimit = (INT32)FieldNumber(text[0] == '>' ? text + 1 : text, 0x7FFFFFFF);
    GetDlgItemTextA(h, IDC_GROOP_BUILDMIN, text, sizeof text);
    g.buildMin = (UINT16)FieldNumber(text, 0xFFFF);
    GetDlgItemTextA(h, IDC_GROOP_BUILDMAX, text, sizeof text);
    g.buildMax = (UINT16)FieldNumber(text, 0xFFFF);
    g.mobile = IsDlgButtonChecked(h, IDC_GROOP_MOBILE) == BST_CHECKED ? 1 : 0;
    g.stat = IsDlgButtonChecked(h, IDC_GROOP_STAT) == BST_CHECKED ? 1 : 0;
    g.vip = IsDlgButtonChecked(h, IDC_GROOP_VIP) == BST_CHECKED ? 1 : 0;
    // The previous value goes in beside the button state, so the field must still hold it when
    // this line runs.
    g.online = TriStateFromButton((UINT)SendDlgItemMessageA(h, IDC_GROOP_ONLINE, BM_GETSTATE, 0, 0), g.online);
    g.guard = TriStateFromButton((UINT)SendDlgItemMessageA(h, IDC_GROOP_GUARD, BM_GETSTATE, 0, 0), g.guard);
    g.guard2 = TriStateFromButton((UINT)SendDlgItemMessageA(h, IDC_GROOP_NOGUARD, BM_GETSTATE, 0, 0), g.guard2);
    GetDlgItemTextA(h, IDC_GROOP_GUARDTIME, text, sizeof text);
    g.guardTime = (INT32)FieldNumber(text, 0x7FFFFFFF);
    GetDlgItemTextA(h, IDC_GROOP_SENSORS, g.sensors, sizeof g.sensors);
    GetDlgItemTextA(h, IDC_GROOP_USER, g.userMask, sizeof g.userMask);
    GetDlgItemTextA(h, IDC_GROOP_DEVICE, g.devMask, sizeof g.devMask);
    // The base class handles OK last, when the record is already complete.
    KDialog::OnOk();
}
