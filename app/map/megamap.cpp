/*
 * Holds one view of a map: it loads the layer set, keeps the visible rectangle and scale, converts
 * between geographic, map and pixel coordinates, and draws and presents the picture. A redraw
 * fills the own memory picture, saves a clean copy of it in buffer 9, lets the window add its
 * overlays by message and then copies the result to the screen. Pixel conversions use the
 * parameters recorded by the last drawing, so they match the picture and not a view changed since.
 * The redraw flag, the list of waiting views and the highlight pulse are shared by all views.
 */
#include "megamap.h"

#include <cmath>
#include <cstring>
#include <algorithm>
#include <vector>

#include "DebugLog.h"
#include "ReserveMemory.h"
#include "mapalloc.h"

namespace {
const float kRadToDegF = 57.295780181884766f;
const COLORREF kFarBackground = 0xB4773E;  // zoomed far out
// Both halves are NaN bit patterns, so no finite point can pack to this value.
const uint64_t kNoPoint = ~(uint64_t)0;

// One redraw at a time in the whole program: a redraw asked for from inside another view's
// presentation (through the window messages it sends) is refused.
bool s_Redrawing = false;
// Views whose redraw was asked for while another view was being redrawn, in the order asked.
std::vector<MegaMap*> s_PendingRedraw;

// The pulse of the highlighted objects, shared by every view.
float s_PulseValue = 0;
// The first step jumps straight to 255; after that Play swings the value up and down in steps of
// 50.
float s_PulseStep = 255;

// The lower comparison is negated so that a NaN fails it too and gets the low limit.
int Trunc(float v) {
    // A float beyond the int range has no defined conversion; such pixels are far off anyway.
    if (!(v > -1.0e9f)) return -1000000000;
    if (v > 1.0e9f) return 1000000000;
    return (int)v;
}

void FillColour(HDC dc, int width, int height, COLORREF colour) {
    RECT r = {0, 0, width, height};
    HBRUSH b = DbgCreateSolidBrush(colour, DBGPOS);
    if (!b) return;
    FillRect(dc, &r, b);
    DbgDeleteObject(b, DBGPOS);
}

// Copies the bits of x into the low half and those of y into the high half, so that a single
// atomic store carries the whole point. GetLastMapPoint splits them the same way.
uint64_t PackFloats(float x, float y) {
    uint32_t a, b;
    memcpy(&a, &x, 4);
    memcpy(&b, &y, 4);
    return (uint64_t)a | ((uint64_t)b << 32);
}
}  // namespace

// The number of entries must equal KolNameLayer, because the constructor copies the whole table
// into an array of that many entries.
const _NameLayer MegaMap::kNameLayers[51] = {
    {0, "Неопределён"}, {100, "Район"}, {200, "Здание"}, {300, "Улица"}, {350, "Площадь"},
    {400, "Дорога"}, {450, "Шоссе"}, {500, "Ж/д дорога"}, {600, "Лес"}, {650, "Кладбище"},
    {700, "Тер.гор.застройки"}, {800, "Река"}, {1500, "Текст"}, {550, "Трамвайные пути"},
    {655, "Парк"}, {150, "Населённый пункт"}, {701, "Тер.пром.застройки"}, {900, "Мост"},
    {750, "Стадион"}, {0, ""}, {625, "Равнина"}, {525, "Вокзал,Ж/д станция"}, {630, "Болото"},
    {1000, "Памятники"}, {1001, "Часовни"}, {1010, "Станции метрополитена"}, {1011, "АЗС"},
    {950, "Туннел"}, {640, "Песчаные поверхности"}, {805, "Остров"}, {250, "Кафе"},
    {251, "СТО"}, {252, "Аптека"}, {253, "Гостинница"}, {254, "Почта"}, {255, "Сберкасса"},
    {256, "Досуг"}, {257, "Ресторан"}, {258, "Мазазин запчастей"}, {259, "Магазин"},
    {260, "Театр"}, {261, "Музей"}, {262, "Клуб"}, {263, "Ювелирный салон"}, {264, "Галерея"},
    {265, "Туалет"}, {266, "Кинотеатр"}, {267, "Больница"}, {810, "Пристань"},
    {656, "Зоопарк"}, {1200, "Горизонтали"},
};

float RoundToFloat(float v) {
    // The 32-bit build computes in x87 registers: a corner must be compared as the float it is,
    // or a point given exactly on it would fall outside.
    volatile float r = v;
    return r;
}

// The map's corners are stored in radians and the arguments are in degrees. All four borders
// belong to the map, and each first corner must hold the smaller value.
bool MapContainsGeo(const MapInfo& info, float latitude, float longitude) {
    float la1 = RoundToFloat(info.lat1 * kRadToDegF), la2 = RoundToFloat(info.lat2 * kRadToDegF);
    float lo1 = RoundToFloat(info.lon1 * kRadToDegF), lo2 = RoundToFloat(info.lon2 * kRadToDegF);
    latitude = RoundToFloat(latitude);
    longitude = RoundToFloat(longitude);
    return la1 <= latitude && latitude <= la2 && lo1 <= longitude && longitude <= lo2;
}

