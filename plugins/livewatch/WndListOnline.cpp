/*
 * Keeps one row object per device that passes the current group's filter and shows these rows in
 * an owner-data list view, which stores no text or image itself and asks for both while it paints.
 * A fill walks the device table under its lock, copies changed records into existing rows or sets
 * new ones aside, and after the unlock creates rows, drops rows, reorders and restores the
 * selection. Changed rows and a stale order wait for a one-shot timer tick, so a burst of updates
 * costs one repaint or sort. Three indexes share the rows: display order (the owner), a hash by
 * name and number, and the table position. Menu commands work on a copy of the selected record and
 * leave as plug-in messages, while group tabs choose the filter and the sort key.
 */
#include "WndListOnline.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "DlgParamGroop.h"
#include "DlgTimeTech.h"
#include "HostCalls.h"
#include "MakeMasCmd.h"
#include "packedtime.h"

// The index here is the column number used by CellText, and index + 1 is the sort key used by
// CompareDevices. The text is also the identity of a column on screen: ColumnOfSubItem and
// ColumnClick find a column by comparing its header with these strings, so the texts must stay
// distinct, and a new column needs a case in both functions.
const char* const WndListOnline::kHeaders[LWL_COLUMNS] = {
    "Имя Ondrel", "Номер Ondrel", "Время", "Время координаты", "Пользователь", "Сборка",
    "Сота (LAC CID)", "Уникальное имя техники", "Датчики", "Коэф.Аналоговых",
    "Коэф.Аппроксимации", "Зоны"};

namespace {

// Indexed by the states 0 to 5 that GetStateIcon returns. A COLORREF holds blue, green, red from
// the high byte down, so 0x0000FF is red and 0x00FFFF is yellow.
const COLORREF kStateColours[6] = {0x00FF00, 0x0000FF, 0xFF3232, 0x00FFFF, 0x00FF00, 0x646464};
int g_direction = 1;  // shared by every column of the plug-in
// The clock of a sort or a fill: made once for all its comparisons and cells (making one reads
// the system clock and zone).
const TimeFun* g_clock = nullptr;

// The icon of a drawn colour picture and its mask; the pictures and the drawing DC go with it.
HICON FinishIcon(HDC screen, HDC dc, HBITMAP colourBmp, HBITMAP maskBmp)
{
    // Both bitmaps must already be out of the DC here, which is why the callers select the old
    // bitmap back first. CreateIconIndirect makes its own copies of them, so they are deleted at
    // once and the caller owns only the icon, to be freed with DestroyIcon.
    ICONINFO ii = {};
    ii.fIcon = TRUE;
    ii.hbmColor = colourBmp;
    ii.hbmMask = maskBmp;
    HICON icon = CreateIconIndirect(&ii);
    DeleteObject(colourBmp);
    DeleteObject(maskBmp);
    DeleteDC(dc);
    ReleaseDC(0, screen);
    return icon;
}

// An icon filled with the colour, wholly opaque; a broken link has a black cross over it.
HICON FilledIcon(COLORREF colour, bool broken, int w, int h)
{
    HDC screen = GetDC(0);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP colourBmp = CreateCompatibleBitmap(screen, w, h);
    HBITMAP maskBmp = CreateBitmap(w, h, 1, 1, 0);
    HGDIOBJ old = SelectObject(dc, colourBmp);
    RECT r = {0, 0, w, h};
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
    if (broken) {
        // A broken link: a black cross over the state colour.
        HPEN pen = CreatePen(PS_SOLID, w > 16 ? 3 : 2, 0);
        HGDIOBJ op = SelectObject(dc, pen);
        MoveToEx(dc, 0, 0, 0);
        LineTo(dc, w, h);
        MoveToEx(dc, w - 1, 0, 0);
        // LineTo leaves out its end point, so both strokes aim one pixel beyond the corner. For a
        // 16 by 16 icon this one runs from (15,0) towards (-1,16) and its last drawn pixel is
        // (0,15).
        LineTo(dc, -1, h);
        SelectObject(dc, op);
        DeleteObject(pen);
    }
    // Putting the mask into the DC also takes the colour picture out of it, since a DC holds one
    // bitmap at a time. A zero mask bit means the icon's pixel covers what is below.
    SelectObject(dc, maskBmp);
    PatBlt(dc, 0, 0, w, h, BLACKNESS);  // wholly opaque
    SelectObject(dc, old);
    return FinishIcon(screen, dc, colourBmp, maskBmp);
}

// The triangle is drawn twice with the same points, first into the mask and then into the picture.
// In the mask white leaves the screen showing through and the black triangle is opaque. In the
// picture the part outside the triangle must be black, because transparent pixels are combined
// with the screen by XOR and any other colour would tint it.
HICON MakeArrowIcon(bool up, int w, int h)
{
    HDC screen = GetDC(0);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP colourBmp = CreateCompatibleBitmap(screen, w, h);
    HBITMAP maskBmp = CreateBitmap(w, h, 1, 1, 0);
    HGDIOBJ old = SelectObject(dc, maskBmp);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
    POINT p[3];
    if (up) {
        // For a 16 by 16 icon the tip is (8,4) and the base runs from (4,12) to (12,12). The other
        // branch turns the same triangle upside down.
        p[0] = {w / 2, h / 4}; p[1] = {w / 4, 3 * h / 4}; p[2] = {3 * w / 4, 3 * h / 4};
    } else {
        p[0] = {w / 4, h / 4}; p[1] = {3 * w / 4, h / 4}; p[2] = {w / 2, 3 * h / 4};
    }
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    Polygon(dc, p, 3);
    SelectObject(dc, colourBmp);
    PatBlt(dc, 0, 0, w, h, BLACKNESS);
    SelectObject(dc, GetStockObject(GRAY_BRUSH));
    Polygon(dc, p, 3);
    SelectObject(dc, old);
    return FinishIcon(screen, dc, colourBmp, maskBmp);
}

// Bytes are compared as unsigned, so letters above 127, such as Cyrillic ones in the ANSI code
// page, come after Latin letters and not before them. Only the sign of the result has a meaning.
int CompareText(const char* a, const char* b)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return (int)*x - (int)*y;
}

// A text field of a record compared where it lies, as far as the list shows it (at most max
// characters): the sort of ten thousand rows must not copy two fields per comparison.
int CompareField(const char* a, const char* b, size_t max)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    // The loop ends at the first difference or at a terminator common to both, and max bounds it
    // for a field that fills its array without a terminator.
    for (size_t i = 0; i < max; ++i)
        if (x[i] != y[i] || !x[i])
            return (int)x[i] - (int)y[i];
    return 0;
}

// Puts the larger value first: Larger(5, 3) is -1. This is why the positive number keys sort in
// descending order.
template <class T> int Larger(T a, T b) { return a > b ? -1 : (a < b ? 1 : 0); }

// A stamp as one number in time order by the clock's year window (0: no time, before all).
UINT64 TimeOrder(PackedTime t, const TimeFun& tf)
{
    if (!t)
        return 0;
    // The year from the window goes above the stamp's low 26 bits, so it decides first and those
    // bits only order stamps of the same year.
    return ((UINT64)(UINT32)TimeFun::WindowYear(t, tf.currentYear, tf.baseYear) << 26) | (t & 0x03FFFFFF);
}

// For the columns whose order is a number: the number of a record that orders it, ascending,
// exactly as CompareDevices orders key (1..12) ties included; false for the text columns.
bool SortValue(const LastTo& r, int key, const TimeFun& tf, UINT64* out)
{
    // The complement turns "larger first" into an ascending order: 7 comes before 5 because ~7 is
    // less than ~5. In keys 6 and 7 the main value lies above bit 32 and the device number below
    // it, so ties fall to the number as in CompareByNumbers. A record without a valid time gets
    // the largest value and comes last under a positive key.
    switch (key) {
    case 2: *out = ~(UINT64)(UINT32)r.number; return true;
    case 3: *out = ~TimeOrder(r.cur.time, tf); return true;
    case 4: *out = r.valid.time ? ~TimeOrder(r.valid.time, tf) : ~(UINT64)0; return true;
    case 6: *out = ~(((UINT64)(UINT32)r.build << 32) | (UINT32)r.number); return true;
    case 7:
        *out = ~(((UINT64)(r.cell >> 16) << 48) | ((UINT64)(r.cell & 0xFFFF) << 32) | (UINT32)r.number);
        return true;
    case 12: {
        // Each sensor that is not fitted sets a bit, sensor 0 the highest (43) and sensor 11 the
        // lowest (32), so the first sensor in which two devices differ decides and the fitted one
        // has the smaller value. With only sensor 0 fitted the upper half is 0x7FF, with none it
        // is 0xFFF. The number is not complemented here, so ties run upwards.
        UINT64 v = (UINT32)r.number;
        for (int i = 0; i < 12; ++i)
            if (!(r.sensorMask >> i & 1))
                v |= (UINT64)1 << (32 + 11 - i);
        *out = v;
        return true;
    }
    default:
        return false;
    }
}

// The ", "-joined texts of the sensors first to last - 1 whose bit is set in the record's sensor
// mask, up to the last one that fits whole. textOf(sensor, buffer) writes a sensor's text.
template <class TextOf>
void JoinMaskedSensors(const LastTo& r, int first, int last, char* out, size_t size, TextOf textOf)
{
    out[0] = 0;
    size_t n = 0;
    for (int i = first; i < last; ++i) {
        if (!(r.sensorMask >> i & 1))
            continue;
        char text[LASTTO_SENSORLEN + 1];
        textOf(i, text);
        // snprintf returns the length it wanted to write, not what it wrote. A result that reaches
        // the room left ends the loop before n is advanced, so size - n cannot wrap around and the
        // next write cannot start beyond the buffer.
        int k = snprintf(out + n, size - n, "%s%s", n ? ", " : "", text);
        if (k < 0 || (size_t)k >= size - n)
            break;
        n += (size_t)k;
    }
}

void SensorText(const LastTo& r, char* out, size_t size)
{
    JoinMaskedSensors(r, 0, 12, out, size,
                      [&](int i, char* text) { lstrcpynA(text, r.sensorNames[i], LASTTO_SENSORLEN + 1); });
}

void CoefText(const LastTo& r, char* out, size_t size)
{
    // The coefficients belong to sensors 8 to 11, and analogCoef counts them from 0, hence the i -
    // 8.
    JoinMaskedSensors(r, 8, 12, out, size,
                      [&](int i, char* text) { snprintf(text, LASTTO_SENSORLEN + 1, "%d", (int)r.analogCoef[i - 8]); });
}

