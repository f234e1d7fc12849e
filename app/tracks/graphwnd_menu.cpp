// The sensor graph pane's context menu and commands, its three remembered choices, the picture
// file, the value tooltips; and where the user's corrections of marked runs go.
#include "graphwnd.h"

#include <commdlg.h>
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "DebugLog.h"
#include "advmarshrut.h"
#include "datch.h"
#include "shellhelp.h"

namespace {

const char kSection[] = "WndGD";
const UINT kIniString = 5193;   // the program's settings file name
const UINT kCursorString = 351; // "Курсор"
// Entry k belongs with kPlayNames[k] and with menu id GRAF_CMD_PLAY1 + k, so all three lists must
// keep the same order and length. The values are timer periods in milliseconds: 1000 / 200 gives
// the 5 points a second named in the third entry.
const DWORD kPlayIntervals[6] = {1000, 500, 200, 100, 50, 20};
const char* const kPlayNames[6] = {"1 точка в секунду",  "2 точки в секунду",
                                   "5 точек в секунду",  "10 точек в секунду",
                                   "20 точек в секунду", "50 точек в секунду"};

// Empty means no folder was set, and GrafIniPath then uses the folder of the module that holds
// this code.
char g_settingsFolder[MAX_PATH];
PFN_GSetRepearFuel g_sink = 0;
bool g_sinkSet = false;
PFN_GGetRepearFuel g_source = 0;
bool g_sourceSet = false;

// Finds the module that contains this very function by its address, so the answer is right whether
// the code runs in the program or in a DLL. The reference count is left alone, so nobody has to
// free the handle. On failure the result is 0, which the Win32 calls below take as the main
// program.
HMODULE OwnModule()
{
    HMODULE m = 0;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&OwnModule, &m);
    return m;
}

// LoadStringA returns 0 when the id is not in the module's resources, and the fallback text is
// used then. Either way the text is cut to size and terminated.
void LoadText(UINT id, const char* fallback, char* out, int size)
{
    if (LoadStringA(OwnModule(), id, out, size) <= 0)
        lstrcpynA(out, fallback, size);
}

// The session's corrections, newest last; a run corrected again replaces its record.
struct StoredCorrection {
    CorrectionRecord rec;
};
// When the store is full, Remember drops the record at index 0 to make room.
const int kMaxStored = 256;
StoredCorrection g_stored[kMaxStored];
int g_storedCount = 0;

// Decides whether two records speak of the same run. The mark is left out of the comparison on
// purpose: it is what a correction changes, and comparing it would keep a corrected run from
// finding its record. The name is compared over at most its whole field, so a name that fills the
// field needs no terminator.
bool SameRun(const CorrectionRecord& a, const CorrectionRecord& b)
{
    return strncmp(a.name, b.name, sizeof(a.name)) == 0 && a.number == b.number &&
           a.series == b.series && memcmp(&a.first, &b.first, sizeof(a.first)) == 0 &&
           memcmp(&a.last, &b.last, sizeof(a.last)) == 0;
}

