/*
 * Each bar item is a toolbar button whose dwData points to a KMenu, and m_Menus owns those menus
 * until OnDestroy or the destructor frees them. A click, Return on the hot item or a mouse move to
 * another item leads to OpenSubMenu, which copies the item's entries into the single drop-down
 * m_Sub and lays the highlight m_Sel over the button. m_OpenIndex and m_OpenMenu record what is
 * open and decide how keys and mouse moves are read. A chosen entry comes back as WM_COMMAND and
 * is sent on to the parent window. The bar's window must exist before CreateMainMenu runs, since
 * items are added by messages to it. The picture toolbar is separate and shares only the folder
 * lookup.
 */
#include "mainmenu.h"

#include <string.h>

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"

// The buffer must hold MAX_PATH characters. Cutting after the last backslash turns
// "C:\App\prog.exe" into "C:\App\"; a path without a backslash gives ".\", the current folder.
void ProgramDir(char* out)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, path, sizeof path);
    // A result as large as the buffer means the path was cut short, so it is handled like a
    // failure: n = 0 leaves an empty string and the function ends with ".\".
    if (n == 0 || n >= sizeof path)
        n = 0;
    path[n] = 0;
    char* slash = strrchr(path, '\\');
    if (slash)
        slash[1] = 0;
    else
        lstrcpyA(path, ".\\");
    lstrcpynA(out, path, MAX_PATH);
}

// ---- ToolBarMenuSel ----------------------------------------------------------------------------

ToolBarMenuSel::ToolBarMenuSel() : m_ShowPending(false) { m_Text[0] = 0; }

LRESULT ToolBarMenuSel::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SHOWWINDOW) {
        // The shadows follow a moment later, once the window itself is where it belongs.
        m_ShowPending = wParam != 0;
        // A hide that arrives before the timer fires just overwrites m_ShowPending, so the shadows
        // take the latest state.
        SetTimer(m_hWnd, 0, 5, nullptr);
    } else if (message == WM_TIMER && wParam == 0) {
        // Windows timers repeat, so the first tick stops this one. SW_SHOWNOACTIVATE below keeps
        // the shadows from taking the activation from the window in use.
        KillTimer(m_hWnd, 0);
        int cmd = m_ShowPending ? SW_SHOWNOACTIVATE : SW_HIDE;
        if (m_Right.m_hWnd)
            ShowWindow(m_Right.m_hWnd, cmd);
        if (m_Bottom.m_hWnd)
            ShowWindow(m_Bottom.m_hWnd, cmd);
    }
    return KWndShad::WndProc(message, wParam, lParam);
}

void ToolBarMenuSel::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_MENU));
    FillRect(dc, &rc, b);
    DeleteObject(b);
    if (m_Text[0]) {
        HFONT f = CreateFontA(-11, 0, 0, 0, 190, 0, 0, 0, DEFAULT_CHARSET, 0, 0, DRAFT_QUALITY,
                              VARIABLE_PITCH | FF_SWISS, "Tahoma");
        HGDIOBJ old = SelectObject(dc, f);
        SetBkMode(dc, TRANSPARENT);
        DrawTextA(dc, m_Text, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // The font has to leave the DC before DeleteObject, because GDI does not delete an object
        // that is still selected.
        SelectObject(dc, old);
        DeleteObject(f);
    }
    EndPaint(m_hWnd, &ps);
}

// ---- ToolBarMenuSub ----------------------------------------------------------------------------

ToolBarMenuSub::ToolBarMenuSub() { memset(m_Points, 0, sizeof m_Points); }