// Unpacks the approximation block in its stored order: short, byte, short, byte and three shorts,
// 12 bytes in all. The reads go one after another through the same MakeMasCmd, so changing one
// kind shifts every later value. The variable is zeroed before each read, so a read that stores
// nothing gives 0 and not the previous value.
void ApproxValues(const LastTo& r, int v[7])
{
    MakeMasCmd m;
    m.SetMas(r.approx, sizeof r.approx);
    UINT16 s = 0;
    BYTE b = 0;
    const int kinds[7] = {2, 1, 2, 1, 2, 2, 2};
    for (int i = 0; i < 7; ++i) {
        if (kinds[i] == 2) {
            s = 0;
            m.GetShort(&s);
            v[i] = s;
        } else {
            b = 0;
            m.GetByte(&b);
            v[i] = b;
        }
    }
}

void ZoneText(const LastTo& r, char* out, size_t size)
{
    out[0] = 0;
    size_t n = 0;
    for (int i = 0; i < 12; ++i) {
        if (!(r.sensorMask >> i & 1))
            continue;
        // Zones are shown counting from 1: a sensor mask of binary 101 gives "1, 3".
        int k = snprintf(out + n, size - n, "%s%d", n ? ", " : "", i + 1);
        if (k < 0 || (size_t)k >= size - n)
            break;
        n += (size_t)k;
    }
}

// Gives the object's name, or the text of the device key when the name is empty. Sorting by user
// and Find both use it, so devices without a name are still ordered and can still be found.
void UserText(const LastTo& r, char* out, size_t size)
{
    char user[LASTTO_OBJLEN + 1];
    lstrcpynA(user, r.objName, sizeof user);
    if (user[0])
        lstrcpynA(out, user, (int)size);
    else {
        char k[25];
        DeviceKeyText(r, k);
        lstrcpynA(out, k, (int)size);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ListOnline::ListOnline() : m_view(1), m_large(0), m_small(0), m_arrow1(14), m_arrow2(15)
{
    memcpy(m_colors, kStateColours, sizeof m_colors);
    m_onlineIni[0] = 0;
    m_crBkgr = 0xFFFFFF;
    // Room for 26 pictures is only the starting capacity; the indexes that count are those made by
    // BuildImages. The defaults 14 and 15 of the two arrows agree with what that function assigns.
    m_large = ImageList_Create(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                               ILC_COLORDDB | ILC_MASK, 26, 1);
    m_small = ImageList_Create(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                               ILC_COLORDDB | ILC_MASK, 26, 1);
}

ListOnline::~ListOnline()
{
    // The window goes before the image lists, because the control still refers to them while it
    // lives. LVS_SHAREIMAGELISTS, set in CreateList, keeps the control from destroying them
    // itself, so they are freed here.
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    if (m_large)
        ImageList_Destroy(m_large);
    if (m_small)
        ImageList_Destroy(m_small);
}

int ListOnline::CreateList(HINSTANCE instance, HWND parent, RECT rect, const char* onlineIni)
{
    // The path and the view are stored before Create, since OnCreate passes both to SaveViewStyle.
    // The stored number is used directly as the list view's type bits: 0 large icons, 1 table, 2
    // small icons, 3 list. An absent entry gives the table, and text that is not a number gives 0
    // through atoi.
    lstrcpynA(m_onlineIni, onlineIni, sizeof m_onlineIni);
    char text[16];
    GetPrivateProfileStringA("viewstyle", "viewstyle", "1", text, sizeof text, m_onlineIni);
    m_view = atoi(text);
    if (m_view < 0 || m_view > 4)
        m_view = 1;
    // Owner data: the control asks the window for what it paints (see WndListOnline).
    unsigned long style =
        WS_CHILD | LVS_SHAREIMAGELISTS | LVS_OWNERDRAWFIXED | LVS_OWNERDATA | (unsigned long)m_view;
    if (!Create(instance, parent, style, rect, WC_LISTVIEWA))
        return 0;
    // The identifier is how WndListOnline recognises this control in OnNotify and in WM_DRAWITEM;
    // without it neither the cells nor the clicks would be served.
    SetWindowLongPtrA(m_hWnd, GWLP_ID, LWL_LIST_ID);
    SendMessageA(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    BuildImages();
    SendMessageA(m_hWnd, LVM_SETIMAGELIST, LVSIL_NORMAL, (LPARAM)m_large);
    SendMessageA(m_hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)m_small);
    return 1;
}

HICON ListOnline::MakeIcon(COLORREF colour, int w, int h) { return FilledIcon(colour, false, w, h); }

HICON ListOnline::MakeIconBreakChanel(COLORREF colour, int w, int h) { return FilledIcon(colour, true, w, h); }

void ListOnline::BuildImages()
{
    // Picture indexes are part of the contract with GetStateIcon: 0 to 5 are the states, 6 is
    // grey, and 7 to 12 are the states with a broken link, reached by adding 7. Both lists are
    // emptied first so that counting starts at 0 again, and both must be filled in the same order.
    ImageList_RemoveAll(m_large);
    ImageList_RemoveAll(m_small);
    int lw = GetSystemMetrics(SM_CXICON), lh = GetSystemMetrics(SM_CYICON);
    int sw = GetSystemMetrics(SM_CXSMICON), sh = GetSystemMetrics(SM_CYSMICON);
    for (int i = 0; i < 6; ++i) {
        HICON a = MakeIcon(m_colors[i], lw, lh), b = MakeIcon(m_colors[i], sw, sh);
        ImageList_AddIcon(m_large, a);
        ImageList_AddIcon(m_small, b);
        DestroyIcon(a);
        DestroyIcon(b);
    }
    {
        HICON a = MakeIcon(0xC0C0C0, lw, lh), b = MakeIcon(0xC0C0C0, sw, sh);
        ImageList_AddIcon(m_large, a);
        ImageList_AddIcon(m_small, b);
        DestroyIcon(a);
        DestroyIcon(b);
    }
    // The six broken-link places are filled with one and the same black picture to hold their
    // indexes. SetColorIcon later replaces each of them with its own colour under the cross.
    HICON a = MakeIconBreakChanel(0, lw, lh), b = MakeIconBreakChanel(0, sw, sh);
    for (int i = 0; i < 6; ++i) {
        ImageList_AddIcon(m_large, a);
        ImageList_AddIcon(m_small, b);
    }
    DestroyIcon(a);
    DestroyIcon(b);
    HICON up = MakeArrowIcon(true, sw, sh), down = MakeArrowIcon(false, sw, sh);
    // Only the small list gets arrows, because the header and the rows of the table use it. The
    // first copy takes index 13, so the arrows whose indexes are kept get 14 and 15.
    ImageList_AddIcon(m_small, up);
    m_arrow1 = ImageList_AddIcon(m_small, up);
    m_arrow2 = ImageList_AddIcon(m_small, down);
    DestroyIcon(up);
    DestroyIcon(down);
}

void ListOnline::SetColorIcon(COLORREF colour, int state)
{
    if (state < 0 || state > 25)
        return;
    // Only the plain states have their colour remembered, and an equal colour returns before any
    // icon is made. States 7 to 12 are rebuilt at each call.
    if (state <= 5) {
        if (m_colors[state] == colour)
            return;
        m_colors[state] = colour;
    }
    bool broken = state >= 7 && state <= 12;
    if (state == 6)
        colour = 0xC0C0C0;
    HIMAGELIST lists[2] = {m_large, m_small};
    for (int k = 0; k < 2; ++k) {
        int w, h;
        ImageList_GetIconSize(lists[k], &w, &h);
        HICON icon = broken ? MakeIconBreakChanel(colour, w, h) : MakeIcon(colour, w, h);
        int count = ImageList_GetImageCount(lists[k]);
        // A picture that exists is replaced in place, so rows showing that index change with the
        // next paint. Past the end only a broken-link picture is added, and it goes to the next
        // free index.
        if (state < count)
            ImageList_ReplaceIcon(lists[k], state, icon);
        else if (broken)
            ImageList_AddIcon(lists[k], icon);
        DestroyIcon(icon);
    }
    if (m_hWnd)
        InvalidateRect(m_hWnd, 0, FALSE);
}

void ListOnline::OnCreate()
{
    KListView::OnCreate();
    char dir[MAX_PATH];
    GetModuleFileNameA(0, dir, sizeof dir);
    // The two menu pictures are looked up beside the host's executable, since a null module handle
    // names the process and not this plug-in.
    if (char* s = strrchr(dir, '\\'))
        *s = 0;
    char guard[MAX_PATH + 32], tech[MAX_PATH + 32];
    snprintf(guard, sizeof guard, "%s\\sys\\imgs\\guarddev.bmp", dir);
    snprintf(tech, sizeof tech, "%s\\sys\\imgs\\tworkdev.bmp", dir);
    m_viewMenu.DeleteAllStruct();
    m_viewMenu.AppendMenuA(0, LWL_CMD_LARGE, (char*)"Крупные значки", 0, 0);
    m_viewMenu.AppendMenuA(0, LWL_CMD_SMALL, (char*)"Мелкие значки", 0, 0);
    m_viewMenu.AppendMenuA(0, LWL_CMD_LIST, (char*)"Список", 0, 0);
    m_viewMenu.AppendMenuA(0, LWL_CMD_TABLE, (char*)"Таблица", 0, 0);
    m_groupMenu.DeleteAllStruct();
    m_groupMenu.AppendMenuA(0, LWL_CMD_ADDGROUP, (char*)"Добавить", 0, 0);
    int at = 0;
    // The items are inserted from position 0, so they stand in front of anything the base class
    // has already put into the menu. The two submenus are filled beforehand because their
    // addresses are handed over here.
    m_Menu.InsertMenuA(at++, MF_BYPOSITION, LWL_CMD_REALTIME, (char*)"Режим реального времени", 0, 0);
    m_Menu.InsertMenuA(at++, MF_BYPOSITION, LWL_CMD_PROPS, (char*)"Параметры устройства", 0, 0);
    m_Menu.InsertMenuA(at++, MF_BYPOSITION, LWL_CMD_HISTORY, (char*)"История", 0, 0);
    m_Menu.InsertMenuA(at++, MF_BYPOSITION, LWL_CMD_GROUPS, (char*)"Группы", &m_groupMenu, 0);
    m_Menu.InsertMenuA(at++, MF_BYPOSITION, LWL_CMD_GUARD, (char*)"Постановка на охрану", 0, guard);
    m_Menu.InsertMenuA(at++, MF_BYPOSITION, LWL_CMD_TECH, (char*)"Техническое обслуживание", 0, tech);
    m_Menu.InsertMenuA(at++, MF_BYPOSITION, LWL_CMD_CARD, (char*)"Карточка объекта", 0, 0);
    m_Menu.InsertMenuA(at++, MF_BYPOSITION | MF_SEPARATOR, 0, (char*)"", 0, 0);
    m_Menu.InsertMenuA(at++, MF_BYPOSITION, LWL_CMD_VIEW, (char*)"Вид", &m_viewMenu, 0);
    SaveViewStyle();
}

void ListOnline::SaveViewStyle()
{
    // The array index is the view number itself, so ids[m_view] is the command to tick and the
    // other three lose their mark. The order must match the view numbers in OnCommand, where the
    // table is 1 and small icons are 2.
    const unsigned ids[4] = {LWL_CMD_LARGE, LWL_CMD_TABLE, LWL_CMD_SMALL, LWL_CMD_LIST};
    for (int i = 0; i < 4; ++i)
        m_viewMenu.CheckMenuItem(ids[i], i == m_view ? MF_CHECKED : MF_UNCHECKED);
    if (m_onlineIni[0]) {
        char text[16];
        snprintf(text, sizeof text, "%d", m_view);
        WritePrivateProfileStringA("viewstyle", "viewstyle", text, m_onlineIni);
    }
}

void ListOnline::OnCommand(unsigned short code, unsigned short id, HWND control)
{
    switch (id) {
    case LWL_CMD_PROP3:
    case LWL_CMD_PROP7:
        if (!control) {
            // These two are sent, so the parent has finished with them on return and the base
            // class does not see them. The commands of the next group are posted and run after
            // this handler has returned, and they still go on to the base class.
            SendMessageA(GetParent(m_hWnd), WM_COMMAND, id, 0);
            return;
        }
        break;
    case LWL_CMD_PROPS: case LWL_CMD_REALTIME: case LWL_CMD_ADDGROUP: case LWL_CMD_GUARD:
    case LWL_CMD_TECH: case LWL_CMD_CARD: case LWL_CMD_HISTORY:
        PostMessageA(GetParent(m_hWnd), WM_COMMAND, id, 0);
        break;
    case LWL_CMD_SMALL: case LWL_CMD_TABLE: case LWL_CMD_LARGE: case LWL_CMD_LIST: {
        int v = id == LWL_CMD_SMALL ? 2 : id == LWL_CMD_TABLE ? 1 : id == LWL_CMD_LARGE ? 0 : 3;
        LONG_PTR style = GetWindowLongPtrA(m_hWnd, GWL_STYLE);
        // Only the type bits are exchanged, so owner data, owner draw and the other styles survive
        // the change of view.
        style = (style & ~(LONG_PTR)LVS_TYPEMASK) | v;
        SetWindowLongPtrA(m_hWnd, GWL_STYLE, style);
        m_view = v;
        SaveViewStyle();
        break;
    }
    default:
        break;
    }
    KListView::OnCommand(code, id, control);
}

// ---------------------------------------------------------------------------------------------

WndListOnline::WndListOnline()
    : m_sortKey(-3), m_table(0), m_shown(0), m_arrowCol(-1), m_rclickTab(-1), m_orderStale(false),
      m_focusWas(-1), m_tickArmed(false), m_filling(false), m_pending(false), m_clearPending(false),
      m_pendingForce(0), m_fillCount(0), m_send(SendPluginsMessage), m_right(0), m_ask(0), m_groupDialog(0), m_duration(0), m_rowObserver(0), m_rowObserverArg(0)
{
    // With no group chosen the open group applies. The starting sort key -3 is the current time
    // reversed, which puts the oldest stamp at the top.
    m_group = OpenGroup();
    memset(&m_tz, 0, sizeof m_tz);
    memset(&m_selected, 0, sizeof m_selected);
    for (int i = 0; i < LWL_COLUMNS; ++i) {
        memset(&m_desc[i], 0, sizeof m_desc[i]);
        m_desc[i].number = i;
        m_desc[i].column = -1;
        lstrcpynA(m_desc[i].text, kHeaders[i], sizeof m_desc[i].text);
    }
    m_folder[0] = m_groupsIni[0] = m_paramIni[0] = m_onlineIni[0] = 0;
}

WndListOnline::~WndListOnline()
{
    // The control goes first, since it may still ask for rows while they exist. m_order owns the
    // rows and each is deleted through it once; m_rows and m_byPosition only point at them.
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    for (ListRow* r : m_order)
        delete r;
    m_order.clear();
    m_rows.clear();
}

void WndListOnline::SetFolder(const char* folder)
{
    // The folder must end with a backslash, because the file names are appended as they are:
    // "C:\app\" gives "C:\app\groops.ini".
    lstrcpynA(m_folder, folder, sizeof m_folder);
    snprintf(m_groupsIni, sizeof m_groupsIni, "%sgroops.ini", m_folder);
    snprintf(m_paramIni, sizeof m_paramIni, "%sparamctrl.ini", m_folder);
    snprintf(m_onlineIni, sizeof m_onlineIni, "%sOnline.ini", m_folder);
}

WndListOnline::DeviceKey::DeviceKey(const char* n, int num) : number(num)
{
    size_t i = 0;
    if (n)
        for (; i + 1 < sizeof name && n[i]; ++i)
            name[i] = n[i];
    // A longer name is cut to leave room for a terminator, and everything after the text is
    // zeroed, so two keys of the same name hold the same bytes throughout. A null name gives an
    // empty one.
    memset(name + i, 0, sizeof name - i);
}

size_t WndListOnline::DeviceKeyHash::operator()(const DeviceKey& k) const
{
    // Each byte is mixed in by XOR and a multiplication, and the device number goes in last, so
    // devices that share a name spread out. The upper half is folded down at the end because a
    // 32-bit size_t would otherwise lose it.
    UINT64 h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof k.name && k.name[i]; ++i)
        h = (h ^ (unsigned char)k.name[i]) * 1099511628211ull;
    h = (h ^ (UINT32)k.number) * 1099511628211ull;
    return (size_t)(h ^ (h >> 32));
}

int WndListOnline::OnCreate(CREATESTRUCTA* cs)
{
    KWnd::OnCreate(cs);
    // A folder set before the window is created wins; otherwise the executable's folder is used,
    // with s[1] keeping the backslash that SetFolder needs. The ini paths must be ready before the
    // list is created and the groups are read, and the list must exist before ReadGroops fills it.
    if (!m_folder[0]) {
        char f[MAX_PATH];
        GetModuleFileNameA(0, f, sizeof f);
        if (char* s = strrchr(f, '\\'))
            s[1] = 0;
        SetFolder(f);
    }
    RECT client;
    GetClientRect(m_hWnd, &client);
    RECT tr = {0, 0, client.right, 22};
    m_tabs.Create(cs->hInstance, m_hWnd, tr, WS_CHILD | WS_VISIBLE | TCS_TOOLTIPS | TCS_FLATBUTTONS);
    if (m_tabs.m_hWnd)
        SetWindowLongPtrA(m_tabs.m_hWnd, GWLP_ID, LWL_TABS_ID);
    if (!m_list.m_hWnd) {
        RECT lr = {0, 0, 10, 10};
        m_list.CreateList(cs->hInstance, m_hWnd, lr, m_onlineIni);
        m_list.Init(m_paramIni, (char*)"curlist", m_desc, LWL_COLUMNS);
    }
    ShowWindow(m_list.m_hWnd, SW_SHOW);
    ReadGroops();
    return 0;
}

void WndListOnline::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    if (m_tabs.m_hWnd)
        MoveWindow(m_tabs.m_hWnd, -2, 0, size.cx + 4, size.cy + 2, TRUE);
    // The list starts just below the tab row. If tab 0 ends at 20, t is 21, so the list begins at
    // 22 and is cy - 22 high. Without tabs it begins at 2. This is why adding the first tab or
    // deleting one calls OnSize again.
    int t = 1;
    RECT r;
    if (m_tabs.m_hWnd && TabCtrl_GetItemCount(m_tabs.m_hWnd) > 0 && TabCtrl_GetItemRect(m_tabs.m_hWnd, 0, &r))
        t = r.bottom + 1;
    if (m_list.m_hWnd)
        MoveWindow(m_list.m_hWnd, 0, t + 1, size.cx, size.cy - t - 1, TRUE);
}

