/*
 * Runs a book's window: a tool bar over a list, both laid out again when the size or the user's
 * rights change. SetFolder must come before CreateChild, because OnCreate reads the settings path
 * and the button images' folder. OnCreate builds the bar and the list, lays them out and then
 * calls OnMade. Replies enter through Hand, which calls OnReply directly or posts a copy that
 * WndProc delivers and frees. Methods that other code may call early test the window handles
 * first.
 */
#include "DictWnd.h"

#include <commctrl.h>
#include <string.h>

#include "DictFrame.h"
#include "ZorbHelpers.h"
#include "wndchild.h"

namespace dictframe {

namespace {

// A reply's bytes on their way to the window's thread.
struct ReplyCopy {
    unsigned length;
    // The start of the reply's bytes; the block is allocated longer by the reply's length.
    BYTE bytes[1];
};

}  // namespace

// The layout is copied, but its strings, columns and buttons stay the caller's. OnCreate and
// Layout read them later, so they must outlive the window object.
DictWnd::DictWnd(const char* title, const char* tabImage, const WndLayout& layout)
    : PlugMainWnd(0, title, tabImage), list(&m_ownList), m_layout(layout)
{
    m_columns.resize(layout.columnCount);
    for (size_t i = 0; i < layout.columnCount; ++i) {
        KStList& c = m_columns[i];
        memset(&c, 0, sizeof c);
        c.number = (int)i;
        c.column = -1;
        c.type = layout.columns[i].type;
        CopyText(c.text, sizeof c.text, layout.columns[i].header);
    }
}

DictWnd::~DictWnd()
{
    // The window may already be gone, destroyed by PreExit or with its parent, hence the test of
    // the handle.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

void DictWnd::SetFolder(const char* folder)
{
    m_folder = folder ? folder : "";
    m_ini = m_folder + "\\" + m_layout.iniName + ".ini";
}

HWND DictWnd::CreateChild(HINSTANCE instance, HWND parent)
{
    if (m_hWnd)
        return 0;
    RECT r = {0, 0, 200, 100};
    if (!Create(instance, parent, WS_CHILD | WS_CLIPCHILDREN, r, 0, 0))
        return 0;
    SetWindowTextA(m_hWnd, TheFrame().setup.caption);
    return m_hWnd;
}

int DictWnd::OnCreate(CREATESTRUCTA* cs)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    if (bar.Make(cs->hInstance, m_hWnd))
        bar.AddButtons(m_folder, m_layout.buttons, m_layout.buttonCount);
    RECT rect = {0, plugkit::ToolBarMain::kHeight, cs->cx, cs->cy};
    unsigned long style = WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS;
    // -1 is the WM_CREATE answer that makes window creation fail.
    if (!list->Create(cs->hInstance, m_hWnd, style, rect, WC_LISTVIEWA))
        return -1;
    SetWindowLongPtrA(list->m_hWnd, GWLP_ID, m_layout.listId);
    SendMessageA(list->m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    char kept[16] = "";
    // Read before Init gets the same section, so it tells whether the file held a layout before
    // this start.
    GetPrivateProfileStringA(m_layout.section, "siz", "", kept, sizeof kept, m_ini.c_str());
    list->Init((char*)m_ini.c_str(), (char*)m_layout.section, m_columns.data(), (unsigned long)m_columns.size());
    // A first start: the book's own widths (the list is still narrow, its sizing would squeeze them).
    for (size_t i = 0; !kept[0] && i < m_layout.columnCount; ++i)
        SendMessageA(list->m_hWnd, LVM_SETCOLUMNWIDTH, i, m_layout.columns[i].width);
    // Layout comes before OnMade, so the list has its place by the time the book asks for its
    // rows.
    Layout();
    OnMade();
    return 0;
}

void DictWnd::Layout()
{
    if (!m_hWnd)
        return;
    RECT r;
    GetClientRect(m_hWnd, &r);
    bool barShown = MayEdit();
    bool listShown = ListShown();
    if (bar.m_hWnd)
        ShowWindow(bar.m_hWnd, barShown ? SW_SHOWNA : SW_HIDE);
    // With the bar hidden top is 0 and the list covers the whole client area. A window lower than
    // the bar gives the list height 0, not a negative one.
    int top = barShown ? bar.Place(r.right) : 0;
    if (list->m_hWnd) {
        MoveWindow(list->m_hWnd, 0, top, r.right, r.bottom > top ? r.bottom - top : 0, TRUE);
        ShowWindow(list->m_hWnd, listShown ? SW_SHOWNA : SW_HIDE);
    }
    // The text painted in place of a hidden list may have changed, so the whole window is
    // repainted.
    InvalidateRect(m_hWnd, 0, TRUE);
}

void DictWnd::LayoutSoon()
{
    if (!m_hWnd)
        return;
    // On the window's own thread the layout is done on return; from another thread it follows when
    // the posted message is handled.
    if (GetWindowThreadProcessId(m_hWnd, 0) == GetCurrentThreadId())
        Layout();
    else
        PostMessageA(m_hWnd, DICT_WM_LAYOUT, 0, 0);
}

void DictWnd::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    Layout();
}

void DictWnd::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT r;
    GetClientRect(m_hWnd, &r);
    FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
    // The text is asked for only while the list is hidden; a shown list covers this area.
    std::string text = ListShown() ? std::string() : HiddenText();
    if (!text.empty()) {
        SetBkMode(dc, TRANSPARENT);
        SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        DrawTextA(dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    EndPaint(m_hWnd, &ps);
}

bool DictWnd::SelectedKey(LPARAM* key)
{
    if (!list->m_hWnd)
        return false;
    // Starting at -1 makes the search include row 0.
    int row = (int)SendMessageA(list->m_hWnd, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    if (row < 0)
        return false;
    *key = list->GetItemParam(row);
    return true;
}

int DictWnd::RowOfKey(LPARAM key)
{
    if (!list->m_hWnd)
        return -1;
    // Searches by item parameter, so the row is found wherever sorting has put it.
    LVFINDINFOA find = {};
    find.flags = LVFI_PARAM;
    find.lParam = key;
    return (int)SendMessageA(list->m_hWnd, LVM_FINDITEMA, (WPARAM)-1, (LPARAM)&find);
}

void DictWnd::SetCaption(const char* text)
{
    if (!m_hWnd)
        return;
    SetWindowTextA(m_hWnd, text);
    HWND parent = GetParent(m_hWnd);
    // Sent, not posted, so the caller's text needs to live only until this returns.
    if (parent)
        SendMessageA(parent, KWM_CHILDTEXT, (WPARAM)m_hWnd, (LPARAM)text);
}

void DictWnd::Hand(UINT32 id, const BYTE* data, unsigned length)
{
    // Keeps length and data consistent: a reply without data reaches OnReply with length 0.
    if (!data)
        length = 0;
    // With no window there is no thread to hand over to, so OnReply runs on the caller's thread
    // and must cope with a missing list window.
    if (!m_hWnd || GetWindowThreadProcessId(m_hWnd, 0) == GetCurrentThreadId()) {
        OnReply(id, data, length);
        return;
    }
    // The caller's buffer may be gone when the message is handled, so the bytes travel in a copy
    // of their own.
    ReplyCopy* copy = (ReplyCopy*)malloc(sizeof(ReplyCopy) + length);
    if (!copy)
        return;
    copy->length = length;
    if (length)
        memcpy(copy->bytes, data, length);
    // A posted copy belongs to the window. When posting fails nobody will receive it, so it is
    // freed here.
    if (!PostMessageA(m_hWnd, DICT_WM_REPLY, (WPARAM)id, (LPARAM)copy))
        free(copy);
}

LRESULT DictWnd::OnNotify(int id, NMHDR* header)
{
    if (header && header->hwndFrom == list->m_hWnd && header->code == LVN_COLUMNCLICK) {
        list->SetSort(((NMLISTVIEW*)header)->iSubItem);
        return 0;
    }
    return KWnd::OnNotify(id, header);
}

void DictWnd::OnCommand(unsigned short notifyCode, unsigned short id, HWND control)
{
    if (control && control == bar.m_hWnd) {
        OnTool(id, notifyCode);
        return;
    }
    // A command without a control, as from a menu or an accelerator, is treated like a tool bar
    // button.
    if (!control) {
        OnTool(id, notifyCode);
        return;
    }
    KWnd::OnCommand(notifyCode, id, control);
}

LRESULT DictWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case DICT_WM_REPLY: {
        ReplyCopy* copy = (ReplyCopy*)lParam;
        if (copy) {
            // The bytes are freed right after this call, so OnReply must copy what it wants to
            // keep.
            OnReply((UINT32)wParam, copy->bytes, copy->length);
            free(copy);
        }
        return 0;
    }
    case DICT_WM_LAYOUT:
        Layout();
        return 0;
    case WM_DRAWITEM:
        // The list's owner-draw request arrives at its parent and is sent back for the list to
        // draw its own row.
        if (((DRAWITEMSTRUCT*)lParam)->hwndItem == list->m_hWnd)
            return SendMessageA(list->m_hWnd, KWM_DRAWITEM, (WPARAM)lParam, 0);
        break;
    case WM_ERASEBKGND:
        // Reports the background as erased, because OnPaint fills the whole client area itself;
        // erasing here as well would flicker.
        return 1;
    default:
        break;
    }
    return PlugMainWnd::WndProc(message, wParam, lParam);
}

}  // namespace dictframe