MegaMap::MegaMap(HINSTANCE module)
    : hInst(module), MapDraw(nullptr), KolNameLayer(51), NameLayer(nullptr), MapLayer(nullptr), MinScale(0.045f),
      LevelDivisor(1.0f), Busy(0), VisWidth(0), VisHeight(0), DopLayer(nullptr),
      KolMapHdcMem(10), MapHdcMem(nullptr), Scale(1.0f), Left(0), Top(0), Right(0), Bottom(0),
      RotCos(1.0f), RotSin(0.0f), hWnd(nullptr), m_recthWnd(nullptr), SharedLayer(0),
      m_LastPoint(kNoPoint) {
    memset(&MemHdc, 0, sizeof(MemHdc));
    memset(&Pix, 0, sizeof(Pix));
    NameLayer = MAP_NEW_ARRAY(_NameLayer, KolNameLayer, "_NameLayer[KolNameLayer]");
    if (NameLayer) memcpy(NameLayer, kNameLayers, sizeof(kNameLayers));
    MapHdcMem = MAP_NEW_ARRAY(_MemHDCMap, KolMapHdcMem, "_MemHDCMap[KolMapHdcMem]");
    // Zeroed handles let FreeMemHdc run on records that never received a picture.
    if (MapHdcMem) memset(MapHdcMem, 0, sizeof(_MemHDCMap) * KolMapHdcMem);
    // The style file lies beside the module's file.
    StyleFile[0] = 0;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    // A result of MAX_PATH means that the path was cut off, so it is not used and StyleFile stays
    // empty.
    if (n > 0 && n < MAX_PATH) {
        char* slash = strrchr(path, '\\');
        if (slash) {
            slash[1] = 0;
            if (strlen(path) + strlen("SYS\\0001.res") < MAX_PATH) {
                strcpy(StyleFile, path);
                strcat(StyleFile, "SYS\\0001.res");
            }
        }
    }
    NEW_OBJ(MapDraw, DrawMapLayers);
    if (MapDraw && StyleFile[0]) MapDraw->SetFileRes(StyleFile);
}

MegaMap::~MegaMap() {
    // A destroyed view must not stay in the shared list, which holds plain pointers.
    s_PendingRedraw.erase(std::remove(s_PendingRedraw.begin(), s_PendingRedraw.end(), this),
                          s_PendingRedraw.end());
    DEL_OBJ(MapDraw);
    MAP_DELETE_ARRAY(m_recthWnd);
    MAP_DELETE_ARRAY(NameLayer);
    if (SharedLayer)
        MapLayer = nullptr;  // the collection deletes a shared set with its last view
    else
        DEL_OBJ(MapLayer);
    DEL_OBJ(DopLayer);
    // Has to come before MapHdcMem is deleted, because the handles are read from that array.
    FreeMemHdc();
    MAP_DELETE_ARRAY(MapHdcMem);
}

// Releases the buffers from index 1 on and then the own picture. Each DC goes before its bitmap,
// because GDI does not delete a bitmap that is still selected into a DC. The handles are cleared,
// so a second call does nothing.
void MegaMap::FreeMemHdc() {
    if (MapHdcMem) {
        for (int i = 1; i < KolMapHdcMem; ++i) {
            _MemHDCMap& r = MapHdcMem[i];
            if (r.hdc) DbgDeleteDC(r.hdc, DBGPOS);
            if (r.hBitmap) DbgDeleteObject(r.hBitmap, DBGPOS);
            r.hdc = nullptr;
            r.hBitmap = nullptr;
        }
    }
    if (MemHdc.hdc) DbgDeleteDC(MemHdc.hdc, DBGPOS);
    if (MemHdc.hBitmap) DbgDeleteObject(MemHdc.hBitmap, DBGPOS);
    MemHdc.hdc = nullptr;
    MemHdc.hBitmap = nullptr;
}

// --- Binding -----------------------------------------------------------------------------------

int MegaMap::LoadMap(const char* file, HWND progress) {
    // The edit and highlight marks are cleared first, while the layer sets they belong to still
    // exist.
    auto dropAll = [this]() {
        ClearEditObject(0);
        ClearEditObject(1);
        ClearVidelenObject(0);
        ClearVidelenObject(1);
        if (SharedLayer)
            MapLayer = nullptr;  // another view still shows it
        else
            DEL_OBJ(MapLayer);
        SharedLayer = 0;
        DEL_OBJ(DopLayer);
    };
    // A null name only unloads the current map.
    if (!file) {
        dropAll();
        return -1;
    }
    m_LoadFault = nullptr;
    // The same path again keeps the loaded map and its marks and returns 100. The comparison is
    // exact, so another spelling or letter case of the path loads the file anew.
    if (MapLayer && strcmp(MapLayer->Info.path, file) == 0) return 100;
    dropAll();
    NEW_OBJ(MapLayer, MapLayers);
    if (!MapLayer) {
        m_LoadFault = "не хватает памяти";
        return 14;
    }
    int32_t r = MapLayer->LoadMapKmp(file, progress);
    if (r == kKmpLoaded) {
        // Builds the pictures if a window is already set; otherwise SetWindow does it later.
        // Either order of the two calls works.
        CahgeMapHdcMem();
        return 0;
    }
    // Read from the layer set before the next line deletes it.
    m_LoadFault = MapLayer->LoadFault;
    DEL_OBJ(MapLayer);
    return r;
}

bool MegaMap::SetWindow(HWND window, const RECT* area) {
    hWnd = window;
    // A null area keeps the one given earlier; if there never was one, the window's client area is
    // used.
    if (area) {
        if (!m_recthWnd) m_recthWnd = MAP_NEW_ARRAY(RECT, 1, "RECT m_recthWnd");
        if (!m_recthWnd) return false;
        *m_recthWnd = *area;
    }
    CahgeMapHdcMem();
    return true;
}

