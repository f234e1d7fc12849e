// The property list: rows, the in-place editors (edit field committed and cancelled, drop-down
// choice, "..." button), the column drag, scrolling, and what it paints.
#include "support.h"
#include "textlist.h"
#include "wnd_support.h"
#include "zorb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tolvatest::PumpMessages;
using tolvatest::WaitFor;

namespace {

// The list with its memory picture readable.
class ProbeList : public TextList {
public:
    HDC Mem() { return m_hMemDC; }
};

// The owner page: records every command it gets and fills a drop-down when told an editor opened.
struct Owner {
    HWND hwnd = nullptr;
    std::vector<std::pair<int, int>> commands;  // (id, code)
    ProbeList* list = nullptr;

    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l)
    {
        Owner* o = (Owner*)GetWindowLongPtrA(h, GWLP_USERDATA);
        if (o && m == WM_COMMAND) {
            o->commands.push_back({LOWORD(w), HIWORD(w)});
            if (LOWORD(w) == TL_ID_LIST && HIWORD(w) == TL_NOTIFY_EDITOR && o->list) {
                HWND cb = o->list->GetEditor();
                char cls[32] = "";
                GetClassNameA(cb, cls, sizeof cls);
                if (!lstrcmpiA(cls, "ComboBox")) {
                    const char* items[] = {"Первый", "Второй", "Третий"};
                    for (int i = 0; i < 3; ++i) {
                        LRESULT at = SendMessageA(cb, CB_ADDSTRING, 0, (LPARAM)items[i]);
                        SendMessageA(cb, CB_SETITEMDATA, (WPARAM)at, 100 + i);
                    }
                }
            }
            return 0;
        }
        return DefWindowProcA(h, m, w, l);
    }
    explicit Owner(HWND host)
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TextListOwnerPage";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, wc.lpszClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, 600, 400, host, nullptr,
                               wc.hInstance, nullptr);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)this);
    }
    ~Owner() { DestroyWindow(hwnd); }
    bool Got(int id, int code) const
    {
        for (auto& c : commands)
            if (c.first == id && c.second == code)
                return true;
        return false;
    }
};

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

std::string Text(TextList& l, int row)
{
    char b[256] = "";
    l.GetItemText(row, b);
    return b;
}

struct Fixture {
    wndtest::OwnHost host;
    Owner owner{host.hwnd()};
    ProbeList list;
    Fixture()
    {
        ZorbStartServices();
        owner.list = &list;
        EXPECT_EQ(list.Create(GetModuleHandleA(nullptr), owner.hwnd, WS_CHILD | WS_VISIBLE,
                              wndtest::Rect(10, 10, 410, 310), TL_ID_LIST),
                  1);
        list.AddItem("Период", "10", 0, TL_EDIT_FIELD);
        list.AddItem("Вид", "Второй", 0, TL_EDIT_LIST);
        list.AddItem("Файл", "c:\\a.txt", 0, TL_EDIT_BUTTON);
        list.AddItem("Только текст", "нет", 0, TL_EDIT_NONE);
        PumpMessages();
    }
    RECT RowRect(int row)
    {
        RECT rc = {};
        EXPECT_TRUE(list.GetRowRect(row, &rc));
        return rc;
    }
    void ClickValue(int row)
    {
        RECT rc = RowRect(row);
        SendMessageA(list.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, At(list.GetColumnWidth() + 40, rc.top + 2));
    }
};