int WndListOnline::GetStateIcon(const LastTo* r)
{
    if (!r)
        return 0;
    // A sensor counts as on only when it is fitted, is not masked out and its bit is read as set
    // from the two status words.
    auto on = [r](int i) {
        return (r->sensorMask >> i & 1) && !(r->maskOut >> i & 1) && GetDatch(r->cur.status1, r->cur.status2, i) != 0;
    };
    int state;
    bool guard = (r->state & 2) != 0;
    // Without coordinates an unguarded device is 4; a guarded one is 1 if one of sensors 0 to 7 is
    // on with a value other than 5, else 2. With coordinates guard gives 1 or 2 from the sensors
    // alone, and an unguarded device is 0 above speed 5, else 3 or 5 by sensor 0.
    if (r->recFlags & LASTTO_NOCOORD) {
        bool any = false;
        for (int i = 0; i < 8; ++i)
            if (on(i) && ((const BYTE*)r->values713)[i] != 5)
                any = true;
        state = !guard ? 4 : (any ? 1 : 2);
    } else if (guard) {
        bool any = false;
        for (int i = 0; i < 8; ++i)
            any |= on(i);
        state = any ? 1 : 2;
    } else {
        state = r->cur.speed > 5 ? 0 : (on(0) ? 3 : 5);
    }
    // The order matters: an event first turns the state into 1, then a broken link adds 7, so both
    // together give 8, the crossed picture of state 1. Technical service overrides all of this
    // with -1, which means no icon.
    if (r->eventFlag)
        state = 1;
    if (r->alarm & 8)
        state += 7;
    if (r->service & 4)
        return -1;
    return state;
}