// Rebuilds buffers 1 and 9 and the own picture for the current area, then refits the view through
// SetScale. It needs both a map and a window.
void MegaMap::CahgeMapHdcMem() {
    if (!MapLayer || !hWnd) return;
    FreeMemHdc();
    // The sizes are zeroed before the early returns below, so the view methods see that there is
    // no picture.
    MemHdc.width = MemHdc.height = 0;
    RECT area;
    if (m_recthWnd) {
        area = *m_recthWnd;
    } else if (!IsWindow(hWnd) || !GetClientRect(hWnd, &area)) {
        return;
    }
    int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return;
    HDC wdc = DbgGetDC(hWnd, DBGPOS);
    if (!wdc) return;
    if (MapHdcMem) {
        for (int i : {1, 9}) {
            _MemHDCMap& r = MapHdcMem[i];
            r.hdc = DbgCreateCompatibleDC(wdc, DBGPOS);
            r.hBitmap = DbgCreateCompatibleBitmap(wdc, w, h, DBGPOS);
            if (r.hdc && r.hBitmap) SelectObject(r.hdc, r.hBitmap);
            r.width = w;
            r.height = h;
        }
    }
    // The own picture is a 24-bit section, in which smoothed text can be drawn.
    MemHdc.hdc = DbgCreateCompatibleDC(wdc, DBGPOS);
    BITMAPINFO bi;
    memset(&bi, 0, sizeof(bi));
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    MemHdc.hBitmap = DbgCreateDIBSection(wdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0, DBGPOS);
    // If the section cannot be created, an ordinary compatible bitmap takes its place.
    if (!MemHdc.hBitmap) MemHdc.hBitmap = DbgCreateCompatibleBitmap(wdc, w, h, DBGPOS);
    if (MemHdc.hdc && MemHdc.hBitmap) {
        SelectObject(MemHdc.hdc, MemHdc.hBitmap);
        FillColour(MemHdc.hdc, w, h, RGB(255, 255, 255));
    }
    MemHdc.width = w;
    MemHdc.height = h;
    DbgReleaseDC(hWnd, wdc, DBGPOS);
    // Half a picture is of no use: everything is released and the sizes return to zero.
    if (!MemHdc.hdc || !MemHdc.hBitmap) {
        FreeMemHdc();
        MemHdc.width = MemHdc.height = 0;
        return;
    }
    SetScale(Scale);
}

// --- View --------------------------------------------------------------------------------------

void MegaMap::SetScale(float s) {
    if (s == 0) return;
    Scale = s;
    if (!MapLayer || !MemHdc.hdc || MemHdc.width <= 0 || MemHdc.height <= 0) return;
    if (Scale <= MinScale) Scale = MinScale;
    float W = MapLayer->Info.width, H = MapLayer->Info.height;
    float fitW = W / (float)MemHdc.width, fitH = H / (float)MemHdc.height;
    // Limits zooming out to the scale at which the whole map fits. For a map of 10000 by 8000 in a
    // picture of 1000 by 500 the fits are 10 and 16, so a scale of 20 becomes 16 while 12 is kept.
    if (Scale >= fitH && Scale >= fitW) Scale = fitW > fitH ? fitW : fitH;
    // The view is the whole picture, also where the map is narrower or shorter than the window
    // at this scale: a view of only the map's part would stand in the picture's top left corner,
    // leave a band beside it and move the window's centre off the view's centre with the scale.
    VisWidth = MemHdc.width;
    VisHeight = MemHdc.height;
    // The surplus is taken in halves from both sides, which keeps the centre: a view 1000 wide
    // that must become 500 loses 250 left and right.
    float d = (Right - Left) - (float)VisWidth * Scale;
    Left += d * 0.5f;
    Right -= d * 0.5f;
    d = (Bottom - Top) - (float)VisHeight * Scale;
    Top += d * 0.5f;
    Bottom -= d * 0.5f;
    KeepInMap();
}

// Moves the view without changing its extent. KeepInMap may shift it back, so near an edge the
// centre can differ from x, y.
void MegaMap::SetCenter(float x, float y) {
    float w = Right - Left, h = Bottom - Top;
    Left = x - w * 0.5f;
    Right = x + w * 0.5f;
    Top = y - h * 0.5f;
    Bottom = y + h * 0.5f;
    KeepInMap();
}

namespace {
// One side of the view: moved inside [0, size], or centred on the map when it is the larger.
void KeepSideInMap(float* low, float* high, float size) {
    float extent = *high - *low;
    if (extent >= size) {
        *low = (size - extent) * 0.5f;
        *high = *low + extent;
        return;
    }
    // The extent is smaller than the map here, so moving one side in cannot push the other out. A
    // view from -5 to 15 becomes 0 to 20; on a map of 100, 90 to 110 becomes 80 to 100.
    if (*low < 0) {
        *high -= *low;
        *low = 0;
    }
    if (*high > size) {
        *low -= *high - size;
        *high = size;
    }
}
}  // namespace

void MegaMap::KeepInMap() {
    if (!MapLayer) return;
    KeepSideInMap(&Left, &Right, MapLayer->Info.width);
    KeepSideInMap(&Top, &Bottom, MapLayer->Info.height);
}

void MegaMap::ShowAll() {
    if (!MapLayer || !MapHdcMem || MemHdc.width <= 0 || MemHdc.height <= 0) return;
    float W = MapLayer->Info.width, H = MapLayer->Info.height;
    // The view is set to the whole map first, because SetScale keeps the centre it finds.
    Left = Top = 0;
    Right = W;
    Bottom = H;
    float a = W / (float)MemHdc.width, b = H / (float)MemHdc.height;
    SetScale(a > b ? a : b);
}

