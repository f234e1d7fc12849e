// Print jobs, titles, list views column for column and window pictures over pages.
#include "printer.h"

#include "DebugLog.h"
#include "PictureLimit.h"
#include "ReserveMemory.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

// ---- PrinterHDC ---------------------------------------------------------------------------------

PrinterHDC::PrinterHDC()
    : m_hDC(nullptr), m_nWidth(0), m_nHeight(0), m_nCopies(1), m_nPage(1), m_bStarted(false), m_bOwned(true),
      m_bStandIn(false), m_pSink(nullptr), m_pSinkContext(nullptr)
{
    m_szJob[0] = 0;
}

PrinterHDC::~PrinterHDC() { EndDoc(); }

// Directs the output to a context that stays the caller's: m_bOwned false keeps EndDoc from
// deleting it. EndDoc runs first, so the last page of a job still open goes to the old sink or
// printer.
void PrinterHDC::UseContext(HDC dc, int width, int height, PrinterPageSink sink, void* context)
{
    EndDoc();
    m_hDC = dc;
    m_nWidth = width;
    m_nHeight = height;
    m_bOwned = false;
    m_bStandIn = true;
    m_pSink = sink;
    m_pSinkContext = context;
}

static void ClearPage(HDC dc, int width, int height)
{
    RECT all = {0, 0, width, height};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
}

// Returns 1 only when the document and its first page are open. m_bStarted is set no earlier, so
// EndDoc does not close something that never opened.
int PrinterHDC::StartDoc()
{
    if (!m_hDC || m_bStarted)
        return 0;
    snprintf(m_szJob, sizeof m_szJob, "TolvaranDoc_%d", m_nPage);
    if (m_bStandIn) {
        ClearPage(m_hDC, m_nWidth, m_nHeight);
        m_bStarted = true;
        return 1;
    }
    DOCINFOA di;
    memset(&di, 0, sizeof di);
    di.cbSize = sizeof di;
    di.lpszDocName = m_szJob;
    di.lpszOutput = nullptr;
    if (::StartDocA(m_hDC, &di) <= 0)
        return 0;
    // The document is open by now, so a failed first page has to cancel the job.
    if (::StartPage(m_hDC) <= 0) {
        ::AbortDoc(m_hDC);
        return 0;
    }
    m_bStarted = true;
    return 1;
}

int PrinterHDC::NextPage()
{
    if (!m_hDC || !m_bStarted)
        return 0;
    ++m_nPage;
    if (m_bStandIn) {
        // The sink gets the finished page before the surface is wiped for the next one. m_nPage is
        // already raised, so going from page 1 to 2 passes 1.
        if (m_pSink)
            m_pSink(m_pSinkContext, m_hDC, m_nPage - 1);
        ClearPage(m_hDC, m_nWidth, m_nHeight);
        return 1;
    }
    ::EndPage(m_hDC);
    return ::StartPage(m_hDC) > 0;
}

// Closes the last page and the job if one was started, then lets go of the context. Calling it
// again does nothing, because m_hDC is null by then.
void PrinterHDC::EndDoc()
{
    if (!m_hDC)
        return;
    if (m_bStarted) {
        if (m_bStandIn) {
            if (m_pSink)
                m_pSink(m_pSinkContext, m_hDC, m_nPage);
        } else {
            ::EndPage(m_hDC);
            ::EndDoc(m_hDC);
        }
        m_bStarted = false;
    }
    if (m_bOwned)
        DeleteDC(m_hDC);
    m_hDC = nullptr;
}

// ---- Printer ------------------------------------------------------------------------------------

Printer::Printer() : m_fScale(1.0f), m_pBuffer(nullptr) { memset(&m_Pd, 0, sizeof m_Pd); }

Printer::~Printer()
{
    DEL_MAS(m_pBuffer);
}

// Lets the user choose a printer and returns 1 when a context came back. The two memory blocks of
// the dialog are freed here whatever the outcome; the context passes to m_Hdc, whose EndDoc
// deletes it.
int Printer::PrintDlg(HWND owner)
{
    memset(&m_Pd, 0, sizeof m_Pd);
    m_Pd.lStructSize = sizeof m_Pd;
    m_Pd.hwndOwner = owner;
    m_Pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION;
    m_Pd.nCopies = 1;
    BOOL ok = ::PrintDlgA(&m_Pd);
    if (m_Pd.hDevMode)
        GlobalFree(m_Pd.hDevMode);
    if (m_Pd.hDevNames)
        GlobalFree(m_Pd.hDevNames);
    m_Pd.hDevMode = nullptr;
    m_Pd.hDevNames = nullptr;
    if (!ok || !m_Pd.hDC)
        return 0;
    // The earlier context is closed only once a new one is in hand, so cancelling the dialog
    // leaves it as it was.
    m_Hdc.EndDoc();
    m_Hdc.m_hDC = m_Pd.hDC;
    m_Hdc.m_bOwned = true;
    m_Hdc.m_bStandIn = false;
    m_Hdc.m_nCopies = m_Pd.nCopies ? m_Pd.nCopies : 1;
    // The printable area in device pixels, not the size of the paper.
    m_Hdc.m_nWidth = GetDeviceCaps(m_Pd.hDC, HORZRES);
    m_Hdc.m_nHeight = GetDeviceCaps(m_Pd.hDC, VERTRES);
    return 1;
}