LRESULT ToolBarMenuSub::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // GetWindowDC puts the origin at the window's top left corner, which is why OpenSubMenu stores
    // m_Points relative to the window. Returning without the base class keeps another frame from
    // being drawn over this one.
    if (message == WM_NCPAINT) {
        HDC dc = GetWindowDC(m_hWnd);
        if (dc) {
            HPEN frame = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWFRAME));
            HGDIOBJ old = SelectObject(dc, frame);
            Polyline(dc, m_Points, 6);
            HPEN gap = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_MENU));
            SelectObject(dc, gap);
            // Six points make five segments, so the side between the last point and the first has
            // no frame line. This stroke paints that stretch in the menu colour; LineTo leaves out
            // its end pixel, so the frame pixel at m_Points[0] stays.
            MoveToEx(dc, m_Points[5].x + 1, m_Points[5].y, nullptr);
            LineTo(dc, m_Points[0].x, m_Points[0].y);
            SelectObject(dc, old);
            DeleteObject(frame);
            DeleteObject(gap);
            ReleaseDC(m_hWnd, dc);
        }
        return 0;
    }
    return KMenu::WndProc(message, wParam, lParam);
}

// ---- ToolBarMenu ---------------------------------------------------------------------------------

ToolBarMenu::ToolBarMenu() : m_OpenMenu(nullptr), m_OpenIndex(-1)
{
    // The elements are pointers, not menus, so GetStruct yields the address of a slot and has to
    // be read as KMenu**.
    m_Menus.Init(sizeof(KMenu*), 1, 5);
    ProgramDir(m_ProgDir);
    ownerDraw = 1;
}

ToolBarMenu::~ToolBarMenu()
{
    // The window goes while the object is still a ToolBarMenu, so virtual calls made during its
    // destruction still reach this class. The loop below then frees the menus that are still
    // listed.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    for (unsigned long i = 0; i < m_Menus.GetCount(); ++i) {
        KMenu** slot = (KMenu**)m_Menus.GetStruct(i);
        if (slot && *slot)
            TrackDelete(*slot, __FILE__, __LINE__, "ToolBarMenu::OnDestroy", "menu->m");
    }
    m_Menus.Free();
}

void ToolBarMenu::SetProgramDir(const char* dir) { lstrcpynA(m_ProgDir, dir, MAX_PATH); }

// The result is an empty string when the name is null or empty or the path would be too long; out
// must hold MAX_PATH characters.
void ToolBarMenu::ImagePath(const char* file, char* out)
{
    out[0] = 0;
    if (!file || !file[0])
        return;
    // The fixed middle part takes 17 characters and the terminator one, so the allowance of 20
    // keeps wsprintfA, which checks no length, inside the buffer.
    if (lstrlenA(m_ProgDir) + lstrlenA(file) + 20 >= MAX_PATH)
        return;
    wsprintfA(out, "%ssys\\Plugins\\imgs\\%s", m_ProgDir, file);
}

KMenu* ToolBarMenu::CreateNewMenu()
{
    KMenu* menu = TrackNew<KMenu>(__FILE__, __LINE__, "ToolBarMenu::CreateNewMenu", "menu", "KMenu");
    m_Menus.AddStruct(&menu);
    return menu;
}

// A null menu is ignored, so callers can pass GetItemMenu's result unchecked. Text is cut to 255
// characters, and a null text or image becomes an empty string.
void ToolBarMenu::AddEntry(KMenu* menu, const char* text, unsigned long id, KMenu* sub, const char* image)
{
    if (!menu)
        return;
    char path[MAX_PATH];
    ImagePath(image, path);
    char t[256];
    lstrcpynA(t, text ? text : "", sizeof t);
    menu->AppendMenuA(0, id, t, sub, path);
}

int ToolBarMenu::ItemCount() { return m_hWnd ? (int)SendMessageA(m_hWnd, TB_BUTTONCOUNT, 0, 0) : 0; }

bool ToolBarMenu::GetItemText(int index, char* out, int size)
{
    out[0] = 0;
    TBBUTTON b;
    if (!m_hWnd || !SendMessageA(m_hWnd, TB_GETBUTTON, (WPARAM)index, (LPARAM)&b))
        return false;
    // The string index travels in the high word of wParam below, so only 0 to 0xFFFF can be asked
    // for. Other values count as an item without text: the result is true and out stays empty.
    if (b.iString < 0 || b.iString >= 0x10000)
        return true;
    char buf[260];
    LRESULT n = SendMessageA(m_hWnd, TB_GETSTRINGA, MAKEWPARAM(sizeof buf - 1, b.iString), (LPARAM)buf);
    if (n < 0)
        n = 0;
    // The control answers -1 on failure, which became 0 above and gives an empty text. The
    // terminator never lands beyond the last byte of buf.
    buf[n < (LRESULT)sizeof buf ? n : (LRESULT)sizeof buf - 1] = 0;
    lstrcpynA(out, buf, size);
    return true;
}