void MegaMap::ZoomRect(int x1, int y1, int x2, int y2) {
    SPOINT a, b;
    if (!MapLayer || MemHdc.width <= 0 || MemHdc.height <= 0) return;
    if (!ScreenInMapPoint(&a, x1, y1) || !ScreenInMapPoint(&b, x2, y2)) return;
    unsigned minx = a.x < b.x ? a.x : b.x, maxx = a.x < b.x ? b.x : a.x;
    unsigned miny = a.y < b.y ? a.y : b.y, maxy = a.y < b.y ? b.y : a.y;
    unsigned w = maxx - minx, h = maxy - miny;
    float cx = (float)(minx + w / 2), cy = (float)(miny + h / 2);
    SetCenter(cx, cy);
    float rw = (float)w / (float)MemHdc.width, rh = (float)h / (float)MemHdc.height;
    float r = rw > rh ? rw : rh;
    if (!(r > 0)) return;  // a rectangle without extent gives no scale
    float q = Scale / r;
    float scale = (y2 - y1 > 0) ? r : Scale * q;
    SetScale(scale);
    // Repeated because the first centring was limited by the old extent, and a smaller view can
    // come closer to the map's edge.
    SetCenter(cx, cy);
}

// A smaller level means a closer view. With divisor 1 the whole map in a picture 1000 pixels wide
// gives 256, and half of its width gives 128. The callers limit the value to 255 themselves.
float MegaMap::GetLevel() const {
    if (!MapLayer || MemHdc.width <= 0 || !(MapLayer->Info.width > 0)) return 0;
    float divisor = LevelDivisor > 0 ? LevelDivisor : 1.0f;
    return (Right - Left) / (float)MemHdc.width / MapLayer->Info.width * 256000.0f / divisor;
}

void MegaMap::SetLevelDivisor(float divisor) {
    if (divisor > 0) LevelDivisor = divisor;
}

void MegaMap::GetViewRect(float* l, float* t, float* r, float* b) const {
    if (l) *l = Left;
    if (t) *t = Top;
    if (r) *r = Right;
    if (b) *b = Bottom;
}

// Gives latitude and longitude of the Left, Top corner and then of the Right, Bottom one. The
// zeros remain when no map is loaded.
bool MegaMap::GetViewCornersInGeo(float out[4]) const {
    out[0] = out[1] = out[2] = out[3] = 0;
    return MapInGeo(Left, Top, &out[0], &out[1]) && MapInGeo(Right, Bottom, &out[2], &out[3]);
}

// Only buffers 1 and 9 are ever created; any other index gets the own picture.
_MemHDCMap* MegaMap::GetMapHdcMem(int index) {
    if ((index == 1 || index == 9) && MapHdcMem) return &MapHdcMem[index];
    return &MemHdc;
}

// --- Conversions -------------------------------------------------------------------------------

bool MegaMap::GeoInMap(float out[2], float latitude, float longitude) const {
    const MapLayers* m = MapLayer;
    if (!m || !out) return false;
    if (!MapContainsGeo(m->Info, latitude, longitude)) return false;
    out[0] = (float)m->Proj.LonInX(longitude);
    out[1] = (float)m->Proj.LatInY(latitude);
    return true;
}

bool MegaMap::GeoInMap(float* x, float* y, float latitude, float longitude) const {
    float p[2];
    if (!x || !y || !GeoInMap(p, latitude, longitude)) return false;
    *x = p[0];
    *y = p[1];
    return true;
}

// Returns 0 for a point on the map, 1 for one outside it, with both coordinates set to 0xFFFF, and
// -1 without a map, when out is left unwritten.
int MegaMap::GeoInMapPoint(SPOINT* out, float latitude, float longitude) const {
    const MapLayers* m = MapLayer;
    if (!m) return -1;
    if (!MapContainsGeo(m->Info, latitude, longitude)) {
        if (out) out->x = out->y = 0xFFFF;
        return 1;
    }
    if (out) {
        out->y = (uint16_t)(int32_t)m->Proj.LatInY(latitude);
        out->x = (uint16_t)(int32_t)m->Proj.LonInX(longitude);
    }
    return 0;
}

int MegaMap::GeoInMapPoint(uint32_t* packed, float latitude, float longitude) const {
    SPOINT p;
    int r = GeoInMapPoint(&p, latitude, longitude);
    // The marker for a point outside the map is passed on too; only the result -1 leaves p unset
    // and must not be packed.
    if (packed && r >= 0) *packed = PackPoint(p);
    return r;
}

bool MegaMap::MapInGeo(float out[2], float x, float y) const {
    const MapLayers* m = MapLayer;
    if (!m || !out) return false;
    // The projection takes y before x and gives latitude before longitude.
    m->Proj.ScreenInGeoReadOnly(y, x, &out[0], &out[1]);
    return true;
}

bool MegaMap::MapInGeo(float x, float y, float* latitude, float* longitude) const {
    float g[2];
    if (!latitude || !longitude || !MapInGeo(g, x, y)) return false;
    *latitude = g[0];
    *longitude = g[1];
    return true;
}

bool MegaMap::MapPointInGeo(float out[2], uint32_t packed) const {
    return MapInGeo(out, (float)PointX(packed), (float)PointY(packed));
}

