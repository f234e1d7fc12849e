// The device memory editor memtune.dll: the main program hands it the user group and copies of a
// device's memory blocks; it shows them in "Параметры устройства" and writes the operator's
// changes back into the copies. No settings, no server link, no plug-in messages.
#include <windows.h>

#include <type_traits>

#include "MemPages.h"
#include "PlugTable.h"
#include "ReserveMemory.h"
#include "peers.h"
#include "plugin.h"

namespace {

void Load() { ModuleLogsInit(100000, "memtune_mem.log", 600000, "memtune_gdi.log", 100000); }
void Unload() { ModuleLogsFree(); }

plugkit::Module g_module(Load, Unload);
const char kName[] = "memtune";
volatile LONG g_group = 0;   // the user group of the next dialogs; 0 = view only

}  // namespace

PLUGKIT_DLLMAIN(g_module)

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetGroupUser(int group)
{
    g_module.Start();
    InterlockedExchange(&g_group, group);
    return group;
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetEDprom(HWND parent, BYTE* image, WORD imageLength, BYTE* key, WORD keyLength,
                                             BYTE* keyName, WORD keyNameLength, BYTE* ext, WORD extLength)
{
    g_module.Start();
    if (!image || imageLength < MEM_IMAGE_MIN)
        return 2;
    int result = 2;
    plugkit::FencedVoid(kName, "PSetEDprom", [&] {
        DlgMain dlg((HINSTANCE)g_module.Self(), (int)g_group);
        dlg.SetBlocks({image, imageLength, key, keyLength, keyName, keyNameLength, ext, extLength});
        result = dlg.Run(parent);
    });
    return result;
}

// The contract's function types are the exports' own.
static_assert(std::is_same<decltype(&PSetEDprom), PFN_PSetEDprom>::value, "PSetEDprom as the main program calls it");
static_assert(std::is_same<decltype(&PSetGroupUser), PFN_PSetGroupUser>::value, "PSetGroupUser likewise");