void ToolBarMenu::InsertItemMenu(int position, const char* text)
{
    KMenu* menu = CreateNewMenu();
    // The control takes a list of texts that ends with an empty one.
    char t[258];
    // At most 255 characters go into the 258 zeroed bytes, so the text's own terminator is always
    // followed by the second zero that ends the list.
    memset(t, 0, sizeof t);
    lstrcpynA(t, text, 256);
    int string = (int)SendMessageA(m_hWnd, TB_ADDSTRINGA, 0, (LPARAM)t);
    // The command id is the position plus one, so the first item has id 1. Storing the menu in
    // dwData is what lets GetItemMenu and OpenSubMenu get from a button to its drop-down.
    InsertButton(position, position + 1, BTNS_AUTOSIZE | BTNS_SHOWTEXT, TBSTATE_ENABLED, I_IMAGENONE, string,
                 nullptr, (DWORD_PTR)menu);
    ++itemCount;
}

// Only the button goes. Its menu stays in m_Menus and is freed with the others, so pointers to it
// remain valid until then.
int ToolBarMenu::DeleteItem(int index)
{
    if (index >= 0 && index < ItemCount()) {
        SendMessageA(m_hWnd, TB_DELETEBUTTON, (WPARAM)index, 0);
        if (itemCount > 0)
            --itemCount;
    }
    return -1;
}

// The match is exact, including case, and the first one wins. The buffer holds 128 characters, so
// a longer text finds nothing.
int ToolBarMenu::FindItem(const char* text)
{
    int n = ItemCount();
    for (int i = 0; i < n; ++i) {
        char t[129];
        if (GetItemText(i, t, sizeof t) && strcmp(t, text) == 0)
            return i;
    }
    return -1;
}

// Null for a bad index or a missing window. The menu still belongs to m_Menus, so callers may fill
// it but must not delete it.
KMenu* ToolBarMenu::GetItemMenu(int index)
{
    TBBUTTON b;
    if (!m_hWnd || index < 0 || !SendMessageA(m_hWnd, TB_GETBUTTON, (WPARAM)index, (LPARAM)&b))
        return nullptr;
    return (KMenu*)b.dwData;
}

