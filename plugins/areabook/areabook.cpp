// The zones book plug-in, "Участки": its life, its exports and the plug-in messages it answers.
// The table, the window and the dialog are in core/; what every reference book shares is the
// dictionary frame's.
#include <windows.h>

#include <new>

#include "DictFrame.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "ZoneWnd.h"
#include "plugin.h"

namespace {

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "areabook";

areabook::ZoneWnd* Wnd() { return (areabook::ZoneWnd*)dictframe::TheFrame().wnd; }

void Load()
{
    static const dictframe::FrameSetup setup = {kName, "Участки", "", 1000000, "diczone_mem.log", "diczone_gdi.log",
                                                areabook::kBlockType};
    dictframe::Load(g_module.Self(), setup, new (std::nothrow) areabook::ZoneWnd());
}

void Unload() { dictframe::Unload(); }

int MsgSetBase(const PluginMsg&, void*)
{
    dictframe::TheFrame().baseReady = true;
    if (Wnd())
        Wnd()->RequestList();
    return 0;
}

int MsgZones(const PluginMsg& msg, void*) { return Wnd() ? Wnd()->table.AnswerZones(msg) : 0; }

constexpr plugkit::MsgRow kRows[] = {
    {PM_GETNAMEWIN, dictframe::MsgGetNameWin}, {PM_SETGRINWICH, dictframe::MsgSetGrinwich},
    {PM_GETPLUGINKIND, dictframe::MsgPluginKind}, {PM_GETICONFILE, dictframe::MsgIconFile},
    {PM_GETWIN, dictframe::MsgGetWin}, {PM_SETBASE, MsgSetBase},
    {PM_SETCURUSER, dictframe::MsgSetCurUser}, {PM_DICREPLY, dictframe::MsgReply},
    {PM_GETZONES, MsgZones},
};

}  // namespace

PLUGKIT_DLLMAIN(g_module)
PLUGKIT_PLUGINPROC(g_module, kName, kRows)

DICTFRAME_EXPORTS(g_module, kName)
