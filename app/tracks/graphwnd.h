// The graph panes of a route: the sensor graph (analog inputs as lines with their marked fills
// and drains, digital inputs as bars, the counters, stop, no-fix and gap bands, a cursor that
// lands on samples), the speed graph with its draggable speed criterion and the temperature
// graph; and the small floating zoom panel with its tool bar. All of them run on the thread of
// their windows and read the route's statistics without a lock once its thread is done.
#pragma once

#include <windows.h>

#include "kmenu.h"
#include "kwnd.h"
#include "ktoolbar.h"
#include "marshrut.h"
#include "plugin.h"
#include "records.h"
#include "routemsgs.h"
#include "stat.h"

#ifndef WM_GRAFGETSPAN
#define WM_GRAFGETSPAN 1628   // float* time span (s) / float* value span: both written; 0
#endif
#ifndef WM_GRAFSETSPAN
#define WM_GRAFSETSPAN 1629   // float* / float* (null: the first for both): zoom; 0 0 shows all
#endif
#ifndef WM_GRAFPICTURE
#define WM_GRAFPICTURE 1634   // 0 / MAKELPARAM(width, height): the window's picture (HBITMAP)
#endif
#ifndef WM_GRAFREDRAW
#define WM_GRAFREDRAW 1391    // 0 / 0: full redraw
#endif
#ifndef KWM_GETTABIMAGE
#define KWM_GETTABIMAGE 10041 // char[260] / 0: image file shown beside a caption
#endif

// The cursor block of a graph pane; WM_ROUTECURSOR carries its address.
struct RouteSelection {
    int m_bStoianki;       // low byte non-zero: show the stop bands
    Marshrut* m_pMar;      // the route (an AdvMarshrut of the collection)
    PackedTime m_tCursor;  // cursor moment
    DWORD m_nCursor;       // its sample index
};

#ifndef _WIN64
static_assert(sizeof(RouteSelection) == 16, "cursor block of a graph pane");
#endif

// Commands of the graph panes' context menus.
enum GrafCommand {
    GRAF_CMD_NOPOINT = 99,      // "Пропущенные точки"
    GRAF_CMD_ERRKOOR = 173,     // "Точки без координат"
    GRAF_CMD_SAVE = 179,        // "Сохранить"
    GRAF_CMD_STOP = 190,        // "остановить"
    GRAF_CMD_PLAY1 = 191,       // 191-196: playback speeds
    GRAF_CMD_PLAY50 = 196,
    GRAF_CMD_PANEL = 209,       // "Панель масштабирования"
    GRAF_CMD_POINTS = 210,      // "Графики точками"
    GRAF_CMD_STOIANKI = 241,    // "Стоянки"
    GRAF_CMD_RELOAD = 264,      // "Исходные показания"
    GRAF_CMD_OPTIMIZE = 265,    // "Оптимизация"
    GRAF_CMD_PARAMS = 266,      // "Параметры"
    GRAF_CMD_COUNTER = 1000,    // "Текущий счётчик"
    GRAF_CMD_COUNTERALL = 1001, // "Общий счётчик"
    GRAF_CMD_CURSOR0 = 5261,    // 5261 + sensor: the sensor read out at the cursor
};

const int GRAF_SENSORS = 12;          // sensors 0-11 of a device
const UINT_PTR GRAF_PLAY_TIMER = 1;
const int GRAF_X0 = 30, GRAF_TOP = 10;  // plot rectangle: (30, 10, width - 10, height - 20)

