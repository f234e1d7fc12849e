// Everything of the class library's foundations in one include.
//
// Conventions every module follows:
// - Buffers and arrays of plain values: NEW_MAS(var, type, count) / DEL_MAS(var); single objects:
//   NEW_OBJ(var, type, args...) / DEL_OBJ(var). Both count in the module's pool (g_ResMem) and,
//   while its memory log is on, record the source position; a null result means out of memory.
// - GDI objects and device contexts: the Dbg* calls of DebugLog.h with DBGPOS as the last
//   arguments, so that the module's handle log can name what was never released.
// - A module sets its log folder (SetLogDir), then ModuleLogsInit(pool size, "<name>_mem.log",
//   600000, "<name>_gdi.log", 100000) at load and ModuleLogsFree() at unload.
// - Windows and image users call ZorbStartServices() before their first window or GDI+ call;
//   the library never starts GDI+ or the common controls from DllMain.
// - The custom look is on when IsStyleCtrl(ZSTYLE_CUSTOM); windows then repaint their own scroll
//   bars on KWM_SCROLLCHANGED.
#pragma once

#include "zorb_api.h"
#include "KThread.h"
#include "ReserveMemory.h"
#include "DebugLog.h"
#include "ZorbHelpers.h"
#include "ZorbStyle.h"
#include "KMultiStruct.h"