void ToolBarMenu::CreateMainMenu()
{
    // The order matters: the code below reaches the menus by position (0, 4, 5 and 7), so moving a
    // title here means changing those numbers too.
    static const char* kBar[8] = {"Файл", "Вид", "История", "Информация", "Окна", "Свойства",
                                  "Администрирование", "Помощь"};
    for (int i = 0; i < 8; ++i)
        InsertItemMenu(i, kBar[i]);

    KMenu* file = GetItemMenu(0);
    KMenu* open = CreateNewMenu();
    AddEntry(open, "Слежение Ctrl+S", CMD_OPENMAP_TRACKING, nullptr, "tracking.bmp");
    AddEntry(open, "Анализирование Ctrl+A", CMD_OPENMAP_ANALYSIS, nullptr, "analysis.bmp");
    AddEntry(file, "Открыть карту", 0, open, "mapfile.bmp");
    AddEntry(file, "Загрузить маршрут", CMD_LOADROUTE, nullptr, "marfile.bmp");
    // The separator bypasses AddEntry, which passes 0 for the flags; hence the null check of its
    // own.
    if (file)
        file->AppendMenuA(MF_SEPARATOR, 0, (char*)"", nullptr, (char*)"");
    AddEntry(file, "Выход", CMD_EXIT, nullptr, "exit.bmp");

    KMenu* win = GetItemMenu(4);
    KMenu* centre = CreateNewMenu();
    AddEntry(centre, "Горизонтально", CMD_TILE_HOR, nullptr, "winhor.bmp");
    AddEntry(centre, "Вертикально", CMD_TILE_VER, nullptr, "winver.bmp");
    AddEntry(centre, "Каскадом", CMD_CASCADE, nullptr, "wincas.bmp");
    AddEntry(win, "Центральная панель", CMD_TILE_HOR, centre, "pnlcntr.bmp");
    static const char* kPanels[3] = {"Левая панель", "Правая панель", "Нижняя панель"};
    static const char* kPanelImg[3] = {"pnlleft.bmp", "pnlright.bmp", "pnldown.bmp"};
    for (int p = 0; p < 3; ++p) {
        KMenu* sub = CreateNewMenu();
        // Each panel takes three consecutive command ids: 750 to 752 for the left, 753 to 755 for
        // the right and 756 to 758 for the bottom. CMD_DOCK_DEFAULT follows at 759, so a fourth
        // choice per panel would collide with it.
        unsigned long base = CMD_LEFT_TABS + 3 * p;
        AddEntry(sub, "Вкладками", base, nullptr, "tabs.bmp");
        AddEntry(sub, "Горизонтально", base + 1, nullptr, "splithor.bmp");
        AddEntry(sub, "Вертикально", base + 2, nullptr, "splitver.bmp");
        AddEntry(win, kPanels[p], 0, sub, kPanelImg[p]);
    }
    AddEntry(win, "Востановить", CMD_DOCK_DEFAULT, nullptr, "pnldflt.bmp");

    KMenu* props = GetItemMenu(5);
    AddEntry(props, "Сервер", CMD_SERVER, nullptr, "net.bmp");
    AddEntry(props, "Настройка...", CMD_SETTINGS, nullptr, "options.bmp");

    AddEntry(GetItemMenu(7), "О программе ...", CMD_ABOUT, nullptr, "about.bmp");
    SendMessageA(m_hWnd, TB_AUTOSIZE, 0, 0);
}

void ToolBarMenu::InsertPluginMenu(int index, KMenu* menu)
{
    KMenu* drop = GetItemMenu(index);
    if (!drop || !menu)
        return;
    for (unsigned long i = 0; i < menu->GetCount(); ++i) {
        KMenuItem* it = menu->GetItem((int)i);
        KMenu* copy = nullptr;
        // The sub-menu is rebuilt in a menu that m_Menus owns instead of linking the caller's.
        // Only one level is carried over: entries inside it get a null sub-menu.
        if (it->subMenu) {
            copy = CreateNewMenu();
            if (copy) {
                for (unsigned long j = 0; j < it->subMenu->GetCount(); ++j) {
                    KMenuItem* s = it->subMenu->GetItem((int)j);
                    copy->AppendMenuA(s->flags, s->id, s->text, nullptr, s->image);
                }
            }
        }
        // Every entry goes in at position 0, ahead of those inserted before it, so a description
        // A, B, C ends up as C, B, A above the existing entries.
        drop->InsertMenuA(0, it->flags, it->id, it->text, copy, it->image);
    }
}

