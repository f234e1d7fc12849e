// The owner-drawn tab strip.
#include "ktabctrl.h"

#include "DebugLog.h"
#include "kownerpaint.h"
#include "ZorbHelpers.h"
#include "ZorbStyle.h"

#include <string.h>

namespace {

// Wraps a tab control that paints itself completely, with an optional picture per tab. Each tab
// carries a caller's value as its parameter, and callers use that value, not the index, to find,
// select, retitle or delete it. OnPaint has DrawInMem build the strip off-screen, which also
// records in m_Scroll whether tabs run past either edge. Create makes the image list that
// LoadTabImage fills for AddItem and SetItemText, while Attach takes over an existing control
// without making one.
void Line(HDC dc, HPEN pen, int x1, int y1, int x2, int y2)
{
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, old);
}

void Fill(HDC dc, const RECT& r, COLORREF colour)
{
    HBRUSH br = DbgCreateSolidBrush(colour, DBGPOS);
    FillRect(dc, &r, br);
    DbgDeleteObject(br, DBGPOS);
}

}  // namespace

// The font is made here so that it exists before Create hands it to the control and before the
// first paint.
TabCtrl::TabCtrl() : m_hFont(nullptr), m_hImages(nullptr), m_hTip(nullptr)
{
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = -11;
    lf.lfWeight = 190;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_STROKE_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = DRAFT_QUALITY;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    strcpy(lf.lfFaceName, "Tahoma");
    m_hFont = DbgCreateFontIndirect(&lf, DBGPOS);
}

TabCtrl::~TabCtrl()
{
    // The window goes first, since it still uses the font and the image list. A tab control does
    // not destroy its image list, so that is done here.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    if (m_hFont)
        DbgDeleteObject(m_hFont, DBGPOS);
    m_hFont = nullptr;
    if (m_hImages)
        ImageList_Destroy(m_hImages);
    m_hImages = nullptr;
}

// Makes a tooltip with one tool covering the client area. It is owned by the control's window, so
// Windows destroys it together with that window.
void TabCtrl::MakeToolTip()
{
    m_hTip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                             WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr,
                             m_hInst, nullptr);
    if (!m_hTip)
        return;
    SetWindowPos(m_hTip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    TTTOOLINFOA ti;
    memset(&ti, 0, sizeof ti);
    // The shorter structure size is accepted by the common controls with or without a version 6
    // manifest; with the full size, older ones refuse the tool.
    ti.cbSize = TTTOOLINFOA_V1_SIZE;
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = m_hWnd;
    ti.hinst = m_hInst;
    ti.lpszText = (char*)"";
    GetClientRect(m_hWnd, &ti.rect);
    SendMessageA(m_hTip, TTM_ADDTOOLA, 0, (LPARAM)&ti);
}

int TabCtrl::Create(HINSTANCE instance, HWND parent, RECT rect, unsigned long style)
{
    if (!KWndCtrl::Create(instance, parent, style | WS_CLIPCHILDREN, rect, WC_TABCONTROLA))
        return 0;
    SendMessageA(m_hWnd, WM_SETFONT, (WPARAM)m_hFont, 0);
    MakeToolTip();
    // A repeated Create replaces the list of the earlier one.
    if (m_hImages)
        ImageList_Destroy(m_hImages);
    // The mask is needed because LoadTabImage marks transparent pixels by a key colour.
    m_hImages = ImageList_Create(KTAB_IMAGE, KTAB_IMAGE, ILC_COLOR32 | ILC_MASK, 1, 1);
    SendMessageA(m_hWnd, TCM_SETIMAGELIST, 0, (LPARAM)m_hImages);
    return 1;
}

int TabCtrl::Attach(HWND control)
{
    if (!KWndCtrl::Attach(control))
        return 0;
    MakeToolTip();
    // From here on the control asks this tooltip for its tabs' texts.
    if (m_hTip)
        SendMessageA(m_hWnd, TCM_SETTOOLTIPS, (WPARAM)m_hTip, 0);
    return 1;
}

LRESULT TabCtrl::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return KWndCtrl::WndProc(message, wParam, lParam);
}