HFONT Printer::MakeFont(HDC dc, int base, int width, int weight)
{
    (void)dc;
    // Scaled sizes are cut to whole units: at scale 0.5 a base of 90 becomes 45 and a width of 25
    // becomes 12. A width of 0 stays 0, which lets Windows choose one to suit the height. The
    // caller deletes the font.
    int h = (int)(m_fScale * (float)base);
    int w = width ? (int)(m_fScale * (float)width) : 0;
    return DbgCreateFont(h, w, 0, 0, weight, 0, 0, 0, RUSSIAN_CHARSET, OUT_STRING_PRECIS, CLIP_DEFAULT_PRECIS,
                         DEFAULT_QUALITY, FF_MODERN, "Tahoma", DBGPOS);
}

// pos goes in and out: the texts start at pos[1], which then moves down by their measured height,
// so that whatever is printed next lands below them. pos[0] stays as it is.
void Printer::PrintTitle(const char* title, const char* subtitle, int pos[2], PrinterHDC* page)
{
    if (!page || !page->m_hDC || !pos)
        return;
    HDC dc = page->m_hDC;
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, 0);
    HFONT font = MakeFont(dc, 90, 0, 500);
    HGDIOBJ old = SelectObject(dc, font);
    RECT rc = {pos[0], pos[1], page->m_nWidth, page->m_nHeight};
    const char* t = title ? title : "";
    // Measuring shrinks the rectangle to the text, so it is done on a copy; centring needs the
    // full width in rc.
    RECT calc = rc;
    DrawTextA(dc, t, -1, &calc, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    DrawTextA(dc, t, -1, &rc, DT_SINGLELINE | DT_NOPREFIX | DT_CENTER | DT_TOP);
    pos[1] += calc.bottom - calc.top;
    // A font must be out of the context before it can be deleted.
    SelectObject(dc, old);
    DbgDeleteObject(font, DBGPOS);
    if (subtitle && subtitle[0]) {
        font = MakeFont(dc, 50, 25, 500);
        old = SelectObject(dc, font);
        RECT s = {pos[0], pos[1], page->m_nWidth, page->m_nHeight};
        RECT sc = s;
        DrawTextA(dc, subtitle, -1, &sc, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        DrawTextA(dc, subtitle, -1, &s, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP);
        pos[1] += sc.bottom - sc.top;
        SelectObject(dc, old);
        DbgDeleteObject(font, DBGPOS);
    }
}

// Height of a word-wrapped text in a cell of the given width.
static int WrappedHeight(HDC dc, const char* text, int width)
{
    if (!text[0] || width <= 0)
        return 0;
    // DT_CALCRECT with word wrapping keeps the width and moves the bottom down, so a height of 0
    // is enough to start with.
    RECT rc = {0, 0, width, 0};
    DrawTextA(dc, text, -1, &rc, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX | DT_CALCRECT);
    return rc.bottom - rc.top;
}

static void HLine(HDC dc, int x1, int x2, int y)
{
    MoveToEx(dc, x1, y, nullptr);
    LineTo(dc, x2, y);
}

// Prints a list view as a table: its window text, a header line, then the rows, with page breaks
// only between rows and no header on later pages. The texts are fetched by messages that carry
// pointers, so the list must belong to this process. The caller starts the document, and pos[1]
// comes back as the y below the last row.
void Printer::PrintList(HWND list, int pos[2], PrinterHDC* page)
{
    if (!page || !page->m_hDC || !pos || !list || !IsWindow(list))
        return;
    HDC dc = page->m_hDC;
    const int x = pos[0], W = page->m_nWidth, H = page->m_nHeight;
    int y = pos[1];
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, 0);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));

    // 1. The list's own text.
    char text[256] = "";
    GetWindowTextA(list, text, sizeof text);
    if (text[0]) {
        HFONT f = MakeFont(dc, 70, 0, 500);
        HGDIOBJ o = SelectObject(dc, f);
        RECT rc = {x, y, W, H};
        RECT calc = rc;
        DrawTextA(dc, text, -1, &calc, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        DrawTextA(dc, text, -1, &rc, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP);
        y += calc.bottom - calc.top;
        SelectObject(dc, o);
        DbgDeleteObject(f, DBGPOS);
    }

    // 2. Columns scaled to the room from x to the printable width.
    HWND header = (HWND)SendMessageA(list, LVM_GETHEADER, 0, 0);
    int columns = header ? (int)SendMessageA(header, HDM_GETITEMCOUNT, 0, 0) : 0;
    // With no columns or no room only the window text is printed, and pos still moves past it.
    if (columns <= 0 || W - x <= 0) {
        pos[1] = y;
        SelectObject(dc, oldPen);
        return;
    }
    std::vector<int> widths(columns);
    long long sum = 0;
    for (int c = 0; c < columns; ++c) {
        int w = (int)SendMessageA(list, LVM_GETCOLUMNWIDTH, (WPARAM)c, 0);
        widths[c] = w > 0 ? w : 0;
        sum += widths[c];
    }
    // Columns that are all zero wide share the room equally instead of dividing by zero.
    if (sum <= 0) {
        for (int c = 0; c < columns; ++c)
            widths[c] = 1;
        sum = columns;
    }
    // With x 100, W 2100 and columns of 100, 300 and 100, sum is 500 and f is 4. The second column
    // then has its rule at 500 and its text between 501 and 1698.
    const double f = (double)(W - x) / (double)sum;
    std::vector<int> left(columns), right(columns), rule(columns + 1);
    long long o = 0;
    for (int c = 0; c < columns; ++c) {
        // Each edge is scaled from the running sum o, not added up from rounded widths, so
        // rounding errors do not pile up from column to column.
        left[c] = x + (int)(f * (double)o) + 1;
        right[c] = x + (int)(f * (double)(o + widths[c])) - 2;
        int r = x + (int)(f * (double)o);
        rule[c] = r > W - 4 ? W - 4 : r;
        o += widths[c];
    }
    {
        int r = x + (int)(f * (double)o);
        // The last rule would fall on the edge of the printable area; with W 2100 it moves from
        // 2100 to 2096.
        rule[columns] = r > W - 4 ? W - 4 : r;
    }
    auto rules = [&](int top, int bottom) {
        for (int c = 0; c <= columns; ++c) {
            MoveToEx(dc, rule[c], top, nullptr);
            LineTo(dc, rule[c], bottom);
        }
    };
    // One line of the table, the header or a row: the height its texts wrap to in their columns,
    // and the texts drawn centred in a line of that height.
    auto lineHeight = [&](const std::vector<std::string>& texts) {
        // Measures with the font that is selected in dc, so the caller must select the one it will
        // draw with first.
        int height = 0;
        for (int c = 0; c < columns; ++c) {
            int h = WrappedHeight(dc, texts[c].c_str(), right[c] - left[c]);
            if (h > height)
                height = h;
        }
        // One unit for the gap drawLine leaves above the text and one below it.
        return height + 2;
    };
    auto drawLine = [&](const std::vector<std::string>& texts, int top, int height) {
        for (int c = 0; c < columns; ++c) {
            if (texts[c].empty())
                continue;
            RECT rc = {left[c], top + 1, right[c], top + height};
            DrawTextA(dc, texts[c].c_str(), -1, &rc, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
        }
    };

    // 3. Header.
    HFONT hf = MakeFont(dc, 50, 0, 500);
    HGDIOBJ oldFont = SelectObject(dc, hf);
    std::vector<std::string> heads(columns);
    for (int c = 0; c < columns; ++c) {
        char t[256] = "";
        LVCOLUMNA col;
        memset(&col, 0, sizeof col);
        col.mask = LVCF_TEXT;
        col.pszText = t;
        col.cchTextMax = sizeof t;
        SendMessageA(list, LVM_GETCOLUMNA, (WPARAM)c, (LPARAM)&col);
        // Texts are cut at 255 characters, and the last byte is set in case the control filled the
        // buffer without a terminator.
        t[sizeof t - 1] = 0;
        heads[c] = t;
    }
    int headH = lineHeight(heads);
    HLine(dc, x, W, y);
    drawLine(heads, y, headH);
    rules(y, y + headH);
    y += headH;
    HLine(dc, x, W, y);
    SelectObject(dc, oldFont);
    DbgDeleteObject(hf, DBGPOS);

    // 5. Rows.
    HFONT rf = MakeFont(dc, 40, 0, 400);
    oldFont = SelectObject(dc, rf);
    int items = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    std::vector<std::string> cells(columns);
    for (int i = 0; i < items; ++i) {
        for (int c = 0; c < columns; ++c) {
            char t[256] = "";
            LVITEMA it;
            memset(&it, 0, sizeof it);
            it.iSubItem = c;
            it.pszText = t;
            it.cchTextMax = sizeof t;
            SendMessageA(list, LVM_GETITEMTEXTA, (WPARAM)i, (LPARAM)&it);
            t[sizeof t - 1] = 0;
            cells[c] = t;
        }
        int rowH = lineHeight(cells);
        // A row is not split: with H 1000, a row of 30 at y 980 goes to the next page. At y 0 it
        // is printed even if it is taller than the page, since a new page would give it no more
        // room.
        if (y + rowH > H && y > 0) {
            // Starts at y + 1 so that the line under the last row, drawn at y, stays.
            RECT rest = {x, y + 1, W, H};
            FillRect(dc, &rest, (HBRUSH)GetStockObject(WHITE_BRUSH));
            page->NextPage();
            // Some systems reset a context's attributes when a page starts, so pen, text settings
            // and font are set again.
            SelectObject(dc, GetStockObject(BLACK_PEN));
            SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, 0);
            SelectObject(dc, rf);
            y = 0;
        }
        drawLine(cells, y, rowH);
        rules(y, y + rowH);
        y += rowH;
        HLine(dc, x, W, y);
    }
    SelectObject(dc, oldFont);
    DbgDeleteObject(rf, DBGPOS);
    SelectObject(dc, oldPen);
    pos[1] = y;
}