namespace {

// The columns compared by the texts the cells show (5 user, 9 sensors, 10 coefficients).
int CompareByText(const LastTo* a, const LastTo* b, int key)
{
    // The user column is negated, so its positive key runs from the end of the alphabet, while
    // sensors and coefficients run from the start.
    switch (key) {
    case 5: {
        char x[LASTTO_OBJLEN + 1], y[LASTTO_OBJLEN + 1];
        UserText(*a, x, sizeof x);
        UserText(*b, y, sizeof y);
        return -CompareText(x, y);
    }
    case 9: {
        char x[400], y[400];
        SensorText(*a, x, sizeof x);
        SensorText(*b, y, sizeof y);
        return CompareText(x, y);
    }
    default: {
        char x[64], y[64];
        CoefText(*a, x, sizeof x);
        CoefText(*b, y, sizeof y);
        return CompareText(x, y);
    }
    }
}

// The columns compared by numbers, the device number deciding ties (6 build, 7 cell,
// 11 approximation, 12 fitted sensors).
int CompareByNumbers(const LastTo* a, const LastTo* b, int key)
{
    switch (key) {
    case 6: {
        int c = Larger((UINT32)a->build, (UINT32)b->build);
        return c ? c : WndListOnline::CompareDevices(a, b, 2);
    }
    case 7: {
        int c = Larger(a->cell >> 16, b->cell >> 16);
        if (!c)
            c = Larger(a->cell & 0xFFFF, b->cell & 0xFFFF);
        return c ? c : WndListOnline::CompareDevices(a, b, 2);
    }
    case 11: {
        int x[7], y[7];
        ApproxValues(*a, x);
        ApproxValues(*b, y);
        for (int i = 0; i < 7; ++i)
            if (x[i] != y[i])
                return Larger(x[i], y[i]);
        return 0;
    }
    default: {
        // The lowest sensor in which the masks differ decides, and the device that has it goes
        // first. Equal masks fall back to the number, negated so that it ascends, which SortValue
        // must reproduce.
        for (int i = 0; i < 12; ++i) {
            UINT32 m = 1u << i;
            if ((a->sensorMask & m) != (b->sensorMask & m))
                return (a->sensorMask & m) ? -1 : 1;
        }
        return -WndListOnline::CompareDevices(a, b, 2);
    }
    }
}

}  // namespace

int WndListOnline::CompareDevices(const LastTo* a, const LastTo* b, int key)
{
    if (!a || !b)
        return 0;
    // A negative key swaps the two records, which reverses the whole order, ties and absent times
    // included. Key 0 and keys above 12 compare as equal, so a stable sort leaves such a list as
    // it was.
    if (key < 0) {
        const LastTo* t = a;
        a = b;
        b = t;
        key = -key;
    }
    // A single comparison outside a sort or a fill makes its own clock and calls itself once with
    // it. The pointer is cleared before the return, since it would otherwise refer to a local
    // variable that has gone.
    if (!g_clock) {
        TimeFun own;
        g_clock = &own;
        int r = CompareDevices(a, b, key);
        g_clock = nullptr;
        return r;
    }
    const TimeFun& tf = *g_clock;
    switch (key) {
    case 1:
        return CompareField(a->name, b->name, LASTTO_NAMELEN - 1);
    case 2:
        return Larger((UINT32)a->number, (UINT32)b->number);
    case 3:
        return -tf.CompareTime(a->cur.time, b->cur.time);
    case 4:
        // A record without a valid time follows those that have one, and two such records are
        // equal.
        if (!a->valid.time || !b->valid.time)
            return a->valid.time ? -1 : (b->valid.time ? 1 : 0);
        return -tf.CompareTime(a->valid.time, b->valid.time);
    case 8:
        return CompareField(a->uniqName, b->uniqName, LASTTO_UNIQLEN);
    case 5:
    case 9:
    case 10:
        return CompareByText(a, b, key);
    case 6:
    case 7:
    case 11:
    case 12:
        return CompareByNumbers(a, b, key);
    default:
        return 0;
    }
}

void WndListOnline::CellText(const ListRow& row, int c, char* text, size_t size) const
{
    // Builds the text in a local buffer and cuts it to the caller's size at the end. Column
    // numbers count from 0, one less than the sort keys. The times rely on m_textClock, which
    // FillOnce renews together with the zone.
    if (!size)
        return;
    text[0] = 0;
    const LastTo& r = row.rec;
    char buf[512];
    buf[0] = 0;
    switch (c) {
    case 0: lstrcpynA(buf, r.name, LASTTO_NAMELEN); break;
    case 1: snprintf(buf, sizeof buf, "%d", (int)r.number); break;
    case 2:
    case 3: {
        // t is a copy, so turning it into local time leaves the record in UTC. A zero stamp leaves
        // the cell empty.
        PackedTime t = c == 2 ? r.cur.time : r.valid.time;
        if (t) {
            m_textClock.UtcToLocal(t);
            m_textClock.TimeToText(buf, t, TRUE);
        }
        break;
    }
    case 4: lstrcpynA(buf, r.objName, LASTTO_OBJLEN); break;
    case 5: snprintf(buf, sizeof buf, "%d", (int)r.build); break;
    case 6:
        if (r.cell)
            snprintf(buf, sizeof buf, "%u %u", (unsigned)(r.cell >> 16), (unsigned)(r.cell & 0xFFFF));
        else
            strcpy(buf, "0");
        break;
    case 7: lstrcpynA(buf, r.uniqName, LASTTO_UNIQLEN); break;
    case 8: SensorText(r, buf, sizeof buf); break;
    case 9: CoefText(r, buf, sizeof buf); break;
    case 10: {
        int v[7];
        ApproxValues(r, v);
        snprintf(buf, sizeof buf, "%d, %d, %d, %d, %d, %d, %d", v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
        break;
    }
    case 11: ZoneText(r, buf, sizeof buf); break;
    default: break;
    }
    lstrcpynA(text, buf, (int)(size < sizeof buf ? size : sizeof buf));
}

int WndListOnline::ColumnOfSubItem(int subItem) const
{
    // The user may show, hide and reorder the columns: a column is known by its header text.
    char text[256] = "";
    LVCOLUMNA col = {};
    col.mask = LVCF_TEXT;
    col.pszText = text;
    col.cchTextMax = sizeof text;
    if (subItem < 0 || !SendMessageA(m_list.m_hWnd, LVM_GETCOLUMNA, subItem, (LPARAM)&col))
        return -1;
    for (int c = 0; c < LWL_COLUMNS; ++c)
        if (strcmp(text, kHeaders[c]) == 0)
            return c;
    return -1;
}

void WndListOnline::GetDispInfo(LVITEMA& item)
{
    ListRow* row = RowAt(item.iItem);
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        // The text is emptied first, so an index beyond the rows or an unknown header paints a
        // blank cell and not whatever the control's buffer held.
        item.pszText[0] = 0;
        int c = row ? ColumnOfSubItem(item.iSubItem) : -1;
        if (c >= 0)
            CellText(*row, c, item.pszText, (size_t)item.cchTextMax);
    }
    if (item.mask & LVIF_IMAGE)
        item.iImage = row ? GetStateIcon(&row->rec) : 0;
}

LRESULT WndListOnline::FindItem(const NMLVFINDITEMA& find)
{
    // Typing in the list jumps to the next row whose first column begins with the typed text.
    int n = (int)m_order.size();
    if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz || n == 0)
        return -1;
    int len = (int)strlen(find.lvfi.psz);
    int c = ColumnOfSubItem(0);
    if (c < 0 || len == 0)
        return -1;
    // A start outside the rows means the top. With 5 rows and a start of 3 the search visits 3, 4,
    // 0, 1, 2 when wrapping is asked for, and only 3 and 4 otherwise.
    int start = find.iStart < 0 || find.iStart >= n ? 0 : find.iStart;
    for (int k = 0; k < n; ++k) {
        int i = start + k;
        if (i >= n) {
            if (!(find.lvfi.flags & LVFI_WRAP))
                break;
            i -= n;
        }
        char text[512];
        CellText(*m_order[(size_t)i], c, text, sizeof text);
        int tl = (int)strlen(text);
        bool partial = (find.lvfi.flags & LVFI_PARTIAL) != 0;
        // The length test comes first, so the first len characters can be compared without running
        // past a shorter text. A partial search accepts a longer cell, a full one needs equal
        // lengths; case is ignored in both.
        if ((partial ? tl >= len : tl == len) &&
            CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text, len, find.lvfi.psz, len) == CSTR_EQUAL)
            return i;
    }
    return -1;
}

ListRow* WndListOnline::RowOf(const char* name, int number)
{
    auto it = m_rows.find(DeviceKey(name, number));
    return it == m_rows.end() ? 0 : it->second;
}

int WndListOnline::RowCount() { return (int)m_order.size(); }

ListRow* WndListOnline::RowAt(int index)
{
    return index >= 0 && (size_t)index < m_order.size() ? m_order[(size_t)index] : 0;
}

std::vector<WndListOnline::Marked> WndListOnline::TakeSelection(ListRow** focused)
{
    std::vector<Marked> rows;
    *focused = 0;
    if (!m_list.m_hWnd)
        return rows;
    // Must run before the order changes: it pairs each selected row with the position it has now,
    // and RestoreSelection needs that position to clear the old mark.
    int i = -1;
    while ((i = (int)SendMessageA(m_list.m_hWnd, LVM_GETNEXTITEM, (WPARAM)i, LVNI_SELECTED)) >= 0) {
        if (ListRow* r = RowAt(i))
            rows.push_back(Marked{r, i});
        if ((size_t)i + 1 >= m_order.size())
            break;
    }
    int f = (int)SendMessageA(m_list.m_hWnd, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_FOCUSED);
    if (ListRow* r = RowAt(f)) {
        *focused = r;
        m_focusWas = f;
    } else {
        m_focusWas = -1;
    }
    return rows;
}