// Where a correction the user made in a graph goes: the main program's GSetRepearFuel, bound
// by name in the program's module (null there: the correction stays in memory only). Tests put
// their own in; null restores the binding by name.
void SetGrafCorrectionSink(PFN_GSetRepearFuel sink);
int SendGrafCorrection(CorrectionRecord* rec);
// The stored correction of a run, as the series processing asks for it: the host's answer
// (GGetRepearFuel) when it knows one, else the graphs' own record of what the user corrected in
// this session; 255 when neither has one. The record's mark is set to the corrected mark.
BYTE TOLVA_CALL QueryGrafCorrection(void* record);
// Forgets the session's corrections (tests; a new session starts empty).
void ClearGrafCorrections();
// The host's GGetRepearFuel is asked first; tests put their own in (null: bound by name again).
void SetGrafCorrectionSource(PFN_GGetRepearFuel source);

// The settings files of the graph panes live in this folder instead of the program's (tests);
// null or empty: the program's folder again.
void SetGrafSettingsFolder(const char* folder);
// <folder>\<string id of the program, else fallback>.ini; false when it would not fit.
bool GrafIniPath(char* out, UINT stringId, const char* fallback);

// Writes the picture in dc (width x height from its top-left) to a file in the format of its
// extension (".png" or ".bmp", case ignored); false for another extension or when the file
// cannot be written.
bool SavePictureFile(HDC dc, int width, int height, const char* path);

// A plain popup that shows one line of text beside the mouse.
class GraphToolTipWnd : public KWnd {
public:
    GraphToolTipWnd();
    // At most 1024 characters are kept.
    void SetText(const char* text);
    // Shows the popup at the rectangle's top-left, sized to its text.
    int Show(HINSTANCE instance, HWND owner, RECT rect);
    void Hide();
    void OnPaint() override;
    const char* GetText() const { return m_text; }

private:
    char m_text[1025];
};

class WndPanelM;

// The view a pane draws: its time range, value range, cursor and the whole value range.
struct GrafView {
    PackedTime* start;
    PackedTime* end;
    float* lower;
    float* upper;
    PackedTime* cursor;
    PackedTime defaultCursor;
    float rangeMin;  // whole value range
    float rangeMax;
};

// The sensor graph pane.
class WndGrafDatch : public KWnd {
public:
    WndGrafDatch();
    ~WndGrafDatch() override;

    int Create(HINSTANCE instance, HWND parent, unsigned long style, RECT rect,
               unsigned int number, unsigned long menu) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnMouseHover(int keys, POINT point) override;
    void OnMouseMove(int keys, POINT point) override;
    void OnMouseWheel(int keys, int delta, POINT point) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnPaint() override;
    void OnRButtonUp(int keys, POINT point) override;
    void OnSize(int type, SIZE size) override;
    void OnTimer(UINT_PTR id, void* procedure) override;

    // Binds a route (null: none) with its cursor and display options, and redraws.
    virtual int SetMarshrut(int stoianki, Marshrut* route, PackedTime cursorTime,
                            DWORD cursorIndex, DWORD options, BYTE noPoint);
    // -1: the cursor returns to the first sample; 0: nothing; another moment: the cursor moves
    // there. The index is not used.
    virtual void SetCursorTime(PackedTime time, DWORD index);
    // 1: everything; 0: the cached picture with the cursor.
    virtual int Draw(BYTE full);
    virtual void DrawFuel(int series, HDC dc, WndGrafDatchDraw* d);
    virtual void DrawErrKoor(HDC dc);
    virtual void DrawNoPoint(HDC dc);
    virtual void DrawOsX(HDC dc);
    virtual void DrawOsY(HDC dc);
    virtual void DrawStoianki(HDC dc);
    virtual void DrawCounter(HDC dc);
    virtual void DrawCounterAll(HDC dc);
    virtual DWORD GetScrollStep(int bar);
    virtual void MakeKoef();
    virtual void ScrollTo(int bar, int position);
    virtual bool CenterOnCursor();
    virtual void CenterOnValue(float value);

