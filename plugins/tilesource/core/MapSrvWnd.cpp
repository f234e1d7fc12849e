/*
 * Keeps the map picture in an off-screen bitmap: ReDrawMap fills it tile by tile and CopyToScreen
 * or OnPaint shows it. A tile that DrawBlock cannot find is requested; its answer returns as a
 * window message, and OnTileData stores it and arms a short timer whose redraw picks it up. The
 * view rectangle is held in world pixels of the current scale, so a change of scale, provider or
 * latitude limits has to pass through SetScale, which rebuilds the projection and recentres the
 * view.
 */
#include "MapSrvWnd.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ZorbHelpers.h"
#include "shifr.h"

namespace {

// Scoped lock. WndProc holds it while OnTileData and ReDrawMap take it again, so the lock must let
// its owning thread enter repeatedly.
struct Hold {
    explicit Hold(SectionCritical* cs) : m_cs(cs) { m_cs->lock("MapSrvWnd"); }
    ~Hold() { m_cs->unLock(); }
    SectionCritical* m_cs;
};

// Reads four bytes, lowest first: 10 01 00 00 (hex) gives 272. Windows has a 32-bit long, so FF FF
// FF FF gives -1.
long Int32At(const unsigned char* p)
{
    return (long)((unsigned long)p[0] | ((unsigned long)p[1] << 8) | ((unsigned long)p[2] << 16) |
                  ((unsigned long)p[3] << 24));
}

const UINT_PTR kRedrawTimer = 2;
const UINT_PTR kRetryTimer = 3;
// While tiles are missing the window looks again this often, so that tiles asked for after a
// pause or a lost link come without a redraw asked from outside.
const UINT kRetryMs = 1000;

}  // namespace

MapSrvWnd::MapSrvWnd()
    : m_memDC(0),
      m_memBitmap(0),
      m_oldBitmap(0),
      m_tileDC(0),
      m_clientW(256),
      m_clientH(256),
      m_viewW(256),
      m_viewH(256),
      m_left(0),
      m_bottom(0),
      m_right(33554432.0),
      m_top(33554432.0),
      m_scale(1),
      m_kind(3),
      m_centerLat(0),
      m_centerLon(0),
      m_tilesInView(1),
      m_tilesDrawn(0),
      m_provider(0),
      m_viewIndex(0),
      m_south(-MAPSRV_LAT_LIMIT),
      m_north(MAPSRV_LAT_LIMIT),
      m_clock(0),
      m_redrawArmed(false),
      m_retryArmed(false),
      m_missing(0),
      m_drag(MAPSRV_DRAG_NONE),
      m_copy(0)
{
    m_anchor.x = m_anchor.y = m_end.x = m_end.y = m_mouse.x = m_mouse.y = 0;
    m_status[0] = 0;
    m_cache.SetKey(kShifrMainKeyDefault, TILECACHE_KEY_LENGTH);
    // Must come after the scale, limits and provider are set, because the projection is built from
    // them.
    InitProjection();
}

MapSrvWnd::~MapSrvWnd()
{
    FreeMemory();
    if (m_memDC) {
        // GDI does not delete a bitmap that is selected into a DC, so the old one goes back in
        // before m_memBitmap is deleted.
        SelectObject(m_memDC, m_oldBitmap);
        DeleteDC(m_memDC);
    }
    if (m_memBitmap)
        DeleteObject(m_memBitmap);
    if (m_tileDC)
        DeleteDC(m_tileDC);
}

// Scale sits in the top byte, column from bit 24 and row below it; scale 3, column 5, row 7 gives
// 0x0300000005000007. Columns and rows stay below 2^17, so the fields do not overlap. Provider and
// view are not part of the key, which is why a change of either must empty the memory tiles.
uint64_t MapSrvWnd::Key(int scale, long column, long row)
{
    return ((uint64_t)(uint8_t)scale << 56) ^ ((uint64_t)(uint32_t)column << 24) ^ (uint64_t)(uint32_t)row;
}

// Maps the latitude limits and 360 degrees of longitude onto a square of WorldSize pixels, 256 a
// side at scale 17.
void MapSrvWnd::InitProjection()
{
    double w = WorldSize();
    m_proj.Init(m_south, m_north, -180.0, 180.0, w, w, m_provider);
}