void ToolBarMenu::ClearStates()
{
    int n = ItemCount();
    for (int i = 0; i < n; ++i) {
        TBBUTTON b;
        // TB_GETBUTTON takes a position but TB_SETSTATE a command id, so the button is read first.
        // Masking its state clears only checked and pressed; enabled and the other bits survive.
        if (SendMessageA(m_hWnd, TB_GETBUTTON, (WPARAM)i, (LPARAM)&b))
            SendMessageA(m_hWnd, TB_SETSTATE, (WPARAM)b.idCommand,
                         MAKELPARAM(b.fsState & ~(TBSTATE_CHECKED | TBSTATE_PRESSED), 0));
    }
    SendMessageA(m_hWnd, TB_SETHOTITEM, (WPARAM)-1, 0);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

// The point is in client coordinates. The result is -1 between or beyond the buttons, and a button
// whose rectangle the control does not give is skipped.
int ToolBarMenu::ButtonAt(POINT p)
{
    int n = ItemCount();
    for (int i = 0; i < n; ++i) {
        RECT r;
        if (SendMessageA(m_hWnd, TB_GETITEMRECT, (WPARAM)i, (LPARAM)&r) && PtInRect(&r, p))
            return i;
    }
    return -1;
}

// Opens the item's drop-down, or moves the one already open to this item. An index without a
// button or menu only clears the button states and leaves the open item as it was.
void ToolBarMenu::OpenSubMenu(int index)
{
    ClearStates();
    RECT ir;
    TBBUTTON b;
    if (!SendMessageA(m_hWnd, TB_GETITEMRECT, (WPARAM)index, (LPARAM)&ir) ||
        !SendMessageA(m_hWnd, TB_GETBUTTON, (WPARAM)index, (LPARAM)&b) || !b.dwData)
        return;
    KMenu* menu = (KMenu*)b.dwData;
    GetItemText(index, m_Sel.m_Text, sizeof m_Sel.m_Text);
    m_OpenIndex = index;
    m_OpenMenu = menu;
    menu->forwardMouse = 1;
    m_Sub.forwardMouse = 1;

    // The same drop-down object serves all items, so the previous entries are removed first.
    // Sub-menus are passed on as pointers and remain the property of m_Menus.
    m_Sub.DeleteAllStruct();
    for (unsigned long i = 0; i < menu->GetCount(); ++i) {
        KMenuItem* it = menu->GetItem((int)i);
        m_Sub.AppendMenuA(it->flags, it->id, it->text, it->subMenu, it->image);
    }

    POINT tl = {ir.left, ir.top}, br = {ir.right, ir.bottom};
    ClientToScreen(m_hWnd, &tl);
    ClientToScreen(m_hWnd, &br);
    // The requested corner lies two pixels above the item's bottom edge, so the drop-down overlaps
    // the button and the outline can join it.
    POINT at = {tl.x + 1, br.y - 2};
    RECT dr = m_Sub.MakeScreenRect(at, m_hWnd);
    LONG L = tl.x, T = tl.y, R = br.x, B = br.y;
    // An unchanged top means the menu fits below the item. The outline then starts at the item's
    // right side, runs clockwise round the menu and ends at the item's left side, leaving the gap
    // in the top edge.
    if (dr.top == B - 2) {
        POINT pts[6] = {{R - 2, dr.top}, {dr.right - 1, dr.top}, {dr.right - 1, dr.bottom - 1},
                        {dr.left, dr.bottom - 1}, {dr.left, dr.top}, {L + 1, dr.top}};
        memcpy(m_Sub.m_Points, pts, sizeof pts);
        m_Sub.m_nBottomOffset = 0;
        m_Sel.m_nRightOffset = 0;
    } else {
        // Otherwise the menu goes above the item and the gap is in its bottom edge. With an item
        // 22 pixels high dy is -18, which takes an edge at B - 2 to T + 2, again a two-pixel
        // overlap.
        int dy = (int)(ir.top - ir.bottom + 4);
        OffsetRect(&dr, 0, dy);
        POINT pts[6] = {{L + 1, dr.bottom - 1}, {dr.left, dr.bottom - 1}, {dr.left, dr.top},
                        {dr.right - 1, dr.top}, {dr.right - 1, dr.bottom - 1}, {R - 4, dr.bottom - 1}};
        memcpy(m_Sub.m_Points, pts, sizeof pts);
        // Both offsets are set in either branch, because m_Sub and m_Sel are reused and would
        // otherwise keep the values of the last opening.
        m_Sub.m_nBottomOffset = (int)(R - dr.left - 6);
        m_Sel.m_nRightOffset = -7;
    }
    // Screen to window coordinates, as WM_NCPAINT draws them. With L = 100, R = 160 and dr.left =
    // 101, the downward gap runs from x = 0 to x = 57.
    for (POINT& p : m_Sub.m_Points) {
        p.x -= dr.left;
        p.y -= dr.top;
    }

    if (m_Sel.m_hWnd) {
        // Same area as in the creation branch: one pixel in from each side of the item. The
        // repaint is needed because m_Text has changed.
        MoveWindow(m_Sel.m_hWnd, L + 1, T + 1, R - L - 2, B - T - 2, TRUE);
        InvalidateRect(m_Sel.m_hWnd, nullptr, TRUE);
    } else {
        RECT sr = {L + 1, T + 1, R - 1, B - 1};
        m_Sel.CreateEx(m_hInst, m_hWnd, WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW, sr, 0, 0, 0);
        if (m_Sel.m_hWnd)
            ShowWindow(m_Sel.m_hWnd, SW_SHOWNOACTIVATE);
    }

    if (m_Sub.m_hWnd) {
        MoveWindow(m_Sub.m_hWnd, dr.left, dr.top, dr.right - dr.left, dr.bottom - dr.top, TRUE);
    } else {
        // The lines after Create undo the opening as soon as it returns, so m_OpenIndex is meant
        // to be read by messages handled while Create runs. A switch to another item in that time
        // calls OpenSubMenu again and takes the MoveWindow branch.
        m_Sub.Create(m_hInst, m_hWnd, dr.left, dr.top);
        if (m_Sel.m_hWnd)
            DestroyWindow(m_Sel.m_hWnd);
        m_OpenIndex = -1;
        m_OpenMenu = nullptr;
        if (GetCapture() == m_hWnd)
            ReleaseCapture();
    }
    ClearStates();
}

LRESULT ToolBarMenu::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFOCUS:
        SetCapture(m_hWnd);
        break;
    case WM_KILLFOCUS:
        if (GetCapture() == m_hWnd)
            ReleaseCapture();
        break;
    case WM_KEYDOWN:
        if (OnMenuKey(wParam))
            return 0;
        break;
    case WM_COMMAND:
        PassCommand(wParam, lParam);
        return 0;
    case WM_MOUSEMOVE:
        // The casts to short keep coordinates signed: with the mouse captured, points left of or
        // above the bar are negative.
        if (OnMenuMouseMove(POINT{(short)LOWORD(lParam), (short)HIWORD(lParam)}))
            return 0;
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown((int)wParam, POINT{(short)LOWORD(lParam), (short)HIWORD(lParam)});
        return 0;
    }
    return KToolBar::WndProc(message, wParam, lParam);
}