    // The view this pane shows; false without route, statistics or series record.
    virtual bool GetView(GrafView& v);
    // Zoom to the spans (WM_GRAFSETSPAN).
    virtual void SetSpan(float h, float v);
    // The layers drawn over the bands and axes in a full drawing.
    virtual void DrawSeries(HDC dc);
    // The read-out at the cursor: name (may stay empty) and value text for the sample.
    virtual void CursorReadout(int sample, char* name, int nameSize, char* value, int valueSize);
    // The items of the pane's context menu with their check marks; play and cursor are its
    // two submenus (the caller keeps the three alive while the menu is open).
    virtual void BuildMenu(KMenu& menu, KMenu& play, KMenu& cursor);
    // The context menu at the mouse.
    void ShowMenu();

    // The series record shown (null without a route or statistics).
    WndGrafDatchDraw* GetDraw() const;
    Marshrut* GetMarshrut() const { return m_Sel.m_pMar; }
    // The device record: WM_GETDEVICE of the route's device up the parent chain, else the
    // route's own copy; null without either.
    const OndrelDev* GetDevice();
    // Whether sensor n (0-11) is fitted: always without a device record.
    bool SensorPresent(int n);
    // The name of sensor n: the device record's, else the default one.
    void SensorName(int n, char* out, int size);

    // Pixel of a moment and of a value on the current scale (x 0 before the view start). A
    // view of no time or no value range puts everything in the middle of the plot.
    int XOf(PackedTime t);
    int YOf(float v);
    // The sample at exactly that moment, or -1.
    int FindSample(PackedTime t);

    void ToggleStoianki();
    // WndProc's handlers: the view's messages, the picture, the scroll bars, own commands.
    bool OnViewMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer);
    HBITMAP MakePicture(int w, int h);
    void OnScroll(int bar, int code);
    bool OnPaneCommand(unsigned short id);
    void ReloadSeries();
    void OptimizeSeries();
    // Toggles bit 7 of the marked run of series s around sample target and hands the run to
    // the host; false when the right, the series or the user's answer says no.
    bool CorrectReadings(DWORD target, int s);
    // The picture's proposed file name: "<device>_<number>_<ddmmyy>.png" of the last point.
    void PictureFileName(char* out, int size);
    // Asks for a file and writes the picture as shown.
    void SavePicture();
    bool SavePictureTo(const char* path);
    void ReadSettings();
    void WriteSetting(const char* key, int value);
    void SetPlay(DWORD interval);
    // OnCommand's menu commands.
    void ToggleNoPoint();
    void ToggleErrKoor();
    void StopPlay();
    void TogglePanel();
    void TogglePoints();
    void OpenParams();
    void ToggleCounter();
    void ToggleCounterAll();

    // Draws the line through p[0..n-1] within clip: runs of points in one pixel column are
    // drawn as one vertical stroke, so a line costs about one segment per column.
    void DrawClippedPolyline(HDC dc, POINT* p, int n, const RECT& clip);
    // One stretch of a line with the DC's pen (a wide pen as offset thin lines).
    void DrawWide(HDC dc, POINT* p, int n);

    // Fields.
    GraphToolTipWnd m_ToolTip;
    MachineryRecord m_Machinery;  // the register's entry (contract/records.h)
    HDC m_hdcMem;
    HBITMAP m_hbmMem;
    WndPanelM* m_Panel;
    POINT m_ptTip;
    int m_nHitSeries;
    float m_fHitValue;
    POINT m_ptMouse;
    DWORD m_nOptions;
    BYTE m_bNoPoint;
    RouteSelection m_Sel;
    HWND m_hToolTip;
    HDC m_hdcCache;
    HBITMAP m_hbmCache;
    HFONT m_hFont;
    HPEN m_hPenSeries;
    HPEN m_hPenCursor;
    COLORREF m_crCursorText;
    COLORREF m_crAxis;
    COLORREF m_crTick;
    Stat* m_pStat;
    float m_koefX;
    float m_koefY;
    POINT* m_to;
    DWORD m_nTo;      // the sample count the buffer was made for
    DWORD m_nToRoom;  // the points it holds
    POINT m_ptAxis[3];
    int m_nNumCursor;
    HBITMAP m_hbmPicture;
    BYTE m_bNoMenu;
    float m_fScrollScale;
    BYTE m_bPoints;
    DWORD m_nPlayInterval;
    BYTE m_bCounterCur;
    BYTE m_bCounterAll;

    char m_szSavedPath[MAX_PATH];  // the last picture written

