// The people book plug-in, "Персонал": its life, its exports and the plug-in messages it
// answers. The table, the window and the dialog are in core/; what every reference book shares
// is the dictionary frame's.
#include <windows.h>

#include <new>

#include "CrewWnd.h"
#include "DictFrame.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "plugin.h"

namespace {

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "crewbook";

crewbook::CrewWnd* Wnd() { return (crewbook::CrewWnd*)dictframe::TheFrame().wnd; }

void Load()
{
    static const dictframe::FrameSetup setup = {kName, "Персонал", "", 1000000, "dicpeople_mem.log",
                                                "dicpeople_gdi.log", crewbook::kBlockType};
    dictframe::Load(g_module.Self(), setup, new (std::nothrow) crewbook::CrewWnd());
}

void Unload() { dictframe::Unload(); }

int MsgSetBase(const PluginMsg&, void*)
{
    dictframe::TheFrame().baseReady = true;
    if (Wnd() && Wnd()->m_hWnd)
        Wnd()->RequestList();
    return 0;
}

int MsgPeople(const PluginMsg& msg, void*) { return Wnd() ? Wnd()->table.AnswerPeople(msg) : 0; }

constexpr plugkit::MsgRow kRows[] = {
    {PM_GETNAMEWIN, dictframe::MsgGetNameWin}, {PM_SETGRINWICH, dictframe::MsgSetGrinwich},
    {PM_GETPLUGINKIND, dictframe::MsgPluginKind}, {PM_GETICONFILE, dictframe::MsgIconFile},
    {PM_GETWIN, dictframe::MsgGetWin}, {PM_SETBASE, MsgSetBase},
    {PM_SETCURUSER, dictframe::MsgSetCurUser}, {PM_DICREPLY, dictframe::MsgReply},
    {PM_PEOPLEREPLY, dictframe::MsgReply}, {PM_GETPEOPLE, MsgPeople},
};

}  // namespace

PLUGKIT_DLLMAIN(g_module)
PLUGKIT_PLUGINPROC(g_module, kName, kRows)

DICTFRAME_EXPORTS(g_module, kName)