// Works from Pix, the record of the last drawing, and fails until there has been one with a
// positive extent. The result may lie outside the picture.
bool MegaMap::MapInPixel(float x, float y, int out[2]) const {
    const MapPixelParam& p = Pix;
    if (!p.set || !out || !(p.unitsX > 0) || !(p.unitsY > 0)) return false;
    int px = Trunc((x - p.xmin0) / p.unitsX);
    // Map y grows upwards and pixel rows grow downwards, so the view's Top is the lower edge of
    // the picture. With height 500, ymin0 0 and unitsY 2, y = 0 gives row 500 and y = 1000 gives
    // row 0.
    int py = Trunc((float)p.height - (y - p.ymin0) / p.unitsY);
    // The unrotated view skips the turn about the picture's centre and its second truncation.
    if (p.cosA != 1.0f || p.sinA != 0.0f) {
        float dx = (float)(px - p.centreX), dy = (float)(py - p.centreY);
        px = Trunc((float)p.centreX + dx * p.cosA - dy * p.sinA);
        py = Trunc((float)p.centreY + dx * p.sinA + dy * p.cosA);
    }
    out[0] = px;
    out[1] = py;
    return true;
}

// Undoes MapInPixel in reverse order: first the rotation, with the sign of the sine swapped, then
// scale and offset. Both must be changed together.
bool MegaMap::PixelInMap(int px, int py, float out[2]) const {
    const MapPixelParam& p = Pix;
    if (!p.set || !out) return false;
    float fx = (float)px, fy = (float)py;
    if (p.cosA != 1.0f || p.sinA != 0.0f) {
        float dx = fx - (float)p.centreX, dy = fy - (float)p.centreY;
        fx = (float)Trunc((float)p.centreX + dx * p.cosA + dy * p.sinA);
        fy = (float)Trunc((float)p.centreY - dx * p.sinA + dy * p.cosA);
    }
    out[0] = p.unitsX * fx + p.xmin0;
    out[1] = ((float)p.height - fy) * p.unitsY + p.ymin0;
    return true;
}

bool MegaMap::GeoInScreen(int out[2], float latitude, float longitude) const {
    float m[2];
    if (!out || !GeoInMap(m, latitude, longitude)) return false;
    return MapInPixel(m[0], m[1], out);
}

bool MegaMap::GeoInScreen(POINT* out, float latitude, float longitude) const {
    int p[2];
    if (!out || !GeoInScreen(p, latitude, longitude)) return false;
    out->x = p[0];
    out->y = p[1];
    return true;
}

bool MegaMap::ScreenInGeo(float out[2], int px, int py) {
    float m[2];
    if (!out || !MapLayer || !PixelInMap(px, py, m)) return false;
    if (!MapInGeo(out, m[0], m[1])) return false;
    // Only a successful conversion is remembered. Relaxed order is enough, because the one 64-bit
    // value holds both coordinates and no other data depends on it.
    m_LastPoint.store(PackFloats(m[0], m[1]), std::memory_order_relaxed);
    return true;
}

bool MegaMap::ScreenInGeo(float* latitude, float* longitude, int px, int py) {
    float g[2];
    if (!latitude || !longitude || !ScreenInGeo(g, px, py)) return false;
    *latitude = g[0];
    *longitude = g[1];
    return true;
}

bool MegaMap::GetLastMapPoint(float* x, float* y) const {
    uint64_t v = m_LastPoint.load(std::memory_order_relaxed);
    if (v == kNoPoint) return false;
    uint32_t a = (uint32_t)v, b = (uint32_t)(v >> 32);
    if (x) memcpy(x, &a, 4);
    if (y) memcpy(y, &b, 4);
    return true;
}

bool MegaMap::ScreenInMapPoint(SPOINT* out, int px, int py) const {
    float m[2];
    if (!out || !PixelInMap(px, py, m)) return false;
    // A pixel beyond the grid's 16 bits (beside a map narrower than the window) takes the
    // nearest point it can hold rather than one wrapped round to the far side.
    out->x = (uint16_t)std::max(0, std::min(0xFFFF, Trunc(m[0])));
    out->y = (uint16_t)std::max(0, std::min(0xFFFF, Trunc(m[1])));
    return true;
}

bool MegaMap::MapPointInScreen(int out[2], const SPOINT* point) const {
    if (!point) return false;
    return MapInPixel((float)point->x, (float)point->y, out);
}

// --- Objects and layers ------------------------------------------------------------------------

bool MegaMap::FindObjectInPoint(int px, int py, uint16_t* layer, uint16_t* object, int skip,
                                int* set) {
    if (!MapLayer) return false;
    // Released on every way out of the search.
    BusyGuard busy(&Busy, 0);
    // The guard could not take Busy, so the search is refused rather than waiting.
    if (!busy.held) return false;
    bool found = false;
    SPOINT p;
    if (ScreenInMapPoint(&p, px, py) && MemHdc.width > 0) {
        float lv = GetLevel();
        int level = lv > 255 ? 255 : (lv < 0 ? 0 : (int)lv);
        // Ten pixels in map units: a view 2000 units wide in 1000 pixels gives 20.
        float tolerance = (Right - Left) / (float)MemHdc.width * 10.0f;
        uint16_t l = 0, o = 0;
        // The additional layers are drawn over the map, so they are searched first and the object
        // on top wins.
        if (DopLayer && DopLayer->FindObjectAt(PackPoint(p), level, &l, &o, skip, tolerance)) {
            found = true;
            if (set) *set = 1;
        } else if (MapLayer->FindObjectAt(PackPoint(p), level, &l, &o, skip, tolerance)) {
            found = true;
            if (set) *set = 0;
        }
        if (found) {
            if (layer) *layer = l;
            if (object) *object = o;
        }
    }
    return found;
}