void WndListOnline::RestoreSelection(const std::vector<Marked>& rows, ListRow* focused)
{
    // The control keeps the selection by position: it follows its devices to where they went,
    // touching only those positions (clearing all would walk every row of the control).
    bool moved = focused && focused->index != m_focusWas;
    // A selected row that is being dropped has index -1 by now, so it counts as moved. Its mark is
    // cleared below and not set anywhere else. The row object must still exist at this point.
    for (const Marked& m : rows)
        moved |= m.row->index != m.was;
    if (!moved || !m_list.m_hWnd)
        return;
    HWND lv = m_list.m_hWnd;
    LVITEMA it = {};
    it.stateMask = LVIS_SELECTED;
    // All old positions are cleared before any new one is set. If two selected rows change places
    // between 3 and 5, clearing and setting row by row would wipe out the mark just set for the
    // other.
    for (const Marked& m : rows)
        SendMessageA(lv, LVM_SETITEMSTATE, (WPARAM)m.was, (LPARAM)&it);
    if (m_focusWas >= 0) {
        it.stateMask = LVIS_FOCUSED;
        SendMessageA(lv, LVM_SETITEMSTATE, (WPARAM)m_focusWas, (LPARAM)&it);
    }
    it.stateMask = it.state = LVIS_SELECTED;
    for (const Marked& m : rows)
        if (m.row->index >= 0)
            SendMessageA(lv, LVM_SETITEMSTATE, (WPARAM)m.row->index, (LPARAM)&it);
    // The focus goes with its row only where the row is on screen: a focused row scrolls into
    // view, and the list must not jump to a vehicle the new order carried away.
    if (focused && focused->index >= 0) {
        int top = (int)SendMessageA(lv, LVM_GETTOPINDEX, 0, 0);
        int page = (int)SendMessageA(lv, LVM_GETCOUNTPERPAGE, 0, 0);
        LONG_PTR view = GetWindowLongPtrA(lv, GWL_STYLE) & LVS_TYPEMASK;
        bool shown = (view != LVS_REPORT && view != LVS_LIST) ||
                     (focused->index >= top && focused->index < top + page);
        if (shown) {
            it.stateMask = it.state = LVIS_FOCUSED;
            SendMessageA(lv, LVM_SETITEMSTATE, (WPARAM)focused->index, (LPARAM)&it);
        }
    }
}

int WndListOnline::SetDevices(DeviceOndrel* table, const TIME_ZONE_INFORMATION* tz, int force)
{
    if (m_filling) {
        // A notice that arrives while the list is being rebuilt (a message handled inside the
        // fill) is kept and applied once the rebuild has ended.
        m_pending = true;
        // Only the force is kept from such a call; the repeated pass reads the same table as the
        // one in progress. Several calls during one fill merge into a single further pass.
        m_pendingForce |= force;
        return 0;
    }
    m_table = table;
    if (tz)
        m_tz = *tz;
    if (!table) {
        ClearList();
        return 1;
    }
    m_filling = true;
    int added = 0;
    int pass = force;
    for (;;) {
        added |= FillOnce(table, pass);
        // Clearing comes before the check for another pass, so a fill requested after the clearing
        // starts from an empty list.
        if (m_clearPending) {
            m_clearPending = false;
            ClearRows();
        }
        if (!m_pending)
            break;
        m_pending = false;
        pass = m_pendingForce;
        m_pendingForce = 0;
    }
    m_filling = false;
    return added;
}

// One record met by the fill under the table's lock.
void WndListOnline::TakeRecord(FillPass& pass, LastTo* r, unsigned long i)
{
    // Bit 0x80 of display marks a device the group hides. Its row, if there is one, is only noted
    // here; removing it needs messages to the control, which wait until the table is unlocked.
    if (!PassesGroup(*r, m_group, pass.now)) {
        r->display |= 0x80;
        if (!m_rows.empty()) {
            auto it = m_rows.find(DeviceKey(r->name, r->number));
            if (it != m_rows.end())
                pass.gone.push_back(it->second);
        }
        return;
    }
    r->display &= (BYTE)~0x80;
    // Counted before the test for changes, because the title shows how many devices pass the
    // group, not how many were copied.
    ++pass.counted;
    if (!r->changed && !pass.force)
        return;
    // The position index saves a hash lookup for each changed record. The table may have put
    // another device at this position meanwhile, so number and name are checked, and on a mismatch
    // the row is found by its key and moved to the new position.
    ListRow* row = m_byPosition[i];
    if (row && (row->rec.number != r->number || strncmp(row->rec.name, r->name, LASTTO_NAMELEN - 1) != 0))
        row = 0;
    if (!row && !m_rows.empty()) {
        auto it = m_rows.find(DeviceKey(r->name, r->number));
        if (it != m_rows.end()) {
            row = it->second;
            Place(row, i);
        }
    }
    if (row) {
        // The old copy is compared with the new record, so this must come before the assignment.
        // Any difference in the sort column marks the order stale, even if the row would in the
        // end keep its place.
        if (pass.ordered && !m_orderStale && CompareDevices(&row->rec, r, pass.key) != 0)
            m_orderStale = true;
        row->rec = *r;
        // The row must not hold on to the table's chain, because the copy is read after the lock
        // is released.
        row->rec.chain = 0;
        row->rec.chainCount = 0;
        row->dirty = true;
        pass.rewritten = true;
        if (pass.observe)
            m_touched.push_back(row);
    } else {
        m_scratch.push_back(*r);
        m_scratch.back().chain = 0;
        m_scratch.back().chainCount = 0;
        m_scratchPos.push_back(i);
    }
    // Clearing the flag in the table makes the next pass skip the record until it changes again.
    // This is also why refilling an emptied list needs force: without it, unchanged devices would
    // not come back.
    r->changed = 0;
    if (r->eventFlag)
        r->eventFlag = (BYTE)(r->eventFlag + 1);
}

// Under the table's lock: decide who passes, mark the map's hidden devices, and copy the
// changed records into their rows (or aside, for devices that have no row yet). A row whose
// sort column moved leaves the order to the next tick.
void WndListOnline::TakeChanges(FillPass& pass, DeviceOndrel* table)
{
    m_scratch.clear();
    m_scratchPos.clear();
    m_touched.clear();
    table->Lock();
    unsigned long n = table->Count();
    // Grown before the loop, since TakeRecord indexes it by table position without a check. It is
    // not shrunk here when the table gets shorter.
    if (m_byPosition.size() < n)
        m_byPosition.resize(n, 0);
    if (m_rows.empty() && m_scratch.capacity() < n) {
        // An empty list takes the whole table at once: room made once, not grown record by
        // record (and kept: giving megabytes back costs more than the fill itself).
        m_scratch.reserve(n);
        m_rows.reserve(n);
    }
    for (unsigned long i = 0; i < n; ++i) {
        LastTo* r = table->GetRecord(i);
        if (r)
            TakeRecord(pass, r, i);
    }
    table->Unlock();
}

// The rows of the devices set aside by the fill; 1 when a row was added.
int WndListOnline::AddNewRows(bool* reselect)
{
    int added = 0;
    for (size_t s = 0; s < m_scratch.size(); ++s) {
        LastTo& rec = m_scratch[s];
        // If the same device appears twice among the new records, the second one finds the slot
        // already filled and only overwrites the record, so a device has one row.
        auto slot = m_rows.emplace(DeviceKey(rec.name, rec.number), (ListRow*)0);
        ListRow* row = slot.first->second;
        if (!row) {
            row = new ListRow;
            // Place first takes the row out of its old position, so tablePos must hold "nowhere"
            // before the first call.
            row->tablePos = (size_t)-1;
            Place(row, m_scratchPos[s]);
            row->index = (int)m_order.size();
            m_order.push_back(row);
            slot.first->second = row;
            added = 1;
            // ClearRows remembered which device was selected; when that device returns, the caller
            // is told to select it again.
            if (m_selected.number == rec.number && strncmp(m_selected.name, rec.name, LASTTO_NAMELEN) == 0)
                *reselect = true;
        }
        row->rec = rec;
        row->dirty = false;  // the whole list is repainted below
        if (m_rowObserver)
            m_rowObserver(m_rowObserverArg);
    }
    return added;
}

void WndListOnline::DropRows(const std::vector<ListRow*>& gone)
{
    if (gone.empty())
        return;
    for (ListRow* r : gone) {
        m_rows.erase(DeviceKey(r->rec.name, r->rec.number));
        Unplace(r);
        // An index of -1 marks the row for the single sweep below, which is cheaper than erasing
        // the rows one at a time. The objects themselves live on, because the saved selection
        // still points to them.
        r->index = -1;
    }
    m_order.erase(std::remove_if(m_order.begin(), m_order.end(), [](ListRow* r) { return r->index < 0; }),
                  m_order.end());
}

// Rows came or went: the order, the control's count and the selection follow.
int WndListOnline::ApplyStructure(const std::vector<ListRow*>& gone, bool* reselect)
{
    // The steps depend on each other: the selection is taken in the old order, the row count is
    // set before states are put on new positions, and dropped rows are deleted only after
    // RestoreSelection has read their index.
    KListView::FillScope fill(&m_list);
    ListRow* focused = 0;
    std::vector<Marked> selection = TakeSelection(&focused);
    int added = AddNewRows(reselect);
    DropRows(gone);
    // New rows were appended at the end, so they need a sort. If rows only left, the rest are
    // still in order and just get new numbers.
    if (added || m_orderStale)
        Reorder();
    else
        for (size_t i = 0; i < m_order.size(); ++i)
            m_order[i]->index = (int)i;
    m_list.SetRowCount((int)m_order.size());
    RestoreSelection(selection, focused);
    for (ListRow* r : gone)
        delete r;
    return added;
}

void WndListOnline::ShowCount(int counted)
{
    if (counted == m_shown)
        return;
    m_shown = counted;
    char title[128];
    snprintf(title, sizeof title, "%s (%d)", "Список текущих объектов", counted);
    if (HWND parent = GetParent(m_hWnd))
        SetWindowTextA(parent, title);
}

int WndListOnline::FillOnce(DeviceOndrel* table, int force)
{
    ++m_fillCount;
    if (!m_list.m_hWnd)
        return 0;
    FillPass pass;
    pass.now = time(0);
    // The group's own sort key wins, and 0 means it has none. A key outside 1 to 12, such as the
    // 33 set by SelectDevice, switches off the check for a stale order.
    pass.key = m_group.sort ? m_group.sort : m_sortKey;
    int k = pass.key < 0 ? -pass.key : pass.key;
    pass.ordered = k >= 1 && k <= LWL_COLUMNS;
    pass.force = force;
    pass.observe = m_rowObserver != 0;
    // One clock serves every comparison of this pass and every time cell painted until the next
    // fill. The previous g_clock is put back afterwards, so a fill nested inside other work does
    // not take away its clock.
    m_textClock = TimeFun();
    m_textClock.zone = m_tz;
    const TimeFun* outerClock = g_clock;
    g_clock = &m_textClock;
    TakeChanges(pass, table);
    g_clock = outerClock;
    // The observer is called once for each rewritten row and only after the unlock, so it does not
    // run with the table held.
    for (size_t i = 0; pass.observe && i < m_touched.size(); ++i)
        m_rowObserver(m_rowObserverArg);

    int added = 0;
    bool reselect = false;
    if (!m_scratch.empty() || !pass.gone.empty())
        added = ApplyStructure(pass.gone, &reselect);
    if (reselect)
        SelectDevice(m_selected.name, m_selected.number, false);
    ShowCount(pass.counted);
    if (pass.rewritten || m_orderStale)
        ArmTick();
    return added;
}