protected:
    int RightEdge();
    int BottomEdge();
    void MakeMemory(int width, int height);
    void FreeMemory();
    void FreePoints();
    bool AllocPoints(DWORD count, const char* source);
    // Sets the cursor on sample i, tells the parents.
    void MoveCursorTo(DWORD i);
    void SendCursor();
    // Cursor line, time text and read-out.
    void DrawCursor(HDC dc, PackedTime t);
    // Band from x1 to x2 over the plot's height.
    void DrawBand(HDC dc, int x1, int x2, COLORREF colour);
    // The pen of the series; replaces m_hPenSeries.
    HPEN SeriesPen(int width, COLORREF colour);
    // The line of values value(i) for samples a..e (inclusive) with hit id; reduces each pixel
    // column to its first, lowest, highest and last point in m_to (AllocPoints makes room for
    // four a column and one each side of the plot).
    template <class F>
    void DrawValueLine(HDC dc, DWORD a, DWORD e, const RECT& clip, int hitId, F value);
    void HitTest(int x, int y, int id, float value);
    // A counter curve in its pen when shown and the route has counters: scale(r, v, bottom)
    // makes the rule y(i, hit) that gives the pixel row of point i and the value its hit test
    // reports.
    template <class Scale>
    void DrawCounterCurve(HDC dc, bool shown, COLORREF colour, int hitId, Scale scale);
    // Asks the machinery register for the record of the route's device (PM_GETMACHINERY).
    void QueryMachinery();
    // Hides the value tooltips once the mouse is 11 pixels or more from where they were shown.
    void HideTipAway(POINT point);
    // The route's time rules and the plot's right and bottom edge as the last scaling found
    // them: every pixel of a drawing is computed with these.
    TimeFun m_tf;
    int m_right, m_bottom;
    // Seconds since 2000 of a moment, the day's part kept from the moment asked before.
    unsigned SecondsOf(PackedTime t);
    PackedTime m_dayKey;
    unsigned m_daySeconds;
    PackedTime m_startKey;  // the view start whose seconds m_startSeconds holds
    unsigned m_startSeconds;
    // A thin pen of the colour of the wide one in use: wide lines are drawn as offset thin ones.
    HPEN m_hThinPen;
    COLORREF m_crThin;
    void PrepareScale();
    // The axes along the client area's edges and the scale: `seconds` across the plot and
    // lower..upper up it. A client area of no plot leaves both as they were.
    void SetAxes(unsigned seconds, float lower, float upper);
    // The play submenu ("Проигрывание") at the end of a pane's menu.
    void AppendPlayMenu(KMenu& menu, KMenu& play);
    // The check marks of the items every pane's menu has: bands, points, panel, play speed.
    void CheckSharedItems(KMenu& menu);
    bool m_bBlackTicks;  // the tick marks under the time labels in black, not the grid colour
    void BuildColumns();
    // The first sample index of every pixel column of the plot (m_colFirst[c - x0]).
    DWORD* m_colFirst;
    int m_nCols;     // columns of the last full drawing (the table's entries in use)
    int m_nColsCap;  // entries the table has room for
    DWORD m_firstInView;  // first sample not before the view start
    DWORD m_colEnd;       // first sample right of the plot
    bool m_bTracking;
    void MoveAndDrawCursor(DWORD i);
};