// ---- view ----------------------------------------------------------------------------------

void MapSrvWnd::ClampView()
{
    // Shifts the view back into the world without changing its size: left -50 and right 206 become
    // 0 and 256. This works because SetScale never makes the view larger than the world.
    double w = WorldSize();
    if (m_left < 0) {
        m_right -= m_left;
        m_left = 0;
    }
    if (m_bottom < 0) {
        m_top -= m_bottom;
        m_bottom = 0;
    }
    if (m_right > w) {
        m_left -= m_right - w;
        m_right = w;
    }
    if (m_top > w) {
        m_bottom -= m_top - w;
        m_top = w;
    }
}

void MapSrvWnd::SetCenterPoint(double x, double y)
{
    // The centre is stored before clamping, so near an edge it stays the point asked for and not
    // the middle of the shifted view.
    m_centerLat = (float)m_proj.YInLat(y);
    m_centerLon = (float)m_proj.XInLon(x);
    m_left = x - m_viewW / 2;
    m_right = x + m_viewW / 2;
    m_bottom = y - m_viewH / 2;
    m_top = y + m_viewH / 2;
    ClampView();
}

void MapSrvWnd::SetCenter(double latitude, double longitude)
{
    SetCenterPoint(m_proj.LonInX(longitude), m_proj.LatInY(latitude));
}

void MapSrvWnd::SetScale(int scale)
{
    if (scale < 0)
        scale = 0;
    if (scale > MAPSRV_MAX_SCALE)
        scale = MAPSRV_MAX_SCALE;
    // The centre is read through the old projection, before scale and projection change. At the
    // largest scale the world is a single tile and the centre falls back to 0, 0.
    double lat = 0, lon = 0;
    if (scale != MAPSRV_MAX_SCALE) {
        lat = m_proj.YInLat((m_bottom + m_top) / 2);
        lon = m_proj.XInLon((m_left + m_right) / 2);
    }
    m_scale = scale;
    InitProjection();
    double w = WorldSize();
    // A world smaller than the client area limits the view: at scale 17 a client of 800 by 600
    // gets a view of 256 by 256, and CopyToScreen blackens the rest.
    m_viewW = m_clientW < w ? m_clientW : (int)w;
    m_viewH = m_clientH < w ? m_clientH : (int)w;
    m_left = m_bottom = 0;
    m_right = m_top = w;
    SetCenter(lat, lon);
}

void MapSrvWnd::SetView(int scale, double latitude, double longitude)
{
    SetScale(scale);
    SetCenter(latitude, longitude);
}

// Window y runs down and world y runs up. With a view height of 600 and m_bottom 512, py 0 gives
// 1112 and py 600 gives 512.
void MapSrvWnd::ScreenToWorld(int px, int py, double* x, double* y) const
{
    *x = m_left + px;
    *y = m_viewH - py + m_bottom;
}

// Accepts 1 to 512 and counts a megabyte as 1,000,000 bytes, so the largest limit of 512,000,000
// fits a 32-bit unsigned long.
void MapSrvWnd::SetCacheSize(int megabytes)
{
    if (megabytes < 1)
        megabytes = 1;
    if (megabytes > 512)
        megabytes = 512;
    m_cache.SetLimit((unsigned long)megabytes * 1000000UL);
}

// Returns the previous kind. A change of kind alone keeps the tiles and the view.
int MapSrvWnd::SetTypeOnly(int kind, unsigned char provider, unsigned char view)
{
    Hold h(&m_lock);
    int previous = m_kind;
    bool ellipsoid = provider == 1 || provider == 6;
    m_north = ellipsoid ? MAPSRV_LAT_LIMIT_ELLIPSOID : MAPSRV_LAT_LIMIT;
    m_south = -m_north;
    if (provider != m_provider || view != m_viewIndex) {
        FreeMemory();
        m_provider = provider;
        m_viewIndex = view;
        m_cache.Select(provider, view);
        // Same scale, but the call is needed: it reads the centre through the old projection and
        // then rebuilds it with the new limits and provider.
        SetScale(m_scale);
        // Pending requests of the old pair are dropped before the redraw, which would otherwise
        // lose the new ones it makes.
        m_requests.Clear();
        ReDrawMap(false);
    }
    m_kind = kind;
    SetTitle();
    return previous;
}