// Loads a bitmap file into the image list and returns its index, or -1 when there is no path, no
// list or no readable file. With replace at 0 or above the picture takes over that slot, otherwise
// it is appended.
int TabCtrl::LoadTabImage(const char* path, int replace)
{
    if (!path || !path[0] || !m_hImages)
        return -1;
    HBITMAP loaded = (HBITMAP)DbgLoadImage(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE,
                                           DBGPOS);
    if (!loaded)
        return -1;
    BITMAP bm;
    GetObjectA(loaded, sizeof bm, &bm);
    HBITMAP image = loaded;
    // The list works out the number of pictures from the bitmap's width, so any other size is
    // first brought to exactly one cell.
    if (bm.bmWidth != KTAB_IMAGE || bm.bmHeight != KTAB_IMAGE) {
        HDC screen = DbgGetDC(nullptr, DBGPOS);
        HDC dst = DbgCreateCompatibleDC(screen, DBGPOS);
        HDC src = DbgCreateCompatibleDC(screen, DBGPOS);
        image = DbgCreateCompatibleBitmap(screen, KTAB_IMAGE, KTAB_IMAGE, DBGPOS);
        DbgReleaseDC(nullptr, screen, DBGPOS);
        HGDIOBJ od = SelectObject(dst, image);
        HGDIOBJ os = SelectObject(src, loaded);
        RECT r = {0, 0, KTAB_IMAGE, KTAB_IMAGE};
        // The margin gets the key colour and so becomes transparent. A smaller picture is centred;
        // for a larger one the offsets are negative and its middle part is kept.
        Fill(dst, r, kpaint::kImageKey);
        BitBlt(dst, (KTAB_IMAGE - bm.bmWidth) / 2, (KTAB_IMAGE - bm.bmHeight) / 2, bm.bmWidth,
               bm.bmHeight, src, 0, 0, SRCCOPY);
        // Both bitmaps must be out of their DCs before they are deleted or handed to the image
        // list.
        SelectObject(dst, od);
        SelectObject(src, os);
        DbgDeleteDC(dst, DBGPOS);
        DbgDeleteDC(src, DBGPOS);
        DbgDeleteObject(loaded, DBGPOS);
    }
    int index = ImageList_AddMasked(m_hImages, image, kpaint::kImageKey);
    if (index >= 0 && replace >= 0 && replace < index) {
        // Added at the end with its mask worked out, then moved into the old slot.
        if (ImageList_Copy(m_hImages, replace, m_hImages, index, ILCF_MOVE)) {
            // The added picture is the last one, so removing it shifts no other index. With
            // replace 2 and index 5, picture 5 is copied to slot 2, then 5 is removed and 2
            // returned.
            ImageList_Remove(m_hImages, index);
            index = replace;
        }
    }
    // The image list holds its own copy.
    DbgDeleteObject(image, DBGPOS);
    return index;
}

// Appends a tab and returns its index, or -1 on failure. The text is cut to 255 characters; a
// picture that cannot be loaded gives image -1, a tab without one.
int TabCtrl::AddItem(char* text, HWND parameter, char* imagePath)
{
    if (!m_hWnd)
        return -1;
    char buf[256];
    buf[0] = 0;
    if (text) {
        strncpy(buf, text, 255);
        buf[255] = 0;
    }
    TCITEMA item;
    memset(&item, 0, sizeof item);
    item.mask = TCIF_TEXT | TCIF_PARAM | TCIF_IMAGE;
    item.pszText = buf;
    item.lParam = (LPARAM)parameter;
    item.iImage = LoadTabImage(imagePath, -1);
    int count = (int)SendMessageA(m_hWnd, TCM_GETITEMCOUNT, 0, 0);
    return (int)SendMessageA(m_hWnd, TCM_INSERTITEMA, (WPARAM)count, (LPARAM)&item);
}

// Index of the first tab with this parameter, or -1 when there is none or no window.
int TabCtrl::FindItemParam(LONG_PTR parameter)
{
    if (!m_hWnd)
        return -1;
    int count = (int)SendMessageA(m_hWnd, TCM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
        TCITEMA item;
        memset(&item, 0, sizeof item);
        item.mask = TCIF_PARAM;
        if (SendMessageA(m_hWnd, TCM_GETITEMA, (WPARAM)i, (LPARAM)&item) &&
            item.lParam == (LPARAM)parameter)
            return i;
    }
    return -1;
}

// Returns 0 for a missing tab as well as for a stored 0, so callers treat 0 as "no tab".
LONG_PTR TabCtrl::GetParamItem(int index)
{
    if (!m_hWnd || index < 0)
        return 0;
    TCITEMA item;
    memset(&item, 0, sizeof item);
    item.mask = TCIF_PARAM;
    if (!SendMessageA(m_hWnd, TCM_GETITEMA, (WPARAM)index, (LPARAM)&item))
        return 0;
    return (LONG_PTR)item.lParam;
}

