// The flag library: draws the information flag of a vehicle or route point (or the small
// pennant), answers the state colours for lists, and keeps the flag settings with their dialog.
// One flag object draws every flag; callers run on the thread of the map windows.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "DebugLog.h"
#include "DlgOptiMarsh.h"
#include "FlagCache.h"
#include "FlagSettings.h"
#include "FlagText.h"
#include "HostCalls.h"
#include "PlugTable.h"
#include "ReserveMemory.h"
#include "flaginfo.h"
#include "flajok.h"
#include "pennantres.h"

namespace {

void Load();
void Unload();
// The library starts at its first call, never under the loader's lock: it loads the renderer and
// binds the main program's callbacks. At process end its kept pictures are left to the system:
// the other threads are gone, perhaps in the middle of a drawing, and the pictures' GDI calls
// could wait for ever on what they held.
plugkit::Module g_module(Load, Unload);
const char kName[] = "pennant";
HMODULE Self() { return g_module.Self(); }
HMODULE g_glyph = 0;
FlajokRenderer g_renderer;
Flajok* g_flag = 0;
FlagSettings g_settings;
char g_ini[MAX_PATH];
HBRUSH g_pennantBrush = 0;
COLORREF g_pennantColour = 0;
FlagCache* g_cache = 0;   // whole flags that last
FlagCache* g_frames = 0;  // frames, shared by flags of one size and colour

// "<folder of this library>\<name>"; false when it does not fit.
bool OwnFolderFile(const char* name, char* out, size_t size)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(Self(), path, sizeof path);
    char* slash = n && n < sizeof path ? strrchr(path, '\\') : 0;
    if (!slash)
        return false;
    slash[1] = 0;
    return snprintf(out, size, "%s%s", path, name) < (int)size;
}