// Kinds other than 1 and 3 leave the title as it is. A copy number of 0 adds nothing; 2 gives
// "Карта слежения (2)".
void MapSrvWnd::SetTitle()
{
    if (!m_hWnd)
        return;
    const char* name = m_kind == 1 ? "Карта анализирования" : (m_kind == 3 ? "Карта слежения" : 0);
    if (!name)
        return;
    char title[96];
    if (m_copy)
        snprintf(title, sizeof title, "%s (%d)", name, m_copy);
    else
        CopyText(title, sizeof title, name);
    SetWindowTextA(m_hWnd, title);
    HWND parent = GetParent(m_hWnd);
    // A parent other than m_hParent carries the same title and is invalidated.
    if (parent && parent != m_hParent) {
        SetWindowTextA(parent, title);
        InvalidateRect(parent, 0, FALSE);
    }
}

int MapSrvWnd::CreateMapWnd(HINSTANCE instance, HWND parent, int kind, unsigned char provider, unsigned char view)
{
    RECT r = {0, 0, 10, 10};
    SetTypeOnly(m_kind, provider, view);   // the first picture is of this provider and view
    int made = Create(instance, parent, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, r, 0, 0);
    // Provider and view are already in place, so this call stores the kind and, now that the
    // window exists, sets its title.
    SetTypeOnly(kind, provider, view);
    return made;
}

// ---- memory tiles --------------------------------------------------------------------------

TileBitmap* MapSrvWnd::FindTmpImg(int scale, long column, long row)
{
    auto it = m_memoryFind.find(Key(scale, column, row));
    return it == m_memoryFind.end() ? 0 : &it->second->picture;
}

// Takes ownership of the picture: it is either kept in the list or freed here when the key is
// already present, so the caller must not free it.
void MapSrvWnd::SetTmpImg(int scale, long column, long row, TileBitmap picture)
{
    uint64_t key = Key(scale, column, row);
    if (m_memoryFind.count(key)) {
        picture.Free();
        return;
    }
    // Room for twice the tiles of the last finished redraw: 12 tiles give 24 places, and the 25th
    // pushes out the oldest. Age counts from insertion, since FindTmpImg does not move a tile.
    size_t bound = 2 * (size_t)(m_tilesDrawn ? m_tilesDrawn : 1);
    while (!m_memory.empty() && m_memory.size() + 1 > bound) {
        m_memoryFind.erase(m_memory.front().key);
        m_memory.front().picture.Free();
        m_memory.pop_front();
    }
    m_memory.push_back(MemoryTile{key, picture});
    // The map stores list iterators, which stay valid while other tiles are added or removed.
    m_memoryFind[key] = std::prev(m_memory.end());
}

void MapSrvWnd::DropTmpImg(int scale, long column, long row)
{
    auto it = m_memoryFind.find(Key(scale, column, row));
    if (it == m_memoryFind.end())
        return;
    it->second->picture.Free();
    // The list node goes first, because its iterator is held in the map entry erased next.
    m_memory.erase(it->second);
    m_memoryFind.erase(it);
}

void MapSrvWnd::FreeMemory()
{
    for (MemoryTile& t : m_memory)
        t.picture.Free();
    m_memory.clear();
    m_memoryFind.clear();
}

// An image that is found but does not decode also counts as absent, so DrawBlock requests the tile
// again.
bool MapSrvWnd::LoadFileCache(int scale, long column, long row, TileBitmap* out)
{
    std::string image;
    if (m_cache.Load(scale, (int)column, (int)row, &image) != TILECACHE_FOUND)
        return false;
    return DecodeTile((const unsigned char*)image.data(), (unsigned long)image.size(), out);
}

int MapSrvWnd::AddFileCache(const unsigned char* image, unsigned long length, int scale, long column, long row)
{
    FreeFileCache();
    return m_cache.Add(image, length, scale, (int)column, (int)row);
}

void MapSrvWnd::FreeFileCache()
{
    m_cache.Trim();
}

void MapSrvWnd::ClearCache()
{
    Hold h(&m_lock);
    m_cache.Clear();
    FreeMemory();
    ReDrawMap(true);
}

// ---- drawing -------------------------------------------------------------------------------