void TabCtrl::SelectItemParam(LONG_PTR parameter)
{
    int i = FindItemParam(parameter);
    if (i >= 0)
        SendMessageA(m_hWnd, TCM_SETCURSEL, (WPARAM)i, 0);
}

void TabCtrl::DeleteItemParam(LONG_PTR parameter)
{
    int i = FindItemParam(parameter);
    if (i >= 0)
        SendMessageA(m_hWnd, TCM_DELETEITEM, (WPARAM)i, 0);
}

// Sets the text and also reloads the picture. The parameter must be a window handle here, as that
// window is asked for its image path.
void TabCtrl::SetItemText(LONG_PTR parameter, char* text)
{
    int i = FindItemParam(parameter);
    if (i < 0)
        return;
    char buf[256];
    buf[0] = 0;
    if (text) {
        strncpy(buf, text, 255);
        buf[255] = 0;
    }
    TCITEMA item;
    memset(&item, 0, sizeof item);
    // Reads the tab's present image index, the slot the new picture is to take over.
    item.mask = TCIF_IMAGE;
    SendMessageA(m_hWnd, TCM_GETITEMA, (WPARAM)i, (LPARAM)&item);
    int old = item.iImage;

    char path[260];
    path[0] = 0;
    if (IsWindow((HWND)parameter))
        SendMessageA((HWND)parameter, KWM_GETTABIMAGE, (WPARAM)path, sizeof path);
    path[sizeof path - 1] = 0;
    // The tab keeps its image slot: a retitled tab replaces its picture instead of adding one.
    int image = LoadTabImage(path, old);

    memset(&item, 0, sizeof item);
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = buf;
    item.iImage = image;
    SendMessageA(m_hWnd, TCM_SETITEMA, (WPARAM)i, (LPARAM)&item);
}

void TabCtrl::OnRButtonDown(int, POINT)
{
    // The timer belongs to the parent, and 2 is the number KSplitter::OnTimer takes for its layout
    // menu. Holding the right button on the strip therefore works like holding it on the splitter.
    SetTimer(GetParent(m_hWnd), 2, 1000, nullptr);
}

void TabCtrl::OnRButtonUp(int, POINT)
{
    KillTimer(GetParent(m_hWnd), 2);
}

void TabCtrl::OnSize(int, SIZE)
{
    if (!m_Scroll.m_hWnd)
        return;
    RECT r;
    GetWindowRect(m_Scroll.m_hWnd, &r);
    // A rectangle is converted as its two corner points, from screen to client coordinates. The
    // arrows keep their horizontal place and width and are set to the top with a height of 10.
    MapWindowPoints(nullptr, m_hWnd, (POINT*)&r, 2);
    MoveWindow(m_Scroll.m_hWnd, r.left, 0, r.right - r.left, 10, TRUE);
}