void BindRenderer()
{
    memset(&g_renderer, 0, sizeof g_renderer);
    char path[MAX_PATH];
    // Only the renderer that ships beside the library; one elsewhere on the path is not used.
    if (!OwnFolderFile("glyphkit.dll", path, sizeof path) || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return;
    g_glyph = LoadLibraryExA(path, 0, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!g_glyph)
        return;
    g_renderer.TSetFont = (bool (*)(const char*, int, int, int))GetProcAddress(g_glyph, "TSetFont");
    g_renderer.TGetTextSize = (unsigned long long (*)(HDC, int, int, const char*, int))GetProcAddress(g_glyph, "TGetTextSize");
    g_renderer.TTextDraw = (bool (*)(HDC, int, int, const char*, int))GetProcAddress(g_glyph, "TTextDraw");
}

void Load()
{
    ModuleLogsInit(100000, "pennant_mem.log", 600000, "pennant_gdi.log", 100000);
    BindHostCallsFromProgram("Tolvaran.exe", HOSTCALLS_PENNANT);
    g_flag = new (std::nothrow) Flajok(Self());
    char name[64] = "";
    if (LoadStringA(Self(), IDS_PENNANT_FILE, name, sizeof name) <= 0)
        strcpy(name, "Tolvaran");
    strcat(name, ".ini");
    if (!OwnFolderFile(name, g_ini, sizeof g_ini))
        g_ini[0] = 0;
    LoadFlagSettings(g_ini[0] ? g_ini : 0, &g_settings);
    BindRenderer();
    if (g_flag)
        g_flag->SetRenderer(&g_renderer);
    g_cache = new (std::nothrow) FlagCache();
    g_frames = new (std::nothrow) FlagCache(16u << 20, 2, 20.0);
}

void Unload()
{
    delete g_cache;
    g_cache = 0;
    delete g_frames;
    g_frames = 0;
    delete g_flag;
    g_flag = 0;
    if (g_pennantBrush)
        DbgDeleteObject(g_pennantBrush, DBGPOS);
    g_pennantBrush = 0;
    ModuleLogsFree();
}

// Where a flag drawn on dc can be seen: the picture of a memory DC, else the DC's clip box.
bool PictureArea(HDC dc, RECT* out)
{
    if (GetObjectType(dc) != OBJ_MEMDC)
        return GetClipBox(dc, out) != ERROR;
    BITMAP bm;
    HGDIOBJ picture = GetCurrentObject(dc, OBJ_BITMAP);
    if (!picture || GetObjectA(picture, sizeof bm, &bm) != (int)sizeof bm)
        return false;
    SetRect(out, 0, 0, bm.bmWidth, bm.bmHeight);
    return true;
}

RECT Empty()
{
    RECT r = {0, 0, 0, 0};
    return r;
}

// The small pennant of the colour, its pole standing on (x, y).
RECT PaintPennant(HDC dc, int x, int y, bool draw, void* colour)
{
    RECT r = {x, y - 20, x + 14, y};
    if (!draw || !dc)
        return r;
    COLORREF c = *(const COLORREF*)colour;
    if (!g_pennantBrush || c != g_pennantColour) {
        if (g_pennantBrush)
            DbgDeleteObject(g_pennantBrush, DBGPOS);
        g_pennantBrush = DbgCreateSolidBrush(c, DBGPOS);
        g_pennantColour = c;
    }
    POINT p[4] = {{x, y}, {x, y - 20}, {x + 14, y - 15}, {x, y - 8}};
    HGDIOBJ old = SelectObject(dc, g_pennantBrush);
    Polygon(dc, p, 4);
    SelectObject(dc, old);
    return r;
}

RECT SmallPennant(HDC dc, int x, int y, const FlagInfo& info)
{
    COLORREF c = PennantColour(g_settings, info);
    if (!dc || !g_cache)
        return PaintPennant(dc, x, y, dc != 0, &c);
    std::string key("pennant");
    key.append((const char*)&c, sizeof c);
    return g_cache->Draw(dc, x, y, key, PaintPennant, &c);
}

// The flag's box, stem and icon without its text (the object's text is empty meanwhile).
RECT PaintFrame(HDC dc, int x, int y, bool draw, void*)
{
    RECT r;
    g_flag->Draw(&r, draw ? dc : 0, x - 2, y, 0);
    return r;
}

// The full flag as the flag object paints it, with the look already set on the object. The
// frame (the box of the text's size, the stem and the icon) is shared by many flags whose text
// differs: it comes from the kept frames, and the text is written over it as the object writes
// it after its frame.
RECT PaintFlag(HDC dc, int x, int y, bool draw, void* text)
{
    g_flag->SetText(dc, (const char*)text, 1);
    RECT r;
    if (!draw || !dc || !g_frames) {
        g_flag->Draw(&r, draw ? dc : 0, x - 2, y, 0);
        return r;
    }
    const Flajok& f = *g_flag;
    std::string key("frame");
    int sizes[4] = {f.Width(), f.Height(), f.m_iconWidth, f.m_iconHeight};
    BYTE bytes[5] = {f.m_mirror, f.m_icon, f.m_brush, f.m_iconKind, f.m_status};
    COLORREF colours[2] = {f.m_iconColour, f.BkColor()};
    key.append((const char*)sizes, sizeof sizes);
    key.append((const char*)bytes, sizeof bytes);
    key.append((const char*)colours, sizeof colours);
    g_flag->SetText(0, "", 0);  // without a DC the measured size stays
    r = g_frames->Draw(dc, x, y, key, PaintFrame, 0);
    g_flag->SetText(0, (const char*)text, 0);
    RECT scratch;
    g_flag->DrawText(&scratch, dc, x - 2, r.top);
    return r;
}

// The flag object takes the look of the flag.
void TakeLook(const FlagLook& look, const FlagInfo& info)
{
    g_flag->SetNewPen(0, 1);
    g_flag->m_mirror = 1;
    g_flag->m_brush = 0;
    g_flag->m_icon = look.icon;
    g_flag->m_status = look.mark;
    g_flag->m_iconKind = look.mode;
    if (look.picture)
        g_flag->m_iconColour = look.picture;
    g_flag->SetNewBkColor(look.background);
    if (info.extra2 & 0x04)
        g_flag->m_iconKind = 4;
}

RECT FullFlag(HDC dc, int x, int y, FlagInfo& info)
{
    FlagLook look;
    BuildFlagLook(g_settings, info, &look);
    TakeLook(look, info);
    // The flag stands to the left of its point, and to its right where on the left it would
    // leave the picture (a route starting at the map's west edge).
    RECT view;
    if (dc && PictureArea(dc, &view)) {
        g_flag->SetText(dc, look.text, 1);
        g_flag->KeepInView(view, x - 2, y, 0);
    }
    if (!g_cache || !dc)
        return PaintFlag(dc, x, y, dc != 0, look.text);
    // What decides the flag's pixels: the object's settings as they stand now and the text.
    std::string key("flag");
    const Flajok& f = *g_flag;
    BYTE bytes[5] = {f.m_mirror, f.m_icon, f.m_brush, f.m_iconKind, f.m_status};
    COLORREF colours[2] = {f.m_iconColour, f.BkColor()};
    key.append((const char*)bytes, sizeof bytes);
    key.append((const char*)colours, sizeof colours);
    key.append(look.text);
    return g_cache->Draw(dc, x, y, key, PaintFlag, look.text);
}

RECT AnyFlag(HDC dc, int x, int y, FlagInfo* info)
{
    if (!info || info->size != FLAGINFO_SIZE)
        return Empty();
    if ((info->kind == FLAGINFO_ROUTE_START && !g_settings.showStart) ||
        (info->kind == FLAGINFO_ROUTE_END && !g_settings.showEnd))
        return Empty();
    if (!g_settings.fullFlag && !(info->detail & FLAGINFO_DETAIL_INPUTS))
        return SmallPennant(dc, x, y, *info);
    if (!g_flag)
        return Empty();
    return FullFlag(dc, x, y, *info);
}

RECT InfoFlag(HDC dc, int x, int y, const FlagInfo* info)
{
    if (!g_flag || !info)
        return Empty();
    g_flag->m_mirror = 0;
    g_flag->m_icon = 0;
    g_flag->SetNewBkColor(0xD2FFFF);
    g_flag->SetText(dc, info->text ? info->text : "", 1);
    RECT r;
    g_flag->Draw(&r, dc, x, y, 0);
    return r;
}

void ParamDlg(HWND parent)
{
    DlgOptiMarsh dlg(&g_settings, g_ini[0] ? g_ini : 0);
    dlg.DoModal(Self(), parent, IDD_PENNANT_OPTIONS);
    if (g_cache)
        g_cache->Clear();
    if (g_frames)
        g_frames->Clear();
}

}  // namespace

PLUGKIT_DLLMAIN(g_module)

TOLVA_PLUGIN_EXPORT RECT TOLVA_CALL DrawFlag(HDC dc, int x, int y, FlagInfo* info)
{
    g_module.Start();
    return plugkit::Fenced(kName, "DrawFlag", -1, Empty(), [&] { return AnyFlag(dc, x, y, info); });
}

TOLVA_PLUGIN_EXPORT RECT TOLVA_CALL DrawInfoFlag(HDC dc, int x, int y, FlagInfo* info)
{
    g_module.Start();
    return plugkit::Fenced(kName, "DrawInfoFlag", -1, Empty(), [&] { return InfoFlag(dc, x, y, info); });
}

TOLVA_PLUGIN_EXPORT COLORREF TOLVA_CALL GetColor(int state)
{
    g_module.Start();
    return FlagStateColour(g_settings, state);
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL ShowParamDlg(HWND parent)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "ShowParamDlg", [&] { ParamDlg(parent); });
}