// Copies the client area into a bitmap and prints it as wide as the room right of pos[0], cut into
// slices over as many pages as it needs. When the size is refused or the bitmap cannot be made,
// nothing is printed and pos stays unchanged.
void Printer::PrintWindowPicture(HWND window, int pos[2], PrinterHDC* page)
{
    if (!page || !page->m_hDC || !pos || !window || !IsWindow(window))
        return;
    RECT cr;
    GetClientRect(window, &cr);
    const int w = cr.right, h = cr.bottom;
    const int x = pos[0], W = page->m_nWidth, H = page->m_nHeight;
    if (!PictureSizeAllowed(w, h) || W - x <= 0 || H <= 0)
        return;
    // The window's picture as a 24-bit DIB: printers take bits, not a screen bitmap.
    BITMAPINFO bi;
    memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;  // bottom-up, as StretchDIBits counts its source rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC wdc = GetDC(window);
    HDC mem = DbgCreateCompatibleDC(wdc, DBGPOS);
    HBITMAP dib = DbgCreateDIBSection(wdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0, DBGPOS);
    if (!mem || !dib || !bits) {
        ReleaseDC(window, wdc);
        if (mem)
            DbgDeleteDC(mem, DBGPOS);
        if (dib)
            DbgDeleteObject(dib, DBGPOS);
        return;
    }
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, wdc, 0, 0, SRCCOPY);
    ReleaseDC(window, wdc);
    // GDI may still hold the copy in its batch, and bits is read directly below.
    GdiFlush();

    // Scaled to the room's width; each page takes the slice of source rows that fits on it.
    const double f = (double)(W - x) / (double)w;
    int y = pos[1];
    int src = 0;
    while (src < h) {
        int room = H - y;
        // Source rows that fit on the rest of the page: with H 1000, y 100 and f 2.5, the 900
        // units take 360 rows.
        int rows = (int)((double)room / f);
        if (rows <= 0) {
            if (y == 0)
                rows = 1;  // a page shorter than one scaled row still gets one
            else {
                // Not one row fits under what is already there. The next round starts at y 0,
                // where at least one row is taken, so the loop moves on.
                page->NextPage();
                y = 0;
                continue;
            }
        }
        if (rows > h - src)
            rows = h - src;
        // The difference of two scaled positions, so that the slices add up to the full height.
        // With f 1.5, src 3 and 3 rows it is 9 - 4 = 5, where scaling the rows alone would give 4.
        int dstH = (int)((double)(src + rows) * f) - (int)((double)src * f);
        SetStretchBltMode(page->m_hDC, COLORONCOLOR);
        // Bottom-up source rows for StretchDIBits: the slice starts h - src - rows from the bottom.
        StretchDIBits(page->m_hDC, x, y, W - x, dstH, 0, h - src - rows, w, rows, bits, &bi, DIB_RGB_COLORS,
                      SRCCOPY);
        src += rows;
        y += dstH;
        // A new page is asked for only while rows remain, so no empty page follows the last slice.
        if (src < h) {
            page->NextPage();
            y = 0;
        }
    }
    SelectObject(mem, old);
    DbgDeleteObject(dib, DBGPOS);
    DbgDeleteDC(mem, DBGPOS);
    pos[1] = y;
}