// The speed graph pane: the route's speeds with the speed criterion line, on a view of its own.
class WCGDMWndSpeed : public WndGrafDatch {
public:
    WCGDMWndSpeed();
    ~WCGDMWndSpeed() override;

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnMouseMove(int keys, POINT point) override;
    void OnRButtonUp(int keys, POINT point) override;
    int SetMarshrut(int stoianki, Marshrut* route, PackedTime cursorTime, DWORD cursorIndex,
                    DWORD options, BYTE noPoint) override;
    void SetCursorTime(PackedTime time, DWORD index) override;
    void MakeKoef() override;
    bool GetView(GrafView& v) override;
    void DrawSeries(HDC dc) override;
    void CursorReadout(int sample, char* name, int nameSize, char* value, int valueSize) override;
    void BuildMenu(KMenu& menu, KMenu& play, KMenu& cursor) override;

    void DrawSpeed(HDC dc);
    void DrawMaxSpeed(HDC dc);
    void ReadSpeedMax();
    void WriteSpeedMax();

    int m_bDragLimit;
    PackedTime m_tCursorOwn;
    PackedTime m_tViewStart, m_tViewEnd;
    float m_fViewMax, m_fViewMin;
    float m_fMax;
    float m_fSpeedMax;
    WORD* m_linemaxSpeed;

protected:
    // The speed criterion of the machinery record, or 0 when none was found.
    WORD MachinerySpeed();
    bool AllocSpeedLine(DWORD count, const char* source);
    // Allocates the point buffer and the criterion line and computes the scale; the range is
    // computed first by range() when m_fMax asks for it.
    template <class F>
    void MakeKoefWith(const char* source, F range);
};

// The temperature graph pane: the device's temperature inputs on a range that goes below 0.
class WCGDMWndTemper : public WCGDMWndSpeed {
public:
    WCGDMWndTemper();
    ~WCGDMWndTemper() override;

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int SetMarshrut(int stoianki, Marshrut* route, PackedTime cursorTime, DWORD cursorIndex,
                    DWORD options, BYTE noPoint) override;
    void MakeKoef() override;
    bool GetView(GrafView& v) override;
    void DrawSeries(HDC dc) override;
    void CursorReadout(int sample, char* name, int nameSize, char* value, int valueSize) override;
    void BuildMenu(KMenu& menu, KMenu& play, KMenu& cursor) override;
    void DrawTemperature(HDC dc, int series);
    // Sensor n (8-11) is a temperature input of the route's device.
    bool IsTemperature(int n);

    float m_fMin;
};

// A plain window holding a tool bar; its buttons' commands go to its parent with this window as
// the source.
class WndToolBar : public KWnd {
public:
    int Create(HINSTANCE instance, HWND parent);
    using KWnd::Create;
    int AddItem(const char* image, const char* text, int id, const char* tooltip);
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    KToolBar m_ToolBar;
};

// The floating zoom panel of a graph pane: a caption strip with a close button over a tool bar
// of seven zoom buttons. It talks to its graph through the span messages only.
class WndPanelM : public KWnd {
public:
    WndPanelM();
    ~WndPanelM() override;

    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnMoving(RECT* rect) override;
    void OnMove(POINT position) override;
    void OnPaint() override;
    void OnSize(int type, SIZE size) override;
    void OnDestroy() override;

    // Runs zoom command 1-7 on the graph.
    void Zoom(int command);
    // The rectangle (screen) that a moving panel is kept in.
    RECT AllowedArea();

    void OnLButtonUp(int keys, POINT point) override;
    void OnMouseMove(int keys, POINT point) override;

    HWND m_hClose;
    WndToolBar m_ToolBar;
    // The panel moves itself while its strip is dragged, so the system's way of dragging
    // windows (and its setting for all windows) stays as the user chose it.
    bool m_bDragging;
    POINT m_ptGrab;  // cursor minus the panel's top-left (screen) at the press

    // Ends a drag on every path: button up, capture lost, destruction.
    void EndDrag();

private:
    void RestorePlacement();
    bool DrawClose(const DRAWITEMSTRUCT* di);
};

// The zoom factor of the panel and the wheel.
const float GRAF_ZOOM = 1.1f;