TEST(TextList, EditFieldCommitsOnEnterAndCancelRestores)
{
    Fixture f;
    f.ClickValue(0);
    EXPECT_EQ(f.list.m_nSel, 0);
    HWND e = f.list.GetEditor();
    ASSERT_TRUE(e);
    EXPECT_EQ(GetDlgCtrlID(e), TL_ID_EDIT);
    EXPECT_TRUE(f.owner.Got(TL_ID_LIST, TL_NOTIFY_EDITOR));
    char now[64] = "";
    GetWindowTextA(e, now, sizeof now);
    EXPECT_STREQ(now, "10");
    EXPECT_EQ(SendMessageA(e, EM_GETLIMITTEXT, 0, 0), 240);
    // It covers the value cell of its row.
    RECT er;
    GetWindowRect(e, &er);
    MapWindowPoints(nullptr, f.list.m_hWnd, (POINT*)&er, 2);
    RECT rr = f.RowRect(0);
    EXPECT_EQ(er.left, f.list.GetColumnWidth() + 1);
    EXPECT_EQ(er.top, rr.top + 3);

    // Typing goes into the row as it happens; Enter closes the field and keeps it.
    SetWindowTextA(e, "25");
    EXPECT_EQ(Text(f.list, 0), "25");
    SendMessageA(e, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(WaitFor([&] { return f.list.GetEditor() == nullptr; }));
    EXPECT_FALSE(IsWindow(e));
    EXPECT_EQ(Text(f.list, 0), "25");

    // Escape gives back what the row held when the field opened.
    f.ClickValue(0);
    e = f.list.GetEditor();
    ASSERT_TRUE(e);
    SetWindowTextA(e, "999");
    EXPECT_EQ(Text(f.list, 0), "999");
    SendMessageA(e, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(WaitFor([&] { return f.list.GetEditor() == nullptr; }));
    EXPECT_EQ(Text(f.list, 0), "25");

    // Closing with ShowEditor(-1) keeps the selection and the value.
    f.ClickValue(0);
    ASSERT_TRUE(f.list.GetEditor());
    f.list.ShowEditor(-1);
    EXPECT_EQ(f.list.GetEditor(), nullptr);
    EXPECT_EQ(f.list.m_nSel, 0);
}

TEST(TextList, DropDownChoiceStoresTextAndDataAndTellsTheOwner)
{
    Fixture f;
    f.ClickValue(1);
    HWND cb = f.list.GetEditor();
    ASSERT_TRUE(cb);
    EXPECT_EQ(GetDlgCtrlID(cb), TL_ID_COMBO);
    // The owner filled it on the notification; the row's value is preselected.
    EXPECT_EQ(SendMessageA(cb, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 1);
    SendMessageA(cb, CB_SETCURSEL, 2, 0);
    SendMessageA(f.list.m_hWnd, WM_COMMAND, MAKEWPARAM(TL_ID_COMBO, CBN_SELCHANGE), (LPARAM)cb);
    EXPECT_EQ(Text(f.list, 1), "Третий");
    EXPECT_EQ(f.list.GetItemData(1), 102u);
    EXPECT_EQ(f.list.GetItemKind(1), 102u);
    EXPECT_TRUE(f.owner.Got(TL_ID_COMBO, CBN_SELCHANGE));
}

TEST(TextList, ButtonReachesTheOwnerAndOtherEditorsAreReplaced)
{
    Fixture f;
    f.ClickValue(0);
    HWND edit = f.list.GetEditor();
    f.ClickValue(2);
    HWND b = f.list.GetEditor();
    ASSERT_TRUE(b);
    EXPECT_FALSE(IsWindow(edit));  // one editor at a time
    EXPECT_EQ(GetDlgCtrlID(b), TL_ID_BUTTON);
    RECT br;
    GetClientRect(b, &br);
    EXPECT_EQ(br.right, 19);
    SendMessageA(f.list.m_hWnd, WM_COMMAND, MAKEWPARAM(TL_ID_BUTTON, BN_CLICKED), (LPARAM)b);
    EXPECT_TRUE(f.owner.Got(TL_ID_BUTTON, BN_CLICKED));
    // A row without an editor kind opens nothing.
    f.ClickValue(3);
    EXPECT_EQ(f.list.m_nSel, 3);
    EXPECT_EQ(f.list.GetEditor(), nullptr);
}

TEST(TextList, RowsAccessorsAndBounds)
{
    Fixture f;
    std::string longName(300, 'Ж');
    f.list.AddItem(longName.c_str(), longName.c_str(), 7, 0);
    char name[300] = "";
    f.list.GetItemName(4, name, sizeof name);
    EXPECT_EQ(std::string(name), std::string(255, 'Ж'));
    char small[6];
    f.list.GetItemName(4, small, sizeof small);
    EXPECT_STREQ(small, "ЖЖЖЖЖ");
    EXPECT_EQ(Text(f.list, 4), std::string(240, 'Ж'));
    // The name column grew to the long name.
    EXPECT_GT(f.list.GetColumnWidth(), 300);
    f.list.SetItemText(0, "новое");
    EXPECT_EQ(Text(f.list, 0), "новое");
    EXPECT_EQ(f.list.SetItemData(2, 55), 55u);
    EXPECT_EQ(f.list.GetItemData(2), 55u);
    // Rows that do not exist: nothing happens, readers leave the buffer alone.
    char keep[8] = "keep";
    f.list.GetItemText(99, keep);
    f.list.GetItemName(-1, keep, sizeof keep);
    EXPECT_STREQ(keep, "keep");
    EXPECT_EQ(f.list.GetItemData(99), 0u);
    EXPECT_EQ(f.list.SetItemData(-3, 1), 0u);
    f.list.SetItemText(99, "x");
    f.list.ShowEditor(99);
    EXPECT_EQ(f.list.GetEditor(), nullptr);

    f.list.DeleteAll();
    EXPECT_EQ(f.list.GetCount(), 0);
    EXPECT_EQ(f.list.m_nSel, -1);
    // Without rows a click does nothing.
    SendMessageA(f.list.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, At(300, 5));
    EXPECT_EQ(f.list.m_nSel, -1);
}

TEST(TextList, ColumnDragSelectionBelowRowsScrollingAndClose)
{
    Fixture f;
    int cw = f.list.GetColumnWidth();
    SendMessageA(f.list.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, At(cw + 2, 5));
    EXPECT_TRUE(f.list.m_bResize);
    EXPECT_EQ(f.list.m_nSel, -1);  // a resize selects nothing
    SendMessageA(f.list.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, At(5, 5));
    EXPECT_EQ(f.list.GetColumnWidth(), 20);
    SendMessageA(f.list.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, At(395, 5));
    EXPECT_EQ(f.list.GetColumnWidth(), 400 - 20);
    SendMessageA(f.list.m_hWnd, WM_MOUSEMOVE, 0, At(200, 5));
    EXPECT_FALSE(f.list.m_bResize);
    EXPECT_TRUE(f.owner.Got(TL_ID_LIST, TL_NOTIFY_MOUSE));
    SendMessageA(f.list.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, At(100, 5));
    EXPECT_EQ(f.list.GetColumnWidth(), 380);  // no drag without a press on the boundary

    // Clicking below the last row keeps the selection and reopens its editor.
    f.ClickValue(0);
    HWND first = f.list.GetEditor();
    SendMessageA(f.list.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, At(390, 290));
    EXPECT_EQ(f.list.m_nSel, 0);
    ASSERT_TRUE(f.list.GetEditor());
    EXPECT_NE(f.list.GetEditor(), first);

    // Scrolled to row 3: the first visible row is row 3 and its editor sits at the top.
    for (int i = 0; i < 4; ++i)
        f.list.AddItem("Ещё", "1", 0, TL_EDIT_FIELD);
    f.list.SetTopRow(3);
    f.list.SetTopRow(100);  // beyond the rows: nothing changes
    EXPECT_EQ(f.list.m_nTop, 3);
    SendMessageA(f.list.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, At(200, 2));
    EXPECT_EQ(f.list.m_nSel, 3);
    f.ClickValue(4);
    RECT er;
    GetWindowRect(f.list.GetEditor(), &er);
    MapWindowPoints(nullptr, f.list.m_hWnd, (POINT*)&er, 2);
    EXPECT_EQ(er.top, f.RowRect(4).top + 3);
    EXPECT_GT(er.top, 3);
    f.list.SetTopRow(-1);
    EXPECT_EQ(f.list.m_nSel, -1);
    EXPECT_EQ(f.list.GetEditor(), nullptr);

    SendMessageA(f.list.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(f.list.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(f.list.m_hWnd));
    EXPECT_EQ((HFONT)SendMessageA(f.list.m_hWnd, WM_GETFONT, 0, 0) != nullptr, true);
}

TEST(TextList, PaintsBackgroundSelectionAndGrid)
{
    Fixture f;
    HDC mem = f.list.Mem();
    ASSERT_TRUE(mem);
    int cw = f.list.GetColumnWidth();
    RECT r0 = f.RowRect(0), r3 = f.RowRect(3);
    // Background below the rows, grid line along a row's top and the column line.
    EXPECT_EQ(GetPixel(mem, 300, 250), (COLORREF)0xB2763E);
    EXPECT_EQ(GetPixel(mem, 300, r3.top), (COLORREF)0xC8C8C8);
    EXPECT_EQ(GetPixel(mem, 300, r3.bottom), (COLORREF)0xC8C8C8);
    EXPECT_EQ(GetPixel(mem, cw, (r0.top + r0.bottom) / 2), (COLORREF)0xC8C8C8);
    EXPECT_EQ(GetPixel(mem, cw, r3.bottom + 5), (COLORREF)0xB2763E);  // the column line stops at the rows
    // The selected name cell is filled; the others stay background.
    f.ClickValue(3);
    EXPECT_EQ(GetPixel(mem, cw - 3, r3.top + 2), (COLORREF)0xFFDCDC);
    EXPECT_EQ(GetPixel(mem, cw - 3, r0.top + 2), (COLORREF)0xB2763E);
    // A row added with a data word is not drawn until the next redraw.
    int rows = f.list.GetCount();
    f.list.AddItem("Поздний", "x", 9, 0);
    RECT late;
    ASSERT_TRUE(f.list.GetRowRect(rows, &late));
    EXPECT_EQ(GetPixel(mem, 300, late.bottom), (COLORREF)0xB2763E);
    f.list.Draw();
    EXPECT_EQ(GetPixel(mem, 300, late.bottom), (COLORREF)0xC8C8C8);
    f.list.SetBkGraund(RGB(0, 80, 0));
    f.list.Draw();
    EXPECT_EQ(GetPixel(mem, 300, 250), RGB(0, 80, 0));
}

}  // namespace
