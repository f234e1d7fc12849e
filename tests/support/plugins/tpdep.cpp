// A test plug-in that imports tp_helper.dll: it loads only where that library can be found.
#include "plugin.h"

extern "C" __declspec(dllimport) int __cdecl TpHelperValue(void);

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PluginProc(PluginMsg m, void*)
{
    return m.msg == PM_SETHWNDMAIN ? 1 : (m.msg == 60000 ? TpHelperValue() : 0);
}