void MapSrvWnd::Blit(const TileBitmap& b, long column, long row)
{
    // Flooring the view origin puts neighbouring tiles exactly 256 pixels apart, without seams.
    // Rows count upward: with a view height of 600 and m_bottom 512, row 2 lands at y 344 and
    // fills the lowest 256 lines.
    int x = (int)(MAPSRV_TILE * (double)column - floor(m_left));
    int y = (int)(m_viewH - (MAPSRV_TILE * (double)row - floor(m_bottom)) - MAPSRV_TILE);
    HGDIOBJ old = SelectObject(m_tileDC, b.bitmap);
    BitBlt(m_memDC, x, y, b.width, b.height, m_tileDC, 0, 0, SRCCOPY);
    // Taking the tile out of the DC again lets its bitmap be deleted when it leaves the memory
    // list.
    SelectObject(m_tileDC, old);
}

bool MapSrvWnd::RequestTile(double x, double y, bool forced)
{
    long column = (long)(x / MAPSRV_TILE);
    long row = (long)(y / MAPSRV_TILE);
    // Tiles along one side of the world: 1 at scale 17, 131072 at scale 0.
    long side = 1L << (MAPSRV_MAX_SCALE - m_scale);
    if (x < 0 || y < 0 || column >= side || row >= side)
        return false;   // outside the world: no tile to ask for
    int scale = m_scale;
    unsigned char provider = m_provider, view = m_viewIndex;
    return m_requests.Request(scale, column, row, provider, view, forced, Now(), m_tilesInView,
                              [&](long s, long c, long r, bool f) {
                                  return m_requester && m_requester((int)s, c, r, provider, view, f);
                              });
}

// True when the tile is drawn (or lies outside the world).
bool MapSrvWnd::DrawBlock(double x, double y, bool forced)
{
    long column = (long)floor(x / MAPSRV_TILE);
    long row = (long)floor(y / MAPSRV_TILE);
    long side = 1L << (MAPSRV_MAX_SCALE - m_scale);
    if (x < 0 || y < 0 || column >= side || row >= side)
        return true;
    // A forced tile is not drawn, even if a copy exists. It counts as missing, so its place stays
    // white until a later redraw finds the answer.
    if (forced) {
        DropTmpImg(m_scale, column, row);
        RequestTile(x, y, true);
        return false;
    }
    if (TileBitmap* b = FindTmpImg(m_scale, column, row)) {
        Blit(*b, column, row);
        return true;
    }
    TileBitmap b;
    if (LoadFileCache(m_scale, column, row, &b)) {
        Blit(b, column, row);
        // The memory list owns the picture from here on.
        SetTmpImg(m_scale, column, row, b);
        return true;
    }
    RequestTile(x, y, false);
    return false;
}