// Return opens the hot item's drop-down; with one open, left and right move to the next.
// False when the key goes on to the bar.
bool ToolBarMenu::OnMenuKey(WPARAM key)
{
    // With nothing open only Return is taken, even when no item is hot. Once a drop-down is open
    // every key is consumed, so none reaches the toolbar's own handling.
    if (m_OpenIndex < 0) {
        if (key != VK_RETURN)
            return false;
        int hot = (int)SendMessageA(m_hWnd, TB_GETHOTITEM, 0, 0);
        if (hot >= 0)
            OpenSubMenu(hot);
        return true;
    }
    int n = ItemCount();
    if (n > 0 && (key == VK_LEFT || key == VK_RIGHT)) {
        // Both directions wrap round. With 8 items, left from 0 gives (0 + 7) % 8 = 7 and right
        // from 7 gives 0; adding n first keeps the left step from going negative.
        int next = key == VK_LEFT ? (m_OpenIndex + n - 1) % n : (m_OpenIndex + 1) % n;
        OpenSubMenu(next);
    }
    return true;
}

// A chosen entry closes the bar's drop-down and goes to the main window.
void ToolBarMenu::PassCommand(WPARAM wParam, LPARAM lParam)
{
    // The highlight goes first because SendMessageA returns only after the parent has handled the
    // command, which may take long.
    if (m_Sel.m_hWnd)
        DestroyWindow(m_Sel.m_hWnd);
    ClearStates();
    SendMessageA(GetParent(m_hWnd), WM_COMMAND, wParam, lParam);
}

// With a drop-down open, the mouse over another item opens that one's; true when it did.
bool ToolBarMenu::OnMenuMouseMove(POINT p)
{
    if (m_OpenIndex < 0)
        return false;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    if (!PtInRect(&rc, p))
        return false;
    int i = ButtonAt(p);
    KMenu* m = i >= 0 ? GetItemMenu(i) : nullptr;
    // Skipping the menu already open keeps each small movement over its item from rebuilding the
    // drop-down.
    if (!m || m == m_OpenMenu)
        return false;
    OpenSubMenu(i);
    return true;
}