void Remember(const CorrectionRecord& rec)
{
    for (int i = 0; i < g_storedCount; ++i)
        if (SameRun(g_stored[i].rec, rec)) {
            // The new record takes the old one's slot, so there is at most one record per run, and
            // a run corrected again keeps its earlier place in the order of removal.
            g_stored[i].rec = rec;
            return;
        }
    if (g_storedCount == kMaxStored) {
        // Source and target overlap, hence memmove and not memcpy: 255 records move down one place
        // and the freed last slot takes the new record.
        memmove(g_stored, g_stored + 1, sizeof(g_stored[0]) * (kMaxStored - 1));
        --g_storedCount;
    }
    g_stored[g_storedCount++].rec = rec;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Corrections.

void SetGrafCorrectionSink(PFN_GSetRepearFuel sink)
{
    // A null sink switches back to looking up the program's own GSetRepearFuel export in
    // SendGrafCorrection.
    g_sink = sink;
    g_sinkSet = sink != 0;
}

void SetGrafCorrectionSource(PFN_GGetRepearFuel source)
{
    // A null source likewise returns QueryGrafCorrection to the program's GGetRepearFuel export.
    g_source = source;
    g_sourceSet = source != 0;
}

void ClearGrafCorrections() { g_storedCount = 0; }

// Stores the correction for the session first and then passes it on, so QueryGrafCorrection can
// answer for it even when no receiver is found. The result is the receiver's own, or 0 for a null
// record or no receiver.
int SendGrafCorrection(CorrectionRecord* rec)
{
    if (!rec)
        return 0;
    Remember(*rec);
    PFN_GSetRepearFuel fn = g_sink;
    // The lookup is made on each call and not cached, and a program without this export simply
    // yields a null pointer.
    if (!g_sinkSet)
        fn = (PFN_GSetRepearFuel)GetProcAddress(GetModuleHandleA(0), "GSetRepearFuel");
    return fn ? fn(rec) : 0;
}

// Asks the outside source first and falls back on the session's records. 255 is the answer for a
// null record and for a run nobody has corrected.
BYTE TOLVA_CALL QueryGrafCorrection(void* record)
{
    if (!record)
        return 255;
    CorrectionRecord* rec = (CorrectionRecord*)record;
    PFN_GGetRepearFuel fn = g_source;
    if (!g_sourceSet)
        fn = (PFN_GGetRepearFuel)GetProcAddress(GetModuleHandleA(0), "GGetRepearFuel");
    if (fn) {
        BYTE a = fn(record);
        // 0, 254 and 255 from the source do not count as a mark, so the search goes on in the
        // session's records. Any other value ends the query at once.
        if (a != 254 && a != 255 && a != 0)
            return a;
    }
    // A run is asked for with its current mark; the session record of a correction made on it
    // holds the corrected mark (bit 7 toggled), and a run corrected back has its own record.
    for (int i = g_storedCount - 1; i >= 0; --i) {
        const CorrectionRecord& s = g_stored[i].rec;
        if (SameRun(s, *rec)) {
            // The mark is both written into the caller's record and returned, so a caller may use
            // either.
            rec->mark = s.mark;
            return s.mark;
        }
    }
    return 255;
}

// ---------------------------------------------------------------------------------------------
// Settings files.

void SetGrafSettingsFolder(const char* folder)
{
    g_settingsFolder[0] = 0;
    if (folder)
        lstrcpynA(g_settingsFolder, folder, sizeof(g_settingsFolder));
}

// Builds the full path of a settings file. The out buffer must hold MAX_PATH characters; on
// failure after the null check it is left empty. With the folder "D:\Data" and the name "Tolvaran"
// the result is "D:\Data\Tolvaran.ini".
bool GrafIniPath(char* out, UINT stringId, const char* fallback)
{
    if (!out)
        return false;
    out[0] = 0;
    char name[MAX_PATH];
    LoadText(stringId, fallback, name, sizeof(name));
    char folder[MAX_PATH];
    if (g_settingsFolder[0]) {
        lstrcpynA(folder, g_settingsFolder, sizeof(folder));
    } else {
        DWORD n = GetModuleFileNameA(OwnModule(), folder, sizeof(folder));
        // A return equal to the buffer size means the path was cut, and a cut path would point to
        // a wrong folder.
        if (n == 0 || n >= sizeof(folder))
            return false;
        char* slash = strrchr(folder, '\\');
        // The backslash itself is kept, so no separator is added below.
        if (slash)
            slash[1] = 0;
        else
            folder[0] = 0;
    }
    size_t len = strlen(folder);
    // A separator is added just where the folder lacks one; an empty folder gets none, as a lone
    // backslash would turn the name into a path from the drive's root.
    const char* sep = (len && folder[len - 1] != '\\' && folder[len - 1] != '/') ? "\\" : "";
    int w = snprintf(out, MAX_PATH, "%s%s%s.ini", folder, sep, name);
    // snprintf returns the length it would have needed, so MAX_PATH or more means the path was
    // cut. It is wiped so that no caller opens a file under half a name.
    if (w < 0 || w >= MAX_PATH) {
        out[0] = 0;
        return false;
    }
    return true;
}

// Loads the three choices that OnCommand, ToggleCounter and ToggleCounterAll store. Without a path
// the cursor sensor falls back to 9 and the two counter flags keep the values they had.
void WndGrafDatch::ReadSettings()
{
    char path[MAX_PATH];
    if (!GrafIniPath(path, kIniString, "Tolvaran")) {
        m_nNumCursor = 9;
        return;
    }
    // The cast to int turns a stored negative number back into a negative one, so the range test
    // below rejects it.
    int n = (int)GetPrivateProfileIntA(kSection, "numcursor", 9, path);
    // Only the twelve sensors of a device can be read out.
    m_nNumCursor = n >= 0 && n < GRAF_SENSORS ? n : 9;
    m_bCounterCur = GetPrivateProfileIntA(kSection, "counter_cur", 0, path) != 0;
    m_bCounterAll = GetPrivateProfileIntA(kSection, "counter_all", 0, path) != 0;
}

void WndGrafDatch::WriteSetting(const char* key, int value)
{
    char path[MAX_PATH];
    if (!GrafIniPath(path, kIniString, "Tolvaran"))
        return;
    // Sixteen characters hold any 32-bit int: the longest, -2147483648, takes eleven and the
    // terminator.
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    WritePrivateProfileStringA(kSection, key, text, path);
}

// ---------------------------------------------------------------------------------------------
// Menu and commands.

void WndGrafDatch::BuildMenu(KMenu& menu, KMenu& play, KMenu& cursor)
{
    Marshrut* r = m_Sel.m_pMar;
    menu.AppendMenuA(0, GRAF_CMD_RELOAD, (char*)"Исходные показания", 0, 0);
    menu.AppendMenuA(0, GRAF_CMD_OPTIMIZE, (char*)"Оптимизация", 0, 0);
    menu.AppendMenuA(0, GRAF_CMD_STOIANKI, (char*)"Стоянки", 0, 0);
    menu.AppendMenuA(0, GRAF_CMD_ERRKOOR, (char*)"Точки без координат", 0, 0);
    menu.AppendMenuA(0, GRAF_CMD_NOPOINT, (char*)"Пропущенные точки", 0, 0);
    if (r && r->hasCounter) {
        menu.AppendMenuA(0, GRAF_CMD_COUNTER, (char*)"Текущий счётчик", 0, 0);
        menu.AppendMenuA(0, GRAF_CMD_COUNTERALL, (char*)"Общий счётчик", 0, 0);
    }
    menu.AppendMenuA(0, GRAF_CMD_POINTS, (char*)"Графики точками", 0, 0);
    menu.AppendMenuA(0, GRAF_CMD_PANEL, (char*)"Панель масштабирования", 0, 0);
    menu.AppendMenuA(0, GRAF_CMD_SAVE, (char*)"Сохранить", 0, 0);
    menu.AppendMenuA(MF_SEPARATOR, 0, (char*)"", 0, 0);
    menu.AppendMenuA(0, GRAF_CMD_PARAMS, (char*)"Параметры", 0, 0);
    AppendPlayMenu(menu, play);
    if (r) {
        char title[64];
        LoadText(kCursorString, "Курсор", title, sizeof(title));
        const OndrelDev* dev = 0;
        // For a route that is not an AdvMarshrut dev stays null, and all twelve sensors are then
        // listed under the names GetInputName gives.
        if (AdvMarshrut* adv = dynamic_cast<AdvMarshrut*>(r))
            dev = adv->GetOndrelDev();
        // The device numbers its sensors 0-11; the mask's further bits name nothing.
        for (int n = 0; n < GRAF_SENSORS; ++n) {
            // Bit n of inputsOn tells whether sensor n is in use: a mask of 0x801 lists sensors 0
            // and 11 alone.
            if (dev && !(((UINT32)dev->inputsOn >> n) & 1))
                continue;
            char name[32];
            name[0] = 0;
            if (dev && dev->inputs[n][0]) {
                // The 25 bytes of the name are copied whole and terminated here, so the device's
                // field need not end in a zero.
                memcpy(name, dev->inputs[n], 25);
                name[25] = 0;
            } else {
                GetInputName(name, (BYTE)n);
            }
            cursor.AppendMenuA(0, GRAF_CMD_CURSOR0 + n, name, 0, 0);
        }
        menu.AppendMenuA(0, 0, title, &cursor, 0);
    }
    // Done after the submenu is attached, because the item sits in the submenu but is addressed
    // through the top menu.
    menu.CheckMenuItem(GRAF_CMD_CURSOR0 + m_nNumCursor, MF_CHECKED);
    CheckSharedItems(menu);
    WndGrafDatchDraw* d = GetDraw();
    // The two items act as a pair of which one is always checked: optimized when the drawing data
    // is ready, the original readings when it is not ready or there is none.
    menu.CheckMenuItem(d && d->ready ? GRAF_CMD_OPTIMIZE : GRAF_CMD_RELOAD, MF_CHECKED);
    if (m_bCounterCur)
        menu.CheckMenuItem(GRAF_CMD_COUNTER, MF_CHECKED);
    if (m_bCounterAll)
        menu.CheckMenuItem(GRAF_CMD_COUNTERALL, MF_CHECKED);
}

// Shared with the speed pane's menu. The ids run on from GRAF_CMD_PLAY1, and OnCommand turns them
// back into an index of kPlayIntervals.
void WndGrafDatch::AppendPlayMenu(KMenu& menu, KMenu& play)
{
    play.AppendMenuA(0, GRAF_CMD_STOP, (char*)"остановить", 0, 0);
    for (int k = 0; k < 6; ++k)
        play.AppendMenuA(0, GRAF_CMD_PLAY1 + k, (char*)kPlayNames[k], 0, 0);
    menu.AppendMenuA(0, 0, (char*)"Проигрывание", &play, 0);
}

// Checks the items that the sensor, speed and temperature panes have in common, so each BuildMenu
// must append its items before calling this.
void WndGrafDatch::CheckSharedItems(KMenu& menu)
{
    // Just the low byte of this int is the flag, so the rest is masked off.
    if (m_Sel.m_bStoianki & 0xFF)
        menu.CheckMenuItem(GRAF_CMD_STOIANKI, MF_CHECKED);
    // The top byte of the options holds this choice, and any bit set in it counts as on.
    // ToggleErrKoor changes the same byte.
    if (m_nOptions & 0xFF000000u)
        menu.CheckMenuItem(GRAF_CMD_ERRKOOR, MF_CHECKED);
    if (m_bNoPoint)
        menu.CheckMenuItem(GRAF_CMD_NOPOINT, MF_CHECKED);
    // An interval of 0 means playback is stopped, and then no speed is checked. The six intervals
    // differ, so at most one item matches.
    for (int k = 0; k < 6; ++k)
        if (m_nPlayInterval && m_nPlayInterval == kPlayIntervals[k])
            menu.CheckMenuItem(GRAF_CMD_PLAY1 + k, MF_CHECKED);
    // The panel object outlives its window, so the pointer alone does not tell that the panel is
    // open.
    if (m_Panel && m_Panel->m_hWnd)
        menu.CheckMenuItem(GRAF_CMD_PANEL, MF_CHECKED);
    if (m_bPoints)
        menu.CheckMenuItem(GRAF_CMD_POINTS, MF_CHECKED);
}

void WndGrafDatch::ShowMenu()
{
    KMenu menu, play, cursor;
    BuildMenu(menu, play, cursor);
    menu.TrackPopupMenu(m_hInst, m_hWnd);
}

void WndGrafDatch::OnRButtonUp(int, POINT)
{
    // The flag swallows one release of the right button and clears itself, so the next release
    // opens the menu again.
    if (m_bNoMenu) {
        m_bNoMenu = 0;
        return;
    }
    ShowMenu();
}

namespace {

// The pane's menu commands of one id each; playback speeds and cursor sensors are ranges.
struct GrafMenuCommand {
    unsigned short id;
    void (WndGrafDatch::*handler)();
};
const GrafMenuCommand kGrafCommands[] = {
    {GRAF_CMD_NOPOINT, &WndGrafDatch::ToggleNoPoint},
    {GRAF_CMD_ERRKOOR, &WndGrafDatch::ToggleErrKoor},
    {GRAF_CMD_SAVE, &WndGrafDatch::SavePicture},
    {GRAF_CMD_STOP, &WndGrafDatch::StopPlay},
    {GRAF_CMD_PANEL, &WndGrafDatch::TogglePanel},
    {GRAF_CMD_POINTS, &WndGrafDatch::TogglePoints},
    {GRAF_CMD_RELOAD, &WndGrafDatch::ReloadSeries},
    {GRAF_CMD_OPTIMIZE, &WndGrafDatch::OptimizeSeries},
    {GRAF_CMD_PARAMS, &WndGrafDatch::OpenParams},
    {GRAF_CMD_COUNTER, &WndGrafDatch::ToggleCounter},
    {GRAF_CMD_COUNTERALL, &WndGrafDatch::ToggleCounterAll},
};

} // namespace

// Looks the id up in the table first and then tries the two ranges. An id found in none of them is
// ignored.
void WndGrafDatch::OnCommand(unsigned short, unsigned short id, HWND)
{
    for (const GrafMenuCommand& row : kGrafCommands) {
        if (row.id == id) {
            (this->*row.handler)();
            return;
        }
    }
    // The index is safe to use as long as the ids from GRAF_CMD_PLAY1 to GRAF_CMD_PLAY50 are six
    // consecutive numbers, as many as kPlayIntervals has entries.
    if (id >= GRAF_CMD_PLAY1 && id <= GRAF_CMD_PLAY50) {
        SetPlay(kPlayIntervals[id - GRAF_CMD_PLAY1]);
        return;
    }
    if (id >= GRAF_CMD_CURSOR0 && id < GRAF_CMD_CURSOR0 + GRAF_SENSORS) {
        m_nNumCursor = id - GRAF_CMD_CURSOR0;
        // Stored at once, so that ReadSettings finds the choice again.
        WriteSetting("numcursor", m_nNumCursor);
        Draw(1);
    }
}

void WndGrafDatch::ToggleNoPoint()
{
    m_bNoPoint = !m_bNoPoint;
    Draw(1);
}

void WndGrafDatch::ToggleErrKoor()
{
    // XOR with the top byte itself clears it, whichever of its bits were set; when it is empty,
    // bit 24 is set instead. So 0x05000002 becomes 0x00000002 and then 0x01000002, and the lower
    // 24 bits stay as they are.
    m_nOptions ^= (m_nOptions & 0xFF000000u) ? (m_nOptions & 0xFF000000u) : 0x01000000u;
    Draw(1);
}

void WndGrafDatch::StopPlay()
{
    // Stopping with nothing playing leaves nothing running.
    if (m_hWnd)
        KillTimer(m_hWnd, GRAF_PLAY_TIMER);
    // The zero also takes the check mark off the playback speeds in CheckSharedItems.
    m_nPlayInterval = 0;
}

// The zoom panel closed when open, else made (once) and shown on top.
void WndGrafDatch::TogglePanel()
{
    if (m_Panel && m_Panel->m_hWnd) {
        // Only the window goes; the object is kept and used again at the next opening.
        DestroyWindow(m_Panel->m_hWnd);
        return;
    }
    if (!m_Panel)
        m_Panel = new (std::nothrow) WndPanelM();
    if (m_Panel) {
        RECT r = {0, 0, 191, 42};
        if (m_Panel->Create(m_hInst, m_hWnd, 0x42800000, r, 5121, 0)) {
            SetWindowPos(m_Panel->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            ShowWindow(m_Panel->m_hWnd, SW_SHOW);
        }
    }
}

void WndGrafDatch::TogglePoints()
{
    m_bPoints = !m_bPoints;
    Draw(1);
}

void WndGrafDatch::OpenParams()
{
    if (m_hWnd)
        SendMessageToParents(m_hWnd, WM_OPENPROPERTIES, 1, 0);
}

void WndGrafDatch::ToggleCounter()
{
    m_bCounterCur = !m_bCounterCur;
    WriteSetting("counter_cur", m_bCounterCur ? 1 : 0);
    Draw(1);
}

void WndGrafDatch::ToggleCounterAll()
{
    m_bCounterAll = !m_bCounterAll;
    WriteSetting("counter_all", m_bCounterAll ? 1 : 0);
    Draw(1);
}

// ---------------------------------------------------------------------------------------------
// Picture.

namespace {

// The length test comes first, because stepping back from the end of a path shorter than the
// extension would leave the string. Case is ignored, so ".PNG" passes too.
bool EndsWith(const char* path, const char* ext)
{
    size_t a = strlen(path), b = strlen(ext);
    return a >= b && lstrcmpiA(path + a - b, ext) == 0;
}

struct PngJump {
    jmp_buf jump;
};

// libpng requires that its error handler does not return. The jump leads back to the setjmp in
// WritePng, which finds its buffer through the pointer given to png_create_write_struct.
void PngError(png_structp png, png_const_charp)
{
    PngJump* j = (PngJump*)png_get_error_ptr(png);
    longjmp(j->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Writes a top-down picture of four bytes a pixel without gaps between rows as a 24-bit RGB PNG;
// the fourth byte is dropped. The caller opens and closes the file.
bool WritePng(FILE* f, const BYTE* bgra, int w, int h)
{
    PngJump j;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &j, PngError, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    BYTE* row = (BYTE*)malloc((size_t)w * 3);
    if (!info || !row) {
        free(row);
        png_destroy_write_struct(&png, info ? &info : 0);
        return false;
    }
    // Any libpng error in the calls below lands here with a nonzero value. row, png and info are
    // set before this point and not changed until the cleanup, so their values are still defined
    // after the jump.
    if (setjmp(j.jump)) {
        free(row);
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        const BYTE* src = bgra + (size_t)y * w * 4;
        for (int x = 0; x < w; ++x) {
            // The source holds blue, green, red, while PNG wants red, green, blue: the bytes 10,
            // 20, 30 are written as 30, 20, 10.
            row[x * 3] = src[x * 4 + 2];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4];
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    free(row);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Takes the same pixels as WritePng. BMP stores blue, green, red as the source does, so the first
// three bytes of each pixel are copied without a swap.
bool WriteBmp(FILE* f, const BYTE* bgra, int w, int h)
{
    // BMP rows are padded to a multiple of four bytes: 5 pixels make 15 bytes, and (15 + 3) & ~3
    // gives 16.
    int stride = (w * 3 + 3) & ~3;
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    memset(&fh, 0, sizeof(fh));
    memset(&ih, 0, sizeof(ih));
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(ih);
    fh.bfSize = fh.bfOffBits + (DWORD)stride * h;
    ih.biSize = sizeof(ih);
    ih.biWidth = w;
    ih.biHeight = h;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    if (fwrite(&fh, sizeof(fh), 1, f) != 1 || fwrite(&ih, sizeof(ih), 1, f) != 1)
        return false;
    // Zeroed memory keeps the padding bytes at the end of each row at 0, since the copy loop does
    // not touch them.
    BYTE* row = (BYTE*)calloc((size_t)stride, 1);
    if (!row)
        return false;
    bool ok = true;
    // The positive biHeight declares a bottom-up picture, so the last row is written first. The
    // loop ends at the first failed write.
    for (int y = h - 1; y >= 0 && ok; --y) {
        const BYTE* src = bgra + (size_t)y * w * 4;
        for (int x = 0; x < w; ++x)
            memcpy(row + x * 3, src + x * 4, 3);
        ok = fwrite(row, (size_t)stride, 1, f) == 1;
    }
    free(row);
    return ok;
}

}  // namespace

// Copies the device context into a bitmap whose pixels can be read directly, then hands them to
// the writer chosen by the extension. Anything but .png or .bmp is refused before a bitmap or file
// is made.
bool SavePictureFile(HDC dc, int w, int h, const char* path)
{
    if (!dc || w <= 0 || h <= 0 || !path || !path[0])
        return false;
    bool png = EndsWith(path, ".png"), bmp = EndsWith(path, ".bmp");
    if (!png && !bmp)
        return false;
    BITMAPINFO bi;
    memset(&bi, 0, sizeof(bi));
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // A negative height asks for a top-down bitmap, so row 0 is the top one, as both writers
    // expect.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = 0;
    HBITMAP dib = DbgCreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, 0, 0, DBGPOS);
    if (!dib || !bits) {
        if (dib)
            DbgDeleteObject(dib, DBGPOS);
        return false;
    }
    HDC mem = DbgCreateCompatibleDC(dc, DBGPOS);
    bool ok = false;
    if (mem) {
        HGDIOBJ old = SelectObject(mem, dib);
        BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
        // GDI may batch its drawing, so it has to be flushed before the bits are read through the
        // pointer.
        GdiFlush();
        // The bitmap must be out of the device context before it can be deleted below.
        SelectObject(mem, old);
        DbgDeleteDC(mem, DBGPOS);
        FILE* f = fopen(path, "wb");
        if (f) {
            ok = png ? WritePng(f, (const BYTE*)bits, w, h) : WriteBmp(f, (const BYTE*)bits, w, h);
            // fclose stands first so that the file is closed even when the writer failed. Its
            // result counts too, because buffered data may fail to reach the disk only now.
            ok = fclose(f) == 0 && ok;
            // A half-written picture is not left behind.
            if (!ok)
                DeleteFileA(path);
        }
    }
    DbgDeleteObject(dib, DBGPOS);
    return ok;
}

// Proposes a name from the device and the day of the route's last point. Device number 123 with a
// last point on 5 March 2024 gives the device name followed by "_000123_050324.png". Without a
// route or points the name stays empty.
void WndGrafDatch::PictureFileName(char* out, int size)
{
    if (!out || size <= 0)
        return;
    out[0] = 0;
    Marshrut* r = m_Sel.m_pMar;
    if (!r || r->GetKolToch() == 0)
        return;
    TimeFun tf;
    tf.SetYearWindow(r->currentYear);
    int y, mo, d, h, mi, s;
    tf.UnpackTime(r->GetMTochka(r->GetKolToch() - 1)->time, &y, &mo, &d, &h, &mi, &s);
    // One character longer than the field, so that a device name filling all of it is still copied
    // whole and terminated.
    char name[sizeof(r->deviceName) + 1];
    lstrcpynA(name, r->deviceName, sizeof(name));
    snprintf(out, size, "%s_%06d_%02d%02d%02d.png", name, r->deviceNumber, d, mo, (y - 2000) % 100);
}

// Saves the pane's memory image and not the screen, so windows lying over the pane do not get into
// the picture. The path is remembered just on success.
bool WndGrafDatch::SavePictureTo(const char* path)
{
    RECT rc;
    if (!m_hWnd || !m_hdcMem || !GetClientRect(m_hWnd, &rc))
        return false;
    if (!SavePictureFile(m_hdcMem, rc.right, rc.bottom, path))
        return false;
    lstrcpynA(m_szSavedPath, path, sizeof(m_szSavedPath));
    return true;
}

void WndGrafDatch::SavePicture()
{
    if (!m_pStat || !m_Sel.m_pMar)
        return;
    char file[512];
    PictureFileName(file, sizeof(file));
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof(ofn));
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = "FilePNG (*.png)\0*.png\0\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof(file);
    ofn.Flags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    // Cancelling the dialog also ends up here and brings no message.
    if (!GetSaveFileNameA(&ofn))
        return;
    if (!SavePictureTo(file))
        MessageBoxA(m_hWnd, "Не удалось сохранить рисунок.", "Внимание!", MB_OK | MB_ICONWARNING);
}

// ---------------------------------------------------------------------------------------------
// Tooltips.

GraphToolTipWnd::GraphToolTipWnd() { m_text[0] = 0; }

void GraphToolTipWnd::SetText(const char* text)
{
    lstrcpynA(m_text, text ? text : "", sizeof(m_text));
    if (m_hWnd)
        InvalidateRect(m_hWnd, 0, TRUE);
}

// Creates the window on first use and then reuses it. The rectangle gives the position, while the
// size is measured from the text, so SetText has to come before Show. Returns 0 when the window
// cannot be made.
int GraphToolTipWnd::Show(HINSTANCE instance, HWND owner, RECT rect)
{
    if (!m_hWnd && !CreateEx(instance, owner, WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                             rect, 0, 5118, 0))
        return 0;
    HDC dc = DbgGetDC(m_hWnd, DBGPOS);
    SIZE s = {100, 16};
    if (dc) {
        // Must be the font OnPaint draws with, or the measured size would not fit the text.
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        GetTextExtentPoint32A(dc, m_text, (int)strlen(m_text), &s);
        SelectObject(dc, old);
        DbgReleaseDC(m_hWnd, dc, DBGPOS);
    }
    // The extra 8 and 6 pixels leave room for the border and for the offset of 3 and 2 at which
    // OnPaint puts the text. The window is shown without activation, so the keyboard focus stays
    // where it was.
    SetWindowPos(m_hWnd, HWND_TOPMOST, rect.left, rect.top, s.cx + 8, s.cy + 6,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(m_hWnd, 0, TRUE);
    return 1;
}

void GraphToolTipWnd::Hide()
{
    if (m_hWnd)
        ShowWindow(m_hWnd, SW_HIDE);
}

void GraphToolTipWnd::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    HBRUSH b = DbgCreateSolidBrush(GetSysColor(COLOR_INFOBK), DBGPOS);
    if (b) {
        FillRect(dc, &rc, b);
        DbgDeleteObject(b, DBGPOS);
    }
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    TextOutA(dc, 3, 2, m_text, (int)strlen(m_text));
    SelectObject(dc, old);
    EndPaint(m_hWnd, &ps);
}

void WndGrafDatch::OnMouseHover(int keys, POINT point)
{
    m_ptMouse = point;
    if (keys != 0 || !m_Sel.m_pMar || !m_pStat)
        return;
    Draw(1);
    // The hit is read after the redraw with the new mouse position, not before it.
    int hit = m_nHitSeries;
    const OndrelDev* dev = GetDevice();
    if (hit < 0 || !dev)
        return;
    char text[128];
    text[0] = 0;
    // The counters are reported under their menu command ids, well apart from the series numbers
    // handled below.
    if (hit == GRAF_CMD_COUNTER || hit == GRAF_CMD_COUNTERALL) {
        snprintf(text, sizeof(text), "%s = %.0f",
                 hit == GRAF_CMD_COUNTER ? "Текущий счётчик" : "Общий счётчик", m_fHitValue);
        if (m_hToolTip) {
            POINT sp = point;
            ClientToScreen(m_hWnd, &sp);
            // The position is in screen coordinates, 24 pixels above the pointer.
            SendMessageA(m_hToolTip, TTM_TRACKPOSITION, 0, MAKELPARAM(sp.x, sp.y - 24));
            TOOLINFOA ti;
            memset(&ti, 0, sizeof(ti));
            ti.cbSize = TTTOOLINFOA_V2_SIZE;
            ti.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
            ti.hwnd = m_hWnd;
            ti.uId = (UINT_PTR)m_hWnd;
            ti.lpszText = text;
            SendMessageA(m_hToolTip, TTM_SETTOOLINFOA, 0, (LPARAM)&ti);
            SendMessageA(m_hToolTip, TTM_TRACKACTIVATE, TRUE, (LPARAM)&ti);
        }
    } else {
        // Turns the series number into the sensor's place plus 2: series 1 gives slot 10 and so
        // input 8, series 10 gives slot 11 and input 9, series 0 gives slot 13 and input 11, and
        // series 2 to 9 keep their number.
        int slot;
        if (hit == 1)
            slot = 10;
        else if (hit == 0)
            slot = 13;
        else if (hit >= 10 && hit <= 12)
            slot = hit + 1;
        else
            slot = hit;
        // Slots 2 to 13 are exactly the indexes 0 to 11 of the device's inputs, so anything else
        // would read outside the names.
        if (slot < 2 || slot > 13)
            return;
        char name[26];
        memcpy(name, dev->inputs[slot - 2], 25);
        name[25] = 0;
        snprintf(text, sizeof(text), "%s = %.0f", name, m_fHitValue);
    }
    m_ToolTip.SetText(text);
    POINT sp = point;
    ClientToScreen(m_hWnd, &sp);
    RECT r = {sp.x, sp.y, 400, 400};
    m_ToolTip.Show(m_hInst, m_hWnd, r);
    m_ptTip = point;
    // With TME_CANCEL this withdraws the hover request and does not make a new one.
    TRACKMOUSEEVENT tme = {sizeof(tme), TME_HOVER | TME_CANCEL, m_hWnd, HOVER_DEFAULT};
    TrackMouseEvent(&tme);
}