_Lay* MegaMap::GetLayer(unsigned index, int set) const {
    MapLayers* m = GetMapLayers(set);
    // The index is cut to 16 bits before it is checked against the layer count.
    uint16_t i = (uint16_t)index;
    if (!m || !m->Layer || i >= m->KolLayer) return nullptr;
    return &m->Layer[i];
}

int MegaMap::GetLayerCount(int set) const {
    MapLayers* m = GetMapLayers(set);
    return m ? (int)m->KolLayer : 0;
}

_MapObj* MegaMap::GetObject(unsigned layer, unsigned index, int set) const {
    MapLayers* m = GetMapLayers(set);
    return m ? m->GetObject((uint16_t)layer, (uint16_t)index) : nullptr;
}

void MegaMap::ResetLayerMarks(int set) {
    MapLayers* m = GetMapLayers(set);
    if (!m || !m->Layer) return;
    // Only mode 2 goes back to 1; layers in any other mode keep it.
    for (uint32_t i = 0; i < m->KolLayer; ++i)
        if (m->Layer[i].Mode == 2) m->Layer[i].Mode = 1;
}

bool MegaMap::SetVidelenObject(unsigned layer, unsigned index, int set) {
    MapLayers* m = GetMapLayers(set);
    return m ? m->AddVidelen((uint16_t)layer, (uint16_t)index) : false;
}

MapLayers* MegaMap::ClearVidelenObject(int set) {
    MapLayers* m = GetMapLayers(set);
    // Play leaves the drawer with the colours of its last pulse step, so the normal highlight pen
    // and brush are set again.
    if (MapDraw)
        MapDraw->SetHighlight(DbgCreatePen(PS_SOLID, 4, 0xC80000, DBGPOS),
                              DbgCreateSolidBrush(0x3232C8, DBGPOS));
    if (m) m->ClearVidelen();
    return m;
}

void MegaMap::ClearEditObject(int set) {
    MapLayers* m = GetMapLayers(set);
    if (m) m->ClearEditObject();
}

void MegaMap::DeleteDopMapLayer() { DEL_OBJ(DopLayer); }

// --- Dictionary --------------------------------------------------------------------------------

uint16_t MegaMap::SerchNach(char* text) { return MapLayer ? MapLayer->Sl.SerchNach(text) : 0; }

// The result list holds word numbers, so two limits apply: n against the number of results, and
// the number found against the dictionary's size.
_Slov* MegaMap::GetFoundWord(unsigned n) const {
    if (!MapLayer) return nullptr;
    const Slovary& s = MapLayer->Sl;
    if (!s.NamSovp || n >= s.KolSovp) return nullptr;
    uint16_t w = s.NamSovp[n];
    return w < s.KolSlov ? &s.Slov[w] : nullptr;
}

_Slov* MegaMap::GetWord(unsigned number) const {
    if (!MapLayer || !MapLayer->Sl.Slov || number >= MapLayer->Sl.KolSlov) return nullptr;
    return &MapLayer->Sl.Slov[number];
}

_Slov* MegaMap::FindWord(const char* text) const {
    return MapLayer && text ? MapLayer->Sl.FindWord(text) : nullptr;
}

// --- Drawing -----------------------------------------------------------------------------------

bool MegaMap::ReDraw() {
    if (!hWnd || !MapLayer || !MapHdcMem || !MemHdc.hdc) return false;
    if (s_Redrawing) {
        // Another view is being redrawn (this call comes from inside its presentation): this
        // view is drawn when that one is done. A view asking for itself is already being drawn.
        if (std::find(s_PendingRedraw.begin(), s_PendingRedraw.end(), this) ==
                s_PendingRedraw.end() && !Busy)
            s_PendingRedraw.push_back(this);
        return false;
    }
    if (Busy) return false;
    bool done = ReDrawOne();
    // The remembered ones, each once; one asked for again while these draw waits for the next
    // round, and the rounds are bounded so that two views asking for each other cannot loop.
    for (int round = 0; round < 4 && !s_PendingRedraw.empty(); ++round) {
        // The shared list is emptied into a local one, so that requests made while these views
        // draw collect for the next round and do not change the list being walked.
        std::vector<MegaMap*> pending;
        pending.swap(s_PendingRedraw);
        for (MegaMap* m : pending) {
            // A view destroyed meanwhile has left the list; one drawn in this round again is
            // skipped.
            if (m == this && round == 0) continue;
            // A waiting view may have lost its map, window or picture since it asked, so the
            // conditions are checked again.
            if (m->hWnd && m->MapLayer && m->MapHdcMem && m->MemHdc.hdc && !m->Busy)
                m->ReDrawOne();
        }
    }
    // Requests still left after the last round are dropped.
    s_PendingRedraw.clear();
    return done;
}

// The order matters: the copy in buffer 9 has to be taken before presentation, because the window
// then draws its overlays into the own picture. PresentRect and Play rely on that copy being free
// of overlays.
bool MegaMap::ReDrawOne() {
    MemHdc.visWidth = VisWidth;
    MemHdc.visHeight = VisHeight;
    s_Redrawing = true;
    DrawMapInMem(&MemHdc);
    if (MapHdcMem[9].hdc) CopyMemHdc(MapHdcMem[9].hdc);
    DrawMemHDCInMainHDC();
    s_Redrawing = false;
    return true;
}