void ToolBarMenu::OnLButtonDown(int, POINT point)
{
    // Capture keeps mouse moves coming to the bar, which OnMenuMouseMove needs to switch items.
    // OpenSubMenu gives it up after Create returns.
    SetCapture(m_hWnd);
    int i = ButtonAt(point);
    if (i >= 0)
        OpenSubMenu(i);
}

void ToolBarMenu::OnDestroy()
{
    for (unsigned long i = 0; i < m_Menus.GetCount(); ++i) {
        KMenu** slot = (KMenu**)m_Menus.GetStruct(i);
        if (slot && *slot)
            TrackDelete(*slot, __FILE__, __LINE__, "ToolBarMenu::OnDestroy", "menu->m");
    }
    // The list is emptied after the menus are deleted, so the destructor's loop does not meet the
    // same pointers again.
    m_Menus.DeleteAllStruct();
    KToolBar::OnDestroy();
}

// The picture is loaded from disk at each call and stretched over the rectangle. If it is missing
// or the path would be too long, the base class fills the background.
void ToolBarMenu::OnFillBkgr(HDC dc, RECT rect)
{
    char path[MAX_PATH];
    if (lstrlenA(m_ProgDir) + 24 < MAX_PATH) {
        wsprintfA(path, "%ssys\\imgs\\mmenubk.bmp", m_ProgDir);
        HBITMAP bmp = (HBITMAP)LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
        if (bmp) {
            BITMAP bm;
            GetObjectA(bmp, sizeof bm, &bm);
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, bmp);
            StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, mem, 0, 0,
                       bm.bmWidth, bm.bmHeight, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
            DeleteObject(bmp);
            return;
        }
    }
    KToolBar::OnFillBkgr(dc, rect);
}

// ---- ToolBarMain ---------------------------------------------------------------------------------

ToolBarMain::ToolBarMain() : m_Brush(nullptr) { ProgramDir(m_ProgDir); }

ToolBarMain::~ToolBarMain()
{
    // The window goes before the brush, since the brush serves as its background.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    if (m_Brush)
        DeleteObject(m_Brush);
}

void ToolBarMain::SetProgramDir(const char* dir) { lstrcpynA(m_ProgDir, dir, MAX_PATH); }

int ToolBarMain::CreateBar(HINSTANCE instance, HWND parent)
{
    unsigned long style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_LIST |
                          TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NORESIZE;
    if (!Create(instance, parent, style) || !m_hWnd)
        return 0;
    // The brush is made once and kept, so a second CreateBar does not leak the first one.
    if (!m_Brush)
        m_Brush = CreateSolidBrush(ShiftColor(GetStyleColor(15), 10));
    SetClassLongPtrA(m_hWnd, GCLP_HBRBACKGROUND, (LONG_PTR)m_Brush);
    SetWindowTextA(m_hWnd, "Основная панель");
    static const struct {
        unsigned long id;
        const char* image;
        UINT tip;
    } kButtons[6] = {{CMD_OPENMAP_TRACKING_BAR, "tracking.bmp", 328}, {CMD_OPENMAP_ANALYSIS_BAR, "analysis.bmp", 329},
                     {CMD_SAVEALL, "savepos.bmp", 554},                {CMD_PRINT, "printer.bmp", 330},
                     {CMD_ABOUT, "about.bmp", 239},                    {CMD_RECONNECT, "renet.bmp", 287}};
    for (const auto& b : kButtons) {
        char path[MAX_PATH] = "";
        // A path that would be too long stays empty, and the button is still added with its
        // command and tip. Tips are cut to 39 characters.
        if (lstrlenA(m_ProgDir) + lstrlenA(b.image) + 20 < MAX_PATH)
            wsprintfA(path, "%ssys\\Plugins\\imgs\\%s", m_ProgDir, b.image);
        char tip[40] = "";
        LoadStringA(instance, b.tip, tip, sizeof tip);
        AddItem(path, nullptr, b.id, tip, 0);
    }
    return 1;
}

bool ToolBarMain::IsButtonChecked()
{
    // The message takes a command id, not a position. Without a window the answer is false.
    return m_hWnd && SendMessageA(m_hWnd, TB_ISBUTTONCHECKED, CMD_TOOLBAR_153, 0) != 0;
}
