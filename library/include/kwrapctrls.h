// The custom-look wrapping of a dialog's standard controls by the library's owner-drawn
// classes. A dialog calls KDlgWrapChild for every descendant window at WM_INITDIALOG (from its
// EnumChild slot) and releases the wrappers with KDialog::AtchClsDetach.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "zorb_api.h"

// Kinds of the wrappers array (KDlgWrapper::kind).
#define KWRAP_COMBO 1     // "ComboBox"          -> KComboBox
#define KWRAP_DATE 2      // "SysDateTimePick32" -> KTimeDateCtrl
#define KWRAP_EDIT 3      // "Edit"              -> KEditText
#define KWRAP_BUTTON 4    // "Button"            -> KButton
#define KWRAP_LIST 5      // "SysListView32"     -> KListView
#define KWRAP_TREE 6      // "SysTreeView32"     -> KWndCtrl

// The kind a window would be wrapped as, by its class and (for buttons) its style; 0 = none.
// Push buttons, default push buttons, check boxes, auto check boxes, user buttons and push boxes
// with WS_TABSTOP are wrapped; radio buttons, three-state boxes, group boxes, owner-drawn and
// the split and command-link kinds are not.
ZORB_API int KDlgWrapKind(HWND child);

// Wraps child when look has the custom-look bit, it is of a wrapped kind and no wrapper holds it
// yet (KWM_GETATTACHED answers 0); appends {wrapper, kind} to wrappers (KDlgWrapper records).
// Always 1, so an enumeration goes on.
ZORB_API int KDlgWrapChild(KMultiStruct* wrappers, HWND child, unsigned look);