int MegaMap::SetFileRes(const char* fileName) {
    return MapDraw ? MapDraw->SetFileRes(fileName) : 0;
}

// Freezes the current view for the pixel conversions. It must run before anything that calls
// MapInPixel for the new picture.
void MegaMap::SetPixelParam(const _MemHDCMap* record) {
    MapPixelParam p;
    p.width = record->visWidth;
    p.height = record->visHeight;
    p.xmin0 = Left;
    p.ymin0 = Top;
    p.xmax0 = Right;
    p.ymax0 = Bottom;
    p.unitsX = p.width > 0 ? (Right - Left) / (float)p.width : 0;
    p.unitsY = p.height > 0 ? (Bottom - Top) / (float)p.height : 0;
    p.cosA = RotCos;
    p.sinA = RotSin;
    p.centreX = p.width / 2;
    p.centreY = p.height / 2;
    // Without a positive extent in both directions the record stays invalid, which keeps the
    // conversions from dividing by zero.
    p.set = p.unitsX > 0 && p.unitsY > 0 ? 1 : 0;
    Pix = p;
}

void MegaMap::SetUpDrawer(MapLayers* set, HDC dc, const _MemHDCMap* record, uint8_t level) {
    DrawMapLayers* d = MapDraw;
    d->Dc = dc;
    d->Xmin = Left;
    d->Ymin = Top;
    d->Xmax = Right;
    d->Ymax = Bottom;
    d->Width = record->visWidth;
    d->Height = record->visHeight;
    // The main map's size is used for the additional layers too, so both sets are placed in the
    // same coordinates.
    d->MapW = MapLayer->Info.width;
    d->MapH = MapLayer->Info.height;
    d->Cos = RotCos;
    d->Sin = RotSin;
    float ux = record->visWidth > 0 ? (Right - Left) / (float)record->visWidth : 1;
    float uy = record->visHeight > 0 ? (Bottom - Top) / (float)record->visHeight : 1;
    d->SetParam(set, level, record->visWidth / 2, record->visHeight / 2, ux, uy);
}

void MegaMap::FillBeyondMap(const _MemHDCMap* record) {
    // The pixels of the map's corners, as the drawer converts points: the columns left of the
    // first one and from the last one on (the drawing of an area leaves its right and bottom
    // edges out) lie outside the map, and likewise the rows.
    int nw[2], se[2];
    // The point (0, height) is the map's upper left corner on the picture, because map y grows
    // upwards.
    if (!MapInPixel(0, MapLayer->Info.height, nw) || !MapInPixel(MapLayer->Info.width, 0, se))
        return;
    int w = record->width, h = record->height;
    // Limited to the picture, and x1 to at least x0, so no band gets a negative size. On a picture
    // 800 wide with the map in columns 100 to 700, the side bands are 0 to 100 and 700 to 800.
    int x0 = std::max(0, std::min(w, nw[0])), x1 = std::max(x0, std::min(w, se[0]));
    int y0 = std::max(0, std::min(h, nw[1])), y1 = std::max(y0, std::min(h, se[1]));
    const RECT bands[4] = {{0, 0, w, y0}, {0, y1, w, h}, {0, y0, x0, y1}, {x1, y0, w, y1}};
    HBRUSH b = nullptr;
    for (const RECT& r : bands) {
        if (IsRectEmpty(&r)) continue;
        // Created at the first band that has an area, so a map covering the whole picture costs no
        // brush.
        if (!b) b = DbgCreateSolidBrush(kFarBackground, DBGPOS);
        if (!b) return;
        FillRect(record->hdc, &r, b);
    }
    if (b) DbgDeleteObject(b, DBGPOS);
}

// Draws the background, the map's layers and then the additional layers on top into record, or
// into the own picture when record is null. The result is true even when nothing could be drawn.
bool MegaMap::DrawMapInMem(_MemHDCMap* record) {
    if (!record) record = &MemHdc;
    if (!MapLayer || !record->hdc) return true;
    record->visWidth = VisWidth;
    record->visHeight = VisHeight;
    // Comes before the filling, because FillBeyondMap converts the map's corners with these
    // parameters.
    SetPixelParam(record);
    float level = GetLevel();
    FillColour(record->hdc, record->width, record->height,
               level > 240 ? kFarBackground : RGB(255, 255, 255));
    // Above level 240 the whole picture already has the far background, so no bands are needed.
    if (!(level > 240)) FillBeyondMap(record);
    if (!MapDraw || record->visWidth <= 0 || record->visHeight <= 0) return true;
    float lv = level > 255 ? 255 : (level < 0 ? 0 : level);
    // Drawing runs inside window handlers that the class library's module calls: an exhausted
    // heap ends the drawing, it must not unwind into that module.
    try {
        SetUpDrawer(MapLayer, record->hdc, record, (uint8_t)(int)lv);
        MapDraw->DrawLayers();
        if (DopLayer) {
            // The additional layers have their own level: the visible fraction of the map's
            // width, whatever the window and the detail setting.
            float dl = MapLayer->Info.width > 0 ? (Right - Left) / MapLayer->Info.width * 256 * 2 : 0;
            // A quarter of the map's width gives 128; from half of it on, the level stays at 255.
            dl = dl > 255 ? 255 : (dl < 0 ? 0 : dl);
            SetUpDrawer(DopLayer, record->hdc, record, (uint8_t)(int)dl);
            MapDraw->DrawLayers();
            record->left = Left;
            record->top = Top;
            record->right = Right;
            record->bottom = Bottom;
        }
    } catch (...) {
    }
    return true;
}

