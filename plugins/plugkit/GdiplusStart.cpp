/*
 * Counts users so that the first start opens GDI+ and the last stop closes it; each StartGdiplus
 * needs its own StopGdiplus, even one that answered false, since that was counted too.
 */
#include "GdiplusStart.h"

#include <windows.h>
#include <objidl.h>

#include <gdiplus.h>

namespace plugkit {

namespace {
ULONG_PTR g_token = 0;
LONG g_starts = 0;
}  // namespace

bool StartGdiplus()
{
    if (InterlockedIncrement(&g_starts) > 1)
        return g_token != 0;
    Gdiplus::GdiplusStartupInput in;
    if (Gdiplus::GdiplusStartup(&g_token, &in, 0) != Gdiplus::Ok)
        g_token = 0;
    return g_token != 0;
}

void StopGdiplus()
{
    if (InterlockedDecrement(&g_starts) == 0 && g_token) {
        Gdiplus::GdiplusShutdown(g_token);
        g_token = 0;
    }
}

bool GdiplusRunning()
{
    return g_token != 0;
}

}  // namespace plugkit
