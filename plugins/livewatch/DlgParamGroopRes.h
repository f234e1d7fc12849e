// Ids of the group dialog (template 112), read by DlgParamGroop.rc and DlgParamGroop.cpp. Plain
// defines: the resource compiler reads this file too.
#pragma once

#define IDD_PARAMGROOP 112

// Controls: 1002 to 1015.
#define IDC_GROOP_NAME 1002
#define IDC_GROOP_GUARD 1003      // three states: in guard, not, any
#define IDC_GROOP_TIME 1004       // "<600" at most, ">600" at least ten minutes old
#define IDC_GROOP_BUILDMIN 1005
#define IDC_GROOP_BUILDMAX 1006
#define IDC_GROOP_MOBILE 1007
#define IDC_GROOP_STAT 1008
#define IDC_GROOP_ONLINE 1009     // three states: in real-time mode, not, any
#define IDC_GROOP_NOGUARD 1010    // three states
#define IDC_GROOP_GUARDTIME 1011
#define IDC_GROOP_SENSORS 1012
#define IDC_GROOP_USER 1013
#define IDC_GROOP_DEVICE 1014
#define IDC_GROOP_VIP 1015