void MegaMap::DrawMemHDCInMainHDC() {
    if (!hWnd || !MemHdc.hdc || !IsWindow(hWnd)) return;
    HDC dc = DbgGetDC(hWnd, DBGPOS);
    if (!dc) return;
    // The picture covers the whole area (beyond the map's edges it has the far background).
    // The four sizes are consecutive fields of the own record.
    SendMessageA(hWnd, WM_MAPDRAWMAINHDC, (WPARAM)MemHdc.hdc, (LPARAM)&MemHdc.width);
    // SendMessage runs the window's handler at once, and that may have released the picture, so
    // the handle is checked again.
    if (MemHdc.hdc)
        BitBlt(dc, 0, 0, MemHdc.width, MemHdc.height, MemHdc.hdc, 0, 0, SRCCOPY);
    DbgReleaseDC(hWnd, dc, DBGPOS);
}

// Refreshes only the overlays in one part without drawing the map again: the clean copy goes back
// into the part, the window draws over it and the part is copied to the screen. A part wholly
// outside the picture needs nothing and returns true.
bool MegaMap::PresentRect(const RECT& part) {
    if (!hWnd || !IsWindow(hWnd) || !MemHdc.hdc || !MapHdcMem || !MapHdcMem[9].hdc) return false;
    // During a redraw or a search the picture and the shared flag are in use, so the call is
    // refused.
    if (Busy || s_Redrawing) return false;
    RECT all = {0, 0, MemHdc.width, MemHdc.height}, r;
    if (!IntersectRect(&r, &all, &part)) return true;
    HDC own = MemHdc.hdc;
    int w = r.right - r.left, h = r.bottom - r.top;
    BitBlt(own, r.left, r.top, w, h, MapHdcMem[9].hdc, r.left, r.top, SRCCOPY);
    // The overlays outside the part are already on the picture: the window's drawing is kept
    // to the part, and it may skip whatever lies wholly outside (GetClipBox).
    int saved = SaveDC(own);
    IntersectClipRect(own, r.left, r.top, r.right, r.bottom);
    // Makes a ReDraw called from the window's handler wait in the list instead of drawing into the
    // picture now.
    s_Redrawing = true;
    SendMessageA(hWnd, WM_MAPDRAWMAINHDC, (WPARAM)own, (LPARAM)&MemHdc.width);
    s_Redrawing = false;
    // Removes the clip region, which would otherwise limit later drawing into the own picture.
    if (saved) RestoreDC(own, saved);
    HDC dc = DbgGetDC(hWnd, DBGPOS);
    if (dc) {
        BitBlt(dc, r.left, r.top, w, h, own, r.left, r.top, SRCCOPY);
        DbgReleaseDC(hWnd, dc, DBGPOS);
    }
    // Redraws the overlays asked for meanwhile are done now, each view once.
    std::vector<MegaMap*> pending;
    // Emptied first, because ReDraw works on the shared list itself.
    pending.swap(s_PendingRedraw);
    for (MegaMap* m : pending) m->ReDraw();
    return dc != nullptr;
}

void MegaMap::CopyMemHdc(HDC target) {
    if (!target || !MemHdc.hdc) return;
    BitBlt(target, 0, 0, MemHdc.width, MemHdc.height, MemHdc.hdc, 0, 0, SRCCOPY);
}

bool MegaMap::PaintRect(HDC target, int left, int top, int right, int bottom) {
    if (!MemHdc.hdc || !target) return false;
    // Source and target use the same coordinates, so target must have its origin at the picture's
    // corner.
    BitBlt(target, left, top, right - left, bottom - top, MemHdc.hdc, left, top, SRCCOPY);
    return true;
}

// Moves the highlight one pulse step on and draws the highlighted objects into the clean copy; the
// screen is not touched here. Returns how many of the two sets have highlighted objects, whether
// or not they could be drawn.
int MegaMap::Play(int) {
    if (Busy) return 0;
    int count = 0;
    MapLayers* sets[2] = {MapLayer, DopLayer};
    for (MapLayers* set : sets) {
        if (!set || set->KolVidelen == 0) continue;
        // One step is made for each set with highlights, in whichever view, so more of them make
        // the shared pulse run faster.
        s_PulseValue += s_PulseStep;
        // An overshoot is set back to the limit and the direction turns: from 5, a step of -50
        // gives -45, which becomes 0 and then climbs by 50.
        if (s_PulseValue > 255) {
            s_PulseStep = -50;
            s_PulseValue = 255;
        } else if (s_PulseValue < 0) {
            s_PulseStep = 50;
            s_PulseValue = 0;
        }
        int v = (int)s_PulseValue;
        // Drawn into the clean copy, which the timer frame puts under the overlays.
        HDC dc = MapHdcMem && MapHdcMem[9].hdc ? MapHdcMem[9].hdc : nullptr;
        if (dc && Pix.set && MapDraw) {
            MapDraw->SetHighlight(DbgCreatePen(PS_SOLID, 4, RGB(255, v, v), DBGPOS),
                                  DbgCreateSolidBrush(RGB(255 - v, 0, 0), DBGPOS));
            // Only the target and the set are replaced; the view settings are those left by the
            // last SetUpDrawer, which is why Pix.set is required above.
            MapDraw->Dc = dc;
            MapDraw->Layers = set;
            try {
                MapDraw->DrawSelectedOnly();
            } catch (...) {
            }
        }
        ++count;
    }
    return count;
}
