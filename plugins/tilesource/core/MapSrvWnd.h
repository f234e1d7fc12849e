// The tile map window: a raster map of one provider and view made of 256-pixel tiles. The
// world at scale s (0..17) is a square of 2^(25-s) pixels, x from longitude -180 eastward, y from
// the southern latitude limit northward; tile (column, row) holds world pixels [256 column,
// 256 column + 256) x [256 row, 256 row + 256), row 0 the southernmost. Each tile is drawn from
// memory, from the cache files or, failing both, asked for from the map server under the
// request throttle; once the tiles are drawn every plug-in may draw over them (PM_PREDRAWMAP).
//
// Everything runs on the window's own thread: the server link posts tiles and texts to it.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <list>
#include <string>
#include <unordered_map>

#include "KThread.h"
#include "TCPmap.h"
#include "TileCache.h"
#include "TileImage.h"
#include "TileRequests.h"
#include "kwnd.h"
#include "projection.h"
#include "plugin.h"
#include "records.h"

#define MAPSRV_TILE 256
#define MAPSRV_MAX_SCALE 17
#define MAPSRV_PLACE_CENTRAL 2
#define MAPSRV_GETPLACEMENT 10036
#define MAPSRV_DRAG_NONE 0
#define MAPSRV_DRAG_ZOOM 1
#define MAPSRV_DRAG_PAN 3
// A drag shorter than this (across and down) is a click.
#define MAPSRV_DRAG_MIN 10

// The window's commands (context menu).
enum {
    MAPSRV_CMD_ANALYSIS = 98,
    MAPSRV_CMD_TRACKING = 99,
    MAPSRV_CMD_ACCOUNT = 100,
    MAPSRV_CMD_OPTIONS = 101,
    MAPSRV_CMD_LISSTRA = 103,
    MAPSRV_CMD_CLEARCACHE = 140,
};

// Latitude limits of the world square: most providers, and providers 1 and 6.
#define MAPSRV_LAT_LIMIT 85.0511287798066
#define MAPSRV_LAT_LIMIT_ELLIPSOID 85.084065

class MapSrvWnd : public KWnd {
public:
    // Sends a tile request (scale, column, row, provider, view, forced): true when queued.
    typedef std::function<bool(int, long, long, unsigned char, unsigned char, bool)> Requester;
    // Called with the overlay record after the tiles are drawn.
    typedef std::function<void(const MapOverlayRecord&)> OverlaySender;
    typedef DWORD (*Clock)();
    // A left click or a hover as the click record of the map windows; the answer of the send.
    typedef std::function<int(const PluginMouseRecord&)> ClickSender;
    // A command chose a kind, provider and view (stored, saved and applied by the owner).
    typedef std::function<void(int kind, unsigned char provider, unsigned char view)> TypeChooser;
    // The context menu at a window point (tests record it instead of opening one).
    typedef std::function<void(POINT)> MenuOpener;

    MapSrvWnd();
    ~MapSrvWnd() override;

    void SetRequester(const Requester& r) { m_requester = r; }
    void SetOverlaySender(const OverlaySender& s) { m_overlay = s; }
    void SetClock(Clock c) { m_clock = c; }
    void SetClickSender(const ClickSender& s) { m_click = s; }
    void SetTypeChooser(const TypeChooser& c) { m_chooseType = c; }
    void SetOptionsOpener(const std::function<void()>& o) { m_openOptions = o; }
    void SetMenuOpener(const MenuOpener& m) { m_openMenu = m; }
    // Told the window as soon as it exists, before its first picture asks for tiles: the server
    // link must know where the answers go before they come.
    void SetOnCreated(const std::function<void(HWND)>& f) { m_created = f; }
    // Where the menu icons are ("<folder>\imgs\<name>").
    void SetImageFolder(const char* folder);
    // The copy of the plug-in the window belongs to: copies after the first end their titles
    // in " (n)".
    void SetCopyNumber(int n) { m_copy = n; }
    TileCache& Cache() { return m_cache; }

    int CreateMapWnd(HINSTANCE instance, HWND parent, int kind, unsigned char provider, unsigned char view);
    int SetTypeOnly(int kind, unsigned char provider, unsigned char view);
    void SetCacheSize(int megabytes);
    void SetScale(int scale);
    void SetCenter(double latitude, double longitude);
    void SetView(int scale, double latitude, double longitude);
    void SetCenterPoint(double x, double y);
    void ClampView();
    void ReDrawMap(bool forced);
    // Centres the middle of the rectangle of two window points and zooms by the ratio of the
    // view to it: in when end is below anchor, else out.
    void ZoomToRect(POINT anchor, POINT end);
    // A window command (low 16 bits of the id).
    void RunCommand(unsigned id);
    // The context menu of the window (kind, providers and views, clearing, options).
    void OpenContextMenu(POINT at);
    int DragState() const { return m_drag; }
    // The window command "Очистить кеш": the pair of the current provider and view goes, the
    // memory tiles go, every visible tile is asked for again in the forced form.
    void ClearCache();

