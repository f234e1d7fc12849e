// Which standard controls of a dialog take the custom look, and by which wrapper.
#include "kwrapctrls.h"

#include "kbutton.h"
#include "kcombo.h"
#include "kdatetime.h"
#include "kdialog.h"
#include "kedit.h"
#include "klistview.h"
#include "kwndctrl.h"

#include "ReserveMemory.h"

#include <string.h>

// Picks the wrapper by window class name, ignoring case; 0 means that the control is left as it
// is.
int KDlgWrapKind(HWND child)
{
    if (!child)
        return 0;
    char name[129];
    if (!GetClassNameA(child, name, sizeof name))
        return 0;
    name[sizeof name - 1] = 0;
    if (lstrcmpiA(name, "Button") == 0) {
        LONG style = GetWindowLongA(child, GWL_STYLE);
        if (!(style & WS_TABSTOP))
            return 0;
        // Of the values in the low four bits, 0 to 3, 8 and 0x0A pass, while 4 to 7, 9 and 0x0B to
        // 0x0F are turned down. 0x0A, for example, gives 0x0A, 0 and 0x08 in the three tests.
        if ((style & 0x0B) == 0x0B || (style & 0x04) || (style & 0x09) == 0x09)
            return 0;
        return KWRAP_BUTTON;
    }
    if (lstrcmpiA(name, "ComboBox") == 0)
        return KWRAP_COMBO;
    if (lstrcmpiA(name, "SysDateTimePick32") == 0)
        return KWRAP_DATE;
    if (lstrcmpiA(name, "Edit") == 0)
        return KWRAP_EDIT;
    if (lstrcmpiA(name, "SysListView32") == 0)
        return KWRAP_LIST;
    if (lstrcmpiA(name, "SysTreeView32") == 0)
        return KWRAP_TREE;
    return 0;
}

// Wraps one control when bit 0 of look is set. The result is 1 in every case, so it does not tell
// whether the control was wrapped.
int KDlgWrapChild(KMultiStruct* wrappers, HWND child, unsigned look)
{
    if (!(look & 1) || !wrappers || !child)
        return 1;
    int kind = KDlgWrapKind(child);
    if (!kind)
        return 1;
    if (SendMessageA(child, KWM_GETATTACHED, 0, 0))
        return 1;  // the dialog already wrapped it itself
    KWndCtrl* wrapper = nullptr;
    switch (kind) {
    case KWRAP_COMBO: {
        KComboBox* p;
        NEW_OBJ(p, KComboBox);
        wrapper = p;
        break;
    }
    case KWRAP_DATE: {
        KTimeDateCtrl* p;
        NEW_OBJ(p, KTimeDateCtrl);
        wrapper = p;
        break;
    }
    case KWRAP_EDIT: {
        KEditText* p;
        NEW_OBJ(p, KEditText);
        if (p)
            p->lookOn = 1;
        wrapper = p;
        break;
    }
    case KWRAP_BUTTON: {
        KButton* p;
        NEW_OBJ(p, KButton);
        if (p)
            p->lookOn = 1;
        wrapper = p;
        break;
    }
    case KWRAP_LIST: {
        KListView* p;
        NEW_OBJ(p, KListView);
        wrapper = p;
        break;
    }
    case KWRAP_TREE: {
        KWndCtrl* p;
        NEW_OBJ(p, KWndCtrl);
        wrapper = p;
        break;
    }
    }
    if (!wrapper)
        return 1;  // out of memory: this control keeps its standard look
    if (!wrapper->Attach(child)) {
        // A failed Attach leaves the wrapper without a handle, so deleting it does not touch the
        // control.
        DEL_OBJ(wrapper);
        return 1;
    }
    if (kind == KWRAP_DATE)
        RedrawWindow(child, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    KDlgWrapper rec;
    memset(&rec, 0, sizeof rec);
    rec.pWnd = wrapper;
    rec.kind = (unsigned char)kind;
    if (!wrappers->AddStruct(&rec)) {
        // Without a record nobody would own the wrapper. It must detach before it is deleted,
        // because its destructor destroys the window it still holds.
        wrapper->Detach();
        DEL_OBJ(wrapper);
    }
    return 1;
}