// Draws the whole strip into a memory DC and returns it with its bitmap for PaintThroughMem, or
// null when no DC could be made. Background comes first, then each tab's edges, text and picture.
HDC TabCtrl::DrawInMem(HBITMAP& bitmap)
{
    RECT rc;
    HDC dc = kpaint::MakeClientMem(m_hWnd, rc, bitmap);
    if (!dc)
        return nullptr;
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, m_hFont);
    HPEN dark = DbgCreatePen(PS_SOLID, 1, GetStyleColor(6), DBGPOS);
    HPEN white = DbgCreatePen(PS_SOLID, 1, kpaint::kWhite, DBGPOS);
    HPEN shadow = DbgCreatePen(PS_SOLID, 1, kpaint::kTabShadow, DBGPOS);
    COLORREF face = GetStyleColor(15);
    HPEN facePen = DbgCreatePen(PS_SOLID, 1, face, DBGPOS);
    bool custom = IsStyleCtrl(ZSTYLE_CUSTOM);

    int count = (int)SendMessageA(m_hWnd, TCM_GETITEMCOUNT, 0, 0);
    RECT first = {0, 0, 0, 0};
    if (count > 0)
        SendMessageA(m_hWnd, TCM_GETITEMRECT, 0, (LPARAM)&first);
    if (custom) {
        FillBkGrFromFile(dc, 0, 0, rc.right, rc.bottom, "tlbarbk.bmp");
        if (count > 0 && first.bottom < rc.bottom)
            FillBkGrFromFile(dc, 0, 0, rc.right, first.bottom + 2, "tlbarbk.bmp");
    } else {
        Fill(dc, rc, ShiftColor(face, 20));
    }

    bool bottom = (GetWindowLongPtrA(m_hWnd, GWL_STYLE) & TCS_BOTTOM) != 0;
    int sel = (int)SendMessageA(m_hWnd, TCM_GETCURSEL, 0, 0);
    // Worked out anew on each paint: 1 means a tab starts left of the client area, 2 that one ends
    // beyond its right edge.
    m_Scroll.m_nFlags = 0;
    for (int i = 0; i < count; ++i) {
        RECT t;
        SendMessageA(m_hWnd, TCM_GETITEMRECT, (WPARAM)i, (LPARAM)&t);
        if (t.left < 0)
            m_Scroll.m_nFlags |= 1;
        if (t.right > rc.right)
            m_Scroll.m_nFlags |= 2;
        // An unselected tab gets only a separating line at its right, two pixels short at both
        // ends.
        if (i != sel) {
            Line(dc, dark, t.right - 1, t.top + 2, t.right - 1, t.bottom - 2);
        } else if (bottom) {
            Fill(dc, t, face);
            // The line in the face colour opens the selected tab towards the panel above it, while
            // the shadow lines continue that edge to both sides.
            Line(dc, facePen, t.left, t.top, t.right, t.top);
            Line(dc, shadow, rc.left, t.top, t.left, t.top);
            Line(dc, shadow, t.right, t.top, rc.right, t.top);
            Line(dc, shadow, t.left, t.bottom - 1, t.right, t.bottom - 1);
            Line(dc, shadow, t.right - 1, t.top, t.right - 1, t.bottom);
            Line(dc, white, t.left, t.top, t.left, t.bottom);
            // One more pixel of height moves the centred text of the selected tab slightly
            // outwards; the top strip does the same upwards.
            t.bottom += 1;
        } else {
            // The plain fill also serves when the custom picture cannot be drawn.
            if (!custom || !FillBkGrFromFile(dc, t.left, t.top, t.right, t.bottom, "tlbarbks.bmp"))
                Fill(dc, t, face);
            Line(dc, facePen, t.left, t.bottom - 1, t.right, t.bottom - 1);
            Line(dc, white, rc.left, t.bottom - 1, t.left, t.bottom - 1);
            Line(dc, white, t.right, t.bottom - 1, rc.right, t.bottom - 1);
            Line(dc, white, t.left, t.top, t.left, t.bottom);
            Line(dc, white, t.left, t.top, t.right, t.top);
            Line(dc, shadow, t.right - 1, t.top, t.right - 1, t.bottom);
            t.top -= 1;
        }
        char text[256];
        text[0] = 0;
        TCITEMA item;
        memset(&item, 0, sizeof item);
        item.mask = TCIF_TEXT | TCIF_IMAGE;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(m_hWnd, TCM_GETITEMA, (WPARAM)i, (LPARAM)&item);
        text[sizeof text - 1] = 0;
        RECT tr = t;
        tr.right -= 1;
        // Room for the picture: for a tab starting at 100 the text area begins at 123 and the
        // picture is drawn at 104. Without a picture the text area begins at 103.
        tr.left += item.iImage >= 0 ? 23 : 3;
        DrawTextA(dc, text, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        if (item.iImage >= 0 && m_hImages)
            ImageList_Draw(m_hImages, item.iImage, dc, tr.left - 19, t.top + 2, ILD_TRANSPARENT);
    }
    SelectObject(dc, oldFont);
    // Line puts the previous pen back each time, so none of these is still selected when deleted.
    DbgDeleteObject(dark, DBGPOS);
    DbgDeleteObject(white, DBGPOS);
    DbgDeleteObject(shadow, DBGPOS);
    DbgDeleteObject(facePen, DBGPOS);
    return dc;
}

LRESULT TabCtrl::OnPaint()
{
    // The control creates its scroll arrows, child id 1, only when the tabs no longer fit, so each
    // paint looks for them until they are attached.
    if (!m_Scroll.m_hWnd) {
        HWND arrows = GetDlgItem(m_hWnd, 1);
        if (arrows && m_Scroll.Attach(arrows)) {
            RECT r, first = {0, 0, 0, 0};
            GetWindowRect(arrows, &r);
            MapWindowPoints(nullptr, m_hWnd, (POINT*)&r, 2);
            SendMessageA(m_hWnd, TCM_GETITEMRECT, 0, (LPARAM)&first);
            // The arrows get the height of a tab less 2: a first tab from 2 to 22 gives 18.
            MoveWindow(arrows, r.left, r.top, r.right - r.left, first.bottom - first.top - 2,
                       TRUE);
        }
    }
    kpaint::PaintThroughMem(m_hWnd, [this](HBITMAP& bmp) { return DrawInMem(bmp); });
    return 1;
}