void WndListOnline::ArmTick()
{
    // Setting a running timer again would restart its interval, and a steady stream of updates
    // could then put the repaint off without end. The flag leaves the first deadline in force.
    if (m_tickArmed || !m_hWnd)
        return;
    if (SetTimer(m_hWnd, LWL_TICK_TIMER, LWL_TICK_MS, 0))
        m_tickArmed = true;
}

void WndListOnline::Tick()
{
    if (m_tickArmed && m_hWnd)
        KillTimer(m_hWnd, LWL_TICK_TIMER);
    m_tickArmed = false;
    if (!m_list.m_hWnd)
        return;
    // A sort also clears the dirty marks and has the whole list repainted, so no single rows need
    // handling after it.
    if (m_orderStale) {
        Sort();
        return;
    }
    LONG_PTR view = GetWindowLongPtrA(m_list.m_hWnd, GWL_STYLE) & LVS_TYPEMASK;
    int n = (int)m_order.size();
    if (view == LVS_REPORT || view == LVS_LIST) {
        int top = (int)SendMessageA(m_list.m_hWnd, LVM_GETTOPINDEX, 0, 0);
        // The control counts only rows that fit whole; one more covers the row cut off at the
        // bottom edge.
        int page = (int)SendMessageA(m_list.m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0) + 1;
        if (top < 0)
            top = 0;
        for (int i = top; i < n && i < top + page; ++i) {
            if (!m_order[(size_t)i]->dirty)
                continue;
            RECT rc;
            // LVM_GETITEMRECT takes the wanted part of the item as input in the left member before
            // it writes the rectangle.
            rc.left = LVIR_BOUNDS;
            if (SendMessageA(m_list.m_hWnd, LVM_GETITEMRECT, i, (LPARAM)&rc))
                InvalidateRect(m_list.m_hWnd, &rc, FALSE);
        }
    } else {
        // Icons flow: a changed row anywhere is one repaint of what shows.
        for (int i = 0; i < n; ++i)
            if (m_order[(size_t)i]->dirty) {
                InvalidateRect(m_list.m_hWnd, 0, FALSE);
                break;
            }
    }
    // Rows outside the view lose the mark as well: they are drawn from their record when they
    // scroll in, so nothing is lost.
    for (ListRow* r : m_order)
        r->dirty = false;
}

void WndListOnline::ClearList()
{
    if (m_filling) {
        // Inside a fill the rows stay until its pass is over; a fill asked for before this
        // is dropped with them.
        m_clearPending = true;
        m_pending = false;
        m_pendingForce = 0;
        return;
    }
    ClearRows();
}