void MapSrvWnd::ReDrawMap(bool forced)
{
    if (!m_hWnd || !m_memDC)
        return;
    Hold h(&m_lock);
    RECT view = {0, 0, m_viewW, m_viewH};
    FillRect(m_memDC, &view, (HBRUSH)GetStockObject(WHITE_BRUSH));
    MapOverlayRecord o;
    o.kind = m_kind;
    // Window handles use 32 significant bits even in 64-bit processes, so the DC fits the 32-bit
    // field.
    o.dc = (UINT32)(UINT_PTR)m_memDC;
    o.width = m_viewW;
    o.height = m_viewH;
    o.latBottom = (float)m_proj.YInLat(m_bottom);
    o.lonLeft = (float)m_proj.XInLon(m_left);
    o.latTop = (float)m_proj.YInLat(m_bottom + m_viewH);
    o.lonRight = (float)m_proj.XInLon(m_left + m_viewW);
    // Must be known before the loop, as RequestTile passes it to the throttle. A view of 768 by
    // 512 gives 1024 * 768 / 65536 = 12.
    m_tilesInView = (unsigned long)(((double)m_viewW + 256) * ((double)m_viewH + 256) / 65536.0);
    unsigned long calls = 0, missing = 0;
    // The steps start at the view's corner, not at a tile edge, so one step past the far side is
    // needed for the last partial tile. With m_left 100 and width 512, x takes 100, 356 and 612,
    // which are columns 0, 1 and 2.
    for (double y = trunc(m_bottom); y < m_bottom + m_viewH + MAPSRV_TILE; y += MAPSRV_TILE)
        for (double x = trunc(m_left); x < m_left + m_viewW + MAPSRV_TILE; x += MAPSRV_TILE) {
            if (!DrawBlock(x, y, forced))
                ++missing;
            ++calls;
        }
    m_tilesDrawn = calls;
    m_missing = missing;
    if (missing)
        ArmRetry();
    SetBkMode(m_memDC, TRANSPARENT);
    if (m_overlay)
        m_overlay(o);
    if (m_drag == MAPSRV_DRAG_ZOOM) {
        // The drag may run in any direction, so the corners are sorted first.
        RECT z = {m_anchor.x < m_end.x ? m_anchor.x : m_end.x, m_anchor.y < m_end.y ? m_anchor.y : m_end.y,
                  m_anchor.x < m_end.x ? m_end.x : m_anchor.x, m_anchor.y < m_end.y ? m_end.y : m_anchor.y};
        FrameRect(m_memDC, &z, (HBRUSH)GetStockObject(BLACK_BRUSH));
    }
    if (m_status[0] && m_requests.ShowStatus(Now())) {
        RECT client = {0, 0, m_clientW, m_clientH};
        SetTextColor(m_memDC, RGB(255, 0, 0));
        DrawTextA(m_memDC, m_status, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    CopyToScreen();
}

void MapSrvWnd::CopyToScreen()
{
    HDC dc = GetDC(m_hWnd);
    if (!dc)
        return;
    HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH);
    // The strips beside a small world are painted into the memory bitmap, so that OnPaint can copy
    // them too.
    if (m_viewW < m_clientW) {
        RECT r = {m_viewW, 0, m_clientW, m_clientH};
        FillRect(m_memDC, &r, black);
    }
    if (m_viewH < m_clientH) {
        RECT r = {0, m_viewH, m_clientW, m_clientH};
        FillRect(m_memDC, &r, black);
    }
    BitBlt(dc, 0, 0, m_clientW, m_clientH, m_memDC, 0, 0, SRCCOPY);
    ReleaseDC(m_hWnd, dc);
}

// ---- arrivals ------------------------------------------------------------------------------

void MapSrvWnd::OnTileData(const unsigned char* block, unsigned long length)
{
    if (!block || length < 13)
        return;
    // The first byte is the header length h, the image starts at h + 1, and at least one image
    // byte must follow. With h 12 the image begins at byte 13 and the shortest accepted block is
    // 14 bytes.
    unsigned long h = block[0];
    if (h < 12 || h + 1 >= length)
        return;
    long scale = Int32At(block + 1), column = Int32At(block + 5), row = Int32At(block + 9);
    std::string image((const char*)block + h + 1, length - h - 1);
    TileBitmap b;
    if (!DecodeTile((const unsigned char*)image.data(), (unsigned long)image.size(), &b)) {
        // An image that does not decode as it came is passed through the cipher in place and tried
        // once more. The cache below therefore receives the bytes that did decode.
        Shifr s;
        s.Init(kShifrMainKeyDefault, TILECACHE_KEY_LENGTH);
        s.Scramble((unsigned char*)&image[0], (int)image.size(), false);
        if (!DecodeTile((const unsigned char*)image.data(), (unsigned long)image.size(), &b))
            return;
    }
    Hold hold(&m_lock);
    // Only the answer to a request of this provider and view: a late tile of the previous one
    // never enters this cache.
    if (!m_requests.TakeArrival(scale, column, row, m_provider, m_viewIndex, Now())) {
        b.Free();
        return;
    }
    AddFileCache((const unsigned char*)image.data(), (unsigned long)image.size(), (int)scale, column, row);
    // A tile of a scale left in the meantime goes to the files only; in memory it would push out
    // tiles of the current view.
    if (scale == m_scale)
        SetTmpImg((int)scale, column, row, b);
    else
        b.Free();
    // The delay lets tiles that arrive close together share one redraw.
    ArmRedraw(100);
}

// A redraw already armed stays as it is: requests that come faster than the delay (the host
// asks for a redraw at every position update) must not put the redraw off for ever.
void MapSrvWnd::ArmRedraw(UINT ms)
{
    // The flag is set only when SetTimer succeeds, so after a failure the next call tries again.
    if (m_hWnd && !m_redrawArmed && SetTimer(m_hWnd, kRedrawTimer, ms, 0))
        m_redrawArmed = true;
}

void MapSrvWnd::ArmRetry()
{
    if (m_hWnd && !m_retryArmed && SetTimer(m_hWnd, kRetryTimer, kRetryMs, 0))
        m_retryArmed = true;
}

void MapSrvWnd::OnServerText(const char* text)
{
    // A null text clears the status.
    CopyText(m_status, sizeof m_status, text ? text : "");
}

// ---- window --------------------------------------------------------------------------------

void MapSrvWnd::REMakeDC(int w, int h)
{
    if (w < 1)
        w = 1;
    if (h < 1)
        h = 1;
    // The old DC must release the bitmap before either is deleted. m_tileDC does not depend on the
    // size and is made once.
    if (m_memDC) {
        SelectObject(m_memDC, m_oldBitmap);
        DeleteDC(m_memDC);
        m_memDC = 0;
    }
    if (m_memBitmap)
        DeleteObject(m_memBitmap);
    m_memBitmap = 0;
    HDC dc = GetDC(m_hWnd);
    m_memDC = CreateCompatibleDC(dc);
    if (!m_tileDC)
        m_tileDC = CreateCompatibleDC(dc);
    // 32 bits a pixel, as the decoded tiles: a tile is copied without a conversion.
    void* bits = 0;
    m_memBitmap = MakeTileDib(dc, w, h, &bits);
    if (!m_memBitmap)
        m_memBitmap = CreateCompatibleBitmap(dc, w, h);
    ReleaseDC(m_hWnd, dc);
    m_oldBitmap = SelectObject(m_memDC, m_memBitmap);
    m_clientW = w;
    m_clientH = h;
    // Fits the view to the new client size and recentres it before the redraw.
    SetScale(m_scale);
    ReDrawMap(false);
}

int MapSrvWnd::OnCreate(CREATESTRUCTA* cs)
{
    m_cache.MakeFolder();
    int r = KWnd::OnCreate(cs);
    if (m_created)
        m_created(m_hWnd);
    RECT c;
    GetClientRect(m_hWnd, &c);
    REMakeDC(c.right, c.bottom);
    return r;
}

void MapSrvWnd::OnDestroy()
{
    // Timers end with the window; a flag left set would keep a window created later from arming
    // its own.
    m_redrawArmed = false;
    m_retryArmed = false;
    FreeMemory();
    KWnd::OnDestroy();
}

void MapSrvWnd::OnPaint()
{
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even without a picture, since otherwise Windows would keep
    // sending WM_PAINT.
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (m_memDC)
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, m_memDC, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    EndPaint(m_hWnd, &ps);
}

void MapSrvWnd::OnSize(int type, SIZE size)
{
    KWnd::OnSize(type, size);
    // A minimised window reports a zero size; the last bitmap is kept then.
    if (size.cx > 0 && size.cy > 0)
        REMakeDC(size.cx, size.cy);
}

void MapSrvWnd::OnTimer(UINT_PTR id, void*)
{
    // Makes the timers one-shot. The flags are cleared before the redraw so that it can arm the
    // retry again while tiles are missing.
    KillTimer(m_hWnd, id);
    if (id == kRedrawTimer)
        m_redrawArmed = false;
    if (id == kRetryTimer)
        m_retryArmed = false;
    ReDrawMap(false);
}

LRESULT MapSrvWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    Hold h(&m_lock);
    switch (message) {
    case MAPSRV_GETPLACEMENT:
        return MAPSRV_PLACE_CENTRAL;
    case SMW_REDRAWSOON:
        ArmRedraw(20);
        break;
    case SMW_TILEDATA:
        // The message owns its heap block. OnTileData copies what it keeps, so the block can be
        // freed right after.
        OnTileData((const unsigned char*)wParam, (unsigned long)lParam);
        TileMessageFree(wParam);
        return 0;
    case SMW_SERVERTEXT:
        OnServerText((const char*)wParam);
        TileMessageFree(wParam);
        ArmRedraw(20);
        return 0;
    default:
        break;
    }
    return KWnd::WndProc(message, wParam, lParam);
}