    int Scale() const { return m_scale; }
    int Kind() const { return m_kind; }
    unsigned char Provider() const { return m_provider; }
    unsigned char View() const { return m_viewIndex; }
    double WorldSize() const { return (double)(1L << (25 - m_scale)); }
    double Left() const { return m_left; }
    double Bottom() const { return m_bottom; }
    int ViewWidth() const { return m_viewW; }
    int ViewHeight() const { return m_viewH; }
    unsigned long TilesInView() const { return m_tilesInView; }
    unsigned long TilesDrawn() const { return m_tilesDrawn; }
    size_t MemoryTiles() const { return m_memory.size(); }
    bool HasMemoryTile(int scale, long column, long row) { return FindTmpImg(scale, column, row) != 0; }
    const char* StatusText() const { return m_status; }
    float CenterLat() const { return m_centerLat; }
    float CenterLon() const { return m_centerLon; }
    HDC MemoryDC() const { return m_memDC; }
    TileRequests& Requests() { return m_requests; }
    // A tile block (after its type byte) as the server link hands it over.
    void OnTileData(const unsigned char* block, unsigned long length);
    void OnServerText(const char* text);
    // Window point to world pixels.
    void ScreenToWorld(int px, int py, double* x, double* y) const;

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnDestroy() override;
    void OnPaint() override;
    void OnSize(int type, SIZE size) override;
    void OnTimer(UINT_PTR id, void* procedure) override;
    void OnCommand(unsigned short code, unsigned short id, HWND control) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnLButtonUp(int keys, POINT point) override;
    void OnRButtonDown(int keys, POINT point) override;
    void OnRButtonUp(int keys, POINT point) override;
    void OnMouseMove(int keys, POINT point) override;
    void OnMouseHover(int keys, POINT point) override;
    void OnMouseLeave() override;
    void OnMouseWheel(int keys, int delta, POINT point) override;

private:
    struct MemoryTile {
        uint64_t key;
        TileBitmap picture;
    };
    static uint64_t Key(int scale, long column, long row);
    DWORD Now() const { return m_clock ? m_clock() : GetTickCount(); }
    void InitProjection();
    void REMakeDC(int w, int h);
    bool DrawBlock(double x, double y, bool forced);
    bool RequestTile(double x, double y, bool forced);
    bool LoadFileCache(int scale, long column, long row, TileBitmap* out);
    // Stores a plain tile in the current pair of cache files, trimmed first at the size limit; 1
    // when the tile is in the pair.
    int AddFileCache(const unsigned char* image, unsigned long length, int scale, long column, long row);
    // Drops the oldest half of the pair's images once the image file has reached the limit.
    void FreeFileCache();
    TileBitmap* FindTmpImg(int scale, long column, long row);
    void SetTmpImg(int scale, long column, long row, TileBitmap picture);
    void DropTmpImg(int scale, long column, long row);
    void FreeMemory();
    void Blit(const TileBitmap& b, long column, long row);
    void CopyToScreen();
    void SetTitle();
    void ArmRedraw(UINT ms);
    void ArmRetry();
    void Track(DWORD flags);
    void SendClick(int message, int keys, POINT point);

    char m_status[256];
    HDC m_memDC;
    HBITMAP m_memBitmap;
    HGDIOBJ m_oldBitmap;
    HDC m_tileDC;
    int m_clientW, m_clientH;
    int m_viewW, m_viewH;
    Projection m_proj;
    double m_left, m_bottom, m_right, m_top;
    int m_scale;
    int m_kind;
    SectionCritical m_lock;
    float m_centerLat, m_centerLon;
    TileRequests m_requests;
    unsigned long m_tilesInView;
    unsigned long m_tilesDrawn;
    std::list<MemoryTile> m_memory;
    std::unordered_map<uint64_t, std::list<MemoryTile>::iterator> m_memoryFind;
    TileCache m_cache;
    unsigned char m_provider;
    unsigned char m_viewIndex;
    double m_south, m_north;
    Requester m_requester;
    OverlaySender m_overlay;
    Clock m_clock;
    bool m_redrawArmed;
    bool m_retryArmed;
    unsigned long m_missing;   // tiles the last redraw could not draw
    int m_drag;
    POINT m_anchor, m_end, m_mouse;
    ClickSender m_click;
    TypeChooser m_chooseType;
    std::function<void()> m_openOptions;
    MenuOpener m_openMenu;
    std::function<void(HWND)> m_created;
    std::string m_images;
    int m_copy;
};