void WndListOnline::ClearRows()
{
    // The selected record is remembered before the rows go, so that a following fill can select
    // the same device. The control is emptied before the rows are deleted, and all three indexes
    // are cleared together, since each holds pointers to them.
    if (ListRow* s = Selected())
        m_selected = s->rec;
    if (m_list.m_hWnd) {
        KListView::FillScope fill(&m_list);
        SendMessageA(m_list.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    }
    for (ListRow* r : m_order)
        delete r;
    m_order.clear();
    m_rows.clear();
    m_byPosition.clear();
    m_orderStale = false;
}

void WndListOnline::Place(ListRow* row, size_t pos)
{
    Unplace(row);
    if (pos >= m_byPosition.size())
        m_byPosition.resize(pos + 1, 0);
    m_byPosition[pos] = row;
    row->tablePos = pos;
}

void WndListOnline::Unplace(ListRow* row)
{
    // The slot is cleared only if it still holds this row, because another device may have taken
    // the position over. The "nowhere" value is the largest size_t, so it fails the range check.
    if (row->tablePos < m_byPosition.size() && m_byPosition[row->tablePos] == row)
        m_byPosition[row->tablePos] = 0;
    row->tablePos = (size_t)-1;
}

ListRow* WndListOnline::Selected()
{
    if (!m_list.m_hWnd)
        return 0;
    int i = (int)SendMessageA(m_list.m_hWnd, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    return RowAt(i);
}

void WndListOnline::Reorder()
{
    m_orderStale = false;
    // After a requested selection this copies 33 into the group. No sort is then done, rows keep
    // their places and new ones stay at the end; only the numbering below runs.
    if (m_group.sort == 0)
        m_group.sort = m_sortKey;
    int key = m_group.sort;
    int k = key < 0 ? -key : key;
    size_t n = m_order.size();
    if (n > 1 && k >= 1 && k <= LWL_COLUMNS) {
        TimeFun clock;
        UINT64 v;
        // The first row only serves to ask whether the column has a number order. If it has, each
        // row's number is worked out once and pairs are sorted, and not recalculated in every
        // comparison. Both directions use a stable sort, so equal rows keep the order they had.
        if (SortValue(m_order[0]->rec, k, clock, &v)) {
            m_sortKeys.resize(n);
            for (size_t i = 0; i < n; ++i) {
                SortValue(m_order[i]->rec, k, clock, &m_sortKeys[i].first);
                m_sortKeys[i].second = m_order[i];
            }
            typedef std::pair<UINT64, ListRow*> P;
            if (key > 0)
                std::stable_sort(m_sortKeys.begin(), m_sortKeys.end(), [](const P& a, const P& b) { return a.first < b.first; });
            else
                std::stable_sort(m_sortKeys.begin(), m_sortKeys.end(), [](const P& a, const P& b) { return a.first > b.first; });
            for (size_t i = 0; i < n; ++i)
                m_order[i] = m_sortKeys[i].second;
        } else {
            // Text columns and the approximation are compared record by record. The shared clock
            // is set so that CompareDevices does not make a new one for each comparison.
            const TimeFun* outer = g_clock;
            g_clock = &clock;
            std::stable_sort(m_order.begin(), m_order.end(), [key](const ListRow* a, const ListRow* b) {
                return CompareDevices(&a->rec, &b->rec, key) < 0;
            });
            g_clock = outer;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        m_order[i]->index = (int)i;
        m_order[i]->dirty = false;  // the caller repaints the whole list
    }
}

void WndListOnline::Sort()
{
    if (!m_list.m_hWnd)
        return;
    KListView::FillScope fill(&m_list);
    ListRow* focused = 0;
    std::vector<Marked> selection = TakeSelection(&focused);
    Reorder();
    RestoreSelection(selection, focused);
}

void WndListOnline::HeaderArrow(int column, int image)
{
    HWND header = (HWND)SendMessageA(m_list.m_hWnd, LVM_GETHEADER, 0, 0);
    // The values -1 and -2 of m_arrowCol mean that no header has an arrow, and they end here, so
    // callers may pass them unchecked.
    if (!header || column < 0)
        return;
    HDITEMA hd = {};
    hd.mask = HDI_FORMAT;
    // The present format is read first, so the text alignment and the other flags survive when the
    // image flag is added or removed.
    Header_GetItem(header, column, &hd);
    if (image < 0) {
        hd.fmt &= ~HDF_IMAGE;
    } else {
        hd.mask = HDI_FORMAT | HDI_IMAGE;
        hd.fmt |= HDF_IMAGE;
        hd.iImage = image;
    }
    Header_SetItem(header, column, &hd);
}

void WndListOnline::ColumnClick(int column)
{
    // The direction flips at every click, whichever column is hit. Starting from 1, a first click
    // on the device number gives -1 and key -2, the smallest number first; a second click gives 2,
    // the largest first. An unknown header keeps the column sorted so far.
    g_direction = g_direction <= 0 ? 1 : -1;
    char text[256] = "";
    LVCOLUMNA col = {};
    col.mask = LVCF_TEXT;
    col.pszText = text;
    col.cchTextMax = sizeof text;
    SendMessageA(m_list.m_hWnd, LVM_GETCOLUMNA, column, (LPARAM)&col);
    int key = m_sortKey < 0 ? -m_sortKey : m_sortKey;
    for (int i = 0; i < LWL_COLUMNS; ++i)
        if (strcmp(text, kHeaders[i]) == 0)
            key = i + 1;
    m_sortKey = key * g_direction;
    m_group.sort = m_sortKey;
    // A named group keeps its sort key, and it is written to the ini file at once.
    for (GroupRec& g : m_groups)
        if (strcmp(g.name, m_group.name) == 0 && m_group.name[0]) {
            g.sort = m_sortKey;
            SaveGroops();
            break;
        }
    // The arrow moves from the old column to this one. Its picture comes from the column's own
    // direction field, which flips here separately from g_direction.
    if (KStList* d = m_list.GetKStList(text)) {
        d->direction = d->direction <= 0 ? 1 : -1;
        HeaderArrow(m_arrowCol, -1);
        HeaderArrow(column, d->direction == 1 ? m_list.m_arrow1 : m_list.m_arrow2);
        m_arrowCol = column;
    }
    Sort();
}

void WndListOnline::SelectDevice(const char* name, int number, bool byRequest)
{
    if (!m_table || !m_list.m_hWnd)
        return;
    int i = -1;
    // All marks are removed before the device is looked up, so if it has no row the list is left
    // with nothing selected.
    while ((i = (int)SendMessageA(m_list.m_hWnd, LVM_GETNEXTITEM, (WPARAM)i, LVNI_SELECTED)) >= 0) {
        LVITEMA it = {};
        it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(m_list.m_hWnd, LVM_SETITEMSTATE, i, (LPARAM)&it);
    }
    ListRow* row = RowOf(name, number);
    if (!row)
        return;
    // A selection made by request freezes the order: key 33 matches no column, so later fills do
    // not carry the chosen row away. The next click on a header sorts again.
    if (byRequest) {
        m_group.sort = 0;
        m_sortKey = 33;
        HeaderArrow(m_arrowCol, -1);
        m_arrowCol = -2;
    }
    LVITEMA it = {};
    it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    it.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(m_list.m_hWnd, LVM_SETITEMSTATE, row->index, (LPARAM)&it);
    SendMessageA(m_list.m_hWnd, LVM_ENSUREVISIBLE, row->index, TRUE);
    m_selected = row->rec;
}

int WndListOnline::Find(const char* pattern)
{
    if (!pattern || !*pattern)
        return -1;
    // The search starts from the top each time and stops at the first match by device name or by
    // user text, which it selects without freezing the order.
    int n = RowCount();
    for (int i = 0; i < n; ++i) {
        ListRow* r = RowAt(i);
        if (!r)
            continue;
        char name[LASTTO_NAMELEN], user[LASTTO_OBJLEN + 1];
        lstrcpynA(name, r->rec.name, sizeof name);
        UserText(r->rec, user, sizeof user);
        if (MatchMask(name, pattern) || MatchMask(user, pattern)) {
            SelectDevice(r->rec.name, r->rec.number, false);
            return i;
        }
    }
    return -1;
}

void WndListOnline::UpdateDeviceIcon(const LastTo& record)
{
    ListRow* row = RowOf(record.name, record.number);
    if (!row)
        return;
    // Only the flags that choose the icon are taken over at once. The other fields, and any change
    // of order, wait for the next fill.
    row->rec.eventFlag = record.eventFlag;
    row->rec.alarm = record.alarm;
    row->rec.service = record.service;
    row->rec.state = record.state;
    SetStateIcon(*row);
}

void WndListOnline::SetStateIcon(ListRow& row)
{
    // The control holds no images of its rows: the next tick repaints the row, which asks for
    // the icon of the state the row's record is in now (GetStateIcon).
    row.dirty = true;
    ArmTick();
}

void WndListOnline::DrawStateIcon(HDC dc, int index)
{
    if (index >= 0)
        ImageList_Draw(m_list.m_small, index, dc, 0, 0, ILD_TRANSPARENT);
}

// ---------------------------------------------------------------------------------------------
// Groups

void WndListOnline::AddGroupTab(const GroupRec& g, int index)
{
    if (!m_tabs.m_hWnd)
        return;
    char name[21];
    lstrcpynA(name, g.name, sizeof name);
    TCITEMA it = {};
    it.mask = TCIF_TEXT | TCIF_PARAM;
    it.pszText = name;
    it.lParam = index;
    // Each tab goes in at position 0, so tabs stand in the reverse order of m_groups and a tab's
    // position is not an index into it. ChooseTab therefore goes by the name. The group just added
    // becomes the current one.
    SendMessageA(m_tabs.m_hWnd, TCM_INSERTITEMA, 0, (LPARAM)&it);
    SendMessageA(m_tabs.m_hWnd, TCM_SETCURSEL, 0, 0);
    m_group = g;
    if (TabCtrl_GetItemCount(m_tabs.m_hWnd) == 1) {
        RECT r;
        GetClientRect(m_hWnd, &r);
        SIZE s = {r.right, r.bottom};
        OnSize(0, s);
    }
    RedrawWindow(m_list.m_hWnd, 0, 0, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

void WndListOnline::ReadGroops()
{
    m_groups = ReadGroups(m_groupsIni);
    if (m_tabs.m_hWnd)
        SendMessageA(m_tabs.m_hWnd, TCM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < m_groups.size(); ++i)
        AddGroupTab(m_groups[i], (int)i);
    // The rows are dropped and refilled with force, because the filter has changed while most
    // records are not marked as changed. The map is redrawn since the fill has reset which devices
    // are hidden.
    ClearList();
    SetDevices(m_table, 0, 1);
    Sort();
    RedrawAllWndMap();
}

bool WndListOnline::SaveGroops() { return SaveGroups(m_groupsIni, m_groups); }

void WndListOnline::ChooseTab(int tab)
{
    char text[64] = "";
    TCITEMA it = {};
    it.mask = TCIF_TEXT;
    it.pszText = text;
    it.cchTextMax = sizeof text;
    bool found = false;
    if (tab >= 0 && SendMessageA(m_tabs.m_hWnd, TCM_GETITEMA, tab, (LPARAM)&it)) {
        for (const GroupRec& g : m_groups)
            if (strcmp(g.name, text) == 0) {
                m_group = g;
                found = true;
                break;
            }
    }
    // A tab of -1, or one whose text matches no group, falls back to the open group.
    if (!found)
        m_group = OpenGroup();
    ClearList();
    SetDevices(m_table, 0, 1);
    Sort();
    if (found)
        RedrawAllWndMap();
}

// The receiver of a double-clicked row gets a copy that stays valid for the call.
void WndListOnline::ActivateRow(int item)
{
    ListRow* r = item != -1 ? RowAt(item) : 0;
    if (!r)
        return;
    // The handlers may process messages and so let a fill change or delete the row, which is why
    // they get a copy. The message climbs from parent to parent until one answers with something
    // other than 0.
    LastTo copy = r->rec;
    for (HWND p = GetParent(m_hWnd); p; p = GetParent(p))
        if (SendMessageA(p, LWL_MSG_ACTIVATE, (WPARAM)&copy, (LPARAM)&copy))
            break;
}

// The same answer for a control that talks wide: made narrow, then widened.
void WndListOnline::GetDispInfoWide(LVITEMW& w)
{
    char text[512];
    LVITEMA a = {};
    a.mask = w.mask;
    a.iItem = w.iItem;
    a.iSubItem = w.iSubItem;
    a.pszText = text;
    a.cchTextMax = sizeof text;
    GetDispInfo(a);
    if ((w.mask & LVIF_TEXT) && w.pszText && w.cchTextMax > 0) {
        // When the text does not fit, the conversion returns 0 and may have filled the buffer
        // without a terminator, so the last character is set to zero.
        int k = MultiByteToWideChar(CP_ACP, 0, text, -1, w.pszText, w.cchTextMax);
        if (k <= 0)
            w.pszText[w.cchTextMax - 1] = 0;
    }
    if (w.mask & LVIF_IMAGE)
        w.iImage = a.iImage;
}

LRESULT WndListOnline::FindItemWide(const NMLVFINDITEMW& w)
{
    NMLVFINDITEMA a = {};
    a.iStart = w.iStart;
    a.lvfi.flags = w.lvfi.flags;
    char text[256] = "";
    // Text that cannot be converted into the buffer becomes empty, and FindItem answers an empty
    // search with -1.
    if (w.lvfi.psz && !WideCharToMultiByte(CP_ACP, 0, w.lvfi.psz, -1, text, sizeof text, 0, 0))
        text[0] = 0;
    a.lvfi.psz = w.lvfi.psz ? text : 0;
    return FindItem(a);
}

LRESULT WndListOnline::ListNotify(NMHDR* nmh)
{
    switch (nmh->code) {
    case LVN_ITEMACTIVATE:
        ActivateRow(((NMITEMACTIVATE*)nmh)->iItem);
        return 0;
    case LVN_COLUMNCLICK:
        ColumnClick(((NMLISTVIEW*)nmh)->iSubItem);
        return 0;
    case LVN_GETDISPINFOA:
        GetDispInfo(((NMLVDISPINFOA*)nmh)->item);
        return 0;
    case LVN_GETDISPINFOW:
        GetDispInfoWide(((NMLVDISPINFOW*)nmh)->item);
        return 0;
    case LVN_ODFINDITEMA:
        return FindItem(*(NMLVFINDITEMA*)nmh);
    case LVN_ODFINDITEMW:
        return FindItemWide(*(NMLVFINDITEMW*)nmh);
    default:
        return 0;
    }
}

void WndListOnline::TabsNotify(NMHDR* nmh)
{
    if (nmh->code == TCN_SELCHANGE) {
        ChooseTab(TabCtrl_GetCurSel(m_tabs.m_hWnd));
        return;
    }
    if (nmh->code != NM_RCLICK)
        return;
    TCHITTESTINFO hit = {};
    GetCursorPos(&hit.pt);
    ScreenToClient(m_tabs.m_hWnd, &hit.pt);
    // The tab is remembered because the menu's command arrives as a separate message after this
    // function has ended; the edit and delete handlers then read it through ClickedTabText.
    m_rclickTab = TabCtrl_HitTest(m_tabs.m_hWnd, &hit);
    if (m_rclickTab < 0)
        return;
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, LWL_CMD_EDITGROUP, "Изменить");
    AppendMenuA(menu, MF_STRING, LWL_CMD_DELGROUP, "Удалить");
    POINT p;
    GetCursorPos(&p);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, m_hWnd, 0);
    DestroyMenu(menu);
}

LRESULT WndListOnline::OnNotify(int, NMHDR* nmh)
{
    if (!nmh)
        return 0;
    if (nmh->idFrom == LWL_LIST_ID)
        return ListNotify(nmh);
    if (nmh->idFrom == LWL_TABS_ID)
        TabsNotify(nmh);
    return 0;
}

int WndListOnline::Send(PluginMsg m) { return m_send ? m_send(m, 0) : 0; }

int WndListOnline::Ask(const char* text, UINT type)
{
    return m_ask ? m_ask(m_hWnd, text, "Внимание!", type) : MessageBoxA(m_hWnd, text, "Внимание!", type);
}

// A message that names the device.
PluginMsg WndListOnline::Named(UINT32 msgId, const char* name, INT32 number)
{
    PluginMsg m = MakePluginMsg(msgId);
    lstrcpynA(m.name, name, 26);
    m.number = (UINT32)number;
    return m;
}

// Real time mode on or off, or the guard forced on.
void WndListOnline::ModeCommand(unsigned short id, const LastTo& r, const char* name)
{
    // Without a rights function the command is allowed. The name is checked next, because it
    // becomes part of a text command to the server and must pass as a single word there.
    if (m_right && !m_right(5)) {
        Ask(id == LWL_CMD_REALTIME ? "Нет прав на включение(выключение) режима реального времени"
                                   : "Нет прав на включение режима охраны",
            MB_OK | MB_ICONWARNING);
        return;
    }
    if (!SafeCommandWord(name)) {
        Ask("Имя устройства не может быть передано серверу.", MB_OK | MB_ICONWARNING);
        return;
    }
    if (id == LWL_CMD_REALTIME) {
        // The row shows the new mode once the server confirms it (its update of the device),
        // so a refused command leaves the true state on screen.
        char cmd[96];
        // Bit 1 of service says whether the mode is on, and the command asks for the opposite. For
        // device ABC with number 42 and the mode off the text is "set_param ol ABC_42 1;".
        int len = snprintf(cmd, sizeof cmd, "set_param ol %s_%d %d;", name, (int)r.number, (r.service & 1) ? 0 : 1);
        PluginMsg m = Named(PM_SENDCMDONLINE, name, r.number);
        // The message carries only a pointer to this local buffer, so whoever receives it has to
        // use or copy the text before Send returns.
        m.data = (UINT_PTR)cmd;
        m.len = (UINT32)len;
        Send(m);
        return;
    }
    char q[160];
    snprintf(q, sizeof q, "Вы хотите принудительно установить режим охраны для объекта %s_%06d?", name, (int)r.number);
    if (Ask(q, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    static const char block[] = "'AT+TTCM0701'";
    PluginMsg m = Named(PM_SENDBLOCKONLINE, name, r.number);
    m.data = (UINT_PTR)block;
    // The 11 characters and the two quotes make 13; the terminator is not sent.
    m.len = 13;
    m.flags = 31;
    Send(m);
}

// Technical service on (for a duration asked first) or off.
void WndListOnline::TechCommand(LastTo r)
{
    char name[LASTTO_NAMELEN];
    lstrcpynA(name, r.name, sizeof name);
    char user[LASTTO_OBJLEN + 1];
    lstrcpynA(user, r.objName, sizeof user);
    char q[256];
    char cmd[96];
    // Bit 4 of service set means that technical service is on, so the command switches it off
    // without asking for a time. Otherwise the dialog starts from 14400 seconds, which is four
    // hours. For device id 77 the command is then "tech_stat 1 77 14400;".
    if (!(r.service & 4)) {
        unsigned long seconds = 14400;
        if (!AskDuration(seconds))
            return;
        // The list went on while the dialog was open: the device as its row shows it now.
        ListRow* row = Selected();
        if (!row)
            return;
        // Name, number and id are all taken again from the row selected now, so the question shown
        // next and the command name the same device.
        r = row->rec;
        lstrcpynA(name, r.name, sizeof name);
        lstrcpynA(user, r.objName, sizeof user);
        snprintf(q, sizeof q, "Вы хотите установить режим технического обслуживания для объекта %s %s_%06d?", user, name, (int)r.number);
        snprintf(cmd, sizeof cmd, "tech_stat 1 %lu %lu;", (unsigned long)r.deviceId, seconds);
    } else {
        snprintf(q, sizeof q, "Вы хотите отключить режим технического обслуживания для объекта %s %s_%06d?", user, name, (int)r.number);
        snprintf(cmd, sizeof cmd, "tech_stat 2 %lu;", (unsigned long)r.deviceId);
    }
    if (Ask(q, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    PluginMsg m = Named(PM_SENDCMDONLINE, name, r.number);
    m.data = (UINT_PTR)cmd;
    m.len = (UINT32)strlen(cmd);
    Send(m);
}

void WndListOnline::DeviceCommand(unsigned short id)
{
    ListRow* row = Selected();
    if (!row)
        return;
    // A copy is needed because the questions below process messages, and a fill during that time
    // may delete the row.
    LastTo r = row->rec;
    char name[LASTTO_NAMELEN];
    lstrcpynA(name, r.name, sizeof name);
    switch (id) {
    case LWL_CMD_REALTIME:
    case LWL_CMD_GUARD:
        ModeCommand(id, r, name);
        return;
    case LWL_CMD_TECH:
        TechCommand(r);
        return;
    case LWL_CMD_PROPS:
    case LWL_CMD_PROP3:
    case LWL_CMD_PROP7: {
        // These are static because the message holds only a pointer to them. The length goes with
        // the choice: one byte for the plain command, two for the others.
        static const BYTE one[1] = {1}, three[2] = {1, 3}, seven[2] = {1, 7};
        PluginMsg m = Named(PM_OPENDEVPROP, name, r.number);
        m.data = (UINT_PTR)(id == LWL_CMD_PROPS ? one : id == LWL_CMD_PROP3 ? three : seven);
        m.len = id == LWL_CMD_PROPS ? 1 : 2;
        Send(m);
        return;
    }
    case LWL_CMD_CARD: {
        PluginMsg m = Named(PM_SHOWCARDOBJ, name, r.number);
        m.flags = 1;
        Send(m);
        return;
    }
    case LWL_CMD_HISTORY:
        Send(Named(PM_SETCURDEVHIST, name, r.number));
        Send(Named(PM_SETCURDEVEVENTS, name, r.number));
        return;
    }
}

bool WndListOnline::EditGroup(GroupRec& g)
{
    if (m_groupDialog)
        return m_groupDialog(m_hWnd, g);
    DlgParamGroop dlg;
    dlg.SetGroop(&g);
    // The value 2 is IDCANCEL; the caller's group is then left untouched. A function set in
    // m_groupDialog takes the dialog's place entirely.
    if (dlg.DoModal(m_hInst, m_hWnd, IDD_PARAMGROOP) == 2)
        return false;
    dlg.GetGroop(&g);
    return true;
}

bool WndListOnline::AskDuration(unsigned long& seconds)
{
    if (m_duration)
        return m_duration(m_hWnd, seconds);
    DlgTimeTech dlg;
    char history[MAX_PATH];
    // The history file is set only when its whole path fits; a cut path would name some other
    // file.
    if (snprintf(history, sizeof history, "%stimetech.cmb", m_folder) < (int)sizeof history)
        dlg.SetHistoryFile(history);
    if (dlg.DoModal(m_hInst, m_hWnd, IDD_TIMETECH) == 2)
        return false;
    seconds = dlg.Seconds();
    return true;
}

void WndListOnline::AddGroup()
{
    GroupRec g = EmptyGroup();
    if (!EditGroup(g))
        return;
    char clean[20];
    // A name that cannot be cleaned up adds nothing. AddGroupTab has to run before the fill, since
    // it makes the new group the current filter.
    if (!SanitizeGroupName(g.name, clean))
        return;
    lstrcpynA(g.name, clean, sizeof g.name);
    m_groups.push_back(g);
    AddGroupTab(g, (int)m_groups.size() - 1);
    SaveGroops();
    ClearList();
    SetDevices(m_table, 0, 1);
}

// The text of the tab last right-clicked; false when there is none.
bool WndListOnline::ClickedTabText(char* text, int size)
{
    TCITEMA it = {};
    it.mask = TCIF_TEXT;
    it.pszText = text;
    it.cchTextMax = size;
    return m_rclickTab >= 0 && SendMessageA(m_tabs.m_hWnd, TCM_GETITEMA, m_rclickTab, (LPARAM)&it);
}

void WndListOnline::EditClickedGroup()
{
    char text[64] = "";
    if (!ClickedTabText(text, sizeof text))
        return;
    for (size_t i = 0; i < m_groups.size(); ++i) {
        if (strcmp(m_groups[i].name, text) != 0)
            continue;
        // The dialog works on a copy, so cancelling or an unusable name leaves the stored group as
        // it was.
        GroupRec g = m_groups[i];
        if (!EditGroup(g))
            return;
        char clean[20];
        if (!SanitizeGroupName(g.name, clean))
            return;
        lstrcpynA(g.name, clean, sizeof g.name);
        // A changed name adds a further group and leaves the old one in place; the same name
        // overwrites the entry. Either must be done before ChooseTab, which reads the group back
        // from m_groups.
        if (strcmp(g.name, text) != 0) {
            m_groups.push_back(g);
            AddGroupTab(g, (int)m_groups.size() - 1);
        } else {
            m_groups[i] = g;
        }
        SendMessageA(m_tabs.m_hWnd, TCM_SETCURSEL, m_rclickTab, 0);
        ChooseTab(m_rclickTab);
        SaveGroops();
        return;
    }
}

void WndListOnline::DeleteClickedGroup()
{
    char text[64] = "";
    if (!ClickedTabText(text, sizeof text))
        return;
    char q[128];
    snprintf(q, sizeof q, "%s '%s'?", "Удалить группу", text);
    if (Ask(q, MB_YESNO | MB_ICONWARNING) == IDNO)
        return;
    DeleteGroupSection(m_groupsIni, text);
    SendMessageA(m_tabs.m_hWnd, TCM_DELETEITEM, m_rclickTab, 0);
    RECT r;
    GetClientRect(m_hWnd, &r);
    SIZE s = {r.right, r.bottom};
    OnSize(0, s);
    SendMessageA(m_tabs.m_hWnd, TCM_SETCURSEL, 0, 0);
    // The group has to leave m_groups before ChooseTab searches it. When the last tab has gone, -1
    // is passed and the open group takes over.
    for (size_t i = 0; i < m_groups.size(); ++i)
        if (strcmp(m_groups[i].name, text) == 0) {
            m_groups.erase(m_groups.begin() + (long)i);
            break;
        }
    ChooseTab(TabCtrl_GetItemCount(m_tabs.m_hWnd) ? 0 : -1);
}

void WndListOnline::OnCommand(unsigned short code, unsigned short id, HWND control)
{
    switch (id) {
    case LWL_CMD_ADDGROUP:
        AddGroup();
        return;
    case LWL_CMD_EDITGROUP:
        EditClickedGroup();
        return;
    case LWL_CMD_DELGROUP:
        DeleteClickedGroup();
        return;
    case LWL_CMD_REALTIME: case LWL_CMD_GUARD: case LWL_CMD_TECH: case LWL_CMD_PROPS:
    case LWL_CMD_PROP3: case LWL_CMD_PROP7: case LWL_CMD_CARD: case LWL_CMD_HISTORY:
        DeviceCommand(id);
        return;
    default:
        KWnd::OnCommand(code, id, control);
    }
}

LRESULT WndListOnline::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && wParam == LWL_TICK_TIMER) {
        Tick();
        return 0;
    }
    if (message == WM_DRAWITEM) {
        DRAWITEMSTRUCT* dis = (DRAWITEMSTRUCT*)lParam;
        if (dis && dis->CtlID == LWL_LIST_ID) {
            ListRow* row = RowAt((int)dis->itemID);
            COLORREF bk = 0xFFFFFF;
            if (row) {
                // Real-time mode wins over masked sensors: a device with both is pale green and
                // not grey. The colour is lent to the list for this one row and put back
                // afterwards, so the list's own background colour is unchanged.
                if (row->rec.service & 1)
                    bk = 0xC8FFC8;
                else if (row->rec.maskOut)
                    bk = 0xE5E5E5;
            }
            COLORREF old = m_list.m_crBkgr;
            m_list.m_crBkgr = bk;
            m_list.OnDrawItem(dis);
            m_list.m_crBkgr = old;
        }
        return 1;
    }
    return KWnd::WndProc(message, wParam, lParam);
}
